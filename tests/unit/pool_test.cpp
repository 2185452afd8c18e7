// Parsed trees carve their nodes and short literals from shared regions.
// Whatever order the caller frees or edits them in, every byte must go back
// to the allocator, and no freed region may still be read.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "blocks/parser.h"
#include "foundation/memory.h"
#include "skrib.h"
#include "test_support.h"
#include "tree/pool.h"
#include "tree/region_policy.h"

namespace {

using skrib_test::CountingAllocator;

skrib_node *parse_with(CountingAllocator &counting, const std::string &md,
                       skrib_node *root = nullptr) {
  skrib_parser *parser = root ? skrib_parser_new_with_mem_into_root(0, &counting.mem, root)
                              : skrib_parser_new_with_mem(0, &counting.mem);
  skrib_parser_feed(parser, md.data(), md.size());
  skrib_node *doc = skrib_parser_finish(parser);
  skrib_parser_free(parser);
  return doc;
}

// Enough paragraphs that the nodes span several regions.
std::string many_paragraphs(int n) {
  std::string md;
  for (int i = 0; i < n; i++)
    md += "para " + std::to_string(i) + " *em* `code` [l](/u" + std::to_string(i) + ") a\\*b\n\n";
  return md;
}

std::vector<skrib_node *> children(skrib_node *node) {
  std::vector<skrib_node *> out;
  for (skrib_node *c = skrib_node_first_child(node); c; c = skrib_node_next(c))
    out.push_back(c);
  return out;
}

void expect_all_returned(const CountingAllocator &counting) {
  EXPECT_EQ(counting.live_blocks, 0);
  EXPECT_EQ(counting.live_bytes, 0);
}

TEST(Pool, ParsingCostsFarFewerAllocationsThanNodes) {
  CountingAllocator counting;
  skrib_node *doc = parse_with(counting, many_paragraphs(2000));
  long nodes = 0;
  skrib_iter *iter = skrib_iter_new(doc);
  skrib_event_type ev;
  while ((ev = skrib_iter_next(iter)) != SKRIB_EVENT_DONE)
    nodes += ev == SKRIB_EVENT_ENTER;
  skrib_iter_free(iter);
  EXPECT_GT(nodes, 20000);
  // Still live: the document, the regions and the link URLs, not one block
  // per node and per literal.
  EXPECT_LT(counting.live_blocks, nodes / 4);
  skrib_node_free(doc);
  expect_all_returned(counting);
}

// Each order leaves some regions alive after others went back.
TEST(Pool, SubtreesFreedInAnyOrderGiveEverythingBack) {
  enum order { DOCUMENT_FIRST, EVERY_OTHER_FIRST, BACKWARDS, INLINES_FIRST };
  for (order o : {DOCUMENT_FIRST, EVERY_OTHER_FIRST, BACKWARDS, INLINES_FIRST}) {
    CountingAllocator counting;
    skrib_node *doc = parse_with(counting, many_paragraphs(600));
    std::vector<skrib_node *> paras = children(doc);
    ASSERT_EQ(paras.size(), 600u);
    switch (o) {
    case DOCUMENT_FIRST: {
      // Detached paragraphs outlive the document that held their region.
      for (size_t i = 0; i < paras.size(); i += 3)
        skrib_node_unlink(paras[i]);
      skrib_node_free(doc);
      for (size_t i = 0; i < paras.size(); i += 3) {
        skrib_node *text = skrib_node_first_child(paras[i]);
        EXPECT_EQ(std::string(skrib_node_get_literal(text)), "para " + std::to_string(i) + " ");
        skrib_node_free(paras[i]);
      }
      break;
    }
    case EVERY_OTHER_FIRST:
      for (size_t i = 0; i < paras.size(); i += 2)
        skrib_node_free(paras[i]);
      skrib_node_free(doc);
      break;
    case BACKWARDS:
      for (size_t i = paras.size(); i-- > 0;)
        skrib_node_free(paras[i]);
      EXPECT_EQ(skrib_node_first_child(doc), nullptr);
      skrib_node_free(doc);
      break;
    case INLINES_FIRST:
      for (skrib_node *p : paras)
        for (skrib_node *c : children(p))
          skrib_node_free(c);
      skrib_node_free(doc);
      break;
    }
    expect_all_returned(counting);
  }
}

std::vector<skrib_node *> all_nodes(skrib_node *root) {
  std::vector<skrib_node *> out;
  skrib_iter *iter = skrib_iter_new(root);
  skrib_event_type ev;
  while ((ev = skrib_iter_next(iter)) != SKRIB_EVENT_DONE)
    if (ev == SKRIB_EVENT_ENTER)
      out.push_back(skrib_iter_get_node(iter));
  skrib_iter_free(iter);
  return out;
}

// Pooled records keep their user data in their region: each node must read
// back only its own, through detaching, freeing and reuse of its record,
// and from threads that each hold part of one region's records.
TEST(Pool, UserDataBelongsToItsNodeAlone) {
  CountingAllocator counting;
  skrib_node *doc = parse_with(counting, many_paragraphs(2000));
  std::vector<skrib_node *> nodes = all_nodes(doc);
  ASSERT_GT(nodes.size(), 20000u);
  for (skrib_node *n : nodes)
    EXPECT_EQ(skrib_node_get_user_data(n), nullptr);
  for (skrib_node *n : nodes)
    EXPECT_EQ(skrib_node_set_user_data(n, n), 1);
  for (size_t i = 0; i < nodes.size(); i += 7)
    skrib_node_set_user_data(nodes[i], nullptr);
  for (size_t i = 0; i < nodes.size(); i++)
    ASSERT_EQ(skrib_node_get_user_data(nodes[i]), i % 7 ? nodes[i] : nullptr) << i;

  std::vector<skrib_node *> paras = children(doc), kept;
  for (size_t i = 1; i < paras.size(); i += 2) {
    skrib_node_unlink(paras[i]);
    kept.push_back(paras[i]);
  }
  skrib_node_free(doc);
  // The counting allocator is not for threads: these walks allocate nothing.
  auto mark = [](const std::vector<skrib_node *> &roots, size_t from, int *tag) {
    for (size_t i = from; i < roots.size(); i += 2)
      for (skrib_node *n = roots[i]; n;) {
        skrib_node_set_user_data(n, tag + (n->type % 4));
        if (n->first_child) {
          n = n->first_child;
          continue;
        }
        while (n != roots[i] && !n->next)
          n = n->parent;
        n = n == roots[i] ? nullptr : n->next;
      }
  };
  int tags[2][4];
  std::thread one(mark, std::cref(kept), 0, tags[0]), two(mark, std::cref(kept), 1, tags[1]);
  one.join();
  two.join();
  for (size_t i = 0; i < kept.size(); i++) {
    for (skrib_node *n : all_nodes(kept[i]))
      ASSERT_EQ(skrib_node_get_user_data(n), tags[i % 2] + (n->type % 4));
    skrib_node_free(kept[i]);
  }
  expect_all_returned(counting);

  // Records freed while their region still serves are carved again, bare.
  skrib_node *growing = skrib_node_new_with_mem(SKRIB_NODE_DOCUMENT, &counting.mem);
  int marker;
  EXPECT_EQ(skrib_node_set_user_data(growing, &marker), 1);
  const std::string some = many_paragraphs(50);
  for (int round = 0; round < 5; round++) {
    skrib_node_free(parse_with(counting, "x\n", growing) == growing ? nullptr : growing);
    for (skrib_node *p : children(growing))
      skrib_node_free(p);
    parse_with(counting, some, growing);
    for (skrib_node *n : all_nodes(growing))
      if (n != growing) {
        ASSERT_EQ(skrib_node_get_user_data(n), nullptr) << "round " << round;
        skrib_node_set_user_data(n, &marker);
      }
  }
  EXPECT_EQ(skrib_node_get_user_data(growing), &marker);
  skrib_node_free(growing);
  expect_all_returned(counting);
}

// A record released while its document's region still serves is carved
// again before that region takes another page.
TEST(Pool, RecordsReleasedWhileTheRegionServesAreCarvedAgain) {
  CountingAllocator counting;
  skrib_node *doc = skrib_node_new_with_mem(SKRIB_NODE_DOCUMENT, &counting.mem);
  parse_with(counting, many_paragraphs(3), doc);
  std::vector<skrib_node *> released = all_nodes(doc);
  released.erase(released.begin()); // the document
  ASSERT_GT(released.size(), 20u);
  for (skrib_node *p : children(doc))
    skrib_node_free(p);
  // Several pages' worth of records, so the page being carved fills.
  parse_with(counting, many_paragraphs(40), doc);
  const std::vector<skrib_node *> carved = all_nodes(doc);
  std::sort(released.begin(), released.end());
  size_t again = 0;
  for (skrib_node *n : carved)
    again += std::binary_search(released.begin(), released.end(), n);
  EXPECT_EQ(again, released.size());
  skrib_node_free(doc);
  expect_all_returned(counting);
}

TEST(Pool, StringsSetOnPooledNodesReplaceTheirPooledOnes) {
  CountingAllocator counting;
  skrib_node *doc = parse_with(counting, "a *b* [c](/u \"t\") `d`\n");
  skrib_node *para = skrib_node_first_child(doc);
  skrib_node *text = skrib_node_first_child(para);
  skrib_node *link = skrib_node_next(skrib_node_next(skrib_node_next(text)));
  skrib_node *code = skrib_node_last_child(para);
  ASSERT_EQ(skrib_node_get_type(link), SKRIB_NODE_LINK);
  ASSERT_EQ(skrib_node_get_type(code), SKRIB_NODE_CODE);
  const std::string long_text(3000, 'x');
  for (const char *s : {"new", "", long_text.c_str(), "again"}) {
    EXPECT_EQ(skrib_node_set_literal(text, s), 1);
    EXPECT_EQ(skrib_node_set_literal(code, s), 1);
    EXPECT_EQ(skrib_node_set_url(link, s), 1);
    EXPECT_EQ(skrib_node_set_title(link, s), 1);
  }
  // Setting a literal from its own current value must copy before release.
  EXPECT_EQ(skrib_node_set_literal(code, skrib_node_get_literal(code)), 1);
  EXPECT_STREQ(skrib_node_get_literal(code), "again");
  EXPECT_STREQ(skrib_node_get_literal(text), "again");
  char *html = skrib_render_html(doc, 0);
  EXPECT_STREQ(html, "<p>again<strong>b</strong> <a href=\"again\" title=\"again\">c</a> "
                     "<code>again</code></p>\n");
  counting.mem.free(html);
  skrib_node_free(doc);
  expect_all_returned(counting);
}

// Short literals of text, code spans and inline HTML lie in the record.
// Replacing one from a piece of itself, or of a longer pooled or allocated
// one, must copy before the old goes, and only the others go back.
TEST(Pool, LiteralsCopiedFromThemselvesAcrossEveryKindOfRoom) {
  CountingAllocator counting;
  skrib_node *doc = parse_with(counting, "a `code span` b\n");
  skrib_node *para = skrib_node_first_child(doc);
  skrib_node *code = skrib_node_next(skrib_node_first_child(para));
  ASSERT_EQ(skrib_node_get_type(code), SKRIB_NODE_CODE);
  const std::string pooled(100, 'p'), allocated(2000, 'q');
  struct step {
    std::string literal; // copied in whole
    int32_t from, n;     // then this piece of it, copied from itself
  };
  const step steps[] = {
      {"fifteen bytes..", 3, 12},
      {"", 0, 0},
      {pooled, 90, 10},
      {pooled, 1, 98},
      {allocated, 1500, 15},
      {allocated, 7, 1000},
      {"sixteen bytes...", 1, 15},
  };
  for (const step &s : steps) {
    for (skrib_node *n : {code, skrib_node_new_with_mem(SKRIB_NODE_TEXT, &counting.mem)}) {
      skrib_node *owner = n == code ? doc : nullptr;
      skrib_node_copy_literal(owner, &counting.mem, n,
                              reinterpret_cast<const unsigned char *>(s.literal.data()),
                              static_cast<int32_t>(s.literal.size()));
      EXPECT_EQ(std::string(skrib_node_get_literal(n)), s.literal);
      skrib_node_copy_literal(owner, &counting.mem, n, n->data + s.from, s.n);
      EXPECT_EQ(std::string(skrib_node_get_literal(n)), s.literal.substr(s.from, s.n));
      EXPECT_EQ(n->length, s.n);
      if (n != code)
        skrib_node_free(n);
    }
  }
  skrib_node_free(doc);
  expect_all_returned(counting);
}

// Merging pooled text with nodes made by the caller cannot slide text in
// place, and merging the same run twice must not release its bytes twice.
TEST(Pool, MergingMixedRunsKeepsTheText) {
  CountingAllocator counting;
  skrib_node *doc = parse_with(counting, "a\\*b&amp;c\n");
  skrib_node *para = skrib_node_first_child(doc);
  ASSERT_EQ(children(para).size(), 1u);
  skrib_node *merged = skrib_node_first_child(para);
  EXPECT_STREQ(skrib_node_get_literal(merged), "a*b&c");

  skrib_node *mine = skrib_node_new_with_mem(SKRIB_NODE_TEXT, &counting.mem);
  skrib_node_set_literal(mine, "[mine]");
  skrib_node_insert_after(merged, mine);
  skrib_node *parsed = parse_with(counting, "z\n");
  skrib_node *other = skrib_node_first_child(skrib_node_first_child(parsed));
  skrib_node_unlink(other);
  skrib_node_insert_after(mine, other);
  skrib_node_free(parsed);
  skrib_consolidate_text_nodes(doc);
  skrib_consolidate_text_nodes(doc);
  ASSERT_EQ(children(para).size(), 1u);
  EXPECT_STREQ(skrib_node_get_literal(skrib_node_first_child(para)), "a*b&c[mine]z");
  skrib_node_free(doc);
  expect_all_returned(counting);
}

// Literals of every short length, and ones too long to pool, copy exactly
// and end in a terminator; a new literal may be taken from the old one.
TEST(Pool, CopiedLiteralsKeepTheirBytes) {
  CountingAllocator counting;
  skrib_node *doc = parse_with(counting, "x\n");
  std::string source;
  for (int i = 0; i < 800; i++)
    source += static_cast<char>('a' + i % 26);
  const int lengths[] = {0,  1,  2,  3,  4,  5,  7,   8,   9,   15,  16,  17,
                         31, 32, 33, 40, 64, 65, 100, 511, 512, 513, 600, 700};
  for (int n : lengths) {
    skrib_node *text = skrib_node_alloc_in(doc, &counting.mem, SKRIB_NODE_TEXT);
    skrib_node_copy_literal(doc, &counting.mem, text,
                            reinterpret_cast<const unsigned char *>(source.data()) + 1, n);
    // The terminator is compared too.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text->data), static_cast<size_t>(n) + 1),
              source.substr(1, static_cast<size_t>(n)) + '\0')
        << n;
    EXPECT_EQ(text->length, n);
    if (n > 2) {
      skrib_node_copy_literal(doc, &counting.mem, text, text->data + 1, n - 2);
      EXPECT_STREQ(skrib_node_get_literal(text),
                   source.substr(2, static_cast<size_t>(n) - 2).c_str())
          << n;
    }
    ASSERT_EQ(skrib_node_append_child(skrib_node_first_child(doc), text), 1);
  }
  skrib_node_free(doc);
  expect_all_returned(counting);
}

