// The extension nodes in the tree: tables, rows, cells and task items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "skrib.h"
#include "skrib.hpp"
#include "test_support.h"

using skrib_test::CountingAllocator;

namespace {

// Exercises the extension nodes through the tree calls themselves: tables with their columns and
// alignments, row headers and task states. The setters return 1 when they take a value and 0 when
// they refuse it, and the getters answer with a neutral value for a wrong node or index, so most
// checks come in such pairs. Other tests walk a hand-built table with the iterator, and repeat
// part of the work through the C++ wrapper. Where a CountingAllocator is used, it has to outlive
// the nodes, and its live block count must be back at zero once they are freed.
TEST(ExtensionNodes, TableColumnsAndAlignments) {
  CountingAllocator counting;
  skrib_node *table = skrib_node_new_with_mem(SKRIB_NODE_TABLE, &counting.mem);
  EXPECT_EQ(skrib_node_get_table_columns(table), 0);
  EXPECT_EQ(skrib_node_get_table_alignment(table, 0), SKRIB_ALIGN_NONE);
  EXPECT_EQ(skrib_node_set_table_alignment(table, 0, SKRIB_ALIGN_LEFT), 0);
  EXPECT_EQ(skrib_node_set_table_columns(table, 0), 0);
  EXPECT_EQ(skrib_node_set_table_columns(table, -1), 0);
  // The limit is 1 << 20, or 1048576 columns; one more is refused, just as zero and negative
  // counts are. The node still has no columns after these three calls.
  EXPECT_EQ(skrib_node_set_table_columns(table, (1 << 20) + 1), 0);
  ASSERT_EQ(skrib_node_set_table_columns(table, 3), 1);
  EXPECT_EQ(skrib_node_set_table_alignment(table, 0, SKRIB_ALIGN_LEFT), 1);
  EXPECT_EQ(skrib_node_set_table_alignment(table, 2, SKRIB_ALIGN_RIGHT), 1);
  EXPECT_EQ(skrib_node_set_table_alignment(table, 3, SKRIB_ALIGN_RIGHT), 0);
  EXPECT_EQ(skrib_node_set_table_alignment(table, -1, SKRIB_ALIGN_RIGHT), 0);
  EXPECT_EQ(skrib_node_set_table_alignment(table, 1, static_cast<skrib_align>(4)), 0);
  // Shrinking keeps the leading alignments, growing adds columns with none.
  ASSERT_EQ(skrib_node_set_table_columns(table, 2), 1);
  // The cut to two columns dropped the right alignment of column 2. Growing to four must not bring
  // it back, so column 2 is expected to read as none.
  ASSERT_EQ(skrib_node_set_table_columns(table, 4), 1);
  const skrib_align want[] = {SKRIB_ALIGN_LEFT, SKRIB_ALIGN_NONE, SKRIB_ALIGN_NONE,
                              SKRIB_ALIGN_NONE};
  for (int c = 0; c < 4; c++)
    EXPECT_EQ(skrib_node_get_table_alignment(table, c), want[c]) << c;
  // Reading past the last column is no error: it gives the same answer as a column without
  // alignment.
  EXPECT_EQ(skrib_node_get_table_alignment(table, 4), SKRIB_ALIGN_NONE);
  skrib_node_free(table);
  EXPECT_EQ(counting.live_blocks, 0);
}

TEST(ExtensionNodes, WrongTypesAndNullAreRefused) {
  skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node *list = skrib_node_new(SKRIB_NODE_LIST);
  // The cast gives the null entry the same type as the two nodes, without which the list's element
  // type could not be deduced.
  for (skrib_node *n : {para, list, static_cast<skrib_node *>(nullptr)}) {
    EXPECT_EQ(skrib_node_get_table_columns(n), 0);
    EXPECT_EQ(skrib_node_set_table_columns(n, 2), 0);
    EXPECT_EQ(skrib_node_get_table_alignment(n, 0), SKRIB_ALIGN_NONE);
    EXPECT_EQ(skrib_node_set_table_alignment(n, 0, SKRIB_ALIGN_LEFT), 0);
    EXPECT_EQ(skrib_node_get_table_row_header(n), 0);
    EXPECT_EQ(skrib_node_set_table_row_header(n, 1), 0);
    EXPECT_EQ(skrib_node_get_task_state(n), SKRIB_TASK_NONE);
    EXPECT_EQ(skrib_node_set_task_state(n, SKRIB_TASK_CHECKED), 0);
  }
  // The list's own fields share the record with an item's task state.
  EXPECT_EQ(skrib_node_get_list_type(list), SKRIB_BULLET_LIST);
  skrib_node_free(para);
  skrib_node_free(list);
}

TEST(ExtensionNodes, RowHeaderAndTaskState) {
  skrib_node *row = skrib_node_new(SKRIB_NODE_TABLE_ROW);
  EXPECT_EQ(skrib_node_get_table_row_header(row), 0);
  // Any non-zero value counts as true and is stored as 1, so 7 reads back as 1.
  EXPECT_EQ(skrib_node_set_table_row_header(row, 7), 1);
  EXPECT_EQ(skrib_node_get_table_row_header(row), 1);
  EXPECT_EQ(skrib_node_set_table_row_header(row, 0), 1);
  EXPECT_EQ(skrib_node_get_table_row_header(row), 0);
  skrib_node_free(row);

  skrib_node *item = skrib_node_new(SKRIB_NODE_ITEM);
  EXPECT_EQ(skrib_node_get_task_state(item), SKRIB_TASK_NONE);
  EXPECT_EQ(skrib_node_set_task_state(item, SKRIB_TASK_CHECKED), 1);
  EXPECT_EQ(skrib_node_get_task_state(item), SKRIB_TASK_CHECKED);
  // A refused value leaves the earlier state in place, as the next check shows.
  EXPECT_EQ(skrib_node_set_task_state(item, static_cast<skrib_task_state>(3)), 0);
  EXPECT_EQ(skrib_node_get_task_state(item), SKRIB_TASK_CHECKED);
  skrib_node_free(item);
}

// A table made from scratch, walked by the iterator in document order.
TEST(ExtensionNodes, BuiltTableIsWalkedAndChecked) {
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *table = skrib_node_new(SKRIB_NODE_TABLE);
  ASSERT_EQ(skrib_node_append_child(doc, table), 1);
  for (int r = 0; r < 2; r++) {
    skrib_node *row = skrib_node_new(SKRIB_NODE_TABLE_ROW);
    ASSERT_EQ(skrib_node_append_child(table, row), 1);
    skrib_node *cell = skrib_node_new(SKRIB_NODE_TABLE_CELL);
    ASSERT_EQ(skrib_node_append_child(row, cell), 1);
    skrib_node *text = skrib_node_new(SKRIB_NODE_TEXT);
    skrib_node_set_literal(text, r == 0 ? "h" : "b");
    ASSERT_EQ(skrib_node_append_child(cell, text), 1);
    // A cell outside a row, a row outside a table, a paragraph in a cell: refused.
    skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
    EXPECT_EQ(skrib_node_append_child(cell, para), 0);
    EXPECT_EQ(skrib_node_append_child(table, para), 0);
    // A refused child stays with the caller. Both appends failed, so para is in no tree and
    // freeing doc would not release it.
    skrib_node_free(para);
  }
  std::string walk;
  skrib_iter *it = skrib_iter_new(doc);
  // The text node is a leaf and gets an enter event only, while the container nodes here get an
  // enter and an exit. That is why +text has no matching -text in the expected walk.
  for (skrib_event_type ev; (ev = skrib_iter_next(it)) != SKRIB_EVENT_DONE;) {
    skrib_node *n = skrib_iter_get_node(it);
    walk += std::string(ev == SKRIB_EVENT_ENTER ? "+" : "-") + skrib_node_get_type_string(n) + " ";
  }
  skrib_iter_free(it);
  EXPECT_EQ(walk, "+document +table +table_row +table_cell +text -table_cell -table_row "
                  "+table_row +table_cell +text -table_cell -table_row -table -document ");
  EXPECT_EQ(skrib_node_check(doc, nullptr), 0);
  skrib_node_free(doc);
}

// Parsed extension nodes, their strings and alignments come from the
// parser's allocator and go back to it, in every feeding mode.
TEST(ExtensionNodes, ParsedThroughTheCountingAllocator) {
  const std::string md = "- [x] www.x.org\n\n| a | b \\| |\n|:-|-:|\n| me@x.org | `c` |\n|\n";
  CountingAllocator counting;
  // The input is fed whole and then in pieces of three bytes, so that markers, cells and line ends
  // are split between calls. The last piece may be shorter, hence the std::min.
  for (size_t piece : {md.size(), size_t{3}}) {
    skrib_parser *p = skrib_parser_new_with_mem(SKRIB_OPT_GFM, &counting.mem);
    for (size_t at = 0; at < md.size(); at += piece)
      skrib_parser_feed(p, md.data() + at, std::min(piece, md.size() - at));
    skrib_node *doc = skrib_parser_finish(p);
    // The finished tree no longer depends on the parser, which can go before the tree is rendered.
    skrib_parser_free(p);
    char *html = skrib_render_html(doc, SKRIB_OPT_GFM);
    EXPECT_NE(std::string(html).find("<td align=\"left\"><a href=\"mailto:me@x.org\">"),
              std::string::npos)
        << html;
    // The HTML comes from the allocator the tree was made with, so it has to go back through that
    // allocator and not through free.
    counting.mem.free(html);
    skrib_node_free(doc);
    EXPECT_EQ(counting.live_blocks, 0) << "pieces of " << piece;
  }
  // A parser dropped unfinished releases its open table too.
  skrib_parser *p = skrib_parser_new_with_mem(SKRIB_OPT_GFM, &counting.mem);
  // There is no call to finish here: freeing the parser alone must release the half-built tree.
  skrib_parser_feed(p, md.data(), md.size());
  skrib_parser_free(p);
  EXPECT_EQ(counting.live_blocks, 0);
}

TEST(ExtensionNodes, CxxLayer) {
  skrib::owned_node table(SKRIB_NODE_TABLE);
  skrib::node t = table.root();
  EXPECT_TRUE(t.set_table_columns(2));
  EXPECT_TRUE(t.set_table_alignment(1, SKRIB_ALIGN_CENTER));
  EXPECT_EQ(t.table_columns(), 2);
  EXPECT_EQ(t.table_alignment(1), SKRIB_ALIGN_CENTER);
  // The wrapper turns the 0 of a refused call into false; a table has no task state.
  EXPECT_FALSE(t.set_task_state(SKRIB_TASK_CHECKED));
  skrib::owned_node item(SKRIB_NODE_ITEM);
  skrib::node i = item.root();
  EXPECT_TRUE(i.set_task_state(SKRIB_TASK_UNCHECKED));
  EXPECT_EQ(i.task_state(), SKRIB_TASK_UNCHECKED);
  EXPECT_EQ(skrib::options{}.gfm().bits(), SKRIB_OPT_GFM);
  // The option calls add up, so the order of table and autolink makes no difference to the bits.
  EXPECT_EQ(skrib::options{}.table().autolink().bits(), SKRIB_OPT_TABLE | SKRIB_OPT_AUTOLINK);
}

} // namespace
