// Markdown output in the library's own dialect, through the layout engine.
#include <cstdio>
#include <cstring>

#include "../foundation/buffer_reserve.h"
#include "../foundation/chars.h"
#include "../scanners/scanners.h"
#include "../tree/iter.h"
#include "layout.h"
#include "link_forms.h"

namespace {

struct commonmark_state {
  skrib_list_counters lists;
  skrib_node *root;
  bool wrap; // wrappable writes may break
  // Tables: the cells written in the current row (where the current
  // cell's output began is held in the layout).
  int32_t row_cells;
  // A list of the document has just ended: the block after it, which does
  // not exist yet when it ends, decides whether a marker keeps them apart.
  bool document_list_ended;
};

commonmark_state *state_of(skrib_layout *layout) {
  return static_cast<commonmark_state *>(layout->renderer_state);
}

void put(skrib_layout *layout, const char *text, skrib_escape_mode mode = SKRIB_ESC_NONE) {
  skrib_layout_write(layout, text, false, mode);
}

void put_wrappable(skrib_layout *layout, const char *text,
                   skrib_escape_mode mode = SKRIB_ESC_NONE) {
  skrib_layout_write(layout, text, state_of(layout)->wrap, mode);
}

// Writes n copies of c without one allocation per run.
void put_repeated(skrib_layout *layout, char c, int32_t n) {
  char chunk[65];
  while (n > 0) {
    const int32_t k = n < 64 ? n : 64;
    memset(chunk, c, static_cast<size_t>(k));
    chunk[k] = 0;
    put(layout, chunk);
    n -= k;
  }
}

using skrib::render::has_scheme;
using skrib::render::starts_with;

bool list_is_tight(const skrib_node *list) {
  return list && list->type == SKRIB_NODE_LIST && list->as.list.list_tight;
}

// An item rendered without its list counts as not tight.
bool item_is_tight(const skrib_node *item) { return list_is_tight(item->parent); }

bool is_item(const skrib_node *node) { return node && node->type == SKRIB_NODE_ITEM; }

// The blocks inside a block quote or custom block of a tight item are not
// the item's own, so their blank lines stay; leaving such a container
// brings the item's tightness back.
void track_tight_list(skrib_layout *layout, skrib_node *node, skrib_event_type event) {
  const skrib_node *parent = node->parent;
  if (event == SKRIB_EVENT_ENTER) {
    if (is_item(parent))
      layout->tight_item = item_is_tight(parent);
    else if (parent && skrib_node_is_block(node) &&
             (parent->type == SKRIB_NODE_BLOCK_QUOTE || parent->type == SKRIB_NODE_CUSTOM_BLOCK))
      layout->tight_item = false;
  } else if (event == SKRIB_EVENT_EXIT) {
    if (is_item(parent))
      layout->tight_item = item_is_tight(parent);
    else if (node->type == SKRIB_NODE_LIST)
      layout->tight_item = false;
  }
}

// The text of `<dest>` must read back as the same link, so its first child
// (after merging adjacent texts) must spell the destination.
bool is_autolink(skrib_node *link) {
  const char *url = skrib_node_get_url(link);
  if (!*url || !has_scheme(url) || *skrib_node_get_title(link) || !link->first_child)
    return false;
  skrib_consolidate_text_nodes(link->first_child);
  const char *literal = skrib_node_get_literal(link->first_child);
  if (!literal)
    return false;
  const char *target = starts_with(url, "mailto:") ? url + 7 : url;
  return strcmp(literal, target) == 0;
}

bool is_bullet_item(const skrib_node *item) {
  const skrib_node *list = item->parent;
  return !list || list->type != SKRIB_NODE_LIST || list->as.list.list_type != SKRIB_ORDERED_LIST;
}

// A bullet list that opens an item starts on that item's marker line, where
// the two leading spaces of "  - " would count towards the outer item's
// content indentation, and the outer item would lose its later blocks. Its
// items all drop them, so that they stay siblings.
bool joins_outer_marker(const commonmark_state *state, const skrib_node *item) {
  const skrib_node *list = item->parent;
  return is_bullet_item(item) && list && list != state->root && !list->prev &&
         is_item(list->parent);
}

// The bullet of a list that joins its outer item's marker line, 0 for any
// other list. Joined lists alternate with the joined list outside them, as
// three hyphens alone on a line (nested items whose last is empty) would
// read as a thematic break.
char choose_bullet(const commonmark_state *state, const skrib_node *list,
                   const skrib_list_counter *outer) {
  if (list == state->root || list->prev || !is_item(list->parent) ||
      list->as.list.list_type == SKRIB_ORDERED_LIST)
    return 0;
  return outer && outer->bullet == '-' ? '*' : '-';
}

// Writes the marker and returns the indentation its content gets.
int32_t format_item_marker(const commonmark_state *state, skrib_node *item, int32_t number,
                           char *out, size_t size) {
  if (joins_outer_marker(state, item)) {
    const skrib_list_counter *top =
        skrib_list_counters_top(const_cast<skrib_list_counters *>(&state->lists));
    const char bullet = top && top->list == item->parent && top->bullet ? top->bullet : '-';
    snprintf(out, size, "%c ", bullet);
    return 2;
  }
  if (is_bullet_item(item)) {
    snprintf(out, size, "  - ");
    return 4;
  }
  const char *delim = item->parent->as.list.list_delim == SKRIB_PAREN_DELIM ? ")" : ".";
  return snprintf(out, size, "%d%s%s", number, delim, number < 10 ? "  " : " ");
}

void render_item(skrib_layout *layout, skrib_node *item, skrib_event_type event) {
  skrib_list_counters *lists = &state_of(layout)->lists;
  char marker[32];
  if (event == SKRIB_EVENT_ENTER) {
    const int32_t number = skrib_list_counters_enter_item(lists, item);
    const int32_t width = format_item_marker(state_of(layout), item, number, marker, sizeof marker);
    put(layout, marker);
    if (item->as.list.task_state != SKRIB_TASK_NONE)
      put(layout, item->as.list.task_state == SKRIB_TASK_CHECKED ? "[x] " : "[ ] ");
    layout->at_content_start = true;
    for (int32_t i = 0; i < width; i++)
      skrib_strbuf_append_byte(layout->line_prefix, ' ');
  } else {
    const int32_t number = skrib_list_counters_item_number(lists, item);
    const int32_t width = format_item_marker(state_of(layout), item, number, marker, sizeof marker);
    skrib_strbuf_truncate(layout->line_prefix, layout->line_prefix->length - width);
    // An empty item of a loose list has no paragraph to end with the blank
    // line that keeps the list loose.
    if (!item->first_child && item->parent && !item->parent->as.list.list_tight)
      skrib_layout_blank_line(layout);
    else
      skrib_layout_newline(layout);
  }
}

int32_t longest_backtick_run(const skrib_node *node) {
  int32_t longest = 0;
  int32_t run = 0;
  for (int32_t i = 0; i < node->length; i++) {
    run = node->data[i] == '`' ? run + 1 : 0;
    if (run > longest)
      longest = run;
  }
  return longest;
}

bool is_first_in_item(const skrib_node *node) { return !node->prev && is_item(node->parent); }

void render_code_block(skrib_layout *layout, skrib_node *node) {
  if (!is_first_in_item(node))
    skrib_layout_blank_line(layout);
  const char *info = skrib_node_get_fence_info(node);
  const char fence_char = strchr(info, '`') ? '~' : '`';
  int32_t fence_length = longest_backtick_run(node) + 1;
  if (fence_length < 3)
    fence_length = 3;
  put_repeated(layout, fence_char, fence_length);
  put(layout, " ");
  put(layout, info);
  skrib_layout_newline(layout);
  put(layout, skrib_node_get_literal(node));
  skrib_layout_newline(layout);
  put_repeated(layout, fence_char, fence_length);
  skrib_layout_blank_line(layout);
}

// The smallest backtick count that no run of exactly that many in the
// literal could close early; runs of 32 or more are not considered.
int32_t code_span_ticks(const skrib_node *node) {
  constexpr int32_t max_ticks = 32;
  bool seen[max_ticks + 1] = {};
  int32_t run = 0;
  for (int32_t i = 0; i <= node->length; i++) {
    if (i < node->length && node->data[i] == '`') {
      run++;
      continue;
    }
    if (run > 0 && run < max_ticks)
      seen[run] = true;
    run = 0;
  }
  int32_t k = 1;
  while (k < max_ticks && seen[k])
    k++;
  return k;
}

bool code_span_needs_padding(const char *literal, size_t n) {
  if (n == 0 || literal[0] == '`' || literal[n - 1] == '`')
    return true;
  if (literal[0] != ' ' || literal[n - 1] != ' ')
    return false;
  return strspn(literal, " ") != n;
}

void render_code_span(skrib_layout *layout, skrib_node *node) {
  const char *literal = skrib_node_get_literal(node);
  const int32_t ticks = code_span_ticks(node);
  const bool pad = code_span_needs_padding(literal, strlen(literal));
  put_repeated(layout, '`', ticks);
  if (pad)
    put(layout, " ");
  put_wrappable(layout, literal);
  if (pad)
    put(layout, " ");
  put_repeated(layout, '`', ticks);
}

void render_soft_break(skrib_layout *layout, int options) {
  if (options & SKRIB_OPT_HARD_BREAKS) {
    put(layout, "  ");
    skrib_layout_newline(layout);
  } else if (layout->no_wrap) {
    put_wrappable(layout, " ");
  } else if (layout->width == 0 && !(options & SKRIB_OPT_NO_BREAKS)) {
    skrib_layout_newline(layout);
    layout->lazy_line = true;
  } else {
    put_wrappable(layout, " ");
  }
}

// Nothing but the line's markers would stand before the break: two spaces
// or a bare line end there read back as a blank line that ends the
// paragraph, so such a break is written as a backslash.
bool break_opens_line(const skrib_layout *layout) {
  return layout->pending_newlines > 0 || layout->at_line_start || layout->at_content_start;
}

void render_line_break(skrib_layout *layout, int options) {
  if (break_opens_line(layout))
    put(layout, "\\");
  else if (!(options & SKRIB_OPT_HARD_BREAKS))
    put(layout, "  ");
  skrib_layout_newline(layout);
  layout->lazy_line = true;
}

void render_link_end(skrib_layout *layout, skrib_node *node, bool image) {
  put(layout, "](");
  put(layout, skrib_node_get_url(node), SKRIB_ESC_LINK_DEST);
  const char *title = skrib_node_get_title(node);
  if (*title) {
    if (image)
      put_wrappable(layout, " \"");
    else
      put(layout, " \"");
    put(layout, title, SKRIB_ESC_LINK_TITLE);
    put(layout, "\"");
  }
  put(layout, ")");
}

int render_link(skrib_layout *layout, skrib_node *node, skrib_event_type event) {
  const bool entering = event == SKRIB_EVENT_ENTER;
  if (is_autolink(node)) {
    if (entering) {
      const char *url = skrib_node_get_url(node);
      put(layout, "<");
      put(layout, starts_with(url, "mailto:") ? url + 7 : url);
      put(layout, ">");
      return 0;
    }
    return 1;
  }
  if (entering)
    put(layout, "[");
  else
    render_link_end(layout, node, false);
  return 1;
}

void render_heading(skrib_layout *layout, skrib_node *node, bool entering) {
  if (entering) {
    int level = node->as.heading.heading_level;
    put_repeated(layout, '#', level);
    put(layout, " ");
    layout->at_content_start = true;
    layout->no_wrap = true;
  } else {
    layout->no_wrap = false;
    skrib_layout_blank_line(layout);
  }
}

// A break that opens an item goes on the marker line, drawn with a
// character no bullet uses: otherwise the whole line, markers included,
// would read as one thematic break, and so would the markers of nested
// bullet items left alone on their line.
void render_thematic_break(skrib_layout *layout, skrib_node *node) {
  if (is_first_in_item(node)) {
    put(layout, "_____");
  } else {
    skrib_layout_blank_line(layout);
    put(layout, "-----");
  }
  skrib_layout_blank_line(layout);
}

// A tag that opens a paragraph's line must not end up alone on it after a
// wrap: such a line starts an HTML block. The space after it stays.
void render_inline_html(skrib_layout *layout, skrib_node *node) {
  const bool opens_line = layout->at_content_start || layout->pending_newlines > 0;
  put(layout, skrib_node_get_literal(node));
  if (opens_line)
    layout->keep_until = layout->output->length;
}

void render_block_quote(skrib_layout *layout, bool entering) {
  if (entering) {
    put(layout, "> ");
    layout->at_content_start = true;
    skrib_strbuf_append_cstr(layout->line_prefix, "> ");
  } else {
    skrib_strbuf_truncate(layout->line_prefix, layout->line_prefix->length - 2);
    skrib_layout_blank_line(layout);
  }
}

// Two lists in a row would otherwise read back as one.
void separate_lists(skrib_layout *layout) {
  skrib_layout_newline(layout);
  put(layout, "<!-- end list -->");
  skrib_layout_blank_line(layout);
}

bool is_document_child(const skrib_node *node) {
  return node->parent && node->parent->type == SKRIB_NODE_DOCUMENT;
}

// Nothing is written between a list's end and the next event, the start of
// the block after it, so its marker goes there.
void follow_document_list(skrib_layout *layout, const skrib_node *node, skrib_event_type event) {
  commonmark_state *state = state_of(layout);
  if (!state->document_list_ended)
    return;
  state->document_list_ended = false;
  if (event == SKRIB_EVENT_ENTER && node->type == SKRIB_NODE_LIST && is_document_child(node))
    separate_lists(layout);
}

void render_list(skrib_layout *layout, skrib_node *node, bool entering) {
  skrib_list_counters *lists = &state_of(layout)->lists;
  if (entering) {
    const char bullet = choose_bullet(state_of(layout), node, skrib_list_counters_top(lists));
    skrib_list_counters_enter_list(lists, node);
    skrib_list_counters_top(lists)->bullet = bullet;
    return;
  }
  skrib_list_counters_exit_list(lists, node);
  if (node != state_of(layout)->root && is_document_child(node))
    state_of(layout)->document_list_ended = true;
  else if (node->next && node->next->type == SKRIB_NODE_LIST)
    separate_lists(layout);
}

void render_custom(skrib_layout *layout, skrib_node *node, bool entering, bool block) {
  if (block)
    skrib_layout_blank_line(layout);
  put(layout, entering ? skrib_node_get_on_enter(node) : skrib_node_get_on_exit(node));
  if (block)
    skrib_layout_blank_line(layout);
}

int32_t table_width(const skrib_node *table) {
  int32_t columns = table->as.table.columns;
  int32_t cells = 0;
  if (table->first_child)
    for (const skrib_node *c = table->first_child->first_child; c; c = c->next)
      cells++;
  return cells > columns ? cells : columns;
}

// The delimiter row; a built table may have more header cells than columns.
void put_delimiter_row(skrib_layout *layout, const skrib_node *table) {
  const int32_t columns = table_width(table);
  put(layout, "|");
  for (int32_t c = 0; c < columns; c++) {
    const int align = c < table->as.table.columns ? table->as.table.alignments[c] : 0;
    put(layout, align == SKRIB_ALIGN_LEFT     ? " :-- |"
                : align == SKRIB_ALIGN_CENTER ? " :-: |"
                : align == SKRIB_ALIGN_RIGHT  ? " --: |"
                                              : " --- |");
  }
}

// Every row starts and ends with a pipe, so no cell text can open a block.
// The first row is the header whatever it says, since a pipe table has one;
// rows are padded to the header's width.
void render_table_part(skrib_layout *layout, skrib_node *node, bool entering) {
  commonmark_state *state = state_of(layout);
  if (node->type == SKRIB_NODE_TABLE) {
    if (entering) {
      if (!is_first_in_item(node))
        skrib_layout_blank_line(layout);
      layout->no_wrap = true;
    } else {
      layout->no_wrap = false;
      skrib_layout_blank_line(layout);
    }
    return;
  }
  const skrib_node *table = node->parent;
  if (node->type == SKRIB_NODE_TABLE_ROW) {
    if (entering) {
      if (node->prev)
        skrib_layout_newline(layout);
      put(layout, "|");
      state->row_cells = 0;
      return;
    }
    const int32_t width = table && table->type == SKRIB_NODE_TABLE ? table_width(table) : 0;
    for (; state->row_cells < width; state->row_cells++)
      put(layout, "  |");
    if (!node->prev && table && table->type == SKRIB_NODE_TABLE) {
      skrib_layout_newline(layout);
      put_delimiter_row(layout, table);
    }
    return;
  }
  // A cell: "\|" in any of its text reads back as "|" before anything else.
  skrib_strbuf *out = layout->output;
  if (entering) {
    put(layout, " ");
    layout->hold_from = out->length;
    return;
  }
  const int32_t cell_start = layout->hold_from >= 0 ? layout->hold_from : out->length;
  layout->hold_from = -1;
  int32_t pipes = 0;
  for (int32_t i = cell_start; i < out->length; i++)
    pipes += out->data[i] == '|';
  if (pipes > 0) {
    const int32_t old_length = out->length;
    skrib_strbuf_reserve_extra(out, pipes);
    out->length += pipes;
    out->data[out->length] = 0;
    for (int32_t from = old_length - 1, to = out->length - 1; from >= cell_start; from--) {
      out->data[to--] = out->data[from];
      if (out->data[from] == '|')
        out->data[to--] = '\\';
    }
    layout->column += pipes;
  }
  put(layout, " |");
  state->row_cells++;
}

// "[^label]: " and the blocks, their later lines indented four columns.
void render_footnote_definition(skrib_layout *layout, skrib_node *note, bool entering) {
  constexpr int32_t indent = 4;
  if (entering) {
    if (!is_first_in_item(note))
      skrib_layout_blank_line(layout);
    put(layout, "[^");
    put(layout, skrib_node_get_footnote_label(note));
    put(layout, "]: ");
    layout->at_content_start = true;
    for (int32_t i = 0; i < indent; i++)
      skrib_strbuf_append_byte(layout->line_prefix, ' ');
  } else {
    skrib_strbuf_truncate(layout->line_prefix, layout->line_prefix->length - indent);
    skrib_layout_blank_line(layout);
  }
}

// Verbatim between two "---" lines; it parses back as front matter only as
// the document's first block, where the parser puts it.
void render_front_matter(skrib_layout *layout, skrib_node *node) {
  put(layout, "---");
  skrib_layout_newline(layout);
  if (node->length > 0) {
    put(layout, skrib_node_get_literal(node));
    skrib_layout_newline(layout);
  }
  put(layout, "---");
  skrib_layout_blank_line(layout);
}

int render_node(skrib_layout *layout, skrib_node *node, skrib_event_type event, int options) {
  follow_document_list(layout, node, event);
  track_tight_list(layout, node, event);
  const bool entering = event == SKRIB_EVENT_ENTER;
  switch (node->type) {
  case SKRIB_NODE_BLOCK_QUOTE:
    render_block_quote(layout, entering);
    break;
  case SKRIB_NODE_LIST:
    render_list(layout, node, entering);
    break;
  case SKRIB_NODE_ITEM:
    render_item(layout, node, event);
    break;
  case SKRIB_NODE_CODE_BLOCK:
    render_code_block(layout, node);
    break;
  case SKRIB_NODE_HTML_BLOCK:
    // Like a code block, it may start on the item's marker line: after a
    // blank line there the item's content would begin one column in.
    if (!is_first_in_item(node))
      skrib_layout_blank_line(layout);
    put(layout, skrib_node_get_literal(node));
    skrib_layout_blank_line(layout);
    break;
  case SKRIB_NODE_CUSTOM_BLOCK:
    render_custom(layout, node, entering, true);
    break;
  case SKRIB_NODE_PARAGRAPH:
    layout->lazy_paragraph = entering;
    layout->lazy_line = false;
    if (!entering)
      skrib_layout_blank_line(layout);
    break;
  case SKRIB_NODE_HEADING:
    render_heading(layout, node, entering);
    break;
  case SKRIB_NODE_THEMATIC_BREAK:
    render_thematic_break(layout, node);
    break;
  case SKRIB_NODE_TABLE:
  case SKRIB_NODE_TABLE_ROW:
  case SKRIB_NODE_TABLE_CELL:
    render_table_part(layout, node, entering);
    break;
  case SKRIB_NODE_FRONT_MATTER:
    render_front_matter(layout, node);
    break;
  case SKRIB_NODE_TEXT:
    put_wrappable(layout, skrib_node_get_literal(node), SKRIB_ESC_TEXT);
    break;
  case SKRIB_NODE_SOFTBREAK:
    render_soft_break(layout, options);
    break;
  case SKRIB_NODE_LINEBREAK:
    render_line_break(layout, options);
    break;
  case SKRIB_NODE_CODE:
    render_code_span(layout, node);
    break;
  case SKRIB_NODE_FOOTNOTE_DEFINITION:
    render_footnote_definition(layout, node, entering);
    break;
  case SKRIB_NODE_FOOTNOTE_REFERENCE:
    put(layout, "[^");
    put(layout, skrib_node_get_footnote_label(node));
    put(layout, "]");
    break;
  case SKRIB_NODE_MATH:
    // Verbatim: the content holds no run that would have closed it sooner.
    put(layout, node->as.math.display ? "$$" : "$");
    put(layout, skrib_node_get_literal(node));
    put(layout, node->as.math.display ? "$$" : "$");
    break;
  case SKRIB_NODE_HTML_INLINE:
    render_inline_html(layout, node);
    break;
  case SKRIB_NODE_CUSTOM_INLINE:
    render_custom(layout, node, entering, false);
    break;
  case SKRIB_NODE_EMPH:
    put(layout, "_");
    break;
  case SKRIB_NODE_STRONG:
    put(layout, "*");
    break;
  case SKRIB_NODE_STRIKE:
    put(layout, "~");
    break;
  case SKRIB_NODE_LINK:
    return render_link(layout, node, event);
  case SKRIB_NODE_IMAGE:
    if (entering)
      put(layout, "![");
    else
      render_link_end(layout, node, true);
    break;
  default:
    break;
  }
  return 1;
}

void put_escaped(skrib_layout *layout, int32_t c) {
  skrib_layout_put_ascii(layout, "\\");
  skrib_layout_put_char(layout, c);
}

bool after_digit(const skrib_layout *layout) {
  const skrib_strbuf *out = layout->output;
  return out->length > 0 && skrib_ascii_is_digit(out->data[out->length - 1]);
}

void escape_link_dest(skrib_layout *layout, int32_t c) {
  if (skrib_ascii_is_space(c)) {
    char hex[4];
    snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned>(c));
    skrib_layout_put_ascii(layout, hex);
  } else if (c && strchr("<>`()\\", c)) {
    put_escaped(layout, c);
  } else {
    skrib_layout_put_char(layout, c);
  }
}

