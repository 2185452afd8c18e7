// skrib: converts Markdown files to HTML, XML, CommonMark, man, LaTeX or plain text.
#include <cerrno>
#include <cstring>

#include "cli.h"

using namespace skrib_cli;

namespace {

int show_text(std::string_view text) {
  return write_standard_output(text) ? exit_ok : exit_failure;
}

} // namespace

int main(int argc, char **argv) {
  settings s;
  std::string error;
  if (!parse_arguments(argc, argv, s, error)) {
    report("%s", error.c_str());
    std::fputs("Try 'skrib --help' for more information.\n", stderr);
    return exit_usage;
  }
  int status = exit_ok;
  switch (s.what) {
  case action::help:
    status = show_text(usage_text());
    break;
  case action::version:
    status = show_text(std::string("skrib ") + skrib_version_string() + "\n");
    break;
  case action::convert:
    status = s.output_dir.empty() ? convert(s) : convert_batch(s);
    break;
  }
  // A failed close is a lost write too (the last buffered bytes).
  if (std::fclose(stdout) != 0 && status == exit_ok) {
    report("cannot write standard output: %s", std::strerror(errno));
    status = exit_failure;
  }
  return status;
}
