// Properties over the CommonMark examples: rendering a tree as Markdown and
// parsing it again gives the same HTML, and every text renderer keeps valid
// UTF-8 valid.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "examples.h"
#include "skrib.h"

namespace {

using skrib_test::Example;

const std::vector<Example> &load_examples() { return skrib_test::commonmark_examples().examples; }

std::string take(char *s) {
  std::string out = s;
  free(s);
  return out;
}

std::string html_of(const std::string &md) {
  skrib_node *doc = skrib_parse_document(md.data(), md.size(), 0);
  std::string html = take(skrib_render_html(doc, SKRIB_OPT_RAW_HTML));
  skrib_node_free(doc);
  return html;
}

// Examples whose tree has no Markdown spelling in the renderer's form; each
// entry says which construct of the form loses it.
struct Limit {
  int number;
  int width; // 0, 40, or -1 for both
  const char *reason;
};

constexpr const char *one_line_heading =
    "an ATX heading is one line, so its soft break reads back as a space";
constexpr const char *list_separator =
    "adjacent lists are kept apart by an HTML comment, which reads back as an HTML block";
constexpr const char *one_char_delimiters =
    "emphasis is written with one delimiter character, so emphasis of one kind directly "
    "inside emphasis of the same kind pairs up differently or merges when read back";

// At width 40 the whitespace of a heading is normalized away, so only the
// width-0 run meets the heading limit.
const Limit known_limits[] = {
    {81, 0, one_line_heading},      {82, 0, one_line_heading},      {95, 0, one_line_heading},
    {297, -1, list_separator},      {301, -1, list_separator},      {302, -1, list_separator},
    {411, -1, one_char_delimiters}, {415, -1, one_char_delimiters}, {416, -1, one_char_delimiters},
    {417, -1, one_char_delimiters}, {429, -1, one_char_delimiters}, {464, -1, one_char_delimiters},
    {465, -1, one_char_delimiters}, {466, -1, one_char_delimiters}, {467, -1, one_char_delimiters},
    {468, -1, one_char_delimiters},
};

bool is_known_limit(int number, int width) {
  for (const Limit &l : known_limits)
    if (l.number == number && (l.width == -1 || l.width == width))
      return true;
  return false;
}

// Wrapping turns soft breaks into spaces, ends lines at other spaces and
// collapses runs of spaces, so at a width the HTML is compared with every
// run of spaces and line feeds taken as one space.
std::string collapse_whitespace(const std::string &html) {
  std::string out;
  for (char c : html) {
    if (c == ' ' || c == '\n') {
      if (out.empty() || out.back() != ' ')
        out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

void check_round_trip(int width) {
  ASSERT_TRUE(skrib_test::examples_ready(skrib_test::commonmark_examples()));
  const std::vector<Example> &examples = load_examples();
  int held = 0, held_exactly = 0;
  for (const Example &e : examples) {
    skrib_node *doc = skrib_parse_document(e.markdown.data(), e.markdown.size(), 0);
    std::string html = take(skrib_render_html(doc, SKRIB_OPT_RAW_HTML));
    std::string cm = take(skrib_render_commonmark(doc, 0, width));
    skrib_node_free(doc);
    std::string again = html_of(cm);
    held_exactly += again == html;
    if (width > 0 ? collapse_whitespace(again) == collapse_whitespace(html) : again == html) {
      held++;
      continue;
    }
    if (is_known_limit(e.number, width))
      continue;
    ADD_FAILURE() << "example " << e.number << " width " << width << "\n--- markdown\n"
                  << e.markdown << "--- rendered\n"
                  << cm << "--- html\n"
                  << html << "--- html again\n"
                  << again;
  }
  printf("round trip at width %d holds for %d of %zu examples (%d byte for byte)\n", width, held,
         examples.size(), held_exactly);
}

TEST(RoundTrip, WidthZero) { check_round_trip(0); }
TEST(RoundTrip, Width40) { check_round_trip(40); }

bool is_valid_utf8(const std::string &s) {
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  const unsigned char *end = p + s.size();
  while (p < end) {
    unsigned c = *p;
    int n;
    unsigned min;
    unsigned cp;
    if (c < 0x80) {
      p++;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= n)
      return false;
    for (int i = 1; i <= n; i++) {
      if ((p[i] & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += n + 1;
  }
  return true;
}

TEST(RoundTrip, TextRenderersKeepUtf8Valid) {
  ASSERT_TRUE(skrib_test::examples_ready(skrib_test::commonmark_examples()));
  const std::vector<Example> &examples = load_examples();
  for (const Example &e : examples) {
    if (!is_valid_utf8(e.markdown))
      continue;
    for (int width : {0, 20}) {
      skrib_node *doc = skrib_parse_document(e.markdown.data(), e.markdown.size(), 0);
      const std::string outputs[] = {take(skrib_render_commonmark(doc, 0, width)),
                                     take(skrib_render_man(doc, 0, width)),
                                     take(skrib_render_latex(doc, 0, width))};
      const char *names[] = {"commonmark", "man", "latex"};
      for (int i = 0; i < 3; i++)
        EXPECT_TRUE(is_valid_utf8(outputs[i]))
            << names[i] << " example " << e.number << " width " << width;
      skrib_node_free(doc);
    }
  }
}

} // namespace
