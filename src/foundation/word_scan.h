// Testing eight bytes at a time, for the scans that skip long plain runs.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint64_t skrib_word_ones = 0x0101010101010101ULL;
constexpr uint64_t skrib_word_highs = 0x8080808080808080ULL;

inline uint64_t skrib_word_load(const unsigned char *s) {
  uint64_t w;
  memcpy(&w, s, sizeof w);
  return w;
}

// Nonzero when some byte of w is 0. May also flag bytes above a zero byte,
// so callers use it only to decide whether to look closer.
inline uint64_t skrib_word_has_zero(uint64_t w) {
  return (w - skrib_word_ones) & ~w & skrib_word_highs;
}

// Nonzero when some byte of w equals c, with the same caveat.
inline uint64_t skrib_word_has_byte(uint64_t w, unsigned char c) {
  return skrib_word_has_zero(w ^ (skrib_word_ones * c));
}

// Nonzero when some byte of w is 128 or above.
inline uint64_t skrib_word_has_high(uint64_t w) { return w & skrib_word_highs; }
