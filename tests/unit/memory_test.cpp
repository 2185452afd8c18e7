// Every public entry point through a counting allocator: nothing may still be
// held after the documented frees, and rendered strings must come from the
// root's allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/convert.h"
#include "hostile_inputs.h"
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
  EXPECT_STREQ(skrib_node_get_literal(skrib_node_first_child(para)), std::string(20, 'x').c_str());

  skrib_node *replacement = skrib_node_new_with_mem(SKRIB_NODE_EMPH, &a.mem);
  ASSERT_TRUE(skrib_node_replace(link, replacement));
  skrib_node_free(link); // replaced nodes belong to the caller
  EXPECT_EQ(skrib_node_check(doc, nullptr), 0);
  skrib_node_free(doc);
  EXPECT_EQ(a.live_blocks, 0);
  EXPECT_EQ(a.live_bytes, 0);
}

// The text renderers merge adjacent text nodes under a link while they
// decide on its form; merged nodes must go back to the tree's allocator and
// the result still come from it.
TEST(Memory, RenderingHandBuiltTreesAndSubtreesUsesTheRootsAllocator) {
  CountingAllocator a;
  skrib_node *doc = skrib_node_new_with_mem(SKRIB_NODE_DOCUMENT, &a.mem);
  skrib_node *para = skrib_node_new_with_mem(SKRIB_NODE_PARAGRAPH, &a.mem);
  ASSERT_TRUE(skrib_node_append_child(doc, para));
  skrib_node *link = skrib_node_new_with_mem(SKRIB_NODE_LINK, &a.mem);
  ASSERT_TRUE(skrib_node_set_url(link, "http://x.y"));
  ASSERT_TRUE(skrib_node_append_child(para, link));
  for (const char *piece : {"http:", "//x", ".y"}) {
    skrib_node *t = skrib_node_new_with_mem(SKRIB_NODE_TEXT, &a.mem);
    ASSERT_TRUE(skrib_node_set_literal(t, piece));
    ASSERT_TRUE(skrib_node_append_child(link, t));
  }
  skrib_node *custom = skrib_node_new_with_mem(SKRIB_NODE_CUSTOM_INLINE, &a.mem);
  ASSERT_TRUE(skrib_node_set_on_enter(custom, "<x>"));
  ASSERT_TRUE(skrib_node_set_on_exit(custom, "</x>"));
  ASSERT_TRUE(skrib_node_append_child(para, custom));

  auto cm = [](skrib_node *n, int o) { return skrib_render_commonmark(n, o, 0); };
  auto man = [](skrib_node *n, int o) { return skrib_render_man(n, o, 0); };
  auto latex = [](skrib_node *n, int o) { return skrib_render_latex(n, o, 0); };
  using render_fn = char *(*)(skrib_node *, int);
  render_fn renderers[] = {skrib_render_html, skrib_render_xml, cm, man, latex};
  for (skrib_node *root : {doc, para, link}) {
    for (render_fn render : renderers) {
      char *out = render(root, SKRIB_OPT_DEFAULT);
      ASSERT_NE(out, nullptr);
      a.mem.free(out);
    }
    EXPECT_EQ(skrib_node_check(doc, nullptr), 0);
  }
  skrib_node_free(doc);
  EXPECT_EQ(a.live_blocks, 0);
  EXPECT_EQ(a.live_bytes, 0);
}

TEST(Memory, EveryStringSetterReplacesAndClearsWithoutLeaking) {
  CountingAllocator a;
  struct {
    skrib_node_type type;
    int (*set)(skrib_node *, const char *);
  } setters[] = {
      {SKRIB_NODE_TEXT, skrib_node_set_literal},
      {SKRIB_NODE_CODE, skrib_node_set_literal},
      {SKRIB_NODE_HTML_INLINE, skrib_node_set_literal},
      {SKRIB_NODE_HTML_BLOCK, skrib_node_set_literal},
      {SKRIB_NODE_CODE_BLOCK, skrib_node_set_literal},
      {SKRIB_NODE_CODE_BLOCK, skrib_node_set_fence_info},
      {SKRIB_NODE_LINK, skrib_node_set_url},
      {SKRIB_NODE_IMAGE, skrib_node_set_title},
      {SKRIB_NODE_CUSTOM_BLOCK, skrib_node_set_on_enter},
      {SKRIB_NODE_CUSTOM_INLINE, skrib_node_set_on_exit},
  };
  for (const auto &s : setters) {
    skrib_node *n = skrib_node_new_with_mem(s.type, &a.mem);
    std::string name = skrib_node_get_type_string(n);
    EXPECT_TRUE(s.set(n, "first"));
    EXPECT_TRUE(s.set(n, "second, longer"));
    EXPECT_EQ(a.live_blocks, 2) << name;
    EXPECT_TRUE(s.set(n, ""));
    EXPECT_EQ(a.live_blocks, 1) << name << ": an empty value is stored as none";
    EXPECT_TRUE(s.set(n, "again"));
    skrib_node_free(n);
    EXPECT_EQ(a.live_blocks, 0) << name;
  }
  // A refused set allocates nothing.
  skrib_node *para = skrib_node_new_with_mem(SKRIB_NODE_PARAGRAPH, &a.mem);
  EXPECT_FALSE(skrib_node_set_url(para, "/u"));
  EXPECT_EQ(a.live_blocks, 1);
  skrib_node_free(para);
  EXPECT_EQ(a.live_blocks, 0);
}

