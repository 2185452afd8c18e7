// Front matter: when it opens and closes, what the tree keeps, every
// renderer's form, and feeding in pieces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "skrib.h"

namespace {

// Checks how a leading metadata block between fence lines is recognised, stored and written out.
// The tests parse Markdown strings with the option on, then inspect the first child of the tree or
// compare rendered output with exact strings. The same input also goes through one-pass conversion
// and through an incremental parser, which must agree with the whole parse. Trees, parsers and
// rendered strings belong to the test that obtained them, so each test frees them itself; the last
// test builds nodes by hand instead of parsing them.
constexpr int fm = SKRIB_OPT_FRONT_MATTER;

// Copies the rendered string before freeing it, so callers can use it inside an expression without
// leaking. A null result becomes an empty string and shows up as a failed comparison instead of a
// crash.
std::string take(char *s) {
  std::string out = s ? s : "";
  free(s);
  return out;
}

// The front matter's literal, or "(none)" when the document has none.
std::string front_matter_of(skrib_node *doc) {
  // Only the first child is examined, so front matter anywhere else in the tree would be reported
  // as "(none)".
  skrib_node *first = skrib_node_first_child(doc);
  if (skrib_node_get_type(first) != SKRIB_NODE_FRONT_MATTER)
    return "(none)";
  // The conversion to std::string copies the literal, so the result stays valid after the tree is
  // freed.
  return skrib_node_get_literal(first);
}

TEST(FrontMatter, OpensAndClosesOnlyAsTheRulesSay) {
  struct Case {
    const char *md;
    const char *front_matter;
    const char *html;
  } cases[] = {
      {"---\na: 1\n---\ntext\n", "a: 1\n", "<p>text</p>\n"},
      {"---   \na: 1\n...  \n", "a: 1\n", ""},
      {"---\n---\n", "", ""},
      {"---\n\n\n---\n", "\n\n", ""},
      // The byte-order mark comes before the first line.
      {"\xEF\xBB\xBF---\na\n---\nb", "a\n", "<p>b</p>\n"},
      {"---\r\na\r\n---\r\nb\r\n", "a\n", "<p>b</p>\n"},
      // Markdown inside is kept as it is, not parsed.
      {"---\n# h\n[x]: /u\n---\n[x]\n", "# h\n[x]: /u\n", "<p>[x]</p>\n"},
      // Only a later "---" or "..." closes; "..." never opens.
      {"---\na\n----\nb\n...\n", "a\n----\nb\n", ""},
      {"...\na\n...\n", "(none)", "<p>...\na\n...</p>\n"},
      // Not on the first line, or indented, or unclosed: no front matter.
      {"x\n---\na\n---\n", "(none)", "<h2>x</h2>\n<h2>a</h2>\n"},
      {" ---\na\n---\n", "(none)", "<hr />\n<h2>a</h2>\n"},
      {"---x\na\n---\n", "(none)", "<h2>---x\na</h2>\n"},
      {"---\n- a\n\n  b\n", "(none)", "<hr />\n<ul>\n<li>\n<p>a</p>\n<p>b</p>\n</li>\n</ul>\n"},
      {"---", "(none)", "<hr />\n"},
  };
  // Each row is checked along two paths: a parse followed by a render, and the one-pass
  // conversion. Both must give the same HTML.
  for (const Case &c : cases) {
    const std::string md = c.md;
    skrib_node *doc = skrib_parse_document(md.data(), md.size(), fm);
    EXPECT_EQ(front_matter_of(doc), c.front_matter) << md;
    EXPECT_EQ(take(skrib_render_html(doc, fm)), c.html) << md;
    skrib_node_free(doc);
    EXPECT_EQ(take(skrib_markdown_to_html(md.data(), md.size(), fm)), c.html) << md;
    // Unclosed or absent, the document parses as with the option off.
    if (std::string(c.front_matter) == "(none)") {
      // The option must have no effect when no block is found. For example, "---" alone gives a
      // thematic break with it on or off.
      EXPECT_EQ(take(skrib_markdown_to_html(md.data(), md.size(), 0)), c.html) << md;
    }
  }
}

TEST(FrontMatter, PositionsCountItsLines) {
  const std::string md = "---\na: 1\nb: 2\n---\n# T\n";
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), fm | SKRIB_OPT_SOURCEPOS);
  skrib_node *front = skrib_node_first_child(doc);
  EXPECT_EQ(skrib_node_get_start_line(front), 1);
  EXPECT_EQ(skrib_node_get_end_line(front), 4);
  EXPECT_EQ(skrib_node_get_start_line(skrib_node_next(front)), 5);
  EXPECT_EQ(take(skrib_render_html(doc, SKRIB_OPT_SOURCEPOS)),
            "<h1 data-sourcepos=\"5:1-5:3\">T</h1>\n");
  skrib_node_free(doc);
  // Given up, the held lines keep their own line numbers.
  const std::string open = "---\na\n\nb\n";
  doc = skrib_parse_document(open.data(), open.size(), fm);
  EXPECT_EQ(take(skrib_render_html(doc, SKRIB_OPT_SOURCEPOS)),
            "<hr data-sourcepos=\"1:1-1:3\" />\n<p data-sourcepos=\"2:1-2:1\">a</p>\n"
            "<p data-sourcepos=\"4:1-4:1\">b</p>\n");
  skrib_node_free(doc);
}

