// A parsed document whose tree kept to itself gives its pool regions back at
// once instead of freeing record by record. That must free exactly what the
// walk would: nothing held outside the pool left behind, nothing still in
// use elsewhere taken away.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../conformance/examples.h"
#include "blocks/parser.h"
#include "skrib.h"
#include "test_support.h"
#include "tree/pool.h"

namespace {

using skrib_test::CountingAllocator;

skrib_node *parse(CountingAllocator &counting, const std::string &md, int options) {
  skrib_parser *p = skrib_parser_new_with_mem(options, &counting.mem);
  skrib_parser_feed(p, md.data(), md.size());
  skrib_node *doc = skrib_parser_finish(p);
  skrib_parser_free(p);
  return doc;
}

skrib_node *find(skrib_node *root, skrib_node_type type) {
  skrib_iter *it = skrib_iter_new(root);
  skrib_node *found = nullptr;
  while (!found && skrib_iter_next(it) != SKRIB_EVENT_DONE)
    if (skrib_node_get_type(skrib_iter_get_node(it)) == type)
      found = skrib_iter_get_node(it);
  skrib_iter_free(it);
  return found;
}

const std::string long_text(700, 'x');

// Each holds something outside the pool: strings of properties, literals
// too long to pool, ids, labels, alignments, math, front matter.
const std::string rich =
    "---\ntitle: t\n---\n\n# Heading *one*\n\n[link](/url \"title\") ![img](/i.png 'alt') "
    "<https://auto.example> www.example.com x[^n]\n\n[^n]: note with `code`\n\n"
    "| a | b |\n|:-|-:|\n| c | d |\n\n- [x] task\n- item\n\n```info string\n" +
    long_text + "\n```\n\n<div>\n" + long_text + "\n</div>\n\n" + long_text + " and `" + long_text +
    "` and <span title=\"" + long_text +
    "\">\n\n$$\nx^2\n$$\n\n"
    "Setext\n======\n\n> quote\n\n[ref]: /defined\n\n[ref]\n";

constexpr int every_extension = SKRIB_OPT_GFM | SKRIB_OPT_FRONT_MATTER | SKRIB_OPT_HEADING_IDS |
                                SKRIB_OPT_MATH | SKRIB_OPT_FOOTNOTES | SKRIB_OPT_RAW_HTML;

TEST(WholeFree, EveryExampleFreesExactlyWhatTheWalkWould) {
  ASSERT_TRUE(skrib_test::examples_ready(skrib_test::commonmark_examples()));
  ASSERT_TRUE(skrib_test::examples_ready(skrib_test::extension_examples()));
  int fast = 0;
  for (const auto *file : {&skrib_test::commonmark_examples(), &skrib_test::extension_examples()})
    for (const auto &example : file->examples)
      for (int options : {0, every_extension & ~SKRIB_OPT_FOOTNOTES, every_extension}) {
        CountingAllocator counting;
        skrib_node *doc = parse(counting, example.markdown, options);
        EXPECT_TRUE(skrib_pool_whole_free_sound(doc)) << example.markdown;
        fast += skrib_pool_frees_whole(doc);
        skrib_node_free(doc);
        EXPECT_EQ(counting.live_blocks, 0) << example.markdown;
      }
  // Most of them take the short way; held notes and empty documents do not.
  EXPECT_GT(fast, 1500);
}

TEST(WholeFree, RecordsHoldingMemoryOutsideThePoolAreAllFound) {
  for (int options : {0, every_extension & ~SKRIB_OPT_FOOTNOTES, every_extension}) {
    CountingAllocator counting;
    skrib_node *doc = parse(counting, rich, options);
    EXPECT_EQ(skrib_pool_frees_whole(doc), (options & SKRIB_OPT_FOOTNOTES) == 0);
    EXPECT_TRUE(skrib_pool_whole_free_sound(doc));
    // Strings set through the API after the parse.
    skrib_node *text = find(doc, SKRIB_NODE_TEXT);
    ASSERT_NE(text, nullptr);
    skrib_node_set_literal(text, long_text.c_str());
    skrib_node_set_url(find(doc, SKRIB_NODE_LINK), "/other");
    skrib_node_set_heading_id(find(doc, SKRIB_NODE_HEADING), "id");
    skrib_node_set_fence_info(find(doc, SKRIB_NODE_CODE_BLOCK), "c");
    skrib_node_set_user_data(text, &counting);
    EXPECT_TRUE(skrib_pool_whole_free_sound(doc));
    skrib_node_free(doc);
    EXPECT_EQ(counting.live_blocks, 0) << options;
  }
}

TEST(WholeFree, SubtreesFreedFirstLeaveTheShortWayOpen) {
  CountingAllocator counting;
  skrib_node *doc = parse(counting, rich + rich, every_extension & ~SKRIB_OPT_FOOTNOTES);
  // Freed records stay marked; what they held must not be freed twice.
  skrib_node_free(find(doc, SKRIB_NODE_LINK));
  skrib_node_free(find(doc, SKRIB_NODE_TABLE));
  skrib_node_free(doc->last_child);
  // Merging replaces literals.
  skrib_consolidate_text_nodes(doc);
  EXPECT_TRUE(skrib_pool_frees_whole(doc));
  EXPECT_TRUE(skrib_pool_whole_free_sound(doc));
  skrib_node_free(doc);
  EXPECT_EQ(counting.live_blocks, 0);
}

// A whole document holds every region it carved from until it goes, but a
// retired one whose objects are all freed goes at once, as before.
TEST(WholeFree, RegionsEmptiedBeforeTheDocumentGoBack) {
  CountingAllocator counting;
  std::string md;
  for (int i = 0; i < 20000; i++)
    md += "para " + std::to_string(i) + " *with* `code` [l](/u)\n\n";
  skrib_node *doc = parse(counting, md, 0);
  const long long whole = counting.live_bytes;
  while (doc->first_child != doc->last_child)
    skrib_node_free(doc->first_child);
  EXPECT_LT(counting.live_bytes, whole / 10);
  EXPECT_TRUE(skrib_pool_frees_whole(doc));
  EXPECT_TRUE(skrib_pool_whole_free_sound(doc));
  skrib_node_free(doc);
  EXPECT_EQ(counting.live_blocks, 0);
}

// Each edit lets a record out of the document or in from elsewhere; the
// document then goes by the walk, and the other tree stays usable.
TEST(WholeFree, EditsThatMoveRecordsSendTheDocumentToTheWalk) {
  enum Edit { unlink, move_out, move_in_new, move_in_parsed, replace, into_root, into_block };
  for (Edit edit :
       {unlink, move_out, move_in_new, move_in_parsed, replace, into_root, into_block}) {
    CountingAllocator counting;
    skrib_node *doc = parse(counting, rich, 0);
    skrib_node *other = parse(counting, rich, 0);
    skrib_node *outside = nullptr;
    skrib_node *heading = find(doc, SKRIB_NODE_HEADING);
    switch (edit) {
    case unlink:
      outside = heading;
      skrib_node_unlink(heading);
      break;
    case move_out:
      EXPECT_TRUE(skrib_node_append_child(other, heading));
      break;
    case move_in_new:
      EXPECT_TRUE(skrib_node_append_child(
          doc, skrib_node_new_with_mem(SKRIB_NODE_THEMATIC_BREAK, &counting.mem)));
      break;
    case move_in_parsed:
      EXPECT_TRUE(skrib_node_prepend_child(doc, find(other, SKRIB_NODE_PARAGRAPH)));
      break;
    case replace:
      outside = heading;
      EXPECT_TRUE(skrib_node_replace(heading,
                                     skrib_node_new_with_mem(SKRIB_NODE_PARAGRAPH, &counting.mem)));
      break;
    case into_root:
    case into_block: {
      skrib_node *root = edit == into_root ? doc : find(doc, SKRIB_NODE_BLOCK_QUOTE);
      ASSERT_NE(root, nullptr);
      skrib_parser *p = skrib_parser_new_with_mem_into_root(0, &counting.mem, root);
      skrib_parser_feed(p, rich.data(), rich.size());
      skrib_parser_finish(p);
      skrib_parser_free(p);
      break;
    }
    }
    EXPECT_FALSE(skrib_pool_frees_whole(doc)) << edit;
    EXPECT_TRUE(skrib_pool_whole_free_sound(doc));
    skrib_node_free(doc);
    // Still whole: under ASan a freed region would be read here.
    if (outside) {
      char *html = skrib_render_html(outside, 0);
      EXPECT_NE(std::string(html).find("<h"), std::string::npos);
      counting.mem.free(html);
      skrib_node_free(outside);
    }
    char *html = skrib_render_html(other, 0);
    counting.mem.free(html);
    skrib_node_free(other);
    EXPECT_EQ(counting.live_blocks, 0) << edit;
  }
}

TEST(WholeFree, DocumentsMadeByHandStreamedOrLeftUnfinished) {
  CountingAllocator counting;
  // Made by hand: no pool.
  skrib_node *made = skrib_node_new_with_mem(SKRIB_NODE_DOCUMENT, &counting.mem);
  EXPECT_FALSE(skrib_pool_frees_whole(made));
  skrib_node_free(made);
  // Freed block by block as it is written.
  char *html = skrib_markdown_to_html(rich.data(), rich.size(), every_extension);
  free(html);
  // Unfinished parses, with open blocks and raw text, go at once.
  for (int options : {every_extension, every_extension & ~SKRIB_OPT_FOOTNOTES}) {
    skrib_parser *p = skrib_parser_new_with_mem(options, &counting.mem);
    skrib_parser_feed(p, rich.data(), rich.size() - 10);
    EXPECT_TRUE(skrib_pool_frees_whole(p->root));
    EXPECT_TRUE(skrib_pool_whole_free_sound(p->root));
    skrib_parser_free(p);
    EXPECT_EQ(counting.live_blocks, 0) << options;
  }
}

// A subtree let out of a document may be freed on another thread while the
// document goes on this one.
TEST(WholeFree, SubtreesLetOutAndFreedOnOtherThreads) {
  std::string md;
  for (int i = 0; i < 2000; i++)
    md += "- item *" + std::to_string(i) + "* [l](/u)\n";
  for (int round = 0; round < 4; round++) {
    skrib_node *doc = skrib_parse_document(md.data(), md.size(), 0);
    std::vector<skrib_node *> out;
    for (skrib_node *item = doc->first_child->first_child; item && out.size() < 64;) {
      skrib_node *next = item->next->next;
      skrib_node_unlink(item);
      out.push_back(item);
      item = next;
    }
    std::thread other([&] {
      for (skrib_node *item : out)
        skrib_node_free(item);
    });
    skrib_node_free(doc);
    other.join();
  }
}

} // namespace
