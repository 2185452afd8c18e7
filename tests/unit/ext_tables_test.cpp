// Pipe tables: recognition, cell splitting, ends, positions and the tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "skrib.h"

namespace {

std::string html(const std::string &md, int options = SKRIB_OPT_TABLE) {
  char *out = skrib_markdown_to_html(md.data(), md.size(), options);
  std::string s = out ? out : "";
  free(out);
  return s;
}

// The cells of a one-row body, as "<td>..</td>" lines joined.
std::string body_cells(const std::string &html_out) {
  size_t at = html_out.find("<tbody>\n<tr>\n");
  size_t end = html_out.find("</tr>", at);
  if (at == std::string::npos || end == std::string::npos)
    return "(no body)";
  at += 13;
  return html_out.substr(at, end - at);
}

TEST(Tables, CellSplitting) {
  struct Case {
    const char *row;
    const char *cells;
  } cases[] = {
      // An escaped backslash leaves the pipe after it a separator.
      {"| a \\\\| b |", "<td>a \\</td>\n<td>b</td>\n"},
      // An escaped pipe at the end is text, not a trailing pipe.
      {"a | b \\|", "<td>a</td>\n<td>b |</td>\n"},
      {"a|b", "<td>a</td>\n<td>b</td>\n"},
      {"|a|", "<td>a</td>\n<td></td>\n"},
      {"| | |", "<td></td>\n<td></td>\n"},
      {"|", "<td></td>\n<td></td>\n"},
      {"x | y | z | w", "<td>x</td>\n<td>y</td>\n"},
      {"`a\\|b` | *c*", "<td><code>a|b</code></td>\n<td><strong>c</strong></td>\n"},
      {"a | [l](/u \"t\\|\")", "<td>a</td>\n<td><a href=\"/u\" title=\"t|\">l</a></td>\n"},
  };
  for (const Case &c : cases) {
    std::string md = std::string("h | i\n--|--\n") + c.row + "\n";
    EXPECT_EQ(body_cells(html(md)), c.cells) << c.row;
  }
}

TEST(Tables, WhatIsNoTableOrWhereOneEnds) {
  struct Case {
    const char *md;
    const char *html;
  } cases[] = {
      // The header row needs a pipe too.
      {"a\n-|-\n", "<p>a\n-|-</p>\n"},
      {"| a |\n| -x- |\n", "<p>| a |\n| -x- |</p>\n"},
      {"| a |\n| : |\n", "<p>| a |\n| : |</p>\n"},
      // A lone pipe is a header of no cells; one with room inside has one.
      {"|\n|-|\n", "<p>|\n|-|</p>\n"},
      {"x\n  | \n| -: |\n", "<p>x\n|\n| -: |</p>\n"},
      {"| |\n|-|\n", "<table>\n<thead>\n<tr>\n<th></th>\n</tr>\n</thead>\n</table>\n"},
      // A list item start wins over a delimiter row.
      {"a | b\n- | -\n", "<p>a | b</p>\n<ul>\n<li>| -</li>\n</ul>\n"},
      // Not lazy: a line outside the quote leaves the table.
      {"> a | b\n> --|--\nc | d\n",
       "<blockquote>\n<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n"
       "</table>\n</blockquote>\n<p>c | d</p>\n"},
      // A delimiter row below a lazy line is no table either.
      {"> a | b\n--|--\n", "<blockquote>\n<p>a | b\n--|--</p>\n</blockquote>\n"},
      // A tag of its own line is a row, as it would be a paragraph's text;
      // a block-level tag ends the table.
      {"a|\n-|\n<b c=\"d\">\n<div>\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td><!-- raw HTML omitted --></td>\n</tr>\n</tbody>\n</table>\n"
       "<!-- raw HTML omitted -->\n"},
      // Indented code and fences start blocks of their own.
      {"a|b\n-|-\n    code\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n</table>\n"
       "<pre><code>code\n</code></pre>\n"},
      // Definitions before the header are taken; no empty paragraph is left.
      {"[r]: /u\n| [r] |\n| - |\n",
       "<table>\n<thead>\n<tr>\n<th><a href=\"/u\">r</a></th>\n</tr>\n</thead>\n</table>\n"},
      // A table's rows never turn into a setext heading.
      {"a|b\n-|-\nc|d\n---\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td>c</td>\n<td>d</td>\n</tr>\n</tbody>\n</table>\n<hr />\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(html(c.md), c.html) << c.md;
}

TEST(Tables, OffLeavesPipesAsText) {
  const std::string md = "a | b\n--|--\nc | d\n";
  EXPECT_EQ(html(md, SKRIB_OPT_DEFAULT), "<p>a | b\n--|--\nc | d</p>\n");
}

TEST(Tables, SourcePositions) {
  const std::string md = "p\n| a | b |\n|:-|-:|\n  c | dd\n";
  EXPECT_EQ(html(md, SKRIB_OPT_TABLE | SKRIB_OPT_SOURCEPOS),
            "<p data-sourcepos=\"1:1-1:1\">p</p>\n"
            "<table data-sourcepos=\"2:1-4:8\">\n<thead>\n"
            "<tr data-sourcepos=\"2:1-2:9\">\n"
            "<th align=\"left\" data-sourcepos=\"2:3-2:3\">a</th>\n"
            "<th align=\"right\" data-sourcepos=\"2:7-2:7\">b</th>\n"
            "</tr>\n</thead>\n<tbody>\n"
            "<tr data-sourcepos=\"4:3-4:8\">\n"
            "<td align=\"left\" data-sourcepos=\"4:3-4:3\">c</td>\n"
            "<td align=\"right\" data-sourcepos=\"4:7-4:8\">dd</td>\n"
            "</tr>\n</tbody>\n</table>\n");
}

TEST(Tables, TreeShape) {
  const std::string md = "a | b\n:-: | --:\n1\n";
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), SKRIB_OPT_TABLE);
  skrib_node *table = skrib_node_first_child(doc);
  ASSERT_EQ(skrib_node_get_type(table), SKRIB_NODE_TABLE);
  EXPECT_EQ(skrib_node_get_table_columns(table), 2);
  EXPECT_EQ(skrib_node_get_table_alignment(table, 0), SKRIB_ALIGN_CENTER);
  EXPECT_EQ(skrib_node_get_table_alignment(table, 1), SKRIB_ALIGN_RIGHT);
  skrib_node *head = skrib_node_first_child(table);
  skrib_node *body = skrib_node_next(head);
  EXPECT_EQ(skrib_node_get_table_row_header(head), 1);
  EXPECT_EQ(skrib_node_get_table_row_header(body), 0);
  EXPECT_EQ(skrib_node_next(body), nullptr);
  skrib_node *cell = skrib_node_first_child(body);
  ASSERT_EQ(skrib_node_get_type(cell), SKRIB_NODE_TABLE_CELL);
  EXPECT_STREQ(skrib_node_get_literal(skrib_node_first_child(cell)), "1");
  EXPECT_EQ(skrib_node_first_child(skrib_node_next(cell)), nullptr);
  EXPECT_EQ(skrib_node_check(doc, nullptr), 0);
  skrib_node_free(doc);
}

} // namespace
