// skrib: converts Markdown files to HTML, XML, CommonMark, man, LaTeX or plain text.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

bool writes_standalone(const settings &s) {
  return s.standalone && (s.to == skrib::format::html || s.to == skrib::format::man ||
                          s.to == skrib::format::latex);
}

// The text of the first heading, on one line; empty when there is none.
std::string first_heading_text(skrib_node *doc) {
  std::string text;
  skrib_iter *it = skrib_iter_new(doc);
  while (skrib_iter_next(it) != SKRIB_EVENT_DONE) {
    skrib_node *node = skrib_iter_get_node(it);
    if (skrib_node_get_type(node) != SKRIB_NODE_HEADING)
      continue;
    skrib::rendered plain(skrib_render_plaintext(node, SKRIB_OPT_NO_BREAKS, 0),
                          skrib_get_default_mem_allocator());
    text = plain.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
      text.pop_back();
    break;
  }
  skrib_iter_free(it);
  return text;
}

// "foo" for "dir/foo.1.md"; empty for standard input.
std::string file_stem(const settings &s) {
  if (s.inputs.empty() || s.inputs.front() == "-")
    return "";
  std::string name = s.inputs.front();
  std::size_t slash = name.rfind('/');
  if (slash != std::string::npos)
    name.erase(0, slash + 1);
  std::size_t dot = name.find('.');
  if (dot != std::string::npos && dot > 0)
    name.erase(dot);
  return name;
}

// --title, else the first heading (on a man page not its NAME section),
// else the name of the first file.
std::string document_title(const settings &s, skrib_node *doc) {
  if (s.has_title)
    return s.title;
  std::string heading = first_heading_text(doc);
  if (!heading.empty() && !(s.to == skrib::format::man && heading == "NAME"))
    return heading;
  std::string stem = file_stem(s);
  return stem.empty() && s.to == skrib::format::man ? "UNTITLED" : stem;
}

// YYYY-MM-DD, from SOURCE_DATE_EPOCH when it is set (reproducible builds).
std::string today() {
  std::time_t now = std::time(nullptr);
  if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH"))
    now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
  std::tm utc{};
  gmtime_r(&now, &utc);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
  return date;
}

skrib::rendered render_standalone(const settings &s, skrib::document &doc) {
  skrib_node *root = doc.get();
  const std::string title = document_title(s, root);
  char *text = nullptr;
  if (s.to == skrib::format::html)
    text = skrib_render_html_standalone(root, s.opts.bits(), title.c_str(),
                                        s.css.empty() ? nullptr : s.css.c_str());
  else if (s.to == skrib::format::man)
    text = skrib_render_man_standalone(root, s.opts.bits(), s.width, title.c_str(),
                                       s.man_section.empty() ? nullptr : s.man_section.c_str(),
                                       today().c_str());
  else
    text = skrib_render_latex_standalone(root, s.opts.bits(), s.width);
  return skrib::rendered(text, doc.allocator());
}

// HTML, the usual case, is written block by block and never needs the
// whole tree; the other formats, and complete documents, whose title may
// come from any heading, render the finished document.
skrib::rendered render_document(const settings &s, skrib::parser &p) {
  if (s.to == skrib::format::html && !s.standalone)
    return skrib::rendered(skrib_parser_finish_html(p.get(), s.opts.bits()),
                           skrib_get_default_mem_allocator());
  skrib::document doc = p.finish();
  if (writes_standalone(s))
    return render_standalone(s, doc);
  return skrib::render(doc, s.to, s.opts, s.width);
}

int convert(const settings &s) {
  skrib::parser p(s.opts);
  if (s.to == skrib::format::html && !s.standalone)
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
