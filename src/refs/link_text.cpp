// Raw destination and title bytes to the strings links and definitions keep.
#include "link_text.h"

#include <cstring>

#include "../foundation/chars.h"
#include "../foundation/escape.h"

namespace {

bool is_title_pair(unsigned char open, unsigned char close) {
  return (open == '"' && close == '"') || (open == '\'' && close == '\'') ||
         (open == '(' && close == ')');
}

bool needs_decoding(const unsigned char *src, int32_t len) {
  const auto n = static_cast<size_t>(len > 0 ? len : 0);
  return n != 0 && (memchr(src, '&', n) || memchr(src, '\\', n));
}

// Escapes are taken as in text, so `\&amp;` is a literal "&amp;".
unsigned char *decode_link_text(skrib_mem_allocator *mem, const unsigned char *src, int32_t len) {
  // Most destinations and titles hold neither, and are a plain copy.
  if (!needs_decoding(src, len))
    return skrib_slice_to_cstr(mem, {const_cast<unsigned char *>(src), len});
  skrib_strbuf buf;
  skrib_strbuf_init(mem, &buf, 0);
  skrib_unescape_escapes_and_entities(&buf, src, len);
  return skrib_strbuf_take(&buf);
}

skrib_slice link_text_view(const unsigned char *src, int32_t len, skrib_strbuf *room) {
  if (!needs_decoding(src, len))
    return {const_cast<unsigned char *>(src), len > 0 ? len : 0};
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
  if (raw.length >= 2 && is_title_pair(raw.data[0], raw.data[raw.length - 1]))
    return {raw.data + 1, raw.length - 2};
  return raw;
}

} // namespace

unsigned char *skrib_link_url_from_raw(skrib_mem_allocator *mem, skrib_slice raw) {
  trim_destination(&raw);
  return decode_link_text(mem, raw.data, raw.length);
}

unsigned char *skrib_link_title_from_raw(skrib_mem_allocator *mem, skrib_slice raw) {
  if (raw.length <= 0)
    return nullptr;
  const skrib_slice inner = title_inside_quotes(raw);
  return decode_link_text(mem, inner.data, inner.length);
}

skrib_slice skrib_link_url_view(skrib_slice raw, skrib_strbuf *room) {
  trim_destination(&raw);
  return link_text_view(raw.data, raw.length, room);
}

skrib_slice skrib_link_title_view(skrib_slice raw, skrib_strbuf *room) {
  if (raw.length <= 0)
    return {nullptr, 0};
  const skrib_slice inner = title_inside_quotes(raw);
  return link_text_view(inner.data, inner.length, room);
}
