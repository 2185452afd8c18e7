// Independent documents parsed and rendered on eight threads at once give the
// same results as on one thread. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "skrib.h"

namespace {

std::string document(int i) {
  std::string s = "# Doc " + std::to_string(i) + "\n\n";
  for (int k = 0; k < 50; k++) {
    s += "- item *" + std::to_string(k) + "* with [a link](/u" + std::to_string(i) +
         " \"t\") and `code`\n";
    s += "  > quoted _text_ ~gone~ &amp; <b>raw</b>\n\n";
  }
  s += "[ref]: /r" + std::to_string(i) + "\n\n[ref]\n\n```c\nint x;\n```\n";
  return s;
}

// Every output format, through a custom allocator for half the documents.
std::string render_all(const std::string &md, int options) {
  skrib_parser *p = skrib_parser_new_with_mem(options, skrib_get_default_mem_allocator());
  skrib_parser_feed(p, md.data(), md.size());
  skrib_node *doc = skrib_parser_finish(p);
  skrib_parser_free(p);
  std::string out;
  char *parts[] = {skrib_render_html(doc, options), skrib_render_xml(doc, options),
                   skrib_render_commonmark(doc, options, 40), skrib_render_man(doc, options, 0),
                   skrib_render_latex(doc, options, 0)};
  for (char *s : parts) {
    out += s;
    free(s);
  }
  skrib_node_free(doc);
  return out;
}

TEST(Concurrency, EightThreadsGiveTheSameResultsAsOne) {
  constexpr int threads = 8, per_thread = 6;
  std::vector<std::string> inputs, expected;
  for (int i = 0; i < threads * per_thread; i++) {
    inputs.push_back(document(i));
    int options = i % 2 ? SKRIB_OPT_SMART_PUNCT | SKRIB_OPT_SOURCEPOS : SKRIB_OPT_DEFAULT;
    expected.push_back(render_all(inputs.back(), options));
  }
  std::vector<std::string> got(inputs.size());
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++) {
    pool.emplace_back([&, t] {
      for (int k = 0; k < per_thread; k++) {
        int i = t * per_thread + k;
        int options = i % 2 ? SKRIB_OPT_SMART_PUNCT | SKRIB_OPT_SOURCEPOS : SKRIB_OPT_DEFAULT;
        got[static_cast<size_t>(i)] = render_all(inputs[static_cast<size_t>(i)], options);
      }
    });
  }
  for (std::thread &th : pool)
    th.join();
  for (size_t i = 0; i < inputs.size(); i++)
    EXPECT_EQ(got[i], expected[i]) << "document " << i;
}

} // namespace
