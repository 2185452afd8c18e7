// Math spans: the dollar rules, precedence against other inlines, every
// renderer's form and the tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "skrib.h"

namespace {

constexpr int math = SKRIB_OPT_MATH;

std::string take(char *s) {
  std::string out = s ? s : "";
  free(s);
  return out;
}

std::string html(const std::string &md, int options = math) {
  return take(skrib_markdown_to_html(md.data(), md.size(), options));
}

// The paragraph's HTML without <p> and </p>\n.
std::string inline_html(const std::string &md) {
  std::string out = html(md);
  if (out.rfind("<p>", 0) == 0 && out.size() >= 8)
    out = out.substr(3, out.size() - 8);
  return out;
}

#define IN(x) "<span class=\"math inline\">\\(" x "\\)</span>"
#define DI(x) "<span class=\"math display\">\\[" x "\\]</span>"

TEST(Math, DollarRules) {
  struct Case {
    const char *md;
    const char *html;
  } cases[] = {
      {"$x$", IN("x")},
      {"$$x$$", DI("x")},
      {"$$ x $$", DI(" x ")}, // display math has no blank rule
      {"$$$x$$$", "$$$x$$$"}, // three or more are text
      {"$$$$", "$$$$"},
      {"$ x$", "$ x$"}, // no blank after the opener
      {"$\tx$", "$\tx$"},
      {"$x $", "$x $"},           // no blank before the closer
      {"$x$1", "$x$1"},           // no digit after the closer
      {"$x$1 $y$", IN("x$1 $y")}, // ... so a later run closes
      {"$5 and $10", "$5 and $10"},
      {"$a$$b$", IN("a$$b")},        // $$ inside $ is content
      {"$$a$b$$", DI("a$b")},        // and $ inside $$
      {"$$a$$$b$$", DI("a$$$b")},    // a run of three closes nothing
      {"\\$x$", "$x$"},              // an escaped dollar opens nothing
      {"$a\\$b$", IN("a\\") "b$"},   // no escapes inside: \ is content
      {"$`x`$", IN("`x`")},          // math first: the backticks are content
      {"`$x$`", "<code>$x$</code>"}, // code first: the dollars are code
      {"$a`b$c`", IN("a`b") "c`"},
      {"`a$b`c$", "<code>a$b</code>c$"},
      {"$*a*$ *$b$*", IN("*a*") " <strong>" IN("b") "</strong>"},
      {"_$a$_", "<em>" IN("a") "</em>"},
      {"[$a$](/u)", "<a href=\"/u\">" IN("a") "</a>"},
      {"[a $b](/u)$", "[a " IN("b](/u)")}, // math starts first, as code does
      {"$<b>&amp;$", IN("&lt;b&gt;&amp;amp;")},
      {"$", "$"},
      {"$$", "$$"},
      {"$a", "$a"},
      {"$$a", "$$a"},
      {"a$", "a$"},
      {"$a\nb$", IN("a\nb")}, // content keeps its line endings
      {"$$\na\n$$", DI("\na\n")},
      {"x$a$y", "x" IN("a") "y"},
      {"€$a$€", "€" IN("a") "€"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(inline_html(c.md), c.html) << c.md;
  // Without the option every dollar is text.
  EXPECT_EQ(html("$x$ $$y$$", 0), "<p>$x$ $$y$$</p>\n");
}

TEST(Math, TreeAndPositions) {
  const std::string md = "a $b$\n$$c\nd$$ e";
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), math | SKRIB_OPT_SOURCEPOS);
  skrib_node *para = skrib_node_first_child(doc);
  skrib_node *inl = skrib_node_next(skrib_node_first_child(para));
  ASSERT_EQ(skrib_node_get_type(inl), SKRIB_NODE_MATH);
  EXPECT_STREQ(skrib_node_get_type_string(inl), "math");
  EXPECT_STREQ(skrib_node_get_literal(inl), "b");
  EXPECT_EQ(skrib_node_get_math_display(inl), 0);
  EXPECT_EQ(skrib_node_get_start_column(inl), 3);
  EXPECT_EQ(skrib_node_get_end_column(inl), 5);
  skrib_node *disp = skrib_node_next(skrib_node_next(inl));
  ASSERT_EQ(skrib_node_get_type(disp), SKRIB_NODE_MATH);
  EXPECT_STREQ(skrib_node_get_literal(disp), "c\nd");
  EXPECT_EQ(skrib_node_get_math_display(disp), 1);
  EXPECT_EQ(skrib_node_get_start_line(disp), 2);
  EXPECT_EQ(skrib_node_get_end_line(disp), 3);
  EXPECT_EQ(skrib_node_get_end_column(disp), 3);
  // The text after it is on line 3, past the closer.
  skrib_node *after = skrib_node_next(disp);
  EXPECT_EQ(skrib_node_get_start_line(after), 3);
  EXPECT_EQ(skrib_node_get_start_column(after), 4);
  skrib_node_free(doc);

  EXPECT_EQ(skrib_node_get_math_display(nullptr), 0);
  EXPECT_EQ(skrib_node_set_math_display(nullptr, 1), 0);
  skrib_node *text = skrib_node_new(SKRIB_NODE_TEXT);
  EXPECT_EQ(skrib_node_set_math_display(text, 1), 0);
  skrib_node *m = skrib_node_new(SKRIB_NODE_MATH);
  EXPECT_TRUE(skrib_node_is_inline(m));
  EXPECT_TRUE(skrib_node_is_leaf(m));
  EXPECT_EQ(skrib_node_set_math_display(m, 5), 1);
  EXPECT_EQ(skrib_node_get_math_display(m), 1);
  EXPECT_EQ(skrib_node_set_literal(m, "x^2"), 1);
  skrib_node *p = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  EXPECT_EQ(skrib_node_append_child(p, m), 1);
  EXPECT_EQ(skrib_node_append_child(p, text), 1);
  EXPECT_EQ(take(skrib_render_html(p, 0)), "<p>" DI("x^2") "</p>\n");
  skrib_node_free(p);
}

TEST(Math, EveryRendererForm) {
  const std::string md = "Let $a_1 < b$ and $$\\sum_{i} x$$ be, at $5 & more.\n";
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), math);
  EXPECT_EQ(take(skrib_render_latex(doc, 0, 0)),
            "Let $a_1 < b$ and \\[\\sum_{i} x\\] be, at \\$5 \\& more.\n");
  EXPECT_EQ(take(skrib_render_man(doc, 0, 0)),
            ".PP\nLet a_1 < b and \\esum_{i} x be, at $5 & more.\n");
  EXPECT_EQ(take(skrib_render_plaintext(doc, 0, 0)),
            "Let a_1 < b and \\sum_{i} x be, at $5 & more.\n");
  const std::string xml = take(skrib_render_xml(doc, 0));
  EXPECT_NE(xml.find("<math xml:space=\"preserve\">a_1 &lt; b</math>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<math display=\"true\" xml:space=\"preserve\">\\sum_{i} x</math>"),
            std::string::npos)
      << xml;
  // Written back, the math is kept and lone dollars escaped, so it parses
  // to the same tree.
  const std::string cm = take(skrib_render_commonmark(doc, math, 0));
  EXPECT_EQ(cm, "Let $a_1 < b$ and $$\\sum_{i} x$$ be, at \\$5 & more.\n");
  EXPECT_EQ(html(cm), take(skrib_render_html(doc, 0)));
  skrib_node_free(doc);
}

TEST(Math, InHeadingsAndTables) {
  EXPECT_EQ(html("# Area $r^2$\n", math | SKRIB_OPT_HEADING_IDS),
            "<h1 id=\"area-r2\">Area " IN("r^2") "</h1>\n");
  EXPECT_EQ(html("| a |\n| - |\n| $x$ |\n", math | SKRIB_OPT_TABLE),
            "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>" IN(
                "x") "</td>\n</tr>\n</tbody>\n</table>\n");
}

} // namespace
