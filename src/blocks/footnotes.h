// Footnote notes held back from the body: taken out of the tree as their
// blocks close, parsed and placed at the end once the body is done.
#pragma once

#include "../refs/footnotes.h"
#include "parser.h"

// Takes every definition in block's subtree (block itself included) out of
// the tree and holds it, its raw text moved out of the parser's arena, so
// that its inlines can be parsed once the body's are. Where the body is
// freed as it is written, the held blocks are copied into records of the
// notes' own, so that they keep none of the body's regions.
void skrib_footnotes_hold(skrib_parser *parser, skrib_node *block);
// Takes every definition in block's subtree out of the tree and frees it,
// block itself too when it is one: for a pass over text whose notes an
// earlier pass holds.
void skrib_footnotes_drop(skrib_parser *parser, skrib_node *block);
// Parses, through parser, the inlines of the notes held in notes (which may
// be another parser's): the numbered ones in number order, so that a note
// first referenced in a note comes after all the body's, then the
// unreferenced ones. Numbering then closes; notes parsed already are left.
void skrib_footnotes_parse_held(skrib_parser *parser, skrib_footnotes *notes);
// Appends the held notes to parent: numbered ones in order, then the others.
void skrib_footnotes_place(skrib_footnotes *notes, skrib_node *parent);
// The two above for parser's own notes.
void skrib_footnotes_finish(skrib_parser *parser, skrib_node *parent);
