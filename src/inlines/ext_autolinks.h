// Extended autolinks: bare www., http://, https:// and email addresses.
#pragma once

#include "inline_state.h"

namespace skrib::inlines {

// Finds the first place at or after from where a link may start inside a
// text run (the link_ fields of the state), in one pass over the rest of
// the content.
void find_link_place(inline_parse_state *st, int32_t from);

// Makes the link_ fields hold for x: places behind x are passed, and a
// search that began after x may have passed x itself.
inline void look_for_links_from(inline_parse_state *st, int32_t x) {
  if (x >= st->link_to || x < st->link_scan_from)
    find_link_place(st, x);
}

// Whether an email could start at `at`: only inside the run of local-part
// bytes before the next '@'.
inline bool may_start_email(inline_parse_state *st, int32_t at) {
  look_for_links_from(st, at);
  return !st->link_is_web && st->link_from <= at;
}

// The link that starts at the cursor, which is then moved past it, or NULL
// with nothing consumed.
skrib_node *read_extended_autolink_at(inline_parse_state *st);

// The same, refusing at once most text runs, which start no link: only 'w'
// and 'h' begin a web link, and an email needs the next '@' to follow a run
// of local-part bytes that holds the cursor.
inline skrib_node *read_extended_autolink(inline_parse_state *st) {
  const int32_t at = st->cursor;
  const unsigned char c = st->content.data[at];
  if (st->brackets.count > 0)
    return nullptr;
  if (c != 'w' && c != 'h' && !may_start_email(st, at))
    return nullptr;
  return read_extended_autolink_at(st);
}

// Where a text run from p that would end at q must end instead so that the
// extended autolink starting inside it is read on its own: the link's start
// or q.
int32_t end_text_before_autolink_at(inline_parse_state *st, int32_t p, int32_t q);

// The same, answering at once for most runs: the next place a link may
// start lies beyond them.
inline int32_t end_text_before_autolink(inline_parse_state *st, int32_t p, int32_t q) {
  if (st->brackets.count > 0 || q - p < 2)
    return q;
  look_for_links_from(st, p + 1);
  if (st->link_from >= q)
    return q;
  return end_text_before_autolink_at(st, p, q);
}

} // namespace skrib::inlines
