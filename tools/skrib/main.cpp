// skrib: converts Markdown files to HTML, XML, CommonMark, man or LaTeX.
#include <cerrno>
#include <cstring>
#include <memory>

#include "cli.h"
// Built with the library: its one-pass HTML path is not part of the C API.
#include "render/html_stream.h"

using namespace skrib_cli;

namespace {

int show_text(std::string_view text) {
  return write_standard_output(text) ? exit_ok : exit_failure;
}

// Feeds every input to p as one document, streaming it in pieces.
bool read_inputs(const settings &s, skrib::parser &p) {
  auto buffer = std::make_unique<char[]>(input_piece);
  if (s.inputs.empty() && !feed_input(p, "-", buffer.get()))
    return false;
  for (const std::string &name : s.inputs) {
    if (!feed_input(p, name, buffer.get()))
      return false;
  }
  return true;
}

// HTML, the usual case, is written block by block and never needs the
// whole tree; the other formats render the finished document.
skrib::rendered render_document(const settings &s, skrib::parser &p) {
  if (s.to == skrib::format::html)
    return skrib::rendered(skrib_parser_finish_html(p.get(), s.opts.bits()),
                           skrib_get_default_mem_allocator());
  skrib::document doc = p.finish();
  return skrib::render(doc, s.to, s.opts, s.width);
}

int convert(const settings &s) {
  skrib::parser p(s.opts);
  if (s.to == skrib::format::html)
    skrib_parser_will_free_blocks(p.get());
  if (!read_inputs(s, p))
    return exit_failure;
  skrib::rendered out = render_document(s, p);
  bool written = s.output.empty() || s.output == "-" ? write_standard_output(out)
                                                     : write_output_file(s.output, out);
  return written ? exit_ok : exit_failure;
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
