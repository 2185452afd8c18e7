// Safe HTML: hostile Markdown and hostile trees must never yield markup the
// renderer did not write itself, a script-capable URL, or an attribute value
// that ends early.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "skrib.h"

namespace {

std::string to_html(const std::string &md, int options = SKRIB_OPT_DEFAULT) {
  char *s = skrib_markdown_to_html(md.data(), md.size(), options);
  std::string out = s;
  free(s);
  return out;
}

struct Case {
  const char *markdown;
  const char *html;
};

void expect_all(const Case *cases, size_t n) {
  for (size_t i = 0; i < n; i++)
    EXPECT_EQ(to_html(cases[i].markdown), cases[i].html) << cases[i].markdown;
}

TEST(Safety, ScriptSchemesAreDroppedHoweverTheyAreSpelled) {
  const Case cases[] = {
      {"[a](javascript:alert(1))", "<p><a href=\"\">a</a></p>\n"},
      {"[a](jAvAsCrIpT:x) [b](VBScript:x) [c](FILE:///etc/passwd)",
       "<p><a href=\"\">a</a> <a href=\"\">b</a> <a href=\"\">c</a></p>\n"},
      // References are decoded before the scheme is looked at.
      {"[a](&#106;avascript:x) [b](&#x6A;avascript&#58;x) [c](&#74;AVASCRIPT:x)",
       "<p><a href=\"\">a</a> <a href=\"\">b</a> <a href=\"\">c</a></p>\n"},
      {"[a](java&#x73;cript:x) [b](javascript&colon;x) [c](javascript\\:x)",
       "<p><a href=\"\">a</a> <a href=\"\">b</a> <a href=\"\">c</a></p>\n"},
      // Blanks around a pointed destination are trimmed, so they hide nothing.
      {"[a](< javascript:x>) [b](<\tjavascript:x>)",
       "<p><a href=\"\">a</a> <a href=\"\">b</a></p>\n"},
      {"<javascript:alert(1)> <JAVASCRIPT:x>",
       "<p><a href=\"\">javascript:alert(1)</a> <a href=\"\">JAVASCRIPT:x</a></p>\n"},
      {"[r]: javascript:x \"t\"\n\n[r] ![r]",
       "<p><a href=\"\" title=\"t\">r</a> <img src=\"\" alt=\"r\" title=\"t\" /></p>\n"},
      {"[a]: <javascript:x>\n\n[a][] [b][a]", "<p><a href=\"\">a</a> <a href=\"\">b</a></p>\n"},
  };
  expect_all(cases, sizeof cases / sizeof cases[0]);
}

// Bytes a browser would strip or decode before reading the scheme are
// percent-encoded instead, which leaves a harmless relative reference.
TEST(Safety, BytesBeforeASchemeArePercentEncoded) {
  const Case cases[] = {
      {"[a](<&#x20;javascript:x>)", "<p><a href=\"%20javascript:x\">a</a></p>\n"},
      {"[a](<&#x09;javascript:x>)", "<p><a href=\"%09javascript:x\">a</a></p>\n"},
      {"[a](<&#x0A;javascript:x>)", "<p><a href=\"%0Ajavascript:x\">a</a></p>\n"},
      {"[a](<&#1;javascript:x>)", "<p><a href=\"%01javascript:x\">a</a></p>\n"},
      {"[a](&#0;javascript:x)", "<p><a href=\"%EF%BF%BDjavascript:x\">a</a></p>\n"},
      {"[a](java&#9;script:x)", "<p><a href=\"java%09script:x\">a</a></p>\n"},
      {"[a](\\javascript:x)", "<p><a href=\"%5Cjavascript:x\">a</a></p>\n"},
      {"[a](javascript%3Ax)", "<p><a href=\"javascript%3Ax\">a</a></p>\n"},
  };
  expect_all(cases, sizeof cases / sizeof cases[0]);
}

TEST(Safety, OnlyRasterDataImagesPass) {
  const Case cases[] = {
      {"![a](data:image/png;base64,AAAA) ![b](DATA:image/GIF;x) ![c](data:image/webp) "
       "![d](data:image/jpeg)",
       "<p><img src=\"data:image/png;base64,AAAA\" alt=\"a\" /> <img src=\"DATA:image/GIF;x\" "
       "alt=\"b\" /> <img src=\"data:image/webp\" alt=\"c\" /> <img src=\"data:image/jpeg\" "
       "alt=\"d\" /></p>\n"},
      {"![a](<data:image/svg+xml;base64,PHN2Zz4=>) ![b](data:text/html;base64,PHNjcmlwdD4=) "
       "[c](data:text/html,x)",
       "<p><img src=\"\" alt=\"a\" /> <img src=\"\" alt=\"b\" /> <a href=\"\">c</a></p>\n"},
      // Inline svg markup cannot form a bare destination; its tag is raw HTML.
      {"![i](data:image/svg+xml,<svg onload=alert(1)>)",
       "<p>![i](data:image/svg+xml,<!-- raw HTML omitted -->)</p>\n"},
  };
  expect_all(cases, sizeof cases / sizeof cases[0]);
}

TEST(Safety, AttributeValuesCannotBeLeft) {
  const Case cases[] = {
      {"[t](/u \"a\\\" onmouseover=\\\"x\")",
       "<p><a href=\"/u\" title=\"a&quot; onmouseover=&quot;x\">t</a></p>\n"},
      {"[t](/u 'a\" b=\"c')", "<p><a href=\"/u\" title=\"a&quot; b=&quot;c\">t</a></p>\n"},
      {"[t](</u\" onclick=\"x>)", "<p><a href=\"/u%22%20onclick=%22x\">t</a></p>\n"},
      {"[t](/u'x)", "<p><a href=\"/u&#x27;x\">t</a></p>\n"},
      {"![<img src=x onerror=alert(1)>](/i)",
       "<p><img src=\"/i\" alt=\"&lt;img src=x onerror=alert(1)&gt;\" /></p>\n"},
      {"![*a* `<c>` [l](/u) <b>raw</b> ![n](/j)](/i \"t\\\"x\")",
       "<p><img src=\"/i\" alt=\"a &lt;c&gt; l &lt;b&gt;raw&lt;/b&gt; n\" title=\"t&quot;x\" "
       "/></p>\n"},
      {"```\"><script>x\ncode\n```",
       "<pre><code class=\"language-&quot;&gt;&lt;script&gt;x\">code\n</code></pre>\n"},
  };
  expect_all(cases, sizeof cases / sizeof cases[0]);
}

TEST(Safety, RawHtmlIsOmittedAndDecodedTextEscaped) {
  const Case cases[] = {
      {"<script>\nalert(1)\n</script>", "<!-- raw HTML omitted -->\n"},
      {"<img src=x onerror=alert(1)>", "<!-- raw HTML omitted -->\n"},
      {"[<b>x</b>](/u) ~~<s>~~",
       "<p><a href=\"/u\"><!-- raw HTML omitted -->x<!-- raw HTML omitted --></a> <s><!-- raw "
       "HTML omitted --></s></p>\n"},
      {"&lt;script&gt;alert(1)&lt;/script&gt; &#60;b&#62;",
       "<p>&lt;script&gt;alert(1)&lt;/script&gt; &lt;b&gt;</p>\n"},
      {"a <!-- x --> b <?php x ?> <![CDATA[y]]> <!DOCTYPE z>",
       "<p>a <!-- raw HTML omitted --> b <!-- raw HTML omitted --> <!-- raw HTML omitted --> "
       "<!-- raw HTML omitted --></p>\n"},
  };
  expect_all(cases, sizeof cases / sizeof cases[0]);
}

TEST(Safety, RawHtmlOptionPassesMarkupAndSchemesThrough) {
  EXPECT_EQ(to_html("<b>x</b> [a](javascript:x)", SKRIB_OPT_RAW_HTML),
            "<p><b>x</b> <a href=\"javascript:x\">a</a></p>\n");
}

// Trees built through the node API skip the parser's trimming and decoding:
// the renderer alone must keep them safe.
TEST(Safety, HandBuiltLinksAreCheckedByTheRenderer) {
  struct {
    const char *url;
    const char *title;
    const char *html;
  } cases[] = {
      {"JavaScript:x", "t", "<p><a href=\"\" title=\"t\">a</a></p>\n"},
      {" javascript:x", "\"><script>",
       "<p><a href=\"%20javascript:x\" "
       "title=\"&quot;&gt;&lt;script&gt;\">a</a></p>\n"},
      {"\x01javascript:x", nullptr, "<p><a href=\"%01javascript:x\">a</a></p>\n"},
      {"java\nscript:x", nullptr, "<p><a href=\"java%0Ascript:x\">a</a></p>\n"},
      {"/u\"><script>", nullptr, "<p><a href=\"/u%22%3E%3Cscript%3E\">a</a></p>\n"},
  };
  for (const auto &c : cases) {
    skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
    skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
    skrib_node *link = skrib_node_new(SKRIB_NODE_LINK);
    skrib_node *text = skrib_node_new(SKRIB_NODE_TEXT);
    ASSERT_TRUE(skrib_node_set_url(link, c.url));
    if (c.title) {
      ASSERT_TRUE(skrib_node_set_title(link, c.title));
    }
    ASSERT_TRUE(skrib_node_set_literal(text, "a"));
    ASSERT_TRUE(skrib_node_append_child(link, text));
    ASSERT_TRUE(skrib_node_append_child(para, link));
    ASSERT_TRUE(skrib_node_append_child(doc, para));
    char *html = skrib_render_html(doc, SKRIB_OPT_DEFAULT);
    EXPECT_STREQ(html, c.html) << c.url;
    free(html);
    skrib_node_free(doc);
  }
}

} // namespace
