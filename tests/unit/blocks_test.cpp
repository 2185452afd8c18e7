// Block parser: feeding, line processing, block starts and finalization.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../conformance/examples.h"
#include "blocks/parser.h"
#include "skrib.h"
#include "skrib_version.h"
#include "test_support.h"

using skrib_test::CountingAllocator;
using skrib_test::dump;
using namespace std::string_literals;

namespace {

skrib_node *parse(const std::string &s, int options = 0) {
  return skrib_parse_document(s.data(), s.size(), options);
}

std::string dump_of(const std::string &s, int options = 0) {
  skrib_node *doc = parse(s, options);
  std::string out = dump(doc);
  skrib_node_free(doc);
  return out;
}

// Every node with its source range, and the list and code attributes a dump
// leaves out, so that two trees can be compared in full.
std::string full_dump(skrib_node *root) {
  std::string out = dump(root) + "\n";
  skrib_iter *it = skrib_iter_new(root);
  skrib_event_type ev;
  while ((ev = skrib_iter_next(it)) != SKRIB_EVENT_DONE) {
    if (ev != SKRIB_EVENT_ENTER)
      continue;
    skrib_node *n = skrib_iter_get_node(it);
    out += skrib_node_get_type_string(n);
    char range[64];
    snprintf(range, sizeof range, " %d:%d-%d:%d", skrib_node_get_start_line(n),
             skrib_node_get_start_column(n), skrib_node_get_end_line(n),
             skrib_node_get_end_column(n));
    out += range;
    if (skrib_node_get_type(n) == SKRIB_NODE_LIST)
      out += " tight=" + std::to_string(skrib_node_get_list_tight(n)) +
             " start=" + std::to_string(skrib_node_get_list_start(n));
    out += "\n";
  }
  skrib_iter_free(it);
  return out;
}

// The first node of the given type in document order.
skrib_node *find(skrib_node *root, skrib_node_type type, int nth = 0) {
  skrib_iter *it = skrib_iter_new(root);
  skrib_node *found = nullptr;
  skrib_event_type ev;
  while (!found && (ev = skrib_iter_next(it)) != SKRIB_EVENT_DONE) {
    skrib_node *n = skrib_iter_get_node(it);
    if (ev == SKRIB_EVENT_ENTER && skrib_node_get_type(n) == type && nth-- == 0)
      found = n;
  }
  skrib_iter_free(it);
  return found;
}

std::string feed_pieces(const std::vector<std::string> &pieces, int options = 0) {
  skrib_parser *p = skrib_parser_new(options);
  for (const std::string &piece : pieces)
    skrib_parser_feed(p, piece.data(), piece.size());
  skrib_node *doc = skrib_parser_finish(p);
  skrib_parser_free(p);
  std::string out = dump(doc);
  skrib_node_free(doc);
  return out;
}

struct Case {
  const char *input;
  const char *want;
};

void expect_dumps(const Case *cases, size_t n) {
  for (size_t i = 0; i < n; i++)
    EXPECT_EQ(dump_of(cases[i].input), cases[i].want) << "input: " << cases[i].input;
}

TEST(Version, NumberAndString) {
  EXPECT_STREQ(skrib_version_string(), skrib_version_text);
  // The encoding the header documents: one byte per component of the string.
  int major = -1, minor = -1, patch = -1;
  ASSERT_EQ(sscanf(skrib_version_string(), "%d.%d.%d", &major, &minor, &patch), 3);
  EXPECT_EQ(skrib_version(), (major << 16) | (minor << 8) | patch);
}

TEST(Blocks, Structure) {
  const Case cases[] = {
      {"", "document"},
      {"> - # x\n", "document(block_quote(list(item(heading1(text \"x\")))))"},
      {"> a\nb\n", "document(block_quote(paragraph(text \"a\" softbreak text \"b\")))"},
      {"> a\n    b\n", "document(block_quote(paragraph(text \"a\" softbreak text \"b\")))"},
      {"a\n    foo\n", "document(paragraph(text \"a\" softbreak text \"foo\"))"},
      {"a\n2. b\n", "document(paragraph(text \"a\" softbreak text \"2. b\"))"},
      {"a\n1. b\n", "document(paragraph(text \"a\") list(item(paragraph(text \"b\"))))"},
      {"a\n-\n", "document(heading2(text \"a\"))"},
      {"a\n1.\n", "document(paragraph(text \"a\" softbreak text \"1.\"))"},
      {"- a\n* b\n",
       "document(list(item(paragraph(text \"a\"))) list(item(paragraph(text \"b\"))))"},
      {"1. a\n2) b\n",
       "document(list(item(paragraph(text \"a\"))) list(item(paragraph(text \"b\"))))"},
      {"1. a\n- - -\n", "document(list(item(paragraph(text \"a\"))) thematic_break)"},
      {"***\n- - -\n_ _ _   \n", "document(thematic_break thematic_break thematic_break)"},
      {"**\n--a\n", "document(paragraph(text \"**\" softbreak text \"--a\"))"},
      {"foo\n===\n", "document(heading1(text \"foo\"))"},
      {"<div>\n*a*\n\nb\n", "document(html_block \"<div>\\n*a*\\n\" paragraph(text \"b\"))"},
      {"a\n<span>\n", "document(paragraph(text \"a\" softbreak html_inline \"<span>\"))"},
      {"a\n\n<span>\nb\n", "document(paragraph(text \"a\") html_block \"<span>\\nb\\n\")"},
      {"<!-- a -->\nb\n", "document(html_block \"<!-- a -->\\n\" paragraph(text \"b\"))"},
      {"# foo ##\n# foo#\n# #\n###\n",
       "document(heading1(text \"foo\") heading1(text \"foo#\") heading1 heading3)"},
      {"- a\n - b\n", "document(list(item(paragraph(text \"a\")) item(paragraph(text \"b\"))))"},
      {"- a\n\n\n  b\n", "document(list(item(paragraph(text \"a\") paragraph(text \"b\"))))"},
      {"-\n  foo\n", "document(list(item(paragraph(text \"foo\"))))"},
      {"-\n\n  foo\n", "document(list(item) paragraph(text \"foo\"))"},
      {"    a\n\n    \n", "document(code_block \"a\\n\")"},
      {"    a  \n\n    b\n\n\n", "document(code_block \"a  \\n\\nb\\n\")"},
      {"``` a&amp;b\\*  \nx\n```\n", "document(code_block[a&b*] \"x\\n\")"},
      {"```\nx\n", "document(code_block \"x\\n\")"},
      {"```   \nx\n```\n", "document(code_block \"x\\n\")"},
      {"````\nx\n```\n~~~~\n````  \t\n", "document(code_block \"x\\n```\\n~~~~\\n\")"},
      {"```\nx\n    ```\n", "document(code_block \"x\\n    ```\\n\")"},
      {"  ```\n x\n  y\n   z\n```\n", "document(code_block \"x\\ny\\n z\\n\")"},
      {">\t\tfoo\n", "document(block_quote(code_block \"  foo\\n\"))"},
      {"-\t\tfoo\n", "document(list(item(code_block \"  foo\\n\")))"},
  };
  expect_dumps(cases, std::size(cases));
}

// A fence's indentation is counted in columns, so a tab that a container
// marker partly took still counts with the columns it has left.
TEST(Blocks, FenceIndentCountsColumns) {
  const Case cases[] = {
      {">\t```\n>\tx\n", "document(block_quote(code_block \"x\\n\"))"},
      {">\t```\n>\t x\n", "document(block_quote(code_block \" x\\n\"))"},
      {"> \t```\n> \tx\n", "document(block_quote(code_block \"x\\n\"))"},
      {">\t ```\n>\t x\n>\t  y\n", "document(block_quote(code_block \"x\\n y\\n\"))"},
      {">\t```\n>   x\n>    y\n", "document(block_quote(code_block \"x\\n y\\n\"))"},
      {"  ```\n\tx\n", "document(code_block \"  x\\n\")"},
  };
  expect_dumps(cases, std::size(cases));
}

TEST(Blocks, EmptyItemEndsAtItsFirstBlankLine) {
  const Case cases[] = {
      {"-\n  \n  foo\n", "document(list(item) paragraph(text \"foo\"))"},
      {"-\n      \n  foo\n", "document(list(item) paragraph(text \"foo\"))"},
      {"-\n\t\n  foo\n", "document(list(item) paragraph(text \"foo\"))"},
      {"- \n  \n  foo\n", "document(list(item) paragraph(text \"foo\"))"},
      {"1.\n   \n   foo\n", "document(list(item) paragraph(text \"foo\"))"},
      {"> -\n>   \n>   foo\n", "document(block_quote(list(item) paragraph(text \"foo\")))"},
      {"- a\n-\n  \n  foo\n",
       "document(list(item(paragraph(text \"a\")) item) paragraph(text \"foo\"))"},
      {"-\n  \n- b\n", "document(list(item item(paragraph(text \"b\"))))"},
      // An item with content keeps a blank line that reaches its column.
      {"- a\n  \n  foo\n", "document(list(item(paragraph(text \"a\") paragraph(text \"foo\"))))"},
  };
  expect_dumps(cases, std::size(cases));
}

// A lazy continuation line loses its leading blanks like any paragraph
// line; code spans and raw HTML that cross it show the difference.
TEST(Blocks, LazyLinesLoseLeadingBlanks) {
  const Case cases[] = {
      {"- p `a\n b`\n", "document(list(item(paragraph(text \"p \" code \"a b\"))))"},
      {"> `a\n   b`\n", "document(block_quote(paragraph(code \"a b\")))"},
      {"> `a\n\tb`\n", "document(block_quote(paragraph(code \"a b\")))"},
      {"> - `a\n>  b`\n", "document(block_quote(list(item(paragraph(code \"a b\")))))"},
      {"> a <b\n  c=\"d\">\n",
       "document(block_quote(paragraph(text \"a \" html_inline \"<b\\nc=\\\"d\\\">\")))"},
  };
  expect_dumps(cases, std::size(cases));
}

// An info string takes backslash escapes before character references, as
// text does, after its blanks are trimmed.
TEST(Blocks, InfoStringEscapesComeBeforeReferences) {
  const Case cases[] = {
      {"``` \\&ouml;\n```\n", "document(code_block[&ouml;] \"\")"},
      {"``` a\\&amp;b\n```\n", "document(code_block[a&amp;b] \"\")"},
      {"``` \\\\&ouml;\n```\n", "document(code_block[\\\xc3\xb6] \"\")"},
      {"~~~ &amp;\\*\n~~~\n", "document(code_block[&*] \"\")"},
      {"``` a&#32;\n```\n", "document(code_block[a ] \"\")"},
  };
  expect_dumps(cases, std::size(cases));
}

// Definitions are no paragraph, so an item that may not interrupt one (an
// empty one, or one not numbered 1) may follow them.
TEST(Blocks, ItemsAfterDefinitions) {
  const Case cases[] = {
      {"[foo]: /f\n+ \n", "document(list(item))"},
      {"[foo]: /f\n1.\t\na\n", "document(list(item) paragraph(text \"a\"))"},
      {"[foo]:\n/f\n* \n", "document(list(item))"},
      {"[foo]: /f\n2. a\n", "document(list(item(paragraph(text \"a\"))))"},
      {"> [foo]: /f\n> *\n", "document(block_quote(list(item)))"},
      // Text after the definitions is a paragraph again.
      {"[foo]: /f\nb\n*\n", "document(paragraph(text \"b\" softbreak text \"*\"))"},
      {"[foo]: /f\nb\n2. a\n", "document(paragraph(text \"b\" softbreak text \"2. a\"))"},
  };
  expect_dumps(cases, std::size(cases));
}

TEST(Blocks, ListMarkerWidth) {
  skrib_node *doc = parse("-    code\n");
  skrib_node *item = find(doc, SKRIB_NODE_ITEM);
  EXPECT_EQ(dump(doc), "document(list(item(paragraph(text \"code\"))))");
  EXPECT_EQ(item->as.list.marker_width, 5);
  skrib_node_free(doc);

  doc = parse("-     code\n");
  item = find(doc, SKRIB_NODE_ITEM);
  EXPECT_EQ(dump(doc), "document(list(item(code_block \"code\\n\")))");
  EXPECT_EQ(item->as.list.marker_width, 2);
  skrib_node_free(doc);

  // Marker indentation is kept relative to the container's content.
  doc = parse(">  1) a\n");
  item = find(doc, SKRIB_NODE_ITEM);
  EXPECT_EQ(item->as.list.marker_indent, 1);
  EXPECT_EQ(item->as.list.marker_width, 3);
  EXPECT_EQ(skrib_node_get_list_delim(find(doc, SKRIB_NODE_LIST)), SKRIB_PAREN_DELIM);
  skrib_node_free(doc);
}

TEST(Blocks, ListNumbers) {
  skrib_node *doc = parse("123456789. a\n");
  skrib_node *list = find(doc, SKRIB_NODE_LIST);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(skrib_node_get_list_start(list), 123456789);
  EXPECT_EQ(skrib_node_get_list_type(list), SKRIB_ORDERED_LIST);
  skrib_node_free(doc);

  EXPECT_EQ(dump_of("1234567890. a\n"), "document(paragraph(text \"1234567890. a\"))");

  doc = parse("1. a\n5. b\n");
  list = find(doc, SKRIB_NODE_LIST);
  EXPECT_EQ(skrib_node_get_list_start(list), 1);
  EXPECT_EQ(dump(doc), "document(list(item(paragraph(text \"a\")) item(paragraph(text \"b\"))))");
  skrib_node_free(doc);
}

TEST(Blocks, LongFences) {
  std::string open(300, '`');
  std::string shorter(254, '`');
  std::string enough(255, '`');
  skrib_node *doc = parse(open + "\nx\n" + shorter + "\ny\n" + enough + "\nz\n");
  skrib_node *code = find(doc, SKRIB_NODE_CODE_BLOCK);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->as.code.fence_size, 255);
  EXPECT_EQ(std::string(skrib_node_get_literal(code)), "x\n" + shorter + "\ny\n");
  EXPECT_EQ(skrib_node_get_type(skrib_node_next(code)), SKRIB_NODE_PARAGRAPH);
  skrib_node_free(doc);
}

