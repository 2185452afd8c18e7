// UTF-8 decoding, encoding and repair.
#include <array>

#include "byte_search.h"
#include "chars.h"

namespace {

// 0 for a byte that starts no sequence.
constexpr uint8_t sequence_length_of(int c) {
  // Judges by the lead's high bits alone. C0, C1 and F5 to F7 still get a length here, and the
  // callers reject them by value.
  if (c < 0x80)
    return 1;
  if (c < 0xC0)
    return 0;
  if (c < 0xE0)
    return 2;
  if (c < 0xF0)
    return 3;
  return c < 0xF8 ? 4 : 0;
}

constexpr std::array<uint8_t, 256> utf8_sequence_length =
    skrib::bytes::table<uint8_t>(sequence_length_of);

// NUL stops the run as well, because the repair replaces it.
constexpr skrib::bytes::set ascii_run_stops =
    skrib::bytes::set_where([](int c) { return c == 0 || c >= 0x80; });

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the run of bytes 1..127 starting at s, up to len.
inline int32_t ascii_run_length(const unsigned char *s, int32_t len) {
  return static_cast<int32_t>(skrib_find_first_of(s, s + len, ascii_run_stops) - s);
}

// For a lead byte that is not 1..127: how many bytes form the sequence
// starting at s, as a positive count when valid and a negative count when
// invalid. Never reads past len.
inline int32_t judge_sequence(const unsigned char *s, int32_t len) {
  unsigned char c = s[0];
  int32_t n = utf8_sequence_length[c];
  // NUL and stray continuation bytes are each bad on their own, so just one byte is given up.
  if (c == 0 || n == 0)
    return -1;
  // Past this check s[1] to s[n - 1] exist, so the cases below read them without testing bounds.
  if (n > len)
    return -len;
  switch (n) {
  case 2:
    // The count stops before the first byte that is no continuation, so that byte is judged
    // afresh. In E2 28 A1 only E2 is given up and "(" survives.
    if (!is_continuation(s[1]))
      return -1;
    // C0 and C1 could only spell values below 0x80, which must take one byte.
    if (c < 0xC2)
      return -2;
    return 2;
  case 3:
    if (!is_continuation(s[1]))
      return -1;
    if (!is_continuation(s[2]))
      return -2;
    // E0 followed by less than A0 is an overlong form, and ED followed by more than 9F is a
    // surrogate, as ED A0 80 would be U+D800.
    if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] > 0x9F))
      return -3;
    return 3;
  default:
    if (!is_continuation(s[1]))
      return -1;
    if (!is_continuation(s[2]))
      return -2;
    if (!is_continuation(s[3]))
      return -3;
    // F0 followed by less than 90 is overlong. F4 90 and everything higher lies past U+10FFFF.
    if ((c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] > 0x8F) || c > 0xF4)
      return -4;
    return 4;
  }
}

} // namespace

// Returns the bytes used, or -1 with *out left at -1. NUL decodes as code point 0 with length 1,
// whereas the repair replaces it.
int32_t skrib_utf8_decode(const unsigned char *bytes, int32_t len, int32_t *out) {
  *out = -1;
  if (len <= 0)
    return -1;
  unsigned char c = bytes[0];
  int32_t n = utf8_sequence_length[c];
  if (n == 0 || n > len)
    return -1;
  for (int32_t i = 1; i < n; i++)
    if (!is_continuation(bytes[i]))
      return -1;
  int32_t cp;
  switch (n) {
  case 1:
    cp = c;
    break;
  case 2:
    cp = ((c & 0x1F) << 6) | (bytes[1] & 0x3F);
    // Overlong forms are caught by value: C1 BF gives 0x7F, which is below 0x80.
    if (cp < 0x80)
      return -1;
    break;
  case 3:
    cp = ((c & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
      return -1;
    break;
  default:
    cp = ((c & 0x07) << 18) | ((bytes[1] & 0x3F) << 12) | ((bytes[2] & 0x3F) << 6) |
         (bytes[3] & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF)
      return -1;
    break;
  }
  *out = cp;
  return n;
}

void skrib_utf8_append_code_point(int32_t code_point, skrib_strbuf *buf) {
  unsigned char bytes[4];
  // Negative values are as invalid as those above U+10FFFF.
  uint32_t cp = static_cast<uint32_t>(code_point);
  int32_t n;
  if (cp < 0x80) {
    bytes[0] = static_cast<unsigned char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
    bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    n = 3;
  } else if (cp <= 0x10FFFF) {
    bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    n = 4;
  } else {
    skrib_strbuf_append(buf, skrib_replacement_bytes, 3);
    return;
  }
  skrib_strbuf_append(buf, bytes, n);
}

void skrib_utf8_append_repaired(skrib_strbuf *buf, const unsigned char *bytes, int32_t len) {
  // Valid bytes from run_start to i are not yet copied. They go out in one append when a bad
  // sequence or the end is met.
  int32_t run_start = 0;
  int32_t i = 0;
  while (i < len) {
    i += ascii_run_length(bytes + i, len - i);
    if (i >= len)
      break;
    int32_t n = judge_sequence(bytes + i, len - i);
    if (n > 0) {
      i += n;
      continue;
    }
    skrib_strbuf_append(buf, bytes + run_start, i - run_start);
    skrib_strbuf_append(buf, skrib_replacement_bytes, 3);
    // n is negative here, so this steps forward over the bytes just replaced.
    i -= n;
    run_start = i;
  }
  skrib_strbuf_append(buf, bytes + run_start, len - run_start);
}
