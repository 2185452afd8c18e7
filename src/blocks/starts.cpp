// Block starts: what the rest of a line opens below the matched container.
#include <cstring>

#include "../foundation/chars.h"
#include "../scanners/scanners.h"
#include "footnotes.h"
#include "line_state.h"
#include "table.h"

namespace skrib::blocks {

namespace {

constexpr int32_t max_fence_size = 255;
constexpr int max_list_digits = 9;

// A start either opens a block or does not apply (the next start is tried).
struct start_result {
  skrib_node *opened;
};

constexpr start_result not_applicable = {nullptr};

start_result opened(skrib_node *node) { return {node}; }

start_result start_block_quote(skrib_parser *p, skrib_node *container) {
  int32_t at = p->first_nonspace;
  if (p->current_line.data[at] != '>')
    return not_applicable;
  advance_past_marker(p, 1);
  consume_one_blank_column(p);
  return opened(add_block(p, container, SKRIB_NODE_BLOCK_QUOTE, at + 1));
}

start_result start_atx_heading(skrib_parser *p, skrib_node *container) {
  int32_t at = p->first_nonspace;
  if (p->current_line.data[at] != '#')
    return not_applicable;
  int32_t length = skrib_scan_at(skrib_scan_atx_heading_start, line_slice(p), at);
  if (length == 0)
    return not_applicable;
  int8_t level = 0;
  while (p->current_line.data[at + level] == '#')
    level++;
  advance_bytes(p, at + length - p->offset);
  skrib_node *heading = add_block(p, container, SKRIB_NODE_HEADING, at + 1);
  heading->as.heading.heading_level = level;
  heading->as.heading.is_setext = false;
  heading->as.heading.content_offset = length;
  return opened(heading);
}

start_result start_fenced_code(skrib_parser *p, skrib_node *container) {
  int32_t at = p->first_nonspace;
  const unsigned char *s = p->current_line.data;
  // Most lines that begin with a backtick open a code span, not a fence.
  if ((s[at] != '`' && s[at] != '~') || s[at + 1] != s[at] || s[at + 2] != s[at])
    return not_applicable;
  int32_t length = skrib_scan_at(skrib_scan_open_code_fence, line_slice(p), at);
  if (length == 0)
    return not_applicable;
  skrib_node *code = add_block(p, container, SKRIB_NODE_CODE_BLOCK, at + 1);
  code->as.code.is_fenced = true;
  code->as.code.fence_byte = p->current_line.data[at];
  // Longer fences close like a 255-character one.
  code->as.code.fence_size =
      static_cast<uint8_t>(length > max_fence_size ? max_fence_size : length);
  // In columns: a container marker may have taken part of a tab before it.
  code->as.code.fence_indent = static_cast<uint8_t>(p->indent);
  code->as.code.fence_info = nullptr;
  advance_bytes(p, at + length - p->offset);
  return opened(code);
}

start_result start_html_block(skrib_parser *p, skrib_node *container, int32_t kind) {
  skrib_node *html = add_block(p, container, SKRIB_NODE_HTML_BLOCK, p->first_nonspace + 1);
  html->as.html_block_kind = kind;
  return opened(html);
}

start_result start_html_block_1_to_6(skrib_parser *p, skrib_node *container) {
  if (p->current_line.data[p->first_nonspace] != '<')
    return not_applicable;
  int32_t kind = skrib_scan_at(skrib_scan_html_block_start, line_slice(p), p->first_nonspace);
  if (kind == 0)
    return not_applicable;
  return start_html_block(p, container, kind);
}

// The paragraph turns into the heading in place, keeping its start.
start_result start_setext_heading(skrib_parser *p, skrib_node *paragraph) {
  unsigned char c = p->current_line.data[p->first_nonspace];
  if (c != '=' && c != '-')
    return not_applicable;
  int32_t level = skrib_scan_at(skrib_scan_setext_underline, line_slice(p), p->first_nonspace);
  if (level == 0)
    return not_applicable;
  // After nothing but definitions there is no paragraph to underline, and
  // the line may still be a thematic break or a list item.
  if (!skrib_take_leading_definitions(p))
    return not_applicable;
  paragraph->type = SKRIB_NODE_HEADING;
  paragraph->as.heading.content_offset = 0;
  paragraph->as.heading.heading_level = static_cast<int8_t>(level);
  paragraph->as.heading.is_setext = true;
  advance_bytes(p, p->current_line.length - 1 - p->offset);
  return opened(paragraph);
}

start_result start_html_block_7(skrib_parser *p, skrib_node *container) {
  if (p->current_line.data[p->first_nonspace] != '<')
    return not_applicable;
  if (skrib_scan_at(skrib_scan_html_block_start_7, line_slice(p), p->first_nonspace) == 0)
    return not_applicable;
  return start_html_block(p, container, 7);
}

// A failed walk records where it stopped: a later pass whose first_nonspace
// lies before that byte would fail there again.
start_result start_thematic_break(skrib_parser *p, skrib_node *container) {
  int32_t at = p->first_nonspace;
  if (p->thematic_break_limit > at)
    return not_applicable;
  const unsigned char *s = p->current_line.data;
  unsigned char rule = s[at];
  if (rule != '*' && rule != '-' && rule != '_') {
    p->thematic_break_limit = at;
    return not_applicable;
  }
  int32_t count = 1;
  int32_t pos = at + 1;
  for (;; pos++) {
    unsigned char c = s[pos];
    if (c == rule)
      count++;
    else if (c != ' ' && c != '\t')
      break;
  }
  if (!is_line_end(s[pos]) || count < 3) {
    p->thematic_break_limit = pos;
    return not_applicable;
  }
  skrib_node *rule_node = add_block(p, container, SKRIB_NODE_THEMATIC_BREAK, at + 1);
  advance_bytes(p, p->current_line.length - 1 - p->offset);
  return opened(rule_node);
}

// The marker's length in bytes, or 0 when the line has no list marker at
// first_nonspace.
int32_t read_list_marker(skrib_parser *p, bool interrupts_paragraph, skrib_list_props *marker) {
  const unsigned char *s = p->current_line.data;
  int32_t at = p->first_nonspace;
  int32_t length = 0;
  *marker = {};
  unsigned char c = s[at];
  if ((c == '*' || c == '+' || c == '-') && skrib_ascii_is_space(s[at + 1])) {
    length = 1;
    marker->list_type = SKRIB_BULLET_LIST;
    marker->bullet_byte = c;
  } else if (skrib_ascii_is_digit(c)) {
    int32_t start = 0;
    int digits = 0;
    while (digits < max_list_digits && skrib_ascii_is_digit(s[at + digits])) {
      start = start * 10 + (s[at + digits] - '0');
      digits++;
    }
    unsigned char delim = s[at + digits];
    if ((delim != '.' && delim != ')') || !skrib_ascii_is_space(s[at + digits + 1]))
      return 0;
    if (interrupts_paragraph && start != 1)
      return 0;
    length = digits + 1;
    marker->list_type = SKRIB_ORDERED_LIST;
    marker->list_start = start;
    marker->list_delim = delim == '.' ? SKRIB_PERIOD_DELIM : SKRIB_PAREN_DELIM;
  } else {
    return 0;
  }
  if (interrupts_paragraph) {
    int32_t pos = at + length;
    while (s[pos] == ' ' || s[pos] == '\t')
      pos++;
    if (is_line_end(s[pos]))
      return 0;
  }
  return length;
}

// Up to 4 columns after the marker belong to it; more, or none before the
// line end, leave one column and give the rest to the item's content.
int32_t consume_marker_padding(skrib_parser *p, int32_t marker_length) {
  int32_t saved_offset = p->offset;
  int32_t saved_column = p->column;
  bool saved_partly = p->tab_partly_consumed;
  int32_t columns = 0;
  while (columns < 6 && consume_one_blank_column(p))
    columns++;
  if (columns >= 1 && columns <= 4 && !is_line_end(p->current_line.data[p->offset]))
    return marker_length + columns;
  p->offset = saved_offset;
  p->column = saved_column;
  p->tab_partly_consumed = saved_partly;
  if (columns >= 1)
    consume_one_blank_column(p);
  return marker_length + 1;
}

bool same_list_kind(const skrib_list_props &a, const skrib_list_props &b) {
  return a.list_type == b.list_type && a.list_delim == b.list_delim &&
         a.bullet_byte == b.bullet_byte;
}

start_result start_list_item(skrib_parser *p, skrib_node *container) {
  skrib_list_props marker;
  int32_t at = p->first_nonspace;
  bool after_paragraph = container->type == SKRIB_NODE_PARAGRAPH;
  int32_t marker_length = read_list_marker(p, after_paragraph, &marker);
  // Definitions are no paragraph: an item that could not interrupt one may
  // follow them.
  if (marker_length == 0 && after_paragraph && read_list_marker(p, false, &marker) > 0 &&
      !skrib_take_leading_definitions(p))
    marker_length = read_list_marker(p, false, &marker);
  if (marker_length == 0)
    return not_applicable;
  int32_t indent = p->indent;
  advance_past_marker(p, marker_length);
  marker.marker_width = consume_marker_padding(p, marker_length);
  marker.marker_indent = indent;

  if (container->type != SKRIB_NODE_LIST || !same_list_kind(container->as.list, marker)) {
    container = add_block(p, container, SKRIB_NODE_LIST, at + 1);
    container->as.list = marker;
  }
  // Items go straight into their list, which add_block would close.
  skrib_node *item = skrib_node_alloc_in(pool_owner(p), p->allocator, SKRIB_NODE_ITEM);
  item->flags |= SKRIB_FLAG_OPEN;
  item->start_line = p->line_number;
  item->end_line = p->line_number;
  item->start_column = at + 1;
  item->as.list = marker;
  skrib_node_link_last_child(container, item);
  return opened(item);
}

// "[^label]:" opens a definition; its content starts after the blanks that
// follow, and its later lines are indented four columns.
start_result start_footnote_definition(skrib_parser *p, skrib_node *container) {
  const int32_t at = p->first_nonspace;
  const unsigned char *s = p->current_line.data + at;
  const int32_t length = skrib_footnote_marker_length(s, p->current_line.length - at);
  if (length == 0)
    return not_applicable;
  skrib_node *def = add_block(p, container, SKRIB_NODE_FOOTNOTE_DEFINITION, at + 1);
  const int32_t label_length = length - 4;
  auto *label = static_cast<unsigned char *>(
      p->allocator->realloc(nullptr, static_cast<size_t>(label_length) + 1));
  memcpy(label, s + 2, static_cast<size_t>(label_length));
  label[label_length] = 0;
  def->as.footnote.label = label;
  skrib_footnotes_define(p->footnotes, def);
  advance_bytes(p, at + length - p->offset);
  advance_to_nonspace(p);
  return opened(def);
}

start_result start_indented_code(skrib_parser *p, skrib_node *container, bool lazy_possible) {
  if (lazy_possible || p->blank)
    return not_applicable;
  advance_columns(p, 4);
  skrib_node *code = add_block(p, container, SKRIB_NODE_CODE_BLOCK, p->offset + 1);
  return opened(code);
}

// Every start but indented code, in order of precedence. The first byte
// decides which starts can apply at all; the rest are not tried.
start_result try_starts(skrib_parser *p, skrib_node *container, bool lazy_possible) {
  start_result r = not_applicable;
  switch (p->current_line.data[p->first_nonspace]) {
  case '>':
    return start_block_quote(p, container);
  case '#':
    return start_atx_heading(p, container);
  case '`':
  case '~':
    return start_fenced_code(p, container);
  case '<':
    r = start_html_block_1_to_6(p, container);
    // Like a paragraph, a table's rows go on past a line that opens a tag.
    if (r.opened || container->type == SKRIB_NODE_PARAGRAPH ||
        container->type == SKRIB_NODE_TABLE || lazy_possible)
      return r;
    return start_html_block_7(p, container);
  case '=':
    if (container->type == SKRIB_NODE_PARAGRAPH && container != p->root)
      return start_setext_heading(p, container);
    return r;
  case '-':
    // A caller's root keeps its type.
    if (container->type == SKRIB_NODE_PARAGRAPH && container != p->root) {
      r = start_setext_heading(p, container);
      if (r.opened)
        return r;
    }
    [[fallthrough]];
  case '*':
  case '_':
    r = start_thematic_break(p, container);
    if (r.opened)
      return r;
    [[fallthrough]];
  case '+':
  case '0':
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
  case '6':
  case '7':
  case '8':
  case '9':
    return start_list_item(p, container);
  case '[':
    if (p->options & SKRIB_OPT_FOOTNOTES)
      return start_footnote_definition(p, container);
    return r;
  default:
    return r;
  }
}

bool takes_lines(const skrib_node *node) {
  return node->type == SKRIB_NODE_CODE_BLOCK || node->type == SKRIB_NODE_PARAGRAPH ||
         node->type == SKRIB_NODE_HEADING || node->type == SKRIB_NODE_TABLE;
}

} // namespace

skrib_node *start_new_blocks(skrib_parser *p, skrib_node *container) {
  bool lazy_possible = p->current->type == SKRIB_NODE_PARAGRAPH;
  while (container->type != SKRIB_NODE_CODE_BLOCK && container->type != SKRIB_NODE_HTML_BLOCK) {
    locate_nonspace(p);
    start_result r = p->indent <= 3 ? try_starts(p, container, lazy_possible)
                                    : start_indented_code(p, container, lazy_possible);
    // Tables are tried after every other start, so that a line such as
    // "- | -" still opens a list item.
    if (!r.opened && p->indent <= 3 && container->type == SKRIB_NODE_PARAGRAPH &&
        (p->options & SKRIB_OPT_TABLE))
      r.opened = skrib_table_try_start(p, container);
    if (!r.opened)
      break;
    container = r.opened;
    if (takes_lines(container))
      break;
    lazy_possible = false;
  }
  return container;
}

} // namespace skrib::blocks
