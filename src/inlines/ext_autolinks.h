// Extended autolinks: bare www., http://, https:// and email addresses.
#pragma once

#include "inline_state.h"

namespace skrib::inlines {

// The link that starts at the cursor, which is then moved past it, or NULL
// with nothing consumed.
skrib_node *read_extended_autolink(inline_parse_state *st);

// Where a text run from p that would end at q must end instead so that the
// extended autolink starting inside it is read on its own: the link's start
// or q.
int32_t end_text_before_autolink(inline_parse_state *st, int32_t p, int32_t q);

} // namespace skrib::inlines
