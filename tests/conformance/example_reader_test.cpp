// The reader of the example files: damage anywhere is an error, so that a
// broken data file fails the suites instead of shrinking them.
#include <gtest/gtest.h>

#include <string>

#include "example_reader.h"

namespace {

skrib_test::ExampleFile parse(const std::string &json) {
  skrib_test::ExampleFile file;
  file.found = true;
  skrib_test::parse_examples(json, file);
  return file;
}

TEST(ExampleReader, ReadsEveryField) {
  const auto file =
      parse(R"([{"example": 7, "section": "Tabs", "line": 355, "extensions": ["a", "b"],
                               "extra": {"x": [1, -2.5e3, true, null]},
                               "markdown": "\tx\u00e9\ud83d\ude00\n", "html": "<p>\"/</p>"}])");
  ASSERT_EQ(file.problem(), "");
  ASSERT_EQ(file.examples.size(), 1u);
  const skrib_test::Example &ex = file.examples[0];
  EXPECT_EQ(ex.number, 7);
  EXPECT_EQ(ex.section, "Tabs");
  EXPECT_EQ(ex.line, 355);
  EXPECT_EQ(ex.extensions, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ex.markdown, "\tx\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(ex.html, "<p>\"/</p>");
}

TEST(ExampleReader, DamageIsAnError) {
  const char *const damaged[] = {
      R"([{"markdown": "a", "html": "b"})",                     // list not closed
      R"([{"markdown": "a", "html": "b"}] x)",                  // text after the list
      R"([{"markdown": "a", "html": "b"}, {"markdown": "c"}])", // a field missing
      R"([{"markdown": "a, "html": "b"}])",                     // quote missing
      R"([{"markdown": "a\q", "html": "b"}])",                  // unknown escape
      R"([{"markdown": "\ud83d\u0041", "html": "b"}])",         // unpaired surrogate
      R"([{"example": "1", "markdown": "a", "html": "b"}])",    // number as a string
      R"([{"markdown": "a", "html": "b")",                      // cut short
  };
  for (const char *json : damaged)
    EXPECT_NE(parse(json).problem(), "") << json;
  EXPECT_NE(parse("[]").problem(), "") << "an empty list holds no examples";
  EXPECT_NE(skrib_test::read_example_file("/nonexistent/examples.json").problem(), "");
}

} // namespace
