// A fenced code block's info string lies in its document's pool when it
// needs no decoding and fits, and goes with it: replacing it, moving the
// block to another tree or freeing by either way must neither free pooled
// bytes nor keep a region.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "skrib.h"
#include "test_support.h"
#include "tree/pool.h"

namespace {

using skrib_test::CountingAllocator;

skrib_node *parse(CountingAllocator &counting, const std::string &md, int options = 0) {
  skrib_parser *p = skrib_parser_new_with_mem(options, &counting.mem);
  skrib_parser_feed(p, md.data(), md.size());
  skrib_node *doc = skrib_parser_finish(p);
  skrib_parser_free(p);
  return doc;
}

skrib_node *last_code_block(skrib_node *root) {
  skrib_iter *it = skrib_iter_new(root);
  skrib_node *found = nullptr;
  while (skrib_iter_next(it) != SKRIB_EVENT_DONE) {
    skrib_node *node = skrib_iter_get_node(it);
    if (skrib_node_get_type(node) == SKRIB_NODE_CODE_BLOCK)
      found = node;
  }
  skrib_iter_free(it);
  return found;
}

std::string html_of(CountingAllocator &counting, skrib_node *node) {
  char *html = skrib_render_html(node, 0);
  std::string out = html;
  counting.mem.free(html);
  return out;
}

const std::string long_info = std::string(700, 'i');

struct InfoCase {
  std::string markdown;
  std::string info;
  bool pooled;
};

const InfoCase info_cases[] = {
    {"```rust\nx\n```\n", "rust", true},
    {"> ~~~  py  {.x}  \n> x\n", "py  {.x}", true},
    // Blanks only: an empty info string, still a string.
    {"```   \nx\n```\n", "", true},
    // Decoding goes through a buffer of its own; too long to pool.
    {"```a\\_b&amp;c\nx\n```\n", "a_b&c", false},
    {"```" + long_info + "\nx\n```\n", long_info, false},
};

enum class Freeing { whole, walk };

TEST(InfoStrings, ReplacedThenFreedEitherWay) {
  for (const InfoCase &c : info_cases)
    for (Freeing freeing : {Freeing::whole, Freeing::walk}) {
      SCOPED_TRACE(c.markdown);
      CountingAllocator counting;
      skrib_node *doc = parse(counting, c.markdown);
      skrib_node *code = last_code_block(doc);
      ASSERT_NE(code, nullptr);
      ASSERT_NE(code->as.code.fence_info, nullptr);
      EXPECT_EQ(skrib_node_get_fence_info(code), c.info);
      EXPECT_EQ((code->flags & SKRIB_FLAG_INFO_POOLED) != 0, c.pooled);
      EXPECT_TRUE(skrib_pool_whole_free_sound(doc));
      if (freeing == Freeing::walk) {
        skrib_node *parent = code->parent;
        skrib_node_unlink(code);
        ASSERT_TRUE(skrib_node_append_child(parent, code));
        EXPECT_FALSE(skrib_pool_frees_whole(doc));
      } else {
        EXPECT_TRUE(skrib_pool_frees_whole(doc));
      }
      // The new value may be the old one's own bytes.
      ASSERT_TRUE(skrib_node_set_fence_info(code, skrib_node_get_fence_info(code)));
      EXPECT_EQ(code->flags & SKRIB_FLAG_INFO_POOLED, 0);
      EXPECT_EQ(skrib_node_get_fence_info(code), c.info);
      ASSERT_TRUE(skrib_node_set_fence_info(code, "lang"));
      EXPECT_EQ(html_of(counting, code), "<pre><code class=\"language-lang\">x\n</code></pre>\n");
      EXPECT_TRUE(skrib_pool_whole_free_sound(doc));
      skrib_node_free(doc);
      EXPECT_EQ(counting.live_blocks, 0);
    }
}

// A caller's root keeps its properties, a pooled info string too.
TEST(InfoStrings, ACodeBlockAsAParsersRoot) {
  CountingAllocator counting;
  skrib_node *doc = parse(counting, "```c\nx\n```\n");
  skrib_node *code = last_code_block(doc);
  ASSERT_NE(code, nullptr);
  ASSERT_TRUE(code->flags & SKRIB_FLAG_INFO_POOLED);
  skrib_parser *p = skrib_parser_new_with_mem_into_root(0, &counting.mem, code);
  skrib_parser_feed(p, "more", 4);
  EXPECT_EQ(skrib_parser_finish(p), code);
  skrib_parser_free(p);
  EXPECT_TRUE(code->flags & SKRIB_FLAG_INFO_POOLED);
  EXPECT_EQ(skrib_node_get_fence_info(code), std::string("c"));
  skrib_node_free(doc);
  EXPECT_EQ(counting.live_blocks, 0);
}

// The info string lies in the first document's region, which must stay
// until the block goes, whichever document is freed first.
TEST(InfoStrings, MovedToAnotherDocument) {
  for (bool source_first : {true, false}) {
    CountingAllocator counting;
    std::string md;
    for (int i = 0; i < 300; i++) {
      const std::string n = std::to_string(i);
      md.append("p").append(n).append(" *x*\n\n```lang").append(n).append("\ncode\n```\n\n");
    }
    skrib_node *source = parse(counting, md);
    skrib_node *target = parse(counting, "target\n");
    skrib_node *code = last_code_block(source);
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(code->flags & SKRIB_FLAG_INFO_POOLED);
    ASSERT_TRUE(skrib_node_append_child(target, code));
    if (source_first) {
      skrib_node_free(source);
      EXPECT_EQ(html_of(counting, target),
                "<p>target</p>\n<pre><code class=\"language-lang299\">code\n</code></pre>\n");
      skrib_node_free(target);
    } else {
      skrib_node_free(target);
      EXPECT_NE(html_of(counting, source).find("language-lang298"), std::string::npos);
      skrib_node_free(source);
    }
    EXPECT_EQ(counting.live_blocks, 0) << source_first;
  }
}

// The one-call conversion frees blocks as it renders them, and footnotes
// held to the end move to a pool of their own, info strings with them.
TEST(InfoStrings, ConversionsMatchTheTree) {
  std::string md;
  for (int i = 0; i < 400; i++)
    md += "```l" + std::to_string(i) + "\nx\n```\nsee[^n" + std::to_string(i % 7) + "]\n\n";
  for (int i = 0; i < 7; i++)
    md += "[^n" + std::to_string(i) + "]: note\n\n    ```note" + std::to_string(i) +
          "\n    y\n    ```\n\n    ~~~a\\&b\n    z\n    ~~~\n\n";
  for (int options : {0, SKRIB_OPT_FOOTNOTES}) {
    skrib_node *doc = skrib_parse_document(md.data(), md.size(), options);
    char *tree_html = skrib_render_html(doc, options);
    char *html = skrib_markdown_to_html(md.data(), md.size(), options);
    EXPECT_STREQ(html, tree_html);
    EXPECT_NE(std::string(html).find("language-l399"), std::string::npos);
    if (options) {
      EXPECT_NE(std::string(html).find("language-note6"), std::string::npos);
    }
    free(html);
    free(tree_html);
    skrib_node_free(doc);
  }
}

} // namespace
