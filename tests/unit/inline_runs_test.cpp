// Plain text is merged into one run as it is read, and bracket openers and
// delimiter runs stay bytes of that run until a link or a pairing takes them
// out: the tree, positions included, is the one that separate text nodes
// merged afterwards gave.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "skrib.h"

namespace {

std::string read_data(const std::string &name) {
  std::ifstream in(std::string(SKRIB_SOURCE_DIR) + "/tests/data/inline_runs/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string xml_of(const std::string &md, int options, size_t piece) {
  skrib_parser *p = skrib_parser_new(options);
  for (size_t at = 0; at < md.size(); at += piece)
    skrib_parser_feed(p, md.data() + at, std::min(piece, md.size() - at));
  skrib_node *doc = skrib_parser_finish(p);
  skrib_parser_free(p);
  char *xml = skrib_render_xml(doc, options);
  std::string out = xml;
  free(xml);
  skrib_node_free(doc);
  return out;
}

// Links cut out of a run and out of a node, openers left unclosed, empty
// text before a line ending, entities and escapes before an opener.
TEST(InlineRuns, OpenersAndLinksKeepTheirTextAndPositions) {
  const std::string md = read_data("openers_and_runs.md");
  const std::string want = read_data("openers_and_runs.xml");
  for (int options : {SKRIB_OPT_SOURCEPOS, SKRIB_OPT_SOURCEPOS | SKRIB_OPT_SMART_PUNCT})
    for (size_t piece : {md.size(), size_t{1}, size_t{7}})
      EXPECT_EQ(xml_of(md, options, piece), want) << "options " << options << " pieces " << piece;
}

// Runs that pair cut out of the pending run, out of a text node, at its
// start and between others; leftovers; emphasis and quotes inside links,
// with openers outside; quotes turned into openers in place.
TEST(InlineRuns, PairedRunsKeepTheirTextAndPositions) {
  const std::string md = read_data("delimiter_runs.md");
  const struct {
    int options;
    const char *want;
  } cases[] = {{SKRIB_OPT_SOURCEPOS, "delimiter_runs.xml"},
               {SKRIB_OPT_SOURCEPOS | SKRIB_OPT_SMART_PUNCT, "delimiter_runs.smart.xml"}};
  for (const auto &c : cases) {
    const std::string want = read_data(c.want);
    for (size_t piece : {md.size(), size_t{1}, size_t{5}})
      EXPECT_EQ(xml_of(md, c.options, piece), want) << c.want << " pieces " << piece;
  }
}

} // namespace
