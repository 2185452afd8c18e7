// Case folding and the Unicode character tests.
#include <algorithm>
#include <iterator>

#include "buffer_reserve.h"
#include "byte_search.h"
#include "chars.h"

namespace {

#include "casefold_table.inc"
#include "punct_symbol_table.inc"

// The low 17 bits of a table word hold the code point. Above them sit 12 bits of string offset,
// counted in byte pairs, and 3 bits of byte length.
constexpr uint32_t code_point_bits = 0x1FFFF;
// The table holds nothing at or above this.
constexpr int32_t fold_limit = 0x20000;

static_assert(sizeof casefold_table / sizeof casefold_table[0] == 1504);

constexpr skrib::bytes::set non_ascii = skrib::bytes::set_where([](int c) { return c >= 0x80; });

// Folds the run of ASCII bytes at the start of s straight into the buffer;
// returns its length.
int32_t fold_ascii_run(skrib_strbuf *buf, const unsigned char *s, int32_t len) {
  const auto n = static_cast<int32_t>(skrib_find_first_of(s, s + len, non_ascii) - s);
  if (n == 0)
    return 0;
  // Reserving may move the data, so dst is taken only afterwards.
  skrib_strbuf_reserve_extra(buf, n);
  unsigned char *dst = buf->data + buf->length;
  for (int32_t i = 0; i < n; i++)
    dst[i] = skrib::bytes::fold(s[i]);
  buf->length += n;
  buf->data[buf->length] = 0;
  return n;
}

// The table word for code point cp, or 0 when cp does not fold.
uint32_t find_fold(int32_t cp) {
  const uint32_t *end = casefold_table + std::size(casefold_table);
  // The search needs the table sorted by those low 17 bits. The bits above them are masked off in
  // each comparison.
  const uint32_t *it =
      std::lower_bound(casefold_table, end, static_cast<uint32_t>(cp),
                       [](uint32_t word, uint32_t key) { return (word & code_point_bits) < key; });
  if (it == end || (*it & code_point_bits) != static_cast<uint32_t>(cp))
    return 0;
  return *it;
}

} // namespace

// Appends to whatever buf already holds. ASCII runs are folded in bulk, and only the byte that
// ends a run is decoded and looked up.
void skrib_utf8_append_casefold(skrib_strbuf *buf, const unsigned char *bytes, int32_t len) {
  int32_t i = 0;
  while (i < len) {
    i += fold_ascii_run(buf, bytes + i, len - i);
    if (i >= len)
      break;
    int32_t cp;
    int32_t n = skrib_utf8_decode(bytes + i, len - i, &cp);
    if (n < 0) {
      // Each undecodable byte gets its own replacement, and decoding resumes at the next byte. For
      // E2 28 this gives U+FFFD and then "(".
      skrib_strbuf_append(buf, skrib_replacement_bytes, 3);
      i++;
      continue;
    }
    uint32_t word = cp < fold_limit ? find_fold(cp) : 0;
    // A fold may be several characters long, so the table gives a string of up to 7 bytes. An
    // offset field of 5 means byte 10 of casefold_strings.
    if (word)
      skrib_strbuf_append(buf, casefold_strings + ((word >> 17) & 0xFFF) * 2,
                          static_cast<int32_t>(word >> 29));
    else
      skrib_strbuf_append(buf, bytes + i, n);
    i += n;
  }
}

int skrib_unicode_is_space(int32_t cp) {
  if (cp < 0x80)
    return cp == 9 || cp == 10 || cp == 12 || cp == 13 || cp == 32;
  return cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

int skrib_unicode_is_punct_or_symbol(int32_t cp) {
  if (cp < 0)
    return 0;
  if (cp < 0x80)
    return skrib_ascii_is_punct(cp);
  const auto *end = punct_symbol_ranges + std::size(punct_symbol_ranges);
  // Ranges are inclusive and sorted. This finds the first one ending at or after cp, so only its
  // start is left to check.
  const auto *it =
      std::lower_bound(punct_symbol_ranges, end, static_cast<uint32_t>(cp),
                       [](const uint32_t(&range)[2], uint32_t key) { return range[1] < key; });
  return it != end && (*it)[0] <= static_cast<uint32_t>(cp);
}
