// Command-line parsing: options in any order, mixed with files; "--" ends
// the options; "-" is standard input.
#include <climits>
#include <cstring>

#include "cli.h"

namespace skrib_cli {

namespace {

constexpr std::string_view usage = R"(Usage: skrib [OPTIONS] [FILE...]
Convert Markdown to HTML, XML, CommonMark, man, LaTeX or plain text.

The FILEs are read in order as one document; with no FILE, or for '-',
standard input is read. The result goes to standard output.

Options:
  -t, --to FORMAT     output format: html (default), xml, commonmark, man,
                      latex, plaintext
      --width N       wrap commonmark, man and latex output at N columns
                      (default 0: no wrapping)
      --sourcepos     write source positions (html, xml)
      --hardbreaks    render soft line breaks as hard breaks
      --nobreaks      render soft line breaks as spaces
      --smart         typographic quotes, dashes and ellipses
      --unsafe        pass raw HTML and javascript:, vbscript:, file: and
                      non-image data: links through (omitted by default)
      --validate-utf8 replace invalid UTF-8 with U+FFFD
      --standalone    write a complete document (html, man, latex), not a body
      --title TEXT    the standalone document's title (default: the first
                      heading; for man, the file name if there is none)
      --css URL       link the standalone HTML document to a style sheet
      --man-section N the standalone man page's section (default 1)
  -o, --output FILE   write to FILE, replacing it only when the run succeeds
  -h, --help          show this help and exit
      --version       show the version and exit

Exit status: 0 on success, 1 when an input cannot be read or the output
cannot be written, 2 on a usage error.
)";

struct format_name {
  std::string_view name;
  skrib::format value;
};

constexpr format_name format_names[] = {
    {"html", skrib::format::html},
    {"xml", skrib::format::xml},
    {"commonmark", skrib::format::commonmark},
    {"man", skrib::format::man},
    {"latex", skrib::format::latex},
    {"plaintext", skrib::format::plaintext},
};

bool parse_format(std::string_view text, settings &s, std::string &error) {
  for (const format_name &f : format_names) {
    if (f.name == text) {
      s.to = f.value;
      return true;
    }
  }
  error = "unknown format '" + std::string(text) +
          "': expected html, xml, commonmark, man, latex or plaintext";
  return false;
}