TEST(Blocks, Tightness) {
  struct TightCase {
    const char *input;
    int tight;
  };
  const TightCase cases[] = {
      {"- a\n\n- b\n", 0},          // an item ends blank and has a successor
      {"- a\n- b\n\n", 1},          // the blank belongs to the last item
      {"- a\n  > b\n\n  c\n", 0},   // a child that is not last ends blank
      {"- a\n- b\n\n  c\n", 0},     // blank between children of the last item
      {"- a\n  - b\n\n- c\n", 0},   // blank at the end of a nested list
      {"- a\n\n\n", 1},             // trailing blanks do not loosen
      {"-\n\n- b\n", 0},            // an empty item ends blank on the next line
      {"- ```\n  x\n\n  ```\n", 1}, // blank inside a fenced block
      {"1. a\n2. b\n3. c\n", 1},
      // A blank line between two blocks of an item loosens the list
      // whatever the first block is.
      {"- ***\n\n  b\n", 0},
      {"- ***\n\n  > b\n", 0},
      {"- a\n  ***\n\n  b\n", 0},
      {"- a\n- ***\n\n- b\n", 0},
      {"- ***\n- b\n", 1},
      {"- ***\n\n", 1},
      {"- # h\n\n  b\n", 0},
      {"- a\n  ===\n\n  b\n", 0},
      {"- > q\n\n  b\n", 0},
      {"- ```\n  x\n  ```\n\n  b\n", 0},
      {"- <div>\n\n  b\n", 0},
      {"-     code\n\n  b\n", 0},
      // Definitions are blocks too.
      {"- [r]: /u\n\n  b\n", 0},
      {"- [r]:\n  /u\n\n  b\n", 0},
      {"- > a\n  [r]: /u\n\n  b\n", 0},
      {"- [r]: /u\n  b\n", 1},
      {"- a\n- [r]: /u\n\n", 1},
      {"- [r]: /u\n\n\n", 1},
      {"- a\n\n  [r]: /u\n", 0},
      {"- > a\n\n  [r]: /u\n", 0},
      {"- - <!-- a -->\n  [r]: /u\n\n  b\n", 0},
      {"- - <!-- a -->\n  [r]: /u\n\n", 1},
  };
  for (const TightCase &c : cases) {
    skrib_node *doc = parse(c.input);
    skrib_node *list = find(doc, SKRIB_NODE_LIST);
    ASSERT_NE(list, nullptr) << c.input;
    EXPECT_EQ(skrib_node_get_list_tight(list), c.tight) << c.input;
    skrib_node_free(doc);
  }

  // The inner list is tight and the outer one loose.
  skrib_node *doc = parse("- a\n  - b\n  - c\n\n- d\n");
  EXPECT_EQ(skrib_node_get_list_tight(find(doc, SKRIB_NODE_LIST, 0)), 0);
  EXPECT_EQ(skrib_node_get_list_tight(find(doc, SKRIB_NODE_LIST, 1)), 1);
  skrib_node_free(doc);
}

