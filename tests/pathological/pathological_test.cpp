// Adversarial inputs: each family must take time linear in its size (checked
// by comparing two sizes in one run) and give output of bounded size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>

#include "skrib.h"
#include "test_support.h"

namespace {

std::string repeat(const std::string &s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; i++)
    out += s;
  return out;
}

// Concatenation by appending, which keeps g++'s overlap warning quiet.
std::string cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string &p : parts)
    out += p;
  return out;
}

struct Family {
  const char *name;
  std::string (*make)(int n); // input grows linearly with n
  int n;                      // the smaller size; the larger is 10n
  int options = SKRIB_OPT_DEFAULT;
  int width = 0; // for the line-oriented renderers
};

// Names the family in test listings instead of dumping its bytes.
void PrintTo(const Family &f, std::ostream *os) { *os << f.name; }

std::string numbered(const char *before, const char *after, int n) {
  std::string out;
  for (int i = 0; i < n; i++)
    out += before + std::to_string(i) + after;
  return out;
}

const Family families[] = {
    {"nested_brackets",
     [](int n) {
       return cat({repeat("[", n), "a", repeat("]", n)});
     },
     10000},
    {"nested_parentheses",
     [](int n) {
       return cat({"[a](", repeat("(", n), repeat(")", n), ")"});
     },
     10000},
    {"unclosed_link_destinations", [](int n) { return repeat("[a](<b ", n); }, 5000},
    {"emphasis_and_link_openers",
     [](int n) {
       return cat({repeat("*a [b _c ~d ![e ", n), repeat(" e] d~ c_ b) a*", n)});
     },
     3000},
    {"unmatched_emphasis_closers",
     [](int n) {
       return cat({"a", repeat(" _b* ~c_ *d~", n)});
     },
     5000},
    {"backtick_runs_of_growing_length",
     [](int n) {
       std::string s;
       for (int i = 1; s.size() < static_cast<size_t>(n) * 20; i++)
         s += std::string(static_cast<size_t>(i % 500 + 1), '`') + "x";
       return s;
     },
     5000},
    {"unclosed_comments", [](int n) { return repeat("a <!-- b ", n); }, 10000},
    {"unclosed_processing_instructions", [](int n) { return repeat("a <? b ", n); }, 10000},
    {"unclosed_cdata", [](int n) { return repeat("a <![CDATA[ b ", n); }, 10000},
    {"unclosed_declarations", [](int n) { return repeat("a <!X b ", n); }, 10000},
    {"deep_block_quotes",
     [](int n) {
       return cat({repeat(">", n), " a\n", repeat(">", n), " b\n"});
     },
     10000},
    {"deep_lists",
     [](int n) {
       return cat({repeat("- ", n), "a\n"});
     },
     10000},
    {"deep_ordered_lists",
     [](int n) {
       return cat({repeat("1. ", n), "a\n"});
     },
     10000},
    {"reference_used_many_times",
     [](int n) {
       return cat({"[r]: /", std::string(1000, 'x'), "\n\n", repeat("[r] ", n)});
     },
     10000},
    {"many_list_items", [](int n) { return repeat("- item\n", n); }, 10000},
    {"table_like_pipe_lines", [](int n) { return repeat("| a | b | c |\n|---|---|---|\n", n); },
     5000},
    {"long_line_without_breaks", [](int n) { return repeat("word ", n * 4); }, 10000},
    {"many_image_openers_then_links",
     [](int n) {
       return cat({repeat("![", n), repeat("[a](b) ", n)});
     },
     5000},
    {"nested_inline_links",
     [](int n) {
       return cat({repeat("[a ", n), repeat("](b) ", n)});
     },
     5000},
    {"nested_images",
     [](int n) {
       return cat({repeat("![", n), "a", repeat("](b)", n)});
     },
     5000},
    {"link_closers_without_openers", [](int n) { return repeat("a]", n); }, 10000},
    {"link_openers_and_emphasis_closers", [](int n) { return repeat("[ a_", n); }, 10000},
    {"brackets_and_parentheses_interleaved", [](int n) { return repeat("[ (](", n); }, 10000},
    {"unclosed_bare_destinations", [](int n) { return repeat("[a](b", n); }, 10000},
    {"unclosed_link_titles", [](int n) { return repeat("[a](b \"c", n); }, 10000},
    {"mismatched_emphasis", [](int n) { return repeat("*a_ ", n); }, 10000},
    {"closers_multiple_of_three",
     [](int n) {
       return cat({"a**b", repeat("c* ", n)});
     },
     10000},
    {"nested_emphasis",
     [](int n) {
       return cat({repeat("*a ", n), "b", repeat(" a*", n)});
     },
     5000},
    {"smart_quotes_unmatched", [](int n) { return repeat("\"a 'b ", n); }, 10000,
     SKRIB_OPT_SMART_PUNCT},
    {"many_definitions_used",
     [](int n) {
       return cat({numbered("[l", "]: /u\n", n), "\n", numbered("[l", "] ", n)});
     },
     5000},
    {"long_labels",
     [](int n) {
       return repeat(cat({"[", std::string(999, 'x'), "] "}), n);
     },
     300},
    {"unclosed_tag_attribute_values", [](int n) { return repeat("<a b='", n); }, 10000},
    {"entities_and_broken_references", [](int n) { return repeat("&amp;&#35;&#x;&#", n); }, 10000},
    {"backslashes", [](int n) { return repeat("\\", n * 10); }, 10000},
    {"nul_bytes", [](int n) { return std::string(static_cast<size_t>(n) * 10, '\0'); }, 10000},
    // Every heading collides with all before it, and with the suffixed ids.
    {"identical_headings", [](int n) { return repeat("# a\n", n); }, 5000, SKRIB_OPT_HEADING_IDS},
    // Openers whose closers never come, and runs too long to open.
    {"dollar_run", [](int n) { return std::string(static_cast<size_t>(n) * 10, '$'); }, 10000,
     SKRIB_OPT_MATH},
    {"unclosed_inline_math", [](int n) { return repeat("$a $", n); }, 10000, SKRIB_OPT_MATH},
    {"unclosed_display_math", [](int n) { return repeat("$$a $", n); }, 10000, SKRIB_OPT_MATH},
    {"math_closers_before_digits", [](int n) { return repeat("$a$1 ", n); }, 10000, SKRIB_OPT_MATH},
    // Many notes, each referenced by the next; definitions nested in
    // definitions on one line; references to labels never defined.
    {"chained_footnotes",
     [](int n) {
       return cat({numbered("a[^", "]\n\n", 1), [n] {
                     std::string s;
                     for (int i = 0; i < n; i++)
                       s += "[^" + std::to_string(i) + "]: x[^" + std::to_string(i + 1) + "]\n";
                     return s;
                   }()});
     },
     2000, SKRIB_OPT_FOOTNOTES},
    {"nested_footnote_definitions", [](int n) { return numbered("[^", "]: ", n); }, 2000,
     SKRIB_OPT_FOOTNOTES},
    {"undefined_footnote_references", [](int n) { return repeat("[^x] ", n); }, 10000,
     SKRIB_OPT_FOOTNOTES},
    {"headings_named_like_suffixes", [](int n) { return numbered("# a\n# a-", "\n", n); }, 3000,
     SKRIB_OPT_HEADING_IDS},
    {"block_quotes_and_lists_interleaved",
     [](int n) {
       return cat({repeat("> - ", n), "a\n"});
     },
     5000},
    {"loose_nested_items", [](int n) { return repeat("- a\n\n  - b\n\n", n); }, 2000},
    {"long_word_wrapped", [](int n) { return repeat("x", n * 10); }, 10000, SKRIB_OPT_DEFAULT, 40},
    // Extensions.
    {"table_of_many_columns",
     [](int n) {
       return cat({repeat("| a ", n), "|\n", repeat("|---", n), "|\n", repeat("| b ", n), "|\n"});
     },
     1000, SKRIB_OPT_TABLE},
    {"table_of_many_rows",
     [](int n) {
       return cat({"| a | b |\n|---|:-:|\n", repeat("| c | `d\\|` |\n", n)});
     },
     10000, SKRIB_OPT_TABLE},
    {"wide_table_then_lone_pipes",
     [](int n) {
       return cat({repeat("|a", 1000), "\n", repeat("|-", 1000), "\n", repeat("|\n", n)});
     },
     10000, SKRIB_OPT_TABLE},
    {"delimiter_rows_that_never_match", [](int n) { return repeat("a | b | c\n|-|-|\n", n); },
     10000, SKRIB_OPT_TABLE},
    {"tables_in_deep_block_quotes",
     [](int n) {
       return cat({repeat(">", n), " a | b\n", repeat(">", n), " -|-\n", repeat(">", n), " c\n"});
     },
     10000, SKRIB_OPT_TABLE},
    {"tables_in_deep_lists",
     [](int n) {
       return cat(
           {repeat("- ", n), "a | b\n", std::string(static_cast<size_t>(2 * n), ' '), "-|-\n"});
     },
     1000, SKRIB_OPT_TABLE},
    {"www_candidates", [](int n) { return repeat("www.a.org www.b_c.d_e.org (www. ", n); }, 5000,
     SKRIB_OPT_AUTOLINK},
    {"email_candidates", [](int n) { return repeat("a.b@c a+b@c.d- x@y.z ", n); }, 5000,
     SKRIB_OPT_AUTOLINK},
    {"url_paths_with_parentheses",
     [](int n) {
       return cat({"http://a.b/", repeat("(x))", n), " ", repeat("www.a.b/x) ", n)});
     },
     5000, SKRIB_OPT_AUTOLINK},
    {"task_items", [](int n) { return repeat("- [ ] a\n  - [x]\n", n); }, 5000, SKRIB_OPT_TASKLIST},
    {"words_wrapped_in_a_quote",
     [](int n) {
       return cat({"> > > ", repeat("word 1", n * 4)});
     },
     10000, SKRIB_OPT_DEFAULT, 40},
};

