// The ASCII character tests, UTF-8 and the Unicode character tests.
#pragma once

#include <cstdint>

#include "byte_classes.h"
#include "strbuf.h"

inline int skrib_ascii_is_space(int c) {
  return skrib::bytes::is(static_cast<unsigned char>(c), skrib::bytes::SPACE);
}
inline int skrib_ascii_is_punct(int c) {
  return skrib::bytes::is(static_cast<unsigned char>(c), skrib::bytes::PUNCT);
}
inline int skrib_ascii_is_digit(int c) {
  return skrib::bytes::is(static_cast<unsigned char>(c), skrib::bytes::DIGIT);
}
inline int skrib_ascii_is_letter(int c) {
  return skrib::bytes::is(static_cast<unsigned char>(c), skrib::bytes::LETTER);
}

// U+FFFD, which stands for every invalid sequence, and its UTF-8 bytes.
constexpr int32_t skrib_replacement_code_point = 0xFFFD;
inline constexpr unsigned char skrib_replacement_bytes[3] = {0xEF, 0xBF, 0xBD};

// Returns the sequence length 1..4, or -1 (and *out = -1) when the bytes do
// not start a valid sequence within len bytes.
int32_t skrib_utf8_decode(const unsigned char *bytes, int32_t len, int32_t *out);
void skrib_utf8_append_code_point(int32_t code_point, skrib_strbuf *buf);
void skrib_utf8_append_repaired(skrib_strbuf *buf, const unsigned char *bytes, int32_t len);
void skrib_utf8_append_casefold(skrib_strbuf *buf, const unsigned char *bytes, int32_t len);
int skrib_unicode_is_space(int32_t code_point);
int skrib_unicode_is_punct_or_symbol(int32_t code_point);