TEST(Blocks, DefinitionsAndSetext) {
  const Case cases[] = {
      {"[a]: /u\n", "document"},
      {"[a]: /u\n===\n", "document(paragraph(text \"===\"))"},
      // Nothing is left to underline: a rule or an item may follow.
      {"[a]: /u\n---\n", "document(thematic_break)"},
      {"[a]: /u\n-\n", "document(list(item))"},
      {"[a]: /u\n- \t\n", "document(list(item))"},
      {"> [a]: /u\n> ***\n", "document(block_quote(thematic_break))"},
      {"[a]: /u\n==\nb\n", "document(paragraph(text \"==\" softbreak text \"b\"))"},
      {"[a]: /u\nb\n===\n[a]\n", "document(heading1(text \"b\") paragraph(link[/u](text \"a\")))"},
      {"[a]: /u\n[a]: /v\n[a]\n", "document(paragraph(link[/u](text \"a\")))"},
      {"[a]:\n\n", "document(paragraph(text \"[a]:\"))"},
  };
  expect_dumps(cases, std::size(cases));

  // The paragraph left after the definition keeps its first line as start.
  skrib_node *doc = parse("[a]: /u\nb\n");
  skrib_node *para = find(doc, SKRIB_NODE_PARAGRAPH);
  ASSERT_NE(para, nullptr);
  EXPECT_EQ(skrib_node_get_start_line(para), 1);
  EXPECT_EQ(skrib_node_get_end_line(para), 2);
  skrib_node_free(doc);
}

