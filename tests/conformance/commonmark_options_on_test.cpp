// The CommonMark examples with one extension switched on at a time: each
// renders as with no extension, except the examples listed for it, each with
// the reason the extension legitimately changes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "examples.h"
#include "skrib.h"

namespace {

using skrib_test::commonmark_examples;
using skrib_test::Example;

struct Change {
  int example;
  const char *reason;
};

struct OptionCase {
  const char *name;
  int bit;
  std::vector<Change> changes;
  // Takes out what the extension adds everywhere, when it adds something.
  std::string (*normalize)(std::string html) = nullptr;
};

// Without it the test framework prints the record's bytes, padding included.
void PrintTo(const OptionCase &c, std::ostream *os) { *os << c.name; }

std::string without_heading_ids(std::string html) {
  for (char level = '1'; level <= '6'; level++) {
    const std::string open = std::string("<h") + level + " id=\"";
    for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
      size_t end = html.find('"', at + open.size());
      html.erase(at + 3, end + 1 - (at + 3));
    }
  }
  return html;
}

const OptionCase option_cases[] = {
    {"front-matter",
     SKRIB_OPT_FRONT_MATTER,
     {
         // The document's first line is "---" and a later one closes it.
         {96, "lines 1-3 are front matter holding Foo"},
         {98, "empty front matter"},
     }},
    // Every heading gets an id attribute; nothing else changes.
    {"heading-ids", SKRIB_OPT_HEADING_IDS, {}, without_heading_ids},
    // No example holds a '$'.
    {"math", SKRIB_OPT_MATH, {}},
    // No example holds "[^".
    {"footnotes", SKRIB_OPT_FOOTNOTES, {}},
};

std::string html_of(const Example &ex, int options) {
  char *out = skrib_markdown_to_html(ex.markdown.data(), ex.markdown.size(), options);
  std::string s = out ? out : "";
  free(out);
  return s;
}

class CommonMarkWithOption : public testing::TestWithParam<OptionCase> {};

TEST_P(CommonMarkWithOption, ChangesOnlyTheListedExamples) {
  const auto &file = commonmark_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  const OptionCase &c = GetParam();
  std::set<int> listed;
  for (const Change &change : c.changes)
    listed.insert(change.example);
  std::set<int> changed;
  for (const Example &ex : file.examples) {
    const std::string plain = html_of(ex, SKRIB_OPT_RAW_HTML);
    std::string with = html_of(ex, SKRIB_OPT_RAW_HTML | c.bit);
    if (c.normalize)
      with = c.normalize(with);
    if (plain != with)
      changed.insert(ex.number);
    if (plain != with && !listed.count(ex.number))
      ADD_FAILURE() << c.name << " changes example " << ex.number << ":\n"
                    << ex.markdown << "--- without ---\n"
                    << plain << "--- with ---\n"
                    << with;
  }
  for (int number : listed)
    EXPECT_TRUE(changed.count(number)) << c.name << " was listed as changing example " << number;
}

INSTANTIATE_TEST_SUITE_P(Extensions, CommonMarkWithOption, testing::ValuesIn(option_cases),
                         [](const testing::TestParamInfo<OptionCase> &info) {
                           std::string name;
                           for (const char *s = info.param.name; *s; s++)
                             name += *s == '-' ? '_' : *s;
                           return name;
                         });

} // namespace
