/*
 * Copies raw HTML into a buffer, rewriting only the '<' of tags on a fixed list.
 * skrib_put_filtered_html jumps from one '<' to the next and asks opens_filtered_tag about each
 * one. Bytes between hits are appended as whole runs, so `written` marks how far the copy has got.
 */
#include "tagfilter.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view filtered_tags[] = {"title",   "textarea", "style",  "xmp",      "iframe",
                                              "noembed", "noframes", "script", "plaintext"};

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Whether the '<' at `at` opens or closes a filtered tag: the name in any
// case, then a blank, '>' or "/>".
bool opens_filtered_tag(const unsigned char *s, int32_t at, int32_t length) {
  int32_t i = at + 1;
  if (i < length && s[i] == '/')
    i++;
  for (std::string_view name : filtered_tags) {
    const int32_t n = static_cast<int32_t>(name.size());
    // At least one byte must follow the name, which keeps s[i + n] below in range; "<xmp" at the
    // very end of the input does not match.
    if (length - i <= n)
      continue;
    bool same = true;
    for (int32_t k = 0; k < n && same; k++)
      same = lower(s[i + k]) == static_cast<unsigned char>(name[k]);
    if (!same)
      continue;
    const unsigned char after = s[i + n];
    if (after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '\f' ||
        after == '>' || (after == '/' && i + n + 1 < length && s[i + n + 1] == '>'))
      return true;
  }
  return false;
}

} // namespace

void skrib_put_filtered_html(skrib_strbuf *out, const unsigned char *html, int32_t length) {
  int32_t written = 0;
  for (int32_t at = 0; at < length; at++) {
    const void *found = memchr(html + at, '<', static_cast<size_t>(length - at));
    if (!found)
      break;
    at = static_cast<int32_t>(static_cast<const unsigned char *>(found) - html);
    if (!opens_filtered_tag(html, at, length))
      continue;
    skrib_strbuf_append(out, html + written, at - written);
    skrib_strbuf_append(out, reinterpret_cast<const unsigned char *>("&lt;"), 4);
    // The entity stands for the '<', so copying resumes after it: "a<xmp>" gives "a", "&lt;", then
    // "xmp>".
    written = at + 1;
  }
  skrib_strbuf_append(out, html + written, length - written);
}
