// Raw destination and title bytes to the strings links and definitions keep.
#include "link_text.h"

#include <cstring>

#include "../foundation/chars.h"
#include "../foundation/escape.h"
#include "../tree/pool.h"

namespace {

// Raw destination and title slices become either NUL-terminated strings or views. Both routes
// share the same trimming, quote stripping and decoding test, so they give the same text for the
// same input. Decoding runs only when an ampersand or backslash is present; otherwise the bytes
// are copied or viewed as they are. Only a plain copy can come from the owner's pool, while
// decoded strings come from mem.
bool is_title_pair(unsigned char open, unsigned char close) {
  return (open == '"' && close == '"') || (open == '\'' && close == '\'') ||
         (open == '(' && close == ')');
}

// A negative length counts as empty, since cast to size_t it would become a huge one. A hit only
// means decoding might change something.
bool needs_decoding(const unsigned char *src, int32_t len) {
  const auto n = static_cast<size_t>(len > 0 ? len : 0);
  return n != 0 && (memchr(src, '&', n) || memchr(src, '\\', n));
}

// Escapes are taken as in text, so `\&amp;` is a literal "&amp;".
unsigned char *decode_link_text(skrib_node *owner, skrib_mem_allocator *mem,
                                const unsigned char *src, int32_t len, bool *pooled) {
  // Most destinations and titles hold neither, and are a plain copy.
  if (!needs_decoding(src, len))
    return skrib_link_string_copy(owner, mem, src, len > 0 ? len : 0, pooled);
  *pooled = false;
  // The buffer is not released here because taking its bytes passes them to the caller.
  skrib_strbuf buf;
  skrib_strbuf_init(mem, &buf, 0);
  skrib_unescape_escapes_and_entities(&buf, src, len);
  return skrib_strbuf_take(&buf);
}

skrib_slice link_text_view(const unsigned char *src, int32_t len, skrib_strbuf *room) {
  if (!needs_decoding(src, len))
    return {const_cast<unsigned char *>(src), len > 0 ? len : 0};
  // Earlier text in room is dropped, so a url view and a title view held at the same time need
  // separate rooms.
  skrib_strbuf_clear(room);
  skrib_unescape_escapes_and_entities(room, src, len);
  return {room->data, room->length};
}

// Destinations seldom start or end with a blank.
void trim_destination(skrib_slice *raw) {
  if (raw->length > 0 &&
      (skrib_ascii_is_space(raw->data[0]) || skrib_ascii_is_space(raw->data[raw->length - 1])))
    skrib_slice_trim(raw);
}

skrib_slice title_inside_quotes(skrib_slice raw) {
  // The minimum of 2 keeps a lone quote from serving as both ends. A 4-byte "ab" in quotes becomes
  // the 2 bytes at offset 1.
  if (raw.length >= 2 && is_title_pair(raw.data[0], raw.data[raw.length - 1]))
    return {raw.data + 1, raw.length - 2};
  return raw;
}

} // namespace

unsigned char *skrib_link_string_copy(skrib_node *owner, skrib_mem_allocator *mem,
                                      const unsigned char *s, int32_t n, bool *pooled) {
  // With no owner, or when the pool yields nothing, the copy falls back to mem and *pooled is
  // false.
  unsigned char *copy = owner ? skrib_pool_bytes(owner, mem, n) : nullptr;
  *pooled = copy != nullptr;
  if (!copy)
    return skrib_slice_to_cstr(mem, {const_cast<unsigned char *>(s), n});
  // An empty slice may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0)
    memcpy(copy, s, static_cast<size_t>(n));
  copy[n] = 0;
  return copy;
}

unsigned char *skrib_link_url_in(skrib_node *owner, skrib_mem_allocator *mem, skrib_slice raw,
                                 bool *pooled) {
  trim_destination(&raw);
  return decode_link_text(owner, mem, raw.data, raw.length, pooled);
}

unsigned char *skrib_link_title_in(skrib_node *owner, skrib_mem_allocator *mem, skrib_slice raw,
                                   bool *pooled) {
  *pooled = false;
  // Only an empty raw slice gives NULL; a title of two bare quotes goes on and becomes an empty
  // string.
  if (raw.length <= 0)
    return nullptr;
  const skrib_slice inner = title_inside_quotes(raw);
  return decode_link_text(owner, mem, inner.data, inner.length, pooled);
}

unsigned char *skrib_link_url_from_raw(skrib_mem_allocator *mem, skrib_slice raw) {
  bool pooled;
  // With a null owner the flag always comes back false, so it can be dropped and the caller frees
  // through mem.
  return skrib_link_url_in(nullptr, mem, raw, &pooled);
}

unsigned char *skrib_link_title_from_raw(skrib_mem_allocator *mem, skrib_slice raw) {
  bool pooled;
  return skrib_link_title_in(nullptr, mem, raw, &pooled);
}

skrib_slice skrib_link_url_view(skrib_slice raw, skrib_strbuf *room) {
  // raw is passed by value, so trimming narrows this copy and not the caller's slice.
  trim_destination(&raw);
  return link_text_view(raw.data, raw.length, room);
}

skrib_slice skrib_link_title_view(skrib_slice raw, skrib_strbuf *room) {
  if (raw.length <= 0)
    return {nullptr, 0};
  const skrib_slice inner = title_inside_quotes(raw);
  return link_text_view(inner.data, inner.length, room);
}
