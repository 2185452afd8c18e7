// The inline parse: state, main loop, dispatch, and the simple handlers.
#include <array>
#include <cstring>

#include "../foundation/byte_search.h"
#include "../foundation/chars.h"
#include "../foundation/escape.h"
#include "ext_autolinks.h"
#include "footnote_refs.h"
#include "inline_state.h"
#include "math.h"

namespace skrib::inlines {

namespace {

// The bytes that always end a text run, and those that end one under smart
// punctuation as well.
constexpr skrib::bytes::set text_stops = skrib::bytes::set_of("\n\r!&*<[\\]_`~");
constexpr skrib::bytes::set smart_text_stops = text_stops | skrib::bytes::set_of("\"'-.");
// What a code span's search for its closer stops at.
constexpr skrib::bytes::set tick_stops = skrib::bytes::set_of("`\n\r");
// Under math a run also ends at a '$', which may open a span.
constexpr skrib::bytes::set math_text_stops = text_stops | skrib::bytes::set_of("$");
constexpr skrib::bytes::set smart_math_text_stops = smart_text_stops | skrib::bytes::set_of("$");
// By smart punctuation (1) and math (2).
constexpr const skrib::bytes::set *run_stops[] = {&text_stops, &smart_text_stops, &math_text_stops,
                                                  &smart_math_text_stops};

enum handler_kind : uint8_t {
  TEXT_RUN = 0,
  END_OF_TEXT,
  LINE_ENDING,
  BACKSLASH,
  ENTITY,
  CODE_SPAN,
  ANGLE,
  DELIMITER_RUN,
  DASH,
  DOTS,
  OPEN_BRACKET,
  BANG,
  CLOSE_BRACKET,
};

constexpr uint8_t handler_of(int c) {
  switch (c) {
  case 0:
    return END_OF_TEXT;
  case '\n':
  case '\r':
    return LINE_ENDING;
  case '\\':
    return BACKSLASH;
  case '&':
    return ENTITY;
  case '`':
    return CODE_SPAN;
  case '<':
    return ANGLE;
  case '*':
  case '_':
  case '~':
  case '"':
  case '\'':
    return DELIMITER_RUN;
  case '-':
    return DASH;
  case '.':
    return DOTS;
  case '[':
    return OPEN_BRACKET;
  case '!':
    return BANG;
  case ']':
    return CLOSE_BRACKET;
  default:
    return TEXT_RUN;
  }
}

constexpr std::array<uint8_t, 256> handler_table = skrib::bytes::table<uint8_t>(handler_of);

constexpr unsigned char backtick = '`';
constexpr int32_t short_code_span = 256;

// The run ends at `len` at the latest.
__attribute__((always_inline)) inline int32_t find_run_end(const inline_parse_state *st,
                                                           int32_t from, int32_t len) {
  const unsigned char *data = st->content.data;
  const skrib::bytes::set &stops = *run_stops[((st->options & SKRIB_OPT_SMART_PUNCT) != 0) |
                                              ((st->options & SKRIB_OPT_MATH) != 0) << 1];
  return static_cast<int32_t>(skrib_find_first_of(data + from, data + len, stops) - data);
}

skrib_node *emit_text_run(inline_parse_state *st) {
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  const int32_t p = st->cursor;
  int32_t q;
  if (st->options & SKRIB_OPT_AUTOLINK) {
    q = st->text_run_end > p ? st->text_run_end : find_run_end(st, p + 1, len);
    st->text_run_end = q;
    q = end_text_before_autolink(st, p, q);
  } else {
    q = find_run_end(st, p + 1, len);
  }
  st->cursor = q;
  int32_t literal_end = q;
  // Spaces before a line ending belong to the break, not the text; tabs
  // stay text.
  if (q < len && (data[q] == '\n' || data[q] == '\r'))
    while (literal_end > p && data[literal_end - 1] == ' ')
      literal_end--;
  // A line ending or the end comes next, which closes the run at once: a
  // run that starts here is its own node. Blanks before a line ending leave
  // an empty text, which stays a node of its own, apart from the run before.
  if (literal_end == p ||
      (!st->run_open && (q >= len || literal_end < q || data[q] == '\n' || data[q] == '\r')))
    return make_text(st, data + p, literal_end - p, p, q - 1);
  return add_source_text(st, p, literal_end - p, q - 1);
}

// Consumes CR LF, CR or LF at the cursor and starts the next line.
void consume_line_ending(inline_parse_state *st) {
  const unsigned char *data = st->content.data;
  if (data[st->cursor] == '\r' && st->cursor + 1 < st->content.length &&
      data[st->cursor + 1] == '\n')
    st->cursor += 2;
  else
    st->cursor += 1;
  st->cur_line++;
  st->line_shift = -st->cursor;
}

// Blanks that open the next line belong to the break. A lazy continuation
// line keeps them in the block's text, so every break must drop them.
void skip_leading_blanks(inline_parse_state *st) {
  const unsigned char *data = st->content.data;
  while (st->cursor < st->content.length && (data[st->cursor] == ' ' || data[st->cursor] == '\t'))
    st->cursor++;
}

skrib_node *read_line_ending(inline_parse_state *st) {
  const int32_t p = st->cursor;
  const unsigned char *data = st->content.data;
  consume_line_ending(st);
  skip_leading_blanks(st);
  const bool hard = p >= 2 && data[p - 1] == ' ' && data[p - 2] == ' ';
  return alloc_node(st, hard ? SKRIB_NODE_LINEBREAK : SKRIB_NODE_SOFTBREAK);
}

skrib_node *read_backslash(inline_parse_state *st) {
  const int32_t p = st->cursor;
  const unsigned char *data = st->content.data;
  const int32_t next = p + 1 < st->content.length ? data[p + 1] : -1;
  if (next >= 0 && skrib_ascii_is_punct(next)) {
    st->cursor = p + 2;
    return add_text(st, data + p + 1, 1, p, p + 1);
  }
  if (next == '\n' || next == '\r') {
    st->cursor = p + 1;
    consume_line_ending(st);
    skip_leading_blanks(st);
    return alloc_node(st, SKRIB_NODE_LINEBREAK);
  }
  st->cursor = p + 1;
  return add_source_text(st, p, 1, p);
}

skrib_node *read_entity(inline_parse_state *st) {
  const int32_t p = st->cursor;
  skrib_strbuf buf;
  skrib_strbuf_init(st->allocator, &buf, 0);
  const int32_t n =
      skrib_unescape_entity(&buf, st->content.data + p + 1, st->content.length - p - 1);
  if (n > 0) {
    st->cursor = p + 1 + n;
    add_text(st, buf.data, buf.length, p, p + n);
    skrib_strbuf_release(&buf);
    return nullptr;
  }
  skrib_strbuf_release(&buf);
  st->cursor = p + 1;
  return add_source_text(st, p, 1, p);
}

int32_t last_tick_run(const inline_parse_state *st, int32_t length) {
  return length < st->tick_memo_valid ? st->tick_run_start[length] : 0;
}

void record_tick_run(inline_parse_state *st, int32_t length, int32_t start) {
  if (length >= st->tick_memo_valid) {
    // Most runs are one backtick long and find nothing to clear.
    if (length > st->tick_memo_valid)
      memset(st->tick_run_start + st->tick_memo_valid, 0,
             sizeof(int32_t) * static_cast<size_t>(length - st->tick_memo_valid));
    st->tick_memo_valid = length + 1;
  } else if (st->tick_run_start[length] >= start) {
    // An earlier search went further; a later run must not be forgotten,
    // or an opener before it would be taken for one without a closer.
    return;
  }
  st->tick_run_start[length] = start;
}

// Start of the next run of exactly `length` backticks from the cursor, or
// -1; the cursor ends after that run. Records every run it passes, and
// notes in *crossed whether a line ending lies before the run.
int32_t find_tick_closer(inline_parse_state *st, int32_t length, bool *crossed) {
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  for (;;) {
    const unsigned char *hit = skrib_find_first_of(data + st->cursor, data + len, tick_stops);
    if (hit == data + len) {
      st->cursor = len;
      st->tick_runs_exhausted = true;
      return -1;
    }
    const auto s = static_cast<int32_t>(hit - data);
    if (*hit != backtick) {
      *crossed = true;
      st->cursor = s + 1;
      continue;
    }
    int32_t e = s + 1;
    while (e < len && data[e] == backtick)
      e++;
    st->cursor = e;
    const int32_t k = e - s;
    if (k <= max_tick_run)
      record_tick_run(st, k, s);
    if (k == length)
      return s;
  }
}

// The span's text with line endings as spaces into out (room for len bytes
// and a terminator); returns the length. One space comes off each end when
// both have one and the text is not all spaces.
int32_t normalize_code_content(unsigned char *out, const unsigned char *src, int32_t len) {
  int32_t n = 0;
  for (int32_t i = 0; i < len; i++) {
    unsigned char c = src[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < len && src[i + 1] == '\n')
        i++;
      c = ' ';
    }
    out[n++] = c;
  }
  if (out[0] == ' ' && out[n - 1] == ' ') {
    int32_t k = 1;
    while (k < n - 1 && out[k] == ' ')
      k++;
    // Line endings are spaces by now, so a non-space byte is a real one.
    if (k < n - 1) {
      memmove(out, out + 1, static_cast<size_t>(n - 2));
      n -= 2;
    }
  }
  out[n] = 0;
  return n;
}

// The same for a span without line endings: the bytes to keep, in place.
skrib_slice strip_code_content(const unsigned char *src, int32_t len) {
  skrib_slice kept = {const_cast<unsigned char *>(src), len};
  if (src[0] == ' ' && src[len - 1] == ' ') {
    int32_t k = 1;
    while (k < len - 1 && src[k] == ' ')
      k++;
    if (k < len - 1)
      kept = {kept.data + 1, len - 2};
  }
  return kept;
}

skrib_node *read_code_span(inline_parse_state *st) {
  const int32_t p = st->cursor;
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  int32_t length = 1;
  while (p + length < len && data[p + length] == backtick)
    length++;
  st->cursor = p + length;

  int32_t closer = -1;
  bool crossed = false;
  const bool known_absent =
      length > max_tick_run || (st->tick_runs_exhausted && last_tick_run(st, length) <= p + length);
  if (!known_absent)
    closer = find_tick_closer(st, length, &crossed);
  if (closer < 0) {
    st->cursor = p + length;
    return add_source_text(st, p, length, p + length - 1);
  }

  skrib_node *code = make_node(st, SKRIB_NODE_CODE, p + length, closer - 1);
  const int32_t raw_length = closer - p - length;
  // Nearly all spans lie on one line and keep their bytes.
  if (!crossed) {
    const skrib_slice kept = strip_code_content(data + p + length, raw_length);
    set_new_literal(st, code, kept.data, kept.length);
  } else if (raw_length <= short_code_span) {
    // Short spans, nearly all of them, normalize on the stack.
    unsigned char room[short_code_span + 1];
    const int32_t n = normalize_code_content(room, data + p + length, raw_length);
    set_new_literal(st, code, room, n);
  } else {
    skrib_strbuf *buf = &st->scratch;
    skrib_strbuf_clear(buf);
    skrib_strbuf_grow(buf, raw_length);
    buf->length = normalize_code_content(buf->data, data + p + length, raw_length);
    set_literal(st, code, buf->data, buf->length);
  }
  if (st->options & SKRIB_OPT_SOURCEPOS)
    shift_lines_in_span(st, code, p, closer - p, length);
  return code;
}

skrib_node *dispatch(inline_parse_state *st, uint8_t kind) {
  switch (kind) {
  case END_OF_TEXT:
    // A NUL in a caller's text ends it.
    st->cursor = st->content.length;
    return nullptr;
  case LINE_ENDING:
    return read_line_ending(st);
  case BACKSLASH:
    return read_backslash(st);
  case ENTITY:
    return read_entity(st);
  case CODE_SPAN:
    return read_code_span(st);
  case ANGLE:
    return read_angle(st);
  case DELIMITER_RUN:
    return read_delimiter_run(st);
  case DASH:
    return read_dash_run(st);
  case DOTS:
    return read_dots(st);
  case OPEN_BRACKET:
    return read_open_bracket(st);
  case BANG:
    return read_bang(st);
  case CLOSE_BRACKET:
    return read_close_bracket(st);
  default:
    return emit_text_run(st);
  }
}

int32_t content_length_without_trailing_space(const skrib_node *block) {
  int32_t len = block->data ? block->length : 0;
  while (len > 0 && skrib_ascii_is_space(block->data[len - 1]))
    len--;
  return len;
}

} // namespace

