// The state of one inline parse and the handlers the parse files share.
#pragma once

#include <cstdint>
#include <cstring>

#include "../refs/refmap.h"
#include "../tree/pool.h"
#include "../tree/splice.h"
#include "inlines.h"

namespace skrib::inlines {

constexpr int32_t max_tick_run = 1000;

enum : unsigned {
  HTML_MISS_CDATA = 1,
  HTML_MISS_DECLARATION = 2,
  HTML_MISS_PI = 4,
  HTML_MISS_COMMENT = 8,
};

// A delimiter run's bytes go into the text too, and it costs no node until
// it pairs: floods of runs that never close make one record per run. The
// bytes lie in the text that follows the place's `before` (the block's
// first text when it is NULL), at literal offset `offset`; that text is the
// pending run while no node has been added since.
struct delim_record {
  uint32_t bits; // end_pos, then the two flags below
  uint32_t place;
  int32_t offset;
  int32_t length; // bytes the run takes in the block's text
};

constexpr uint32_t delim_may_open = 1u << 30;
constexpr uint32_t delim_may_close = 1u << 31;
constexpr uint32_t delim_end_mask = delim_may_open - 1;

struct delim_place {
  skrib_node *before;
  int32_t line;
  int32_t line_shift;
};

// An opener's bytes go into the text like any other, so an opener that never
// closes costs no node. Its record is small because floods of "[" make one
// per input byte: the end position and two flags, and the place its bytes
// lie, shared by every opener pushed there. The bytes sit in the text that
// follows `before` (the block's first text when it is NULL), at literal
// offset (position + delta); that text is the pending run while no node has
// been added since.
struct bracket_place {
  skrib_node *before;
  int32_t line;
  int32_t line_shift;
  int32_t delta;
};

struct bracket_entry {
  uint32_t bits; // end_pos, then the two flags below
  uint32_t place;
};

constexpr uint32_t bracket_image = 1u << 30;
constexpr uint32_t bracket_later = 1u << 31; // another opener was pushed after it
constexpr uint32_t bracket_end_mask = bracket_image - 1;

inline int32_t bracket_end(const bracket_entry &b) {
  return static_cast<int32_t>(b.bits & bracket_end_mask);
}

// A stack of small records: the first few in the parse state, more in one
// block from the allocator that grows by half.
template <class T, int32_t inline_count> struct record_stack {
  T *items;
  int64_t count;
  int64_t capacity;
  T first[inline_count];
};

// The text being read and the next byte's position: all that reading a link
// label, destination or title needs, and all the definition reader has.
struct text_cursor {
  skrib_slice content{}; // trailing whitespace cut off
  int32_t cursor = 0;
};

struct inline_parse_state : text_cursor {
  // Ready to parse block's text: the fields below start as written there,
  // or from the arguments, each set once; only the code-span memo is left
  // for tick_memo_valid to make valid lazily (clearing it would cost 4 KB a
  // block). Not copyable: the stacks point into the state.
  inline_parse_state(skrib_mem_allocator *mem, skrib_node *block, skrib_node *pool_owner,
                     skrib_refmap *references, int options);
  inline_parse_state(const inline_parse_state &) = delete;
  inline_parse_state &operator=(const inline_parse_state &) = delete;

