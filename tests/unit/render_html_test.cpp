// HTML output: markup per node type, safe mode, list tightness, image alt
// text, break options and source positions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "skrib.h"
#include "test_support.h"
#include "tree/node.h"

namespace {

// Besides letting raw HTML through, this option keeps the destinations that safe mode empties, as
// the javascript: cases below show.
constexpr int RAW = SKRIB_OPT_RAW_HTML;

// Releases the string with free, so it suits only trees made with the default allocator; a string
// from a tree with its own allocator must go back through that one. A null result is reported and
// then read as "", which lets the test carry on.
std::string take_default(char *s) {
  EXPECT_NE(s, nullptr);
  std::string result = s ? s : "";
  free(s);
  return result;
}

std::string md_to_html(const char *md, int options) {
  return take_default(skrib_markdown_to_html(md, strlen(md), options));
}

std::string render(skrib_node *root, int options = 0) {
  return take_default(skrib_render_html(root, options));
}

// Returns the new child, not the parent, so calls nest: add(add(root, PARAGRAPH), TEXT, "c")
// builds both levels and yields the text node. The parent owns the child from then on. Without a
// literal the setter is not called at all, which leaves the string unset rather than empty.
skrib_node *add(skrib_node *parent, skrib_node_type type, const char *literal = nullptr) {
  skrib_node *node = skrib_node_new(type);
  if (literal)
    skrib_node_set_literal(node, literal);
  EXPECT_TRUE(skrib_node_append_child(parent, node)) << skrib_node_get_type_string(node);
  return node;
}

// The API has no position setters; parsed trees get them from the parser.
void place(skrib_node *node, int start_line, int start_column, int end_line, int end_column) {
  node->start_line = start_line;
  node->start_column = start_column;
  node->end_line = end_line;
  node->end_column = end_column;
}

// Freeing the root frees all that was attached below it, so nodes made with add need no cleanup of
// their own.
struct Tree {
  skrib_node *root = skrib_node_new(SKRIB_NODE_DOCUMENT);
  ~Tree() { skrib_node_free(root); }
};

struct MarkdownCase {
  const char *markdown;
  int options;
  const char *want;
};

// Uses EXPECT, so one failing case does not hide the later ones. All cases fail on the same source
// line, which is why the message repeats the markdown and the options.
void check_cases(const MarkdownCase *cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const MarkdownCase &c = cases[i];
    EXPECT_EQ(md_to_html(c.markdown, c.options), c.want)
        << "markdown: " << c.markdown << "\noptions: " << c.options;
  }
}

TEST(HtmlRender, BlocksAndInlines) {
  // In this dialect _x_ is emphasis and *x* is strong, so single asterisks give <strong>. The
  // &amp; in the text case is decoded by the parser and escaped again on output, which is why it
  // looks untouched.
  const MarkdownCase cases[] = {
      {"", 0, ""},
      {"Hello _world_\n", 0, "<p>Hello <em>world</em></p>\n"},
      {"Hello *world*\n", 0, "<p>Hello <strong>world</strong></p>\n"},
      {"~~gone~~\n", 0, "<p><s>gone</s></p>\n"},
      {"# a\n\n###### b\n\n***\n", 0, "<h1>a</h1>\n<h6>b</h6>\n<hr />\n"},
      {"> q\n", 0, "<blockquote>\n<p>q</p>\n</blockquote>\n"},
      {"a  \nb\n", 0, "<p>a<br />\nb</p>\n"},
      {"`a<b`\n", 0, "<p><code>a&lt;b</code></p>\n"},
      // Only the double quote, & < and > change in text.
      {"a \"q\" &amp; 'x' / <\n", 0, "<p>a &quot;q&quot; &amp; 'x' / &lt;</p>\n"},
      {"<http://a.b/c?d&e>\n", 0,
       "<p><a href=\"http://a.b/c?d&amp;e\">http://a.b/c?d&amp;e</a></p>\n"},
  };
  check_cases(cases, std::size(cases));
}

