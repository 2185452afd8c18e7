// Complete documents: a renderer's body inside the head and foot that its
// format needs. Heads depend on the caller's title and settings only, never
// on the body, so that a body written as it goes can follow its head.
#include <cstring>

#include "../foundation/chars.h"
#include "../foundation/escape.h"
#include "../foundation/strbuf.h"
#include "emit.h"
#include "standalone.h"

using namespace skrib::emit;

namespace {

// Everything in the raw string is output, its % comments included. Order matters inside it: the
// fallback list is registered before the fonts that name it, the original \@listvi and
// \includegraphics are saved before their redefinitions call them, and names containing @ work
// only between \makeatletter and \makeatother. \begin{document} is not part of it;
// skrib_standalone_head adds that.
constexpr std::string_view latex_preamble =
    R"(% Written by skrib for LuaLaTeX (fontspec; Debian: texlive-luatex,
% texlive-latex-recommended, fonts-dejavu-core, fonts-noto-cjk,
% fonts-noto-color-emoji, fonts-unifont).
\documentclass{article}
\usepackage{fontspec}
% A character the DejaVu fonts lack comes from the first font of this list
% that has it; GNU Unifont, last, has one for every character of Unicode's
% Basic Multilingual Plane and many beyond, so no text is lost.
\directlua{luaotfload.add_fallback("skribfallback", {
  "DejaVu Sans:mode=harf;",
  "Noto Sans CJK SC:mode=harf;",
  "Noto Color Emoji:mode=harf;",
  "Unifont:mode=harf;",
  "Unifont Upper:mode=harf;"})}