TEST(Blocks, LabelLimit) {
  std::string label1000(1000, 'x');
  std::string label1001(1001, 'x');
  EXPECT_EQ(dump_of("[" + label1000 + "]: /u\n\n[" + label1000 + "]\n"),
            "document(paragraph(link[/u](text \"" + label1000 + "\")))");
  EXPECT_EQ(dump_of("[" + label1001 + "]: /u\n\n[" + label1001 + "]\n"),
            "document(paragraph(text \"[" + label1001 + "]: /u\") paragraph(text \"[" + label1001 +
                "]\"))");
}

TEST(Positions, EndPositions) {
  struct PosCase {
    const char *input;
    skrib_node_type type;
    int start_line, start_column, end_line, end_column;
  };
  const PosCase cases[] = {
      {"a\nb\n\n", SKRIB_NODE_PARAGRAPH, 1, 1, 2, 1},
      {"```\nx\n```\n", SKRIB_NODE_CODE_BLOCK, 1, 1, 3, 3},
      {"```\nx\n", SKRIB_NODE_CODE_BLOCK, 1, 1, 2, 1},
      {"Foo\n===\nbar\n", SKRIB_NODE_HEADING, 1, 1, 3, 3},
      {"Foo\n===", SKRIB_NODE_HEADING, 1, 1, 2, 3},
      {"# foo ##\nx\n", SKRIB_NODE_HEADING, 1, 1, 1, 5},
      {"---\n\n\nx\n", SKRIB_NODE_THEMATIC_BREAK, 1, 1, 3, 0},
      {"  > a\r\n  > bc\r\n", SKRIB_NODE_BLOCK_QUOTE, 1, 3, 2, 6},
      {"- a\n- b\n", SKRIB_NODE_LIST, 1, 1, 2, 3},
      {"    x\n\n", SKRIB_NODE_CODE_BLOCK, 1, 5, 2, 0},
      // An end condition closes an HTML block on its own line.
      {"<!-- a -->\nb\n", SKRIB_NODE_HTML_BLOCK, 1, 1, 1, 10},
      {"<script>\nx\n</script>\r\ny\n", SKRIB_NODE_HTML_BLOCK, 1, 1, 3, 9},
      {"<div>\nx\n\ny\n", SKRIB_NODE_HTML_BLOCK, 1, 1, 2, 1},
  };
  for (const PosCase &c : cases) {
    skrib_node *doc = parse(c.input);
    skrib_node *n = find(doc, c.type);
    ASSERT_NE(n, nullptr) << c.input;
    EXPECT_EQ(skrib_node_get_start_line(n), c.start_line) << c.input;
    EXPECT_EQ(skrib_node_get_start_column(n), c.start_column) << c.input;
    EXPECT_EQ(skrib_node_get_end_line(n), c.end_line) << c.input;
    EXPECT_EQ(skrib_node_get_end_column(n), c.end_column) << c.input;
    skrib_node_free(doc);
  }

  skrib_node *doc = parse("");
  EXPECT_EQ(skrib_node_get_start_line(doc), 1);
  EXPECT_EQ(skrib_node_get_start_column(doc), 1);
  EXPECT_EQ(skrib_node_get_end_line(doc), 1);
  EXPECT_EQ(skrib_node_get_end_column(doc), 0);
  EXPECT_EQ(skrib_node_first_child(doc), nullptr);
  skrib_node_free(doc);
}

