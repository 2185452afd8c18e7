// HTML straight from a parser, for callers inside the project (the
// conversion entry point and the command-line tool, which is built with the
// library) that want the output and not the tree.
#pragma once

#include <cstdint>

#include "../blocks/parser.h"

// Finishes parser's document one top-level block at a time: each gets its
// inlines, is written as HTML and freed before the next, so the whole tree
// never exists at once. The output is that of skrib_render_html on the
// finished tree. The parser ends finished; a document it made is freed (its
// root becomes NULL), a caller's root is left empty. The result is owned by
// the caller and freed through the parser's allocator.
char *skrib_parser_finish_html(skrib_parser *parser, int options);