\setmainfont{DejaVu Serif}[RawFeature={fallback=skribfallback}]
\setsansfont{DejaVu Sans}[RawFeature={fallback=skribfallback}]
\setmonofont{DejaVu Sans Mono}[Scale=0.9,RawFeature={fallback=skribfallback}]
\usepackage{alltt}
\usepackage{graphicx}
\usepackage[hidelinks]{hyperref}
% Bookmarks show a web address in a heading as its text.
\pdfstringdefDisableCommands{\def\url#1{#1}\def\nolinkurl#1{#1}}
\makeatletter
% Lists nest to any depth: past the four levels of itemize and enumerate
% that LaTeX defines, labels repeat the fourth level's style, enumeration
% counters are made as they are needed, and the indentation stops growing
% once less than a third of the text width is left.
\let\@toodeep\relax
\let\skrib@listvi\@listvi
\def\@listvi{\skrib@listvi\ifdim\linewidth<.33\textwidth\leftmargin\z@\fi}
\def\itemize{\advance\@itemdepth\@ne
  \edef\@itemitem{labelitem\romannumeral\ifnum\@itemdepth>4 4\else\the\@itemdepth\fi}%
  \expandafter\list\csname\@itemitem\endcsname{\def\makelabel##1{\hss\llap{##1}}}}
\def\enumerate{\advance\@enumdepth\@ne
  \edef\@enumctr{enum\romannumeral\the\@enumdepth}%
  \@ifundefined{c@\@enumctr}{%
    \expandafter\newcounter\expandafter{\@enumctr}%
    \expandafter\xdef\csname label\@enumctr\endcsname{%
      \expandafter\noexpand\csname the\@enumctr\endcsname.}}{}%
  \expandafter\list\csname label\@enumctr\endcsname
    {\usecounter\@enumctr\def\makelabel##1{\hss\llap{##1}}}}
% An image that is no local file (a web address, say) is shown as its
% address instead of stopping the run.
\let\skrib@includegraphics\includegraphics
\renewcommand\includegraphics[2][]{\IfFileExists{#2}%
  {\skrib@includegraphics[#1]{#2}}{\mbox{[\nolinkurl{#2}]}}}
\makeatother
)";

// Walks the tree in document order without recursion, so deep nesting costs no stack. A heading
// inside a block quote or list counts too if it comes first. A null root gives null.
skrib_node *first_heading(skrib_node *root) {
  skrib_node *node = root;
  while (node) {
    if (node->type == SKRIB_NODE_HEADING)
      return node;
    if (node->first_child) {
      node = node->first_child;
      continue;
    }
    // Climbs to the nearest ancestor that has a next sibling. Stopping at root keeps the walk out
    // of root's own siblings.
    while (node != root && !node->next)
      node = node->parent;
    node = node == root ? nullptr : node->next;
  }
  return nullptr;
}

} // namespace

// Returns null when there is no heading, but an empty string when the heading has no text.
// Otherwise the caller owns the result and must free it.
char *skrib_heading_title(skrib_node *root) {
  skrib_node *heading = first_heading(root);
  if (!heading)
    return nullptr;
  // With breaks turned off, the plain text renderer writes a soft break as a space, and width 0
  // means no wrapping. A hard line break still comes out as a newline.
  char *text = skrib_render_plaintext(heading, SKRIB_OPT_NO_BREAKS, 0);
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' '))
    text[--n] = 0;
  // Newlines left inside the text come from hard breaks; "One\nTwo" becomes "One Two", which keeps
  // the title on one line.
  for (char *p = text; *p; p++)
    if (*p == '\n')
      *p = ' ';
  return text;
}

namespace {

// The caller's title, or the first heading's text (owned is then set).
const char *choose_title(skrib_node *root, const char *title, char **owned) {
  *owned = nullptr;
  // An empty title counts as given; only null falls back on the heading.
  if (title)
    return title;
  *owned = skrib_heading_title(root);
  // The literal is not allocated, and owned stays null with it, so callers free nothing.
  return *owned ? *owned : "";
}

void put_html_escaped(skrib_strbuf *out, const char *text) {
  skrib_escape_html(out, reinterpret_cast<const unsigned char *>(text),
                    static_cast<int32_t>(strlen(text)), 0);
}

// Takes over body and frees it with mem, which must be the allocator it came from. out already
// holds the head; its contents become the result, which the caller owns.
char *finish(skrib_strbuf *out, char *body, skrib_mem_allocator *mem, std::string_view foot) {
  put_cstr(out, reinterpret_cast<const unsigned char *>(body));
  mem->free(body);
  put(out, foot);
  return reinterpret_cast<char *>(skrib_strbuf_take(out));
}

// A quoted argument of a roff request: a line of text in which a double
// quote would end the argument and a backslash would start an escape.
void put_roff_argument(skrib_strbuf *out, const char *text) {
  put_byte(out, '"');
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + strlen(text);
  // The output is plain ASCII whatever the input. Tabs and newlines turn into spaces, because a
  // newline would end the request in the middle of its argument.
  while (p < end) {
    int32_t c;
    int32_t n = skrib_utf8_decode(p, static_cast<int32_t>(end - p), &c);
    // A byte that does not decode is written as the replacement character and skipped alone, so
    // the loop always moves forward.
    if (n <= 0) {
      c = skrib_replacement_code_point;
      n = 1;
    }
    p += n;
    if (c == '"')
      put(out, "\\(dq");
    else if (c == '\\')
      put(out, "\\e");
    else if (c >= 0x20 && c < 0x7F)
      put_byte(out, static_cast<unsigned char>(c));
    else if (c == '\t' || c == '\n')
      put_byte(out, ' ');
    else {
      put(out, "\\[u");
      char hex[9];
      int digits = c > 0xFFFF ? 5 : 4;
      // Digits are filled in from the last to the first: U+00E9 yields 9, E, 0, 0 and is written
      // as \[u00E9].
      for (int i = digits - 1; i >= 0; i--) {
        hex[i] = "0123456789ABCDEF"[c & 0xF];
        c >>= 4;
      }
      // hex has no terminator, so its length is passed along.
      put(out, std::string_view(hex, static_cast<size_t>(digits)));
      put_byte(out, ']');
    }
  }
  put_byte(out, '"');
}

} // namespace

// The view spans a whole string literal, so its data ends in a NUL and can serve as a C string.
// The caller must not free it.
const char *skrib_latex_preamble(void) { return latex_preamble.data(); }

// title must not be null for HTML and man, which measure it with strlen. LaTeX ignores it, and
// formats without a branch here get no head at all.
void skrib_standalone_head(skrib_strbuf *out, int format, const char *title, const char *css_url,
                           const char *section, const char *date) {
  if (format == SKRIB_FORMAT_HTML) {
    put(out, "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>");
    put_html_escaped(out, title);
    put(out, "</title>\n");
    if (css_url) {
      put(out, "<link rel=\"stylesheet\" href=\"");
      // The address gets href escaping, unlike the title, which is ordinary text.
      skrib_escape_href(out, reinterpret_cast<const unsigned char *>(css_url),
                        static_cast<int32_t>(strlen(css_url)));
      put(out, "\">\n");
    }
    put(out, "</head>\n<body>\n");
  } else if (format == SKRIB_FORMAT_MAN) {
    put(out, ".TH ");
    put_roff_argument(out, title);
    put_byte(out, ' ');
    // A null or empty section becomes "1". The date has no such default: null leaves the argument
    // out, while an empty string is written as an empty pair of quotes.
    put_roff_argument(out, section && *section ? section : "1");
    if (date) {
      put_byte(out, ' ');
      put_roff_argument(out, date);
    }
    put_byte(out, '\n');
  } else if (format == SKRIB_FORMAT_LATEX) {
    put(out, latex_preamble);
    put(out, "\\begin{document}\n\n");
  }
}

// Closes what skrib_standalone_head opened for the same format. The strings are static, and the
// empty one lets callers append the foot without a test.
const char *skrib_standalone_foot(int format) {
  return format == SKRIB_FORMAT_HTML    ? "</body>\n</html>\n"
         : format == SKRIB_FORMAT_LATEX ? "\n\\end{document}\n"
                                        : "";
}

char *skrib_render_html_standalone(skrib_node *root, int options, const char *title,
                                   const char *css_url) {
  if (!root)
    return nullptr;
  // The head, the body and a title taken from a heading all use the tree's own allocator, so the
  // caller frees the result with that one.
  skrib_mem_allocator *mem = skrib_node_mem(root);
  char *owned;
  const char *shown = choose_title(root, title, &owned);
  skrib_strbuf out;
  skrib_strbuf_init(mem, &out, 256);
  skrib_standalone_head(&out, SKRIB_FORMAT_HTML, shown, css_url, nullptr, nullptr);
  // The head already holds an escaped copy of the title, so the heading's text is no longer
  // needed.
  if (owned)
    mem->free(owned);
  return finish(&out, skrib_render_html(root, options), mem,
                skrib_standalone_foot(SKRIB_FORMAT_HTML));
}

// Works like the HTML version, but section and date go to the head only and width to the body
// only.
char *skrib_render_man_standalone(skrib_node *root, int options, int width, const char *title,
                                  const char *section, const char *date) {
  if (!root)
    return nullptr;
  skrib_mem_allocator *mem = skrib_node_mem(root);
  char *owned;
  const char *shown = choose_title(root, title, &owned);
  skrib_strbuf out;
  skrib_strbuf_init(mem, &out, 256);
  skrib_standalone_head(&out, SKRIB_FORMAT_MAN, shown, nullptr, section, date);
  if (owned)
    mem->free(owned);
  return finish(&out, skrib_render_man(root, options, width), mem,
                skrib_standalone_foot(SKRIB_FORMAT_MAN));
}

// No title is looked for, because the LaTeX head does not use one.
char *skrib_render_latex_standalone(skrib_node *root, int options, int width) {
  if (!root)
    return nullptr;
  skrib_mem_allocator *mem = skrib_node_mem(root);
  skrib_strbuf out;
  // The first size has room for the preamble and the 18 bytes of \begin{document} and its two
  // newlines, so the head fits without growing the buffer.
  skrib_strbuf_init(mem, &out, static_cast<int32_t>(latex_preamble.size()) + 64);
  skrib_standalone_head(&out, SKRIB_FORMAT_LATEX, "", nullptr, nullptr, nullptr);
  return finish(&out, skrib_render_latex(root, options, width), mem,
                skrib_standalone_foot(SKRIB_FORMAT_LATEX));
}
