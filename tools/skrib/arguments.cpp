// Command-line parsing with getopt_long, driven by one table of options:
// short options may be bundled (-ts is -t s; -txml is -t xml), long ones
// abbreviated to any unambiguous prefix, and options and files come in any
// order, files keeping theirs. "--" ends the options; "-" is standard input.
#include <getopt.h>

#include <cctype>
#include <climits>
#include <cstring>

#include "cli.h"

namespace skrib_cli {

namespace {

// Usage errors carry their message back through this.
using apply_fn = bool (*)(settings &s, std::string_view value, std::string &error);

// Each row feeds four places: short_option_string, long_option_table, the help text in usage_text
// and the dispatch in parse_arguments. Adding an option therefore takes one new row here and no
// change to the parsing loop.
struct option_spec {
  const char *name;       // the long name, without "--"
  // With 0 the option has only its long spelling: it is left out of the short option string, and
  // find_by_letter skips the row.
  char letter;            // the short option, or 0
  // A non-null name also makes the value mandatory, in both the short and the long form.
  const char *value_name; // nullptr for a flag
  const char *help;       // lines after the first are indented to match
  // Returning false ends the parsing at once, so the function must have put a message in its error
  // argument first.
  apply_fn apply;
};

struct format_name {
  std::string_view name;
  skrib::format value;
};

// The order here is the order in which format_list names the formats in the help and in error
// messages.
constexpr format_name format_names[] = {
    {"html", skrib::format::html},
    {"xml", skrib::format::xml},
    {"commonmark", skrib::format::commonmark},
    {"man", skrib::format::man},
    {"latex", skrib::format::latex},
    {"plaintext", skrib::format::plaintext},
};

// The format an output file name implies; .1 to .9 are manual sections.
struct format_extension {
  // Written with its leading dot, because format_for_file compares from the last dot on.
  std::string_view extension;
  skrib::format value;
};

constexpr format_extension format_extensions[] = {
    {".html", skrib::format::html},     {".xml", skrib::format::xml},
    {".md", skrib::format::commonmark}, {".tex", skrib::format::latex},
    {".txt", skrib::format::plaintext},
};

// Once the sizes are known to be equal, one index serves both views. The casts matter for bytes
// above 127: where char is signed they would be negative, and std::tolower is undefined for
// negative values other than EOF.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); i++) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string format_list() {
  std::string list;
  constexpr std::size_t count = sizeof format_names / sizeof format_names[0];
  for (std::size_t i = 0; i < count; i++) {
    // The last separator differs, giving "html, xml, commonmark, man, latex or plaintext".
    if (i > 0)
      list += i + 1 == count ? " or " : ", ";
    list += format_names[i].name;
  }
  return list;
}

bool parse_format(settings &s, std::string_view text, std::string &error) {
  for (const format_name &f : format_names) {
    if (equal_ignoring_case(f.name, text)) {
      s.to = f.value;
      // Tells check_combination not to derive the format from the output name, so "-t html -o
      // a.tex" still writes HTML. When the option is repeated, the last one wins.
      s.to_given = true;
      return true;
    }
  }
  error = "unknown format '" + std::string(text) + "': expected " + format_list();
  return false;
}

// Accepts digits only, so a sign, a space or an empty value is refused, while leading zeros are
// fine.
bool parse_width(settings &s, std::string_view text, std::string &error) {
  long long value = 0;
  bool ok = !text.empty();
  for (char c : text) {
    // The range test comes before the multiplication, so value never exceeds INT_MAX * 10 + 9 and
    // cannot overflow long long however many digits follow.
    if (c < '0' || c > '9' || value > INT_MAX) {
      ok = false;
      break;
    }
    value = value * 10 + (c - '0');
  }
  // The loop checks value only before adding a digit, so the last digit needs this second test.
  // With a 32-bit int, 2147483647 passes, but 2147483648 gets too large on its final digit and is
  // caught here.
  if (!ok || value > INT_MAX) {
    error = "invalid width '" + std::string(text) + "': expected a whole number from 0 to " +
            std::to_string(INT_MAX);
    return false;
  }
  s.width = static_cast<int>(value);
  return true;
}

struct extension_name {
  std::string_view name;
  int bit;
};

// Each bit must be nonzero, since parse_extensions takes 0 to mean that no name matched.
constexpr extension_name extension_names[] = {
    {"table", SKRIB_OPT_TABLE},
    {"tasklist", SKRIB_OPT_TASKLIST},
    {"autolink", SKRIB_OPT_AUTOLINK},
    {"tagfilter", SKRIB_OPT_TAGFILTER},
    {"front-matter", SKRIB_OPT_FRONT_MATTER},
    {"heading-ids", SKRIB_OPT_HEADING_IDS},
    {"math", SKRIB_OPT_MATH},
    {"footnotes", SKRIB_OPT_FOOTNOTES},
};

std::string extension_list() {
  std::string list;
  for (const extension_name &e : extension_names)
    list += std::string(list.empty() ? "" : ", ") + std::string(e.name);
  return list;
}

// A name or a comma list of names; one unknown name refuses the whole value.
bool parse_extensions(settings &s, std::string_view text, std::string &error) {
  int bits = 0;
  for (;;) {
    std::size_t comma = text.find(',');
    // Without a comma, find returns npos and substr takes all that is left. An empty piece matches
    // no name, so "table," is refused on its second pass, as is an empty value on its first.
    std::string_view name = text.substr(0, comma);
    int bit = 0;
    for (const extension_name &e : extension_names) {
      if (equal_ignoring_case(e.name, name))
        bit = e.bit;
    }
    if (bit == 0) {
      error = "unknown extension '" + std::string(name) + "': expected " + extension_list();
      return false;
    }
    bits |= bit;
    if (comma == std::string_view::npos)
      break;
    text = text.substr(comma + 1);
  }
  // Reached only when each name was recognised, so a refused list such as "table,nope" leaves the
  // options as they were.
  s.opts.add(bits);
  return true;
}

bool parse_output(settings &s, std::string_view text, std::string &error) {
  // An empty name is a slip (an unset variable), not a request for stdout.
  if (text.empty()) {
    error = "the output file name is empty (use '-o -' for standard output)";
    return false;
  }
  // "-" is stored as it stands; check_combination knows it as standard output and derives no
  // format from it.
  s.output = text;
  return true;
}

// A section is a digit, perhaps with a suffix (3p, 1ssl), as man reads it.
bool parse_man_section(settings &s, std::string_view text, std::string &error) {
  // The emptiness test has to come first, as it guards the read of text[0].
  bool ok = !text.empty() && text[0] >= '1' && text[0] <= '9';
  for (char c : text)
    ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'));
  if (!ok) {
    error = "invalid man section '" + std::string(text) +
            "': expected a digit from 1 to 9, perhaps followed by lower-case letters";
    return false;
  }
  s.man_section = text;
  return true;
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointer
// apply_fn. The format and extension names inside the help strings are typed by hand, so a new
// entry in format_names, format_extensions or extension_names has to be added to the text here
// too.
const option_spec option_table[] = {
    {"to", 't', "FORMAT",
     "output format: html (default), xml, commonmark, man,\n"
     "latex, plaintext; without it, taken from the extension\n"
     "of the output file (.html, .xml, .md, .1 to .9, .tex,\n"
     ".txt); case does not matter",
     parse_format},
    {"width", 0, "N",
     "wrap commonmark, man, latex and plaintext output at N\ncolumns (default 0: no wrapping)",
     parse_width},
    {"sourcepos", 0, nullptr, "write source positions (html, xml)",
     [](settings &s, std::string_view, std::string &) {
       s.opts.sourcepos();
       return true;
     }},
    {"hardbreaks", 0, nullptr, "render soft line breaks as hard breaks",
     [](settings &s, std::string_view, std::string &) {
       s.opts.hard_breaks();
       return true;
     }},
    {"nobreaks", 0, nullptr, "render soft line breaks as spaces",
     [](settings &s, std::string_view, std::string &) {
       s.opts.no_breaks();
       return true;
     }},
    {"smart", 0, nullptr, "typographic quotes, dashes and ellipses",
     [](settings &s, std::string_view, std::string &) {
       s.opts.smart();
       return true;
     }},
    {"unsafe", 0, nullptr,
     "pass raw HTML and javascript:, vbscript:, file: and\n"
     "non-image data: links through (omitted by default)",
     [](settings &s, std::string_view, std::string &) {
       s.opts.unsafe();
       return true;
     }},
    {"validate-utf8", 0, nullptr, "replace invalid UTF-8 with U+FFFD",
     [](settings &s, std::string_view, std::string &) {
       s.opts.validate_utf8();
       return true;
     }},
    {"extension", 'e', "NAME",
     "switch an extension on: table, tasklist, autolink,\n"
     "tagfilter, front-matter, heading-ids, math, footnotes;\n"
     "repeatable, or a comma list (-e table,tasklist)",
     parse_extensions},
    {"gfm", 0, nullptr, "all four extensions (-e table,tasklist,autolink,tagfilter)",
     [](settings &s, std::string_view, std::string &) {
       s.opts.gfm();
       return true;
     }},
    {"standalone", 0, nullptr, "write a complete document (html, man, latex), not a body",
     [](settings &s, std::string_view, std::string &) {
       s.standalone = true;
       return true;
     }},
    {"title", 0, "TEXT",
     "the standalone document's title (default: the first\n"
     "heading, on a man page the file name instead of NAME)",
     [](settings &s, std::string_view value, std::string &) {
       s.title = value;
       // Keeps an empty title given on purpose apart from no title at all.
       s.has_title = true;
       return true;
     }},
    {"css", 0, "URL", "link the standalone HTML document to a style sheet",
     [](settings &s, std::string_view value, std::string &) {
       s.css = value;
       return true;
     }},
    {"man-section", 0, "N", "the standalone man page's section (default 1)", parse_man_section},
    {"output", 'o', "FILE",
     "write to FILE ('-': standard output); a regular file\n"
     "is replaced only when the whole run succeeds",
     parse_output},
    {"help", 'h', nullptr, "show this help and exit",
     [](settings &s, std::string_view, std::string &) {
       // Setting anything but action::convert makes parse_arguments return right after this
       // option, before later arguments are looked at.
       s.what = action::help;
       return true;
     }},
    {"version", 'v', nullptr, "show the version and exit (also -V)",
     [](settings &s, std::string_view, std::string &) {
       s.what = action::version;
       return true;
     }},
};

constexpr int option_count = sizeof option_table / sizeof option_table[0];

// Extra short spellings of table entries.
struct short_alias {
  char letter;
  const char *name;
};
// The name must equal a long name in option_table. The letter goes into the short option string
// either way, but find_by_letter could not resolve it without that entry.
constexpr short_alias short_aliases[] = {{'V', "version"}};

// getopt_long reports a long option by this value plus its table index.
constexpr int long_code = 256;

const option_spec *find_by_letter(int letter) {
  for (const option_spec &o : option_table) {
    // The test against 0 keeps rows without a short option from matching a letter of 0. Table
    // letters are tried before aliases, so a table entry wins if both use the same letter.
    if (o.letter != 0 && o.letter == letter)
      return &o;
  }
  for (const short_alias &a : short_aliases) {
    if (a.letter == letter) {
      for (const option_spec &o : option_table) {
        if (std::strcmp(o.name, a.name) == 0)
          return &o;
      }
    }
  }
  return nullptr;
}

// Codes from 256 up lie above any single-byte character, so the two kinds cannot collide. For
// example, "--width" is row 1, is reported as 257 and leads back to option_table[1].
const option_spec *find_by_code(int code) {
  if (code >= long_code && code < long_code + option_count)
    return &option_table[code - long_code];
  return find_by_letter(code);
}

// Names an option in an error message from the code getopt_long left in optopt. A long code is
// used as an index without a check, so it must come from long_option_table.
std::string spelling(int code) {
  if (code >= long_code)
    return std::string("--") + option_table[code - long_code].name;
  return std::string("-") + static_cast<char>(code);
}

// "-" first: files are handed back in place (and POSIXLY_CORRECT does not
// stop option parsing at the first file); ":" tells a missing value apart.
std::string short_option_string() {
  // With the present table the result is "-:t:e:o:hvV", where a colon after a letter means that it
  // takes a value.
  std::string spec = "-:";
  for (const option_spec &o : option_table) {
    if (o.letter != 0) {
      spec += o.letter;
      if (o.value_name)
        spec += ':';
    }
  }
  for (const short_alias &a : short_aliases) {
    spec += a.letter;
    const option_spec *o = find_by_letter(a.letter);
    if (o && o->value_name)
      spec += ':';
  }
  return spec;
}

// The struct wraps the array so that a function can return it by value. The extra entry holds the
// all-zero terminator that getopt_long needs to find the end.
struct long_option_list {
  ::option entries[option_count + 1];
};

long_option_list long_option_table() {
  long_option_list list{};
  for (int i = 0; i < option_count; i++) {
    const option_spec &o = option_table[i];
    // The null flag pointer makes getopt_long return the last field, the code, instead of storing
    // it somewhere. Names are not copied; they point into option_table's string literals.
    list.entries[i] = {o.name, o.value_name ? required_argument : no_argument, nullptr,
                       long_code + i};
  }
  list.entries[option_count] = {nullptr, 0, nullptr, 0};
  return list;
}

// The message for an unrecognised long option: unknown or ambiguous.
std::string unknown_long_option(const char *arg) {
  // Skips the leading "--", so arg must be a long option. Anything from "=" on is cut off before
  // the name is compared.
  std::string_view text = arg + 2;
  std::string_view name = text.substr(0, text.find('='));
  std::string matches;
  int count = 0;
  for (const option_spec &o : option_table) {
    // The typed name is tested as a prefix of each long name. "--s" matches three and is reported
    // as ambiguous: --sourcepos, --smart, --standalone.
    if (std::string_view(o.name).substr(0, name.size()) == name) {
      matches += std::string(count ? ", " : "") + "--" + o.name;
      count++;
    }
  }
  if (count > 1)
    return "option '--" + std::string(name) + "' is ambiguous: " + matches;
  return "unknown option '--" + std::string(name) + "'";
}

// Meanings that only the whole command line shows.
bool check_combination(settings &s, std::string &error) {
  // Runs after all options are applied, so the order in which the two were given makes no
  // difference.
  if (s.opts.has(SKRIB_OPT_HARD_BREAKS) && s.opts.has(SKRIB_OPT_NO_BREAKS)) {
    error = "--hardbreaks and --nobreaks cannot be used together";
    return false;
  }
  if (!s.to_given && !s.output.empty() && s.output != "-")
    s.to = format_for_file(s.output, s.to);
  return true;
}

} // namespace

// Only the base name counts, so the dot in "a.d/out" is ignored and the fallback is returned. A
// dot at the very start marks a hidden file, not an extension: ".html" gives the fallback too. The
// last dot decides, so "a.html.md" is commonmark, and "page.3" is man while "page.10" is not.
skrib::format format_for_file(std::string_view path, skrib::format fallback) {
  std::size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return fallback;
  std::string_view extension = base.substr(dot);
  if (extension.size() == 2 && extension[1] >= '1' && extension[1] <= '9')
    return skrib::format::man;
  for (const format_extension &e : format_extensions) {
    if (equal_ignoring_case(e.extension, extension))
      return e.value;
  }
  return fallback;
}

std::string usage_text() {
  std::string text = "Usage: skrib [OPTIONS] [FILE...]\n"
                     "Convert Markdown to " +
                     format_list() +
                     ".\n\n"
                     "The FILEs are read in order as one document; with no FILE, or for '-',\n"
                     "standard input is read. The result goes to standard output.\n\n"
                     "Options:\n";
  constexpr std::size_t help_column = 22;
  for (const option_spec &o : option_table) {
    std::string left = "  ";
    // Four spaces stand in for "-x, ", keeping the long names in one column.
    left += o.letter ? std::string("-") + o.letter + ", " : std::string("    ");
    left += std::string("--") + o.name;
    if (o.value_name)
      left += std::string(" ") + o.value_name;
    // The added 1 ensures a space before the help text. "--man-section N" fills 21 columns with
    // its indent and still fits, while "-e, --extension NAME" fills 22 and sends its help to the
    // next line.
    if (left.size() + 1 > help_column)
      left += "\n" + std::string(help_column, ' ');
    else
      left.resize(help_column, ' ');
    text += left;
    // Copied character by character so that each line break inside the help is followed by the
    // indent.
    for (const char *p = o.help; *p; p++) {
      text += *p;
      if (*p == '\n')
        text.append(help_column, ' ');
    }
    text += '\n';
  }
  text += "\nShort options may be bundled and take their value attached (-tman);\n"
          "long options may be shortened to any unambiguous prefix.\n\n"
          "Exit status: 0 on success, 1 when an input cannot be read or the output\n"
          "cannot be written, 2 on a usage error.\n";
  return text;
}

// Applies options to s as they are met, so on failure s may be partly filled and only error is
// meaningful. Files are collected in order, and checks that need the whole line wait until the
// end.
bool parse_arguments(int argc, char **argv, settings &s, std::string &error) {
  // Both tables are locals that outlive the loop, because getopt_long reads them again on each
  // call.
  const std::string short_options = short_option_string();
  const long_option_list long_options = long_option_table();
  optind = 0; // 0, not 1: glibc starts afresh, so parsing can be repeated
  opterr = 0; // the messages are ours
  int code;
  while ((code = getopt_long(argc, argv, short_options.c_str(), long_options.entries, nullptr)) !=
         -1) {
    // In the in-order mode chosen by the leading "-", a plain argument is returned as code 1 with
    // its text in optarg. A lone "-" arrives this way as well.
    if (code == 1) {
      s.inputs.emplace_back(optarg);
      continue;
    }
    // optopt holds the letter, or the table code for a long option; spelling handles both.
    if (code == ':') {
      error = "option '" + spelling(optopt) + "' needs a value";
      return false;
    }
    // optopt separates three cases: a long option's code when a flag was given a value
    // ("--gfm=1"), the character of an unknown short option, and 0 for a long name that is unknown
    // or ambiguous. In the last case optind has already moved past the argument, hence optind - 1.
    if (code == '?') {
      if (optopt >= long_code)
        error = "option '" + spelling(optopt) + "' takes no value";
      else if (optopt != 0)
        error = "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
      else
        error = unknown_long_option(argv[optind - 1]);
      return false;
    }
    const option_spec *o = find_by_code(code);
    // optarg is null for a flag, and a string_view must not be built from a null pointer, so flags
    // get an empty view.
    if (!o || !o->apply(s, optarg ? std::string_view(optarg) : std::string_view(), error))
      return false;
    // The rest of the line does not matter once help or the version is asked.
    if (s.what != action::convert)
      return true;
  }
  // Picks up what follows "--", which getopt_long does not return: "a.md -- -b.md" yields a.md
  // from the loop and -b.md from here.
  for (int i = optind; i < argc; i++)
    s.inputs.emplace_back(argv[i]);
  return check_combination(s, error);
}

} // namespace skrib_cli
