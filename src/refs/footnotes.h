// Footnote labels: definitions the block phase opens, looked up and
// numbered by the references the inline phase reads. The parser holds the
// notes themselves back until the body is done (blocks/footnotes.h).
#pragma once

#include <cstdint>

#include "../foundation/strbuf.h"
#include "../foundation/string_table.h"
#include "../tree/node.h"

struct skrib_footnotes {
  skrib_mem_allocator *allocator;
  // Normalized labels; each entry's value is the label's winning definition.
  skrib_string_table labels;
  // Definitions in the order they opened, and how many have been taken out
  // of the tree so far; those before held_count may have moved since.
  skrib_node **defined;
  int32_t defined_count;
  int32_t defined_capacity;
  int32_t held_count;
  // The top-level block that holds defined[held_count], found when
  // holder_index last differed from held_count (-1 before the first look).
  const skrib_node *holder;
  int32_t holder_index;
  skrib_node **numbered; // by number - 1
  int32_t count;
  int32_t numbered_capacity;
  bool closed; // references no longer number notes
  // Held definitions, in source order, as children of a node of no type.
  skrib_node *held;
  // A document of no tree whose pool takes held notes out of the regions of
  // a body that is freed as it is written, or NULL until the first.
  skrib_node *pool;
  skrib_strbuf scratch;
};

skrib_footnotes *skrib_footnotes_new(skrib_mem_allocator *mem);
// Frees the notes still held too.
void skrib_footnotes_free(skrib_footnotes *notes);

// A definition has opened; the first of a label wins, a later one is marked
// (number -1) and dropped when held.
void skrib_footnotes_define(skrib_footnotes *notes, skrib_node *definition);
// The winning definition of the label as written in a reference, or NULL.
skrib_node *skrib_footnotes_lookup(skrib_footnotes *notes, const unsigned char *label,
                                   int32_t length);
// A definition's record has been replaced by another: the label and its
// number now lead there.
void skrib_footnotes_moved(skrib_footnotes *notes, const skrib_node *from, skrib_node *to);
// Numbers reference, which uses definition: the note gets the next number
// at its first reference, unless numbering has closed.
void skrib_footnotes_cite(skrib_footnotes *notes, skrib_node *definition, skrib_node *reference);

// At a line start with "[^": the length of "[^label]:" when the line opens a
// definition, else 0. The label is at offset 2, length - 4 bytes long.
int32_t skrib_footnote_marker_length(const unsigned char *s, int32_t length);
// At "[^" in text: the length of "[^label]", else 0.
int32_t skrib_footnote_reference_length(const unsigned char *s, int32_t length);
