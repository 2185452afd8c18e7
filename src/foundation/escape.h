// HTML and URL escaping, and character-reference decoding.
#pragma once

#include <cstdint>

#include "strbuf.h"

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

int skrib_escape_href(skrib_strbuf *out, const unsigned char *src, int32_t len);
int skrib_escape_html(skrib_strbuf *out, const unsigned char *src, int32_t len, int secure);
// skrib_escape_html without the secure flag.
void skrib_escape_html_text(skrib_strbuf *out, const unsigned char *src, int32_t len);

// skrib_escape_html_text for len < 16 where 16 bytes can be read at src (a
// literal kept inside its node's record): one vector covers the whole text,
// in the caller, as these are most texts.
inline void skrib_escape_html_short(skrib_strbuf *out, const unsigned char *src, int32_t len) {
#if defined(__SSE2__) && defined(__GNUC__)
  if (static_cast<uint32_t>(len) < 16 && out->capacity - out->length > 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    // '"' and '&' differ in one bit, as do '<' and '>'.
    const __m128i hit =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8('&')),
                     _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>')));
    // Texts that need escaping are rare; they go the general way.
    if (!(static_cast<uint32_t>(_mm_movemask_epi8(hit)) & ((1u << len) - 1))) {
      unsigned char *dst = out->data + out->length;
      _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), v);
      dst[len] = 0;
      out->length += len;
      return;
    }
  }
#endif
  skrib_escape_html_text(out, src, len);
}
// src is what follows an '&'. Returns the bytes that form the reference, up
// to and including its ';', or 0 (and appends nothing).
int32_t skrib_unescape_entity(skrib_strbuf *out, const unsigned char *src, int32_t len);
// Returns 0 without appending when len > 0 and src holds no '&'.
int skrib_unescape_html(skrib_strbuf *out, const unsigned char *src, int32_t len);
void skrib_unescape_html_or_copy(skrib_strbuf *out, const unsigned char *src, int32_t len);
// Backslash escapes and character references taken in one left-to-right
// pass, as in text: an escaped "&" starts no reference.
void skrib_unescape_escapes_and_entities(skrib_strbuf *out, const unsigned char *src, int32_t len);
