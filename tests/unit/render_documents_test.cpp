// Complete documents (HTML5, man pages with .TH, LaTeX with its preamble),
// plain text output, and NULL roots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "render_support.h"
#include "skrib.h"

namespace {

using skrib_test::take;

// Owns one parsed tree for the length of a test: the destructor frees root on each way out, even
// when an ASSERT returns early. Pass it by reference, since two copies would free the same root.
struct Doc {
  skrib_node *root;
  explicit Doc(const char *md) : root(skrib_parse_document(md, strlen(md), 0)) {}
  ~Doc() { skrib_node_free(root); }
};

// The standalone forms must give null as well, not a document shell around an empty body, even
// when a title is passed.
TEST(RenderDocuments, NullRootGivesNull) {
  EXPECT_EQ(skrib_render_html(nullptr, 0), nullptr);
  EXPECT_EQ(skrib_render_xml(nullptr, 0), nullptr);
  EXPECT_EQ(skrib_render_commonmark(nullptr, 0, 0), nullptr);
  EXPECT_EQ(skrib_render_man(nullptr, 0, 0), nullptr);
  EXPECT_EQ(skrib_render_latex(nullptr, 0, 0), nullptr);
  EXPECT_EQ(skrib_render_plaintext(nullptr, 0, 0), nullptr);
  EXPECT_EQ(skrib_render_html_standalone(nullptr, 0, "t", nullptr), nullptr);
  EXPECT_EQ(skrib_render_man_standalone(nullptr, 0, 0, "t", "1", "d"), nullptr);
  EXPECT_EQ(skrib_render_latex_standalone(nullptr, 0, 0), nullptr);
}

TEST(RenderDocuments, HtmlStandalone) {
  Doc d("intro\n\n## The *first* <b>&</b> heading\n\n# second\n");
  // The body is rendered on its own first, so the comparisons below pin only what the standalone
  // form puts around it.
  const std::string body = take(skrib_render_html(d.root, 0));
  const std::string head = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
  const std::string foot = "</body>\n</html>\n";
  // The title comes from the first heading, as text, escaped.
  EXPECT_EQ(take(skrib_render_html_standalone(d.root, 0, nullptr, nullptr)),
            head + "<title>The first &amp; heading</title>\n</head>\n<body>\n" + body + foot);
  // A title passed in wins over the heading. The two strings are escaped differently: < in the
  // title becomes an entity, while the space and the quote in the stylesheet address are
  // percent-encoded.
  EXPECT_EQ(take(skrib_render_html_standalone(d.root, 0, "a<b", "s t.css\"")),
            head +
                "<title>a&lt;b</title>\n<link rel=\"stylesheet\" href=\"s%20t.css%22\">\n"
                "</head>\n<body>\n" +
                body + foot);
  // With no title and no heading to take one from, the title element is still written, but empty.
  Doc none("no heading\n");
  EXPECT_NE(
      take(skrib_render_html_standalone(none.root, 0, nullptr, nullptr)).find("<title></title>"),
      std::string::npos);
}

TEST(RenderDocuments, ManStandalone) {
  Doc d("# skrib \"tool\"\n\ntext\n");
  const std::string body = take(skrib_render_man(d.root, 0, 0));
  // A null title falls back to the heading and a null section to "1". Double quotes become \(dq,
  // because a bare one would end the quoted .TH argument.
  EXPECT_EQ(take(skrib_render_man_standalone(d.root, 0, 0, nullptr, nullptr, "2024-05-31")),
            ".TH \"skrib \\(dqtool\\(dq\" \"1\" \"2024-05-31\"\n" + body);
  // A backslash becomes \e and the three bytes of U+2714 become \[u2714]. A null date leaves the
  // third argument out instead of writing an empty one.
  EXPECT_EQ(take(skrib_render_man_standalone(d.root, 0, 0, "a\\b \xE2\x9C\x94", "3p", nullptr)),
            ".TH \"a\\eb \\[u2714]\" \"3p\"\n" + body);
}

TEST(RenderDocuments, LatexStandalone) {
  Doc d("# T\n\n- a\n");
  const std::string out = take(skrib_render_latex_standalone(d.root, 0, 0));
  const std::string preamble = skrib_latex_preamble();
  // This has to be an ASSERT: substr below throws if the output is shorter than the preamble.
  ASSERT_EQ(out.compare(0, preamble.size(), preamble), 0);
  EXPECT_EQ(out.substr(preamble.size()), "\\begin{document}\n\n" +
                                             take(skrib_render_latex(d.root, 0, 0)) +
                                             "\n\\end{document}\n");
  for (const char *needed : {"\\documentclass", "fontspec", "hyperref", "graphicx", "alltt"})
    EXPECT_NE(preamble.find(needed), std::string::npos) << needed;
}

TEST(RenderPlaintext, Documents) {
  struct Case {
    const char *md;
    const char *want;
  };
  // Thematic breaks, raw HTML blocks and inline tags leave nothing behind, and link and image
  // addresses are dropped while their text stays. Entities come out decoded, so &amp; is a plain
  // &.
  const Case cases[] = {
      {"", "\n"},
      {"# Title *x*\n\npara `code` [link](/u) ![alt *t*](/i)\n",
       "Title x\n\npara code link alt t\n"},
      // Tight items on lines of their own; a loose list keeps blank lines;
      // a list stands apart from the paragraph before it.
      {"intro\n- a\n- b\n  1. c\n\nafter\n", "intro\n\na\nb\nc\n\nafter\n"},
      {"- a\n\n- b\n", "a\n\nb\n"},
      {"> q *e* ~s~\n>\n> r\n", "q e s\n\nr\n"},
      {"```\n.x <y>\n\n z\n```\n***\n<div>raw</div>\n\nx <b>y</b> &amp;\n",
       ".x <y>\n\n z\n\nx y &\n"},
      {"a\nb  \nc\n", "a\nb\nc\n"},
      {"caf\xE9\n", "caf\xEF\xBF\xBD\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(skrib_test::render_markdown(skrib_render_plaintext, c.md), c.want) << c.md;
}

TEST(RenderPlaintext, BreaksAndWrapping) {
  const char *md = "aaaa bbbb\ncccc dddd\n";
  EXPECT_EQ(skrib_test::render_markdown(skrib_render_plaintext, md, SKRIB_OPT_NO_BREAKS),
            "aaaa bbbb cccc dddd\n");
  // Each source line is 9 columns and a third word would make 14, so a width of 10 breaks where
  // the source did.
  EXPECT_EQ(skrib_test::render_markdown(skrib_render_plaintext, md, 0, 10),
            "aaaa bbbb\ncccc dddd\n");
  // The whole text is 19 columns and would fit in 40, so the line break kept here comes from the
  // hard-break option and not from wrapping.
  EXPECT_EQ(skrib_test::render_markdown(skrib_render_plaintext, md, SKRIB_OPT_HARD_BREAKS, 40),
            "aaaa bbbb\ncccc dddd\n");
}

} // namespace
