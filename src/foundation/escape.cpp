// Escaping for HTML text, attributes and link destinations.
#include "escape.h"

#include <array>
#include <cstring>
#include <string_view>

#include "byte_search.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define SKRIB_ESCAPE_VECTORS 1
#endif

namespace {

constexpr skrib::bytes::set url_safe = skrib::bytes::set_where([](int c) {
  return skrib::bytes::is(static_cast<unsigned char>(c), skrib::bytes::ALNUM) ||
         skrib::bytes::in_set("!#$%()*+,-./:;=?@_~", c);
});

// Destinations are long runs of safe bytes; the vector searches take this
// set by nibbles, exactly.
constexpr skrib::bytes::set url_unsafe =
    skrib::bytes::set_where([](int c) { return !url_safe[static_cast<unsigned char>(c)]; });
static_assert(url_unsafe.nibble_exact);

// Index 0 means the byte is written as it is.
constexpr std::string_view html_replacements[] = {
    "", "&quot;", "&amp;", "&#39;", "&#47;", "&lt;", "&gt;",
};

constexpr uint8_t html_escape_of(int c) {
  switch (c) {
  case '"':
    return 1;
  case '&':
    return 2;
  case '\'':
    return 3;
  case '/':
    return 4;
  case '<':
    return 5;
  case '>':
    return 6;
  default:
    return 0;
  }
}

constexpr std::array<uint8_t, 256> html_escape_index = skrib::bytes::table<uint8_t>(html_escape_of);

// Without the secure flag the apostrophe and slash are plain bytes, so they
// stay inside runs instead of breaking them.
constexpr skrib::bytes::set html_escaped = skrib::bytes::set_of("\"&<>");
constexpr skrib::bytes::set html_escaped_secure = html_escaped | skrib::bytes::set_of("'/");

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

// Length of the leading run of s that needs no escaping.
template <bool secure> int32_t plain_run_length(const unsigned char *s, int32_t len) {
  return static_cast<int32_t>(
      skrib_find_first_of(s, s + len, secure ? html_escaped_secure : html_escaped) - s);
}

// Run by run through the buffer's own appends: where the vector form is not
// built, and wherever the buffer has to grow.
template <bool secure>
__attribute__((noinline)) void escape_html_runs(skrib_strbuf *out, const unsigned char *src,
                                                int32_t len) {
  int32_t i = 0;
  while (i < len) {
    int32_t run = plain_run_length<secure>(src + i, len - i);
    append_run(out, src + i, run);
    i += run;
    if (i >= len)
      break;
    append_view(out, html_replacements[html_escape_index[src[i++]]]);
  }
}

constexpr char hex_digits[] = "0123456789ABCDEF";

#if defined(SKRIB_ESCAPE_VECTORS)

// Each byte's replacement, padded so that it is always stored as one word.
struct replacement {
  char text[8];
  uint8_t length;
};

constexpr replacement html_replacement_of(int c) {
  replacement r{};
  const std::string_view s = html_replacements[html_escape_of(c)];
  for (size_t i = 0; i < s.size(); i++)
    r.text[i] = s[i];
  r.length = static_cast<uint8_t>(s.size());
  return r;
}

constexpr std::array<replacement, 256> html_replacement =
    skrib::bytes::table<replacement>(html_replacement_of);

// The most a replacement writes, and the room kept past what the input
// could still need at one byte per byte: one vector's store.
constexpr int32_t replacement_room = 8;
constexpr int32_t store_room = 16;

inline __m128i splat(int c) { return _mm_set1_epi8(static_cast<char>(c)); }

// A rule says which bytes of a vector are replaced (bit i for byte i).
// Pairs of escaped bytes that differ in one bit are tested with one compare.
template <bool secure> struct html_rule {
  static uint32_t hits(__m128i v) {
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, splat(0x04)), splat('&')),  // " &
                               _mm_cmpeq_epi8(_mm_or_si128(v, splat(0x02)), splat('>'))); // < >
    if (secure)
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(v, splat(0x08)), splat('/'))); // ' /
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
  }
  static bool is_replaced(unsigned char c) {
    return secure ? html_escaped_secure[c] : html_escaped[c];
  }
  static const replacement &of(unsigned char c) { return html_replacement[c]; }
};

