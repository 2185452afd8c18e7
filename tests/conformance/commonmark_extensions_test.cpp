// The CommonMark examples with each extension switched on: every example
// still renders as the standard says, except those an extension changes on
// purpose, which are listed here with the reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "examples.h"
#include "skrib.h"

namespace {

using skrib_test::commonmark_examples;
using skrib_test::Example;

// Applied to both the rendered and the expected HTML, so a difference only between strong and
// plain emphasis does not count as a change: "<strong>a</strong>" and "<em>a</em>" compare equal.
std::string normalize(std::string html) {
  for (const char *from : {"<strong>", "</strong>"}) {
    const std::string to = from[1] == '/' ? "</em>" : "<em>";
    // Searching again from the same position still ends, since the text put in never contains the
    // tag being looked for.
    for (size_t at = html.find(from); at != std::string::npos; at = html.find(from, at))
      html.replace(at, strlen(from), to);
  }
  return html;
}

// One option bit to try, with the examples it may change, keyed by example number; the reason is
// printed when a listed example turns out not to change.
struct Extension {
  const char *name;
  int bit;
  std::map<int, const char *> changes;
};

// An empty list means that no example may render differently with that bit on.
const Extension extensions[] = {
    {"table", SKRIB_OPT_TABLE, {}},
    {"tasklist", SKRIB_OPT_TASKLIST, {}},
    {"autolink",
     SKRIB_OPT_AUTOLINK,
     {
         {608, "the URL between '< ' and ' >' follows a blank, so it is a bare link"},
         {611, "a bare https:// URL is the extension's own subject"},
         {612, "a bare email address is the extension's own subject"},
     }},
    {"tagfilter",
     SKRIB_OPT_TAGFILTER,
     {
         {170, "a <script> block: its opening and closing tags are filtered"},
         {171, "a <textarea> block: both tags are filtered"},
         {172, "a <style> block: both tags are filtered"},
         {173, "a <style> block: its opening tag is filtered"},
         {176, "<style> and </style> on one line are filtered"},
         {178, "<script> and </script> are filtered"},
     }},
};

TEST(CommonMarkWithExtensions, OnlyTheListedExamplesChange) {
  const auto &file = commonmark_examples();
  ASSERT_TRUE(skrib_test::examples_ready(file));
  for (const Extension &e : extensions) {
    // Collected for the second check below, which needs the whole run to be over.
    std::set<int> changed;
    for (const Example &ex : file.examples) {
      char *out = skrib_markdown_to_html(ex.markdown.data(), ex.markdown.size(),
                                         SKRIB_OPT_RAW_HTML | e.bit);
      const std::string got = normalize(out ? out : "");
      free(out);
      // The comparison is with the expected HTML of the data file, not with a run without the
      // extension, so an example that fails on its own also shows up here as changed.
      if (got == normalize(ex.html))
        continue;
      changed.insert(ex.number);
      EXPECT_TRUE(e.changes.count(ex.number))
          << e.name << " changes example " << ex.number << "\n--- markdown ---\n"
          << ex.markdown << "--- got ---\n"
          << got;
    }
    // The other direction: a listed example that still renders as the standard says fails too, so
    // the list cannot keep entries that no longer apply.
    for (const auto &[number, reason] : e.changes)
      EXPECT_TRUE(changed.count(number)) << e.name << " was listed as changing example " << number
                                         << " (" << reason << ") but does not";
  }
}

} // namespace
