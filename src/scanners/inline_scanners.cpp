// Recognizers for autolinks, raw inline HTML, link titles and whitespace.
// The inline parser runs them at every "<" and link candidate, so they read
// forward only and stop at the 0 byte that ends their text.
#include <string_view>

#include "../foundation/byte_classes.h"
#include "../foundation/chars.h"
#include "scanners.h"

using namespace skrib::bytes;

namespace {

int32_t skip_class(const unsigned char *p, int32_t i, uint16_t cls) {
  while (is(p[i], cls))
    i++;
  return i;
}

// The end of a tag name starting at i, or 0 when none starts there.
int32_t skip_tag_name(const unsigned char *p, int32_t i) {
  if (!is(p[i], LETTER))
    return 0;
  return skip_class(p, i + 1, TAG_NAME);
}

// The end of an attribute value starting at i, or -1 when none starts there.
int32_t skip_attribute_value(const unsigned char *p, int32_t i) {
  unsigned char quote = p[i];
  if (quote == '\'' || quote == '"') {
    for (i++; p[i] != quote; i++)
      if (p[i] == 0)
        return -1;
    return i + 1;
  }
  int32_t end = skip_class(p, i, UNQUOTED);
  return end > i ? end : -1;
}

int32_t match_closing_tag(const unsigned char *p) {
  int32_t i = skip_tag_name(p, 1);
  if (i == 0)
    return 0;
  i = skip_class(p, i, SPACE);
  return p[i] == '>' ? i + 1 : 0;
}

int32_t match_open_tag(const unsigned char *p) {
  int32_t i = skip_tag_name(p, 0);
  if (i == 0)
    return 0;
  // An attribute needs space before it; the space after the last one may
  // instead lead to "/>" or ">".
  int32_t after_space = skip_class(p, i, SPACE);
  while (after_space > i && is(p[after_space], ATTR_START)) {
    i = skip_class(p, after_space + 1, ATTR_NAME);
    int32_t j = skip_class(p, i, SPACE);
    if (p[j] == '=') {
      i = skip_attribute_value(p, skip_class(p, j + 1, SPACE));
      if (i < 0)
        return 0;
      j = skip_class(p, i, SPACE);
    }
    after_space = j;
  }
  i = after_space;
  if (p[i] == '/')
    i++;
  return p[i] == '>' ? i + 1 : 0;
}

// The first place at or after from where the terminator begins, or the 0
// byte's position when it never does: a body holds anything but its
// terminator, so no byte pattern before it can hide or split one.
int32_t find_terminator(const unsigned char *p, int32_t from, std::string_view terminator) {
  for (int32_t i = from;; i++) {
    if (p[i] == 0)
      return i;
    // Stops at the first mismatch, so never reads past the 0 byte.
    size_t k = 0;
    while (k < terminator.size() && p[i + k] == static_cast<unsigned char>(terminator[k]))
      k++;
    if (k == terminator.size())
      return i;
  }
}

} // namespace

int32_t skrib_scan_uri_autolink(const unsigned char *p) {
  int32_t i = skrib_scan_scheme(p);
  if (i == 0)
    return 0;
  i = skip_class(p, i, URI);
  return p[i] == '>' ? i + 1 : 0;
}

int32_t skrib_scan_email_autolink(const unsigned char *p) {
  int32_t i = skip_class(p, 0, MAILBOX);
  if (i == 0 || p[i] != '@')
    return 0;
  // A domain label is a maximal run of alnum and "-" bytes, since only "."
  // or ">" may follow one.
  constexpr int32_t max_label_length = 63;
  for (i++;; i++) {
    int32_t start = i;
    if (!is(p[i], ALNUM))
      return 0;
    while (is(p[i], DOMAIN_LABEL))
      if (++i - start > max_label_length)
        return 0;
    if (p[i - 1] == '-')
      return 0;
    if (p[i] == '>')
      return i + 1;
    if (p[i] != '.')
      return 0;
  }
}

int32_t skrib_scan_html_tag(const unsigned char *p) {
  return p[0] == '/' ? match_closing_tag(p) : match_open_tag(p);
}

int32_t skrib_scan_comment_body(const unsigned char *p) {
  if (p[0] != '-' || p[1] != '-')
    return 0;
  int32_t at = find_terminator(p, 2, "-->");
  return p[at] ? at + 3 : 0;
}

int32_t skrib_scan_pi_body(const unsigned char *p) { return find_terminator(p, 0, "?>"); }

int32_t skrib_scan_declaration_body(const unsigned char *p) {
  if (!is(p[0], LETTER))
    return 0;
  int32_t i = 1;
  while (p[i] != '>' && p[i] != 0)
    i++;
  return i;
}

int32_t skrib_scan_cdata_body(const unsigned char *p) {
  if (!starts_with_folded(p, "cdata") || p[5] != '[')
    return 0;
  return find_terminator(p, 6, "]]>");
}

// A backslash before ASCII punctuation escapes it, as everywhere, so the
// first closer that is not escaped ends the title; an unescaped "(" inside
// parentheses ends the attempt.
int32_t skrib_scan_link_title(const unsigned char *p) {
  unsigned char open = p[0];
  unsigned char close;
  if (open == '"' || open == '\'')
    close = open;
  else if (open == '(')
    close = ')';
  else
    return 0;
  for (int32_t i = 1;; i++) {
    unsigned char c = p[i];
    if (c == 0)
      return 0;
    if (c == '\\' && skrib_ascii_is_punct(p[i + 1]))
      i++;
    else if (c == close)
      return i + 1;
    else if (c == open)
      return 0;
  }
}

int32_t skrib_scan_whitespace_run(const unsigned char *p) { return skip_class(p, 0, SPACE); }
