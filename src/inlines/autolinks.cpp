// The "<" handler: autolinks and raw inline HTML.
#include "../foundation/escape.h"
#include "../scanners/scanners.h"
#include "inline_state.h"

namespace skrib::inlines {

namespace {

constexpr unsigned char mailto[] = {'m', 'a', 'i', 'l', 't', 'o', ':'};

// start is the position of the "<" and end that of the ">", so the text between them has end -
// start - 1 bytes.
skrib_node *make_autolink_node(inline_parse_state *st, int32_t start, int32_t end, bool mail) {
  const unsigned char *text = st->content.data + start + 1;
  const int32_t text_len = end - start - 1;

  skrib_strbuf buf;
  skrib_strbuf_init(st->allocator, &buf, 0);
  if (mail)
    skrib_strbuf_append(&buf, mailto, sizeof mailto);
  skrib_unescape_html_or_copy(&buf, text, text_len);
  skrib_node *link = make_node(st, SKRIB_NODE_LINK, start, end);
  // The link text shows the unescaped address without the "mailto:" that the URL carries.
  const int32_t prefix = mail ? static_cast<int32_t>(sizeof mailto) : 0;

  // The child must be made before the take, which hands the buffer's memory over to the link.
  skrib_node *child = make_text(st, buf.data + prefix, buf.length - prefix, start + 1, end - 1);
  link->as.link.url = skrib_strbuf_take(&buf);
  skrib_node_link_last_child(link, child);
  return link;
}

// Length m of the raw HTML after the "<" at p, or 0. Remembers the kinds
// whose terminator is known to be missing from the rest of the text.
int32_t match_raw_html(inline_parse_state *st, int32_t p) {
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  const unsigned char c = data[p + 1];
  auto byte_at = [&](int32_t i) -> int { return i < len ? data[i] : -1; };

  if (c == '?') {
    if (st->html_misses & HTML_MISS_PI)
      return 0;
    // The 3 counts the "?" after "<" and the closing "?>". Without a terminator the sum runs past
    // the text: "<?a" would need 5 bytes and has 3.
    const int32_t m = skrib_scan_at(skrib_scan_pi_body, st->content, p + 2) + 3;
    if (p + 1 + m > len) {
      st->html_misses |= HTML_MISS_PI;
      return 0;
    }
    return m;
  }
  // An unterminated construct hides only later ones of its own kind.
  if (c == '!') {
    if (byte_at(p + 2) == '[') {
      if (st->html_misses & HTML_MISS_CDATA)
        return 0;
      // The scan starts at "CDATA[", so 0 means this is no CDATA section and nothing is
      // remembered. The 5 added below covers "![" and "]]>".
      const int32_t r = skrib_scan_at(skrib_scan_cdata_body, st->content, p + 3);
      if (r == 0)
        return 0;
      if (p + 1 + r + 5 > len) {
        st->html_misses |= HTML_MISS_CDATA;
        return 0;
      }
      return r + 5;
    }
    if (byte_at(p + 2) == '-' && byte_at(p + 3) == '-') {
      // "<!-->" and "<!--->" are whole comments, so they are matched before the search for a
      // terminator.
      if (byte_at(p + 4) == '>')
        return 4;
      if (byte_at(p + 4) == '-' && byte_at(p + 5) == '>')
        return 5;
      if (st->html_misses & HTML_MISS_COMMENT)
        return 0;
      // This length includes the closing "-->", so only the "!" is added.
      const int32_t r = skrib_scan_at(skrib_scan_comment_body, st->content, p + 2);
      if (r == 0) {
        st->html_misses |= HTML_MISS_COMMENT;
        return 0;
      }
      return r + 1;
    }
    if (st->html_misses & HTML_MISS_DECLARATION)
      return 0;
    const int32_t r = skrib_scan_at(skrib_scan_declaration_body, st->content, p + 2);
    if (r == 0)
      return 0;
    // The 2 counts the "!" and the closing ">".
    if (p + 1 + r + 2 > len) {
      st->html_misses |= HTML_MISS_DECLARATION;
      return 0;
    }
    return r + 2;
  }
  return skrib_scan_at(skrib_scan_html_tag, st->content, p + 1);
}

} // namespace

// Tries a URI, then an email address, then raw HTML, and falls back to a literal "<". The cursor
// is moved past the "<" first, so the fallback consumes just that byte.
skrib_node *read_angle(inline_parse_state *st) {
  const int32_t p = st->cursor;
  st->cursor = p + 1;
  int32_t n = skrib_scan_at(skrib_scan_uri_autolink, st->content, p + 1);
  bool mail = false;
  if (n == 0) {
    n = skrib_scan_at(skrib_scan_email_autolink, st->content, p + 1);
    mail = true;
  }
  if (n > 0) {
    st->cursor = p + 1 + n;
    return make_autolink_node(st, p, p + n, mail);
  }

  // At least two bytes must follow the "<", which also lets match_raw_html read data[p + 1]
  // unchecked.
  if (p + 3 <= st->content.length) {
    const int32_t m = match_raw_html(st, p);
    if (m > 0) {
      st->cursor = p + 1 + m;
      skrib_node *html = make_node(st, SKRIB_NODE_HTML_INLINE, p, p + m);
      // m leaves out the "<", so the literal has m + 1 bytes and ends at p + m.
      set_literal(st, html, st->content.data + p, m + 1);
      if (st->options & SKRIB_OPT_SOURCEPOS)
        shift_lines_in_span(st, html, p, m, 1);
      return html;
    }
  }
  return add_text(st, st->content.data + p, 1, p, p);
}

} // namespace skrib::inlines
