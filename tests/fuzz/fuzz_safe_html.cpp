// In safe mode the HTML output holds only the renderer's own tags, and no
// href or src starts with a scheme that could run code.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "skrib.h"

namespace {

// Tags the renderer writes itself; anything else after '<' came from the input.
const char *const own_tags[] = {
    "p>", "p ",  "/p>", "em>", "/em>", "strong>", "/strong>", "s>", "/s>", "a ", "/a>",
    "img ", "code>", "code ", "/code>", "pre>", "pre ", "/pre>", "blockquote>", "blockquote ",
    "/blockquote>", "ul>", "ul ", "/ul>", "ol>", "ol ", "/ol>", "li>", "li ", "/li>", "hr ",
    "br />", "h1", "h2", "h3", "h4", "h5", "h6", "/h1>", "/h2>", "/h3>", "/h4>", "/h5>", "/h6>",
    "!-- raw HTML omitted -->",
};

bool is_own_tag(const char *p) {
  for (const char *t : own_tags)
    if (strncmp(p, t, strlen(t)) == 0)
      return true;
  return false;
}

bool starts_unsafe(const char *v) {
  if (!strncasecmp(v, "javascript:", 11) || !strncasecmp(v, "vbscript:", 9) ||
      !strncasecmp(v, "file:", 5))
    return true;
  if (strncasecmp(v, "data:", 5))
    return false;
  const char *ok[] = {"image/png", "image/gif", "image/jpeg", "image/webp"};
  for (const char *t : ok)
    if (!strncasecmp(v + 5, t, strlen(t)))
      return false;
  return true;
}

// Walks the attributes of the tag whose name ends at p: name="value" pairs
// up to ">" or " />". Values hold no double quote and no angle bracket
// (they are escaped), and href/src values start with no unsafe scheme.
void check_attributes(const char *p) {
  for (;;) {
    while (*p == ' ')
      p++;
    if (*p == '>' || (p[0] == '/' && p[1] == '>'))
      return;
    const char *name = p;
    while (*p && *p != '=' && *p != '>' && *p != ' ')
      p++;
    if (p[0] != '=' || p[1] != '"')
      abort();
    size_t name_len = static_cast<size_t>(p - name);
    const char *value = p + 2;
    const char *end = strchr(value, '"');
    if (!end)
      abort();
    for (const char *v = value; v < end; v++)
      if (*v == '<' || *v == '>')
        abort();
    bool is_url = (name_len == 4 && !strncmp(name, "href", 4)) ||
                  (name_len == 3 && !strncmp(name, "src", 3));
    if (is_url && starts_unsafe(value))
      abort();
    p = end + 1;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  int options = (data[0] & 1 ? SKRIB_OPT_SMART_PUNCT : 0) | (data[0] & 2 ? SKRIB_OPT_CHECK_UTF8 : 0) |
                (data[0] & 4 ? SKRIB_OPT_HARD_BREAKS : 0);
  char *html = skrib_markdown_to_html(reinterpret_cast<const char *>(data + 1), size - 1, options);
  for (const char *p = strchr(html, '<'); p; p = strchr(p + 1, '<')) {
    if (!is_own_tag(p + 1))
      abort();
    if (!strncmp(p + 1, "a ", 2))
      check_attributes(p + 2);
    else if (!strncmp(p + 1, "img ", 4))
      check_attributes(p + 4);
  }
  free(html);
  return 0;
}
