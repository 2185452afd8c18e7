// skrib_markdown_to_html renders and frees one top-level block at a time;
// its output must be that of rendering the whole parsed tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "examples.h"
#include "skrib.h"

namespace {

std::string take(char *s) {
  std::string out = s ? s : "";
  free(s);
  return out;
}

std::string whole_tree_html(const std::string &md, int options) {
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), options);
  std::string html = take(skrib_render_html(doc, options));
  skrib_node_free(doc);
  return html;
}

std::string one_pass_html(const std::string &md, int options) {
  return take(skrib_markdown_to_html(md.data(), md.size(), options));
}

constexpr int option_sets[] = {
    SKRIB_OPT_DEFAULT,
    SKRIB_OPT_RAW_HTML | SKRIB_OPT_SOURCEPOS,
    SKRIB_OPT_HARD_BREAKS | SKRIB_OPT_SMART_PUNCT | SKRIB_OPT_CHECK_UTF8,
    SKRIB_OPT_NO_BREAKS | SKRIB_OPT_RAW_HTML,
};

TEST(BlockByBlock, MatchesWholeTreeOnEveryExample) {
  const auto &file = skrib_test::commonmark_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  for (const auto &ex : file.examples)
    for (int options : option_sets)
      EXPECT_EQ(whole_tree_html(ex.markdown, options), one_pass_html(ex.markdown, options))
          << "example " << ex.number << ", options " << options;
}

// Cases where a block's output depends on something outside it.
TEST(BlockByBlock, MatchesWholeTreeAcrossBlocks) {
  const char *cases[] = {
      "[a] and ![b][]\n\n- item [a]\n\n> quote [b]\n\n[a]: /later\n[b]: /img \"t\"\n",
      "- tight\n- list\n\n  para\n- x\n\nafter\n",
      "![alt *with* `code`\nand break](/u)\n\n<div>\nraw\n</div>\n\n    code\n",
      "# h\nsetext\n---\n***\n",
      "",
      "\n\n\n",
      "[x]: /only-a-definition\n",
      "a\\\nb  \nc\n\n1. one\n2. two\n",
  };
  for (const char *md : cases)
    for (int options : option_sets)
      EXPECT_EQ(whole_tree_html(md, options), one_pass_html(md, options)) << md;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Real documents that every clone has.
TEST(BlockByBlock, MatchesWholeTreeOnDocuments) {
  for (const char *name : {"README.md", "docs/skrib.1.md", "tests/fuzz/README.md"}) {
    const std::string md = read_file(std::string(SKRIB_SOURCE_DIR "/") + name);
    ASSERT_FALSE(md.empty()) << name << " is missing";
    for (int options : option_sets)
      EXPECT_EQ(whole_tree_html(md, options), one_pass_html(md, options)) << name;
  }
}

// The benchmark corpus is not part of the repository; the test is built
// only where it was found.
#ifdef SKRIB_BENCH_CORPUS
TEST(BlockByBlock, MatchesWholeTreeOnCorpus) {
  const std::string md = read_file(SKRIB_BENCH_CORPUS);
  ASSERT_FALSE(md.empty()) << SKRIB_BENCH_CORPUS << " is missing";
  EXPECT_EQ(whole_tree_html(md, SKRIB_OPT_DEFAULT), one_pass_html(md, SKRIB_OPT_DEFAULT));
}
#endif

} // namespace
