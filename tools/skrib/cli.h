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
  // --output-dir: each input on its own, to a file of its name there.
  std::string output_dir;
  int jobs = 0; // conversions at once; 0: one per online processor
};

// Fills s from the command line. On a usage error returns false with the
// message (without the "skrib: " prefix) in error.
bool parse_arguments(int argc, char **argv, settings &s, std::string &error);

// The format that the name of an output file implies, or fallback.
skrib::format format_for_file(std::string_view path, skrib::format fallback);

// Converts the inputs as one document to the output; returns the exit status.
int convert(const settings &s);

// Converts each input to its own file under s.output_dir, s.jobs at a time;
// a failure is reported with its file name and the others go on. Returns the
// exit status.
int convert_batch(const settings &s);

// The --help text.
std::string usage_text();

// Writes "skrib: " and the formatted message as one line on standard error.
[[gnu::format(printf, 1, 2)]] void report(const char *format, ...);

// The process's umask. Reading it means setting it for a moment, which
// other threads creating files would see: the first call comes before any
// thread starts.
unsigned creation_mask();

// Output written as it is made, to standard output ("-" or empty) or a
// file. A regular file (or a new one) is replaced only by commit(), so that a
// failed run leaves whatever was there before; anything else (a device, a
// FIFO) is written as it is. Failures are reported once.
class output_stream {
public:
  bool open(const std::string &name);
  bool write(std::string_view text);
  bool commit();
  // Leaves a replaced file as it was.
  void abandon();
  bool failed() const { return failed_; }

private:
  void fail(int error);
  enum { to_stdout, in_place, creating, replacing } kind_ = to_stdout;
  std::string name_;
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  bool failed_ = false;
};

// Writes text to standard output and flushes it; reports failure.
bool write_standard_output(std::string_view text);

} // namespace skrib_cli
