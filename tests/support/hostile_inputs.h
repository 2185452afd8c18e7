// Hostile inputs: Markdown made to push a parser or renderer past linear
// time, memory or output. One table serves the pathological suite (every
// entry grows linearly in time and stays bounded in output), the memory tests
// (the floods) and the benchmarks (the timed families); each picks its
// entries by kind or by name. Needs no test framework.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "skrib.h"

namespace skrib_hostile {

inline std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; i++)
    out += s;
  return out;
}

// Concatenation by appending, which keeps g++'s overlap warning quiet.
inline std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts)
    out += p;
  return out;
}

// before 0 after before 1 after ... for n numbers.
inline std::string numbered(std::string_view before, std::string_view after, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++)
    out.append(before).append(std::to_string(i)).append(after);
  return out;
}

// What an input is known for besides growing linearly.
enum Kind : unsigned {
  // One construct repeated whose bytes all end up as plain text: it must cost
  // no node or stack record a byte.
  TEXT_FLOOD = 1,
  // One construct repeated that makes a node or a container each time: the
  // parse must hold little beyond the finished tree.
  STRUCTURE_FLOOD = 2,
  // The families the benchmarks time, one of each sort of trouble.
  TIMED = 4,
};

struct Input {
  const char *name;              // an identifier, so that it can name a test
  std::string (*make)(size_t n); // the input grows linearly with n
  size_t n;                      // where growth checks start; they also run 10n
  int options = SKRIB_OPT_DEFAULT;
  int width = 0; // for the line-oriented renderers
  unsigned kind = 0;
};

