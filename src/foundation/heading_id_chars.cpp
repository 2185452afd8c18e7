// Heading identifier characters, by the generated tables.
#include "heading_id_chars.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "buffer_reserve.h"
#include "chars.h"

namespace {

#include "heading_id_table.inc"

constexpr unsigned char not_ascii = 0x80;

// What a byte becomes: an ASCII one itself lower-cased, '-' for a space, 0
// when dropped; every other byte not_ascii.
constexpr std::array<unsigned char, 256> make_id_bytes() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; c++) {
    if (c >= 0x80)
      t[c] = not_ascii;
    else if (c >= 'A' && c <= 'Z')
      t[c] = static_cast<unsigned char>(c + 32);
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      t[c] = static_cast<unsigned char>(c);
    else if (c == ' ')
      t[c] = '-';
  }
  return t;
}

constexpr std::array<unsigned char, 256> id_bytes = make_id_bytes();

int32_t to_lower(int32_t cp) {
  const auto *end = lowercase_pairs + std::size(lowercase_pairs);
  const auto *it =
      std::lower_bound(lowercase_pairs, end, static_cast<uint32_t>(cp),
                       [](const uint32_t(&pair)[2], uint32_t key) { return pair[0] < key; });
  return it != end && (*it)[0] == static_cast<uint32_t>(cp) ? static_cast<int32_t>((*it)[1]) : cp;
}

bool is_letter_mark_or_number(int32_t cp) {
  const auto *end = letter_mark_number_ranges + std::size(letter_mark_number_ranges);
  const auto *it =
      std::lower_bound(letter_mark_number_ranges, end, static_cast<uint32_t>(cp),
                       [](const uint32_t(&range)[2], uint32_t key) { return range[1] < key; });
  return it != end && (*it)[0] <= static_cast<uint32_t>(cp);
}

} // namespace

void skrib_append_heading_id_chars(skrib_strbuf *out, const unsigned char *text, int32_t len) {
  int32_t i = 0;
  while (i < len) {
    if (text[i] < 0x80) {
      // ASCII goes straight into the buffer, never more bytes than it reads.
      skrib_strbuf_reserve_extra(out, len - i);
      unsigned char *dst = out->data + out->length;
      int32_t n = 0;
      // Eight bytes at a time while none of them is past ASCII.
      for (; len - i >= 8; i += 8) {
        uint64_t word;
        memcpy(&word, text + i, 8);
        if (word & 0x8080808080808080u)
          break;
        for (int32_t k = 0; k < 8; k++) {
          const unsigned char b = id_bytes[text[i + k]];
          dst[n] = b;
          n += b != 0;
        }
      }
      for (; i < len; i++) {
        const unsigned char b = id_bytes[text[i]];
        if (b == not_ascii)
          break;
        dst[n] = b;
        n += b != 0;
      }
      out->length += n;
      out->data[out->length] = 0;
      continue;
    }
    int32_t cp;
    int32_t n = skrib_utf8_decode(text + i, len - i, &cp);
    if (n < 0) {
      i++;
      continue;
    }
    // U+0130 and U+212A lower-case to ASCII letters.
    cp = to_lower(cp);
    if (cp < 0x80 ? id_bytes[cp] != 0 : is_letter_mark_or_number(cp))
      skrib_utf8_append_code_point(cp, out);
    i += n;
  }
}
