// Pieces of the skrib command-line tool.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "skrib.hpp"

namespace skrib_cli {

// Exit statuses.
constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// Input is fed to the parser in pieces of this size, so memory use does not
// grow with the input beyond the tree itself.
constexpr std::size_t input_piece = 64 * 1024;

enum class action { convert, help, version };

struct settings {
  action what = action::convert;
  skrib::format to = skrib::format::html;
  int width = 0;
  skrib::options opts;
  std::string output; // empty or "-": standard output
  std::vector<std::string> inputs;
  // A complete document instead of a body (html, man, latex).
  bool standalone = false;
  std::string title; // --title; empty: from the document
  bool has_title = false;
  std::string css;         // --css URL for standalone html; empty: none
  std::string man_section; // --man-section; empty: 1
};

// Fills s from the command line. On a usage error returns false with the
// message (without the "skrib: " prefix) in error.
bool parse_arguments(int argc, char **argv, settings &s, std::string &error);

// The --help text.
std::string_view usage_text();

// Writes "skrib: " and the formatted message as one line on standard error.
[[gnu::format(printf, 1, 2)]] void report(const char *format, ...);

// Feeds one input ("-" is standard input) to the parser; reports and returns
// false when it cannot be opened or read to its end.
bool feed_input(skrib::parser &p, const std::string &name, char *buffer);

// Writes text to standard output and flushes it; reports failure.
bool write_standard_output(std::string_view text);

// Replaces path with text through a temporary file in the same directory,
// so that a failed run leaves whatever was there before; reports failure.
bool write_file_atomically(const std::string &name, std::string_view text);

} // namespace skrib_cli
