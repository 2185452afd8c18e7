// Decoding of character references (&name;, &#123;, &#x7B;).
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "buffer_reserve.h"
#include "chars.h"
#include "escape.h"

namespace {

#include "entity_table.inc"

static_assert(sizeof entity_table / sizeof entity_table[0] == 2125);

constexpr int32_t max_decimal_digits = 7;
constexpr int32_t max_hex_digits = 6;
// Clamping here keeps long digit runs from overflowing; anything this large
// is out of range anyway.
constexpr int32_t value_clamp = 0x110000;
// A name and its ';' are found within this many bytes after the '&'.
constexpr int32_t named_reach = 32;
// The closing ';' has to fall inside the reach too, so a name has at most 31 bytes, which is also
// the most that the 5-bit length in a table word can hold.
static_assert(entity_longest_name < named_reach);

// -1 for a byte that is no hex digit.
constexpr int8_t hex_value_of(int c) {
  if (c >= '0' && c <= '9')
    return static_cast<int8_t>(c - '0');
  // Setting bit 0x20 turns 'A'..'F' into 'a'..'f' and leaves the lower-case letters alone, so one
  // range test serves both cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
    return static_cast<int8_t>((c | 0x20) - 'a' + 10);
  return -1;
}

constexpr std::array<int8_t, 256> hex_value = skrib::bytes::table<int8_t>(hex_value_of);

// A table word packs three numbers: bits 0-14 are the name's offset in entity_pool, bits 15-19 its
// length, and bits 20 up the length of the replacement, whose bytes follow the name directly in
// the pool.
inline std::string_view entry_name(uint32_t word) {
  return {reinterpret_cast<const char *>(entity_pool) + (word & 0x7FFF), (word >> 15) & 0x1F};
}

// Appends the code point of a well-formed numeric reference, standing in
// U+FFFD for values no character has.
void append_numeric_value(skrib_strbuf *out, int32_t value) {
  // Zero, the surrogates and values past U+10FFFF still count as references and are consumed. A
  // clamped value is 0x110000, so it lands here as well.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    value = skrib_replacement_code_point;
  skrib_utf8_append_code_point(value, out);
}

// src[0] is '#' and len >= 3.
int32_t unescape_numeric(skrib_strbuf *out, const unsigned char *src, int32_t len) {
  // For "#123;" the loop stops at i = 4 with value 123 and 3 digits, and the result is 5, the ';'
  // included. Nothing is appended before all checks have passed, so a return of 0 leaves out
  // untouched.
  int32_t value = 0;
  int32_t i;
  int32_t digits;
  if (skrib_ascii_is_digit(src[1])) {
    for (i = 1; i < len && skrib_ascii_is_digit(src[i]); i++)
      value = std::min(value * 10 + (src[i] - '0'), value_clamp);
    digits = i - 1;
    // Leading zeros count as digits: "#00000065;" has eight and is refused, although its value is
    // small. No test for zero digits is needed here, as the branch was entered on a digit.
    if (digits > max_decimal_digits)
      return 0;
  } else if (src[1] == 'x' || src[1] == 'X') {
    for (i = 2; i < len && hex_value[src[i]] >= 0; i++)
      value = std::min(value * 16 + hex_value[src[i]], value_clamp);
    digits = i - 2;
    // Unlike the decimal branch, this one can be entered without a digit, as in "#x;".
    if (digits == 0 || digits > max_hex_digits)
      return 0;
  } else {
    return 0;
  }
  if (i >= len || src[i] != ';')
    return 0;
  append_numeric_value(out, value);
  return i + 1;
}

// The table word for name, or 0 when no reference has that name.
uint32_t find_entity(std::string_view name) {
  // Binary search over the half-open range [lo, hi), which needs the table sorted by name in byte
  // order. Names are case-sensitive. A word with a name has nonzero length bits, so 0 is free to
  // mean not found.
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(std::size(entity_table));
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int cmp = entry_name(entity_table[mid]).compare(name);
    if (cmp == 0)
      return entity_table[mid];
    if (cmp < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return 0;
}

int32_t unescape_named(skrib_strbuf *out, const unsigned char *src, int32_t len) {
  int32_t n = std::min(len, named_reach);
  if (n < 3)
    return 0;
  // The search starts at 2 because the shortest accepted form is a two-byte name and its ';', as
  // in "lt;". Whitespace ends it early, which keeps a lone '&' in prose cheap.
  int32_t semi = 2;
  while (semi < n && src[semi] != ';') {
    if (skrib_ascii_is_space(src[semi]))
      return 0;
    semi++;
  }
  if (semi >= n)
    return 0;
  uint32_t word = find_entity({reinterpret_cast<const char *>(src), static_cast<size_t>(semi)});
  if (!word)
    return 0;
  int32_t name_length = (word >> 15) & 0x1F;
  // Skipping name_length bytes past the name's offset reaches the replacement.
  skrib_strbuf_append(out, entity_pool + (word & 0x7FFF) + name_length,
                      static_cast<int32_t>(word >> 20));
  return semi + 1;
}

} // namespace

// A '#' with fewer than three bytes falls through to the named form, which refuses it for its
// length.
int32_t skrib_unescape_entity(skrib_strbuf *out, const unsigned char *src, int32_t len) {
  if (len >= 3 && src[0] == '#')
    return unescape_numeric(out, src, len);
  return unescape_named(out, src, len);
}

int skrib_unescape_html(skrib_strbuf *out, const unsigned char *src, int32_t len) {
  if (len <= 0)
    return 1;
  const auto *amp = static_cast<const unsigned char *>(memchr(src, '&', static_cast<size_t>(len)));
  if (!amp)
    return 0;
  // Most ranges shrink or keep their size, so one reservation usually does.
  if (amp > src)
    skrib_strbuf_reserve_extra(out, len);
  int32_t i = 0;
  while (amp) {
    int32_t at = static_cast<int32_t>(amp - src);
    // The plain run before the '&' goes out first, then the reference or, when there is none, the
    // '&' itself. Scanning resumes in the source and never in the output, so "&amp;lt;" becomes
    // "&lt;" and is not decoded twice.
    skrib_strbuf_append(out, src + i, at - i);
    i = at + 1;
    int32_t used = skrib_unescape_entity(out, src + i, len - i);
    if (used > 0)
      i += used;
    else
      skrib_strbuf_append_byte(out, '&');
    amp = static_cast<const unsigned char *>(memchr(src + i, '&', static_cast<size_t>(len - i)));
  }
  skrib_strbuf_append(out, src + i, len - i);
  return 1;
}

// A result of 0 guarantees that nothing was appended, so the copy cannot duplicate text.
void skrib_unescape_html_or_copy(skrib_strbuf *out, const unsigned char *src, int32_t len) {
  if (!skrib_unescape_html(out, src, len))
    skrib_strbuf_append(out, src, len);
}

void skrib_unescape_escapes_and_entities(skrib_strbuf *out, const unsigned char *src, int32_t len) {
  if (len <= 0)
    return;
  skrib_strbuf_reserve_extra(out, len);
  int32_t run = 0; // start of the bytes not yet appended
  for (int32_t i = 0; i < len;) {
    const unsigned char c = src[i];
    // Only the punctuation byte is written and i steps over it, so "\&amp;" yields "&amp;"
    // undecoded. A backslash before any other byte, or at the very end, stays in the run as it is.
    if (c == '\\' && i + 1 < len && skrib_ascii_is_punct(src[i + 1])) {
      skrib_strbuf_append(out, src + run, i - run);
      skrib_strbuf_append_byte(out, src[i + 1]);
      i += 2;
      run = i;
    } else if (c == '&') {
      skrib_strbuf_append(out, src + run, i - run);
      // The run now starts at the '&' itself. If no reference follows, used is 0 and the '&' is
      // copied with the next run; otherwise run moves past the reference.
      run = i;
      const int32_t used = skrib_unescape_entity(out, src + i + 1, len - i - 1);
      i += 1 + used;
      if (used > 0)
        run = i;
    } else {
      i++;
    }
  }
  skrib_strbuf_append(out, src + run, len - run);
}
