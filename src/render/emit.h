// Small appends for the tree-walking renderers. Most output is short
// constant markup, so the common case copies in place without a call.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "../foundation/strbuf.h"
#include "../tree/node.h"

namespace skrib::emit {

inline void put_bytes(skrib_strbuf *out, const unsigned char *src, int32_t n) {
  if (n <= 0)
    return;
  // Capacity 0 (the shared empty byte) never takes the fast path.
  if (n < out->capacity - out->length) {
    memcpy(out->data + out->length, src, static_cast<size_t>(n));
    out->length += n;
    out->data[out->length] = 0;
  } else {
    skrib_strbuf_append(out, src, n);
  }
}

inline void put(skrib_strbuf *out, std::string_view s) {
  put_bytes(out, reinterpret_cast<const unsigned char *>(s.data()), static_cast<int32_t>(s.size()));
}

inline void put_byte(skrib_strbuf *out, unsigned char c) {
  if (out->length + 1 < out->capacity) {
    out->data[out->length++] = c;
    out->data[out->length] = 0;
  } else {
    skrib_strbuf_append_byte(out, c);
  }
}

inline void put_cstr(skrib_strbuf *out, const unsigned char *s) {
  if (s)
    put_bytes(out, s, static_cast<int32_t>(strlen(reinterpret_cast<const char *>(s))));
}

inline void put_int(skrib_strbuf *out, int32_t value) {
  unsigned char digits[12];
  int n = sizeof digits;
  // Unsigned so that the most negative value negates cleanly.
  uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[--n] = static_cast<unsigned char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (value < 0)
    digits[--n] = '-';
  put_bytes(out, digits + n, static_cast<int32_t>(sizeof digits) - n);
}

// "l:c-l:c" from a node's four positions.
inline void put_positions(skrib_strbuf *out, const skrib_node *node) {
  put_int(out, node->start_line);
  put_byte(out, ':');
  put_int(out, node->start_column);
  put_byte(out, '-');
  put_int(out, node->end_line);
  put_byte(out, ':');
  put_int(out, node->end_column);
}

} // namespace skrib::emit
