// Inline parsing in this library's dialect: emphasis by delimiter character,
// smart punctuation, links and references, code spans, raw HTML, source
// positions and the input limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "skrib.h"
#include "test_support.h"

namespace {

constexpr int SMART = SKRIB_OPT_SMART_PUNCT;
constexpr int SOURCEPOS = SKRIB_OPT_SOURCEPOS;

struct Doc {
  skrib_node *root;
  Doc(const std::string &md, int options)
      : root(skrib_parse_document(md.data(), md.size(), options)) {}
  ~Doc() { skrib_node_free(root); }
};

// The dump without "document(...)", and without "paragraph(...)" when the
// document is one paragraph.
std::string inlines_of(const std::string &md, int options = 0) {
  Doc doc(md, options);
  std::string d = skrib_test::dump(doc.root);
  skrib_node *first = skrib_node_first_child(doc.root);
  const bool one_paragraph = first && !skrib_node_next(first) &&
                             skrib_node_get_type(first) == SKRIB_NODE_PARAGRAPH &&
                             skrib_node_first_child(first);
  const std::string head = one_paragraph ? "document(paragraph(" : "document(";
  const size_t tail = one_paragraph ? 2 : 1;
  if (d.size() < head.size() + tail || d.compare(0, head.size(), head) != 0)
    return d;
  return d.substr(head.size(), d.size() - head.size() - tail);
}

std::string html_of(const std::string &md, int options = 0) {
  char *out = skrib_markdown_to_html(md.data(), md.size(), options);
  std::string s = out ? out : "";
  free(out);
  return s;
}

// Every inline node in document order as "type line:col-line:col".
std::string positions_of(const std::string &md, int options) {
  Doc doc(md, options);
  std::string out;
  skrib_iter *it = skrib_iter_new(doc.root);
  skrib_event_type ev;
  while ((ev = skrib_iter_next(it)) != SKRIB_EVENT_DONE) {
    skrib_node *n = skrib_iter_get_node(it);
    const int type = skrib_node_get_type(n);
    if (ev != SKRIB_EVENT_ENTER || type < SKRIB_NODE_TEXT)
      continue;
    if (!out.empty())
      out += ' ';
    out += skrib_node_get_type_string(n);
    out += ' ' + std::to_string(skrib_node_get_start_line(n)) + ':' +
           std::to_string(skrib_node_get_start_column(n)) + '-' +
           std::to_string(skrib_node_get_end_line(n)) + ':' +
           std::to_string(skrib_node_get_end_column(n));
  }
  skrib_iter_free(it);
  return out;
}

struct Case {
  std::string markdown;
  int options;
  std::string want;
};

void expect_inlines(const Case *cases, size_t count) {
  for (size_t i = 0; i < count; i++)
    EXPECT_EQ(inlines_of(cases[i].markdown, cases[i].options), cases[i].want)
        << "markdown: " << cases[i].markdown << "\noptions: " << cases[i].options;
}

template <size_t N> void expect_inlines(const Case (&cases)[N]) { expect_inlines(cases, N); }

TEST(InlineEmphasis, NodeTypeFollowsTheDelimiterNotTheRunLength) {
  const Case cases[] = {
      {"*a*", 0, R"x(strong(text "a"))x"},
      {"**a**", 0, R"x(strong(text "a"))x"},
      {"_a_", 0, R"x(emph(text "a"))x"},
      {"__a__", 0, R"x(emph(text "a"))x"},
      {"~a~", 0, R"x(strike(text "a"))x"},
      {"~~a~~", 0, R"x(strike(text "a"))x"},
      {"***a***", 0, R"x(strong(strong(text "a")))x"},
      {"x ~~~a~~~", 0, R"x(text "x " strike(strike(text "a")))x"},
      {"___a___", 0, R"x(emph(emph(text "a")))x"},
      {"*a**", 0, R"x(strong(text "a") text "*")x"},
      {"**a*", 0, R"x(text "*" strong(text "a"))x"},
      {"~~a~", 0, R"x(text "~" strike(text "a"))x"},
      {"_a __b__ c_", 0, R"x(emph(text "a " emph(text "b") text " c"))x"},
  };
  expect_inlines(cases);
}

TEST(InlineEmphasis, FlankingAndIntraword) {
  const Case cases[] = {
      {"a*b*c", 0, R"x(text "a" strong(text "b") text "c")x"},
      {"a~b~c", 0, R"x(text "a" strike(text "b") text "c")x"},
      {"a_b_c", 0, R"x(text "a_b_c")x"},
      {"x * a *", 0, R"x(text "x * a *")x"},
      {"~ a ~", 0, R"x(text "~ a ~")x"},
      {"\"*a*\"", 0, R"x(text "\"" strong(text "a") text "\"")x"},
      // Unicode punctuation and whitespace count as such.
      {"\xC2\xA0~a~\xC2\xA0", 0, "text \"\xC2\xA0\" strike(text \"a\") text \"\xC2\xA0\""},
  };
  expect_inlines(cases);
}

TEST(InlineEmphasis, DifferentCharactersNeverPair) {
  const Case cases[] = {
      {"*a~", 0, R"x(text "*a~")x"},
      {"~a*", 0, R"x(text "~a*")x"},
      {"*a ~b~ c*", 0, R"x(strong(text "a " strike(text "b") text " c"))x"},
      {"~a *b* c~", 0, R"x(strike(text "a " strong(text "b") text " c"))x"},
      {"*a _b* c_", 0, R"x(strong(text "a _b") text " c_")x"},
      // A closer of one of "*" and "~" that finds no opener must not hide
      // the openers of the other from later closers.
      {"*a b~ c*", 0, R"x(strong(text "a b~ c"))x"},
      {"~a b* c~", 0, R"x(strike(text "a b* c"))x"},
      {"**a b~~ c**", 0, R"x(strong(text "a b~~ c"))x"},
  };
  expect_inlines(cases);
  EXPECT_EQ(html_of("*a b~ c*\n"), "<p><strong>a b~ c</strong></p>\n");
  EXPECT_EQ(html_of("~a b* c~\n"), "<p><s>a b* c</s></p>\n");
}

TEST(InlineEmphasis, MultipleOfThreeRule) {
  const Case cases[] = {
      // The middle run may open and close; 2 + 1 is a multiple of 3.
      {"~~a~b", 0, R"x(text "~~a~b")x"},
      {"**a*b", 0, R"x(text "**a*b")x"},
      {"~~a~ b", 0, R"x(text "~" strike(text "a") text " b")x"},
      {"~a~~b~~~", 0, R"x(strike(text "a" strike(text "b")))x"},
      {"*a**b*", 0, R"x(strong(text "a**b"))x"},
  };
  expect_inlines(cases);
}

TEST(InlineSmartPunct, QuotesDashesAndDots) {
  const Case cases[] = {
      {"'a'", SMART,
       "text \"\xE2\x80\x98"
       "a\xE2\x80\x99\""},
      {"\"a\"", SMART,
       "text \"\xE2\x80\x9C"
       "a\xE2\x80\x9D\""},
      {"don't", SMART, "text \"don\xE2\x80\x99t\""},
      {"\"a 'b' c\"", SMART,
       "text \"\xE2\x80\x9C"
       "a \xE2\x80\x98"
       "b\xE2\x80\x99 c\xE2\x80\x9D\""},
      // An unpaired double quote shows as the side it could take.
      {"a \"b", SMART,
       "text \"a \xE2\x80\x9C"
       "b\""},
      {"a\" b", SMART, "text \"a\xE2\x80\x9D b\""},
      {"a--b", SMART,
       "text \"a\xE2\x80\x93"
       "b\""},
      {"a---b", SMART,
       "text \"a\xE2\x80\x94"
       "b\""},
      {"a----b", SMART,
       "text \"a\xE2\x80\x93\xE2\x80\x93"
       "b\""},
      {"a-----b", SMART,
       "text \"a\xE2\x80\x94\xE2\x80\x93"
       "b\""},
      {"a------b", SMART,
       "text \"a\xE2\x80\x94\xE2\x80\x94"
       "b\""},
      {"a-------b", SMART,
       "text \"a\xE2\x80\x94\xE2\x80\x93\xE2\x80\x93"
       "b\""},
      {"a-b", SMART, R"x(text "a-b")x"},
      {"a...b", SMART,
       "text \"a\xE2\x80\xA6"
       "b\""},
      {"a....", SMART, "text \"a\xE2\x80\xA6.\""},
      {"a..b", SMART, R"x(text "a..b")x"},
      // Without the option nothing changes.
      {"'a' \"b\" c---d e...", 0, R"x(text "'a' \"b\" c---d e...")x"},
  };
  expect_inlines(cases);
}

TEST(InlineSmartPunct, QuotesInsideEmphasisStayPaired) {
  EXPECT_EQ(inlines_of("*\"a\"*", SMART), "strong(text \"\xE2\x80\x9C"
                                          "a\xE2\x80\x9D\")");
  // Quotes push nothing without the option, so they cannot break a pairing.
  EXPECT_EQ(inlines_of("*a\"* b\""), R"x(strong(text "a\"") text " b\"")x");
}

