// Math spans: "$" opens inline math, "$$" display math; nothing inside is
// parsed, and the construct that starts first wins, as with code spans.
#pragma once

#include "inline_state.h"

namespace skrib::inlines {

// At a '$': the math span that starts here, or the run of dollars as text
// when it opens none or finds no closer.
skrib_node *read_math(inline_parse_state *st);

} // namespace skrib::inlines