inline_parse_state::inline_parse_state(skrib_mem_allocator *mem, skrib_node *b, skrib_node *owner,
                                       skrib_refmap *refmap, int opts)
    : text_cursor{{b->data, content_length_without_trailing_space(b)}, 0}, allocator(mem), block(b),
      pool_owner(owner),
      // Both buffers start empty, which costs no call: few blocks need them.
      scratch{mem, &skrib_strbuf_empty_byte, 0, 0}, cur_line(b->start_line),
      column_base(b->start_column - 1 +
                  (b->type == SKRIB_NODE_HEADING ? b->as.heading.content_offset : 0)),
      references(refmap), run_buf{mem, &skrib_strbuf_empty_byte, 0, 0},
      options(opts), math_no_closer_from{content.length + 1, content.length + 1} {
  stack_init(&delims);
  stack_init(&delim_places);
  stack_init(&brackets);
  stack_init(&places);
  reference_key.label = nullptr;
}

skrib_node *make_node(inline_parse_state *st, skrib_node_type type, int32_t s, int32_t e) {
  skrib_node *node = alloc_node(st, type);
  node->start_line = node->end_line = st->cur_line;
  node->start_column = column_of(st, s);
  node->end_column = column_of(st, e);
  return node;
}

skrib_node *make_text(inline_parse_state *st, const unsigned char *bytes, int32_t len, int32_t s,
                      int32_t e) {
  skrib_node *text = make_node(st, SKRIB_NODE_TEXT, s, e);
  set_new_literal(st, text, bytes, len);
  return text;
}