// A parsed document given back to a parser keeps its pool and gains nodes.
TEST(Pool, ParsingIntoAParsedDocumentKeepsEveryNodeFreeable) {
  CountingAllocator counting;
  skrib_node *doc = parse_with(counting, many_paragraphs(50));
  skrib_node *same = parse_with(counting, "more *text*\n", doc);
  ASSERT_EQ(same, doc);
  EXPECT_EQ(children(doc).size(), 51u);
  char *html = skrib_render_html(doc, 0);
  EXPECT_NE(std::string(html).find("<p>more <strong>text</strong></p>"), std::string::npos);
  counting.mem.free(html);
  skrib_node_free(doc);
  expect_all_returned(counting);
}

// Blocks that start just past a page boundary leave a region its fewest
// whole pages; every stream must still get one.
struct PageOffsetAllocator {
  static constexpr size_t page = 4096, header = 16;
  static long live;
  static void *take(size_t size) {
    size_t total = (size + header + page - 1) / page * page;
    auto *raw = static_cast<unsigned char *>(aligned_alloc(page, total));
    memset(raw, 0, total);
    memcpy(raw, &size, sizeof size);
    live++;
    return raw + header;
  }
  static void give_back(void *block) {
    if (!block)
      return;
    live--;
    free(static_cast<unsigned char *>(block) - header);
  }
  static void *resize(void *block, size_t size) {
    void *grown = take(size);
    if (block) {
      size_t old;
      memcpy(&old, static_cast<unsigned char *>(block) - header, sizeof old);
      memcpy(grown, block, old < size ? old : size);
      give_back(block);
    }
    return grown;
  }
};
long PageOffsetAllocator::live = 0;