inline __m128i load128(const unsigned char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void store128(unsigned char *p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}
inline uint64_t load64(const unsigned char *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
inline uint32_t load32(const unsigned char *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Copies the n < 16 bytes at p to dst and returns the offset of the first
// one the rule replaces, or n. Two overlapping words cover the span, so
// nothing past it is read.
template <class Rule>
inline int32_t copy_short(const unsigned char *p, int32_t n, unsigned char *dst) {
  if (n >= 8) {
    const uint64_t lo = load64(p), hi = load64(p + n - 8);
    memcpy(dst, &lo, 8);
    memcpy(dst + n - 8, &hi, 8);
    const uint32_t bits =
        Rule::hits(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
    if (bits & 0xFF)
      return __builtin_ctz(bits);
    // Byte 8 + j of the vector is byte n - 8 + j of the span.
    return bits ? __builtin_ctz(bits) + n - 16 : n;
  }
  if (n >= 4) {
    const uint32_t lo = load32(p), hi = load32(p + n - 4);
    memcpy(dst, &lo, 4);
    memcpy(dst + n - 4, &hi, 4);
    const uint32_t bits =
        Rule::hits(_mm_set_epi32(0, 0, static_cast<int>(hi), static_cast<int>(lo)));
    if (bits & 0xF)
      return __builtin_ctz(bits);
    return bits ? __builtin_ctz(bits) + n - 8 : n;
  }
  for (int32_t i = 0; i < n; i++) {
    if (Rule::is_replaced(p[i]))
      return i;
    dst[i] = p[i];
  }
  return n;
}

// Writes straight into the buffer, a vector or two overlapping words at a
// time, with room kept ahead for whole stores, so that most texts cost no
// call at all. Whatever has to grow the buffer goes run by run through its
// own appends (fallback); nothing stays live across a call, so the common
// path saves no registers.
template <class Rule, void (*fallback)(skrib_strbuf *, const unsigned char *, int32_t)>
inline void escape_with(skrib_strbuf *out, const unsigned char *src, int32_t len) {
  if (len <= 0)
    return;
  if (out->capacity - out->length <= len + store_room + replacement_room) {
    fallback(out, src, len);
    return;
  }
  const unsigned char *p = src;
  const unsigned char *const end = src + len;
  unsigned char *dst = out->data + out->length;
  for (;;) {
    while (end - p > 32) {
      const __m128i v = load128(p);
      store128(dst, v);
      if (const uint32_t bits = Rule::hits(v)) {
        const int k = __builtin_ctz(bits);
        p += k;
        dst += k;
        goto replace;
      }
      p += 16;
      dst += 16;
    }
    if (end - p >= 16) {
      // Two vectors, the second ending where the span does.
      const int32_t n = static_cast<int32_t>(end - p);
      const __m128i first = load128(p), last = load128(end - 16);
      store128(dst, first);
      store128(dst + n - 16, last);
      const uint32_t bits = Rule::hits(first) | Rule::hits(last) << (n - 16);
      if (!bits) {
        dst += n;
        break;
      }
      const int k = __builtin_ctz(bits);
      p += k;
      dst += k;
    } else {
      const int32_t n = static_cast<int32_t>(end - p);
      const int32_t k = copy_short<Rule>(p, n, dst);
      p += k;
      dst += k;
      if (k == n)
        break;
    }
  replace:
    // Room for the rest at one byte each, a store past it and this
    // replacement; each replacement eats into it.
    if (out->data + out->capacity - dst <= (end - p) + store_room + replacement_room) {
      out->length = static_cast<int32_t>(dst - out->data);
      fallback(out, p, static_cast<int32_t>(end - p));
      return;
    }
    const replacement &r = Rule::of(*p++);
    memcpy(dst, r.text, 8);
    dst += r.length;
  }
  out->length = static_cast<int32_t>(dst - out->data);
  out->data[out->length] = 0;
}

#endif

} // namespace

int skrib_escape_href(skrib_strbuf *out, const unsigned char *src, int32_t len) {
  const unsigned char *p = src, *end = src + len;
  while (p < end) {
    const unsigned char *q = skrib_find_first_of(p, end, url_unsafe);
    append_run(out, p, static_cast<int32_t>(q - p));
    if (q == end)
      break;
    const unsigned char c = *q;
    p = q + 1;
    if (c == '&') {
      append_view(out, "&amp;");
    } else if (c == '\'') {
      append_view(out, "&#x27;");
    } else {
      const unsigned char pct[3] = {'%', static_cast<unsigned char>(hex_digits[c >> 4]),
                                    static_cast<unsigned char>(hex_digits[c & 15])};
      append_run(out, pct, 3);
    }
  }
  return 1;
}

void skrib_escape_html_text(skrib_strbuf *out, const unsigned char *src, int32_t len) {
#if defined(SKRIB_ESCAPE_VECTORS)
  escape_with<html_rule<false>, escape_html_runs<false>>(out, src, len);
#else
  escape_html_runs<false>(out, src, len);
#endif
}

int skrib_escape_html(skrib_strbuf *out, const unsigned char *src, int32_t len, int secure) {
#if defined(SKRIB_ESCAPE_VECTORS)
  if (secure)
    escape_with<html_rule<true>, escape_html_runs<true>>(out, src, len);
  else
    escape_with<html_rule<false>, escape_html_runs<false>>(out, src, len);
#else
  if (secure)
    escape_html_runs<true>(out, src, len);
  else
    escape_html_runs<false>(out, src, len);
#endif
  return 1;
}