skrib_node *text_node_at(inline_parse_state *st, const unsigned char *bytes, int32_t len,
                         int32_t line, int32_t start_column, int32_t end_column) {
  skrib_node *text = alloc_node(st, SKRIB_NODE_TEXT);
  text->start_line = text->end_line = line;
  text->start_column = start_column;
  text->end_column = end_column;
  set_new_literal(st, text, bytes, len);
  return text;
}

skrib_node *add_text(inline_parse_state *st, const unsigned char *bytes, int32_t len, int32_t s,
                     int32_t e) {
  const auto at = reinterpret_cast<uintptr_t>(bytes);
  const auto data = reinterpret_cast<uintptr_t>(st->content.data);
  // Only the block's own bytes outlive the handler that passes them.
  const bool lasting = at >= data && at + static_cast<uintptr_t>(len) <=
                                         data + static_cast<uintptr_t>(st->content.length);
  if (!st->run_open) {
    st->run_open = true;
    st->run_line = st->cur_line;
    st->run_start_column = column_of(st, s);
    st->run_end_column = column_of(st, e);
    st->run_in_buf = !lasting;
    if (lasting) {
      st->run_slice = bytes;
      st->run_length = len;
    } else {
      skrib_strbuf_assign(&st->run_buf, bytes, len);
      st->run_length = st->run_buf.length;
    }
    return nullptr;
  }
  st->run_end_column = column_of(st, e);
  if (!st->run_in_buf) {
    if (lasting && bytes == st->run_slice + st->run_length) {
      st->run_length += len;
      return nullptr;
    }
    skrib_strbuf_assign(&st->run_buf, st->run_slice, st->run_length);
    st->run_in_buf = true;
  }
  skrib_strbuf_append(&st->run_buf, bytes, len);
  st->run_length = st->run_buf.length;
  return nullptr;
}

