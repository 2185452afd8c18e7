// Per-line scanning helpers shared by the continuation, block-start and
// placing phases of the line processor. They all work on current_line, which
// always ends in one LF followed by the buffer's 0 byte.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "../foundation/buffer_reserve.h"
#include "../foundation/byte_classes.h"
#include "../tree/pool.h"
#include "../tree/splice.h"
#include "parser.h"

namespace skrib::blocks {

inline bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }

// Where input lines are cut; a NUL is replaced, so it stops the search too.
inline constexpr skrib::bytes::set line_stops = skrib::bytes::set_of({"\0\n\r", 3});

inline skrib_slice line_slice(skrib_parser *p) {
  return {p->current_line.data, p->current_line.length};
}

// The length of the line being processed without its line ending.
inline int32_t line_length_without_ending(const skrib_parser *p) {
  const skrib_strbuf &line = p->current_line;
  int32_t length = line.length;
  if (length > 0 && line.data[length - 1] == '\n')
    length--;
  if (length > 0 && line.data[length - 1] == '\r')
    length--;
  return length;
}

inline bool is_blank_byte(unsigned char c) { return c == ' ' || c == '\t'; }

// Walks from offset over spaces and tabs to the first other byte; s holds
// the line's bytes: current_line's, or the same ones where they came from.
inline void measure_nonspace_in(skrib_parser *p, const unsigned char *s) {
  int32_t pos = p->offset;
  int32_t col = p->column;
  for (unsigned char c; is_blank_byte(c = s[pos]); pos++)
    col = c == ' ' ? col + 1 : (col | 3) + 1; // columns are never negative
  p->first_nonspace = pos;
  p->first_nonspace_column = col;
  p->blank = is_line_end(s[pos]);
}

inline void measure_nonspace(skrib_parser *p) { measure_nonspace_in(p, p->current_line.data); }

// Every line is measured once as it begins, so the values always describe
// some earlier offset. They still hold while first_nonspace is ahead of
// offset, and when offset has reached it over the blanks they measured (the
// columns then agree), which is how most lines arrive here again.
inline void locate_nonspace(skrib_parser *p) {
  if (p->first_nonspace < p->offset ||
      (p->first_nonspace == p->offset && p->first_nonspace_column != p->column))
    measure_nonspace(p);
  p->indent = p->first_nonspace_column - p->column;
}

// A tab wider than the columns still wanted is only partly consumed and
// offset stays on it.
inline void advance_columns(skrib_parser *p, int32_t count) {
  // Across blanks that locate_nonspace measured at one column each (spaces,
  // mostly) bytes and columns step together, whatever the tab state.
  const int32_t blanks = p->first_nonspace - p->offset;
  if (count > 0 && count <= blanks && blanks == p->first_nonspace_column - p->column) {
    p->offset += count;
    p->column += count;
    p->tab_partly_consumed = false;
    return;
  }
  const unsigned char *s = p->current_line.data;
  while (count > 0) {
    unsigned char c = s[p->offset];
    if (c == 0)
      break;
    if (c == '\t') {
      int32_t width = 4 - p->column % 4;
      if (width > count) {
        p->column += count;
        p->tab_partly_consumed = true;
        return;
      }
      p->column += width;
      p->offset++;
      p->tab_partly_consumed = false;
      count -= width;
    } else {
      p->column++;
      p->offset++;
      p->tab_partly_consumed = false;
      count--;
    }
  }
}

inline void advance_bytes(skrib_parser *p, int32_t count) {
  const unsigned char *s = p->current_line.data;
  for (; count > 0; count--) {
    unsigned char c = s[p->offset];
    if (c == 0)
      break;
    if (c == '\t')
      p->column += 4 - p->column % 4;
    else
      p->column++;
    p->offset++;
    p->tab_partly_consumed = false;
  }
}

// advance_bytes up to first_nonspace, which locate_nonspace has just found
// from the current offset: the bytes between are blanks it already measured.
inline void advance_to_nonspace(skrib_parser *p) {
  if (p->first_nonspace > p->offset) {
    p->offset = p->first_nonspace;
    p->column = p->first_nonspace_column;
    p->tab_partly_consumed = false;
  }
}