TEST(InlineCore, BreaksEscapesAndEntities) {
  const Case cases[] = {
      {"foo  \nbar", 0, R"x(text "foo" linebreak text "bar")x"},
      {"foo\t\nbar", 0, "text \"foo\\t\" softbreak text \"bar\""},
      {"foo \nbar", 0, R"x(text "foo" softbreak text "bar")x"},
      {"foo\\\nbar", 0, R"x(text "foo" linebreak text "bar")x"},
      {"foo  ", 0, R"x(text "foo")x"},
      {"foo\\", 0, R"x(text "foo\\")x"},
      {"\\*a\\*", 0, R"x(text "*a*")x"},
      {"\\a", 0, R"x(text "\\a")x"},
      {"&amp; &bogus; &#65;", 0, R"x(text "& &bogus; A")x"},
      {"`a`  \nb", 0, R"x(code "a" text "" linebreak text "b")x"},
  };
  expect_inlines(cases);
}

// Only spaces at the end of a line go with its break; tabs stay text.
TEST(InlineCore, TabsBeforeALineEndingStayText) {
  const Case cases[] = {
      {"a\t\nb", 0, "text \"a\\t\" softbreak text \"b\""},
      {"a \t\nb", 0, "text \"a \\t\" softbreak text \"b\""},
      {"a\t \nb", 0, "text \"a\\t\" softbreak text \"b\""},
      {"a\t  \nb", 0, "text \"a\\t\" linebreak text \"b\""},
      {"`c`\t\nb", 0, "code \"c\" text \"\\t\" softbreak text \"b\""},
  };
  expect_inlines(cases);
}

