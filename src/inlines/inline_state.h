// The state of one inline parse and the handlers the parse files share.
#pragma once

#include <cstdint>

#include "../tree/pool.h"
#include "inlines.h"

namespace skrib::inlines {

constexpr int32_t max_tick_run = 1000;

enum : unsigned {
  HTML_MISS_CDATA = 1,
  HTML_MISS_DECLARATION = 2,
  HTML_MISS_PI = 4,
  HTML_MISS_COMMENT = 8,
};

struct delim_entry {
  delim_entry *older;
  delim_entry *newer;
  skrib_node *text_node;
  int32_t end_pos; // cursor right after the run; increases toward the top
  int32_t run_length;
  unsigned char run_char;
  bool may_open;
  bool may_close;
};

// Most openers end up inside the link they open, so an opener's TEXT node
// is only built when it must stay as text: it would go right after `before`
// (the block's last child when the opener was read), and nothing changes
// that node or what follows it while the entry lives.
struct bracket_entry {
  bracket_entry *older;
  skrib_node *before;
  int32_t line;   // of the opener
  int32_t column; // of its first byte
  int32_t end_pos;
  bool is_image;
  bool active;
  bool has_later_bracket;
};

// Stack entries come from chunks owned by the parse, so that a block with
// many delimiters or brackets costs few allocator calls.
union entry_slot {
  delim_entry delim;
  bracket_entry bracket;
  entry_slot *next_free;
};

struct entry_chunk {
  entry_chunk *next;
};

struct inline_parse_state {
  skrib_mem_allocator *allocator;
  skrib_node *block;
  skrib_node *pool_owner; // the document whose pool nodes come from, or NULL
  skrib_strbuf scratch;   // reused by handlers that build a literal
  skrib_slice content;    // trailing whitespace cut off
  unsigned html_misses;
  int32_t cur_line;
  int32_t cursor;
  int32_t column_base;
  int32_t line_shift;
  skrib_refmap *references;
  delim_entry *delim_top;
  bracket_entry *bracket_top;
  int32_t tick_run_start[max_tick_run + 1];
  bool tick_runs_exhausted;
  // Entries at and above this index have not been written yet and read as
  // 0, so a block pays only for the run lengths it has.
  int32_t tick_memo_valid;
  // The first line ending at or after line_scan_from, once a code span has
  // looked for one.
  int32_t line_scan_from;
  int32_t next_line_ending;
  // Every "[" opener whose end_pos is at or below this mark is inactive: a
  // link formed after it was pushed. Keeps deactivation O(1) per link.
  int32_t inactive_mark;
  int options;
  // With extended autolinks, where the text run last looked up ends: runs
  // cut short before a link resume within it, and must not look again.
  int32_t text_run_end;
  // The next '@' at or after some earlier position (-1 before the first
  // look, the content length when there is none) and where the run of
  // local-part bytes before it starts: an email can start only inside it.
  int32_t next_at_sign;
  int32_t at_sign_run_start;
  // With math, for inline ([0]) and display ([1]) spans: no closer lies at
  // or after this position (the content length + 1 until a search fails).
  int32_t math_no_closer_from[2];
  // The first '$' at or after some earlier position, or the content
  // length; -1 before the first look.
  int32_t next_dollar;
  // Set once two text nodes may have come to lie side by side; while it is
  // clear, the merge after the parse has nothing to do.
  bool texts_adjacent;
  entry_slot *free_slots;
  entry_chunk *chunks;
  // Most blocks need only a few entries; these cost no allocation. Those at
  // and above first_slots_used have never been handed out.
  entry_slot first_slots[16];
  int32_t first_slots_used;
  int32_t next_chunk_slots;
};

inline int32_t column_of(const inline_parse_state *st, int32_t pos) {
  return pos + 1 + st->line_shift + st->column_base;
}

inline bool bracket_is_active(const inline_parse_state *st, const bracket_entry *b) {
  return b->is_image || (b->active && b->end_pos > st->inactive_mark);
}

// Uninitialized storage for one stack entry; valid until release_entries.
void *alloc_entry(inline_parse_state *st);
void free_entry(inline_parse_state *st, void *entry);
void release_entries(inline_parse_state *st);

// A node of the given type covering bytes s..e on the current line.
skrib_node *make_node(inline_parse_state *st, skrib_node_type type, int32_t s, int32_t e);
// A TEXT node owning a copy of len bytes, covering bytes s..e.
skrib_node *make_text(inline_parse_state *st, const unsigned char *bytes, int32_t len, int32_t s,
                      int32_t e);
// A node of the given type, from the pool when there is one.
inline skrib_node *alloc_node(inline_parse_state *st, skrib_node_type type) {
  return skrib_node_alloc_in(st->pool_owner, st->allocator, type);
}
// Gives node a NUL-terminated copy of len bytes as its literal.
inline void set_literal(inline_parse_state *st, skrib_node *node, const unsigned char *bytes,
                        int32_t len) {
  skrib_node_copy_literal(st->pool_owner, st->allocator, node, bytes, len);
}
// Moves the nodes after `after`, up to but not including `stop`, into parent.
void move_siblings_into(skrib_node *parent, skrib_node *after, skrib_node *stop);
void shift_lines_in_span(inline_parse_state *st, skrib_node *node, int32_t start, int32_t count,
                         int32_t extra);

// Emphasis and smart punctuation.
skrib_node *read_delimiter_run(inline_parse_state *st);
skrib_node *read_dash_run(inline_parse_state *st);
skrib_node *read_dots(inline_parse_state *st);
void resolve_delimiters(inline_parse_state *st, int32_t bottom);
void remove_delim_entry(inline_parse_state *st, delim_entry *entry);

// Links and images.
skrib_node *read_open_bracket(inline_parse_state *st);
skrib_node *read_bang(inline_parse_state *st);
skrib_node *read_close_bracket(inline_parse_state *st);
// Leaves the openers still open as text; before any delimiter is resolved
// at the end, as that may wrap or release the nodes around them.
void release_brackets(inline_parse_state *st);

// Autolinks and raw HTML.
skrib_node *read_angle(inline_parse_state *st);

} // namespace skrib::inlines