// Inputs that exercise every way a line can be cut and continued.
const std::string streaming_corpus[] = {
    "# Title ##\n\nSome *text* with a [link][ref] and `code`.\r\n"
    "Setext\n------\n\n> quote\nlazy\n> > deeper\n\n"
    "- item one\n- item two\n\n  continued\n\n1. first\n2) other\n\n"
    "```info&amp;\ncode\r\n\n```\n\n    indented\n\tcode\n\n"
    "<div>\nhtml\n</div>\n\n<!-- c\n-->\n***\n[ref]: /url \"title\"\r\n"s,
    "a\rb\r\rc\r\n\r\nd\0e\n\0\n-\t\tx\n>\t\tfoo\n\0"s,
    "[x]: /u\n===\n[y]:\n/v\n'title'\n  - a\n\n\n  b\n  > q\r"s,
};

TEST(Feeding, PiecesOfEverySizeGiveTheSameTree) {
  for (const std::string &input : streaming_corpus) {
    skrib_node *whole = parse(input);
    std::string want = full_dump(whole);
    skrib_node_free(whole);
    for (size_t size = 1; size <= input.size(); size++) {
      skrib_parser *p = skrib_parser_new(0);
      for (size_t at = 0; at < input.size(); at += size)
        skrib_parser_feed(p, input.data() + at, std::min(size, input.size() - at));
      skrib_node *doc = skrib_parser_finish(p);
      skrib_parser_free(p);
      EXPECT_EQ(full_dump(doc), want) << "piece size " << size;
      skrib_node_free(doc);
    }
  }
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

// Every example, cut into small pieces and with each other line ending,
// gives the tree of the whole input, positions included.
TEST(Feeding, ExamplesInPiecesAndWithOtherLineEndings) {
  const skrib_test::ExampleFile &file = skrib_test::commonmark_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  for (const skrib_test::Example &ex : file.examples) {
    skrib_node *whole = parse(ex.markdown);
    std::string want = full_dump(whole);
    skrib_node_free(whole);
    for (const char *ending : {"\r\n", "\r"}) {
      skrib_node *doc = parse(replace_all(ex.markdown, "\n", ending));
      EXPECT_EQ(full_dump(doc), want) << "example " << ex.number;
      skrib_node_free(doc);
    }
    const std::string input = replace_all(ex.markdown, "\n", "\r\n");
    for (size_t size = 1; size <= 4; size++) {
      skrib_parser *p = skrib_parser_new(0);
      for (size_t at = 0; at < input.size(); at += size)
        skrib_parser_feed(p, input.data() + at, std::min(size, input.size() - at));
      skrib_node *doc = skrib_parser_finish(p);
      skrib_parser_free(p);
      EXPECT_EQ(full_dump(doc), want) << "example " << ex.number << ", piece size " << size;
      skrib_node_free(doc);
    }
  }
}

TEST(Feeding, LineEndings) {
  // The LF that starts a piece after a CR belongs to that CR.
  EXPECT_EQ(feed_pieces({"a\r", "\nb"}), "document(paragraph(text \"a\" softbreak text \"b\"))");
  // Every feed clears the CR, so the LF is a line of its own.
  EXPECT_EQ(feed_pieces({"a\r", "", "\nb"}),
            "document(paragraph(text \"a\") paragraph(text \"b\"))");
  EXPECT_EQ(feed_pieces({"a\rb\r\nc\n"}),
            "document(paragraph(text \"a\" softbreak text \"b\" softbreak text \"c\"))");

  skrib_parser *p = skrib_parser_new(0);
  skrib_parser_feed(p, "\r\n\r\n", 4);
  EXPECT_EQ(p->line_number, 2);
  skrib_parser_feed(p, "x", 1);
  EXPECT_EQ(p->line_number, 2); // an unterminated line waits for finish
  skrib_node *doc = skrib_parser_finish(p);
  EXPECT_EQ(p->line_number, 3);
  skrib_parser_free(p);
  EXPECT_EQ(dump(doc), "document(paragraph(text \"x\"))");
  skrib_node_free(doc);
}

// Lines of every length around the 16-byte steps in which a piece's lines
// are copied, and past the room of the line buffer, with NUL bytes and every
// line ending among them: the tree is the one that feeding byte by byte (every
// line through the unfinished-line buffer) gives, and no line is left behind.
TEST(Feeding, LinesOfEveryLength) {
  const char *prefixes[] = {"", "> ", "- ", "    ", "# ", "\t"};
  std::string input;
  for (int n = 0; n < 1200; n += n < 50 ? 1 : n < 360 ? 37 : n < 420 ? 1 : 97) {
    std::string line = prefixes[n % 6] + std::string(static_cast<size_t>(n), 'x');
    if (n % 7 == 3)
      line[line.size() / 2] = '\0';
    if (n % 11 == 5)
      line += "\0";
    input += line + (n % 3 == 0 ? "\n" : n % 3 == 1 ? "\r\n" : "\r");
  }
  input += std::string(5000, 'y'); // no line ending
  skrib_node *whole = parse(input);
  std::string want = full_dump(whole);
  skrib_node_free(whole);
  for (size_t size : {size_t{1}, size_t{17}, size_t{4096}}) {
    skrib_parser *p = skrib_parser_new(0);
    for (size_t at = 0; at < input.size(); at += size) {
      skrib_parser_feed(p, input.data() + at, std::min(size, input.size() - at));
      ASSERT_EQ(p->current_line.length, 0);
      ASSERT_EQ(p->current_line.data[0], 0);
    }
    skrib_node *doc = skrib_parser_finish(p);
    skrib_parser_free(p);
    EXPECT_EQ(full_dump(doc), want) << "piece size " << size;
    skrib_node_free(doc);
  }
}

TEST(Feeding, NulBytes) {
  EXPECT_EQ(dump_of(std::string("a\0b\n", 4)), "document(paragraph(text \"a\xEF\xBF\xBD"
                                               "b\"))");
  EXPECT_EQ(feed_pieces({std::string("a\0", 2), std::string("\0b", 2)}),
            "document(paragraph(text \"a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\"))");
}

TEST(Feeding, ByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(feed_pieces({bom + "# a\n"}), "document(heading1(text \"a\"))");
  // Still no line completed: a mark at the start of a later piece goes too.
  EXPECT_EQ(feed_pieces({"", bom + "# a\n"}), "document(heading1(text \"a\"))");
  EXPECT_EQ(feed_pieces({"# a", bom + "b\n"}), "document(heading1(text \"ab\"))");
  // Split across pieces, or after the first line, it is text.
  EXPECT_EQ(feed_pieces({"\xEF\xBB", "\xBF"
                                     "a\n"}),
            "document(paragraph(text \"" + bom + "a\"))");
  EXPECT_EQ(feed_pieces({"a\n", bom + "b\n"}),
            "document(paragraph(text \"a\" softbreak text \"" + bom + "b\"))");
}

TEST(Feeding, CheckUtf8RepairsLines) {
  EXPECT_EQ(dump_of("a\xFF"
                    "b\n",
                    SKRIB_OPT_CHECK_UTF8),
            "document(paragraph(text \"a\xEF\xBF\xBD"
            "b\"))");
  EXPECT_EQ(dump_of("a\xFF"
                    "b\n"),
            "document(paragraph(text \"a\xFF"
            "b\"))");
}

TEST(Feeding, LinePositionState) {
  // A closing sequence shortens the line that end positions use.
  skrib_parser *p = skrib_parser_new(0);
  skrib_parser_feed(p, "# foo ##\n", 9);
  EXPECT_EQ(p->prev_line_length, 5);
  EXPECT_EQ(p->current_line.length, 0);
  skrib_parser_feed(p, "abc\r\n", 5);
  EXPECT_EQ(p->prev_line_length, 3);
  skrib_node_free(skrib_parser_finish(p));
  skrib_parser_free(p);
}

TEST(Feeding, ParseFileReadsExactMultiplesOfTheBlock) {
  for (size_t size : {size_t{4095}, size_t{4096}, size_t{8192}, size_t{10000}}) {
    std::string input;
    while (input.size() < size)
      input += "line of text\n";
    input.resize(size);
    input.back() = 'z'; // unterminated last line
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    fwrite(input.data(), 1, input.size(), f);
    rewind(f);
    skrib_node *from_file = skrib_parse_file(f, 0);
    fclose(f);
    skrib_node *whole = parse(input);
    EXPECT_EQ(full_dump(from_file), full_dump(whole)) << size;
    skrib_node_free(from_file);
    skrib_node_free(whole);
  }
}

TEST(Lifecycle, FinishTwiceAndFeedAfterFinish) {
  CountingAllocator counter;
  skrib_parser *p = skrib_parser_new_with_mem(0, &counter.mem);
  skrib_parser_feed(p, "- a\n", 4);
  skrib_node *doc = skrib_parser_finish(p);
  std::string first = full_dump(doc);
  skrib_parser_feed(p, "# more\n", 7);
  EXPECT_EQ(skrib_parser_finish(p), doc);
  EXPECT_EQ(full_dump(doc), first);
  skrib_parser_free(p);
  EXPECT_EQ(full_dump(doc), first);
  skrib_node_free(doc);
  EXPECT_EQ(counter.live_blocks, 0);
  EXPECT_EQ(counter.live_bytes, 0);
}

TEST(Lifecycle, UnfinishedParserReleasesEverything) {
  CountingAllocator counter;
  skrib_parser *p = skrib_parser_new_with_mem(0, &counter.mem);
  // Closed paragraphs with raw text, an open leaf in content, definitions,
  // and an unfinished line.
  const char text[] = "[a]: /u 't'\n\npara\n\n> - ```\n  > code\nrest";
  skrib_parser_feed(p, text, sizeof text - 1);
  EXPECT_GT(p->content.length, 0);
  EXPECT_GT(p->pending_line.length, 0);
  skrib_parser_free(p);
  EXPECT_EQ(counter.live_blocks, 0);
  EXPECT_EQ(counter.live_bytes, 0);
}

TEST(Lifecycle, IntoRoot) {
  CountingAllocator counter;
  skrib_node *root = skrib_node_new_with_mem(SKRIB_NODE_DOCUMENT, &counter.mem);
  skrib_node_append_child(root, skrib_node_new_with_mem(SKRIB_NODE_THEMATIC_BREAK, &counter.mem));
  root->flags = SKRIB_FLAG_ENDS_BLANK | SKRIB_FLAG_LIST_BLANK_SEEN;

  skrib_parser *p = skrib_parser_new_with_mem_into_root(0, &counter.mem, root);
  // A caller's tree is freed by the walk from then on.
  EXPECT_EQ(root->flags, uint16_t{SKRIB_FLAG_OPEN} | uint16_t{SKRIB_FLAG_FREE_BY_WALK});
  skrib_parser_feed(p, "a\n\n- b\n", 7);
  EXPECT_EQ(skrib_parser_finish(p), root);
  skrib_parser_free(p);
  EXPECT_EQ(dump(root), "document(thematic_break paragraph(text \"a\") list(item(paragraph(text "
                        "\"b\"))))");

  // Freed unfinished, the parser leaves the caller's root and what it built
  // into it; they go with the root.
  p = skrib_parser_new_with_mem_into_root(0, &counter.mem, root);
  skrib_parser_feed(p, "c\n\nd", 5);
  skrib_parser_free(p);
  EXPECT_EQ(skrib_node_get_type(skrib_node_last_child(root)), SKRIB_NODE_PARAGRAPH);
  skrib_node_free(root);
  EXPECT_EQ(counter.live_blocks, 0);
}

// Parses md through a counting allocator into a whole tree, renders it,
// and frees everything.
void expect_whole_tree_html(const std::string &md, const std::string &want) {
  CountingAllocator counter;
  skrib_parser *p = skrib_parser_new_with_mem(0, &counter.mem);
  skrib_parser_feed(p, md.data(), md.size());
  skrib_node *doc = skrib_parser_finish(p);
  skrib_parser_free(p);
  char *html = skrib_render_html(doc, 0);
  EXPECT_EQ(html, want);
  counter.mem.free(html);
  skrib_node_free(doc);
  EXPECT_EQ(counter.live_blocks, 0);
}

// Raw paragraph and heading text is held by the parser until inline parsing
// takes it, in blocks that go once every text in them is parsed; a text too
// long for those blocks is the node's own.
TEST(Lifecycle, RawTextOfManyBlocks) {
  std::string md, want;
  for (int i = 0; i < 3000; i++) {
    std::string n = std::to_string(i);
    md += "# h" + n + "\n\npara " + n + " *e*\n> quoted " + n + "\n\n";
    want += "<h1>h" + n + "</h1>\n<p>para " + n +
            " <strong>e</strong></p>\n<blockquote>\n<p>quoted " + n + "</p>\n</blockquote>\n";
    if (i == 1500) {
      std::string words;
      while (words.size() < 6000)
        words += "word ";
      words.pop_back();
      md += words + "\n\n";
      want += "<p>" + words + "</p>\n";
    }
  }

  expect_whole_tree_html(md, want);

  char *html = skrib_markdown_to_html(md.data(), md.size(), 0);
  EXPECT_EQ(html, want);
  free(html);

  // Freed with only the first blocks' text parsed, and with none parsed.
  CountingAllocator counter;
  for (int parsed : {0, 4000}) {
    skrib_parser *p = skrib_parser_new_with_mem(0, &counter.mem);
    skrib_parser_feed(p, md.data(), md.size());
    skrib_parser_close_blocks(p);
    skrib_node *block = skrib_node_first_child(p->root);
    for (int i = 0; i < parsed; i++, block = skrib_node_next(block))
      skrib_parser_parse_inlines_under(p, block);
    EXPECT_EQ(skrib_node_get_type(skrib_node_first_child(find(p->root, SKRIB_NODE_PARAGRAPH))),
              parsed ? SKRIB_NODE_TEXT : SKRIB_NODE_NONE);
    skrib_parser_free(p);
    EXPECT_EQ(counter.live_blocks, 0) << parsed;
    EXPECT_EQ(counter.live_bytes, 0) << parsed;
  }
}

// A paragraph's text is gathered where the parser will keep it; whatever
// else takes that room, or a leaf that is no paragraph after one that left
// nothing, must find its own text intact.
TEST(Lifecycle, TextAfterParagraphsThatLeaveNothing) {
  struct {
    const char *md;
    int options;
    const char *html;
  } cases[] = {
      // The whole paragraph becomes a table's header; the cells take the room.
      {"| a | b |\n|---|---|\n| c | d |\n\nnext *p*\n", SKRIB_OPT_TABLE,
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td>c</td>\n<td>d</td>\n</tr>\n</tbody>\n</table>\n<p>next <strong>p</strong></p>\n"},
      // Nothing but a definition, then code of either kind.
      {"[x]: /u\n\n    code\n\n\nafter [x]\n", 0,
       "<pre><code>code\n</code></pre>\n<p>after <a href=\"/u\">x</a></p>\n"},
      {"[x]: /u\n```info\nfenced\n```\n[x]\n", 0,
       "<pre><code class=\"language-info\">fenced\n</code></pre>\n<p><a href=\"/u\">x</a></p>\n"},
      {"[x]: /u\n<div>\nhtml\n\n# [x]\n", SKRIB_OPT_RAW_HTML,
       "<div>\nhtml\n<h1><a href=\"/u\">x</a></h1>\n"},
  };
  for (const auto &c : cases) {
    // A paragraph first, so that there is room to gather in.
    const std::string md = "p\n\n"s + c.md;
    char *html = skrib_markdown_to_html(md.data(), md.size(), c.options);
    EXPECT_EQ(html, "<p>p</p>\n"s + c.html) << c.md;
    free(html);
  }

  // Paragraphs longer than the room left, and than a whole block of it.
  for (size_t size : {300u, 5000u, 70000u, 200000u}) {
    std::string words, md, want;
    while (words.size() < size)
      words += "word ";
    words.pop_back();
    for (int i = 0; i < 3; i++) {
      md += "# h\n" + words + "\n\n";
      want += "<h1>h</h1>\n<p>" + words + "</p>\n";
    }
    SCOPED_TRACE(size);
    expect_whole_tree_html(md, want);
  }
}

TEST(Parse, ExpansionBudgetScalesWithInput) {
  // A 1000-byte destination fits 100 times in a short document's budget.
  std::string def = "[x]: /" + std::string(999, 'd') + "\n\n";
  std::string refs;
  for (int i = 0; i < 101; i++)
    refs += "[x]\n";
  skrib_node *doc = parse(def + refs);
  EXPECT_NE(find(doc, SKRIB_NODE_LINK, 99), nullptr);
  EXPECT_EQ(find(doc, SKRIB_NODE_LINK, 100), nullptr);
  skrib_node_free(doc);

  // A larger input earns a budget of its own size.
  std::string padding(200000, 'p');
  doc = parse(def + refs + "\n" + padding + "\n");
  EXPECT_NE(find(doc, SKRIB_NODE_LINK, 100), nullptr);
  skrib_node_free(doc);
}

TEST(Feeding, ByteCountSaturates) {
  skrib_parser *p = skrib_parser_new(0);
  p->bytes_fed = UINT32_MAX - 2;
  skrib_parser_feed(p, "abcde", 5);
  EXPECT_EQ(p->bytes_fed, UINT32_MAX);
  skrib_parser_feed(p, "f", 1);
  EXPECT_EQ(p->bytes_fed, UINT32_MAX);
  skrib_node *doc = skrib_parser_finish(p);
  EXPECT_EQ(p->refmap->expansion_limit, UINT32_MAX);
  skrib_parser_free(p);
  skrib_node_free(doc);
}

} // namespace