TEST(Memory, IteratorsComeFromTheRootsAllocator) {
  CountingAllocator a;
  skrib_node *doc = parse_with(a, sample, SKRIB_OPT_DEFAULT);
  long held = a.live_blocks;
  skrib_iter *it = skrib_iter_new(skrib_node_first_child(doc));
  EXPECT_EQ(a.live_blocks, held + 1);
  while (skrib_iter_next(it) != SKRIB_EVENT_DONE) {
  }
  skrib_iter_reset(it, doc, SKRIB_EVENT_ENTER);
  skrib_iter_free(it);
  EXPECT_EQ(a.live_blocks, held);
  skrib_node_free(doc);
  EXPECT_EQ(a.live_blocks, 0);
}

// Hostile input must not make memory grow faster than the input: the peak
// held while parsing and rendering stays a bounded number of bytes per input
// byte (nodes cost about a hundred), where quadratic growth would need
// thousands at these sizes.
TEST(Memory, PeakUseOfHostileInputStaysLinear) {
  // Without the expansion budget the reference alone would hold over 100 MB
  // of copies at this size.
  const char *const names[] = {"deep_block_quotes",
                               "deep_lists",
                               "reference_expansion_over_budget",
                               "unclosed_brackets",
                               "emphasis_and_link_openers",
                               "many_image_openers_then_links",
                               "unclosed_raw_html_of_every_kind",
                               "many_short_lines"};
  for (const char *name : names) {
    const skrib_hostile::Input *hostile = skrib_hostile::find(name);
    ASSERT_NE(hostile, nullptr) << name;
    const std::string md = skrib_hostile::of_size(*hostile, 60000);
    CountingAllocator a;
    skrib_node *doc = parse_with(a, md, SKRIB_OPT_DEFAULT);
    char *out[] = {skrib_render_html(doc, 0), skrib_render_xml(doc, 0),
                   skrib_render_commonmark(doc, 0, 40), skrib_render_man(doc, 0, 40),
                   skrib_render_latex(doc, 0, 40)};
    for (char *s : out)
      a.mem.free(s);
    skrib_node_free(doc);
    EXPECT_LT(a.peak_bytes, static_cast<long long>(md.size()) * 1000 + (1 << 20)) << name;
    EXPECT_EQ(a.live_blocks, 0) << name;
  }
}

// The entry points without an allocator argument use the default one, whose
// blocks the caller frees with free(); the sanitizer and valgrind runs of
// this test catch a leak or a mismatched free on these paths.
TEST(Memory, DefaultAllocatorEntryPointsGiveEverythingBack) {
  char *html = skrib_markdown_to_html(sample, strlen(sample), SKRIB_OPT_DEFAULT);
  skrib_node *whole = skrib_parse_document(sample, strlen(sample), SKRIB_OPT_DEFAULT);
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  fputs(sample, f);
  rewind(f);
  skrib_node *from_file = skrib_parse_file(f, SKRIB_OPT_DEFAULT);
  fclose(f);
  skrib_parser *p = skrib_parser_new(SKRIB_OPT_DEFAULT);
  skrib_parser_feed(p, sample, strlen(sample));
  skrib_node *fed = skrib_parser_finish(p);
  skrib_parser_free(p);
  char *expected = skrib_render_html(whole, SKRIB_OPT_DEFAULT);
  EXPECT_STREQ(html, expected);
  for (skrib_node *doc : {from_file, fed}) {
    char *again = skrib_render_html(doc, SKRIB_OPT_DEFAULT);
    EXPECT_STREQ(again, expected);
    free(again);
    skrib_node_free(doc);
  }
  free(expected);
  free(html);
  skrib_node_free(whole);
  skrib_node *n = skrib_node_new(SKRIB_NODE_TEXT);
  skrib_node_set_literal(n, "x");
  skrib_node_free(n);
}

