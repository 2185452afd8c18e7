// The one-call HTML conversion carves each top-level block's inline records
// from a scratch region that is reset once the block is written, and freeing
// the block does not enter them. Nothing they hold outside the region may be
// left behind, and nothing else may hide below them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../conformance/examples.h"
#include "api/convert.h"
#include "blocks/parser.h"
#include "skrib.h"
#include "test_support.h"
#include "tree/pool.h"

namespace {

using skrib_test::CountingAllocator;

constexpr int every_extension = SKRIB_OPT_GFM | SKRIB_OPT_FRONT_MATTER | SKRIB_OPT_HEADING_IDS |
                                SKRIB_OPT_MATH | SKRIB_OPT_FOOTNOTES | SKRIB_OPT_RAW_HTML;

skrib_parser *read_blocks(CountingAllocator &counting, const std::string &md, int options) {
  skrib_parser *p = skrib_parser_new_with_mem(options, &counting.mem);
  skrib_parser_feed(p, md.data(), md.size());
  skrib_parser_close_blocks(p);
  return p;
}

// The conversion's own loop, with every block checked before it is freed;
// the number of blocks that were not sound.
int convert_checking(CountingAllocator &counting, const std::string &md, int options) {
  skrib_parser *p = read_blocks(counting, md, options);
  int unsound = 0;
  skrib_pool_region *scratch = p->root->as.pool ? skrib_pool_scratch_new(&counting.mem) : nullptr;
  while (skrib_node *block = skrib_parser_next_parsed_block(p, scratch ? &scratch : nullptr)) {
    unsound += !skrib_pool_scratch_sound(block);
    skrib_node_free(block);
    if (scratch)
      scratch = skrib_pool_scratch_reset(scratch);
  }
  if (scratch)
    skrib_pool_scratch_free(scratch);
  skrib_node_free(skrib_parser_finish(p));
  skrib_parser_free(p);
  return unsound;
}

// Through the default allocator: counting allocators do not nest.
std::string whole_tree_html(const std::string &md, int options) {
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), options);
  char *html = skrib_render_html(doc, options);
  std::string out = html;
  free(html);
  skrib_node_free(doc);
  return out;
}

std::string one_call_html(CountingAllocator &counting, const std::string &md, int options) {
  skrib_parser *p = skrib_parser_new_with_mem(options, &counting.mem);
  skrib_parser_feed(p, md.data(), md.size());
  char *html = skrib_parser_finish_html(p, options);
  skrib_parser_free(p);
  std::string out = html;
  counting.mem.free(html);
  return out;
}

TEST(Scratch, EveryExampleLeavesNothingBelowScratchRecordsNorBehind) {
  ASSERT_TRUE(skrib_test::examples_ready(skrib_test::commonmark_examples()));
  ASSERT_TRUE(skrib_test::examples_ready(skrib_test::extension_examples()));
  for (const auto *file : {&skrib_test::commonmark_examples(), &skrib_test::extension_examples()})
    for (const auto &example : file->examples)
      for (int options : {0, SKRIB_OPT_SOURCEPOS | SKRIB_OPT_SMART_PUNCT, every_extension}) {
        CountingAllocator counting;
        EXPECT_EQ(convert_checking(counting, example.markdown, options), 0) << example.markdown;
        EXPECT_EQ(counting.live_blocks, 0) << example.markdown;
      }
}

// One block whose inline records fill many scratch regions, most of them
// holding something outside the pool: titles, URLs, long literals, labels.
TEST(Scratch, BlocksLargerThanTheScratchConvertTheSameAndGiveEverythingBack) {
  const std::string long_text(600, 'y');
  std::string paragraph, table = "| a | b |\n|---|---|\n";
  for (int i = 0; i < 3000; i++) {
    const std::string n = std::to_string(i);
    paragraph += "[l" + n + "](/u" + n + " \"t" + n + "\") *e* `" + (i % 50 ? n : long_text) +
                 "` x[^" + std::to_string(i % 7) + "] ";
    table += "| [c](/c" + n + ") | _" + n + "_ |\n";
  }
  std::string md = "# Head *x*\n\n" + paragraph + "\n\n> " + paragraph + "\n\n" + table + "\n";
  for (int i = 0; i < 7; i++)
    md += "[^" + std::to_string(i) + "]: note " + paragraph.substr(0, 4000) + "\n\n";
  for (int options : {SKRIB_OPT_DEFAULT, every_extension, every_extension | SKRIB_OPT_SOURCEPOS}) {
    CountingAllocator counting;
    EXPECT_EQ(one_call_html(counting, md, options), whole_tree_html(md, options));
    EXPECT_EQ(counting.live_blocks, 0);
    EXPECT_EQ(counting.live_bytes, 0);
    CountingAllocator checked;
    EXPECT_EQ(convert_checking(checked, md, options), 0);
    EXPECT_EQ(checked.live_blocks, 0);
  }
}

// The check itself: a record from elsewhere among scratch records would be
// skipped by the free, and is caught.
TEST(Scratch, ARecordFromElsewhereBelowScratchRecordsIsCaught) {
  CountingAllocator counting;
  skrib_parser *p = read_blocks(counting, "*a* b\n", SKRIB_OPT_DEFAULT);
  skrib_pool_region *scratch = skrib_pool_scratch_new(&counting.mem);
  skrib_node *block = skrib_parser_next_parsed_block(p, &scratch);
  ASSERT_NE(block, nullptr);
  skrib_node *strong = skrib_node_first_child(block);
  ASSERT_EQ(skrib_node_get_type(strong), SKRIB_NODE_STRONG);
  EXPECT_TRUE(skrib_pool_scratch_sound(block));
  skrib_node *stranger = skrib_node_new_with_mem(SKRIB_NODE_TEXT, &counting.mem);
  skrib_node_append_child(strong, stranger);
  EXPECT_FALSE(skrib_pool_scratch_sound(block));
  skrib_node_free(stranger);
  EXPECT_TRUE(skrib_pool_scratch_sound(block));
  skrib_node_free(block);
  skrib_pool_scratch_free(scratch);
  skrib_node_free(skrib_parser_finish(p));
  skrib_parser_free(p);
  EXPECT_EQ(counting.live_blocks, 0);
}

} // namespace
