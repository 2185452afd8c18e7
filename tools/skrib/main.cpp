// skrib: converts Markdown files to HTML, XML, CommonMark, man or LaTeX.
#include <cerrno>
#include <cstring>
#include <memory>

#include "cli.h"

using namespace skrib_cli;

namespace {

int show_text(std::string_view text) {
  return write_standard_output(text) ? exit_ok : exit_failure;
}

// Parses every input as one document, streaming it in pieces.
bool read_document(const settings &s, skrib::document &doc) {
  skrib::parser p(s.opts);
  auto buffer = std::make_unique<char[]>(input_piece);
  if (s.inputs.empty() && !feed_input(p, "-", buffer.get()))
    return false;
  for (const std::string &name : s.inputs) {
    if (!feed_input(p, name, buffer.get()))
      return false;
  }
  doc = p.finish();
  return true;
}

int convert(const settings &s) {
  skrib::document doc;
  if (!read_document(s, doc))
    return exit_failure;
  skrib::rendered out = skrib::render(doc, s.to, s.opts, s.width);
  bool written = s.output.empty() || s.output == "-" ? write_standard_output(out)
                                                     : write_file_atomically(s.output, out);
  return written ? exit_ok : exit_failure;
}

} // namespace

int main(int argc, char **argv) {
  settings s;
  std::string error;
  if (!parse_arguments(argc, argv, s, error)) {
    report("%s", error.c_str());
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
    status = convert(s);
    break;
  }
  // A failed close is a lost write too (the last buffered bytes).
  if (std::fclose(stdout) != 0 && status == exit_ok) {
    report("cannot write standard output: %s", std::strerror(errno));
    status = exit_failure;
  }
  return status;
}
