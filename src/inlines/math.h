// Math spans: "$" opens inline math, "$$" display math; nothing inside is
// parsed, and the construct that starts first wins, as with code spans.
#pragma once

#include "inline_state.h"

namespace skrib::inlines {

// Searches for the first '$' at or after from and remembers it.
int32_t find_next_dollar(inline_parse_state *st, int32_t from);

// The first '$' at or after from, or the content length. Remembered, so
// that the text runs of a block look at each byte once for one.
inline int32_t next_dollar(inline_parse_state *st, int32_t from) {
  return st->next_dollar >= from ? st->next_dollar : find_next_dollar(st, from);
}

// At a '$': the math span that starts here, or the run of dollars as text
// when it opens none or finds no closer.
skrib_node *read_math(inline_parse_state *st);

} // namespace skrib::inlines
