// The parser record and the line processor's entry points.
#pragma once

#include <cstdint>

#include "../refs/refmap.h"
#include "../tree/node.h"

// One block of the text arena; the bytes follow the header.
struct skrib_text_chunk {
  skrib_text_chunk *next; // the one carved from after it
  unsigned char *end;
};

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
  // While content_in_arena, content's bytes lie at text_cursor, where the
  // open paragraph or heading will keep them, and its own storage waits here.
  bool content_in_arena;
  unsigned char *content_heap;
  int32_t content_heap_capacity;
  int32_t options;
  bool last_piece_ended_with_cr;
  uint32_t bytes_fed;      // saturating
  bool finished;           // skrib_parser_finish has run
  bool inlines_in_scratch; // the root's pool is a scratch region for now
  bool owns_root;          // the parser made root and frees it unless finished
  // Raw text of closed paragraphs and headings of the parser's own document,
  // which lives only until inline parsing. Leaves close in document order,
  // the order inline parsing visits them, so chunks go oldest first.
  skrib_text_chunk *text_oldest;
  skrib_text_chunk *text_newest;
  unsigned char *text_cursor;
  unsigned char *text_end;
  int32_t text_chunk_size;
  // The full-size chunk kept for the next parse (parser.cpp); whether this
  // parse has asked for the one an earlier parse kept, and keeps one.
  skrib_text_chunk *text_spare;
  bool text_spare_taken;
  bool text_keeps_spare;
  // Where the open paragraph's last line began (a source column) and how
  // long the line before it was: a table that takes that line as its
  // header starts there, and the paragraph then ends on the line before.
  int32_t table_header_column;
  int32_t table_before_header_length;
  // Lines that may be front matter, held until it closes (front_matter.h).
  uint8_t front_matter_state;
  int32_t front_matter_start; // where the lines after the opening one begin
  skrib_strbuf front_matter;
  // The identifiers headings have taken, with SKRIB_OPT_HEADING_IDS only.
  struct skrib_heading_ids *heading_ids;
  // With SKRIB_OPT_FOOTNOTES only; the reference map points to it too.
  struct skrib_footnotes *footnotes;
  bool footnotes_placed; // the held notes have joined the document
  // The map was filled by an earlier pass over the same text: definitions
  // read again are stepped over, not added.
  bool definitions_known;
};

// One line without its line ending; bytes are valid only during the call.
void skrib_process_line(skrib_parser *parser, const unsigned char *bytes, int32_t length);
// Copies the lines that begin at pos into the empty current_line and
// processes them (pending_line must be empty), while each ends at a LF or CR within [pos, end) and
// fits the buffer's room (which keeps two bytes for the line's LF and 0). Returns end when every
// line was taken (a CR at end leaves its LF to the next piece); otherwise the start of the first
// line that was not, whose stop (a NUL, LF or CR, or end) goes to *stop_out, with current_line left
// empty.
const unsigned char *skrib_process_taken_lines(skrib_parser *parser, const unsigned char *pos,
                                               const unsigned char *end,
                                               const unsigned char **stop_out);
// Closes block and returns its parent (read before anything else).
skrib_node *skrib_finalize_block(skrib_parser *parser, skrib_node *block);
// Appends n bytes to the text block holds in data, a copy it owns.
void skrib_block_append_text(skrib_parser *parser, skrib_node *block, const unsigned char *bytes,
                             int32_t n);
// Moves leading link reference definitions of content into the map; true
// when text other than definitions remains.
bool skrib_take_leading_definitions(skrib_parser *parser);
// Room for n bytes and a terminator in the text arena, or NULL when the
// parser keeps none (a caller's root may outlive it).
unsigned char *skrib_parser_text_room(skrib_parser *parser, int32_t n);
// Gathers the text of a paragraph just opened (content empty) straight into
// the arena's free room, when there is enough of it.
void skrib_parser_gather_in_arena(skrib_parser *parser);
// Brings content back to its own storage, with the bytes gathered so far.
void skrib_parser_content_to_heap(skrib_parser *parser);
// Keeps the gathered text where it lies as block's, which closes now.
void skrib_parser_keep_gathered(skrib_parser *parser, skrib_node *block);

// Feeds the last piece of the input: a line it leaves unterminated is
// complete.
void skrib_parser_feed_last(skrib_parser *parser, const char *buffer, size_t len);

// Feeds the whole input and closes every block; paragraphs and headings keep
// their raw inline text until skrib_parser_parse_inlines_under or
// skrib_parser_finish parses it. Lets a caller turn the document into output
// one top-level block at a time.
skrib_parser *skrib_parser_read_blocks(const char *buffer, size_t len, int options);

// Tells a parser, before it is fed, that each top-level block will be freed
// as soon as it is written (as skrib_parser_finish_html does), so that its
// document's pool keeps longer to regions that the freeing hands back.
inline void skrib_parser_will_free_blocks(skrib_parser *parser) {
  parser->root->flags |= SKRIB_FLAG_SMALL_REGIONS;
}
// Closes every open block of an unfinished parse, as finishing does first.
void skrib_parser_close_blocks(skrib_parser *parser);
// The document's first block with its inlines parsed, to be written and
// freed by the caller before the next call; NULL when none is left. Held
// footnote definitions come last, numbered ones first in their order. With
// scratch, the inline records are carved there (tree/pool.h), and *scratch
// is the region the pool last carved from.
skrib_node *skrib_parser_next_parsed_block(skrib_parser *parser,
                                           skrib_pool_region **scratch = nullptr);
// Frees a closed top-level block without parsing its inlines, and the raw
// text that it and the blocks before it left in the text arena.
void skrib_parser_discard_block(skrib_parser *parser, skrib_node *block);
// Parses the inline text of every paragraph and heading in top's subtree.
// Subtrees are given in document order: the text of those before is gone.
void skrib_parser_parse_inlines_under(skrib_parser *parser, skrib_node *top);
