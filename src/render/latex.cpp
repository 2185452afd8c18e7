// LaTeX document bodies through the layout engine; environments do the
// indenting, so the line prefix stays empty.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../foundation/chars.h"
#include "../scanners/scanners.h"
#include "../tree/iter.h"
#include "layout.h"
#include "link_forms.h"
#include "note_refs.h"

namespace {

// A numbered note, kept in order of number.
struct latex_note {
  int32_t number;
  char *text; // with its trailing line ends cut; NULL until written
  // The note holding the first written reference: its index, or one of
  // the owner_ values.
  int32_t owner;
  // The first note it holds and the next held by the same owner (-1: none).
  int32_t first_owned;
  int32_t next_owned;
  bool carried; // a reference in the body has written the text
};

constexpr int32_t owner_body = -1;    // the body
constexpr int32_t owner_none = -2;    // no reference is written
constexpr int32_t owner_unknown = -3; // a note that is none of the kept ones

struct latex_state {
  skrib_list_counters lists;
  bool wrap; // wrappable writes may break
  // Sized by the notes present, never by their numbers, which a program may
  // set to anything.
  latex_note *notes;
  int32_t note_count;
  int32_t *note_queue;    // room for the notes to write after a body reference
  const skrib_node *note; // the note whose text is being written
};

latex_state *state_of(skrib_layout *layout) {
  return static_cast<latex_state *>(layout->renderer_state);
}

void put(skrib_layout *layout, const char *text, skrib_escape_mode mode = SKRIB_ESC_NONE) {
  skrib_layout_write(layout, text, false, mode);
}

void put_wrappable(skrib_layout *layout, const char *text) {
  skrib_layout_write(layout, text, state_of(layout)->wrap, SKRIB_ESC_TEXT);
}

void put_url(skrib_layout *layout, const char *url) { put(layout, url, SKRIB_ESC_LINK_DEST); }

// Code block text, in an alltt environment rather than verbatim: there only
// the backslash and braces need escaping, so a line reading \end{verbatim}
// cannot end the block early, and characters that TeX cannot read as they
// are can still be written. Link titles are never written, so their mode is
// free for this.
constexpr skrib_escape_mode verbatim_mode = SKRIB_ESC_LINK_TITLE;

using skrib::render::has_scheme;
using skrib::render::starts_with;

bool is_ordered(const skrib_node *list) { return list->as.list.list_type == SKRIB_ORDERED_LIST; }

// Lower-case roman numerals as TeX's \romannumeral writes them, which is
// how enumeration counters are named (enumi, enumii, ...).
void put_roman(skrib_layout *layout, int32_t n) {
  static constexpr struct {
    int32_t value;
    const char *digits;
  } steps[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
               {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  for (const auto &step : steps) {
    for (; n >= step.value; n -= step.value)
      put(layout, step.digits);
  }
}

// A list starting past 1 sets its level's counter. LaTeX itself has four
// levels of enumeration; the standalone preamble makes a counter for every
// further level, named the same way.
void set_list_counter(skrib_layout *layout, skrib_node *list) {
  const int32_t start = list->as.list.list_start;
  if (start < 2)
    return;
  const int32_t level = skrib_list_counters_ordered_level(&state_of(layout)->lists, list);
  if (level < 1)
    return;
  put(layout, "\\setcounter{enum");
  put_roman(layout, level);
  put(layout, "}{");
  char number[16];
  snprintf(number, sizeof number, "%d", start - 1);
  put(layout, number, SKRIB_ESC_TEXT);
  put(layout, "}");
  skrib_layout_newline(layout);
}

void render_list(skrib_layout *layout, skrib_node *list, bool entering) {
  skrib_list_counters *lists = &state_of(layout)->lists;
  const char *environment = is_ordered(list) ? "enumerate" : "itemize";
  if (entering) {
    skrib_list_counters_enter_list(lists, list);
    put(layout, "\\begin{");
    put(layout, environment);
    put(layout, "}");
    skrib_layout_newline(layout);
    set_list_counter(layout, list);
  } else {
    skrib_list_counters_exit_list(lists, list);
    put(layout, "\\end{");
    put(layout, environment);
    put(layout, "}");
    skrib_layout_blank_line(layout);
  }
}

// Identifiers the parser makes hold only letters, marks, numbers, '-' and
// '_'; one set by hand, or a link's fragment, may hold anything, so any other
// ASCII byte, and any byte of no valid UTF-8 sequence, goes out as ':' and
// two hex digits, from which no control sequence can be made.
void put_identifier(skrib_layout *layout, const unsigned char *id, int32_t length) {
  int32_t run = 0;
  for (int32_t i = 0; i < length;) {
    const unsigned char c = id[i];
    int32_t code_point;
    const int32_t n = c >= 0x80 ? skrib_utf8_decode(id + i, length - i, &code_point) : 1;
    if (n > 1 || skrib_ascii_is_letter(c) || skrib_ascii_is_digit(c) || c == '-' || c == '_') {
      i += n;
      continue;
    }
    skrib_layout_write_n(layout, reinterpret_cast<const char *>(id + run), i - run, false,
                         SKRIB_ESC_NONE);
    char hex[4];
    snprintf(hex, sizeof hex, ":%02X", c);
    put(layout, hex);
    run = ++i;
  }
  skrib_layout_write_n(layout, reinterpret_cast<const char *>(id + run), length - run, false,
                       SKRIB_ESC_NONE);
}

void put_identifier(skrib_layout *layout, const unsigned char *id) {
  put_identifier(layout, id, static_cast<int32_t>(strlen(reinterpret_cast<const char *>(id))));
}

int hex_value(unsigned char c) {
  if (skrib_ascii_is_digit(c))
    return c - '0';
  c = static_cast<unsigned char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A link to "#id" names a heading's target. The parser percent-encodes the
// destination, a heading's identifier is not: the fragment is decoded first,
// so that both are written alike.
void put_fragment(skrib_layout *layout, const char *fragment) {
  skrib_strbuf id;
  skrib_strbuf_init(layout->allocator, &id, 0);
  for (const char *p = fragment; *p; p++) {
    const int high = *p == '%' ? hex_value(static_cast<unsigned char>(p[1])) : -1;
    const int low = high >= 0 ? hex_value(static_cast<unsigned char>(p[2])) : -1;
    if (low >= 0) {
      skrib_strbuf_append_byte(&id, high * 16 + low);
      p += 2;
    } else {
      skrib_strbuf_append_byte(&id, static_cast<unsigned char>(*p));
    }
  }
  put_identifier(layout, id.data, id.length);
  skrib_strbuf_release(&id);
}

// Opens the link by kind and leaves exactly one brace open for the exit;
// returns 0 when the link text is already written as the URL.
int open_link(skrib_layout *layout, skrib_node *link) {
  const char *url = skrib_node_get_url(link);
  if (url[0] == '#') {
    put(layout, "\\protect\\hyperlink{");
    put_fragment(layout, url + 1);
    put(layout, "}{");
    return 1;
  }
  if (!*url || !has_scheme(url)) {
    put(layout, "{");
    return 1;
  }
  if (*skrib_node_get_title(link)) {
    put(layout, "\\href{");
    put_url(layout, url);
    put(layout, "}{");
    return 1;
  }
  skrib_consolidate_text_nodes(link->first_child);
  if (!link->first_child) {
    put(layout, "{");
    return 1;
  }
  const char *literal = skrib_node_get_literal(link->first_child);
  const bool mailto = starts_with(url, "mailto:");
  if (literal && strcmp(literal, mailto ? url + 7 : url) == 0) {
    if (!mailto) {
      put(layout, "\\url{");
      put_url(layout, url);
      return 0;
    }
    put(layout, "\\href{");
    put_url(layout, url);
    put(layout, "}\\nolinkurl{");
    return 1;
  }
  put(layout, "\\href{");
  put_url(layout, url);
  put(layout, "}{");
  return 1;
}

const char *sectioning_command(int level) {
  switch (level) {
  case 1:
    return "\\section";
  case 2:
    return "\\subsection";
  case 3:
    return "\\subsubsection";
  case 4:
    return "\\paragraph";
  case 5:
    return "\\subparagraph";
  default:
    return "";
  }
}

void render_soft_break(skrib_layout *layout, int options) {
  if (options & SKRIB_OPT_HARD_BREAKS) {
    put(layout, "\\\\");
    skrib_layout_newline(layout);
  } else if (layout->width == 0 && !(options & SKRIB_OPT_NO_BREAKS)) {
    skrib_layout_newline(layout);
  } else {
    put_wrappable(layout, " ");
  }
}

void render_code_block(skrib_layout *layout, skrib_node *node) {
  skrib_layout_newline(layout);
  put(layout, "\\begin{alltt}");
  skrib_layout_newline(layout);
  put(layout, skrib_node_get_literal(node), verbatim_mode);
  skrib_layout_newline(layout);
  put(layout, "\\end{alltt}");
  skrib_layout_blank_line(layout);
}

void render_custom_block(skrib_layout *layout, skrib_node *node, bool entering) {
  skrib_layout_newline(layout);
  put(layout, entering ? skrib_node_get_on_enter(node) : skrib_node_get_on_exit(node));
  skrib_layout_newline(layout);
}

// A sibling of a row in a tree built by hand need not be a row.
bool is_header_row(const skrib_node *node) {
  return node && node->type == SKRIB_NODE_TABLE_ROW && node->as.table_row.is_header;
}

// Columns are l, c or r (l for none); a rule closes the header rows.
void render_table_part(skrib_layout *layout, skrib_node *node, bool entering) {
  switch (node->type) {
  case SKRIB_NODE_TABLE:
    if (entering) {
      skrib_layout_blank_line(layout);
      put(layout, "\\begin{tabular}{");
      for (int32_t c = 0; c < node->as.table.columns; c++) {
        const int align = node->as.table.alignments[c];
        put(layout, align == SKRIB_ALIGN_CENTER ? "c" : align == SKRIB_ALIGN_RIGHT ? "r" : "l");
      }
      put(layout, "}");
      skrib_layout_newline(layout);
      layout->no_wrap = true;
    } else {
      layout->no_wrap = false;
      put(layout, "\\end{tabular}");
      skrib_layout_blank_line(layout);
    }
    break;
  case SKRIB_NODE_TABLE_ROW:
    if (!entering) {
      put(layout, " \\\\");
      if (node->as.table_row.is_header && !is_header_row(node->next)) {
        skrib_layout_newline(layout);
        put(layout, "\\hline");
      }
      skrib_layout_newline(layout);
    }
    break;
  default: // a cell
    if (entering && node->prev)
      put(layout, " & ");
    break;
  }
}

void render_footnote_reference(skrib_layout *layout, const skrib_node *ref);

int render_node(skrib_layout *layout, skrib_node *node, skrib_event_type event, int options) {
  const bool entering = event == SKRIB_EVENT_ENTER;
  switch (node->type) {
  case SKRIB_NODE_BLOCK_QUOTE:
    if (entering) {
      put(layout, "\\begin{quote}");
      skrib_layout_newline(layout);
    } else {
      put(layout, "\\end{quote}");
      skrib_layout_blank_line(layout);
    }
    break;
  case SKRIB_NODE_LIST:
    render_list(layout, node, entering);
    break;
  case SKRIB_NODE_FOOTNOTE_DEFINITION:
    // Notes are written at their first reference.
    return node == state_of(layout)->note ? 1 : 0;
  case SKRIB_NODE_FOOTNOTE_REFERENCE:
    render_footnote_reference(layout, node);
    break;
  case SKRIB_NODE_ITEM:
    if (!entering)
      skrib_layout_newline(layout);
    else if (node->as.list.task_state == SKRIB_TASK_UNCHECKED)
      put(layout, "\\item[\\fbox{\\phantom{x}}] ");
    else if (node->as.list.task_state == SKRIB_TASK_CHECKED)
      put(layout, "\\item[\\fbox{x}] ");
    else
      put(layout, "\\item ");
    break;
  case SKRIB_NODE_TABLE:
  case SKRIB_NODE_TABLE_ROW:
  case SKRIB_NODE_TABLE_CELL:
    render_table_part(layout, node, entering);
    break;
  case SKRIB_NODE_CODE_BLOCK:
    render_code_block(layout, node);
    break;
  case SKRIB_NODE_CUSTOM_BLOCK:
    render_custom_block(layout, node, entering);
    break;
  case SKRIB_NODE_PARAGRAPH:
    if (!entering)
      skrib_layout_blank_line(layout);
    break;
  case SKRIB_NODE_HEADING:
    if (entering) {
      put(layout, sectioning_command(skrib_node_get_heading_level(node)));
      put(layout, "{");
    } else {
      put(layout, "}");
      // The target lets links to "#id" (\hyperlink) reach the heading.
      if (const unsigned char *id = node->as.heading.id) {
        put(layout, "\\label{");
        put_identifier(layout, id);
        put(layout, "}\\hypertarget{");
        put_identifier(layout, id);
        put(layout, "}{}");
      }
      skrib_layout_blank_line(layout);
    }
    break;
  case SKRIB_NODE_THEMATIC_BREAK:
    skrib_layout_blank_line(layout);
    put(layout, "\\begin{center}\\rule{0.5\\linewidth}{0.4pt}\\end{center}");
    skrib_layout_blank_line(layout);
    break;
  case SKRIB_NODE_TEXT:
    put_wrappable(layout, skrib_node_get_literal(node));
    break;
  case SKRIB_NODE_SOFTBREAK:
    render_soft_break(layout, options);
    break;
  case SKRIB_NODE_LINEBREAK:
    put(layout, "\\\\");
    skrib_layout_newline(layout);
    break;
  case SKRIB_NODE_CODE:
    put(layout, "\\texttt{");
    put(layout, skrib_node_get_literal(node), SKRIB_ESC_TEXT);
    put(layout, "}");
    break;
  case SKRIB_NODE_MATH:
    // Math is LaTeX already.
    put(layout, node->as.math.display ? "\\[" : "$");
    put(layout, skrib_node_get_literal(node));
    put(layout, node->as.math.display ? "\\]" : "$");
    break;
  case SKRIB_NODE_CUSTOM_INLINE:
    put(layout, entering ? skrib_node_get_on_enter(node) : skrib_node_get_on_exit(node));
    break;
  case SKRIB_NODE_EMPH:
    put(layout, entering ? "\\emph{" : "}");
    break;
  case SKRIB_NODE_STRONG:
    put(layout, entering ? "\\textbf{" : "}");
    break;
  case SKRIB_NODE_LINK:
    if (entering)
      return open_link(layout, node);
    put(layout, "}");
    break;
  case SKRIB_NODE_IMAGE:
    if (entering) {
      put(layout, "\\protect\\includegraphics{");
      put_url(layout, skrib_node_get_url(node));
      put(layout, "}");
      return 0;
    }
    break;
  default:
    // Strike keeps only its text; raw HTML leaves nothing.
    break;
  }
  return 1;
}

// The escaped form of c in text, or NULL to write it unchanged.
const char *latex_escape(int32_t c, unsigned char next) {
  switch (c) {
  case '"':
    return "\\textquotedbl{}";
  case '#':
    return "\\#";
  case '%':
    return "\\%";
  case '&':
    return "\\&";
  case '{':
    return "\\{";
  case '}':
    return "\\}";
  case '$':
    return "\\$";
  case '_':
    return "\\_";
  case '\'':
    return "\\textquotesingle{}";
  case '-':
    // Keeps a run of hyphens from ligating into a dash.
    return next == '-' ? "-{}" : nullptr;
  case '<':
    return "\\textless{}";
  case '>':
    return "\\textgreater{}";
  case '[':
    return "{[}";
  case ']':
    return "{]}";
  case '\\':
    return "\\textbackslash{}";
  case '^':
    return "\\^{}";
  case '|':
    return "\\textbar{}";
  case '~':
    return "\\textasciitilde{}";
  case 0x00A0:
    return "~";
  case 0x2013:
    return "--";
  case 0x2014:
    return "---";
  case 0x2018:
    return "`";
  case 0x2019:
    return "'";
  case 0x201C:
    return "``";
  case 0x201D:
    return "''";
  case 0x2026:
    return "\\ldots{}";
  default:
    return nullptr;
  }
}

// TeX refuses control characters in its input; they are no text anyway.
bool is_control(int32_t c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

void put_percent_encoded(skrib_layout *layout, int32_t c) {
  unsigned char bytes[4];
  int n = 0;
  if (c < 0x80) {
    bytes[n++] = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    bytes[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
    bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
    bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    bytes[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
    bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  for (int i = 0; i < n; i++) {
    char escaped[8];
    snprintf(escaped, sizeof escaped, "\\%%%02X", bytes[i]);
    skrib_layout_put_ascii(layout, escaped);
  }
}

// URLs are read by hyperref, also inside the argument of another command,
// where TeX has already tokenized them: a percent sign or a hash would start
// a comment or a parameter there and must be escaped (hyperref drops the
// backslash), braces must stay balanced, and everything outside printable
// ASCII is percent-encoded as a URI has it. The rest is read as it stands.
void escape_url_char(skrib_layout *layout, int32_t c) {
  switch (c) {
  case '%':
    skrib_layout_put_ascii(layout, "\\%");
    return;
  case '#':
    skrib_layout_put_ascii(layout, "\\#");
    return;
  case '\\':
    // As browsers read a backslash in a web address.
    skrib_layout_put_ascii(layout, "/");
    return;
  case '{':
  case '}':
  case ' ':
    put_percent_encoded(layout, c);
    return;
  default:
    if (c > 0x20 && c < 0x7F)
      skrib_layout_put_char(layout, c);
    else
      put_percent_encoded(layout, c);
  }
}

void escape_char(skrib_layout *layout, skrib_escape_mode mode, int32_t c, unsigned char next) {
  if (mode == SKRIB_ESC_LINK_DEST) {
    escape_url_char(layout, c);
    return;
  }
  // LuaTeX stops at U+FFFD in its input: it is written by number.
  if (is_control(c) || c == skrib_replacement_code_point) {
    skrib_layout_put_ascii(layout, "\\char\"FFFD{}");
    return;
  }
  if (mode == verbatim_mode) {
    const char *escaped = c == '\\'  ? "\\textbackslash{}"
                          : c == '{' ? "\\{"
                          : c == '}' ? "\\}"
                                     : nullptr;
    if (escaped)
      skrib_layout_put_ascii(layout, escaped);
    else
      skrib_layout_put_char(layout, c);
    return;
  }
  const char *escaped = latex_escape(c, next);
  if (escaped)
    skrib_layout_put_ascii(layout, escaped);
  else
    skrib_layout_put_char(layout, c);
}

// The index of the note numbered number, or -1.
int32_t note_index(const latex_state *state, int32_t number) {
  int32_t low = 0, high = state->note_count;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (state->notes[mid].number < number)
      low = mid + 1;
    else
      high = mid;
  }
  return low < state->note_count && state->notes[low].number == number ? low : -1;
}

// The first reference written in the body carries its note, followed by the
// text of the notes first referenced inside that note, and inside those,
// each marked where its reference stands; every other reference is a mark.
// So each note's text is written once, and nothing nests.
void render_footnote_reference(skrib_layout *layout, const skrib_node *ref) {
  latex_state *state = state_of(layout);
  const int32_t n = ref->as.footnote.number;
  char mark[40];
  if (n < 1)
    return;
  const int32_t index = state->note ? -1 : note_index(state, n);
  latex_note *note = index >= 0 ? &state->notes[index] : nullptr;
  if (!note || note->owner != owner_body || note->carried || !note->text) {
    snprintf(mark, sizeof mark, "\\footnotemark[%d]", static_cast<int>(n));
    put(layout, mark);
    return;
  }
  note->carried = true;
  snprintf(mark, sizeof mark, "\\footnote[%d]{", static_cast<int>(n));
  put(layout, mark);
  put(layout, note->text);
  put(layout, "}");
  // The notes this one holds, then theirs: one pass over the owners per
  // level would be quadratic, so the queue walks the notes once each.
  int32_t *queue = state->note_queue;
  int32_t head = 0, tail = 0;
  queue[tail++] = index;
  while (head < tail) {
    const int32_t owner = queue[head++];
    for (int32_t m = state->notes[owner].first_owned; m >= 0; m = state->notes[m].next_owned) {
      snprintf(mark, sizeof mark, "\\footnotetext[%d]{", static_cast<int>(state->notes[m].number));
      put(layout, mark);
      put(layout, state->notes[m].text);
      put(layout, "}");
      queue[tail++] = m;
    }
  }
}

int compare_notes(const void *a, const void *b) {
  const int32_t x = static_cast<const latex_note *>(a)->number;
  const int32_t y = static_cast<const latex_note *>(b)->number;
  return (x > y) - (x < y);
}

// One entry per number of the numbered notes among parent's children.
void make_note_table(latex_state &state, skrib_mem_allocator *mem, const skrib_node *parent) {
  int32_t count = 0;
  for (const skrib_node *n = parent->first_child; n; n = n->next)
    count += skrib_is_numbered_note(n);
  if (count == 0)
    return;
  state.notes =
      static_cast<latex_note *>(mem->calloc(static_cast<size_t>(count), sizeof(latex_note)));
  int32_t i = 0;
  for (const skrib_node *n = parent->first_child; n; n = n->next)
    if (skrib_is_numbered_note(n))
      state.notes[i++].number = n->as.footnote.number;
  // Parsed notes come in order already; edited ones need not.
  qsort(state.notes, static_cast<size_t>(count), sizeof(latex_note), compare_notes);
  int32_t kept = 0;
  for (i = 0; i < count; i++)
    if (kept == 0 || state.notes[kept - 1].number != state.notes[i].number)
      state.notes[kept++] = {state.notes[i].number, nullptr, owner_none, -1, -1, false};
  state.note_count = kept;
  state.note_queue =
      static_cast<int32_t *>(mem->calloc(static_cast<size_t>(kept), sizeof(int32_t)));
}

// Writes each numbered note among parent's children once and learns which
// note holds each one's first written reference, walking walk_root (parent
// itself, or the document that holds it). Written block by block, the body
// is gone: cited says which notes it cites.
void write_notes(latex_state &state, skrib_mem_allocator *mem, skrib_node *parent,
                 const skrib_node *walk_root, const skrib_streamed_notes *cited, int options,
                 int width) {
  make_note_table(state, mem, parent);
  if (state.note_count == 0)
    return;
  if (cited)
    for (int32_t i = 0; i < state.note_count; i++) {
      const int32_t n = state.notes[i].number;
      if (n <= cited->count && cited->cited_in_body[n - 1])
        state.notes[i].owner = owner_body;
    }
  skrib_for_each_written_reference(
      walk_root, [&state](const skrib_node *ref, const skrib_node *note) {
        const int32_t index = note_index(&state, ref->as.footnote.number);
        if (index < 0 || state.notes[index].owner != owner_none)
          return;
        const int32_t owner = note ? note_index(&state, note->as.footnote.number) : owner_body;
        state.notes[index].owner = owner >= 0 || !note ? owner : owner_unknown;
      });
  for (skrib_node *n = parent->first_child; n; n = n->next) {
    const int32_t index =
        skrib_is_numbered_note(n) ? note_index(&state, n->as.footnote.number) : -1;
    if (index < 0 || state.notes[index].text)
      continue;
    state.note = n;
    char *text = skrib_layout_render(n, options, width, escape_char, render_node, &state);
    size_t len = strlen(text);
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == ' '))
      text[--len] = 0;
    state.notes[index].text = text;
  }
  state.note = nullptr;
  // Owned notes listed in number order under their owner.
  for (int32_t m = state.note_count - 1; m >= 0; m--) {
    latex_note &held = state.notes[m];
    // An owner numbers lower than what it holds in a parsed tree; an edited
    // tree that says otherwise must not make the writing loop.
    if (held.owner >= 0 && held.owner < m && held.text) {
      held.next_owned = state.notes[held.owner].first_owned;
      state.notes[held.owner].first_owned = m;
    }
  }
}

void release_notes(latex_state &state, skrib_mem_allocator *mem) {
  if (!state.notes)
    return;
  for (int32_t i = 0; i < state.note_count; i++)
    if (state.notes[i].text)
      mem->free(state.notes[i].text);
  mem->free(state.notes);
  mem->free(state.note_queue);
}

void release_state(void *state, skrib_mem_allocator *mem) {
  auto *latex = static_cast<latex_state *>(state);
  release_notes(*latex, mem);
  skrib_list_counters_release(&latex->lists);
  mem->free(latex);
}

} // namespace

void skrib_latex_setup(skrib_text_renderer *r, skrib_mem_allocator *mem, skrib_node *root,
                       int options, int *width, const skrib_streamed_notes *streamed) {
  auto *state = skrib_alloc<latex_state>(mem);
  skrib_list_counters_init(&state->lists, root);
  state->wrap = *width > 0 && !(options & SKRIB_OPT_NO_BREAKS);
  if (streamed)
    write_notes(*state, mem, streamed->parent, streamed->parent, streamed, options, *width);
  else
    write_notes(*state, mem, root, root, nullptr, options, *width);
  *r = {escape_char, render_node, nullptr, state, release_state};
}

char *skrib_render_latex(skrib_node *root, int options, int width) {
  if (!root)
    return nullptr;
  skrib_text_renderer r;
  skrib_latex_setup(&r, skrib_node_mem(root), root, options, &width);
  char *result = skrib_layout_render(root, options, width, r.escape_char, r.render_node, r.state,
                                     r.no_break_before);
  r.release(r.state, skrib_node_mem(root));
  return result;
}
