// Footnote references: read before link brackets, so a defined label never
// becomes a link.
#include "footnote_refs.h"

#include <cstring>

#include "../refs/footnotes.h"

namespace skrib::inlines {

skrib_node *read_footnote_reference_at(inline_parse_state *st) {
  skrib_footnotes *notes = st->references ? st->references->footnotes : nullptr;
  const int32_t p = st->cursor;
  const unsigned char *s = st->content.data + p;
  if (!notes)
    return nullptr;
  const int32_t length = skrib_footnote_reference_length(s, st->content.length - p);
  if (length == 0)
    return nullptr;
  // The length counts the two bytes "[^" and the closing "]", so the label is length - 3 bytes
  // from s + 2: "[^ab]" has length 5 and label "ab".
  skrib_node *definition = skrib_footnotes_lookup(notes, s + 2, length - 3);
  if (!definition)
    return nullptr;
  // Nothing is allocated or consumed before this point, so each NULL return leaves the cursor on
  // the '['. The end position is inclusive, hence the - 1.
  skrib_node *ref = make_node(st, SKRIB_NODE_FOOTNOTE_REFERENCE, p, p + length - 1);
  // The node gets its own NUL-terminated copy, as the label in the content runs straight on into
  // "]".
  auto *label = static_cast<unsigned char *>(
      st->allocator->realloc(nullptr, static_cast<size_t>(length - 3) + 1));
  memcpy(label, s + 2, static_cast<size_t>(length - 3));
  label[length - 3] = 0;
  ref->as.footnote.label = label;
  skrib_footnotes_cite(notes, definition, ref);
  st->cursor = p + length;
  return ref;
}

} // namespace skrib::inlines
