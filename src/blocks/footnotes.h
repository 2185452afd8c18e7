// Footnote notes held back from the body: taken out of the tree as their
// blocks close, parsed and placed at the end once the body is done.
#pragma once

#include "../refs/footnotes.h"
#include "parser.h"

// Takes every definition in block's subtree (block itself included) out of
// the tree and holds it, its raw text moved out of the parser's arena, so
// that its inlines can be parsed once the body's are.
void skrib_footnotes_hold(skrib_parser *parser, skrib_node *block);
// Parses the held notes' inlines in number order (a note first referenced
// in a note comes after all the body's), then the unreferenced ones, and
// appends them all to parent: numbered ones in order, then the others.
void skrib_footnotes_finish(skrib_parser *parser, skrib_node *parent);