struct Measurement {
  double seconds;
  size_t input_bytes;
  size_t output_bytes;
};

// Parses and renders to every format; the fastest of three runs, each from
// a trimmed heap so that small and large inputs both pay for fresh pages.
Measurement measure(const std::string &input, int options, int width) {
  Measurement best{1e9, input.size(), 0};
  for (int attempt = 0; attempt < 3; attempt++) {
    skrib_test::trim_heap();
    auto t0 = std::chrono::steady_clock::now();
    skrib_node *doc = skrib_parse_document(input.data(), input.size(), options);
    char *out[] = {skrib_render_html(doc, options), skrib_render_xml(doc, options),
                   skrib_render_commonmark(doc, options, width),
                   skrib_render_man(doc, options, width), skrib_render_latex(doc, options, width)};
    skrib_node_free(doc);
    auto t1 = std::chrono::steady_clock::now();
    size_t total = 0;
    for (char *s : out) {
      total += strlen(s);
      free(s);
    }
    best.seconds = std::min(best.seconds, std::chrono::duration<double>(t1 - t0).count());
    best.output_bytes = total;
  }
  return best;
}

// Sanitizers slow everything down alike, so smaller inputs keep the same
// ratios in a fraction of the time.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int size_divisor = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int size_divisor = 2;
#else
constexpr int size_divisor = 1;
#endif
#else
constexpr int size_divisor = 1;
#endif

class Pathological : public ::testing::TestWithParam<Family> {};

TEST_P(Pathological, GrowsLinearly) {
  const Family &f = GetParam();
  const int n = f.n / size_divisor;
  Measurement small = measure(f.make(n), f.options, f.width);
  Measurement large = measure(f.make(n * 10), f.options, f.width);
  double size_ratio = static_cast<double>(large.input_bytes) / small.input_bytes;
  double time_ratio = large.seconds / std::max(small.seconds, 1e-6);
  // Linear work gives a time ratio near the size ratio; quadratic work gives
  // its square. Leave room for timer noise on small inputs and busy machines.
  EXPECT_LT(time_ratio, size_ratio * 3.5)
      << f.name << ": " << small.input_bytes << " bytes took " << small.seconds << " s, "
      << large.input_bytes << " bytes took " << large.seconds << " s";
  // Five renderings, each within a constant factor of the input: deeply
  // nested blocks cost up to a hundred bytes of markup per input byte in XML.
  EXPECT_LT(large.output_bytes, large.input_bytes * 5 * 100 + 4096) << f.name;
}

INSTANTIATE_TEST_SUITE_P(Families, Pathological, ::testing::ValuesIn(families),
                         [](const ::testing::TestParamInfo<Family> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
