// man page output: requests per block, item indentation by .RS/.RE, fonts,
// roff escaping, breaks, wrapping and list numbering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "render_support.h"
#include "skrib.h"
#include "tree/node.h"

namespace {

using skrib_test::take;

std::string md_to_man(const char *md, int options = 0, int width = 0) {
  return skrib_test::render_markdown(skrib_render_man, md, options, width);
}

TEST(RenderMan, Documents) {
  struct Case {
    const char *md;
    const char *want;
  };
  const Case cases[] = {
      {"", "\n"},
      {"# NAME\ntext\n", ".SH\nNAME\n.PP\ntext\n"},
      {"### Sub\n", ".SS\nSub\n"},
      {"- a\n", ".IP \\[bu] 2\na\n"},
      {"- a\n\n  b\n", ".IP \\[bu] 2\na\n.RS\n.PP\nb\n.RE\n"},
      {"3. a\n4. b\n", ".IP \"3.\" 4\na\n.IP \"4.\" 4\nb\n"},
      {"- a\n  1. b\n", ".IP \\[bu] 2\na\n.RS\n.IP \"1.\" 4\nb\n.RE\n"},
      {"> q\n", ".RS\n.PP\nq\n.RE\n"},
      {"---\n", ".PP\n  *  *  *  *  *\n"},
      {"```\n.a\nb-c\n```\n", ".IP\n.nf\n\\f[C]\n\\&.a\nb\\-c\n\\f[]\n.fi\n"},
      {"*a _b_*\n", ".PP\n\\f[B]a \\f[I]b\\f[]\\f[]\n"},
      {"a `c-d` e\n", ".PP\na \\f[C]c\\-d\\f[] e\n"},
      {"[docs](x)\n", ".PP\ndocs (x)\n"},
      {"![alt *x*](i.png)\n", ".PP\n[IMAGE: alt \\f[B]x\\f[]]\n"},
      {"a  \nb\n", ".PP\na\n.PD 0\n.P\n.PD\nb\n"},
      {"~gone~ a\n\n<div>\nx\n</div>\n", ".PP\ngone a\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md_to_man(c.md), c.want) << c.md;
}

TEST(RenderMan, Escaping) {
  struct Case {
    const char *md;
    const char *want;
  };
  const Case cases[] = {
      {"a-b \\\\ c\n", "a\\-b \\e c"},
      {"\\.x .y\n", "\\&.x .y"},
      {"'x 'y\n", "\\&'x 'y"},
      {"\xE2\x80\x93\xE2\x80\x94\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D",
       "\\[en]\\[em]\\[oq]\\[cq]\\[lq]\\[rq]"},
      // Outside ASCII, groff's Unicode escapes, which read the same with or
      // without an input encoding; invalid bytes become U+FFFD and the text
      // goes on; control characters are no text.
      {"\xC3\xA9\" \xE2\x9C\x94 \xF0\x9F\x8E\x89", "\\[u00E9]\" \\[u2714] \\[u1F389]"},
      {"caf\xE9 au lait", "caf\\[uFFFD] au lait"},
      {"a\x01"
       "b",
       "a\\[uFFFD]b"},
      // A period after a soft break starts a line and is escaped there.
      {"a\n.b\n", "a\n\\&.b"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md_to_man(c.md), std::string(".PP\n") + c.want + "\n") << c.md;
}

// Every line of literal text that starts with a period or an apostrophe
// is escaped, or roff would read it as a request and drop it.
TEST(RenderMan, EveryLiteralLineIsEscaped) {
  EXPECT_EQ(md_to_man("```\n.a\n'b'\nc\n.d\n```\n"),
            ".IP\n.nf\n\\f[C]\n\\&.a\n\\&'b'\nc\n\\&.d\n\\f[]\n.fi\n");
  // Text nodes built with line feeds in them too.
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node *text = skrib_node_new(SKRIB_NODE_TEXT);
  skrib_node_set_literal(text, "x\n.TH y\n'z");
  skrib_node_append_child(doc, para);
  skrib_node_append_child(para, text);
  EXPECT_EQ(take(skrib_render_man(doc, 0, 0)), ".PP\nx\n\\&.TH y\n\\&'z\n");
  skrib_node_free(doc);
}

TEST(RenderMan, BreaksAndWrapping) {
  struct Case {
    const char *md;
    int options;
    int width;
    const char *want;
  };
  const Case cases[] = {
      {"a\nb\n", 0, 0, "a\nb"},
      {"a\nb\n", SKRIB_OPT_NO_BREAKS, 0, "a b"},
      {"a\nb\n", SKRIB_OPT_HARD_BREAKS, 0, "a\n.PD 0\n.P\n.PD\nb"},
      {"a\nb\n", 0, 10, "a b"},
      {"aaaa bbbb cccc\n", 0, 5, "aaaa\nbbbb\ncccc"},
      {"aaaa bbbb cccc\n", SKRIB_OPT_NO_BREAKS, 5, "aaaa bbbb cccc"},
      // A period or quote moved to a line start would read as a request.
      {"aaaa .b 'c dd\n", 0, 5, "aaaa .b 'c\ndd"},
      {"aaaa\n.b\n", 0, 5, "aaaa .b"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md_to_man(c.md, c.options, c.width), std::string(".PP\n") + c.want + "\n")
        << c.md << " options " << c.options << " width " << c.width;
}

skrib_node *text(const char *s) {
  skrib_node *n = skrib_node_new(SKRIB_NODE_TEXT);
  skrib_node_set_literal(n, s);
  return n;
}

TEST(RenderMan, CustomNodes) {
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *block = skrib_node_new(SKRIB_NODE_CUSTOM_BLOCK);
  skrib_node_set_on_enter(block, ".B1");
  skrib_node_set_on_exit(block, ".B2");
  skrib_node_append_child(doc, block);
  skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node_append_child(block, para);
  skrib_node *span = skrib_node_new(SKRIB_NODE_CUSTOM_INLINE);
  skrib_node_set_on_enter(span, "<");
  skrib_node_set_on_exit(span, ">");
  skrib_node_append_child(para, span);
  skrib_node_append_child(span, text("x"));
  EXPECT_EQ(take(skrib_render_man(doc, 0, 0)), ".B1\n.PP\n<x>\n.B2\n");
  skrib_node_free(doc);
}

TEST(RenderMan, ItemNumbersCostLinearTime) {
  skrib_node *small = skrib_test::long_ordered_list(10000);
  skrib_node *large = skrib_test::long_ordered_list(100000);
  std::string out = take(skrib_render_man(large, 0, 0));
  EXPECT_NE(out.find(".IP \"100000.\" 4\na\n"), std::string::npos);
  // Linear growth gives about 10; counting predecessors gives about 100.
  EXPECT_LT(skrib_test::render_time_ratio(skrib_render_man, small, large), 30);
  skrib_node_free(small);
  skrib_node_free(large);
}

} // namespace

namespace {

// A header row whose next sibling is no row (a custom block takes any
// child): the rule after the header rows is written, and nothing reads the
// sibling as a row.
TEST(RenderMan, HeaderRowBeforeAnotherKindOfNode) {
  skrib_node *custom = skrib_node_new(SKRIB_NODE_CUSTOM_BLOCK);
  skrib_node *row = skrib_node_new(SKRIB_NODE_TABLE_ROW);
  ASSERT_EQ(skrib_node_set_table_row_header(row, 1), 1);
  ASSERT_EQ(skrib_node_append_child(row, skrib_node_new(SKRIB_NODE_TABLE_CELL)), 1);
  // Display math keeps a true where a row keeps its header flag.
  skrib_node *math = skrib_node_new(SKRIB_NODE_MATH);
  ASSERT_EQ(skrib_node_set_math_display(math, 1), 1);
  ASSERT_EQ(skrib_node_append_child(custom, row), 1);
  ASSERT_EQ(skrib_node_append_child(custom, math), 1);
  EXPECT_EQ(take(skrib_render_man(row, 0, 0)), "_\n");
  EXPECT_EQ(take(skrib_render_latex(row, 0, 0)), " \\\\\n\\hline\n");
  skrib_node_free(custom);
}

} // namespace
