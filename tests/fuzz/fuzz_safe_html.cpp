// In safe mode the HTML output is read the way a browser would read it and
// must hold only the renderer's own tags with their own attributes; no
// href or src may resolve to a scheme that runs code, and no text or
// attribute value may hold a byte that ends its context.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "skrib.h"

namespace {

enum attr_bit : unsigned {
  SOURCEPOS = 1,
  START = 2,
  HREF = 4,
  SRC = 8,
  ALT = 16,
  TITLE = 32,
  CLASS = 64,
  ALIGN = 128,
  TYPE = 256,
  CHECKED = 512,
  DISABLED = 1024,
  ID = 2048,
};

struct tag_rule {
  const char *name;
  unsigned attrs;
  bool void_tag; // closed by " />" and never by a closing tag
};

const tag_rule tags[] = {
    {"p", SOURCEPOS, false},
    {"blockquote", SOURCEPOS, false},
    {"ul", SOURCEPOS, false},
    {"ol", SOURCEPOS | START, false},
    {"li", SOURCEPOS | ID, false},
    {"pre", SOURCEPOS, false},
    {"h1", SOURCEPOS | ID, false},
    {"h2", SOURCEPOS | ID, false},
    {"h3", SOURCEPOS | ID, false},
    {"h4", SOURCEPOS | ID, false},
    {"h5", SOURCEPOS | ID, false},
    {"h6", SOURCEPOS | ID, false},
    {"hr", SOURCEPOS, true},
    {"br", 0, true},
    {"img", SRC | ALT | TITLE, true},
    {"a", HREF | TITLE | ID | CLASS, false},
    {"code", CLASS, false},
    {"em", 0, false},
    // Math, footnote references and the section of notes.
    {"span", CLASS, false},
    {"sup", CLASS, false},
    {"section", CLASS, false},
    {"strong", 0, false},
    {"s", 0, false},
    {"table", SOURCEPOS, false},
    {"thead", 0, false},
    {"tbody", 0, false},
    {"tr", SOURCEPOS, false},
    {"th", SOURCEPOS | ALIGN, false},
    {"td", SOURCEPOS | ALIGN, false},
    {"input", TYPE | CHECKED | DISABLED, true},
};

struct attr_name {
  const char *name;
  unsigned bit;
};

const attr_name attr_names[] = {
    {"data-sourcepos", SOURCEPOS},
    {"start", START},
    {"href", HREF},
    {"src", SRC},
    {"alt", ALT},
    {"title", TITLE},
    {"class", CLASS},
    {"align", ALIGN},
    {"type", TYPE},
    {"checked", CHECKED},
    {"disabled", DISABLED},
    {"id", ID},
};

[[noreturn]] void fail() { abort(); }

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

const tag_rule *find_tag(const char *name, size_t len) {
  for (const tag_rule &t : tags)
    if (strlen(t.name) == len && !strncmp(t.name, name, len))
      return &t;
  return nullptr;
}

unsigned find_attr(const char *name, size_t len) {
  for (const attr_name &a : attr_names)
    if (strlen(a.name) == len && !strncmp(a.name, name, len))
      return a.bit;
  return 0;
}

// A '&' in text or an attribute must start one of the references the
// escapers write; anything else would be decoded by a browser.
size_t reference_length(const char *p) {
  const char *known[] = {"&amp;", "&quot;", "&lt;", "&gt;", "&#x27;"};
  for (const char *k : known)
    if (!strncmp(p, k, strlen(k)))
      return strlen(k);
  fail();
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

// A URL attribute holds only bytes the href escaper lets through and its
// two references, so a browser can neither decode nor strip anything
// into a scheme; decoded, it must not start with an unsafe one.
void check_url(const char *v, const char *end) {
  char decoded[16];
  size_t n = 0;
  for (const char *p = v; p < end;) {
    char c = *p;
    if (!strncmp(p, "&amp;", 5)) {
      p += 5;
    } else if (!strncmp(p, "&#x27;", 6)) {
      c = '\'';
      p += 6;
    } else {
      bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   (c && strchr("!#$%()*+,-./:;=?@_~", c));
      if (!plain)
        fail();
      p++;
    }
    if (n + 1 < sizeof decoded)
      decoded[n++] = c;
  }
  decoded[n] = 0;
  if (starts_unsafe(decoded))
    fail();
}

void check_plain_value(const char *v, const char *end) {
  for (const char *p = v; p < end;) {
    if (*p == '<' || *p == '>')
      fail();
    p += *p == '&' ? reference_length(p) : 1;
  }
}

// Parses the tag that starts after '<' and returns the byte after its '>'.
const char *check_tag(const char *p) {
  constexpr const char *omitted = "!-- raw HTML omitted -->";
  if (!strncmp(p, omitted, strlen(omitted)))
    return p + strlen(omitted);
  bool closing = *p == '/';
  if (closing)
    p++;
  const char *name = p;
  while (is_lower_or_digit(*p))
    p++;
  const tag_rule *rule = find_tag(name, static_cast<size_t>(p - name));
  if (!rule)
    fail();
  if (closing) {
    if (rule->void_tag || *p != '>')
      fail();
    return p + 1;
  }
  unsigned seen = 0;
  for (;;) {
    if (*p == '>' && !rule->void_tag)
      return p + 1;
    if (!strncmp(p, " />", 3) && rule->void_tag)
      return p + 3;
    if (*p++ != ' ')
      fail();
    const char *attr = p;
    while (is_lower_or_digit(*p) || *p == '-')
      p++;
    unsigned bit = find_attr(attr, static_cast<size_t>(p - attr));
    if (!bit || !(rule->attrs & bit) || (seen & bit) || p[0] != '=' || p[1] != '"')
      fail();
    seen |= bit;
    const char *value = p + 2;
    const char *end = strchr(value, '"');
    if (!end)
      fail();
    if (bit == HREF || bit == SRC)
      check_url(value, end);
    else
      check_plain_value(value, end);
    p = end + 1;
  }
}

void check_html(const char *html) {
  for (const char *p = html; *p;) {
    switch (*p) {
    case '<':
      p = check_tag(p + 1);
      break;
    case '>':
    case '"':
      fail();
    case '&':
      p += reference_length(p);
      break;
    default:
      p++;
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  int options = (data[0] & 1 ? SKRIB_OPT_SMART_PUNCT : 0) |
                (data[0] & 2 ? SKRIB_OPT_CHECK_UTF8 : 0) |
                (data[0] & 4 ? SKRIB_OPT_HARD_BREAKS : 0) |
                (data[0] & 8 ? SKRIB_OPT_SOURCEPOS : 0) | (data[0] & 16 ? SKRIB_OPT_NO_BREAKS : 0) |
                // Table cells, task items and bare URLs must stay as safe as
                // the rest; the tag filter changes only what safe mode omits.
                (data[0] & 32 ? SKRIB_OPT_TABLE : 0) | (data[0] & 64 ? SKRIB_OPT_TASKLIST : 0) |
                (data[0] & 128 ? SKRIB_OPT_AUTOLINK | SKRIB_OPT_TAGFILTER : 0);
  // Math content and heading identifiers are escaped like text.
  if (data[size - 1] & 1)
    options |=
        SKRIB_OPT_FRONT_MATTER | SKRIB_OPT_HEADING_IDS | SKRIB_OPT_MATH | SKRIB_OPT_FOOTNOTES;
  const char *text = reinterpret_cast<const char *>(data + 1);
  char *html = skrib_markdown_to_html(text, size - 1, options);
  check_html(html);
  // The one-pass conversion must write what rendering the whole tree does.
  skrib_node *doc = skrib_parse_document(text, size - 1, options);
  char *from_tree = skrib_render_html(doc, options);
  if (strcmp(html, from_tree) != 0)
    fail();
  free(from_tree);
  skrib_node_free(doc);
  free(html);
  return 0;
}
