// The extension nodes in the XML, CommonMark, man and LaTeX renderers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "skrib.h"

namespace {

// Checks the text that tables and task items produce in the XML, CommonMark, man, LaTeX and plain
// text renderers. Two of the tests go through render, which parses, renders and frees in one call:
// one looks for a part of the output in each format, the other compares the whole plain text. The
// third builds its tree by hand, so that a row can have fewer cells than the table has columns,
// and checks that its CommonMark form survives being parsed and written again.
enum Format { xml, commonmark, man, latex, plaintext };

// The output is a block of its own that free releases, so it is copied before both it and the tree
// go. Null becomes an empty string, which none of the expected texts match.
std::string render(const std::string &md, Format f, int options) {
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), options);
  char *out = f == xml          ? skrib_render_xml(doc, options)
              : f == commonmark ? skrib_render_commonmark(doc, options, 0)
              : f == man        ? skrib_render_man(doc, options, 0)
              : f == plaintext  ? skrib_render_plaintext(doc, options, 0)
                                : skrib_render_latex(doc, options, 0);
  std::string s = out ? out : "";
  free(out);
  skrib_node_free(doc);
  return s;
}

// The body row brings two cells, x|y and an empty one, for three columns; the third, empty cell in
// the expected outputs is padding.
const std::string table = "| a | b \\| c | d |\n|:-|:-:|-:|\n| `x\\|y` | |\n";

TEST(ExtensionRender, TableForms) {
  struct Case {
    Format format;
    const char *want; // a part of the output
  } cases[] = {
      {xml, "<table columns=\"3\" alignments=\"left center right\">\n"
            "    <table_row header=\"true\">\n      <table_cell>\n"},
      {xml, "<code xml:space=\"preserve\">x|y</code>"},
      {commonmark, "| a | b \\| c | d |\n| :-- | :-: | --: |\n| `x\\|y` |  |  |\n"},
      {man, ".TS\nlb cb rb\nl c r.\na\tb | c\td\n_\n\\f[C]x|y\\f[]\t\t\n.TE\n"},
      {latex, "\\begin{tabular}{lcr}\na & b \\textbar{} c & d \\\\\n\\hline\n"
              "\\texttt{x\\textbar{}y} &  &  \\\\\n\\end{tabular}\n"},
      {plaintext, "a\tb | c\td\nx|y\t\t\n"},
  };
  for (const Case &c : cases) {
    const std::string out = render(table, c.format, SKRIB_OPT_TABLE);
    EXPECT_NE(out.find(c.want), std::string::npos) << c.format << ":\n" << out;
  }
}

// A table made with the tree calls, with a header shorter than its rows.
TEST(ExtensionRender, BuiltTableWritesBackAsAPipeTable) {
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *t = skrib_node_new(SKRIB_NODE_TABLE);
  skrib_node_append_child(doc, t);
  // The column count comes first, because an alignment for a column that does not exist is
  // refused.
  skrib_node_set_table_columns(t, 2);
  skrib_node_set_table_alignment(t, 1, SKRIB_ALIGN_RIGHT);
  const char *texts[][2] = {{"h|", nullptr}, {"1", "2"}};
  for (auto &row_texts : texts) {
    skrib_node *row = skrib_node_new(SKRIB_NODE_TABLE_ROW);
    skrib_node_append_child(t, row);
    for (const char *text : row_texts) {
      if (!text)
        continue;
      skrib_node *cell = skrib_node_new(SKRIB_NODE_TABLE_CELL);
      skrib_node *lit = skrib_node_new(SKRIB_NODE_TEXT);
      skrib_node_set_literal(lit, text);
      skrib_node_append_child(cell, lit);
      skrib_node_append_child(row, cell);
    }
  }
  skrib_node_set_table_row_header(skrib_node_first_child(t), 1);
  char *md = skrib_render_commonmark(doc, 0, 0);
  EXPECT_STREQ(md, "| h\\| |  |\n| --- | --: |\n| 1 | 2 |\n");
  // Parsed back, the short row is padded; written again, nothing changes.
  skrib_node *again = skrib_parse_document(md, strlen(md), SKRIB_OPT_TABLE);
  // No option is passed: the table form follows from the nodes, not from SKRIB_OPT_TABLE.
  char *md_again = skrib_render_commonmark(again, 0, 0);
  EXPECT_STREQ(md, md_again);
  free(md);
  free(md_again);
  skrib_node_free(again);
  skrib_node_free(doc);
}

TEST(ExtensionRender, PlainTextTaskMarks) {
  EXPECT_EQ(render("- [x] a\n- [ ] b\n- c\n", plaintext, SKRIB_OPT_TASKLIST), "[x] a\n[ ] b\nc\n");
}

} // namespace