void escape_link_title(skrib_layout *layout, int32_t c) {
  if (c && strchr("\"<>\\`", c))
    put_escaped(layout, c);
  else
    skrib_layout_put_char(layout, c);
}

// Whether c in ordinary text could start or end markup where it stands.
bool text_needs_escape(const skrib_layout *layout, int32_t c, unsigned char next) {
  // The tilde opens strikethrough in this dialect, so it is escaped like
  // the other emphasis delimiters.
  if (c && strchr("#*<>[\\]_`~", c))
    return true;
  if (c == '!')
    return next == 0 || next == '[';
  if (c == '&')
    return skrib_ascii_is_letter(next);
  if (c == '$')
    return (layout->options & SKRIB_OPT_MATH) != 0;
  if (layout->options & SKRIB_OPT_SMART_PUNCT) {
    if ((c == '-' && next == '-') || (c == '.' && next == '.') || c == '"' || c == '\'')
      return true;
  }
  if (layout->at_content_start) {
    if (c == '+' || c == '-' || c == '=')
      return !after_digit(layout);
    if (c == ')' || c == '.')
      return after_digit(layout) && (next == 0 || skrib_ascii_is_space(next));
  }
  return false;
}

void escape_char(skrib_layout *layout, skrib_escape_mode mode, int32_t c, unsigned char next) {
  if (c > 127) {
    skrib_layout_put_char(layout, c);
    return;
  }
  if (mode == SKRIB_ESC_LINK_DEST) {
    escape_link_dest(layout, c);
    return;
  }
  if (mode == SKRIB_ESC_LINK_TITLE) {
    escape_link_title(layout, c);
    return;
  }
  if (c < 32) {
    char reference[16];
    snprintf(reference, sizeof reference, "&#%d;", static_cast<int>(c));
    skrib_layout_put_ascii(layout, reference);
  } else if (text_needs_escape(layout, c, next)) {
    put_escaped(layout, c);
  } else {
    skrib_layout_put_char(layout, c);
  }
}