TEST(HtmlRender, ListsTightLooseAndStart) {
  // A blank line between items makes the list loose, and its paragraphs then get their <p> tags.
  // In a tight list the text follows <li> directly, while a block such as a quote still starts on
  // a new line. The start attribute is left out only for 1: both 0 and 3 are written.
  const MarkdownCase cases[] = {
      {"- a\n- b\n", 0, "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n"},
      {"- a\n\n- b\n", 0, "<ul>\n<li>\n<p>a</p>\n</li>\n<li>\n<p>b</p>\n</li>\n</ul>\n"},
      // Tightness reaches only the paragraphs directly inside the items.
      {"- > a\n- b\n", 0,
       "<ul>\n<li>\n<blockquote>\n<p>a</p>\n</blockquote>\n</li>\n<li>b</li>\n</ul>\n"},
      {"- a\n  - b\n", 0, "<ul>\n<li>a\n<ul>\n<li>b</li>\n</ul>\n</li>\n</ul>\n"},
      {"3. a\n", 0, "<ol start=\"3\">\n<li>a</li>\n</ol>\n"},
      {"0. a\n", 0, "<ol start=\"0\">\n<li>a</li>\n</ol>\n"},
      {"1) a\n", 0, "<ol>\n<li>a</li>\n</ol>\n"},
      {"-\n", 0, "<ul>\n<li></li>\n</ul>\n"},
  };
  check_cases(cases, std::size(cases));
}

TEST(HtmlRender, CodeBlockInfoWord) {
  // Only the first word of the info string counts, so startline=3 is dropped. The prefix
  // "language-" is added unless the word already begins with it, hyphen included: language-lisp
  // stays as it is, but languagex becomes language-languagex.
  const MarkdownCase cases[] = {
      {"```ruby\na<b\n```\n", 0, "<pre><code class=\"language-ruby\">a&lt;b\n</code></pre>\n"},
      {"```\nx\n```\n", 0, "<pre><code>x\n</code></pre>\n"},
      {"    x\n", 0, "<pre><code>x\n</code></pre>\n"},
      {"```ruby startline=3\nx\n```\n", 0, "<pre><code class=\"language-ruby\">x\n</code></pre>\n"},
      {"```language-lisp\nx\n```\n", 0, "<pre><code class=\"language-lisp\">x\n</code></pre>\n"},
      // The word ends at any ASCII whitespace and is escaped.
      {"```a\"b\tc\nx\n```\n", 0, "<pre><code class=\"language-a&quot;b\">x\n</code></pre>\n"},
      {"```languagex\nx\n```\n", 0, "<pre><code class=\"language-languagex\">x\n</code></pre>\n"},
  };
  check_cases(cases, std::size(cases));
}

TEST(HtmlRender, RawHtmlOmittedUnlessAllowed) {
  // Each raw piece is replaced by its own placeholder, so <b>c</b> gives two of them with the c
  // still between. An HTML block gives one, however many lines it has.
  const MarkdownCase cases[] = {
      {"<div>\nx\n</div>\n", 0, "<!-- raw HTML omitted -->\n"},
      {"<div>\nx\n</div>\n", RAW, "<div>\nx\n</div>\n"},
      {"a <b>c</b>\n", 0, "<p>a <!-- raw HTML omitted -->c<!-- raw HTML omitted --></p>\n"},
      {"a <b>c</b>\n", RAW, "<p>a <b>c</b></p>\n"},
      {"<!-- c -->\n\npara\n", 0, "<!-- raw HTML omitted -->\n<p>para</p>\n"},
  };
  check_cases(cases, std::size(cases));
}

TEST(HtmlRender, UnsafeDestinationsDroppedInSafeMode) {
  // Only the destination is emptied; the element, its text and its title stay. The scheme is
  // matched without regard to case and up to its colon, so JavaScript: is dropped while
  // javascriptx: is kept. A data: address is dropped as text/html but kept as image/png or
  // image/gif. In kept addresses a space becomes %20 and a single quote &#x27;.
  const MarkdownCase cases[] = {
      {"[x](javascript:alert(1))\n", 0, "<p><a href=\"\">x</a></p>\n"},
      {"[x](javascript:alert(1))\n", RAW, "<p><a href=\"javascript:alert(1)\">x</a></p>\n"},
      {"[x](JavaScript:y)\n", 0, "<p><a href=\"\">x</a></p>\n"},
      {"[x](VBSCRIPT:y)\n", 0, "<p><a href=\"\">x</a></p>\n"},
      {"[x](File:///etc/passwd)\n", 0, "<p><a href=\"\">x</a></p>\n"},
      {"[x](data:text/html,y)\n", 0, "<p><a href=\"\">x</a></p>\n"},
      {"![x](javascript:y \"t\")\n", 0, "<p><img src=\"\" alt=\"x\" title=\"t\" /></p>\n"},
      {"<javascript:x>\n", 0, "<p><a href=\"\">javascript:x</a></p>\n"},
      {"[x](data:image/png;base64,AAAA)\n", 0,
       "<p><a href=\"data:image/png;base64,AAAA\">x</a></p>\n"},
      {"[x](DATA:IMAGE/GIF;x)\n", 0, "<p><a href=\"DATA:IMAGE/GIF;x\">x</a></p>\n"},
      {"[x](javascriptx:y)\n", 0, "<p><a href=\"javascriptx:y\">x</a></p>\n"},
      {"[x](<a b'c>)\n", 0, "<p><a href=\"a%20b&#x27;c\">x</a></p>\n"},
      {"[x](/u \"a&b\")\n", 0, "<p><a href=\"/u\" title=\"a&amp;b\">x</a></p>\n"},
      // A title held, even empty, is written.
      {"[x](/u \"\")\n", 0, "<p><a href=\"/u\" title=\"\">x</a></p>\n"},
  };
  check_cases(cases, std::size(cases));
}