TEST(Pool, RegionsJustPastAPageBoundaryServeNodesAndLiterals) {
  skrib_mem_allocator mem = {
      [](size_t n, size_t size) { return PageOffsetAllocator::take(n * size); },
      PageOffsetAllocator::resize, PageOffsetAllocator::give_back};
  for (int paragraphs : {1, 3, 200}) {
    skrib_parser *parser = skrib_parser_new_with_mem(0, &mem);
    const std::string md = many_paragraphs(paragraphs);
    skrib_parser_feed(parser, md.data(), md.size());
    skrib_node *doc = skrib_parser_finish(parser);
    skrib_parser_free(parser);
    char *html = skrib_render_html(doc, 0);
    EXPECT_NE(std::string(html).find("<p>para 0 <strong>em</strong> <code>code</code> "
                                     "<a href=\"/u0\">l</a> a*b</p>"),
              std::string::npos);
    mem.free(html);
    skrib_node_free(doc);
    EXPECT_EQ(PageOffsetAllocator::live, 0) << paragraphs << " paragraphs";
  }
}

// Detached subtrees are independent trees, so other threads may free them
// while the document they came from keeps parsing into the same regions.
TEST(Pool, DetachedSubtreesFreedOnOtherThreadsWhileTheDocumentGrows) {
  skrib_node *doc =
      skrib_parse_document(many_paragraphs(400).data(), many_paragraphs(400).size(), 0);
  std::vector<skrib_node *> paras = children(doc);
  for (skrib_node *p : paras)
    skrib_node_unlink(p);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&paras, t] {
      for (size_t i = static_cast<size_t>(t); i < paras.size(); i += 4)
        skrib_node_free(paras[i]);
    });
  const std::string more = many_paragraphs(400);
  for (int round = 0; round < 5; round++) {
    skrib_parser *parser =
        skrib_parser_new_with_mem_into_root(0, skrib_get_default_mem_allocator(), doc);
    skrib_parser_feed(parser, more.data(), more.size());
    skrib_parser_finish(parser);
    skrib_parser_free(parser);
  }
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(children(doc).size(), 2000u);
  skrib_node_free(doc);
}

