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
  bool to_given = false; // otherwise the output file's extension may choose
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

// The format that the name of an output file implies, or fallback.
skrib::format format_for_file(std::string_view path, skrib::format fallback);

// The --help text.
std::string usage_text();

// Writes "skrib: " and the formatted message as one line on standard error.
[[gnu::format(printf, 1, 2)]] void report(const char *format, ...);

// Feeds one input ("-" is standard input) to the parser; reports and returns
// false when it cannot be opened or read to its end.
bool feed_input(skrib::parser &p, const std::string &name, char *buffer);

// Writes text to standard output and flushes it; reports failure.
bool write_standard_output(std::string_view text);

// Writes text to the file name, following symbolic links. A regular file
// (or a new one) is replaced through a temporary file in its directory, so
// that a failed run leaves whatever was there before; anything else (a
// device, a FIFO) is opened and written as it is, and the file that is
// standard output already is written through it. Reports failure.
bool write_output_file(const std::string &name, std::string_view text);

} // namespace skrib_cli
