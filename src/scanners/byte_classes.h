// Byte classes shared by the scanners, one bit per class in one table so a
// scanner's inner loop is a single load and mask.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace skrib::scan {

enum : uint16_t {
  BLANK = 1 << 0,      // space, tab
  SPACE = 1 << 1,      // tab, LF, VT, FF, CR, space
  LINE_END = 1 << 2,   // LF, CR
  LETTER = 1 << 3,     // A-Z a-z
  DIGIT = 1 << 4,      // 0-9
  SCHEME = 1 << 5,     // alnum + . -
  URI = 1 << 6,        // 0x21-0xFF but < >
  MAILBOX = 1 << 7,    // alnum and the local-part punctuation
  TAG_NAME = 1 << 8,   // alnum -
  ATTR_START = 1 << 9, // letter _ :
  ATTR_NAME = 1 << 10, // alnum _ . : -
  UNQUOTED = 1 << 11,  // attribute value bytes that need no quotes
  ALNUM = LETTER | DIGIT,
  DOMAIN_LABEL = TAG_NAME, // alnum -
};

constexpr bool in_set(std::string_view set, int c) {
  for (char s : set)
    if (static_cast<unsigned char>(s) == c)
      return true;
  return false;
}

constexpr uint16_t classify(int c) {
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  bool digit = c >= '0' && c <= '9';
  bool alnum = letter || digit;
  bool space = (c >= 0x09 && c <= 0x0D) || c == ' ';
  uint16_t k = 0;
  if (c == ' ' || c == '\t')
    k |= BLANK;
  if (space)
    k |= SPACE;
  if (c == '\n' || c == '\r')
    k |= LINE_END;
  if (letter)
    k |= LETTER;
  if (digit)
    k |= DIGIT;
  if (alnum || in_set("+.-", c))
    k |= SCHEME;
  if (c >= 0x21 && c != '<' && c != '>')
    k |= URI;
  if (alnum || in_set(".!#$%&'*+/=?^_`{|}~-", c))
    k |= MAILBOX;
  if (alnum || c == '-')
    k |= TAG_NAME;
  if (letter || in_set("_:", c))
    k |= ATTR_START;
  if (alnum || in_set("_.:-", c))
    k |= ATTR_NAME;
  if (c != 0 && !space && !in_set("\"'=<>`", c))
    k |= UNQUOTED;
  return k;
}

constexpr std::array<uint16_t, 256> make_class_table() {
  std::array<uint16_t, 256> t{};
  for (int c = 0; c < 256; c++)
    t[c] = classify(c);
  return t;
}

inline constexpr std::array<uint16_t, 256> class_table = make_class_table();

// No class contains 0, so every loop on is() stops at the terminator.
static_assert(class_table[0] == 0);

constexpr bool is(unsigned char c, uint16_t cls) { return (class_table[c] & cls) != 0; }

// Letters fold to lower case; nothing else is touched.
constexpr unsigned char fold(unsigned char c) { return is(c, LETTER) ? c | 0x20 : c; }

// Compares a prefix of p with a lower-case word, ignoring the case of letters
// only. Stops at the first mismatch, so it never reads past a 0 byte.
constexpr bool starts_with_folded(const unsigned char *p, std::string_view word) {
  for (size_t i = 0; i < word.size(); i++)
    if (fold(p[i]) != static_cast<unsigned char>(word[i]))
      return false;
  return true;
}

} // namespace skrib::scan