// Parsed nodes may keep their strings in storage shared across the tree;
// replacing, clearing and merging them, and freeing a subtree of them, must
// still give every byte back.
TEST(Memory, EditingParsedStringsGivesEverythingBack) {
  CountingAllocator a;
  skrib_node *doc = parse_with(a, sample, SKRIB_OPT_DEFAULT);
  skrib_iter *it = skrib_iter_new(doc);
  skrib_event_type ev;
  int k = 0;
  while ((ev = skrib_iter_next(it)) != SKRIB_EVENT_DONE) {
    skrib_node *n = skrib_iter_get_node(it);
    if (ev != SKRIB_EVENT_ENTER)
      continue;
    switch (k++ % 3) {
    case 0:
      skrib_node_set_literal(n, "replaced");
      break;
    case 1:
      skrib_node_set_literal(n, "");
      break;
    default:
      skrib_node_set_url(n, "/v");
      skrib_node_set_title(n, nullptr);
      skrib_node_set_fence_info(n, "x");
    }
  }
  skrib_iter_free(it);
  skrib_consolidate_text_nodes(doc);
  EXPECT_EQ(skrib_node_check(doc, nullptr), 0);
  skrib_node *second = skrib_node_next(skrib_node_first_child(doc));
  skrib_node_free(second); // a subtree out of the middle
  char *html = skrib_render_html(doc, SKRIB_OPT_DEFAULT);
  a.mem.free(html);
  skrib_node_free(doc);
  EXPECT_EQ(a.live_blocks, 0);
  EXPECT_EQ(a.live_bytes, 0);
}

// Hostile input: one construct repeated, parsed into a tree and rendered,
// and converted block by block as skrib_markdown_to_html does, all through
// the counting allocator.
struct FloodPeaks {
  long long input = 0;
  long long tree = 0;     // held by the finished tree
  long long parse = 0;    // peak while parsing
  long long render = 0;   // peak while parsing, then rendering HTML
  long long one_pass = 0; // peak of the block-by-block conversion
};

FloodPeaks measure_flood(const std::string &md, int options) {
  FloodPeaks f;
  f.input = static_cast<long long>(md.size());
  {
    CountingAllocator a;
    skrib_node *doc = parse_with(a, md, options);
    f.parse = a.peak_bytes;
    f.tree = a.live_bytes;
    a.mem.free(skrib_render_html(doc, options));
    f.render = a.peak_bytes;
    skrib_node_free(doc);
    EXPECT_EQ(a.live_blocks, 0);
  }
  {
    CountingAllocator a;
    skrib_parser *p = skrib_parser_new_with_mem(options, &a.mem);
    skrib_parser_feed(p, md.data(), md.size());
    a.mem.free(skrib_parser_finish_html(p, options));
    skrib_parser_free(p);
    f.one_pass = a.peak_bytes;
    EXPECT_EQ(a.live_blocks, 0);
  }
  return f;
}

constexpr size_t flood_size = 300000;

// Bytes that end up as plain text cost no node or stack record each: the
// peak stays within 20 times the input (it was above 100 times). Among them
// runs that may open and never close, and a smart quote flood, which opens
// once and closes at every quote after.
TEST(Memory, LiteralFloodsStayWithinTwentyTimesTheInput) {
  const auto floods = skrib_hostile::of_kind(skrib_hostile::TEXT_FLOOD);
  ASSERT_FALSE(floods.empty());
  for (const skrib_hostile::Input *in : floods) {
    const FloodPeaks f = measure_flood(skrib_hostile::of_size(*in, flood_size), in->options);
    const long long worst = std::max({f.parse, f.render, f.one_pass});
    EXPECT_LE(worst, 20 * f.input) << in->name << ": parse " << f.parse << ", render " << f.render
                                   << ", one pass " << f.one_pass;
  }
}

// Floods that build structure hold what the finished tree holds and no
// transient copy on top of it.
TEST(Memory, StructureFloodsPeakNearTheFinishedTree) {
  const auto floods = skrib_hostile::of_kind(skrib_hostile::STRUCTURE_FLOOD);
  ASSERT_FALSE(floods.empty());
  for (const skrib_hostile::Input *in : floods) {
    const FloodPeaks f = measure_flood(skrib_hostile::of_size(*in, flood_size), in->options);
    EXPECT_LE(f.parse, f.tree * 3 / 2) << in->name << ": tree " << f.tree;
  }
}

} // namespace
