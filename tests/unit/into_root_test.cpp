// Parsing into a node the caller made: the root is the caller's whatever its
// type, and parsers may build into it one after another, finished or not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "skrib.h"
#include "test_support.h"

namespace {

using skrib_test::CountingAllocator;
using skrib_test::dump;

void feed(skrib_parser *p, const std::string &md) { skrib_parser_feed(p, md.data(), md.size()); }

// One parser into root, finished or freed unfinished.
void parse_into(CountingAllocator &a, skrib_node *root, const std::string &md, bool finish,
                int options = SKRIB_OPT_DEFAULT) {
  skrib_parser *p = skrib_parser_new_with_mem_into_root(options, &a.mem, root);
  feed(p, md);
  if (finish) {
    EXPECT_EQ(skrib_parser_finish(p), root);
  }
  skrib_parser_free(p);
}

// Results come from the root's allocator.
void render_all(CountingAllocator &a, skrib_node *root) {
  a.mem.free(skrib_render_html(root, SKRIB_OPT_DEFAULT));
  a.mem.free(skrib_render_xml(root, SKRIB_OPT_DEFAULT));
  a.mem.free(skrib_render_commonmark(root, SKRIB_OPT_DEFAULT, 40));
}

TEST(IntoRoot, RootOfEveryTypeStaysTheCallers) {
  const char *inputs[] = {
      "", "# h\n", "a\n", "[x]: /u\n", "a\n# h\nb\n---\n", "> q\n- i\n\n```\nc\n", "a\n===\n"};
  for (int type = SKRIB_NODE_DOCUMENT; type <= SKRIB_NODE_IMAGE; type++) {
    for (const char *md : inputs) {
      for (bool finish : {true, false}) {
        CountingAllocator a;
        skrib_node *root = skrib_node_new_with_mem(static_cast<skrib_node_type>(type), &a.mem);
        a.watched = root;
        parse_into(a, root, md, finish);
        ASSERT_FALSE(a.watched_freed) << "type " << type << " input " << md;
        EXPECT_EQ(skrib_node_get_type(root), type) << md;
        EXPECT_EQ(skrib_node_parent(root), nullptr);
        render_all(a, root);
        // A second parser into what the first left.
        parse_into(a, root, md, true);
        ASSERT_FALSE(a.watched_freed) << "type " << type << " input " << md;
        EXPECT_EQ(skrib_node_get_type(root), type) << md;
        render_all(a, root);
        skrib_node_free(root);
        EXPECT_EQ(a.live_blocks, 0) << "type " << type << " input " << md;
      }
    }
  }
}

// What an unfinished parser leaves, a later one continues: blocks it closed
// keep their text, the open ones take the next lines.
TEST(IntoRoot, SecondParserContinuesWhatAnUnfinishedOneLeft) {
  struct Case {
    const char *first, *second, *want;
  };
  const Case cases[] = {
      {"a\n", "b\n", "document(paragraph(text \"a\" softbreak text \"b\"))"},
      {"# a\n", "b\n", "document(heading1(text \"a\") paragraph(text \"b\"))"},
      {"- a\n", "b\n", "document(list(item(paragraph(text \"a\" softbreak text \"b\"))))"},
      {"```js\nx\n", "y\n```\nz\n", "document(code_block[js] \"x\\ny\\n\" paragraph(text \"z\"))"},
      {"> q", "> r\n", "document(block_quote(paragraph(text \"q\" softbreak text \"r\")))"},
      {"    code\n", "\n    more\n", "document(code_block \"code\\n\\nmore\\n\")"},
      {"<div>\n", "x\n\ny\n", "document(html_block \"<div>\\nx\\n\" paragraph(text \"y\"))"},
      {"a\n\n", "- b\n", "document(paragraph(text \"a\") list(item(paragraph(text \"b\"))))"},
  };
  for (const Case &c : cases) {
    CountingAllocator a;
    skrib_node *root = skrib_node_new_with_mem(SKRIB_NODE_DOCUMENT, &a.mem);
    parse_into(a, root, c.first, false);
    parse_into(a, root, c.second, true);
    EXPECT_EQ(dump(root), c.want) << c.first << " | " << c.second;
    EXPECT_EQ(skrib_node_check(root, nullptr), 0);
    skrib_node_free(root);
    EXPECT_EQ(a.live_blocks, 0) << c.first;
  }
}

// A document cut at any line boundary and parsed by two parsers in turn,
// the first left unfinished, gives the tree of the whole.
TEST(IntoRoot, SplitAtAnyLineGivesTheWholeDocument) {
  const std::string docs[] = {
      "# T\n\npara *one*\nstill\n\n> quote\n> - item\n>   more\n\n1. a\n2. b\n\n   c\n",
      "```\nx\n\ny\n```\n\n    ind\n\n    ent\n\n<div>\n*no*\n</div>\n\nend\n",
      "- a\n  - b\n\n    c\n- d\n\nSet\n---\n\n***\n\n> > deep\nlazy\n",
  };
  for (const std::string &md : docs) {
    skrib_node *whole = skrib_parse_document(md.data(), md.size(), SKRIB_OPT_DEFAULT);
    const std::string want = dump(whole);
    skrib_node_free(whole);
    for (size_t cut = md.find('\n'); cut != std::string::npos; cut = md.find('\n', cut + 1)) {
      CountingAllocator a;
      skrib_node *root = skrib_node_new_with_mem(SKRIB_NODE_DOCUMENT, &a.mem);
      parse_into(a, root, md.substr(0, cut + 1), false);
      parse_into(a, root, md.substr(cut + 1), true);
      EXPECT_EQ(dump(root), want) << "cut after byte " << cut << " of\n" << md;
      skrib_node_free(root);
      EXPECT_EQ(a.live_blocks, 0);
    }
  }
}

TEST(IntoRoot, LiteralRootsKeepTheTextOfEveryParser) {
  struct Case {
    skrib_node_type type;
    const char *want;
  };
  const Case cases[] = {
      {SKRIB_NODE_CODE_BLOCK, "code_block \"a\\nb\\n\""},
      {SKRIB_NODE_HTML_BLOCK, "html_block \"a\\nb\\n\""},
  };
  for (const Case &c : cases) {
    CountingAllocator a;
    skrib_node *root = skrib_node_new_with_mem(c.type, &a.mem);
    parse_into(a, root, "a\n", true);
    parse_into(a, root, "b\n", true);
    EXPECT_EQ(dump(root), c.want);
    skrib_node_free(root);
    EXPECT_EQ(a.live_blocks, 0) << c.want;
    EXPECT_EQ(a.live_bytes, 0) << c.want;
  }
}

// A paragraph root fed a heading and text keeps both apart.
TEST(IntoRoot, ParagraphRootKeepsItsTextApartFromChildBlocks) {
  CountingAllocator a;
  skrib_node *root = skrib_node_new_with_mem(SKRIB_NODE_PARAGRAPH, &a.mem);
  parse_into(a, root, "a\n# h\nb\n", true);
  const std::string got = dump(root);
  EXPECT_NE(got.find("text \"a\""), std::string::npos) << got;
  EXPECT_NE(got.find("heading1"), std::string::npos) << got;
  EXPECT_EQ(got.find("\"a\\nh\""), std::string::npos) << got;
  skrib_node_free(root);
  EXPECT_EQ(a.live_blocks, 0);
}

} // namespace
