// The CommonMark examples, rendered with raw HTML allowed and compared after
// the one normalization this dialect needs: '*' runs make strong emphasis
// whatever their length, so <strong> and <em> are not told apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "examples.h"
#include "skrib.h"

namespace {

using skrib_test::commonmark_examples;
using skrib_test::Example;

// The search resumes after the inserted text, so the loop ends even if the replacement contains
// the searched string. The searched string must not be empty: it would be found at every position
// and the loop would never end.
void replace_all(std::string &s, const std::string &from, const std::string &to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Both sides of a comparison must pass through this, or every example with strong emphasis would
// differ.
std::string normalize(std::string html) {
  replace_all(html, "<strong>", "<em>");
  replace_all(html, "</strong>", "</em>");
  return html;
}

// The result of one section: how many examples passed, and the numbers of those that did not, in
// the order they ran.
struct SectionTally {
  int passed = 0;
  std::vector<int> failed;
};

// Shared by the example tests, which fill it, and the summary, which reads it. Being local to the
// function, the map is built on first use, whatever the order in which globals are initialized.
std::map<std::string, SectionTally> &tallies() {
  static std::map<std::string, SectionTally> by_section;
  return by_section;
}

// Printed once all examples that ran in this process are done.
class SummaryPrinter : public testing::Environment {
public:
  void TearDown() override {
    // Nothing is printed when no example ran, for instance when a filter selected only other
    // tests.
    if (tallies().empty())
      return;
    int passed = 0, failed = 0;
    printf("\nCommonMark examples by section (passed/total, failing examples):\n");
    for (const auto &[section, tally] : tallies()) {
      int total = tally.passed + static_cast<int>(tally.failed.size());
      passed += tally.passed;
      failed += static_cast<int>(tally.failed.size());
      printf("  %-42s %3d/%-3d", section.c_str(), tally.passed, total);
      for (int number : tally.failed)
        printf(" %d", number);
      printf("\n");
    }
    printf("CommonMark examples: %d passed, %d failed\n", passed, failed);
  }
};

// The variable exists so that the registration runs during static initialization, before the tests
// start. The test framework takes ownership of the printer and deletes it.
const testing::Environment *const summary = testing::AddGlobalTestEnvironment(new SummaryPrinter);

TEST(CommonMarkExamples, DataFileReads) {
  const auto &file = commonmark_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  // An intact file with fewer examples would only make the parameterized suite smaller, so the
  // count is pinned here.
  EXPECT_EQ(file.examples.size(), 652u);
}

// The parameter is an index into the example list, starting at 0, not the example's own number.
class CommonMarkExample : public testing::TestWithParam<size_t> {};

TEST_P(CommonMarkExample, RendersAsExpected) {
  const Example &ex = commonmark_examples().examples[GetParam()];
  char *rendered =
      skrib_markdown_to_html(ex.markdown.data(), ex.markdown.size(), SKRIB_OPT_RAW_HTML);
  // Must come before the string is built, which may not be done from NULL. A NULL result ends the
  // test here, so the example fails without entering the tally.
  ASSERT_NE(rendered, nullptr);
  std::string actual = rendered;
  free(rendered);

  std::string want = normalize(ex.html);
  std::string got = normalize(actual);
  SectionTally &tally = tallies()[ex.section];
  if (want == got)
    tally.passed++;
  else
    tally.failed.push_back(ex.number);
  // The comparison uses the normalized strings, but the message shows both outputs as they were
  // before normalization.
  EXPECT_EQ(want, got) << "Example " << ex.number << " (" << ex.section << ", line " << ex.line
                       << ")\n--- markdown ---\n"
                       << ex.markdown << "--- expected ---\n"
                       << ex.html << "--- actual ---\n"
                       << actual << "---";
}

// Test names may hold only letters, digits and underscores, so other characters of the section
// become underscores: number 7 in "Hard line breaks" gives "Example_7_Hard_line_breaks". The
// number keeps names within one section apart.
std::string example_name(const testing::TestParamInfo<size_t> &info) {
  const Example &ex = commonmark_examples().examples[info.param];
  std::string name = "Example_" + std::to_string(ex.number) + "_";
  // The cast matters because isalnum is undefined for negative values, which a plain char can
  // hold.
  for (char c : ex.section)
    name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// The range excludes its end, so it covers each valid index and is empty when no examples were
// read.
INSTANTIATE_TEST_SUITE_P(Spec, CommonMarkExample,
                         testing::Range<size_t>(0, commonmark_examples().examples.size()),
                         example_name);
// Without the data file there is nothing to instantiate; DataFileReads fails then.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CommonMarkExample);

} // namespace
