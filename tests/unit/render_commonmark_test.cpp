// Markdown output: whole documents, escaping, list markers and tightness,
// code fences and spans, link forms, breaks, wrapping and list numbering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "render_support.h"
#include "skrib.h"
#include "test_support.h"
#include "tree/node.h"

namespace {

using skrib_test::take;

std::string md_to_cm(const char *md, int options = 0, int width = 0) {
  return skrib_test::render_markdown(skrib_render_commonmark, md, options, width);
}

skrib_node *node(skrib_node_type type) { return skrib_node_new(type); }

skrib_node *with_literal(skrib_node_type type, const char *literal) {
  skrib_node *n = node(type);
  skrib_node_set_literal(n, literal);
  return n;
}

skrib_node *text(const char *literal) { return with_literal(SKRIB_NODE_TEXT, literal); }

skrib_node *add(skrib_node *parent, skrib_node *child) {
  EXPECT_EQ(skrib_node_append_child(parent, child), 1);
  return child;
}

skrib_node *link(skrib_node_type type, const char *url, const char *title) {
  skrib_node *n = node(type);
  skrib_node_set_url(n, url);
  skrib_node_set_title(n, title);
  return n;
}

// document(paragraph(inline)) rendered; the tree is freed.
std::string in_paragraph(skrib_node *inline_node, int options = 0, int width = 0) {
  skrib_node *doc = node(SKRIB_NODE_DOCUMENT);
  add(add(doc, node(SKRIB_NODE_PARAGRAPH)), inline_node);
  std::string out = take(skrib_render_commonmark(doc, options, width));
  skrib_node_free(doc);
  return out;
}

TEST(RenderCommonmark, WholeDocuments) {
  struct Case {
    const char *md;
    const char *want;
  };
  const Case cases[] = {
      {"", "\n"},
      {"# Title\nbody\n", "# Title\n\nbody\n"},
      {"- a\n- b\n", "  - a\n  - b\n"},
      {"- a\n\n- b\n", "  - a\n\n  - b\n"},
      {"- a\n* b\n", "  - a\n\n<!-- end list -->\n\n  - b\n"},
      {"9. a\n   x\n1. b\n2. c\n", "9.  a\n    x\n10. b\n11. c\n"},
      {"3) a\n", "3)  a\n"},
      {"> a\n>\n> b\n", "> a\n> \n> b\n"},
      {"> <div>\n>\n> b\n", "> \n> \n> <div>\n> \n> b\n"},
      {"> - a\n>   - b\n", ">   - a\n>       - b\n"},
      {"- ```\n  x\n  ```\n", "  - ``` \n    x\n    ```\n"},
      {"a\n\n---\n\nb\n", "a\n\n-----\n\nb\n"},
      {"<div>\nx\n</div>\n\npara\n", "<div>\nx\n</div>\n\npara\n"},
      {"*a* _b_ **c** ~d~\n", "*a* _b_ *c* ~d~\n"},
      {"a<span>b</span>\n", "a<span>b</span>\n"},
      {"Setext\nheading\n===\n", "# Setext heading\n"},
      // The blank line inside an item carries the item's indentation.
      {"- a\n\n  b\n- c\n", "  - a\n    \n    b\n\n  - c\n"},
      {"1. x\n2. y\n\npara\n", "1.  x\n2.  y\n\npara\n"},
      // A quote in a tight item keeps the blank line between its paragraphs.
      {"- > a\n  >\n  > b\n- c\n", "  - > a\n    > \n    > b\n  - c\n"},
      // A bullet list opening an item leaves the item's later blocks in it.
      {"- - a\n  - b\n\n  para\n", "  - - a\n    - b\n    \n    para\n"},
      {"1. - a\n   - b\n2. c\n", "1.  - a\n    - b\n2.  c\n"},
      // Nested bullets on one line alternate, so that no three hyphens
      // stand alone there, and a break opening an item uses a third sign.
      {"- - - x\n", "  - - * x\n"},
      {"+ + +\n", "  - - * \n"},
      {"- - - - x\n", "  - - * - x\n"},
      {"- * * *\n- - - ***\n", "  - _____\n  - - * _____\n"},
      // An HTML block may open an item, as a code block may.
      {"- <div>\n  x\n  </div>\n- c\n", "  - <div>\n    x\n    </div>\n  - c\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md_to_cm(c.md), c.want) << c.md;
}

TEST(RenderCommonmark, TextEscaping) {
  struct Case {
    const char *literal;
    int options;
    const char *want;
  };
  const Case cases[] = {
      {"*not emphasis* # [x]", 0, "\\*not emphasis\\* \\# \\[x\\]"},
      {"<a> \\ _ `", 0, "\\<a\\> \\\\ \\_ \\`"},
      {"1. x", 0, "1\\. x"},
      {"1) x", 0, "1\\) x"},
      {"12.", 0, "12\\."},
      {"1.5", 0, "1.5"},
      {"2+2 a-b c=d", 0, "2+2 a-b c=d"},
      {"+1", 0, "\\+1"},
      {"-a", 0, "\\-a"},
      {"=a", 0, "\\=a"},
      {"1-a", 0, "1-a"},
      {"a!", 0, "a\\!"},
      {"![x", 0, "\\!\\[x"},
      {"!a", 0, "!a"},
      {"&amp; & b", 0, "\\&amp; & b"},
      {"a\tb\x01", 0, "a&#9;b&#1;"},
      {"~a~ |{}$+", 0, "\\~a\\~ |{}$+"},
      {"\xC3\xA9*", 0, "\xC3\xA9\\*"},
      {"a--b... \"q' -x", 0, "a--b... \"q' -x"},
      {"a--b... \"q' -x", SKRIB_OPT_SMART_PUNCT, "a\\--b\\.\\.. \\\"q\\' -x"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(in_paragraph(text(c.literal), c.options), std::string(c.want) + "\n") << c.literal;
}

TEST(RenderCommonmark, LinkForms) {
  struct Case {
    skrib_node_type type;
    const char *url;
    const char *title;
    const char *child; // NULL: no child
    const char *want;
  };
  const Case cases[] = {
      {SKRIB_NODE_LINK, "ftp://x.y", "", "ftp://x.y", "<ftp://x.y>"},
      {SKRIB_NODE_LINK, "ftp://x.y", "t", "ftp://x.y", "[ftp://x.y](ftp://x.y \"t\")"},
      {SKRIB_NODE_LINK, "mailto:a@b.c", "", "a@b.c", "<a@b.c>"},
      {SKRIB_NODE_LINK, "mailto:a@b.c", "", "mailto:a@b.c", "[mailto:a@b.c](mailto:a@b.c)"},
      {SKRIB_NODE_LINK, "ftp://x", "", "docs", "[docs](ftp://x)"},
      {SKRIB_NODE_LINK, "page.html", "", "page.html", "[page.html](page.html)"},
      {SKRIB_NODE_LINK, "ftp://x", "", nullptr, "[](ftp://x)"},
      {SKRIB_NODE_LINK, "", "", "x", "[x]()"},
      {SKRIB_NODE_LINK, "a (b)<c>`\\", "", "x", "[x](a%20\\(b\\)\\<c\\>\\`\\\\)"},
      {SKRIB_NODE_LINK, "a\tb", "say \"hi\" <`\\>", "x",
       "[x](a%09b \"say \\\"hi\\\" \\<\\`\\\\\\>\")"},
      {SKRIB_NODE_IMAGE, "ftp://x.y", "", "ftp://x.y", "![ftp://x.y](ftp://x.y)"},
      {SKRIB_NODE_IMAGE, "i.png", "t", "alt", "![alt](i.png \"t\")"},
  };
  for (const Case &c : cases) {
    skrib_node *l = link(c.type, c.url, c.title);
    if (c.child)
      add(l, text(c.child));
    EXPECT_EQ(in_paragraph(l), std::string(c.want) + "\n") << c.url << " " << c.title;
  }
}

// The autolink's exit is delivered even though its children are skipped,
// and must add nothing; split text is merged before the comparison.
TEST(RenderCommonmark, AutolinkExitAndSplitText) {
  EXPECT_EQ(md_to_cm("<ftp://x>\n"), "<ftp://x>\n");
  EXPECT_EQ(md_to_cm("a <ftp://x> b\n"), "a <ftp://x> b\n");
  skrib_node *l = link(SKRIB_NODE_LINK, "ftp://x.y", "");
  add(l, text("ftp://"));
  add(l, text("x.y"));
  EXPECT_EQ(in_paragraph(l), "<ftp://x.y>\n");
}

TEST(RenderCommonmark, CodeSpans) {
  struct Case {
    const char *literal;
    const char *want;
  };
  const Case cases[] = {
      {"a", "`a`"},       {"a`b", "``a`b``"}, {"`x", "`` `x ``"},
      {" ", "` `"},       {"   ", "`   `"},   {"", "`  `"},
      {" a ", "`  a  `"}, {"``", "` `` `"},   {"a ``` `` ` b", "````a ``` `` ` b````"},
      {"x`", "`` x` ``"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(in_paragraph(with_literal(SKRIB_NODE_CODE, c.literal)), std::string(c.want) + "\n")
        << c.literal;
}

TEST(RenderCommonmark, CodeBlockFences) {
  struct Case {
    const char *literal;
    const char *info;
    const char *want;
  };
  const Case cases[] = {
      {"x\n", "", "``` \nx\n```\n"},
      {"x\n", "c++", "``` c++\nx\n```\n"},
      {"````\n", "", "````` \n````\n`````\n"},
      {"a ` b\n", "a`b", "~~~ a`b\na ` b\n~~~\n"},
      {"``````\n", "a`b", "~~~~~~~ a`b\n``````\n~~~~~~~\n"},
      {"", "", "``` \n```\n"},
  };
  for (const Case &c : cases) {
    skrib_node *doc = node(SKRIB_NODE_DOCUMENT);
    skrib_node *code = add(doc, with_literal(SKRIB_NODE_CODE_BLOCK, c.literal));
    skrib_node_set_fence_info(code, c.info);
    EXPECT_EQ(take(skrib_render_commonmark(doc, 0, 0)), c.want) << c.literal;
    skrib_node_free(doc);
  }
  // Inside a quote the fence lines and the literal's lines are all marked;
  // the blank line before the fence follows the quote's own marker.
  EXPECT_EQ(md_to_cm("> ```\n> a\n>\n> b\n> ```\n"), "> \n> \n> ``` \n> a\n> \n> b\n> ```\n");
}

// Invalid UTF-8 never cuts the text short: each bad byte is one U+FFFD, in
// text and in code alike.
TEST(RenderCommonmark, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(md_to_cm("caf\xE9 au *lait*\n"), "caf\xEF\xBF\xBD au *lait*\n");
  EXPECT_EQ(md_to_cm("```\na\xFF\xFE b\nc\n```\n"), "``` \na\xEF\xBF\xBD\xEF\xBF\xBD b\nc\n```\n");
  EXPECT_EQ(md_to_cm("`\xC3x` y\n"), "`\xEF\xBF\xBDx` y\n");
}

TEST(RenderCommonmark, Breaks) {
  struct Case {
    const char *md;
    int options;
    int width;
    const char *want;
  };
  const Case cases[] = {
      {"a\nb\n", 0, 0, "a\nb\n"},
      {"a\nb\n", SKRIB_OPT_NO_BREAKS, 0, "a b\n"},
      {"a\nb\n", SKRIB_OPT_HARD_BREAKS, 0, "a  \nb\n"},
      {"a\nb\n", 0, 20, "a b\n"},
      {"a  \nb\n", 0, 0, "a  \nb\n"},
      {"a  \nb\n", SKRIB_OPT_HARD_BREAKS, 0, "a\nb\n"},
      // The width is forced to 0 with hard breaks, so nothing wraps.
      {"aaaa bbbb cccc\n", SKRIB_OPT_HARD_BREAKS, 5, "aaaa bbbb cccc\n"},
      {"aaaa bbbb cccc\n", SKRIB_OPT_NO_BREAKS, 5, "aaaa bbbb cccc\n"},
      {"aaaa bbbb cccc\n", 0, 5, "aaaa\nbbbb\ncccc\n"},
      {"# aaaa bbbb cccc\n", 0, 5, "# aaaa bbbb cccc\n"},
      {"> aaaa bbbb cccc\n", 0, 8, "> aaaa\n> bbbb\n> cccc\n"},
      {"- aaaa bbbb cccc\n", 0, 8, "  - aaaa\n    bbbb\n    cccc\n"},
      {"aaaa 1. cccc\n", 0, 5, "aaaa 1.\ncccc\n"},
      // Nor before what would open a list item or a setext underline, also
      // when it comes from the write after the break point; the line runs
      // long instead.
      {"aaaa - b + c =\n", 0, 5, "aaaa -\nb + c =\n"},
      {"a `b *c` d\n", 0, 3, "a `b *c`\nd\n"},
      {"[aaaa](u) - b\n", 0, 4, "[aaaa](u) -\nb\n"},
      {"aaaa\n\\- b\n", 0, 5, "aaaa -\nb\n"},
      {"aaaa\n\\=\n", 0, 5, "aaaa =\n"},
      // Alone on the paragraph's first line the tag would open an HTML block.
      {"<span> bb cc\n", 0, 5, "<span> bb\ncc\n"},
      // Nor may a wrap move a tag to a line start (<div> would interrupt).
      {"a <div> bb\n", 0, 5, "a <div>\nbb\n"},
      // A hard break with nothing before it on its line is a backslash: two
      // spaces alone, or a bare line end, would read back as a blank line.
      {"a\n\\\nb\n", 0, 0, "a\n\\\nb\n"},
      {"a\n\\\nb\n", SKRIB_OPT_HARD_BREAKS, 0, "a  \n\\\nb\n"},
      {"> \\\n> b\n", 0, 0, "> \\\n> b\n"},
      // Short container markers start every line of a paragraph.
      {"> a\nb\n", 0, 0, "> a\n> b\n"},
      {"> aaaa bbbb\n", 0, 6, "> aaaa\n> bbbb\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md_to_cm(c.md, c.options, c.width), c.want)
        << c.md << " options " << c.options << " width " << c.width;
}

// Once the markers of the containers grow long, a paragraph's later lines
// are written as lazy continuation lines, so the output stays proportional to
// the input; the document reads back the same.
TEST(RenderCommonmark, DeepContainersContinueParagraphsLazily) {
  const std::string quotes(40, '>');
  const std::string md = quotes + " a\nb\nc d\n";
  for (int width : {0, 3}) {
    std::string cm = md_to_cm(md.c_str(), 0, width);
    std::string prefix;
    for (int i = 0; i < 40; i++)
      prefix += "> ";
    // Lazy lines start at column 0, so at width 3 "b c" fits on one.
    EXPECT_EQ(cm, prefix + (width ? "a\nb c\nd\n" : "a\nb\nc d\n")) << "width " << width;
    if (width == 0) { // wrapping moves the line ends, which shows in HTML
      char *html_in = skrib_markdown_to_html(md.data(), md.size(), 0);
      char *html_out = skrib_markdown_to_html(cm.data(), cm.size(), 0);
      EXPECT_STREQ(html_out, html_in);
      free(html_in);
      free(html_out);
    }
  }
}

// An empty item of a loose list keeps the blank line after it.
TEST(RenderCommonmark, EmptyItemOfALooseList) {
  EXPECT_EQ(md_to_cm("-\n\n- a\n"), "  - \n\n  - a\n");
}

TEST(RenderCommonmark, CustomNodesAndInlineRoot) {
  skrib_node *doc = node(SKRIB_NODE_DOCUMENT);
  skrib_node *block = add(doc, node(SKRIB_NODE_CUSTOM_BLOCK));
  skrib_node_set_on_enter(block, "{{");
  skrib_node_set_on_exit(block, "}}");
  skrib_node *para = add(block, node(SKRIB_NODE_PARAGRAPH));
  skrib_node *span = add(para, node(SKRIB_NODE_CUSTOM_INLINE));
  skrib_node_set_on_enter(span, "<<");
  skrib_node_set_on_exit(span, ">>");
  add(span, text("x"));
  EXPECT_EQ(take(skrib_render_commonmark(doc, 0, 0)), "{{\n\n<<x>>\n\n}}\n");
  // An inline root gets no final line feed.
  EXPECT_EQ(take(skrib_render_commonmark(span, 0, 0)), "<<x>>");
  skrib_node_free(doc);
}

TEST(RenderCommonmark, ItemRootKeepsItsNumber) {
  skrib_node *doc = skrib_parse_document("5. a\n6. b\n", 10, 0);
  skrib_node *second = skrib_node_last_child(skrib_node_first_child(doc));
  EXPECT_EQ(take(skrib_render_commonmark(second, 0, 0)), "6.  b\n");
  skrib_node_free(doc);
}

TEST(RenderCommonmark, ItemNumbersCostLinearTime) {
  skrib_node *small = skrib_test::long_ordered_list(10000);
  skrib_node *large = skrib_test::long_ordered_list(100000);
  std::string out = take(skrib_render_commonmark(large, 0, 0));
  EXPECT_NE(out.find("\n100000. a\n"), std::string::npos);
  // Linear growth gives about 10; counting predecessors gives about 100.
  EXPECT_LT(skrib_test::render_time_ratio(skrib_render_commonmark, small, large), 30);
  skrib_node_free(small);
  skrib_node_free(large);
}

} // namespace