TEST(InlineCodeSpan, ContentAndRunLengths) {
  const Case cases[] = {
      {"`` a b ``", 0, R"x(code "a b")x"},
      {"`` a`b ``", 0, R"x(code "a`b")x"},
      {"` `", 0, R"x(code " ")x"},
      {"`  `", 0, R"x(code "  ")x"},
      {"`a\nb`", 0, R"x(code "a b")x"},
      {"`\r\n`", 0, R"x(code " ")x"},
      {"`a\rb` `c`", 0, R"x(code "a b" text " " code "c")x"},
      // The line ending lies before a run the search passes over.
      {"`a\n``b`", 0, R"x(code "a ``b")x"},
      {"``a\r\n`b``", 0, R"x(code "a `b")x"},
      {"```a``", 0, R"x(text "```a``")x"},
      {"`a``b`", 0, R"x(code "a``b")x"},
      // Once a search has seen the whole text, a later opener with no run
      // of its length after it stays literal, while one with a run pairs.
      {"`a ``b", 0, R"x(text "`a ``b")x"},
      {"`a ``b``", 0, R"x(text "`a " code "b")x"},
      {"`x ``y ` z ``", 0, R"x(code "x ``y " text " z ``")x"},
  };
  expect_inlines(cases);
}

// Literals of every length around the sizes a new node stores them by (in
// its record up to 15 bytes, as overlapping words, pooled beyond), for text
// and code spans, parsed into a document and into a caller's paragraph,
// which has no pool.
TEST(InlineLiterals, EveryLengthKeepsItsBytes) {
  const std::string pattern = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (size_t n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 60}) {
    const std::string s = pattern.substr(0, n);
    const std::string md = s + "`" + s + "`";
    Doc doc(md, 0);
    skrib_node *text = skrib_node_first_child(skrib_node_first_child(doc.root));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(skrib_node_get_literal(text), s.c_str()) << n;
    EXPECT_STREQ(skrib_node_get_literal(skrib_node_next(text)), s.c_str()) << n;

    skrib_node *root = skrib_node_new(SKRIB_NODE_PARAGRAPH);
    skrib_parser *p =
        skrib_parser_new_with_mem_into_root(0, skrib_get_default_mem_allocator(), root);
    skrib_parser_feed(p, md.data(), md.size());
    skrib_parser_finish(p);
    skrib_parser_free(p);
    text = skrib_node_first_child(root);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(skrib_node_get_literal(text), s.c_str()) << n;
    EXPECT_STREQ(skrib_node_get_literal(skrib_node_next(text)), s.c_str()) << n;
    skrib_node_free(root);
  }
}

// A search for a longer closer that fails sees every later run; spans found
// after it must not forget the runs beyond them.
TEST(InlineCodeSpan, SpansAfterAnUnmatchedLongerRunStillPair) {
  const Case cases[] = {
      {"``a`b`c`d`", 0, R"x(text "``a" code "b" text "c" code "d")x"},
      {"```a`b`c`d`e`f`", 0, R"x(text "```a" code "b" text "c" code "d" text "e" code "f")x"},
      {"```a``b``c``d``", 0, R"x(text "```a" code "b" text "c" code "d")x"},
      {"``a`b`c`d`\n`e", 0, R"x(text "``a" code "b" text "c" code "d" softbreak text "`e")x"},
      {"```a`b`c`d``e``", 0, R"x(text "```a" code "b" text "c`d" code "e")x"},
  };
  expect_inlines(cases);
}

TEST(InlineCodeSpan, RunsLongerThan1000AreNeverSpans) {
  const std::string t1000(1000, '`'), t1001(1001, '`');
  EXPECT_EQ(inlines_of(t1000 + "a" + t1000), R"x(code "a")x");
  EXPECT_EQ(inlines_of(t1001 + "a" + t1001), "text \"" + t1001 + "a" + t1001 + "\"");
}

TEST(InlineLinks, InlineDestinationsAndTitles) {
  const Case cases[] = {
      {"[a](/u)", 0, R"x(link[/u](text "a"))x"},
      {"[a](</u v>)", 0, R"x(link[/u v](text "a"))x"},
      {"[a](/u \"t\")", 0, R"x(link[/u "t"](text "a"))x"},
      {"[a](/u 't')", 0, R"x(link[/u "t"](text "a"))x"},
      {"[a](/u (t))", 0, R"x(link[/u "t"](text "a"))x"},
      {"[a](/u\"t\")", 0, R"x(link[/u"t"](text "a"))x"},
      {"[a](\n/u\n\"t\"\n)", 0, R"x(link[/u "t"](text "a"))x"},
      {"[a]()", 0, R"x(link[](text "a"))x"},
      {"[a](<>)", 0, R"x(link[](text "a"))x"},
      {"[a](/u&amp;v\\*)", 0, R"x(link[/u&v*](text "a"))x"},
      {"[a](/u v)", 0, R"x(text "[a](/u v)")x"},
      {"[a](<b)c>)", 0, R"x(link[b)c](text "a"))x"},
      // No line ending in the angle form; the rest is a tag then.
      {"[a](<b\nc>)", 0, R"x(text "[a](" html_inline "<b\nc>" text ")")x"},
      {"![a *b*](/i)", 0, R"x(image[/i](text "a " strong(text "b")))x"},
      {"[a](/u)*b*", 0, R"x(link[/u](text "a") strong(text "b"))x"},
      {"*[a*](/u)", 0, R"x(text "*" link[/u](text "a*"))x"},
  };
  expect_inlines(cases);
}

TEST(InlineLinks, ParenthesisDepthLimit) {
  const std::string open32(32, '('), close32(32, ')');
  EXPECT_EQ(inlines_of("[a](" + open32 + "u" + close32 + ")"),
            "link[" + open32 + "u" + close32 + "](text \"a\")");
  const std::string md33 = "[a](" + open32 + "(u)" + close32 + ")";
  EXPECT_EQ(inlines_of(md33), "text \"" + md33 + "\"");
}

TEST(InlineLinks, LinksNeverNest) {
  const Case cases[] = {
      {"[a [b](/u) c](/v)", 0, R"x(text "[a " link[/u](text "b") text " c](/v)")x"},
      {"[a [b](/u) [c] d](/v)", 0, R"x(text "[a " link[/u](text "b") text " [c] d](/v)")x"},
      // Images deactivate nothing and may hold links, and links images.
      {"![a [b](/u) c](/i)", 0, R"x(image[/i](text "a " link[/u](text "b") text " c"))x"},
      {"[![a](/i)](/u)", 0, R"x(link[/u](image[/i](text "a")))x"},
      {"[[[a](/u)](/v)](/w)", 0, R"x(text "[[" link[/u](text "a") text "](/v)](/w)")x"},
      // Openers after the link are active again.
      {"[a](/u) [b](/v)", 0, R"x(link[/u](text "a") text " " link[/v](text "b"))x"},
  };
  expect_inlines(cases);
}

TEST(InlineLinks, ReferenceForms) {
  const std::string defs = "[foo]: /f \"T\"\n[bar]: /b\n\n";
  const Case cases[] = {
      {defs + "[foo]", 0, R"x(link[/f "T"](text "foo"))x"},
      {defs + "[Foo][]", 0, R"x(link[/f "T"](text "Foo"))x"},
      {defs + "[x][foo]", 0, R"x(link[/f "T"](text "x"))x"},
      {defs + "[foo] [x]", 0, R"x(link[/f "T"](text "foo") text " [x]")x"},
      // A full reference that finds nothing does not fall back.
      {defs + "[foo][x]", 0, R"x(text "[foo][x]")x"},
      {defs + "[foo][bar]", 0, R"x(link[/b](text "foo"))x"},
      {defs + "[[foo]][bar]", 0,
       R"x(text "[" link[/f "T"](text "foo") text "]" link[/b](text "bar"))x"},
      {defs + "![foo]", 0, R"x(image[/f "T"](text "foo"))x"},
      {defs + "[*foo*]", 0, R"x(text "[" strong(text "foo") text "]")x"},
      // Labels are read ahead when their opener is pushed; the lookup must
      // take that work only for the very label it looks up.
      {defs + "[foo][ BAR ]", 0, R"x(link[/b](text "foo"))x"},
      {defs + "[foo [bar]]", 0, R"x(text "[foo " link[/b](text "bar") text "]")x"},
      // The second opener reads nothing ahead (it looks like an inline link)
      // and finds the first one's label, of the same length, still there.
      {defs + "[foo][bar] [foo](x", 0,
       R"x(link[/b](text "foo") text " " link[/f "T"](text "foo") text "(x")x"},
      {defs + "![x][foo] [bar](/i) [bar]", 0,
       R"x(image[/f "T"](text "x") text " " link[/i](text "bar") text " " link[/b](text "bar"))x"},
      {defs + "[x][foo]\n\n[BAR]", 0,
       R"x(paragraph(link[/f "T"](text "x")) paragraph(link[/b](text "BAR")))x"},
  };
  expect_inlines(cases);
}

// Brackets holding only blanks are no link label: the text before them is a
// shortcut reference, and they stay text.
TEST(InlineLinks, BlankBracketsAreNoLabel) {
  const std::string defs = "[foo]: /f\n\n";
  const Case cases[] = {
      {defs + "[foo][ ]", 0, R"x(link[/f](text "foo") text "[ ]")x"},
      {defs + "[foo][\t  ]", 0, R"x(link[/f](text "foo") text "[\t  ]")x"},
      {defs + "[foo][\n]", 0, R"x(link[/f](text "foo") text "[" softbreak text "]")x"},
      {defs + "![foo][ ]", 0, R"x(image[/f](text "foo") text "[ ]")x"},
      {defs + "[bar][ ]", 0, R"x(text "[bar][ ]")x"},
      {defs + "[foo][]", 0, R"x(link[/f](text "foo"))x"},
  };
  expect_inlines(cases);
}

TEST(InlineLinks, LabelLimit) {
  const std::string l1000(1000, 'x'), l1001(1001, 'x');
  EXPECT_EQ(inlines_of("[" + l1000 + "]: /u\n\n[" + l1000 + "]"),
            "link[/u](text \"" + l1000 + "\")");
  EXPECT_EQ(inlines_of("[" + l1000 + "]: /u\n\n[a][" + l1000 + "]"), "link[/u](text \"a\")");
  // Not a definition and not a reference.
  EXPECT_EQ(inlines_of("[" + l1001 + "]: /u\n\n[a][" + l1001 + "]"),
            "paragraph(text \"[" + l1001 + "]: /u\") paragraph(text \"[a][" + l1001 + "]\")");
}

TEST(InlineLinks, Definitions) {
  const Case cases[] = {
      {"[foo]: /url 'the title'\n\n[foo]", 0, R"x(link[/url "the title"](text "foo"))x"},
      {"[foo]:\n/url\n\n[foo]", 0, R"x(link[/url](text "foo"))x"},
      {"[foo]: <a b>\n\n[foo]", 0, R"x(link[a b](text "foo"))x"},
      {"[foo]: /url\n\"title\" more\n\n[foo]", 0,
       R"x(paragraph(text "\"title\" more") paragraph(link[/url](text "foo")))x"},
      {"[foo]: /url \"t\" x\n\n[foo]", 0,
       R"x(paragraph(text "[foo]: /url \"t\" x") paragraph(text "[foo]"))x"},
      {"[foo]:\n\n[foo]", 0, R"x(paragraph(text "[foo]:") paragraph(text "[foo]"))x"},
      {"[]: /url\n\n[]", 0, R"x(paragraph(text "[]: /url") paragraph(text "[]"))x"},
      {"[foo]: /url more\n\n[foo]", 0,
       R"x(paragraph(text "[foo]: /url more") paragraph(text "[foo]"))x"},
      {"[a]: /1\n[A]: /2\n\n[a]", 0, R"x(link[/1](text "a"))x"},
  };
  expect_inlines(cases);
}

TEST(InlineLinks, ExpansionBudget) {
  // 100000 bytes of budget buy exactly 100 uses of a 1000-byte destination.
  const std::string url = "/" + std::string(999, 'u');
  std::string md = "[a]: " + url + "\n\n";
  for (int i = 0; i < 101; i++)
    md += "[a] ";
  Doc doc(md, 0);
  int links = 0;
  int texts_with_ref = 0;
  skrib_node *para = skrib_node_first_child(doc.root);
  for (skrib_node *n = skrib_node_first_child(para); n; n = skrib_node_next(n)) {
    if (skrib_node_get_type(n) == SKRIB_NODE_LINK) {
      links++;
      EXPECT_EQ(skrib_node_get_url(n), url);
    } else if (strstr(skrib_node_get_literal(n), "[a]")) {
      texts_with_ref++;
    }
  }
  EXPECT_EQ(links, 100);
  EXPECT_EQ(texts_with_ref, 1);
}

TEST(InlineAngle, AutolinksAndRawHtml) {
  const Case cases[] = {
      {"<http://a.b/c>", 0, R"x(link[http://a.b/c](text "http://a.b/c"))x"},
      {"<a@b.c>", 0, R"x(link[mailto:a@b.c](text "a@b.c"))x"},
      {"<http://a?b&amp;c>", 0, R"x(link[http://a?b&c](text "http://a?b&c"))x"},
      {"x <a>", 0, R"x(text "x " html_inline "<a>")x"},
      {"<a", 0, R"x(text "<a")x"},
      {"a <", 0, R"x(text "a <")x"},
      {"x <!--> <!---> <!-- x -->", 0,
       R"x(text "x " html_inline "<!-->" text " " html_inline "<!--->" text " " html_inline "<!-- x -->")x"},
      {"x <?p x?> <!X y> <![CDATA[z]]>", 0,
       R"x(text "x " html_inline "<?p x?>" text " " html_inline "<!X y>" text " " html_inline "<![CDATA[z]]>")x"},
      // An unterminated comment leaves later constructs of other kinds raw
      // HTML.
      {"x <!-- a <![CDATA[b]]> <!C d> <e>", 0,
       R"x(text "x <!-- a " html_inline "<![CDATA[b]]>" text " " html_inline "<!C d>" text " " html_inline "<e>")x"},
      {"x <!-- a <!-- b <!C>", 0, R"x(text "x <!-- a <!-- b " html_inline "<!C>")x"},
      {"x <?a <!-- b <![CDATA[c]]> <!D>", 0,
       R"x(text "x <?a <!-- b " html_inline "<![CDATA[c]]>" text " " html_inline "<!D>")x"},
      {"x <?a b", 0, R"x(text "x <?a b")x"},
      {"x <![CDATA[a <![CDATA[b]]>", 0, R"x(text "x " html_inline "<![CDATA[a <![CDATA[b]]>")x"},
  };
  expect_inlines(cases);
}

// A comment, processing instruction or CDATA section holds anything but its
// terminator and ends at the first one, whatever bytes come before it.
TEST(InlineAngle, RawHtmlBodiesEndAtTheirFirstTerminator) {
  const Case cases[] = {
      {"a <![CDATA[x]]]> b", 0, R"x(text "a " html_inline "<![CDATA[x]]]>" text " b")x"},
      {"a <![CDATA[]]]]> b", 0, R"x(text "a " html_inline "<![CDATA[]]]]>" text " b")x"},
      {"a <![CDATA[x]]]]>]]> b", 0, R"x(text "a " html_inline "<![CDATA[x]]]]>" text "]]> b")x"},
      {"a <!-- x ---> b", 0, R"x(text "a " html_inline "<!-- x --->" text " b")x"},
      {"a <!-- x ----> b", 0, R"x(text "a " html_inline "<!-- x ---->" text " b")x"},
      {"a <!-- x --- y --> b", 0, R"x(text "a " html_inline "<!-- x --- y -->" text " b")x"},
      {"a <!-- x\n-> y ---> b", 0, R"x(text "a " html_inline "<!-- x\n-> y --->" text " b")x"},
      {"a <?x?\?> b", 0, "text \"a \" html_inline \"<?x?\?>\" text \" b\""},
      {"a <?\?\?> b", 0, "text \"a \" html_inline \"<?\?\?>\" text \" b\""},
      {"a <?x?>y?> b", 0, R"x(text "a " html_inline "<?x?>" text "y?> b")x"},
  };
  expect_inlines(cases);
}

