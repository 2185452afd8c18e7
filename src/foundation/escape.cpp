// Escaping for HTML text, attributes and link destinations.
#include "escape.h"

#include <array>
#include <cstring>
#include <string_view>

#include "byte_search.h"

namespace {

constexpr skrib::bytes::set url_safe = skrib::bytes::set_where([](int c) {
  return skrib::bytes::is(static_cast<unsigned char>(c), skrib::bytes::ALNUM) ||
         skrib::bytes::in_set("!#$%()*+,-./:;=?@_~", c);
});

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

template <bool secure>
void escape_html_with(skrib_strbuf *out, const unsigned char *src, int32_t len) {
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
