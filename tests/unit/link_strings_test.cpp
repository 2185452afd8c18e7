// A parsed link's destination and title lie in its document's pool when they
// fit, and go with it: replacing one, moving the link to another tree or
// freeing by either way must neither free pooled bytes nor keep a region.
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

std::string html_of(CountingAllocator &counting, skrib_node *node) {
  char *html = skrib_render_html(node, 0);
  std::string out = html;
  counting.mem.free(html);
  return out;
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

// How the document goes once its link is changed.
enum class Freeing { whole, walk };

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
      if (freeing == Freeing::walk) {
        // Out and back in: the document no longer knows its records.
        skrib_node *paragraph = link->parent;
        skrib_node_unlink(link);
        ASSERT_TRUE(skrib_node_append_child(paragraph, link));
        EXPECT_FALSE(skrib_pool_frees_whole(doc));
      } else {
        EXPECT_TRUE(skrib_pool_frees_whole(doc));
      }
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

// A caller's root keeps its type and properties, pooled strings too.
TEST(LinkStrings, ALinkAsAParsersRoot) {
  CountingAllocator counting;
  skrib_node *doc = parse(counting, "[a](/u \"t\")\n");
  skrib_node *link = first_link(doc);
  ASSERT_NE(link, nullptr);
  skrib_parser *p = skrib_parser_new_with_mem_into_root(0, &counting.mem, link);
  skrib_parser_feed(p, "more", 4);
  EXPECT_EQ(skrib_parser_finish(p), link);
  skrib_parser_free(p);
  EXPECT_EQ(skrib_node_get_url(link), std::string("/u"));
  EXPECT_EQ(skrib_node_get_title(link), std::string("t"));
  skrib_node_free(doc);
  EXPECT_EQ(counting.live_blocks, 0);
}

// The link's strings lie in the first document's region, which must stay
// until the link goes, whichever document is freed first.
TEST(LinkStrings, MovedToAnotherDocument) {
  for (bool source_first : {true, false}) {
    CountingAllocator counting;
    std::string md;
    for (int i = 0; i < 300; i++) {
      const std::string n = std::to_string(i);
      md.append("p").append(n).append(" [l](/dest").append(n).append(" \"title\") *x*\n\n");
    }
    skrib_node *source = parse(counting, md);
    skrib_node *target = parse(counting, "target\n");
    skrib_node *link = first_link(source->last_child);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->flags & SKRIB_FLAG_URL_POOLED);
    ASSERT_TRUE(skrib_node_append_child(target->first_child, link));
    const std::string expected = "<p>target<a href=\"/dest299\" title=\"title\">l</a></p>\n";
    if (source_first) {
      skrib_node_free(source);
      EXPECT_EQ(html_of(counting, target), expected);
      skrib_node_free(target);
    } else {
      skrib_node_free(target);
      EXPECT_NE(html_of(counting, source).find("/dest298"), std::string::npos);
      skrib_node_free(source);
    }
    EXPECT_EQ(counting.live_blocks, 0) << source_first;
  }
}

// The one-call conversion parses inlines into a scratch region reset after
// each block, and footnotes held to the end move to a pool of their own.
TEST(LinkStrings, ConversionsMatchTheTree) {
  std::string md;
  for (int i = 0; i < 400; i++)
    md += "- [l" + std::to_string(i) + "](/d" + std::to_string(i) + " 't') [r] ![i][r] x[^n" +
          std::to_string(i % 7) + "]\n";
  md += "\n[r]: /ref \"ref title\"\n\n";
  for (int i = 0; i < 7; i++)
    md += "[^n" + std::to_string(i) + "]: note [in](/note" + std::to_string(i) + " \"nt\") [r]\n\n";
  for (int options : {0, SKRIB_OPT_FOOTNOTES | SKRIB_OPT_GFM}) {
    skrib_node *doc = skrib_parse_document(md.data(), md.size(), options);
    char *tree_html = skrib_render_html(doc, options);
    char *html = skrib_markdown_to_html(md.data(), md.size(), options);
    EXPECT_STREQ(html, tree_html);
    EXPECT_NE(std::string(html).find("href=\"/d399\" title=\"t\""), std::string::npos);
    free(html);
    free(tree_html);
    skrib_node_free(doc);
  }
}

} // namespace