inline const Input inputs[] = {
    // Brackets, links and images.
    {"nested_brackets",
     [](size_t n) {
       return cat({repeat("[", n), "a", repeat("]", n)});
     },
     10000, SKRIB_OPT_DEFAULT, 0, TIMED},
    {"nested_parentheses",
     [](size_t n) {
       return cat({"[a](", repeat("(", n), repeat(")", n), ")"});
     },
     10000},
    {"unclosed_brackets", [](size_t n) { return repeat("[", n); }, 30000, SKRIB_OPT_DEFAULT, 0,
     TEXT_FLOOD},
    {"bracketed_words", [](size_t n) { return repeat("[a]", n); }, 10000},
    {"words_and_unclosed_brackets", [](size_t n) { return repeat("a [b", n); }, 10000,
     SKRIB_OPT_DEFAULT, 0, TEXT_FLOOD},
    {"link_closers_without_openers", [](size_t n) { return repeat("a]", n); }, 10000,
     SKRIB_OPT_DEFAULT, 0, TEXT_FLOOD},
    {"brackets_and_parentheses_interleaved", [](size_t n) { return repeat("[ (](", n); }, 10000,
     SKRIB_OPT_DEFAULT, 0, TEXT_FLOOD},
    {"unclosed_link_starts", [](size_t n) { return repeat("[a](", n); }, 10000},
    {"unclosed_link_destinations", [](size_t n) { return repeat("[a](<b ", n); }, 5000},
    {"unclosed_bare_destinations", [](size_t n) { return repeat("[a](b", n); }, 10000},
    {"unclosed_link_titles", [](size_t n) { return repeat("[a](b \"c", n); }, 10000},
    {"link_openers_and_emphasis_closers", [](size_t n) { return repeat("[ a_", n); }, 10000},
    {"nested_inline_links",
     [](size_t n) {
       return cat({repeat("[a ", n), repeat("](b) ", n)});
     },
     5000},
    {"nested_images",
     [](size_t n) {
       return cat({repeat("![", n), "a", repeat("](b)", n)});
     },
     5000},
    {"unclosed_image_openers", [](size_t n) { return repeat("![", n); }, 20000, SKRIB_OPT_DEFAULT,
     0, TEXT_FLOOD},
    {"many_image_openers_then_links",
     [](size_t n) {
       return cat({repeat("![", n), repeat("[a](b) ", n)});
     },
     10000, SKRIB_OPT_DEFAULT, 0, TIMED},
    {"many_links", [](size_t n) { return repeat("[a](b) ", n); }, 10000, SKRIB_OPT_DEFAULT, 0,
     STRUCTURE_FLOOD},
    {"exclamation_marks", [](size_t n) { return repeat("!", n); }, 30000, SKRIB_OPT_DEFAULT, 0,
     TEXT_FLOOD},

    // Emphasis and smart punctuation.
    {"emphasis_and_link_openers",
     [](size_t n) {
       return cat({repeat("*a [b _c ~d ![e ", n), repeat(" e] d~ c_ b) a*", n)});
     },
     3000},
    {"nested_emphasis",
     [](size_t n) {
       return cat({repeat("*a ", n), "b", repeat(" a*", n)});
     },
     5000},
    {"nested_mixed_emphasis",
     [](size_t n) {
       return cat({repeat("*a _b ", n), repeat(" b_ a*", n)});
     },
     10000, SKRIB_OPT_DEFAULT, 0, TIMED},
    {"unmatched_emphasis_closers",
     [](size_t n) {
       return cat({"a", repeat(" _b* ~c_ *d~", n)});
     },
     5000},
    {"mismatched_emphasis", [](size_t n) { return repeat("*a_ ", n); }, 10000},
    {"closers_multiple_of_three",
     [](size_t n) {
       return cat({"a**b", repeat("c* ", n)});
     },
     10000},
    {"emphasis_openers_without_closers", [](size_t n) { return repeat("*x ", n); }, 10000,
     SKRIB_OPT_DEFAULT, 0, TEXT_FLOOD},
    {"emphasis_closers_without_openers", [](size_t n) { return repeat("x* ", n); }, 10000,
     SKRIB_OPT_DEFAULT, 0, TEXT_FLOOD},
    {"emphasis_and_strike_openers", [](size_t n) { return repeat("_x ~y ", n); }, 10000,
     SKRIB_OPT_DEFAULT, 0, TEXT_FLOOD},
    {"mixed_delimiter_openers", [](size_t n) { return repeat("*_~a ", n); }, 10000},
    {"alternating_stars_and_letters", [](size_t n) { return repeat("*a", n); }, 20000,
     SKRIB_OPT_DEFAULT, 0, STRUCTURE_FLOOD},
    {"double_quotes", [](size_t n) { return repeat("\"", n); }, 30000, SKRIB_OPT_DEFAULT, 0,
     TEXT_FLOOD},
    {"smart_double_quotes", [](size_t n) { return repeat("\"", n); }, 30000, SKRIB_OPT_SMART_PUNCT,
     0, TEXT_FLOOD},
    {"smart_quotes_unmatched", [](size_t n) { return repeat("\"a 'b ", n); }, 10000,
     SKRIB_OPT_SMART_PUNCT, 0, TEXT_FLOOD},
    {"smart_apostrophes", [](size_t n) { return repeat("x' ", n); }, 10000, SKRIB_OPT_SMART_PUNCT,
     0, TEXT_FLOOD},
    {"double_hyphens", [](size_t n) { return repeat("a--", n); }, 10000, SKRIB_OPT_DEFAULT, 0,
     TEXT_FLOOD},

    // Code spans.
    {"backtick_runs_of_growing_length",
     [](size_t n) {
       std::string s;
       for (size_t i = 1; s.size() < n * 20; i++)
         s += std::string(i % 500 + 1, '`') + "x";
       return s;
     },
     10000, SKRIB_OPT_DEFAULT, 0, TIMED},
    // Every run a new length, so that none closes another.
    {"backtick_runs_never_closed",
     [](size_t n) {
       std::string s;
       for (size_t i = 1; s.size() < n * 10; i++)
         s += std::string(i, '`') + "a";
       return s;
     },
     5000},
    // Runs of three that close each other around the "x": a code span in
    // every six bytes.
    {"code_spans_between_runs", [](size_t n) { return repeat("` x ``", n); }, 10000,
     SKRIB_OPT_DEFAULT, 0, STRUCTURE_FLOOD},

    // Raw HTML, entities and escapes.
    {"unclosed_comments", [](size_t n) { return repeat("a <!-- b ", n); }, 10000},
    {"unclosed_processing_instructions", [](size_t n) { return repeat("a <? b ", n); }, 10000},
    {"unclosed_cdata", [](size_t n) { return repeat("a <![CDATA[ b ", n); }, 10000},
    {"unclosed_declarations", [](size_t n) { return repeat("a <!X b ", n); }, 10000},
    {"unclosed_raw_html_of_every_kind",
     [](size_t n) { return repeat("a <!-- b <? c <![CDATA[ d <!X e ", n); }, 10000,
     SKRIB_OPT_DEFAULT, 0, TIMED},
    {"unclosed_tag_attribute_values", [](size_t n) { return repeat("<a b='", n); }, 10000},
    {"less_than_signs", [](size_t n) { return repeat("<", n); }, 30000, SKRIB_OPT_DEFAULT, 0,
     TEXT_FLOOD},
    {"entities_and_broken_references", [](size_t n) { return repeat("&amp;&#35;&#x;&#", n); },
     10000},
    {"ampersands", [](size_t n) { return repeat("&", n); }, 30000, SKRIB_OPT_DEFAULT, 0,
     TEXT_FLOOD},
    {"ampersand_hashes", [](size_t n) { return repeat("&#", n); }, 20000, SKRIB_OPT_DEFAULT, 0,
     TEXT_FLOOD},
    {"backslashes", [](size_t n) { return repeat("\\", n * 10); }, 10000, SKRIB_OPT_DEFAULT, 0,
     TEXT_FLOOD},
    {"nul_bytes", [](size_t n) { return std::string(n * 10, '\0'); }, 10000},

    // References.
    {"reference_used_many_times",
     [](size_t n) {
       return cat({"[r]: /", std::string(1000, 'x'), "\n\n", repeat("[r] ", n)});
     },
     10000, SKRIB_OPT_DEFAULT, 0, TIMED},
    // Copied out in full at every use, this would be gigabytes.
    {"reference_expansion_over_budget",
     [](size_t n) {
       return cat({"[r]: /", std::string(9000, 'x'), " '", std::string(1000, 't'), "'\n\n",
                   repeat("[r] ", n)});
     },
     10000},
    {"many_definitions_used",
     [](size_t n) {
       return cat({numbered("[l", "]: /u\n", n), "\n", numbered("[l", "] ", n)});
     },
     5000},
    {"long_labels",
     [](size_t n) {
       return repeat(cat({"[", std::string(999, 'x'), "] "}), n);
     },
     300},

    // Blocks and containers.
    {"deep_block_quotes",
     [](size_t n) {
       return cat({repeat(">", n), " a\n", repeat(">", n), " b\n"});
     },
     10000, SKRIB_OPT_DEFAULT, 0, TIMED},
    {"spaced_block_quote_markers",
     [](size_t n) {
       return cat({repeat("> ", n), "a\n"});
     },
     10000, SKRIB_OPT_DEFAULT, 0, STRUCTURE_FLOOD},
    {"deep_lists",
     [](size_t n) {
       return cat({repeat("- ", n), "a\n"});
     },
     10000, SKRIB_OPT_DEFAULT, 0, TIMED | STRUCTURE_FLOOD},
    {"deep_ordered_lists",
     [](size_t n) {
       return cat({repeat("1. ", n), "a\n"});
     },
     10000, SKRIB_OPT_DEFAULT, 0, STRUCTURE_FLOOD},
    {"block_quotes_and_lists_interleaved",
     [](size_t n) {
       return cat({repeat("> - ", n), "a\n"});
     },
     5000},
    {"loose_nested_items", [](size_t n) { return repeat("- a\n\n  - b\n\n", n); }, 2000},
    {"many_list_items", [](size_t n) { return repeat("- item\n", n); }, 10000},
    {"many_short_lines", [](size_t n) { return repeat("a\n", n); }, 10000},
    {"table_like_pipe_lines", [](size_t n) { return repeat("| a | b | c |\n|---|---|---|\n", n); },
     5000},
    {"long_line_without_breaks", [](size_t n) { return repeat("word ", n * 4); }, 10000},
    // Every line of the output would repeat the whole container prefix.
    {"lazy_lines_in_deep_quotes",
     [](size_t n) {
       return cat({repeat(">", n), " a\n", repeat("b\n", n)});
     },
     2000},
    {"lazy_lines_in_deep_lists",
     [](size_t n) {
       return cat({repeat("- ", n), "a\n", repeat("b\n", 2 * n)});
     },
     1000},
    {"lazy_hard_breaks_in_deep_quotes",
     [](size_t n) {
       return cat({repeat(">", n), " a\\\n", repeat("b\\\n", n / 2), "c\n"});
     },
     2000},
    // Wrapping.
    {"long_word_wrapped", [](size_t n) { return repeat("x", n * 10); }, 10000, SKRIB_OPT_DEFAULT,
     40},
    {"words_wrapped_in_a_quote",
     [](size_t n) {
       return cat({"> > > ", repeat("word 1", n * 4)});
     },
     10000, SKRIB_OPT_DEFAULT, 40},

    // Extensions.
    // Every heading collides with all before it, and with the suffixed ids.
    {"identical_headings", [](size_t n) { return repeat("# a\n", n); }, 5000,
     SKRIB_OPT_HEADING_IDS},
    {"headings_named_like_suffixes", [](size_t n) { return numbered("# a\n# a-", "\n", n); }, 3000,
     SKRIB_OPT_HEADING_IDS},
    // Openers whose closers never come, and runs too long to open.
    {"dollar_run", [](size_t n) { return std::string(n * 10, '$'); }, 10000, SKRIB_OPT_MATH},
    {"unclosed_inline_math", [](size_t n) { return repeat("$a $", n); }, 10000, SKRIB_OPT_MATH},
    {"unclosed_display_math", [](size_t n) { return repeat("$$a $", n); }, 10000, SKRIB_OPT_MATH},
    {"math_closers_before_digits", [](size_t n) { return repeat("$a$1 ", n); }, 10000,
     SKRIB_OPT_MATH},
    // Many notes, each referenced by the next; definitions nested in
    // definitions on one line; references to labels never defined.
    {"chained_footnotes",
     [](size_t n) {
       std::string s = "a[^0]\n\n";
       for (size_t i = 0; i < n; i++)
         s += "[^" + std::to_string(i) + "]: x[^" + std::to_string(i + 1) + "]\n";
       return s;
     },
     2000, SKRIB_OPT_FOOTNOTES},
    {"nested_footnote_definitions", [](size_t n) { return numbered("[^", "]: ", n); }, 2000,
     SKRIB_OPT_FOOTNOTES},
    {"undefined_footnote_references", [](size_t n) { return repeat("[^x] ", n); }, 10000,
     SKRIB_OPT_FOOTNOTES},
    {"table_of_many_columns",
     [](size_t n) {
       return cat({repeat("| a ", n), "|\n", repeat("|---", n), "|\n", repeat("| b ", n), "|\n"});
     },
     1000, SKRIB_OPT_TABLE},
    {"table_of_many_rows",
     [](size_t n) {
       return cat({"| a | b |\n|---|:-:|\n", repeat("| c | `d\\|` |\n", n)});
     },
     10000, SKRIB_OPT_TABLE},
    {"wide_table_then_lone_pipes",
     [](size_t n) {
       return cat({repeat("|a", 1000), "\n", repeat("|-", 1000), "\n", repeat("|\n", n)});
     },
     10000, SKRIB_OPT_TABLE},
    {"delimiter_rows_that_never_match", [](size_t n) { return repeat("a | b | c\n|-|-|\n", n); },
     10000, SKRIB_OPT_TABLE},
    {"tables_in_deep_block_quotes",
     [](size_t n) {
       return cat({repeat(">", n), " a | b\n", repeat(">", n), " -|-\n", repeat(">", n), " c\n"});
     },
     10000, SKRIB_OPT_TABLE},
    {"tables_in_deep_lists",
     [](size_t n) {
       return cat({repeat("- ", n), "a | b\n", std::string(2 * n, ' '), "-|-\n"});
     },
     1000, SKRIB_OPT_TABLE},
    {"www_candidates", [](size_t n) { return repeat("www.a.org www.b_c.d_e.org (www. ", n); }, 5000,
     SKRIB_OPT_AUTOLINK},
    {"email_candidates", [](size_t n) { return repeat("a.b@c a+b@c.d- x@y.z ", n); }, 5000,
     SKRIB_OPT_AUTOLINK},
    {"url_paths_with_parentheses",
     [](size_t n) {
       return cat({"http://a.b/", repeat("(x))", n), " ", repeat("www.a.b/x) ", n)});
     },
     5000, SKRIB_OPT_AUTOLINK},
    {"task_items", [](size_t n) { return repeat("- [ ] a\n  - [x]\n", n); }, 5000,
     SKRIB_OPT_TASKLIST},
};

// The entry of that name, or null.
inline const Input *find(std::string_view name) {
  for (const Input &in : inputs)
    if (name == in.name)
      return &in;
  return nullptr;
}

// The entries of any of these kinds, in table order.
inline std::vector<const Input *> of_kind(unsigned kinds) {
  std::vector<const Input *> out;
  for (const Input &in : inputs)
    if (in.kind & kinds)
      out.push_back(&in);
  return out;
}

// About `bytes` bytes of the input, with n read off its growth between two
// small sizes.
inline std::string of_size(const Input &in, size_t bytes) {
  const double small = static_cast<double>(in.make(100).size());
  const double per_n = (static_cast<double>(in.make(200).size()) - small) / 100;
  const double base = small - 100 * per_n;
  const double n = (static_cast<double>(bytes) - base) / per_n;
  return in.make(n < 1 ? 1 : static_cast<size_t>(n));
}

} // namespace skrib_hostile