void release_state(void *state, skrib_mem_allocator *mem) {
  auto *cm = static_cast<commonmark_state *>(state);
  skrib_list_counters_release(&cm->lists);
  mem->free(cm);
}

} // namespace

void skrib_commonmark_setup(skrib_text_renderer *r, skrib_mem_allocator *mem, skrib_node *root,
                            int options, int *width) {
  if (options & SKRIB_OPT_HARD_BREAKS)
    *width = 0;
  auto *state = skrib_alloc<commonmark_state>(mem);
  skrib_list_counters_init(&state->lists, root);
  state->root = root;
  state->wrap = *width > 0 && !(options & (SKRIB_OPT_NO_BREAKS | SKRIB_OPT_HARD_BREAKS));
  // A wrapped line starting with one of these, unescaped, could open a
  // block (a list item, a setext underline, a quote, a fence, ...); code
  // span content is written unescaped.
  *r = {escape_char, render_node, "-+=*#>`~<_", state, release_state};
}

char *skrib_render_commonmark(skrib_node *root, int options, int width) {
  if (!root)
    return nullptr;
  skrib_text_renderer r;
  skrib_commonmark_setup(&r, skrib_node_mem(root), root, options, &width);
  char *result = skrib_layout_render(root, options, width, r.escape_char, r.render_node, r.state,
                                     r.no_break_before);
  r.release(r.state, skrib_node_mem(root));
  return result;
}