bool parse_width(std::string_view text, settings &s, std::string &error) {
  long long value = 0;
  bool ok = !text.empty();
  for (char c : text) {
    if (c < '0' || c > '9' || value > INT_MAX) {
      ok = false;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (!ok || value > INT_MAX) {
    error = "invalid width '" + std::string(text) + "': expected a whole number from 0 to " +
            std::to_string(INT_MAX);
    return false;
  }
  s.width = static_cast<int>(value);
  return true;
}

// A section is a digit, perhaps with a suffix (3p, 1ssl), as man reads it.
bool parse_man_section(std::string_view text, settings &s, std::string &error) {
  bool ok = !text.empty() && text[0] >= '1' && text[0] <= '9';
  for (char c : text)
    ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'));
  if (!ok) {
    error = "invalid man section '" + std::string(text) + "': expected a digit from 1 to 9, " +
            "perhaps followed by lower-case letters";
    return false;
  }
  s.man_section = text;
  return true;
}

enum class option_id {
  to,
  width,
  output,
  sourcepos,
  hardbreaks,
  nobreaks,
  smart,
  unsafe,
  validate_utf8,
  standalone,
  title,
  css,
  man_section,
  help,
  version
};

struct long_option {
  std::string_view name;
  option_id id;
  bool takes_value;
};

constexpr long_option long_options[] = {
    {"to", option_id::to, true},
    {"width", option_id::width, true},
    {"output", option_id::output, true},
    {"sourcepos", option_id::sourcepos, false},
    {"hardbreaks", option_id::hardbreaks, false},
    {"nobreaks", option_id::nobreaks, false},
    {"smart", option_id::smart, false},
    {"unsafe", option_id::unsafe, false},
    {"validate-utf8", option_id::validate_utf8, false},
    {"standalone", option_id::standalone, false},
    {"title", option_id::title, true},
    {"css", option_id::css, true},
    {"man-section", option_id::man_section, true},
    {"help", option_id::help, false},
    {"version", option_id::version, false},
};

const long_option *find_long_option(std::string_view name) {
  for (const long_option &o : long_options) {
    if (o.name == name)
      return &o;
  }
  return nullptr;
}

// Applies one recognised option; value is empty for flags.
bool apply_option(option_id id, std::string_view value, settings &s, std::string &error) {
  switch (id) {
  case option_id::to:
    return parse_format(value, s, error);
  case option_id::width:
    return parse_width(value, s, error);
  case option_id::output:
    s.output = value;
    return true;
  case option_id::sourcepos:
    s.opts.sourcepos();
    return true;
  case option_id::hardbreaks:
    s.opts.hard_breaks();
    return true;
  case option_id::nobreaks:
    s.opts.no_breaks();
    return true;
  case option_id::smart:
    s.opts.smart();
    return true;
  case option_id::unsafe:
    s.opts.unsafe();
    return true;
  case option_id::validate_utf8:
    s.opts.validate_utf8();
    return true;
  case option_id::standalone:
    s.standalone = true;
    return true;
  case option_id::title:
    s.title = value;
    s.has_title = true;
    return true;
  case option_id::css:
    s.css = value;
    return true;
  case option_id::man_section:
    return parse_man_section(value, s, error);
  case option_id::help:
    s.what = action::help;
    return true;
  case option_id::version:
    s.what = action::version;
    return true;
  }
  return true;
}

// Takes the value of an option written as "--name=value", "-xvalue" or as
// the next argument.
bool take_value(std::string_view spelled, const char *attached, int argc, char **argv, int &i,
                std::string_view &value, std::string &error) {
  if (attached) {
    value = attached;
    return true;
  }
  if (i + 1 >= argc) {
    error = "option '" + std::string(spelled) + "' needs a value";
    return false;
  }
  value = argv[++i];
  return true;
}

bool parse_long_option(int argc, char **argv, int &i, settings &s, std::string &error) {
  const char *arg = argv[i] + 2;
  const char *equals = std::strchr(arg, '=');
  std::string_view name = equals ? std::string_view(arg, equals - arg) : std::string_view(arg);
  std::string spelled = "--" + std::string(name);
  const long_option *o = find_long_option(name);
  if (!o) {
    error = "unknown option '" + spelled + "'";
    return false;
  }
  std::string_view value;
  if (o->takes_value) {
    if (!take_value(spelled, equals ? equals + 1 : nullptr, argc, argv, i, value, error))
      return false;
  } else if (equals) {
    error = "option '" + spelled + "' takes no value";
    return false;
  }
  return apply_option(o->id, value, s, error);
}

bool parse_short_option(int argc, char **argv, int &i, settings &s, std::string &error) {
  const char *arg = argv[i];
  const char *rest = arg[2] ? arg + 2 : nullptr;
  std::string spelled(arg, 2);
  std::string_view value;
  switch (arg[1]) {
  case 't':
    return take_value(spelled, rest, argc, argv, i, value, error) &&
           apply_option(option_id::to, value, s, error);
  case 'o':
    return take_value(spelled, rest, argc, argv, i, value, error) &&
           apply_option(option_id::output, value, s, error);
  case 'h':
    if (!rest)
      return apply_option(option_id::help, value, s, error);
    break;
  default:
    break;
  }
  error = "unknown option '" + std::string(arg) + "'";
  return false;
}

} // namespace

std::string_view usage_text() { return usage; }

bool parse_arguments(int argc, char **argv, settings &s, std::string &error) {
  bool options_ended = false;
  for (int i = 1; i < argc; i++) {
    std::string_view arg = argv[i];
    if (options_ended || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      s.inputs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    bool ok = arg[1] == '-' ? parse_long_option(argc, argv, i, s, error)
                            : parse_short_option(argc, argv, i, s, error);
    if (!ok)
      return false;
    // The rest of the line does not matter once help or the version is asked.
    if (s.what != action::convert)
      return true;
  }
  return true;
}

} // namespace skrib_cli
