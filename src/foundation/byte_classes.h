// Byte classes: one bit per class in one table, so a test is a single load
// and mask; byte sets for the loops that stop at a few bytes; and the one
// builder every 256-entry byte table is made with.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace skrib::bytes {

// A table indexed by byte, each entry f(byte).
template <typename T, typename F> constexpr std::array<T, 256> table(F f) {
  std::array<T, 256> t{};
  for (int c = 0; c < 256; c++)
    t[c] = static_cast<T>(f(c));
  return t;
}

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
  PUNCT = 1 << 12,     // ASCII punctuation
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
  if (c >= 0x21 && c <= 0x7E && !alnum)
    k |= PUNCT;
  return k;
}

inline constexpr std::array<uint16_t, 256> class_table = table<uint16_t>(classify);

// No class contains 0, so every loop on is() stops at the terminator.
static_assert(class_table[0] == 0);

constexpr bool is(unsigned char c, uint16_t cls) { return (class_table[c] & cls) != 0; }

// Letters fold to lower case; nothing else is touched.
inline constexpr std::array<unsigned char, 256> lower_table = table<unsigned char>(
    [](int c) { return is(static_cast<unsigned char>(c), LETTER) ? c | 0x20 : c; });

constexpr unsigned char fold(unsigned char c) { return lower_table[c]; }

// Compares a prefix of p with a lower-case word, ignoring the case of letters
// only. Stops at the first mismatch, so it never reads past a 0 byte.
constexpr bool starts_with_folded(const unsigned char *p, std::string_view word) {
  for (size_t i = 0; i < word.size(); i++)
    if (fold(p[i]) != static_cast<unsigned char>(word[i]))
      return false;
  return true;
}

// A set of bytes, with the forms the vector searches need worked out once
// when the set is built (see byte_search.h).
struct set {
  std::array<bool, 256> member{};
  // A byte b is in the set when low[b & 15] & high[b >> 4] is not 0. Each
  // distinct column of low nibbles gets a bit, so this is exact whenever
  // the set has at most eight such columns (nibble_exact). Both tables are
  // written twice, one for each half of a 32-byte vector.
  alignas(32) uint8_t low[32]{};
  alignas(32) uint8_t high[32]{};
  // 0x0F in every byte: read with the tables, it costs one load where a
  // constant costs three instructions on every search.
  alignas(32) uint8_t nibble[32]{};
  bool nibble_exact = true;
  // The members themselves, when there are at most sixteen.
  uint8_t list[16]{};
  uint8_t count = 0;
  bool listed = true;

  constexpr bool operator[](unsigned char c) const { return member[c]; }
};

template <typename F> constexpr set set_where(F f) {
  set s{};
  int members = 0;
  for (int c = 0; c < 256; c++)
    if (f(c)) {
      s.member[c] = true;
      if (members < 16)
        s.list[members] = static_cast<uint8_t>(c);
      members++;
    }
  s.listed = members <= 16;
  s.count = static_cast<uint8_t>(s.listed ? members : 0);
  uint16_t columns[16]{}; // per high nibble, its members' low nibbles
  for (int c = 0; c < 256; c++)
    if (s.member[c])
      columns[c >> 4] = static_cast<uint16_t>(columns[c >> 4] | 1u << (c & 15));
  uint16_t seen[8]{};
  int bits = 0;
  for (int h = 0; h < 16 && s.nibble_exact; h++) {
    if (columns[h] == 0)
      continue;
    int b = 0;
    while (b < bits && seen[b] != columns[h])
      b++;
    if (b == bits) {
      if (bits == 8) {
        s.nibble_exact = false;
        break;
      }
      seen[bits++] = columns[h];
    }
    s.high[h] = static_cast<uint8_t>(1u << b);
    for (int l = 0; l < 16; l++)
      if (columns[h] >> l & 1)
        s.low[l] = static_cast<uint8_t>(s.low[l] | 1u << b);
  }
  for (int i = 0; i < 16; i++) {
    s.low[16 + i] = s.low[i];
    s.high[16 + i] = s.high[i];
  }
  for (uint8_t &b : s.nibble)
    b = 0x0F;
  return s;
}

// The set of the bytes listed; a 0 byte is listed with '\0' in the view.
constexpr set set_of(std::string_view bytes) {
  return set_where([bytes](int c) { return in_set(bytes, c); });
}

constexpr set operator|(const set &a, const set &b) {
  return set_where([&a, &b](int c) { return a.member[c] || b.member[c]; });
}

} // namespace skrib::bytes
