// The inline parser and the link reference definition reader.
#pragma once

#include <cstdint>

#include "../refs/refmap.h"
#include "../tree/node.h"

// Builds the inline children of a paragraph or heading from its data/length.
// Does not free that text. pool_owner is the document at the top of block's
// tree (the one new nodes are carved from), or NULL for unpooled nodes.
void skrib_inlines_parse(skrib_mem_allocator *mem, skrib_node *block, skrib_node *pool_owner,
                         skrib_refmap *refmap, int options);
// Reads one link reference definition at the start of text into refmap and
// returns the bytes it used, its line ending included; 0 when there is none.
int32_t skrib_inlines_take_reference(skrib_mem_allocator *mem, skrib_slice text,
                                     skrib_refmap *refmap);
