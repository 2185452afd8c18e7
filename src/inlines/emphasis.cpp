// Delimiter runs, their pairing into emphasis nodes, and smart punctuation.
#include "../foundation/chars.h"
#include "inline_state.h"

namespace skrib::inlines {

namespace {

constexpr unsigned char left_single_quote[] = {0xE2, 0x80, 0x98};
constexpr unsigned char right_single_quote[] = {0xE2, 0x80, 0x99};
constexpr unsigned char left_double_quote[] = {0xE2, 0x80, 0x9C};
constexpr unsigned char right_double_quote[] = {0xE2, 0x80, 0x9D};
constexpr unsigned char en_dash[] = {0xE2, 0x80, 0x93};
constexpr unsigned char em_dash[] = {0xE2, 0x80, 0x94};
constexpr unsigned char ellipsis[] = {0xE2, 0x80, 0xA6};
constexpr int32_t typographic_length = 3;

// Two quote entries, then six each (may open x length mod 3) for "_", "*"
// and "~". "~" has its own six so that a closer of "*" or "~" that finds no
// opener cannot hide the openers of the other from later closers.
constexpr int opener_floor_size = 20;

constexpr int32_t line_feed = '\n';

bool is_quote(unsigned char c) { return c == '"' || c == '\''; }

int opener_kind(unsigned char c) {
  switch (c) {
  case '*':
    return 0;
  case '_':
    return 1;
  case '~':
    return 2;
  case '"':
    return 3;
  default:
    return 4;
  }
}

// Delimiter runs mostly sit next to ASCII, which needs no decoding.
int32_t char_before(const inline_parse_state *st, int32_t p) {
  if (p == 0)
    return line_feed;
  if (st->content.data[p - 1] < 0x80)
    return st->content.data[p - 1];
  int32_t start = p - 1;
  while (start > 0 && (st->content.data[start] & 0xC0) == 0x80)
    start--;
  int32_t cp = -1;
  if (skrib_utf8_decode(st->content.data + start, p - start, &cp) < 0)
    return line_feed;
  return cp;
}

int32_t char_after(const inline_parse_state *st, int32_t pos) {
  if (pos >= st->content.length)
    return line_feed;
  if (st->content.data[pos] < 0x80)
    return st->content.data[pos];
  int32_t cp = -1;
  if (skrib_utf8_decode(st->content.data + pos, st->content.length - pos, &cp) < 0)
    return line_feed;
  return cp;
}

struct run_abilities {
  bool may_open;
  bool may_close;
};

bool is_space_char(int32_t cp) {
  return cp < 0x80 ? cp == 9 || cp == 10 || cp == 12 || cp == 13 || cp == 32
                   : skrib_unicode_is_space(cp) != 0;
}

bool is_punct_char(int32_t cp) {
  return cp < 0x80 ? skrib_ascii_is_punct(cp) != 0 : skrib_unicode_is_punct_or_symbol(cp) != 0;
}

run_abilities classify_run(unsigned char c, int32_t before, int32_t after) {
  const bool before_space = is_space_char(before);
  const bool before_punct = is_punct_char(before);
  const bool after_space = is_space_char(after);
  const bool after_punct = is_punct_char(after);
  const bool left = !after_space && (!after_punct || before_space || before_punct);
  const bool right = !before_space && (!before_punct || after_space || after_punct);
  if (c == '_')
    return {left && (!right || before_punct), right && (!left || after_punct)};
  if (is_quote(c))
    return {left && before != ')' && before != ']' && (!right || before == '(' || before == '['),
            right};
  return {left, right};
}

void push_delim(inline_parse_state *st, skrib_node *text, unsigned char c, run_abilities can) {
  auto *entry = static_cast<delim_entry *>(alloc_entry(st));
  entry->older = st->delim_top;
  entry->newer = nullptr;
  if (st->delim_top)
    st->delim_top->newer = entry;
  entry->text_node = text;
  entry->end_pos = st->cursor;
  entry->run_length = text->length;
  entry->run_char = c;
  entry->may_open = can.may_open;
  entry->may_close = can.may_close;
  st->delim_top = entry;
  if (can.may_open)
    st->openers[opener_kind(c)]++;
}

int floor_index(const delim_entry *closer) {
  const int group = 3 * (closer->may_open ? 1 : 0) + closer->run_length % 3;
  switch (closer->run_char) {
  case '"':
    return 0;
  case '\'':
    return 1;
  case '_':
    return 2 + group;
  case '*':
    return 8 + group;
  default:
    return 14 + group;
  }
}

// A closer that may also open (or an opener that may also close) cannot
// pair when together they make a multiple of 3, unless both do.
bool pairs_with(const delim_entry *opener, const delim_entry *closer) {
  if (!opener->may_open || opener->run_char != closer->run_char)
    return false;
  return !((closer->may_open || opener->may_close) && closer->run_length % 3 != 0 &&
           (closer->run_length + opener->run_length) % 3 == 0);
}

void shorten_literal(skrib_node *text, int32_t by) {
  text->length -= by;
  text->data[text->length] = 0;
}

skrib_node_type emphasis_type(unsigned char c) {
  if (c == '~')
    return SKRIB_NODE_STRIKE;
  return c == '_' ? SKRIB_NODE_EMPH : SKRIB_NODE_STRONG;
}

// Returns whether the closer still has characters, and so its entry.
bool wrap_emphasis(inline_parse_state *st, delim_entry *opener, delim_entry *closer) {
  skrib_node *open_text = opener->text_node;
  skrib_node *close_text = closer->text_node;
  const int32_t a = open_text->length;
  const int32_t b = close_text->length;
  const int32_t u = a >= 2 && b >= 2 ? 2 : 1;
  shorten_literal(open_text, u);
  open_text->end_column -= u;
  shorten_literal(close_text, u);
  close_text->start_column += u;

  while (closer->older != opener)
    remove_delim_entry(st, closer->older);

  skrib_node *node = alloc_node(st, emphasis_type(opener->run_char));
  node->start_line = open_text->start_line;
  node->end_line = close_text->end_line;
  node->start_column = open_text->start_column + (a - u);
  node->end_column = close_text->end_column - (b - u);
  move_siblings_into(node, open_text, close_text);
  node->parent = open_text->parent;
  node->prev = open_text;
  node->next = close_text;
  open_text->next = node;
  close_text->prev = node;

  if (a == u) {
    skrib_node_free(open_text);
    remove_delim_entry(st, opener);
  }
  if (b == u) {
    skrib_node_free(close_text);
    remove_delim_entry(st, closer);
    return false;
  }
  return true;
}

void replace_literal(inline_parse_state *st, skrib_node *text, const unsigned char *bytes) {
  set_literal(st, text, bytes, typographic_length);
}

} // namespace

void remove_delim_entry(inline_parse_state *st, delim_entry *entry) {
  if (entry->may_open)
    st->openers[opener_kind(entry->run_char)]--;
  if (entry->older)
    entry->older->newer = entry->newer;
  if (entry->newer)
    entry->newer->older = entry->older;
  else
    st->delim_top = entry->older;
  free_entry(st, entry);
}

skrib_node *read_delimiter_run(inline_parse_state *st) {
  const int32_t p = st->cursor;
  const unsigned char *data = st->content.data;
  const unsigned char c = data[p];
  const int32_t before = char_before(st, p);
  int32_t n = 1;
  if (!is_quote(c))
    while (p + n < st->content.length && data[p + n] == c)
      n++;
  st->cursor = p + n;
  const run_abilities can = classify_run(c, before, char_after(st, st->cursor));
  const bool smart = (st->options & SKRIB_OPT_SMART_PUNCT) != 0;

  const unsigned char *literal = data + p;
  int32_t literal_length = n;
  if (smart && is_quote(c)) {
    literal = c == '\'' || can.may_close ? (c == '\'' ? right_single_quote : right_double_quote)
                                         : left_double_quote;
    literal_length = typographic_length;
  }
  // A closer that cannot open and has no opener of its kind below it will
  // stay as it is: no opener can appear below it later.
  const bool pushed = (can.may_open || can.may_close) && (!is_quote(c) || smart) &&
                      (can.may_open || st->openers[opener_kind(c)] > 0);
  if (!pushed)
    return add_text(st, literal, literal_length, p, p + n - 1);
  skrib_node *text = make_text(st, literal, literal_length, p, p + n - 1);
  push_delim(st, text, c, can);
  return text;
}

void resolve_delimiters(inline_parse_state *st, int32_t bottom) {
  // Most blocks and links have no delimiters to resolve.
  if (!st->delim_top || st->delim_top->end_pos < bottom)
    return;
  int32_t opener_floor[opener_floor_size];
  for (int32_t &f : opener_floor)
    f = bottom;

  delim_entry *candidate = nullptr;
  if (st->delim_top && st->delim_top->end_pos >= bottom) {
    candidate = st->delim_top;
    while (candidate->older && candidate->older->end_pos >= bottom)
      candidate = candidate->older;
  }

  while (candidate) {
    if (!candidate->may_close) {
      candidate = candidate->newer;
      continue;
    }
    const int index = floor_index(candidate);
    delim_entry *opener = candidate->older;
    while (opener && opener->end_pos >= opener_floor[index] && !pairs_with(opener, candidate))
      opener = opener->older;
    if (opener && opener->end_pos < opener_floor[index])
      opener = nullptr;

    delim_entry *newer = candidate->newer;
    if (is_quote(candidate->run_char)) {
      const bool single = candidate->run_char == '\'';
      replace_literal(st, candidate->text_node, single ? right_single_quote : right_double_quote);
      if (opener) {
        replace_literal(st, opener->text_node, single ? left_single_quote : left_double_quote);
        remove_delim_entry(st, opener);
        remove_delim_entry(st, candidate);
      }
    } else if (opener) {
      if (!wrap_emphasis(st, opener, candidate))
        candidate = newer;
      continue;
    }
    if (!opener) {
      opener_floor[index] = candidate->end_pos;
      if (!candidate->may_open)
        remove_delim_entry(st, candidate);
    }
    candidate = newer;
  }

  while (st->delim_top && st->delim_top->end_pos >= bottom)
    remove_delim_entry(st, st->delim_top);
}

skrib_node *read_dash_run(inline_parse_state *st) {
  const int32_t p = st->cursor;
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  if (!(st->options & SKRIB_OPT_SMART_PUNCT) || p + 1 >= len || data[p + 1] != '-') {
    st->cursor = p + 1;
    return add_source_text(st, p, 1, p);
  }
  int32_t n = 2;
  while (p + n < len && data[p + n] == '-')
    n++;
  st->cursor = p + n;
  int32_t ems, ens;
  if (n % 3 == 0) {
    ems = n / 3;
    ens = 0;
  } else if (n % 2 == 0) {
    ems = 0;
    ens = n / 2;
  } else if (n % 3 == 2) {
    ems = (n - 2) / 3;
    ens = 1;
  } else {
    ems = (n - 4) / 3;
    ens = 2;
  }
  skrib_strbuf buf;
  skrib_strbuf_init(st->allocator, &buf, (ems + ens) * typographic_length + 1);
  for (int32_t i = 0; i < ems; i++)
    skrib_strbuf_append(&buf, em_dash, typographic_length);
  for (int32_t i = 0; i < ens; i++)
    skrib_strbuf_append(&buf, en_dash, typographic_length);
  add_text(st, buf.data, buf.length, p, p + n - 1);
  skrib_strbuf_release(&buf);
  return nullptr;
}

skrib_node *read_dots(inline_parse_state *st) {
  const int32_t p = st->cursor;
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  if (!(st->options & SKRIB_OPT_SMART_PUNCT) || p + 1 >= len || data[p + 1] != '.') {
    st->cursor = p + 1;
    return add_source_text(st, p, 1, p);
  }
  if (p + 2 < len && data[p + 2] == '.') {
    st->cursor = p + 3;
    return add_text(st, ellipsis, typographic_length, p, p + 2);
  }
  st->cursor = p + 2;
  return add_source_text(st, p, 2, p + 1);
}

} // namespace skrib::inlines
