// Task list items: which items are tasks, what text stays, every format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "skrib.h"

namespace {

// Checks which list items become tasks and how their state shows up in the output. The first test
// compares whole HTML pages made by html, which turns Markdown into a string and frees the C
// buffer. The second parses one list, reads the state of its three items from the tree and then
// searches the output of four renderers. The last sets the state on an item built by hand, where
// no paragraph can carry the box.
std::string html(const std::string &md, int options = SKRIB_OPT_TASKLIST) {
  char *out = skrib_markdown_to_html(md.data(), md.size(), options);
  std::string s = out ? out : "";
  free(out);
  return s;
}

const std::string box = "<input type=\"checkbox\" disabled=\"\" />";
const std::string checked = "<input type=\"checkbox\" checked=\"\" disabled=\"\" />";

// One space follows the box whatever stood after the marker: a tab in the first case, three spaces
// and a line break in the second.
TEST(TaskList, WhichItemsAreTasks) {
  struct Case {
    const char *md;
    std::string html;
  } cases[] = {
      {"- [x]\tfoo\n", "<ul>\n<li>" + checked + " foo</li>\n</ul>\n"},
      {"- [ ]   \n  two\n", "<ul>\n<li>" + box + " two</li>\n</ul>\n"},
      // Only the item's first block, and only a paragraph, counts.
      {"- > [ ] q\n", "<ul>\n<li>\n<blockquote>\n<p>[ ] q</p>\n</blockquote>\n</li>\n</ul>\n"},
      {"- a\n\n  [ ] b\n", "<ul>\n<li>\n<p>a</p>\n<p>[ ] b</p>\n</li>\n</ul>\n"},
      {"- [ ] # h\n", "<ul>\n<li>" + box + " # h</li>\n</ul>\n"},
      {"- [X]x\n", "<ul>\n<li>[X]x</li>\n</ul>\n"},
      // The marker wins over a reference of the same label.
      {"- [x] y\n\n[x]: /u\n", "<ul>\n<li>" + checked + " y</li>\n</ul>\n"},
      // A definition after the marker leaves an empty task paragraph.
      {"- [ ] [a]: /u\n", "<ul>\n<li>" + box + "</li>\n</ul>\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(html(c.md), c.html) << c.md;
  EXPECT_EQ(html("- [x] a\n", SKRIB_OPT_DEFAULT), "<ul>\n<li>[x] a</li>\n</ul>\n");
}

TEST(TaskList, StateInTheTreeAndEveryFormat) {
  const std::string md = "1. [x] done\n2. [ ] open\n3. plain\n";
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), SKRIB_OPT_TASKLIST);
  // The document's first child is the list, and the list's first child is item 1; the loop then
  // steps along the siblings in the order of want.
  skrib_node *item = skrib_node_first_child(skrib_node_first_child(doc));
  const skrib_task_state want[] = {SKRIB_TASK_CHECKED, SKRIB_TASK_UNCHECKED, SKRIB_TASK_NONE};
  for (skrib_task_state w : want) {
    EXPECT_EQ(skrib_node_get_task_state(item), w);
    item = skrib_node_next(item);
  }
  // All six outputs are rendered while the array is initialised. Each entry owns its buffer, so
  // the two XML entries render twice and the loop can free every one.
  struct Form {
    char *out;
    const char *want;
  } forms[] = {
      {skrib_render_xml(doc, 0), "<item task=\"checked\">"},
      {skrib_render_xml(doc, 0), "<item task=\"unchecked\">"},
      {skrib_render_commonmark(doc, 0, 0), "1.  [x] done\n2.  [ ] open\n3.  plain\n"},
      {skrib_render_man(doc, 0, 0), "[x] done"},
      {skrib_render_latex(doc, 0, 0), "\\item[\\fbox{x}] done"},
      {skrib_render_latex(doc, 0, 0), "\\item[\\fbox{\\phantom{x}}] open"},
  };
  for (Form &f : forms) {
    EXPECT_NE(std::string(f.out).find(f.want), std::string::npos) << f.want << "\n" << f.out;
    free(f.out);
  }
  skrib_node_free(doc);
}

// A built item whose first block is no paragraph carries the box itself.
TEST(TaskList, BuiltItemWithoutParagraph) {
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *list = skrib_node_new(SKRIB_NODE_LIST);
  skrib_node *item = skrib_node_new(SKRIB_NODE_ITEM);
  skrib_node_append_child(doc, list);
  skrib_node_append_child(list, item);
  skrib_node_set_task_state(item, SKRIB_TASK_CHECKED);
  // The new node is not kept in a variable: once appended it belongs to the tree and goes with
  // doc.
  skrib_node_append_child(item, skrib_node_new(SKRIB_NODE_THEMATIC_BREAK));
  char *out = skrib_render_html(doc, 0);
  EXPECT_EQ(std::string(out), "<ul>\n<li>" + checked + "\n<hr />\n</li>\n</ul>\n");
  free(out);
  skrib_node_free(doc);
}

} // namespace
