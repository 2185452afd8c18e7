// Footnote references in text.
#pragma once

#include "inline_state.h"

namespace skrib::inlines {

// At "[^": a reference to a defined note, numbered, or NULL (the bracket is
// then read as usual, so an unknown label stays text).
skrib_node *read_footnote_reference(inline_parse_state *st);

} // namespace skrib::inlines
