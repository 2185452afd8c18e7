// XML output: element per node, attributes per type, escaping, source
// positions and the indentation cap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "skrib.h"
#include "test_support.h"
#include "tree/node.h"

namespace {

const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE document SYSTEM \"CommonMark.dtd\">\n";
const std::string doc_open = "<document xmlns=\"http://commonmark.org/xml/1.0\">\n";

std::string take_default(char *s) {
  EXPECT_NE(s, nullptr);
  std::string result = s ? s : "";
  free(s);
  return result;
}

std::string render(skrib_node *root, int options = 0) {
  return take_default(skrib_render_xml(root, options));
}

// The rendered document with the two header lines checked and removed.
std::string md_to_xml_body(const char *md, int options = 0) {
  skrib_node *doc = skrib_parse_document(md, strlen(md), options);
  std::string xml = render(doc, options);
  skrib_node_free(doc);
  EXPECT_EQ(xml.compare(0, header.size(), header), 0) << xml;
  return xml.substr(std::min(header.size(), xml.size()));
}

skrib_node *add(skrib_node *parent, skrib_node_type type, const char *literal = nullptr) {
  skrib_node *node = skrib_node_new(type);
  if (literal)
    skrib_node_set_literal(node, literal);
  EXPECT_TRUE(skrib_node_append_child(parent, node)) << skrib_node_get_type_string(node);
  return node;
}

struct Tree {
  skrib_node *root = skrib_node_new(SKRIB_NODE_DOCUMENT);
  ~Tree() { skrib_node_free(root); }
};

TEST(XmlRender, SampleDocumentLineByLine) {
  EXPECT_EQ(md_to_xml_body("Hello _world_\n"),
            doc_open + "  <paragraph>\n"
                       "    <text xml:space=\"preserve\">Hello </text>\n"
                       "    <emph>\n"
                       "      <text xml:space=\"preserve\">world</text>\n"
                       "    </emph>\n"
                       "  </paragraph>\n"
                       "</document>\n");
}

struct FragmentCase {
  const char *markdown;
  const char *want; // a substring of the body
};

TEST(XmlRender, AttributesPerType) {
  const FragmentCase cases[] = {
      {"~~x~~\n", "    <strike>\n      <text xml:space=\"preserve\">x</text>\n    </strike>\n"},
      {"7) a\n\n8) b\n",
       "  <list type=\"ordered\" start=\"7\" delim=\"paren\" tight=\"false\">\n    <item>\n"},
      {"1. a\n", "<list type=\"ordered\" start=\"1\" delim=\"period\" tight=\"true\">\n"},
      {"* a\n", "<list type=\"bullet\" tight=\"true\">\n"},
      {"## h\n", "  <heading level=\"2\">\n"},
      {"***\n", "  <thematic_break />\n"},
      {"```a\"b\nx\n```\n",
       "  <code_block info=\"a&quot;b\" xml:space=\"preserve\">x\n</code_block>\n"},
      {"    x\n", "  <code_block xml:space=\"preserve\">x\n</code_block>\n"},
      {"<div>\n", "  <html_block xml:space=\"preserve\">&lt;div&gt;\n</html_block>\n"},
      {"a `b` <i>\nc  \nd\n", "    <code xml:space=\"preserve\">b</code>\n"
                              "    <text xml:space=\"preserve\"> </text>\n"
                              "    <html_inline xml:space=\"preserve\">&lt;i&gt;</html_inline>\n"
                              "    <softbreak />\n"
                              "    <text xml:space=\"preserve\">c</text>\n"
                              "    <linebreak />\n"},
      {"[a](/u)\n", "    <link destination=\"/u\">\n      <text xml:space=\"preserve\">a</text>\n"},
      {"[a]()\n", "    <link destination=\"\">\n"},
      {"![a](/u?x&y \"t'\\\"\")\n", "    <image destination=\"/u?x&amp;y\" title=\"t'&quot;\">\n"},
      {"> q\n", "  <block_quote>\n    <paragraph>\n"},
  };
  for (const FragmentCase &c : cases) {
    std::string body = md_to_xml_body(c.markdown);
    EXPECT_NE(body.find(c.want), std::string::npos)
        << "markdown: " << c.markdown << "\nwant: " << c.want << "\nin:\n"
        << body;
  }
}

TEST(XmlRender, NodesBuiltThroughTheApi) {
  Tree t;
  skrib_node *custom = add(t.root, SKRIB_NODE_CUSTOM_BLOCK);
  skrib_node_set_on_enter(custom, "<x a=\"1\">");
  skrib_node *para = add(custom, SKRIB_NODE_PARAGRAPH);
  add(para, SKRIB_NODE_CUSTOM_INLINE);
  add(para, SKRIB_NODE_EMPH);
  skrib_node *link = add(para, SKRIB_NODE_LINK);
  skrib_node_set_url(link, "/x");
  skrib_node_set_title(link, "t");
  add(para, SKRIB_NODE_IMAGE);
  // A list whose type was never set to bullet or ordered.
  skrib_node *list = add(t.root, SKRIB_NODE_LIST);
  list->as.list.list_type = SKRIB_NO_LIST;
  add(t.root, SKRIB_NODE_CODE_BLOCK);
  EXPECT_EQ(render(t.root),
            header + doc_open +
                "  <custom_block on_enter=\"&lt;x a=&quot;1&quot;&gt;\" on_exit=\"\">\n"
                "    <paragraph>\n"
                "      <custom_inline on_enter=\"\" on_exit=\"\" />\n"
                "      <emph />\n"
                "      <link destination=\"/x\" title=\"t\" />\n"
                "      <image destination=\"\" />\n"
                "    </paragraph>\n"
                "  </custom_block>\n"
                "  <list tight=\"false\" />\n"
                "  <code_block xml:space=\"preserve\"></code_block>\n"
                "</document>\n");
}

TEST(XmlRender, HeaderEvenForNonDocumentRoot) {
  skrib_node *text = skrib_node_new(SKRIB_NODE_TEXT);
  skrib_node_set_literal(text, "x");
  EXPECT_EQ(render(text), header + "<text xml:space=\"preserve\">x</text>\n");
  skrib_node_free(text);
}

struct EscapeCase {
  const char *literal;
  const char *want;
};

TEST(XmlRender, TextEscaping) {
  const EscapeCase cases[] = {
      {"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;'"},
      {"a\vb\x01\x1f"
       "c",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD"
       "c"},
      {"\t\n\r", "\t\n\r"},
      // U+FFFE and U+FFFF, which XML 1.0 forbids, become U+FFFD; U+FFFD and
      // other characters ending in BE or BF stay.
      {"\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD", "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD"},
      {"\xC2\xBE\xC2\xBF\xE0\xBF\xBF", "\xC2\xBE\xC2\xBF\xE0\xBF\xBF"},
      // The output declares UTF-8: each byte that starts no valid sequence
      // becomes U+FFFD (lone continuation bytes, a truncated sequence, an
      // overlong form, a surrogate), and the text goes on.
      {"\xBF\xBE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"caf\xE9 au lait", "caf\xEF\xBF\xBD au lait"},
      {"a\xE2\x82"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF\xED\xA0\x80!", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
      {"\xF4\x90\x80\x80\xF0\x9F\x8E\x89",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x8E\x89"},
  };
  for (const EscapeCase &c : cases) {
    skrib_node *text = skrib_node_new(SKRIB_NODE_TEXT);
    skrib_node_set_literal(text, c.literal);
    EXPECT_EQ(render(text), header + "<text xml:space=\"preserve\">" + c.want + "</text>\n")
        << "literal: " << c.literal;
    skrib_node_free(text);
  }

  // Attribute values go through the same escaping.
  skrib_node *code = skrib_node_new(SKRIB_NODE_CODE_BLOCK);
  skrib_node_set_fence_info(code, "\v<\xEF\xBF\xBF");
  EXPECT_EQ(render(code), header + "<code_block info=\"\xEF\xBF\xBD&lt;\xEF\xBF\xBD\" "
                                   "xml:space=\"preserve\"></code_block>\n");
  skrib_node_free(code);
}

TEST(XmlRender, SourceposOnlyOnParsedNodes) {
  skrib_node *doc = skrib_parse_document("ab\n", 3, 0);
  skrib_node *para = skrib_node_first_child(doc);
  ASSERT_NE(para, nullptr);
  skrib_node *emph = skrib_node_new(SKRIB_NODE_EMPH);
  skrib_node *text = skrib_node_new(SKRIB_NODE_TEXT);
  skrib_node_set_literal(text, "c");
  ASSERT_TRUE(skrib_node_append_child(emph, text));
  ASSERT_TRUE(skrib_node_append_child(para, emph));

  std::string xml = render(doc, SKRIB_OPT_SOURCEPOS);
  EXPECT_NE(xml.find("\n  <paragraph sourcepos=\"1:1-1:2\">\n"
                     "    <text sourcepos=\"1:1-1:2\" xml:space=\"preserve\">ab</text>\n"
                     "    <emph>\n"
                     "      <text xml:space=\"preserve\">c</text>\n"
                     "    </emph>\n"),
            std::string::npos)
      << xml;

  std::string plain = render(doc);
  EXPECT_EQ(plain.find("sourcepos"), std::string::npos) << plain;
  skrib_node_free(doc);
}

TEST(XmlRender, SourceposFormat) {
  Tree t;
  skrib_node *para = add(t.root, SKRIB_NODE_PARAGRAPH);
  para->start_line = 3;
  para->start_column = 1;
  para->end_line = 4;
  para->end_column = 12;
  EXPECT_EQ(render(t.root, SKRIB_OPT_SOURCEPOS),
            header + doc_open + "  <paragraph sourcepos=\"3:1-4:12\" />\n</document>\n");
}

TEST(XmlRender, IndentationStopsAtFortySpaces) {
  constexpr int depth = 25;
  Tree t;
  skrib_node *parent = t.root;
  for (int i = 0; i < depth; i++)
    parent = add(parent, SKRIB_NODE_BLOCK_QUOTE);
  add(parent, SKRIB_NODE_THEMATIC_BREAK);

  auto pad = [](int d) { return std::string(static_cast<size_t>(std::min(2 * d, 40)), ' '); };
  std::string want = header + doc_open;
  for (int d = 1; d <= depth; d++)
    want += pad(d) + "<block_quote>\n";
  want += pad(depth + 1) + "<thematic_break />\n";
  for (int d = depth; d >= 1; d--)
    want += pad(d) + "</block_quote>\n";
  want += "</document>\n";
  EXPECT_EQ(render(t.root), want);
}

TEST(XmlRender, ResultComesFromRootAllocator) {
  skrib_test::CountingAllocator counting;
  skrib_node *doc = skrib_node_new_with_mem(SKRIB_NODE_DOCUMENT, &counting.mem);
  long tree_blocks = counting.live_blocks;
  char *xml = skrib_render_xml(doc, 0);
  EXPECT_EQ(xml, header + "<document xmlns=\"http://commonmark.org/xml/1.0\" />\n");
  EXPECT_EQ(counting.live_blocks, tree_blocks + 1);
  counting.mem.free(xml);
  skrib_node_free(doc);
  EXPECT_EQ(counting.live_blocks, 0);
}

} // namespace
