// Escaping for HTML text, attributes and link destinations.
#include "escape.h"

#include <array>
#include <cstring>
#include <string_view>

#include "word_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::array<bool, 256> make_url_safe() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; c++)
    t[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  for (char c : std::string_view("!#$%()*+,-./:;=?@_~"))
    t[static_cast<unsigned char>(c)] = true;
  return t;
}

constexpr std::array<bool, 256> url_safe = make_url_safe();

// Index 0 means the byte is written as it is.
constexpr std::string_view html_replacements[] = {
    "", "&quot;", "&amp;", "&#39;", "&#47;", "&lt;", "&gt;",
};

constexpr std::array<uint8_t, 256> make_html_escape_index() {
  std::array<uint8_t, 256> t{};
  t['"'] = 1;
  t['&'] = 2;
  t['\''] = 3;
  t['/'] = 4;
  t['<'] = 5;
  t['>'] = 6;
  return t;
}

constexpr std::array<uint8_t, 256> html_escape_index = make_html_escape_index();

// Without the secure flag the apostrophe and slash are plain bytes, so they
// stay inside runs instead of breaking them.
constexpr std::array<uint8_t, 256> make_html_escape_index_plain() {
  std::array<uint8_t, 256> t = make_html_escape_index();
  t['\''] = 0;
  t['/'] = 0;
  return t;
}

constexpr std::array<uint8_t, 256> html_escape_index_plain = make_html_escape_index_plain();

// Output runs are short, so copying in place when there is room beats a
// call per run.
inline void append_run(skrib_strbuf *out, const unsigned char *src, int32_t n) {
  if (n < out->capacity - out->length) {
    memcpy(out->data + out->length, src, static_cast<size_t>(n));
    out->length += n;
    out->data[out->length] = 0;
  } else if (n > 0) {
    skrib_strbuf_append(out, src, n);
  }
}

inline void append_view(skrib_strbuf *out, std::string_view s) {
  append_run(out, reinterpret_cast<const unsigned char *>(s.data()),
             static_cast<int32_t>(s.size()));
}

#if defined(__SSE2__)
// Bit i set when s[i] needs escaping, for 16 bytes.
template <bool secure> inline unsigned escape_mask16(const unsigned char *s) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
  __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))));
  if (secure)
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8('/'))));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// Length of the leading run of s that needs no escaping. Text is mostly
// plain, so many bytes are tested at once.
template <bool secure> int32_t plain_run_length(const unsigned char *s, int32_t len) {
  const std::array<uint8_t, 256> &index = secure ? html_escape_index : html_escape_index_plain;
  int32_t i = 0;
#if defined(__SSE2__)
  if (len >= 16) {
    for (; i + 16 <= len; i += 16) {
      if (unsigned mask = escape_mask16<secure>(s + i))
        return i + __builtin_ctz(mask);
    }
    if (i == len)
      return len;
    // The last 16 bytes, less those already seen.
    const int32_t seen = i - (len - 16);
    const unsigned mask = escape_mask16<secure>(s + len - 16) >> seen;
    return mask ? i + __builtin_ctz(mask) : len;
  }
#endif
  for (; i + 8 <= len; i += 8) {
    uint64_t w = skrib_word_load(s + i);
    uint64_t hit = skrib_word_has_byte(w, '"') | skrib_word_has_byte(w, '&') |
                   skrib_word_has_byte(w, '<') | skrib_word_has_byte(w, '>');
    if (secure)
      hit |= skrib_word_has_byte(w, '\'') | skrib_word_has_byte(w, '/');
    if (hit)
      break;
  }
  while (i < len && index[s[i]] == 0)
    i++;
  return i;
}

template <bool secure>
void escape_html_with(skrib_strbuf *out, const unsigned char *src, int32_t len) {
  const std::array<uint8_t, 256> &index = secure ? html_escape_index : html_escape_index_plain;
  int32_t i = 0;
  while (i < len) {
    int32_t run = plain_run_length<secure>(src + i, len - i);
    append_run(out, src + i, run);
    i += run;
    if (i >= len)
      break;
    append_view(out, html_replacements[index[src[i++]]]);
  }
}

} // namespace

int skrib_escape_href(skrib_strbuf *out, const unsigned char *src, int32_t len) {
  constexpr char hex[] = "0123456789ABCDEF";
  int32_t i = 0;
  while (i < len) {
    int32_t start = i;
    while (i < len && url_safe[src[i]])
      i++;
    skrib_strbuf_append(out, src + start, i - start);
    if (i >= len)
      break;
    unsigned char c = src[i++];
    if (c == '&') {
      append_view(out, "&amp;");
    } else if (c == '\'') {
      append_view(out, "&#x27;");
    } else {
      const unsigned char pct[3] = {'%', static_cast<unsigned char>(hex[c >> 4]),
                                    static_cast<unsigned char>(hex[c & 15])};
      skrib_strbuf_append(out, pct, 3);
    }
  }
  return 1;
}

int skrib_escape_html(skrib_strbuf *out, const unsigned char *src, int32_t len, int secure) {
  if (secure)
    escape_html_with<true>(out, src, len);
  else
    escape_html_with<false>(out, src, len);
  return 1;
}