// The region policy alone, retiring regions that keep most or little of what
// they held: regions never shrink until a large one, only trees kept whole
// from the default allocator move to large regions, advised for large pages
// where the system has them, and a document that frees as it goes moves
// later.
TEST(Pool, RegionPolicyMovesOnlyKeptDefaultTreesToLargeRegions) {
  skrib_mem_allocator *standard = skrib_get_default_mem_allocator();
  // The number of the first large region, or 0 when none comes.
  auto first_large = [](bool frees_as_it_goes, skrib_mem_allocator *mem, bool mostly_live) {
    skrib_region_past past{};
    for (int n = 1; n <= 10000; n++) {
      const skrib_region_plan plan = skrib_region_plan_next(past, frees_as_it_goes, mem);
      if (plan.large) {
        EXPECT_EQ(plan.advise_large_pages, skrib_large_pages_available());
        return n;
      }
      EXPECT_FALSE(plan.advise_large_pages);
      EXPECT_GE(plan.pages, past.pages > 0 ? past.pages : skrib_region_min_pages);
      past = {plan.pages, plan.kept, 1000, mostly_live ? 900 : 100};
    }
    return 0;
  };
  const int kept_whole = first_large(false, standard, true);
  EXPECT_GT(kept_whole, 0);
  EXPECT_GT(first_large(true, standard, true), kept_whole);
  CountingAllocator counting;
  EXPECT_EQ(first_large(false, &counting.mem, true), 0);
  EXPECT_EQ(first_large(false, standard, false), 0);
  EXPECT_EQ(first_large(true, standard, false), 0);
}