TEST(HtmlRender, ImageAltTextIsFlattened) {
  // Everything inside the outer image collapses into one attribute: the address and title of the
  // nested image vanish, and both soft and hard breaks turn into a single space. An image inside a
  // link, as in the last case, is still written as an element.
  const MarkdownCase cases[] = {
      {"![foo *bar* `x`](/u \"t\")\n", 0,
       "<p><img src=\"/u\" alt=\"foo bar x\" title=\"t\" /></p>\n"},
      // Nested links and images give only their text; raw HTML is escaped
      // even when it is allowed, so the attribute cannot be broken out of.
      {"![a [b](/c) ![d *e*](/f \"g\") <i x=\"1\">\nz](/h)\n", RAW,
       "<p><img src=\"/h\" alt=\"a b d e &lt;i x=&quot;1&quot;&gt; z\" /></p>\n"},
      {"![a  \nb](/h) *c*\n", 0, "<p><img src=\"/h\" alt=\"a b\" /> <strong>c</strong></p>\n"},
      {"[![a](/i)](/l)\n", 0, "<p><a href=\"/l\"><img src=\"/i\" alt=\"a\" /></a></p>\n"},
  };
  check_cases(cases, std::size(cases));
}

TEST(HtmlRender, SoftBreakOptions) {
  // When both options are set, the hard-break option wins.
  const MarkdownCase cases[] = {
      {"a\nb\n", 0, "<p>a\nb</p>\n"},
      {"a\nb\n", SKRIB_OPT_NO_BREAKS, "<p>a b</p>\n"},
      {"a\nb\n", SKRIB_OPT_HARD_BREAKS, "<p>a<br />\nb</p>\n"},
      {"a\nb\n", SKRIB_OPT_HARD_BREAKS | SKRIB_OPT_NO_BREAKS, "<p>a<br />\nb</p>\n"},
      // Hard breaks are not affected.
      {"a\\\nb\n", SKRIB_OPT_NO_BREAKS, "<p>a<br />\nb</p>\n"},
  };
  check_cases(cases, std::size(cases));
}

