// Byte classes, UTF-8 and the Unicode character tests.
#pragma once

#include <array>
#include <cstdint>

#include "strbuf.h"

enum : uint8_t {
  SKRIB_CLASS_OTHER = 0,
  SKRIB_CLASS_SPACE = 1,
  SKRIB_CLASS_PUNCT = 2,
  SKRIB_CLASS_DIGIT = 3,
  SKRIB_CLASS_LETTER = 4,
};

constexpr std::array<uint8_t, 256> skrib_make_ascii_class() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) {
    if ((c >= 9 && c <= 13) || c == 32)
      t[c] = SKRIB_CLASS_SPACE;
    else if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
             (c >= 123 && c <= 126))
      t[c] = SKRIB_CLASS_PUNCT;
    else if (c >= '0' && c <= '9')
      t[c] = SKRIB_CLASS_DIGIT;
    else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      t[c] = SKRIB_CLASS_LETTER;
  }
  return t;
}

inline constexpr std::array<uint8_t, 256> skrib_ascii_class = skrib_make_ascii_class();

inline int skrib_ascii_is_space(int c) {
  return skrib_ascii_class[static_cast<unsigned char>(c)] == SKRIB_CLASS_SPACE;
}
inline int skrib_ascii_is_punct(int c) {
  return skrib_ascii_class[static_cast<unsigned char>(c)] == SKRIB_CLASS_PUNCT;
}
inline int skrib_ascii_is_digit(int c) {
  return skrib_ascii_class[static_cast<unsigned char>(c)] == SKRIB_CLASS_DIGIT;
}
inline int skrib_ascii_is_letter(int c) {
  return skrib_ascii_class[static_cast<unsigned char>(c)] == SKRIB_CLASS_LETTER;
}

// Returns the sequence length 1..4, or -1 (and *out = -1) when the bytes do
// not start a valid sequence within len bytes.
int32_t skrib_utf8_decode(const unsigned char *bytes, int32_t len, int32_t *out);
void skrib_utf8_append_code_point(int32_t code_point, skrib_strbuf *buf);
void skrib_utf8_append_repaired(skrib_strbuf *buf, const unsigned char *bytes, int32_t len);
void skrib_utf8_append_casefold(skrib_strbuf *buf, const unsigned char *bytes, int32_t len);
int skrib_unicode_is_space(int32_t code_point);
int skrib_unicode_is_punct_or_symbol(int32_t code_point);