#if defined(__linux__) && defined(PR_SET_THP_DISABLE)
// A process that has switched large pages off for itself is not offered
// them, yet its big trees still take large regions, reused from one tree to
// the next. Switched off in a child, since it cannot be switched back on for
// the rest of the suite's tests.
TEST(Pool, LargeRegionsWithoutLargePagesWhereTheProcessSwitchedThemOff) {
  const std::string md = many_paragraphs(6000);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0 ? 0 : 2;
    if (status == 0 && skrib_large_pages_available())
      status = 3;
    skrib_node *doc = skrib_parse_document(md.data(), md.size(), 0);
    skrib_node *last = skrib_node_first_child(skrib_node_last_child(doc));
    if (status == 0 && (!last || !skrib_pool_region_is_large(last)))
      status = 4;
    skrib_pool_region *used = last ? skrib_pool_region_of(last) : nullptr;
    skrib_node_free(doc);
    doc = skrib_parse_document(md.data(), md.size(), 0);
    last = skrib_node_first_child(skrib_node_last_child(doc));
    if (status == 0 && (!last || skrib_pool_region_of(last) != used))
      status = 5;
    skrib_node_free(doc);
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: prctl refused, 3: still offered, 4: no large region, 5: its block not reused";
}
#endif

std::string take_html(skrib_node *doc, skrib_mem_allocator *mem) {
  char *html = skrib_render_html(doc, 0);
  std::string out = html;
  mem->free(html);
  return out;
}