TEST(InlinePositions, NodesCoverTheirBytes) {
  const Case cases[] = {
      {"ab\ncd", 0, "text 1:1-1:2 softbreak 0:0-0:0 text 2:1-2:2"},
      {"  ab", 0, "text 1:3-1:4"},
      {"# *a*", 0, "strong 1:3-1:5 text 1:4-1:4"},
      {"*a* **b**", 0, "strong 1:1-1:3 text 1:2-1:2 text 1:4-1:4 strong 1:5-1:9 text 1:7-1:7"},
      // A pairing uses the inner delimiters of a longer run.
      {"***a*", 0, "text 1:1-1:2 strong 1:3-1:5 text 1:4-1:4"},
      {"[a\nb](/u) c", 0, "link 1:1-2:6 text 1:2-1:2 softbreak 0:0-0:0 text 2:1-2:1 text 2:7-2:8"},
      {"<http://x> `c`", 0, "link 1:1-1:10 text 1:2-1:9 text 1:11-1:11 code 1:13-1:13"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(positions_of(c.markdown, c.options), c.want) << "markdown: " << c.markdown;
}

TEST(InlinePositions, LineEndingsInsideSpansMoveLaterNodesOnlyWithSourcepos) {
  const Case cases[] = {
      {"`a\nb` c", SOURCEPOS, "code 1:2-2:1 text 2:3-2:4"},
      {"`a\nb` c", 0, "code 1:2-1:4 text 1:6-1:7"},
      {"x <a\nb=\"c\">y", SOURCEPOS, "text 1:1-1:2 html_inline 1:3-2:5 text 2:7-2:7"},
      {"x <a\nb=\"c\">y", 0, "text 1:1-1:2 html_inline 1:3-1:11 text 1:12-1:12"},
      {"``a\nb\nc`` d\ne", SOURCEPOS, "code 1:3-3:1 text 3:4-3:5 softbreak 0:0-0:0 text 4:1-4:1"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(positions_of(c.markdown, c.options), c.want) << "markdown: " << c.markdown;
}

// Backslash escapes are taken before character references, as in text: an
// escaped "&" starts no reference, in destinations and titles of inline links
// and of definitions alike.
TEST(LinkText, EscapesComeBeforeReferences) {
  const struct {
    const char *markdown;
    const char *want;
  } cases[] = {
      {"[a](\\&ouml;)", "<p><a href=\"&amp;ouml;\">a</a></p>\n"},
      {"[a](<\\&#65;>)", "<p><a href=\"&amp;#65;\">a</a></p>\n"},
      {"[a](\\\\&ouml;)", "<p><a href=\"%5C%C3%B6\">a</a></p>\n"},
      {"[a](&ouml;\\*)", "<p><a href=\"%C3%B6*\">a</a></p>\n"},
      {"[a](/u \"\\&ouml;\")", "<p><a href=\"/u\" title=\"&amp;ouml;\">a</a></p>\n"},
      {"[a](/u (\\&amp;&amp;))", "<p><a href=\"/u\" title=\"&amp;amp;&amp;\">a</a></p>\n"},
      {"[a]\n\n[a]: \\&ouml; '\\&amp;'\n",
       "<p><a href=\"&amp;ouml;\" title=\"&amp;amp;\">a</a></p>\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(html_of(c.markdown, SKRIB_OPT_RAW_HTML), c.want) << c.markdown;
}

// "\\" is an escaped backslash: the quote after it closes the title, and
// text after that breaks the link or the definition.
TEST(InlineLinks, EscapedBackslashDoesNotHideTheClosingQuote) {
  const struct {
    const char *markdown;
    const char *want;
  } cases[] = {
      {"[a](/u \"t\\\\\" x\")", "<p>[a](/u &quot;t\\&quot; x&quot;)</p>\n"},
      {"[a](/u \"t\\\\\")", "<p><a href=\"/u\" title=\"t\\\">a</a></p>\n"},
      {"[a](/u 't\\\\' x')", "<p>[a](/u 't\\' x')</p>\n"},
      {"[a](/u (t\\\\) x))", "<p>[a](/u (t\\) x))</p>\n"},
      {"[a](/u \"t\\\\\\\" x\")", "<p><a href=\"/u\" title=\"t\\&quot; x\">a</a></p>\n"},
      {"[a]\n\n[a]: /u \"t\\\\\" x\"\n", "<p>[a]</p>\n<p>[a]: /u &quot;t\\&quot; x&quot;</p>\n"},
      {"[a]\n\n[a]: /u\n\"t\\\\\" x\"\n",
       "<p><a href=\"/u\">a</a></p>\n<p>&quot;t\\&quot; x&quot;</p>\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(html_of(c.markdown, SKRIB_OPT_RAW_HTML), c.want) << c.markdown;
}

// Only ASCII punctuation is escaped, so an angle destination still ends at a
// line ending after a backslash.
TEST(InlineLinks, AngleDestinationsHoldNoLineEnding) {
  const struct {
    const char *markdown;
    const char *want;
  } cases[] = {
      {"[a](<b\\\nc>)", "<p>[a](&lt;b<br />\nc&gt;)</p>\n"},
      {"[a](<b\\\rc>)", "<p>[a](&lt;b<br />\nc&gt;)</p>\n"},
      {"[a](<b\\>c>)", "<p><a href=\"b%3Ec\">a</a></p>\n"},
      {"[a](<b\\c>)", "<p><a href=\"b%5Cc\">a</a></p>\n"},
      {"[a]\n\n[a]: <b\\\nc>\n", "<p>[a]</p>\n<p>[a]: &lt;b<br />\nc&gt;</p>\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(html_of(c.markdown, SKRIB_OPT_RAW_HTML), c.want) << c.markdown;
}

TEST(InlineMemory, EverythingComesFromAndReturnsToTheParserAllocator) {
  // Unclosed openers, leftover delimiters, quotes, links, references and
  // raw HTML all leave stack entries or literals behind if one leaks.
  const std::string md = "[r]: /r 't'\n\n"
                         "[[[a ![b *c _d ~e \"f 'g [a](/u) [r] ![r][] `x` <b> <a@b.c>\n"
                         "**x*y*** __a_ ~~~b~ -- ... &amp; \\\n# h *i*\n";
  for (int options : {0, SMART | SOURCEPOS}) {
    skrib_test::CountingAllocator counting;
    skrib_parser *parser = skrib_parser_new_with_mem(options, &counting.mem);
    skrib_parser_feed(parser, md.data(), md.size());
    skrib_node *doc = skrib_parser_finish(parser);
    skrib_parser_free(parser);
    ASSERT_NE(doc, nullptr);
    EXPECT_GT(counting.total_allocations, 10);
    skrib_node_free(doc);
    EXPECT_EQ(counting.live_blocks, 0) << "options " << options;
    EXPECT_EQ(counting.live_bytes, 0) << "options " << options;
  }
}

// The parse knows when it leaves no text nodes side by side and lets the
// merge after it skip the walk; regrouping by links, emphasis and leftover
// openers must never hide a run from it.
TEST(InlineMerging, RunsMergeHoweverTheParseRegroupedThem) {
  const Case cases[] = {
      {"[a", 0, R"x(text "[a")x"},
      {"a[b", 0, R"x(text "a[b")x"},
      {"*a* [b **c**", 0, R"x(strong(text "a") text " [b " strong(text "c"))x"},
      {"a[b]c [d] [[e", 0, R"x(text "a[b]c [d] [[e")x"},
      {"a ** b *c", 0, R"x(text "a ** b *c")x"},
      {"snake_case_word a_b", 0, R"x(text "snake_case_word a_b")x"},
      {"a **b** c", 0, R"x(text "a " strong(text "b") text " c")x"},
      {"a ***b** c", 0, R"x(text "a *" strong(text "b") text " c")x"},
      {"a **b*** c", 0, R"x(text "a " strong(text "b") text "* c")x"},
      {"**a**b*", 0, R"x(strong(text "a") text "b*")x"},
      {"x**y**z", 0, R"x(text "x" strong(text "y") text "z")x"},
      {"[x *y* z](/u) w", 0, R"x(link[/u](text "x " strong(text "y") text " z") text " w")x"},
      {"*a [b* c](/u) d*", 0, R"x(strong(text "a " link[/u](text "b* c") text " d"))x"},
      {"![a [b](/c) d", 0, R"x(text "![a " link[/c](text "b") text " d")x"},
      {"a\\*b&amp;c", 0, R"x(text "a*b&c")x"},
      {"'a' b's", SMART,
       "text \"\xE2\x80\x98"
       "a\xE2\x80\x99 b\xE2\x80\x99"
       "s\""},
  };
  expect_inlines(cases);
}

// The parse's note that a block needs no merging is used up by the merge
// that follows it: a later edit and merge of the same block still merges.
TEST(InlineMerging, EditedBlocksMergeAgain) {
  for (bool into_root : {false, true}) {
    skrib_node *root = into_root ? skrib_node_new(SKRIB_NODE_DOCUMENT) : nullptr;
    skrib_parser *parser =
        root ? skrib_parser_new_with_mem_into_root(0, skrib_get_default_mem_allocator(), root)
             : skrib_parser_new(0);
    const std::string md = "plain text\n\n# heading\n";
    skrib_parser_feed(parser, md.data(), md.size());
    skrib_node *doc = skrib_parser_finish(parser);
    skrib_parser_free(parser);
    for (skrib_node *block = skrib_node_first_child(doc); block; block = skrib_node_next(block)) {
      skrib_node *extra = skrib_node_new(SKRIB_NODE_TEXT);
      skrib_node_set_literal(extra, "!");
      ASSERT_EQ(skrib_node_append_child(block, extra), 1);
      skrib_consolidate_text_nodes(block);
      ASSERT_NE(skrib_node_first_child(block), nullptr);
      EXPECT_EQ(skrib_node_next(skrib_node_first_child(block)), nullptr) << into_root;
    }
    EXPECT_EQ(skrib_test::dump(doc),
              R"x(document(paragraph(text "plain text!") heading1(text "heading!")))x")
        << into_root;
    skrib_node_free(doc);
  }
}

// The image openers before many links stay text, and the links still form
// (how the time grows on such input is the pathological suite's check).
TEST(Inlines, ImageOpenersBeforeLinksStayText) {
  EXPECT_EQ(inlines_of("![![[a](b) [c](d)"),
            R"x(text "![![" link[b](text "a") text " " link[d](text "c"))x");
}

} // namespace