void reset_run(inline_parse_state *st) {
  st->run_open = false;
  st->run_in_buf = false;
  st->run_length = 0;
}

void append_to_block(inline_parse_state *st, skrib_node *node) {
  const skrib_node *last = st->block->last_child;
  if (node->type == SKRIB_NODE_TEXT && last && last->type == SKRIB_NODE_TEXT)
    st->texts_adjacent = true;
  skrib_node_link_last_child(st->block, node);
}

void flush_open_run(inline_parse_state *st) {
  skrib_node *text = text_node_at(st, run_bytes(st), st->run_length, st->run_line,
                                  st->run_start_column, st->run_end_column);
  reset_run(st);
  append_to_block(st, text);
}

void shift_lines_in_span(inline_parse_state *st, skrib_node *node, int32_t start, int32_t count,
                         int32_t extra) {
  const unsigned char *data = st->content.data;
  int32_t lines = 0;
  int32_t last_lf = -1;
  for (int32_t i = start; i < start + count; i++) {
    if (data[i] == '\n') {
      lines++;
      last_lf = i;
    }
  }
  if (lines == 0)
    return;
  const int32_t tail = start + count - last_lf - 1;
  st->cur_line += lines;
  node->end_line += lines;
  node->end_column = tail;
  st->line_shift = tail + extra - st->cursor;
}