// Positions are also set on nodes that must not show them, namely the document, the inlines, the
// HTML block and the custom block. The exact comparison at the end fails if one of those leaks
// into the output.
TEST(HtmlRender, SourceposOnListedBlockElementsOnly) {
  Tree t;
  place(t.root, 1, 1, 12, 3);
  skrib_node *quote = add(t.root, SKRIB_NODE_BLOCK_QUOTE);
  place(quote, 1, 1, 1, 9);
  skrib_node *para = add(quote, SKRIB_NODE_PARAGRAPH);
  place(para, 1, 3, 1, 9);
  place(add(para, SKRIB_NODE_TEXT, "a"), 1, 3, 1, 3);
  skrib_node *emph = add(para, SKRIB_NODE_EMPH);
  place(emph, 1, 4, 1, 6);
  place(add(emph, SKRIB_NODE_CODE, "b"), 1, 5, 1, 5);
  skrib_node *link = add(para, SKRIB_NODE_LINK);
  place(link, 1, 7, 1, 9);
  skrib_node_set_url(link, "/u");

  skrib_node *bullets = add(t.root, SKRIB_NODE_LIST);
  // Being tight, this list drops the <p> of its item, so only <ul> and <li> carry positions here.
  skrib_node_set_list_tight(bullets, 1);
  place(bullets, 2, 1, 2, 3);
  skrib_node *item = add(bullets, SKRIB_NODE_ITEM);
  place(item, 2, 1, 2, 3);
  place(add(add(item, SKRIB_NODE_PARAGRAPH), SKRIB_NODE_TEXT, "c"), 2, 3, 2, 3);

  // This list is not set tight, so its paragraph is written and carries a position of its own. The
  // start attribute comes before the position.
  skrib_node *ordered = add(t.root, SKRIB_NODE_LIST);
  skrib_node_set_list_type(ordered, SKRIB_ORDERED_LIST);
  skrib_node_set_list_start(ordered, 4);
  place(ordered, 3, 1, 3, 4);
  // From here item and para name nodes of the ordered list; the earlier ones remain in the tree,
  // which still owns them.
  item = add(ordered, SKRIB_NODE_ITEM);
  place(item, 3, 1, 3, 4);
  para = add(item, SKRIB_NODE_PARAGRAPH);
  place(para, 3, 4, 3, 4);
  add(para, SKRIB_NODE_TEXT, "d");

  // The position belongs on <pre>; the <code> inside it carries only the language class.
  skrib_node *code = add(t.root, SKRIB_NODE_CODE_BLOCK, "e\n");
  skrib_node_set_fence_info(code, "x");
  place(code, 5, 1, 7, 3);
  skrib_node *heading = add(t.root, SKRIB_NODE_HEADING);
  skrib_node_set_heading_level(heading, 2);
  place(heading, 8, 1, 8, 4);
  add(heading, SKRIB_NODE_TEXT, "f");
  place(add(t.root, SKRIB_NODE_THEMATIC_BREAK), 9, 1, 9, 3);
  // Raw HTML is not allowed in this render, so a placeholder stands in for the block and has no
  // attribute to hold the position.
  place(add(t.root, SKRIB_NODE_HTML_BLOCK, "<div>"), 10, 1, 10, 5);
  // The enter and exit strings are written as given, so no position is worked into the <section>
  // tag.
  skrib_node *custom = add(t.root, SKRIB_NODE_CUSTOM_BLOCK);
  skrib_node_set_on_enter(custom, "<section>");
  skrib_node_set_on_exit(custom, "</section>");
  place(custom, 11, 1, 12, 3);

  const char *want =
      "<blockquote data-sourcepos=\"1:1-1:9\">\n"
      "<p data-sourcepos=\"1:3-1:9\">a<em><code>b</code></em><a href=\"/u\"></a></p>\n"
      "</blockquote>\n"
      "<ul data-sourcepos=\"2:1-2:3\">\n"
      "<li data-sourcepos=\"2:1-2:3\">c</li>\n"
      "</ul>\n"
      "<ol start=\"4\" data-sourcepos=\"3:1-3:4\">\n"
      "<li data-sourcepos=\"3:1-3:4\">\n"
      "<p data-sourcepos=\"3:4-3:4\">d</p>\n"
      "</li>\n"
      "</ol>\n"
      "<pre data-sourcepos=\"5:1-7:3\"><code class=\"language-x\">e\n"
      "</code></pre>\n"
      "<h2 data-sourcepos=\"8:1-8:4\">f</h2>\n"
      "<hr data-sourcepos=\"9:1-9:3\" />\n"
      "<!-- raw HTML omitted -->\n"
      "<section>\n"
      "</section>\n";
  EXPECT_EQ(render(t.root, SKRIB_OPT_SOURCEPOS), want);

  // Without the option nothing carries a position.
  std::string plain = render(t.root);
  EXPECT_EQ(plain.find("data-sourcepos"), std::string::npos) << plain;
}

TEST(HtmlRender, ParsedSourcepos) {
  EXPECT_EQ(md_to_html("a\nbcd\n", SKRIB_OPT_SOURCEPOS),
            "<p data-sourcepos=\"1:1-2:3\">a\nbcd</p>\n");
}