// A big tree kept whole moves on to large regions; a document that frees as
// it grows keeps to small ones. Nodes in large regions must behave as any.
TEST(Pool, BigTreesFromTheDefaultAllocatorMoveToLargeRegions) {
  const std::string md = many_paragraphs(6000);
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), 0);
  CountingAllocator counting;
  skrib_node *small = parse_with(counting, md);
  std::vector<skrib_node *> paras = children(doc), small_paras = children(small);
  ASSERT_EQ(paras.size(), 6000u);
  // The inlines of the last paragraph are among the last nodes made.
  EXPECT_FALSE(skrib_pool_region_is_large(paras.front()));
  EXPECT_TRUE(skrib_pool_region_is_large(skrib_node_last_child(paras.back())));
  // Another allocator's memory is not the library's to advise.
  EXPECT_FALSE(skrib_pool_region_is_large(skrib_node_last_child(small_paras.back())));
  EXPECT_EQ(take_html(doc, skrib_get_default_mem_allocator()), take_html(small, &counting.mem));

  // Paragraphs detached from both kinds of region outlive the document.
  std::vector<skrib_node *> kept;
  for (size_t i = 0; i < paras.size(); i += 500) {
    skrib_node_unlink(paras[i]);
    kept.push_back(paras[i]);
  }
  skrib_node_free(doc);
  for (size_t k = 0; k < kept.size(); k++) {
    skrib_node *text = skrib_node_first_child(kept[k]);
    EXPECT_EQ(std::string(skrib_node_get_literal(text)), "para " + std::to_string(k * 500) + " ");
    skrib_node_free(kept[k]);
  }
  skrib_node_free(small);
  expect_all_returned(counting);

  // As when each block is rendered and freed before the next is parsed:
  // freed records are reused, but text keeps filling regions, well past
  // the count that makes a kept tree move on.
  skrib_node *growing = skrib_node_new(SKRIB_NODE_DOCUMENT);
  std::string some;
  for (int p = 0; p < 10; p++) {
    for (int run = 0; run < 8; run++)
      some += std::string(80, 'w') + " *x* ";
    some += "\n\n";
  }
  for (int round = 0; round < 600; round++) {
    skrib_parser *parser =
        skrib_parser_new_with_mem_into_root(0, skrib_get_default_mem_allocator(), growing);
    skrib_parser_feed(parser, some.data(), some.size());
    skrib_parser_finish(parser);
    skrib_parser_free(parser);
    std::vector<skrib_node *> now = children(growing);
    ASSERT_EQ(now.size(), 10u);
    EXPECT_FALSE(skrib_pool_region_is_large(skrib_node_last_child(now.back())))
        << "round " << round;
    for (skrib_node *p : now)
      skrib_node_free(p);
  }
  skrib_node_free(growing);

  // The block-by-block writer says so before it feeds: its blocks alone
  // fill enough regions to look like a big tree kept whole.
  const std::string blocks = many_paragraphs(30000);
  skrib_parser *parser = skrib_parser_read_blocks(blocks.data(), blocks.size(), 0);
  EXPECT_FALSE(skrib_pool_region_is_large(skrib_node_last_child(parser->root)));
  skrib_parser_free(parser);
}

