// Converting one document: every input through one parser, one output.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "cli.h"

namespace skrib_cli {

namespace {

skrib_format format_of(skrib::format f) {
  switch (f) {
  case skrib::format::html:
    return SKRIB_FORMAT_HTML;
  case skrib::format::xml:
    return SKRIB_FORMAT_XML;
  case skrib::format::commonmark:
    return SKRIB_FORMAT_COMMONMARK;
  case skrib::format::man:
    return SKRIB_FORMAT_MAN;
  case skrib::format::latex:
    return SKRIB_FORMAT_LATEX;
  case skrib::format::plaintext:
    return SKRIB_FORMAT_PLAINTEXT;
  }
  return SKRIB_FORMAT_HTML;
}

int write_piece(const char *data, std::size_t len, void *user) {
  return static_cast<output_stream *>(user)->write(std::string_view(data, len)) ? 0 : 1;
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
std::string fallback_title(const settings &s) {
  std::string title = file_stem(s);
  if (title.empty() && s.to == skrib::format::man)
    title = "UNTITLED";
  return title;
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

// Reads every input into text, as one document; reports what fails.
bool read_inputs(const settings &s, std::string &text) {
  auto buffer = std::make_unique<char[]>(input_piece);
  for (const std::string &name : s.inputs) {
    const bool is_stdin = name == "-";
    std::FILE *f = is_stdin ? stdin : std::fopen(name.c_str(), "rb");
    if (!f) {
      report("cannot open '%s': %s", name.c_str(), std::strerror(errno));
      return false;
    }
    errno = 0;
    std::size_t n;
    while ((n = std::fread(buffer.get(), 1, input_piece, f)) > 0)
      text.append(buffer.get(), n);
    const int error = errno;
    const bool ok = !std::ferror(f);
    if (!is_stdin)
      std::fclose(f);
    if (!ok && is_stdin)
      report("cannot read standard input: %s", std::strerror(error ? error : EIO));
    else if (!ok)
      report("cannot read '%s': %s", name.c_str(), std::strerror(error ? error : EIO));
    if (!ok)
      return false;
  }
  return true;
}

// A single input is converted as a stream: a regular file in two passes,
// anything else read whole by the library. Several inputs are one document,
// read whole here. Returns the library's status, or -2 when the input could
// not be opened (reported).
int convert_inputs(const settings &s, const skrib_document_head *head, output_stream &out) {
  const skrib_format format = format_of(s.to);
  const int options = s.opts.bits();
  if (s.inputs.size() > 1) {
    std::string text;
    if (!read_inputs(s, text))
      return -2;
    return head ? skrib_markdown_to_stream_standalone(text.data(), text.size(), format, options,
                                                      s.width, head, write_piece, &out)
                : skrib_markdown_to_stream(text.data(), text.size(), format, options, s.width,
                                           write_piece, &out);
  }
  const bool is_stdin = s.inputs.empty() || s.inputs.front() == "-";
  const std::string name = is_stdin ? "-" : s.inputs.front();
  std::FILE *f = is_stdin ? stdin : std::fopen(name.c_str(), "rb");
  if (!f) {
    report("cannot open '%s': %s", name.c_str(), std::strerror(errno));
    return -2;
  }
  errno = 0;
  const int status =
      head ? skrib_file_to_stream_standalone(f, format, options, s.width, head, write_piece, &out)
           : skrib_file_to_stream(f, format, options, s.width, write_piece, &out);
  const int error = errno;
  if (!is_stdin)
    std::fclose(f);
  if (status == SKRIB_STREAM_READ_ERROR) {
    if (is_stdin)
      report("cannot read standard input: %s", std::strerror(error ? error : EIO));
    else
      report("cannot read '%s': %s", name.c_str(), std::strerror(error ? error : EIO));
  }
  return status;
}

} // namespace

int convert(const settings &s) {
  const std::string fallback = fallback_title(s);
  const std::string date = today();
  skrib_document_head head{};
  head.title = s.has_title ? s.title.c_str() : nullptr;
  head.fallback_title = fallback.c_str();
  head.css_url = s.css.empty() ? nullptr : s.css.c_str();
  head.man_section = s.man_section.empty() ? nullptr : s.man_section.c_str();
  head.date = date.c_str();
  output_stream out;
  if (!out.open(s.output))
    return exit_failure;
  const int status = convert_inputs(s, s.standalone ? &head : nullptr, out);
  if (status != 0) {
    out.abandon();
    return exit_failure;
  }
  return out.commit() ? exit_ok : exit_failure;
}

} // namespace skrib_cli