// advance_bytes to n bytes past first_nonspace, which locate_nonspace has
// just found, over a marker of as many columns (no tab among them).
inline void advance_past_marker(skrib_parser *p, int32_t n) {
  advance_to_nonspace(p);
  p->offset += n;
  p->column += n;
  p->tab_partly_consumed = false;
}

// One column of the tab at offset; the tab is passed only with its last column.
inline void step_one_tab_column(skrib_parser *p) {
  bool last_column = p->column % 4 == 3;
  p->column++;
  if (last_column)
    p->offset++;
  p->tab_partly_consumed = !last_column;
}

// Consumes one space byte or one column of a tab; anything else stays.
inline bool consume_one_blank_column(skrib_parser *p) {
  unsigned char c = p->current_line.data[p->offset];
  if (c == ' ') {
    advance_bytes(p, 1);
    return true;
  }
  if (c == '\t') {
    step_one_tab_column(p);
    return true;
  }
  return false;
}

// Appends n bytes that never lie inside content itself, so the overlap
// handling of the general append is not needed on this per-line path.
inline void append_to_content(skrib_parser *p, const unsigned char *src, int32_t n) {
  skrib_strbuf *content = &p->content;
  // The arena's room is no storage of content's own to grow.
  if (p->content_in_arena && int64_t{content->length} + n >= content->capacity)
    skrib_parser_content_to_heap(p);
  skrib_strbuf_reserve_extra(content, n);
  memcpy(content->data + content->length, src, static_cast<size_t>(n));
  content->length += n;
  content->data[content->length] = 0;
}

// Appends the line from offset up to end; the unconsumed columns of a split
// tab are paid back as spaces.
inline void append_line_rest(skrib_parser *p, int32_t end) {
  if (p->tab_partly_consumed) {
    p->offset++;
    static constexpr unsigned char spaces[4] = {' ', ' ', ' ', ' '};
    append_to_content(p, spaces, 4 - p->column % 4);
    p->tab_partly_consumed = false;
  }
  if (end > p->offset)
    append_to_content(p, p->current_line.data + p->offset, end - p->offset);
}

// The document whose pool new nodes come from, or NULL.
inline skrib_node *pool_owner(const skrib_parser *p) {
  return p->root->type == SKRIB_NODE_DOCUMENT ? p->root : nullptr;
}

inline bool can_hold_blocks(const skrib_parser *p, const skrib_node *node) {
  return node == p->root || node->type == SKRIB_NODE_DOCUMENT ||
         node->type == SKRIB_NODE_BLOCK_QUOTE || node->type == SKRIB_NODE_ITEM ||
         node->type == SKRIB_NODE_FOOTNOTE_DEFINITION;
}

// A new open block on the current line, appended to container (or to the
// nearest ancestor that can hold blocks, closing the ones that cannot).
inline skrib_node *add_block(skrib_parser *p, skrib_node *container, skrib_node_type type,
                             int32_t start_column) {
  while (!can_hold_blocks(p, container))
    container = skrib_finalize_block(p, container);
  // A caller's root that takes text keeps what it took so far apart from
  // the new block's.
  if (container == p->current && container == p->root && p->content.length > 0) {
    skrib_block_append_text(p, container, p->content.data, p->content.length);
    skrib_strbuf_clear(&p->content);
  }
  skrib_node *node = skrib_node_alloc_in(pool_owner(p), p->allocator, type);
  node->flags |= SKRIB_FLAG_OPEN;
  node->start_line = p->line_number;
  node->end_line = p->line_number;
  node->start_column = start_column;
  skrib_node_link_last_child(container, node);
  return node;
}

// The bytes that can begin a start other than indented code; a line whose
// first nonspace byte is none of them opens nothing unless indented 4 or more.
inline constexpr skrib::bytes::set start_bytes = skrib::bytes::set_of(">#`~<=-*_+0123456789");

// The second phase: opens the blocks the rest of the line starts below
// container and returns the deepest one (container when none opened).
skrib_node *start_new_blocks(skrib_parser *p, skrib_node *container);

} // namespace skrib::blocks
