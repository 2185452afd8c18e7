// Every public entry point through a counting allocator: nothing may still be
// held after the documented frees, and rendered strings must come from the
// root's allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "skrib.h"
#include "test_support.h"

namespace {

using skrib_test::CountingAllocator;

const char *const sample =
    "# Title\n\n> quote *strong* _emph_ ~strike~ \"smart\" -- ...\n\n"
    "- [link](/u \"t\") ![img](/i) <http://x.y> <a@b.c>\n"
    "- `code` <b>raw</b> <!-- c --> &amp; &#35;\n\n"
    "1. one\n2. two\n\n```js\nx\n```\n\n    indented\n\n<div>\nblock\n</div>\n\n"
    "[ref]: /r 'title'\n[ref] [ref][] [x][ref]\n\nSetext\n---\n***\n";

skrib_node *parse_with(CountingAllocator &a, const std::string &md, int options) {
  skrib_parser *p = skrib_parser_new_with_mem(options, &a.mem);
  skrib_parser_feed(p, md.data(), md.size());
  skrib_node *doc = skrib_parser_finish(p);
  skrib_parser_free(p);
  return doc;
}

TEST(Memory, ParseAndEveryRendererGiveEverythingBack) {
  const int options[] = {SKRIB_OPT_DEFAULT, SKRIB_OPT_SOURCEPOS | SKRIB_OPT_SMART_PUNCT,
                         SKRIB_OPT_HARD_BREAKS | SKRIB_OPT_RAW_HTML | SKRIB_OPT_CHECK_UTF8,
                         SKRIB_OPT_NO_BREAKS};
  for (int opt : options) {
    CountingAllocator a;
    skrib_node *doc = parse_with(a, sample, opt);
    using render_fn = char *(*)(skrib_node *, int);
    auto cm = [](skrib_node *n, int o) { return skrib_render_commonmark(n, o, 30); };
    auto man = [](skrib_node *n, int o) { return skrib_render_man(n, o, 30); };
    auto latex = [](skrib_node *n, int o) { return skrib_render_latex(n, o, 30); };
    render_fn renderers[] = {skrib_render_html, skrib_render_xml, cm, man, latex};
    for (render_fn render : renderers) {
      long before = a.live_blocks;
      char *out = render(doc, opt);
      ASSERT_NE(out, nullptr);
      // Exactly the result is left held, and it is ours to free.
      EXPECT_EQ(a.live_blocks, before + 1) << "options " << opt;
      a.mem.free(out);
    }
    skrib_node_free(doc);
    EXPECT_EQ(a.live_blocks, 0) << "options " << opt;
    EXPECT_EQ(a.live_bytes, 0) << "options " << opt;
  }
}

TEST(Memory, StreamingInSmallPiecesGivesEverythingBack) {
  CountingAllocator a;
  skrib_parser *p = skrib_parser_new_with_mem(SKRIB_OPT_DEFAULT, &a.mem);
  std::string md = sample;
  for (size_t i = 0; i < md.size(); i += 3)
    skrib_parser_feed(p, md.data() + i, std::min<size_t>(3, md.size() - i));
  skrib_node *doc = skrib_parser_finish(p);
  skrib_parser_free(p);
  skrib_node_free(doc);
  EXPECT_EQ(a.live_blocks, 0);
}

TEST(Memory, UnfinishedParserReleasesEverything) {
  CountingAllocator a;
  skrib_parser *p = skrib_parser_new_with_mem(SKRIB_OPT_DEFAULT, &a.mem);
  skrib_parser_feed(p, sample, strlen(sample) - 7); // leaves an open paragraph and a pending line
  skrib_parser_free(p);
  EXPECT_EQ(a.live_blocks, 0);
}

TEST(Memory, ParsingIntoACallersRootLeavesTheRootToTheCaller) {
  CountingAllocator a;
  skrib_node *root = skrib_node_new_with_mem(SKRIB_NODE_DOCUMENT, &a.mem);
  skrib_parser *p = skrib_parser_new_with_mem_into_root(SKRIB_OPT_DEFAULT, &a.mem, root);
  skrib_parser_feed(p, sample, strlen(sample));
  skrib_parser_free(p); // unfinished: the caller's root and what was built in it stay
  EXPECT_GT(a.live_blocks, 0);
  skrib_node_free(root);
  EXPECT_EQ(a.live_blocks, 0);
}

TEST(Memory, FinishingTwiceAndFeedingAfterFinishAllocateNothingMore) {
  CountingAllocator a;
  skrib_parser *p = skrib_parser_new_with_mem(SKRIB_OPT_DEFAULT, &a.mem);
  skrib_parser_feed(p, sample, strlen(sample));
  skrib_node *doc = skrib_parser_finish(p);
  long held = a.live_blocks;
  skrib_parser_feed(p, "more\n", 5);
  EXPECT_EQ(skrib_parser_finish(p), doc);
  EXPECT_EQ(a.live_blocks, held);
  skrib_parser_free(p);
  skrib_node_free(doc);
  EXPECT_EQ(a.live_blocks, 0);
}

TEST(Memory, NodeApiIteratorsAndConsolidationGiveEverythingBack) {
  CountingAllocator a;
  skrib_node *doc = skrib_node_new_with_mem(SKRIB_NODE_DOCUMENT, &a.mem);
  skrib_node *para = skrib_node_new_with_mem(SKRIB_NODE_PARAGRAPH, &a.mem);
  ASSERT_TRUE(skrib_node_append_child(doc, para));
  for (int i = 0; i < 20; i++) {
    skrib_node *t = skrib_node_new_with_mem(SKRIB_NODE_TEXT, &a.mem);
    skrib_node_set_literal(t, "x");
    skrib_node_set_literal(t, skrib_node_get_literal(t)); // its own value
    ASSERT_TRUE(skrib_node_append_child(para, t));
  }
  skrib_node *link = skrib_node_new_with_mem(SKRIB_NODE_LINK, &a.mem);
  skrib_node_set_url(link, "/u");
  skrib_node_set_title(link, "t");
  skrib_node_set_url(link, nullptr);
  ASSERT_TRUE(skrib_node_append_child(para, link));
  skrib_node *custom = skrib_node_new_with_mem(SKRIB_NODE_CUSTOM_BLOCK, &a.mem);
  skrib_node_set_on_enter(custom, "<x>");
  skrib_node_set_on_exit(custom, "</x>");
  ASSERT_TRUE(skrib_node_append_child(doc, custom));
  skrib_node *code = skrib_node_new_with_mem(SKRIB_NODE_CODE_BLOCK, &a.mem);
  skrib_node_set_fence_info(code, "c");
  skrib_node_set_literal(code, "int x;\n");
  ASSERT_TRUE(skrib_node_append_child(custom, code));

  skrib_iter *it = skrib_iter_new(doc);
  while (skrib_iter_next(it) != SKRIB_EVENT_DONE) {
  }
  skrib_iter_free(it);
  skrib_consolidate_text_nodes(doc);
  EXPECT_STREQ(skrib_node_get_literal(skrib_node_first_child(para)),
               std::string(20, 'x').c_str());

  skrib_node *replacement = skrib_node_new_with_mem(SKRIB_NODE_EMPH, &a.mem);
  ASSERT_TRUE(skrib_node_replace(link, replacement));
  skrib_node_free(link); // replaced nodes belong to the caller
  EXPECT_EQ(skrib_node_check(doc, nullptr), 0);
  skrib_node_free(doc);
  EXPECT_EQ(a.live_blocks, 0);
  EXPECT_EQ(a.live_bytes, 0);
}

} // namespace
