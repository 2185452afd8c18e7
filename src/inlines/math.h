// Math spans: "$" opens inline math, "$$" display math; nothing inside is
// parsed, and the construct that starts first wins, as with code spans.
#pragma once

#include "inline_state.h"

namespace skrib::inlines {

// The first '$' at or after from, or the content length. Remembered, so
// that the text runs of a block look at each byte once for one.
int32_t next_dollar(inline_parse_state *st, int32_t from);

// At a '$': the math span that starts here, or the run of dollars as text
// when it opens none or finds no closer.
skrib_node *read_math(inline_parse_state *st);

} // namespace skrib::inlines
