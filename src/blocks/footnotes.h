// Footnotes: definitions found by the block phase, references numbered by
// the inline phase, and the notes held back until the body is done.
#pragma once

#include "parser.h"

struct skrib_footnotes;

skrib_footnotes *skrib_footnotes_new(skrib_mem_allocator *mem);
// Frees the notes still held too.
void skrib_footnotes_free(skrib_footnotes *notes);

// A definition has opened; the first of a label wins, a later one is marked
// (number -1) and dropped when held.
void skrib_footnotes_define(skrib_footnotes *notes, skrib_node *definition);
// The winning definition of the label as written in a reference, or NULL.
skrib_node *skrib_footnotes_lookup(skrib_footnotes *notes, const unsigned char *label,
                                   int32_t length);
// Numbers reference, which uses definition: the note gets the next number
// at its first reference, unless numbering has closed.
void skrib_footnotes_cite(skrib_footnotes *notes, skrib_node *definition, skrib_node *reference);

// Takes every definition in block's subtree (block itself included) out of
// the tree and holds it, its raw text moved out of the parser's arena, so
// that its inlines can be parsed once the body's are.
void skrib_footnotes_hold(skrib_parser *parser, skrib_node *block);
// Parses the held notes' inlines in number order (a note first referenced
// in a note comes after all the body's), then the unreferenced ones, and
// appends them all to parent: numbered ones in order, then the others.
void skrib_footnotes_finish(skrib_parser *parser, skrib_node *parent);

// At a line start with "[^": the length of "[^label]:" when the line opens a
// definition, else 0. The label is at offset 2, length - 4 bytes long.
int32_t skrib_footnote_marker_length(const unsigned char *s, int32_t length);
// At "[^" in text: the length of "[^label]", else 0.
int32_t skrib_footnote_reference_length(const unsigned char *s, int32_t length);
