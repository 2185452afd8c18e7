// Inputs that once broke a bound or an invariant, kept small.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "skrib.h"

namespace {

std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; i++)
    out += s;
  return out;
}

// Lazy continuation lines cost the input two bytes each, but every output
// line repeats the whole container prefix: at this size that is megabytes,
// and a document of about 100 KB makes the output buffer hit its fatal
// size limit, so rendering untrusted text aborts the process.
TEST(Regressions, CommonMarkOutputOfLazyLinesStaysProportionalToInput) {
  const std::string inputs[] = {
      repeat(">", 2000) + " a\n" + repeat("b\n", 2000),
      repeat("- ", 1000) + "a\n" + repeat("b\n", 2000),
      repeat(">", 2000) + " a\\\n" + repeat("b\\\n", 1000) + "c\n",
  };
  for (const std::string &md : inputs) {
    skrib_node *doc = skrib_parse_document(md.data(), md.size(), SKRIB_OPT_DEFAULT);
    for (int width : {0, 40}) {
      char *cm = skrib_render_commonmark(doc, SKRIB_OPT_DEFAULT, width);
      // The bound the pathological suite allows any renderer.
      EXPECT_LT(strlen(cm), md.size() * 100) << md.substr(0, 12) << "... width " << width;
      free(cm);
    }
    skrib_node_free(doc);
  }
}

} // namespace