  skrib_mem_allocator *allocator = nullptr;
  skrib_node *block = nullptr;
  skrib_node *pool_owner = nullptr; // the document whose pool nodes come from, or NULL
  // Reused by handlers that build a literal.
  skrib_strbuf scratch{nullptr, &skrib_strbuf_empty_byte, 0, 0};
  unsigned html_misses = 0;
  int32_t cur_line = 0;
  int32_t column_base = 0;
  int32_t line_shift = 0;
  skrib_refmap *references = nullptr;
  // The label an opener's link would look up, read ahead when the opener is
  // pushed; a lookup takes it only for the slice it was made from, so one
  // left by an earlier opener does no harm (only its label field starts
  // set: the rest is a kilobyte).
  skrib_refmap_key reference_key;
  record_stack<delim_record, 8> delims;
  record_stack<delim_place, 4> delim_places;
  record_stack<bracket_entry, 8> brackets;
  record_stack<bracket_place, 4> places;
  // Delimiter records on the stack that may open, per delimiter byte: a
  // closer that cannot open and finds none of its kind is plain text.
  int32_t openers[5] = {};
  // Per quote: how many closers that cannot open may still find an opener,
  // counting every opener as still there and every such closer as taking
  // one. A closer beyond that count finds none and stays text.
  int32_t quote_credit[2] = {};
  // Text not yet made a node: every piece of plain text since the block's
  // last node, merged as it is made. While its pieces are the block's own
  // bytes side by side it is only a slice of them; otherwise it is copied
  // into run_buf.
  const unsigned char *run_slice = nullptr;
  int32_t run_length = 0;
  bool run_open = false;
  bool run_in_buf = false;
  int32_t run_line = 0;
  int32_t run_start_column = 0;
  int32_t run_end_column = 0;
  skrib_strbuf run_buf{nullptr, &skrib_strbuf_empty_byte, 0, 0};
  int32_t tick_run_start[max_tick_run + 1];
  bool tick_runs_exhausted = false;
  // Entries at and above this index have not been written yet and read as
  // 0, so a block pays only for the run lengths it has. No run has length
  // 0, so its entry is never read and counts as written.
  int32_t tick_memo_valid = 1;
  // Every "[" opener whose end_pos is at or below this mark is inactive: a
  // link formed after it was pushed. Keeps deactivation O(1) per link.
  int32_t inactive_mark = -1;
  int options = 0;
  // With extended autolinks, where the text run last looked up ends: runs
  // cut short before a link resume within it, and must not look again.
  int32_t text_run_end = 0;
  // With extended autolinks, the first place at or after link_scan_from
  // where a link may start inside a text run: [link_from, link_from + 1)
  // for a www. or http(s):// link after a blank or '(' (link_is_web), or
  // [link_from, link_to) for the run of local-part bytes before an '@'.
  // Both are the content length when there is none; -1 before the first
  // look.
  int32_t link_scan_from = 0;
  int32_t link_from = -1;
  int32_t link_to = -1;
  bool link_is_web = false;
  // With math, for inline ([0]) and display ([1]) spans: no closer lies at
  // or after this position (the content length + 1 until a search fails).
  int32_t math_no_closer_from[2] = {};
  // Set once two text nodes may have come to lie side by side; while it is
  // clear, the merge after the parse has nothing to do.
  bool texts_adjacent = false;
};

template <class T, int32_t n> void stack_init(record_stack<T, n> *s) {
  s->items = s->first;
  s->count = 0;
  s->capacity = n;
}

template <class T, int32_t n>
void stack_push(skrib_mem_allocator *mem, record_stack<T, n> *s, const T &value) {
  if (s->count == s->capacity) {
    const int64_t capacity = s->capacity + s->capacity / 2;
    const size_t bytes = sizeof(T) * static_cast<size_t>(capacity);
    if (s->items == s->first) {
      s->items = static_cast<T *>(mem->realloc(nullptr, bytes));
      memcpy(s->items, s->first, sizeof s->first);
    } else {
      s->items = static_cast<T *>(mem->realloc(s->items, bytes));
    }
    s->capacity = capacity;
  }
  s->items[s->count++] = value;
}

template <class T, int32_t n> void stack_release(skrib_mem_allocator *mem, record_stack<T, n> *s) {
  if (s->items != s->first)
    mem->free(s->items);
  stack_init(s);
}

// The same when the stack is not used again.
template <class T, int32_t n> void stack_free(skrib_mem_allocator *mem, record_stack<T, n> *s) {
  if (s->items != s->first)
    mem->free(s->items);
}

inline int32_t column_of(const inline_parse_state *st, int32_t pos) {
  return pos + 1 + st->line_shift + st->column_base;
}

inline bool bracket_is_active(const inline_parse_state *st, const bracket_entry &b) {
  return (b.bits & bracket_image) || bracket_end(b) > st->inactive_mark;
}

// A node of the given type covering bytes s..e on the current line.
skrib_node *make_node(inline_parse_state *st, skrib_node_type type, int32_t s, int32_t e);
// A TEXT node owning a copy of len bytes, covering bytes s..e.
skrib_node *make_text(inline_parse_state *st, const unsigned char *bytes, int32_t len, int32_t s,
                      int32_t e);
// A TEXT node owning a copy of len bytes at the given position.
skrib_node *text_node_at(inline_parse_state *st, const unsigned char *bytes, int32_t len,
                         int32_t line, int32_t start_column, int32_t end_column);
// Plain text covering bytes s..e, whose literal is len bytes: added to the
// pending run, never a node of its own. Returns NULL, for handlers.
skrib_node *add_text(inline_parse_state *st, const unsigned char *bytes, int32_t len, int32_t s,
                     int32_t e);
// The same for a literal that is the block's own bytes from s on: mostly
// only the slice grows.
inline skrib_node *add_source_text(inline_parse_state *st, int32_t s, int32_t len, int32_t e) {
  const unsigned char *bytes = st->content.data + s;
  if (!st->run_open) {
    st->run_open = true;
    st->run_in_buf = false;
    st->run_slice = bytes;
    st->run_length = len;
    st->run_line = st->cur_line;
    st->run_start_column = s + 1 + st->line_shift + st->column_base;
    st->run_end_column = e + 1 + st->line_shift + st->column_base;
    return nullptr;
  }
  if (!st->run_in_buf && bytes == st->run_slice + st->run_length) {
    st->run_length += len;
    st->run_end_column = e + 1 + st->line_shift + st->column_base;
    return nullptr;
  }
  return add_text(st, bytes, len, s, e);
}
// The pending run's literal so far.
inline const unsigned char *run_bytes(const inline_parse_state *st) {
  return st->run_in_buf ? st->run_buf.data : st->run_slice;
}
void flush_open_run(inline_parse_state *st);
// Makes the pending run the block's last child, if there is one.
inline void flush_run(inline_parse_state *st) {
  if (st->run_open)
    flush_open_run(st);
}
// Forgets the pending run (its bytes have been placed elsewhere).
void reset_run(inline_parse_state *st);
// Links node as the block's last child.
void append_to_block(inline_parse_state *st, skrib_node *node);
// A node of the given type, from the pool when there is one.
inline skrib_node *alloc_node(inline_parse_state *st, skrib_node_type type) {
  return skrib_node_alloc_in(st->pool_owner, st->allocator, type);
}
// Gives node a NUL-terminated copy of len bytes as its literal.
inline void set_literal(inline_parse_state *st, skrib_node *node, const unsigned char *bytes,
                        int32_t len) {
  skrib_node_copy_literal(st->pool_owner, st->allocator, node, bytes, len);
}
// Copies len bytes (W <= len <= 2 * W) as two overlapping W-byte words,
// storing nothing beyond them.
template <size_t W>
inline void copy_both_ends(unsigned char *to, const unsigned char *from, int32_t len) {
  unsigned char head[W];
  unsigned char tail[W];
  memcpy(head, from, W);
  memcpy(tail, from + len - W, W);
  memcpy(to, head, W);
  memcpy(to + len - W, tail, W);
}
// The same for a text or code span node just made. Its record is zero, so a
// literal short enough for the record's own room needs only its bytes
// stored there: the terminator is in place and nothing is released.
inline void set_new_literal(inline_parse_state *st, skrib_node *node, const unsigned char *bytes,
                            int32_t len) {
  if (len > skrib_inline_literal_max) {
    unsigned char *copy =
        st->pool_owner ? skrib_pool_bytes(st->pool_owner, st->allocator, len) : nullptr;
    if (!copy) {
      set_literal(st, node, bytes, len);
      return;
    }
    // Most are short: two overlapping 16-byte words cover up to 32.
    if (len <= 32) {
      copy_both_ends<16>(copy, bytes, len);
    } else {
      memcpy(copy, bytes, static_cast<size_t>(len));
    }
    copy[len] = 0;
    node->data = copy;
    node->length = len;
    node->flags |= SKRIB_FLAG_LITERAL_POOLED;
    return;
  }
  unsigned char *room = skrib_node_inline_room(node);
  // Two overlapping words cover 4 to 15 bytes and store none beyond them.
  if (len >= 8) {
    copy_both_ends<8>(room, bytes, len);
  } else if (len >= 4) {
    copy_both_ends<4>(room, bytes, len);
  } else if (len > 0) {
    room[0] = bytes[0];
    room[len >> 1] = bytes[len >> 1];
    room[len - 1] = bytes[len - 1];
  }
  node->data = room;
  node->length = len;
}
void shift_lines_in_span(inline_parse_state *st, skrib_node *node, int32_t start, int32_t count,
                         int32_t extra);

// Emphasis and smart punctuation.
skrib_node *read_delimiter_run(inline_parse_state *st);
skrib_node *read_dash_run(inline_parse_state *st);
skrib_node *read_dots(inline_parse_state *st);
// One per record from the bottom on, while the pairing is decided: the
// nearest older record not yet known to be used up (a hint, followed and
// shortened), and the characters left, with a bit for a run that pairs.
// Afterwards the node a paired run was given.
union pairing_link {
  struct {
    int32_t older;
    int32_t left;
  } run;
  skrib_node *node;
};

struct delim_pairing {
  record_stack<pairing_link, 16> links;
  record_stack<int32_t, 16> pairs; // opener and closer, in the order they pair
  int32_t first;                   // the first record from the bottom on
};

// Most blocks and links have no delimiter runs to pair.
inline bool delimiters_from(const inline_parse_state *st, int32_t bottom) {
  return st->delims.count > 0 && static_cast<int32_t>(st->delims.items[st->delims.count - 1].bits &
                                                      delim_end_mask) >= bottom;
}
// Pairing the runs from bottom on, in two steps around a link's regrouping:
// the first decides every pairing on the records alone and gives only the
// runs that pair nodes of their own, while the texts are still where the
// records say; the second builds the emphasis nodes and drops the records.
// Both only when delimiters_from(st, bottom).
void pair_delimiters(inline_parse_state *st, int32_t bottom, delim_pairing *pairing);
void wrap_delimiters(inline_parse_state *st, delim_pairing *pairing);
inline void resolve_delimiters(inline_parse_state *st, int32_t bottom) {
  if (!delimiters_from(st, bottom))
    return;
  delim_pairing pairing;
  pair_delimiters(st, bottom, &pairing);
  wrap_delimiters(st, &pairing);
}

// Links and images.
skrib_node *read_open_bracket(inline_parse_state *st);
skrib_node *read_bang(inline_parse_state *st);
skrib_node *read_close_bracket(inline_parse_state *st);

// Autolinks and raw HTML.
skrib_node *read_angle(inline_parse_state *st);

} // namespace skrib::inlines