TEST(FrontMatter, EveryRendererForm) {
  const std::string md = "---\ntitle: <A & B>\n---\nbody\n";
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), fm);
  // The man, LaTeX and plain text forms leave the front matter out, so only the body appears.
  EXPECT_EQ(take(skrib_render_man(doc, 0, 0)), ".PP\nbody\n");
  EXPECT_EQ(take(skrib_render_latex(doc, 0, 0)), "body\n");
  EXPECT_EQ(take(skrib_render_plaintext(doc, 0, 0)), "body\n");
  const std::string xml = take(skrib_render_xml(doc, 0));
  EXPECT_NE(xml.find("<front_matter xml:space=\"preserve\">title: &lt;A &amp; B&gt;\n"
                     "</front_matter>"),
            std::string::npos)
      << xml;
  // CommonMark writes the literal unescaped between fences and puts a blank line before the body.
  // Parsing that output again must give back the same literal.
  const std::string cm = take(skrib_render_commonmark(doc, 0, 0));
  EXPECT_EQ(cm, "---\ntitle: <A & B>\n---\n\nbody\n");
  skrib_node *again = skrib_parse_document(cm.data(), cm.size(), fm);
  EXPECT_EQ(front_matter_of(again), "title: <A & B>\n");
  skrib_node_free(again);
  skrib_node_free(doc);
}

TEST(FrontMatter, PiecesOfAnySizeGiveTheSameTree) {
  const std::string docs[] = {
      "---\ntitle: x\r\nlist:\n  - a\n...\n# H\n",
      "---\na\n---",
      "---\nnever closed\n\n- item\n",
  };
  for (const std::string &md : docs) {
    skrib_node *whole = skrib_parse_document(md.data(), md.size(), fm);
    // The tree from a single feed is the reference. Rendering it as XML with positions makes a
    // difference in structure, text or line numbers visible in one string comparison.
    const std::string want = take(skrib_render_xml(whole, SKRIB_OPT_SOURCEPOS));
    skrib_node_free(whole);
    for (size_t piece = 1; piece <= 4; piece++) {
      skrib_parser *parser = skrib_parser_new(fm);
      // The last piece may be shorter: the nine bytes of the second document go in as 4, 4 and 1
      // when the piece size is 4. Size 1 is the one that separates the "\r" from the "\n" in the
      // first document.
      for (size_t at = 0; at < md.size(); at += piece)
        skrib_parser_feed(parser, md.data() + at, md.size() - at < piece ? md.size() - at : piece);
      skrib_node *doc = skrib_parser_finish(parser);
      EXPECT_EQ(take(skrib_render_xml(doc, SKRIB_OPT_SOURCEPOS)), want) << piece << ": " << md;
      skrib_parser_free(parser);
      // The finished tree is separate from its parser, so each needs its own free.
      skrib_node_free(doc);
    }
  }
}

TEST(FrontMatter, TreeRulesAndInvalidUtf8) {
  skrib_node *front = skrib_node_new(SKRIB_NODE_FRONT_MATTER);
  EXPECT_STREQ(skrib_node_get_type_string(front), "front_matter");
  EXPECT_TRUE(skrib_node_is_block(front));
  EXPECT_TRUE(skrib_node_is_leaf(front));
  EXPECT_TRUE(skrib_node_set_literal(front, "a: b\n"));
  skrib_node *quote = skrib_node_new(SKRIB_NODE_BLOCK_QUOTE);
  // A refused append leaves the node without a parent and still owned by the test, which is why it
  // can be attached to the document below. From then on, freeing the document frees it too.
  EXPECT_FALSE(skrib_node_append_child(quote, front));
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  EXPECT_TRUE(skrib_node_append_child(doc, front));
  // The literal holds only the content; the renderer supplies both fences. With no body after it,
  // no blank line follows the closing fence.
  EXPECT_EQ(take(skrib_render_commonmark(doc, 0, 0)), "---\na: b\n---\n");
  skrib_node_free(quote);
  skrib_node_free(doc);

  const std::string bad = "---\na\xFF\n---\n";
  // The UTF-8 check applies inside front matter as well: the lone byte FF is replaced by U+FFFD,
  // which is EF BF BD in UTF-8.
  doc = skrib_parse_document(bad.data(), bad.size(), fm | SKRIB_OPT_CHECK_UTF8);
  EXPECT_EQ(front_matter_of(doc), "a\xEF\xBF\xBD\n");
  skrib_node_free(doc);
}

} // namespace
