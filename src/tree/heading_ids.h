// Heading identifiers: made from a heading's plain text, unique within a
// document in the order its headings are given.
#pragma once

#include "node.h"

// The identifiers given so far in one document, with, for each, the suffix
// its next duplicate tries first.
struct skrib_heading_ids;

skrib_heading_ids *skrib_heading_ids_new(skrib_mem_allocator *mem);
void skrib_heading_ids_free(skrib_heading_ids *ids);

// Gives heading, whose inlines are parsed, its identifier: from its text,
// code spans and the text inside emphasis, links and images; "section" when
// that leaves nothing; then the smallest suffix -N (N >= 1) that makes it
// differ from every identifier given before.
void skrib_heading_ids_assign(skrib_heading_ids *ids, skrib_node *heading);
