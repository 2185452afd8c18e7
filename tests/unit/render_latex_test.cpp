// LaTeX output: environments, sectioning, list counters, link kinds,
// escaping in text and URLs, breaks and the enumeration depth.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "render_support.h"
#include "skrib.h"
#include "tree/node.h"

namespace {

using skrib_test::take;

std::string md_to_latex(const char *md, int options = 0, int width = 0) {
  return skrib_test::render_markdown(skrib_render_latex, md, options, width);
}

TEST(RenderLatex, Documents) {
  struct Case {
    const char *md;
    const char *want;
  };
  const Case cases[] = {
      {"", "\n"},
      {"50% of $x_1$\n", "50\\% of \\$x\\_1\\$\n"},
      {"# A\n## Intro\n### c\n#### d\n##### e\n###### six\n",
       "\\section{A}\n\n\\subsection{Intro}\n\n\\subsubsection{c}\n\n\\paragraph{d}\n\n"
       "\\subparagraph{e}\n\n{six}\n"},
      // Items hold paragraphs, and a paragraph always ends in a blank line.
      {"- a\n- b\n", "\\begin{itemize}\n\\item a\n\n\\item b\n\n\\end{itemize}\n"},
      {"1. a\n", "\\begin{enumerate}\n\\item a\n\n\\end{enumerate}\n"},
      {"> q\n", "\\begin{quote}\nq\n\n\\end{quote}\n"},
      {"a\n\n***\n", "a\n\n\\begin{center}\\rule{0.5\\linewidth}{0.4pt}\\end{center}\n"},
      // Code goes into alltt, where only the backslash and braces are
      // special: no line of it can end the block early.
      {"```\na\\b_$ {x} %#\n\\end{verbatim}\n```\n",
       "\\begin{alltt}\na\\textbackslash{}b_$ \\{x\\} %#\n\\textbackslash{}end\\{verbatim\\}\n"
       "\\end{alltt}\n"},
      {"`a_b` *s* _e_ ~x~ <b>h</b>\n", "\\texttt{a\\_b} \\textbf{s} \\emph{e} x h\n"},
      {"<div>\n\n</div>\n\npara\n", "para\n"},
      {"a  \nb\n", "a\\\\\nb\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md_to_latex(c.md), c.want) << c.md;
}

TEST(RenderLatex, ListCounters) {
  struct Case {
    const char *md;
    const char *want;
  };
  const Case cases[] = {
      {"3. a\n", "\\begin{enumerate}\n\\setcounter{enumi}{2}\n\\item a\n\n\\end{enumerate}\n"},
      {"- x\n\n  3. a\n", "\\begin{itemize}\n\\item x\n\n\\begin{enumerate}\n"
                          "\\setcounter{enumi}{2}\n\\item a\n\n\\end{enumerate}\n\n"
                          "\\end{itemize}\n"},
      {"1. x\n\n   3. a\n", "\\begin{enumerate}\n\\item x\n\n\\begin{enumerate}\n"
                            "\\setcounter{enumii}{2}\n\\item a\n\n\\end{enumerate}\n\n"
                            "\\end{enumerate}\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md_to_latex(c.md), c.want) << c.md;
}

// An ordered list nested `depth` levels deep, each level starting at 2 so
// that every one asks for its level; built without the containment checks.
skrib_node *nested_lists(int depth) {
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *parent = doc;
  for (int i = 0; i < depth; i++) {
    skrib_node *list = skrib_node_new(SKRIB_NODE_LIST);
    skrib_node_set_list_type(list, SKRIB_ORDERED_LIST);
    skrib_node_set_list_start(list, 2);
    skrib_node_link_last_child(parent, list);
    skrib_node *item = skrib_node_new(SKRIB_NODE_ITEM);
    skrib_node_link_last_child(list, item);
    parent = item;
  }
  return doc;
}

// Past LaTeX's four levels the standalone preamble makes the counters, so
// every level keeps its start number.
TEST(RenderLatex, CountersAtEveryLevel) {
  skrib_node *doc = nested_lists(14);
  std::string out = take(skrib_render_latex(doc, 0, 0));
  size_t at = 0;
  for (const char *level :
       {"i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x", "xi", "xii", "xiii", "xiv"}) {
    at = out.find(std::string("\\setcounter{enum") + level + "}{1}", at);
    EXPECT_NE(at, std::string::npos) << level;
  }
  skrib_node_free(doc);
}

TEST(RenderLatex, ItemRootCountsTheListsAboveIt) {
  skrib_node *doc = skrib_parse_document("1. x\n\n   3. a\n", 15, 0);
  skrib_node *outer_item = skrib_node_first_child(skrib_node_first_child(doc));
  std::string out = take(skrib_render_latex(outer_item, 0, 0));
  EXPECT_NE(out.find("\\setcounter{enumii}{2}"), std::string::npos) << out;
  skrib_node_free(doc);
}

TEST(RenderLatex, EnumerationDepthCostsLinearTime) {
  skrib_node *small = nested_lists(1000);
  skrib_node *large = nested_lists(10000);
  // Linear growth gives about 10; walking the ancestors gives about 100.
  EXPECT_LT(skrib_test::render_time_ratio(skrib_render_latex, small, large), 30);
  skrib_node_free(small);
  skrib_node_free(large);
}

TEST(RenderLatex, LinkKinds) {
  struct Case {
    const char *md;
    const char *want;
  };
  const Case cases[] = {
      // The closing brace of \url comes from the link's exit.
      {"<ftp://x>", "\\url{ftp://x}"},
      {"[ftp://x](ftp://x)", "\\url{ftp://x}"},
      {"[docs](ftp://x)", "\\href{ftp://x}{docs}"},
      {"[ftp://x](ftp://x \"t\")", "\\href{ftp://x}{ftp://x}"},
      {"[t](#intro)", "\\protect\\hyperlink{intro}{t}"},
      {"[t](page.html)", "{t}"},
      {"[t]()", "{t}"},
      {"<a@b.c>", "\\href{mailto:a@b.c}\\nolinkurl{a@b.c}"},
      {"<mailto:a@b.c>", "\\href{mailto:a@b.c}{mailto:a@b.c}"},
      {"[x](ftp://a\\b_c$~%)", "\\href{ftp://a/b_c$~\\%}{x}"},
      // hyperref reads these as they stand, also inside another command's
      // argument; % and # are escaped, braces, spaces and everything
      // outside printable ASCII percent-encoded.
      {"[x](ftp://a'\"|^`[]&_$~?q=1&lt;&gt;)", "\\href{ftp://a'\"|^`[]&_$~?q=1<>}{x}"},
      {"[x](<ftp://a#b%20{c} d>)", "\\href{ftp://a\\#b\\%20\\%7Bc\\%7D\\%20d}{x}"},
      {"[x](ftp://\xC3\xA9\xE2\x80\xA6\xC2\xA0)",
       "\\href{ftp://\\%C3\\%A9\\%E2\\%80\\%A6\\%C2\\%A0}{x}"},
      {"<ftp://a%7C'b>", "\\url{ftp://a\\%7C'b}"},
      // A fragment is written as heading identifiers are (decoded, and
      // ASCII other than letters, digits, '-' and '_' as ":XX").
      {"[t](#a'b%c)", "\\protect\\hyperlink{a:27b:25c}{t}"},
      {"![alt *x*](i_1.png)", "\\protect\\includegraphics{i_1.png}"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md_to_latex(c.md), std::string(c.want) + "\n") << c.md;

  // Split link text is merged before it is compared with the destination.
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node *link = skrib_node_new(SKRIB_NODE_LINK);
  skrib_node_append_child(doc, para);
  skrib_node_append_child(para, link);
  skrib_node_set_url(link, "ftp://x");
  for (const char *part : {"ftp:", "//x"}) {
    skrib_node *t = skrib_node_new(SKRIB_NODE_TEXT);
    skrib_node_set_literal(t, part);
    skrib_node_append_child(link, t);
  }
  EXPECT_EQ(take(skrib_render_latex(doc, 0, 0)), "\\url{ftp://x}\n");
  // A link without children is only grouped.
  skrib_node_free(skrib_node_first_child(link));
  EXPECT_EQ(take(skrib_render_latex(doc, 0, 0)), "{}\n");
  skrib_node_free(doc);
}

// A link to "#id" reaches the heading whose identifier is id, though the
// parser percent-encodes the link's destination and not the identifier.
TEST(RenderLatex, LinksMeetHeadingTargets) {
  struct Case {
    const char *md;
    const char *hand_set_id; // or NULL: the parser's
    const char *target;
    const char *link;
  };
  const Case cases[] = {
      {"# Intro\n\n[x](#intro)\n", nullptr, "intro", "intro"},
      {"# \xC3\x9C ber Caf\xC3\xA9\n\n[x](#\xC3\xBC-ber-caf\xC3\xA9)\n", nullptr,
       "\xC3\xBC-ber-caf\xC3\xA9", "\xC3\xBC-ber-caf\xC3\xA9"},
      // Written already encoded, or in another case of hex digit.
      {"# Caf\xC3\xA9\n\n[x](#caf%c3%A9)\n", nullptr, "caf\xC3\xA9", "caf\xC3\xA9"},
      {"# H\n\n[x](<#a.b c%>)\n", "a.b c%", "a:2Eb:20c:25", "a:2Eb:20c:25"},
  };
  for (const Case &c : cases) {
    skrib_node *doc = skrib_parse_document(c.md, strlen(c.md), SKRIB_OPT_HEADING_IDS);
    if (c.hand_set_id) {
      ASSERT_EQ(skrib_node_set_heading_id(skrib_node_first_child(doc), c.hand_set_id), 1);
    }
    const std::string latex = take(skrib_render_latex(doc, 0, 0));
    skrib_node_free(doc);
    EXPECT_NE(latex.find(std::string("\\hypertarget{") + c.target + "}{}"), std::string::npos)
        << c.md << latex;
    EXPECT_NE(latex.find(std::string("\\protect\\hyperlink{") + c.link + "}{x}"), std::string::npos)
        << c.md << latex;
  }
  // A fragment that decodes to no valid UTF-8 cannot put it into the TeX.
  EXPECT_EQ(md_to_latex("[x](#%FF%C3%zz)"), "\\protect\\hyperlink{:FF:C3:25zz}{x}\n");
}

TEST(RenderLatex, TextEscaping) {
  struct Case {
    const char *md;
    const char *want;
  };
  const Case cases[] = {
      {"a--b -c", "a-{}-b -c"},
      {"[1] \\\\", "{[}1{]} \\textbackslash{}"},
      {"\\# % & { } \\_", "\\# \\% \\& \\{ \\} \\_"},
      {"\" ' < > ^ | \\~", "\\textquotedbl{} \\textquotesingle{} \\textless{} \\textgreater{} "
                           "\\^{} \\textbar{} \\textasciitilde{}"},
      {"\xC2\xA0\xE2\x80\x93\xE2\x80\x94\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D"
       "\xE2\x80\xA6\xC3\xA9",
       "~--"
       "---`'``''\\ldots{}\xC3\xA9"},
      // TeX takes no control characters, and LuaTeX no U+FFFD, as they
      // stand; an invalid byte is one U+FFFD, and the text goes on.
      {"a\x01"
       "b \xEF\xBF\xBD caf\xE9 au lait",
       "a\\char\"FFFD{}b \\char\"FFFD{} caf\\char\"FFFD{} au lait"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md_to_latex(c.md), std::string(c.want) + "\n") << c.md;
}

TEST(RenderLatex, Breaks) {
  struct Case {
    const char *md;
    int options;
    int width;
    const char *want;
  };
  const Case cases[] = {
      {"a\nb\n", 0, 0, "a\nb\n"},
      {"a\nb\n", SKRIB_OPT_NO_BREAKS, 0, "a b\n"},
      {"a\nb\n", SKRIB_OPT_HARD_BREAKS, 0, "a\\\\\nb\n"},
      {"a\nb\n", 0, 10, "a b\n"},
      {"aaaa bbbb cccc\n", 0, 5, "aaaa\nbbbb\ncccc\n"},
      {"aaaa bbbb cccc\n", SKRIB_OPT_NO_BREAKS, 5, "aaaa bbbb cccc\n"},
      {"aaaa `b c d`\n", 0, 5, "aaaa\n\\texttt{b c d}\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md_to_latex(c.md, c.options, c.width), c.want)
        << c.md << " options " << c.options << " width " << c.width;
}

} // namespace
