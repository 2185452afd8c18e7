// Extended autolinks: bare www., http://, https:// and email addresses.
#pragma once

#include "inline_state.h"

namespace skrib::inlines {

// Finds the first '@' at or after at, and where the run of local-part bytes
// before it starts (at the earliest at): an email can start only inside it.
void find_next_at_sign(inline_parse_state *st, int32_t at);

// The link that starts at the cursor, which is then moved past it, or NULL
// with nothing consumed.
skrib_node *read_extended_autolink_at(inline_parse_state *st);

// The same, refusing at once most text runs, which start no link: only 'w'
// and 'h' begin a web link, and an email needs the next '@' to follow a run
// of local-part bytes that holds the cursor (once that '@' is known).
inline skrib_node *read_extended_autolink(inline_parse_state *st) {
  const int32_t at = st->cursor;
  const unsigned char c = st->content.data[at];
  if (st->brackets.count > 0)
    return nullptr;
  if (c != 'w' && c != 'h') {
    if (st->next_at_sign < at)
      find_next_at_sign(st, at);
    if (st->next_at_sign >= st->content.length || st->at_sign_run_start > at)
      return nullptr;
  }
  return read_extended_autolink_at(st);
}

// Where a text run from p that would end at q must end instead so that the
// extended autolink starting inside it is read on its own: the link's start
// or q.
int32_t end_text_before_autolink_at(inline_parse_state *st, int32_t p, int32_t q);

// The same, answering at once for most runs: once no '@' is left and the
// next web link is known to lie beyond the run, the run holds none.
inline int32_t end_text_before_autolink(inline_parse_state *st, int32_t p, int32_t q) {
  if (st->brackets.count > 0 || q - p < 2 ||
      (st->next_at_sign >= st->content.length && st->next_web_link >= q &&
       st->web_scan_from <= p + 1))
    return q;
  return end_text_before_autolink_at(st, p, q);
}

} // namespace skrib::inlines
