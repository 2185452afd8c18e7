// Math spans.
#include "math.h"

#include <cstring>

#include "../foundation/chars.h"

namespace skrib::inlines {

namespace {

constexpr unsigned char dollar = '$';

bool is_blank_or_line_end(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The start of the first run of exactly `length` dollars at or after from
// that may close a span of that length, or -1.
int32_t find_closer(const inline_parse_state *st, int32_t from, int32_t length) {
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  int32_t at = from;
  while (at < len) {
    const void *hit = memchr(data + at, dollar, static_cast<size_t>(len - at));
    if (!hit)
      return -1;
    const int32_t s = static_cast<int32_t>(static_cast<const unsigned char *>(hit) - data);
    int32_t e = s + 1;
    while (e < len && data[e] == dollar)
      e++;
    at = e;
    if (e - s != length)
      continue;
    // Inline math closes only after a non-blank and not before a digit.
    if (length == 1 &&
        (is_blank_or_line_end(data[s - 1]) || (e < len && skrib_ascii_is_digit(data[e]))))
      continue;
    return s;
  }
  return -1;
}

} // namespace

skrib_node *read_math(inline_parse_state *st) {
  const int32_t p = st->cursor;
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  int32_t length = 1;
  while (p + length < len && data[p + length] == dollar)
    length++;
  st->cursor = p + length;
  const int32_t open_end = p + length;
  const bool opens =
      length == 2 || (length == 1 && open_end < len && !is_blank_or_line_end(data[open_end]));
  int32_t closer = -1;
  // A search that found nothing from some position finds nothing from any
  // later one: which runs may close does not depend on the opener.
  if (opens && open_end < st->math_no_closer_from[length - 1]) {
    closer = find_closer(st, open_end, length);
    if (closer < 0)
      st->math_no_closer_from[length - 1] = open_end;
  }
  if (closer < 0)
    return make_text(st, data + p, length, p, open_end - 1);
  skrib_node *math = make_node(st, SKRIB_NODE_MATH, p, closer + length - 1);
  math->as.math.display = length == 2;
  set_literal(st, math, data + open_end, closer - open_end);
  st->cursor = closer + length;
  if (st->options & SKRIB_OPT_SOURCEPOS) {
    const int32_t line = math->end_line;
    shift_lines_in_span(st, math, p, closer - p, length);
    if (math->end_line != line)
      math->end_column += length;
  }
  return math;
}

} // namespace skrib::inlines