TEST(HtmlRender, CustomNodesWriteTheirTextUnchanged) {
  Tree t;
  // Only the enter string is set on this block, so the expected output has a <div> with no closing
  // tag after it.
  skrib_node *custom = add(t.root, SKRIB_NODE_CUSTOM_BLOCK);
  skrib_node_set_on_enter(custom, "<div>");
  skrib_node *para = add(custom, SKRIB_NODE_PARAGRAPH);
  skrib_node *kbd = add(para, SKRIB_NODE_CUSTOM_INLINE);
  skrib_node_set_on_enter(kbd, "<kbd>");
  skrib_node_set_on_exit(kbd, "</kbd>");
  add(kbd, SKRIB_NODE_TEXT, "a&b");
  // With neither string set, the node adds nothing around its child and only the c appears.
  skrib_node *bare = add(para, SKRIB_NODE_CUSTOM_INLINE);
  add(bare, SKRIB_NODE_TEXT, "c");
  add(t.root, SKRIB_NODE_PARAGRAPH);
  // Custom text is the caller's markup, so safe mode leaves it alone.
  EXPECT_EQ(render(t.root), "<div>\n<p><kbd>a&amp;b</kbd>c</p>\n<p></p>\n");
}

// Strings that were never set must render as empty, not crash: href, src and alt come out as "".
// The image gets no title attribute, unlike a link parsed with an explicit empty title, which
// keeps one.
TEST(HtmlRender, NodesBuiltWithoutStrings) {
  Tree t;
  skrib_node *para = add(t.root, SKRIB_NODE_PARAGRAPH);
  add(add(para, SKRIB_NODE_LINK), SKRIB_NODE_TEXT, "x");
  add(para, SKRIB_NODE_IMAGE);
  add(para, SKRIB_NODE_TEXT);
  add(t.root, SKRIB_NODE_CODE_BLOCK);
  skrib_node *list = add(t.root, SKRIB_NODE_LIST);
  skrib_node_set_list_type(list, SKRIB_ORDERED_LIST);
  // A long start number checks that all nine digits reach the attribute.
  skrib_node_set_list_start(list, 123456789);
  add(list, SKRIB_NODE_ITEM);
  EXPECT_EQ(render(t.root), "<p><a href=\"\">x</a><img src=\"\" alt=\"\" /></p>\n"
                            "<pre><code></code></pre>\n"
                            "<ol start=\"123456789\">\n<li></li>\n</ol>\n");
}

TEST(HtmlRender, SubtreeRoots) {
  Tree t;
  skrib_node *first = add(t.root, SKRIB_NODE_PARAGRAPH);
  add(first, SKRIB_NODE_TEXT, "a<");
  add(add(t.root, SKRIB_NODE_PARAGRAPH), SKRIB_NODE_TEXT, "b");
  // Rendering stops at the end of the given root: the sibling paragraph b must not follow.
  // Starting from an inline node gives just its escaped text, with no block markup or line feed.
  EXPECT_EQ(render(first), "<p>a&lt;</p>\n");
  EXPECT_EQ(render(first->first_child), "a&lt;");
}

TEST(HtmlRender, ResultComesFromRootAllocator) {
  // Declared before the tree and used until the end, because each node and each rendered string
  // goes back through this allocator.
  skrib_test::CountingAllocator counting;
  skrib_node *doc = skrib_node_new_with_mem(SKRIB_NODE_DOCUMENT, &counting.mem);
  long tree_blocks = counting.live_blocks;

  // An empty document still yields an allocated empty string, which the caller has to free, so one
  // more block is live.
  char *empty = skrib_render_html(doc, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(counting.live_blocks, tree_blocks + 1);
  counting.mem.free(empty);

  skrib_node *para = skrib_node_new_with_mem(SKRIB_NODE_PARAGRAPH, &counting.mem);
  skrib_node *text = skrib_node_new_with_mem(SKRIB_NODE_TEXT, &counting.mem);
  skrib_node_set_literal(text, "hi");
  ASSERT_TRUE(skrib_node_append_child(doc, para));
  ASSERT_TRUE(skrib_node_append_child(para, text));
  // Counted again, since the new nodes and the literal have added blocks since the first count.
  tree_blocks = counting.live_blocks;
  char *html = skrib_render_html(doc, 0);
  EXPECT_STREQ(html, "<p>hi</p>\n");
  // Exactly one extra block means the result itself came from the tree's allocator and that no
  // working memory taken from it is still held.
  EXPECT_EQ(counting.live_blocks, tree_blocks + 1);
  counting.mem.free(html);
  skrib_node_free(doc);
  // The strings were freed above and the tree just now, so anything left would be a leak.
  EXPECT_EQ(counting.live_blocks, 0);
}

} // namespace
