// Inputs that once broke a bound or an invariant, kept small.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "hostile_inputs.h"
#include "skrib.h"

namespace {

// Lazy continuation lines cost the input two bytes each, but every output
// line repeats the whole container prefix: at this size that is megabytes,
// and a document of about 100 KB makes the output buffer hit its fatal
// size limit, so rendering untrusted text aborts the process.
TEST(Regressions, CommonMarkOutputOfLazyLinesStaysProportionalToInput) {
  for (const char *name : {"lazy_lines_in_deep_quotes", "lazy_lines_in_deep_lists",
                           "lazy_hard_breaks_in_deep_quotes"}) {
    const skrib_hostile::Input *hostile = skrib_hostile::find(name);
    ASSERT_NE(hostile, nullptr) << name;
    const std::string md = hostile->make(hostile->n);
    skrib_node *doc = skrib_parse_document(md.data(), md.size(), SKRIB_OPT_DEFAULT);
    for (int width : {0, 40}) {
      char *cm = skrib_render_commonmark(doc, SKRIB_OPT_DEFAULT, width);
      // The bound the pathological suite allows any renderer.
      EXPECT_LT(strlen(cm), md.size() * 100) << name << " at width " << width;
      free(cm);
    }
    skrib_node_free(doc);
  }
}

std::string html_of(const std::string &md) {
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), SKRIB_OPT_DEFAULT);
  char *s = skrib_render_html(doc, SKRIB_OPT_DEFAULT);
  std::string html = s;
  free(s);
  skrib_node_free(doc);
  return html;
}

// Found by reading the fuzz corpus back through the CommonMark renderer: a
// hard break with nothing before it on its line is written as two spaces
// alone on the line, which reads back as a blank line and splits the
// paragraph (or drops the break); an empty first item loses the blank line
// that made its list loose.
TEST(Regressions, CommonMarkOutputReadsBackAsTheSameDocument) {
  const char *const inputs[] = {
      "a\n\\\nb\n",
      "> a\n> \\\n> b\n",
      "\\\nb\n",
      "-\n\n- a\n",
  };
  for (const char *md : inputs) {
    skrib_node *doc = skrib_parse_document(md, strlen(md), SKRIB_OPT_DEFAULT);
    char *cm = skrib_render_commonmark(doc, SKRIB_OPT_DEFAULT, 0);
    skrib_node_free(doc);
    EXPECT_EQ(html_of(cm), html_of(md)) << "markdown:\n" << md << "rendered:\n" << cm;
    free(cm);
  }
}

// A lazy continuation line keeps its leading blanks in the paragraph's text;
// after a two-space or soft break they were dropped, after a backslash break
// they reached the output.
TEST(Regressions, BreaksDropTheBlanksOfALazyLine) {
  EXPECT_EQ(html_of("> a\\\n   b\n"), "<blockquote>\n<p>a<br />\nb</p>\n</blockquote>\n");
  EXPECT_EQ(html_of("> a  \n   b\n"), "<blockquote>\n<p>a<br />\nb</p>\n</blockquote>\n");
  EXPECT_EQ(html_of("- a\\\n b\n"), "<ul>\n<li>a<br />\nb</li>\n</ul>\n");
  EXPECT_EQ(html_of("> a\n   b\n"), "<blockquote>\n<p>a\nb</p>\n</blockquote>\n");
}

} // namespace
