// Parsing and rendering together: the entry points that take Markdown and
// give output, above both the parser and the renderers.
#pragma once

#include "../blocks/parser.h"

// Finishes parser's document one top-level block at a time: each gets its
// inlines, is written as HTML and freed before the next, so the whole tree
// never exists at once. The output is that of skrib_render_html on the
// finished tree. The parser ends finished; a document it made is freed (its
// root becomes NULL), a caller's root is left empty. The result is owned by
// the caller and freed through the parser's allocator.
char *skrib_parser_finish_html(skrib_parser *parser, int options);