// The block of a freed large region serves the next big tree, whose nodes
// must not show what the last one left there; a tree alive at the same time
// gets a block of its own.
TEST(Pool, TheNextBigTreeReusesTheLastLargeBlock) {
  const std::string md = many_paragraphs(6000);
  std::string other = md;
  for (char &c : other)
    if (c == 'p')
      c = 'q';
  auto last_region = [](skrib_node *doc) {
    return skrib_pool_region_of(skrib_node_last_child(skrib_node_last_child(doc)));
  };
  skrib_node *first = skrib_parse_document(other.data(), other.size(), 0);
  ASSERT_TRUE(skrib_pool_region_is_large(skrib_node_last_child(skrib_node_last_child(first))));
  skrib_pool_region *used = last_region(first);
  skrib_node_free(first);
  skrib_node *second = skrib_parse_document(md.data(), md.size(), 0);
  EXPECT_EQ(last_region(second), used);
  skrib_node *third = skrib_parse_document(md.data(), md.size(), 0);
  EXPECT_NE(last_region(third), used);
  const std::string html = take_html(second, skrib_get_default_mem_allocator());
  EXPECT_EQ(html, take_html(third, skrib_get_default_mem_allocator()));
  EXPECT_EQ(html.find('q'), std::string::npos);
  skrib_node_free(third);
  skrib_node_free(second);
}

} // namespace
