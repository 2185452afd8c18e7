// Footnote references in text.
#pragma once

#include "inline_state.h"

namespace skrib::inlines {

// At "[^": a reference to a defined note, numbered, or NULL (the bracket is
// then read as usual, so an unknown label stays text).
skrib_node *read_footnote_reference_at(inline_parse_state *st);

// At any '[': nearly every one opens a link or nothing.
inline skrib_node *read_footnote_reference(inline_parse_state *st) {
  if (st->cursor + 1 >= st->content.length || st->content.data[st->cursor + 1] != '^')
    return nullptr;
  return read_footnote_reference_at(st);
}

} // namespace skrib::inlines
