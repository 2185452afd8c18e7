// Parsed links' destinations and titles and fenced code blocks' info
// strings lie in their document's pool when they need no decoding and fit,
// and go with it: replacing one, moving its node to another tree or freeing
// by either way must neither free pooled bytes nor keep a region.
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

skrib_node *first_link(skrib_node *root) {
  skrib_iter *it = skrib_iter_new(root);
  skrib_node *found = nullptr;
  while (!found && skrib_iter_next(it) != SKRIB_EVENT_DONE) {
    skrib_node *node = skrib_iter_get_node(it);
    if (skrib_node_get_type(node) == SKRIB_NODE_LINK ||
        skrib_node_get_type(node) == SKRIB_NODE_IMAGE)
      found = node;
  }
  skrib_iter_free(it);
  return found;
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

// How the document goes once its node is changed.
enum class Freeing { whole, walk };

void set_freeing(skrib_node *doc, skrib_node *node, Freeing freeing) {
  if (freeing == Freeing::walk) {
    // Out and back in: the document no longer knows its records.
    skrib_node *parent = node->parent;
    skrib_node_unlink(node);
    ASSERT_TRUE(skrib_node_append_child(parent, node));
    EXPECT_FALSE(skrib_pool_frees_whole(doc));
  } else {
    EXPECT_TRUE(skrib_pool_frees_whole(doc));
  }
}

const std::string long_url = "/" + std::string(700, 'u');

struct LinkCase {
  std::string markdown;
  std::string url;
  std::string title;
  bool url_pooled;
  bool title_pooled;
};

const LinkCase link_cases[] = {
    {"[a](/inline \"t\")\n", "/inline", "t", true, true},
    {"![i](/img.png 'alt')\n", "/img.png", "alt", true, true},
    {"[a][r]\n\n[r]: /ref (rt)\n", "/ref", "rt", true, true},
    {"[a](</with space>)\n", "/with space", "", true, false},
    // Decoding goes through a buffer of its own; too long to pool.
    {"[a](/x&amp;y \"a\\\"b\")\n", "/x&y", "a\"b", false, false},
    {"[a](" + long_url + ")\n", long_url, "", false, false},
};

TEST(LinkStrings, ReplacedThenFreedEitherWay) {
  for (const LinkCase &c : link_cases)
    for (Freeing freeing : {Freeing::whole, Freeing::walk}) {
      SCOPED_TRACE(c.markdown);
      CountingAllocator counting;
      skrib_node *doc = parse(counting, c.markdown);
      skrib_node *link = first_link(doc);
      ASSERT_NE(link, nullptr);
      EXPECT_EQ(skrib_node_get_url(link), c.url);
      EXPECT_EQ(skrib_node_get_title(link), c.title);
      EXPECT_EQ((link->flags & SKRIB_FLAG_URL_POOLED) != 0, c.url_pooled);
      EXPECT_EQ((link->flags & SKRIB_FLAG_TITLE_POOLED) != 0, c.title_pooled);
      set_freeing(doc, link, freeing);
      // The new value may be the old one's own bytes.
      ASSERT_TRUE(skrib_node_set_url(link, skrib_node_get_url(link)));
      ASSERT_TRUE(skrib_node_set_title(link, "new title"));
      EXPECT_EQ(link->flags & (SKRIB_FLAG_URL_POOLED | SKRIB_FLAG_TITLE_POOLED), 0);
      EXPECT_EQ(skrib_node_get_url(link), c.url);
      EXPECT_EQ(skrib_node_get_title(link), std::string("new title"));
      EXPECT_TRUE(skrib_pool_whole_free_sound(doc));
      skrib_node_free(doc);
      EXPECT_EQ(counting.live_blocks, 0);
    }
}

TEST(LinkStrings, ClearedToNothing) {
  CountingAllocator counting;
  skrib_node *doc = parse(counting, "[a](/u \"t\")\n");
  skrib_node *link = first_link(doc);
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(skrib_node_set_url(link, nullptr));
  ASSERT_TRUE(skrib_node_set_title(link, ""));
  EXPECT_EQ(html_of(counting, link), "<a href=\"\">a</a>");
  EXPECT_TRUE(skrib_pool_whole_free_sound(doc));
  skrib_node_free(doc);
  EXPECT_EQ(counting.live_blocks, 0);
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
      set_freeing(doc, code, freeing);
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

// A node with pooled strings in each of the places below, found in its tree.
struct PooledNode {
  const char *what;
  std::string (*block)(int i); // one top-level block of a long document
  skrib_node *(*find)(skrib_node *doc);
  uint16_t flag;
  std::string (*shown)(skrib_node *node);   // its strings as the tree holds them
  skrib_node *(*place)(skrib_node *target); // where it may go in another tree
};

// Built by appends: g++ 12 warns, wrongly, on a literal plus a string here.
std::string numbered_link(int i) {
  const std::string n = std::to_string(i);
  return std::string("p").append(n).append(" [l](/dest").append(n).append(" \"title\") *x*\n\n");
}

std::string numbered_code(int i) {
  const std::string n = std::to_string(i);
  return std::string("p").append(n).append(" *x*\n\n```lang").append(n).append("\ncode\n```\n\n");
}

const PooledNode pooled_nodes[] = {
    {"link", numbered_link, [](skrib_node *doc) { return first_link(doc->last_child); },
     SKRIB_FLAG_URL_POOLED,
     [](skrib_node *n) {
       return std::string(skrib_node_get_url(n)) + " " + skrib_node_get_title(n);
     },
     [](skrib_node *target) { return target->first_child; }},
    {"code block", numbered_code, last_code_block, SKRIB_FLAG_INFO_POOLED,
     [](skrib_node *n) { return std::string(skrib_node_get_fence_info(n)); },
     [](skrib_node *target) { return target; }},
};

// A caller's root keeps its type and properties, pooled strings too.
TEST(PooledStrings, KeptByAParsersRoot) {
  for (const PooledNode &k : pooled_nodes) {
    SCOPED_TRACE(k.what);
    CountingAllocator counting;
    skrib_node *doc = parse(counting, k.block(7));
    skrib_node *node = k.find(doc);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->flags & k.flag);
    const std::string before = k.shown(node);
    skrib_parser *p = skrib_parser_new_with_mem_into_root(0, &counting.mem, node);
    skrib_parser_feed(p, "more", 4);
    EXPECT_EQ(skrib_parser_finish(p), node);
    skrib_parser_free(p);
    EXPECT_TRUE(node->flags & k.flag);
    EXPECT_EQ(k.shown(node), before);
    skrib_node_free(doc);
    EXPECT_EQ(counting.live_blocks, 0);
  }
}

// The strings lie in the first document's region, which must stay until
// the node goes, whichever document is freed first.
TEST(PooledStrings, MovedToAnotherDocument) {
  for (const PooledNode &k : pooled_nodes)
    for (bool source_first : {true, false}) {
      SCOPED_TRACE(std::string(k.what) + (source_first ? ", source first" : ", target first"));
      CountingAllocator counting;
      std::string md;
      for (int i = 0; i < 300; i++)
        md += k.block(i);
      skrib_node *source = parse(counting, md);
      skrib_node *target = parse(counting, "target\n");
      skrib_node *node = k.find(source);
      ASSERT_NE(node, nullptr);
      ASSERT_TRUE(node->flags & k.flag);
      const std::string shown = k.shown(node);
      ASSERT_TRUE(skrib_node_append_child(k.place(target), node));
      if (source_first) {
        skrib_node_free(source);
        EXPECT_EQ(k.shown(node), shown);
        EXPECT_NE(html_of(counting, target).find("299"), std::string::npos);
        skrib_node_free(target);
      } else {
        skrib_node_free(target);
        EXPECT_NE(html_of(counting, source).find("298"), std::string::npos);
        skrib_node_free(source);
      }
      EXPECT_EQ(counting.live_blocks, 0);
    }
}

// The one-call conversion parses inlines into a scratch region reset after
// each block and frees blocks as it writes them, and footnotes held to the
// end move to a pool of their own, with their strings.
TEST(PooledStrings, ConversionsMatchTheTree) {
  std::string links, code;
  for (int i = 0; i < 400; i++) {
    const std::string n = std::to_string(i), note = std::to_string(i % 7);
    links += "- [l" + n + "](/d" + n + " 't') [r] ![i][r] x[^n" + note + "]\n";
    code += "```l" + n + "\nx\n```\nsee[^n" + note + "]\n\n";
  }
  links += "\n[r]: /ref \"ref title\"\n\n";
  for (int i = 0; i < 7; i++) {
    const std::string n = std::to_string(i);
    links += "[^n" + n + "]: note [in](/note" + n + " \"nt\") [r]\n\n";
    code += "[^n" + n + "]: note\n\n    ```note" + n +
            "\n    y\n    ```\n\n    ~~~a\\&b\n    z\n    ~~~\n\n";
  }
  const struct {
    std::string md;
    int options;
    const char *wanted;
  } cases[] = {
      {links, 0, "href=\"/d399\" title=\"t\""},
      {links, SKRIB_OPT_FOOTNOTES | SKRIB_OPT_GFM, "href=\"/note6\" title=\"nt\""},
      {code, 0, "language-l399"},
      {code, SKRIB_OPT_FOOTNOTES, "language-note6"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.wanted);
    skrib_node *doc = skrib_parse_document(c.md.data(), c.md.size(), c.options);
    char *tree_html = skrib_render_html(doc, c.options);
    char *html = skrib_markdown_to_html(c.md.data(), c.md.size(), c.options);
    EXPECT_STREQ(html, tree_html);
    EXPECT_NE(std::string(html).find(c.wanted), std::string::npos);
    free(html);
    free(tree_html);
    skrib_node_free(doc);
  }
}

} // namespace
