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

// skrib_markdown_to_stream (or, with head, its standalone form) with output
// handed on whenever threshold bytes are waiting, rather than 64 KiB: tests
// use tiny pieces to reach every place where the renderers look back.
int skrib_markdown_to_stream_in_pieces(const char *text, size_t len, int format, int options,
                                       int width, const skrib_document_head *head,
                                       int32_t threshold, skrib_write_fn write, void *user);
