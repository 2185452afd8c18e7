// Raw destination and title bytes to the strings links and definitions keep.
#include "link_text.h"

#include <cstring>

#include "../foundation/escape.h"

namespace {

bool is_title_pair(unsigned char open, unsigned char close) {
  return (open == '"' && close == '"') || (open == '\'' && close == '\'') ||
         (open == '(' && close == ')');
}

// Escapes are taken as in text, so `\&amp;` is a literal "&amp;".
unsigned char *decode_link_text(skrib_mem_allocator *mem, const unsigned char *src, int32_t len) {
  // Most destinations and titles hold neither, and are a plain copy.
  const auto n = static_cast<size_t>(len > 0 ? len : 0);
  if (n == 0 || (!memchr(src, '&', n) && !memchr(src, '\\', n)))
    return skrib_slice_to_cstr(mem, {const_cast<unsigned char *>(src), len});
  skrib_strbuf buf;
  skrib_strbuf_init(mem, &buf, 0);
  skrib_unescape_escapes_and_entities(&buf, src, len);
  return skrib_strbuf_take(&buf);
}

} // namespace

unsigned char *skrib_link_url_from_raw(skrib_mem_allocator *mem, skrib_slice raw) {
  skrib_slice_trim(&raw);
  return decode_link_text(mem, raw.data, raw.length);
}

unsigned char *skrib_link_title_from_raw(skrib_mem_allocator *mem, skrib_slice raw) {
  if (raw.length <= 0)
    return nullptr;
  const unsigned char *src = raw.data;
  int32_t len = raw.length;
  if (len >= 2 && is_title_pair(src[0], src[len - 1])) {
    src++;
    len -= 2;
  }
  return decode_link_text(mem, src, len);
}