namespace {

constexpr int inline_extension_options = SKRIB_OPT_MATH | SKRIB_OPT_FOOTNOTES | SKRIB_OPT_AUTOLINK;

// What an extension reads at the cursor before the usual handler, or NULL.
inline skrib_node *read_extension(inline_parse_state *st, uint8_t kind) {
  if (kind == TEXT_RUN) {
    if ((st->options & SKRIB_OPT_MATH) && st->content.data[st->cursor] == '$')
      return read_math(st);
    // A link starts with an alphanumeric, which only a text run begins
    // with, or an email with one of its local part's other bytes.
    if (st->options & SKRIB_OPT_AUTOLINK)
      return read_extended_autolink(st);
  } else if ((kind == DASH || kind == DOTS) && (st->options & SKRIB_OPT_AUTOLINK)) {
    return read_extended_autolink(st);
  } else if (kind == OPEN_BRACKET && (st->options & SKRIB_OPT_FOOTNOTES)) {
    return read_footnote_reference(st);
  }
  return nullptr;
}

} // namespace

} // namespace skrib::inlines

using namespace skrib::inlines;

void skrib_inlines_parse(skrib_mem_allocator *mem, skrib_node *block, skrib_node *pool_owner,
                         skrib_refmap *refmap, int options) {
  const bool had_children = block->first_child != nullptr;
  inline_parse_state st(mem, block, pool_owner, refmap, options);

  while (st.cursor < st.content.length) {
    const uint8_t kind = handler_table[st.content.data[st.cursor]];
    skrib_node *node = nullptr;
    if (options & inline_extension_options)
      node = read_extension(&st, kind);
    if (!node)
      node = dispatch(&st, kind);
    if (node) {
      flush_run(&st);
      append_to_block(&st, node);
    }
  }

  flush_run(&st);
  stack_free(mem, &st.brackets);
  stack_free(mem, &st.places);
  // The run is a node by now; its buffer would only add to the peak.
  if (st.run_buf.capacity != 0)
    skrib_strbuf_release(&st.run_buf);
  resolve_delimiters(&st, 0);
  stack_free(mem, &st.delims);
  stack_free(mem, &st.delim_places);
  if (st.scratch.capacity != 0)
    skrib_strbuf_release(&st.scratch);
  // Links and emphasis only regroup what the loop appended, and take texts
  // out from between others only to put a new node in their place. A
  // caller's block that already had children may hold any neighbours.
  if (!st.texts_adjacent && !had_children)
    block->flags |= SKRIB_FLAG_TEXT_MERGED;
}
