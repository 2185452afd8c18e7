// The extension examples: every example whose extensions are all built is
// checked, and so are those that switch none on (plain CommonMark).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "examples.h"
#include "skrib.h"

namespace {

using skrib_test::Example;

TEST(ExtensionExamples, DataFileReads) {
  const auto &file = skrib_test::extension_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  // The tests below turn a NULL result into an empty string, so an example with empty HTML could
  // pass without anything having been rendered.
  for (const Example &ex : file.examples) {
    EXPECT_FALSE(ex.section.empty());
    EXPECT_FALSE(ex.markdown.empty()) << ex.section;
    EXPECT_FALSE(ex.html.empty()) << ex.section << ": " << ex.markdown;
  }
}

// An example counts as plain when it names nothing but "unsafe", which only lets raw HTML through.
// Naming anything else, built or not, leaves it out of this test.
TEST(ExtensionExamples, WithoutExtensionsRenderAsPlainCommonMark) {
  const auto &file = skrib_test::extension_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  int checked = 0;
  for (const Example &ex : file.examples) {
    int options = SKRIB_OPT_DEFAULT;
    bool plain = true;
    for (const std::string &name : ex.extensions) {
      if (name == "unsafe")
        options |= SKRIB_OPT_RAW_HTML;
      else
        plain = false;
    }
    if (!plain)
      continue;
    char *html = skrib_markdown_to_html(ex.markdown.data(), ex.markdown.size(), options);
    EXPECT_EQ(std::string(html ? html : ""), ex.html) << ex.section << ": " << ex.markdown;
    free(html);
    checked++;
  }
  // Without this the test would pass if the filter above skipped every example.
  EXPECT_GT(checked, 0) << "no example without extensions in " << file.path;
}

// The extensions built so far, by the names the examples use.
struct BuiltExtension {
  const char *name;
  int bit;
};
// An example that names something missing from this table is skipped by the tests below. An entry
// added here must be used by at least one example, or the test of built extensions fails.
constexpr BuiltExtension built[] = {
    {"unsafe", SKRIB_OPT_RAW_HTML},         {"table", SKRIB_OPT_TABLE},
    {"tasklist", SKRIB_OPT_TASKLIST},       {"autolink", SKRIB_OPT_AUTOLINK},
    {"tagfilter", SKRIB_OPT_TAGFILTER},     {"front-matter", SKRIB_OPT_FRONT_MATTER},
    {"heading-ids", SKRIB_OPT_HEADING_IDS}, {"math", SKRIB_OPT_MATH},
    {"footnotes", SKRIB_OPT_FOOTNOTES},
};

// The options for ex, or -1 when one of its extensions is not built yet.
int options_for(const Example &ex) {
  // The bits of all named extensions are combined, so an example naming "table" and "unsafe" gets
  // both; one that names none gets the default options.
  int options = SKRIB_OPT_DEFAULT;
  for (const std::string &name : ex.extensions) {
    // Zero stands for a name not found, so each entry of the table needs a nonzero bit.
    int bit = 0;
    for (const BuiltExtension &b : built)
      if (name == b.name)
        bit = b.bit;
    if (bit == 0)
      return -1;
    options |= bit;
  }
  return options;
}

// Goes through the examples once per extension, so one that uses two extensions is checked in both
// passes, each time with all of its own options on.
TEST(ExtensionExamples, EveryBuiltExtensionRendersAsTheExamplesShow) {
  const auto &file = skrib_test::extension_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  for (const BuiltExtension &b : built) {
    if (b.bit == SKRIB_OPT_RAW_HTML)
      continue; // not an extension; its examples are the tag filter's
    int checked = 0;
    for (const Example &ex : file.examples) {
      int options = options_for(ex);
      bool uses = false;
      for (const std::string &name : ex.extensions)
        uses = uses || name == b.name;
      // A single extension that is not built rules the example out, even if it also uses the one
      // being checked.
      if (options < 0 || !uses)
        continue;
      char *html = skrib_markdown_to_html(ex.markdown.data(), ex.markdown.size(), options);
      EXPECT_EQ(std::string(html ? html : ""), ex.html) << ex.section << ": " << ex.markdown;
      free(html);
      // The tree path renders the same as the one-pass path.
      skrib_node *doc = skrib_parse_document(ex.markdown.data(), ex.markdown.size(), options);
      char *rendered = skrib_render_html(doc, options);
      EXPECT_EQ(std::string(rendered ? rendered : ""), ex.html)
          << ex.section << ": " << ex.markdown;
      free(rendered);
      skrib_node_free(doc);
      checked++;
    }
    // Reports an extension whose examples are gone or name it differently, which would otherwise
    // pass unchecked.
    EXPECT_GT(checked, 0) << "no example uses " << b.name;
  }
}

// Calls a renderer on doc with 0 as its last argument, copies the text and frees the renderer's
// buffer. The document still belongs to the caller.
std::string render(skrib_node *doc, char *(*fn)(skrib_node *, int, int), int options) {
  char *out = fn(doc, options, 0);
  std::string s = out ? out : "";
  free(out);
  return s;
}

// Gives the HTML renderer the three-argument shape that render expects; the last argument is
// ignored.
char *html_of(skrib_node *doc, int options, int) { return skrib_render_html(doc, options); }

// Parse, write back as CommonMark, parse again: the HTML stays the same.
TEST(ExtensionExamples, CommonMarkRoundTripKeepsTheHtml) {
  const auto &file = skrib_test::extension_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  int checked = 0;
  for (const Example &ex : file.examples) {
    const int options = options_for(ex);
    if (options < 0)
      continue;
    skrib_node *doc = skrib_parse_document(ex.markdown.data(), ex.markdown.size(), options);
    const std::string md = render(doc, skrib_render_commonmark, options);
    // The expected HTML is taken from the first tree, so both outputs must be made before that
    // tree is freed.
    const std::string want = render(doc, html_of, options);
    skrib_node_free(doc);
    skrib_node *again = skrib_parse_document(md.data(), md.size(), options);
    // HTML is compared rather than the Markdown text, because the same document can be written in
    // more than one way.
    EXPECT_EQ(render(again, html_of, options), want) << ex.markdown << "--- wrote ---\n" << md;
    skrib_node_free(again);
    checked++;
  }
  EXPECT_GT(checked, 0);
}

// Pieces of any size give the tree that the whole input gives.
TEST(ExtensionExamples, StreamingInPiecesGivesTheSameOutput) {
  const auto &file = skrib_test::extension_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  // The examples are joined into one long input, where a construct of one may run on into the
  // next. That does no harm, since the result is compared only with a parse of the same text in
  // one go, not with the examples' HTML.
  std::string all;
  for (const Example &ex : file.examples)
    if (options_for(ex) >= 0)
      all += ex.markdown + "\n";
  // Source positions are switched on so that a position shifted by the splitting shows as a
  // difference.
  const int gfm = SKRIB_OPT_GFM | SKRIB_OPT_RAW_HTML | SKRIB_OPT_SOURCEPOS;
  skrib_node *whole = skrib_parse_document(all.data(), all.size(), gfm);
  const std::string want = render(whole, html_of, gfm);
  // The XML is compared too, as it can show differences between trees that give the same HTML.
  const std::string want_xml = render(
      whole, [](skrib_node *d, int o, int) { return skrib_render_xml(d, o); }, gfm);
  skrib_node_free(whole);
  // Pieces of one byte split every multi-byte character and every marker longer than a byte; the
  // larger sizes move the cuts to other places.
  for (size_t piece : {1, 2, 3, 5, 13, 64, 4096}) {
    skrib_parser *p = skrib_parser_new(gfm);
    // The last piece is cut to what is left: 10 bytes in pieces of 3 are fed as 3, 3, 3 and 1.
    for (size_t at = 0; at < all.size(); at += piece)
      skrib_parser_feed(p, all.data() + at, std::min(piece, all.size() - at));
    // The finished document outlives its parser, which is freed first, and has to be freed on its
    // own.
    skrib_node *doc = skrib_parser_finish(p);
    skrib_parser_free(p);
    EXPECT_EQ(render(doc, html_of, gfm), want) << "pieces of " << piece;
    EXPECT_EQ(render(
                  doc, [](skrib_node *d, int o, int) { return skrib_render_xml(d, o); }, gfm),
              want_xml)
        << "pieces of " << piece;
    skrib_node_free(doc);
  }
}

} // namespace
