// The extension examples. Until an extension exists, the examples that
// switch none on (plain CommonMark, raw HTML at most) are checked here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "extension_examples.h"
#include "skrib.h"

namespace {

using skrib_test::ExtensionExample;

TEST(ExtensionExamples, DataFileReads) {
  const auto &file = skrib_test::extension_examples();
  ASSERT_TRUE(skrib_test::extension_examples_ready(file));
  for (const ExtensionExample &ex : file.examples) {
    EXPECT_FALSE(ex.section.empty());
    EXPECT_FALSE(ex.markdown.empty()) << ex.section;
    EXPECT_FALSE(ex.html.empty()) << ex.section << ": " << ex.markdown;
  }
}

TEST(ExtensionExamples, WithoutExtensionsRenderAsPlainCommonMark) {
  const auto &file = skrib_test::extension_examples();
  ASSERT_TRUE(skrib_test::extension_examples_ready(file));
  int checked = 0;
  for (const ExtensionExample &ex : file.examples) {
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
  EXPECT_GT(checked, 0) << "no example without extensions in " << file.path;
}

} // namespace
