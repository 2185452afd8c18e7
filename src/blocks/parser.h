// The parser record and the line processor's entry points.
#pragma once

#include <cstdint>

#include "../tree/node.h"
#include "refmap.h"

struct skrib_parser {
  skrib_mem_allocator *allocator;
  skrib_refmap *refmap;
  skrib_node *root;
  skrib_node *current; // deepest open block
  int32_t line_number;
  // Per-line scanning state, reset at the start of every line.
  int32_t offset;
  int32_t column;
  int32_t first_nonspace;
  int32_t first_nonspace_column;
  int32_t thematic_break_limit;
  int32_t indent;
  bool blank;
  bool tab_partly_consumed;
  skrib_strbuf current_line;
  int32_t prev_line_length;
  skrib_strbuf pending_line;
  skrib_strbuf content; // text of the open leaf block
  int32_t options;
  bool last_piece_ended_with_cr;
  uint32_t bytes_fed; // saturating
  bool finished;      // skrib_parser_finish has run
  bool owns_root;     // the parser made root and frees it unless finished
};

// One line without its line ending; bytes are valid only during the call.
void skrib_process_line(skrib_parser *parser, const unsigned char *bytes, int32_t length);
// Closes block and returns its parent (read before anything else).
skrib_node *skrib_finalize_block(skrib_parser *parser, skrib_node *block);
// Moves leading link reference definitions of content into the map; true
// when text other than definitions remains.
bool skrib_take_leading_definitions(skrib_parser *parser);

// Feeds the whole input and closes every block; paragraphs and headings keep
// their raw inline text until skrib_parser_parse_inlines_under or
// skrib_parser_finish parses it. Lets a caller turn the document into output
// one top-level block at a time.
skrib_parser *skrib_parser_read_blocks(const char *buffer, size_t len, int options);
// Closes every open block of an unfinished parse, as finishing does first.
void skrib_parser_close_blocks(skrib_parser *parser);
// Parses the inline text of every paragraph and heading in top's subtree.
void skrib_parser_parse_inlines_under(skrib_parser *parser, skrib_node *top);
