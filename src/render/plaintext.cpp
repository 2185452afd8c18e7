// Plain text through the layout engine: the words a reader sees, each block
// on lines of its own, without markup, markers or escapes.
#include "layout.h"

namespace {

bool is_tight_item(const skrib_node *node) {
  const skrib_node *list = node && node->type == SKRIB_NODE_ITEM ? node->parent : nullptr;
  return list && list->type == SKRIB_NODE_LIST && list->as.list.list_tight;
}

// The items of a tight list follow each other without blank lines; the
// blocks of a block quote inside such an item keep theirs.
void track_tight_list(skrib_layout *layout, const skrib_node *node, skrib_event_type event) {
  const skrib_node *parent = node->parent;
  if (parent && parent->type == SKRIB_NODE_ITEM)
    layout->tight_item = is_tight_item(parent);
  else if (event == SKRIB_EVENT_ENTER && parent && parent->type == SKRIB_NODE_BLOCK_QUOTE)
    layout->tight_item = false;
  else if (event == SKRIB_EVENT_EXIT && node->type == SKRIB_NODE_LIST)
    layout->tight_item = false;
}

void put_text(skrib_layout *layout, const char *text) {
  const bool wrap = layout->width > 0 && !(layout->options & SKRIB_OPT_NO_BREAKS);
  skrib_layout_write(layout, text, wrap, SKRIB_ESC_NONE);
}

void render_soft_break(skrib_layout *layout, int options) {
  if (options & SKRIB_OPT_HARD_BREAKS)
    skrib_layout_newline(layout);
  else if (layout->width == 0 && !(options & SKRIB_OPT_NO_BREAKS))
    skrib_layout_newline(layout);
  else
    put_text(layout, " ");
}

int render_node(skrib_layout *layout, skrib_node *node, skrib_event_type event, int options) {
  track_tight_list(layout, node, event);
  const bool entering = event == SKRIB_EVENT_ENTER;
  switch (node->type) {
  case SKRIB_NODE_LIST:
    // A list stands apart from the block before it even when its items
    // do not: the blank line asked for goes out before they can lower it.
    if (entering && !layout->tight_item)
      skrib_layout_write(layout, "", false, SKRIB_ESC_NONE);
    else if (!entering)
      skrib_layout_blank_line(layout);
    break;
  case SKRIB_NODE_PARAGRAPH:
  case SKRIB_NODE_HEADING:
  case SKRIB_NODE_BLOCK_QUOTE:
  case SKRIB_NODE_CUSTOM_BLOCK:
    if (!entering)
      skrib_layout_blank_line(layout);
    break;
  case SKRIB_NODE_FOOTNOTE_DEFINITION:
    // Numbered notes, at the end, each opened by its mark.
    if (node->as.footnote.number <= 0)
      return 0;
    if (entering) {
      skrib_layout_blank_line(layout);
      char mark[16];
      snprintf(mark, sizeof mark, "[%d] ", static_cast<int>(node->as.footnote.number));
      put_text(layout, mark);
      layout->at_content_start = true;
    } else {
      skrib_layout_blank_line(layout);
    }
    break;
  case SKRIB_NODE_FOOTNOTE_REFERENCE: {
    char mark[16];
    snprintf(mark, sizeof mark, "[%d]", static_cast<int>(node->as.footnote.number));
    put_text(layout, mark);
    break;
  }
  case SKRIB_NODE_ITEM:
    if (!entering)
      skrib_layout_newline(layout);
    else if (node->as.list.task_state != SKRIB_TASK_NONE)
      skrib_layout_write(layout, node->as.list.task_state == SKRIB_TASK_CHECKED ? "[x] " : "[ ] ",
                         false, SKRIB_ESC_NONE);
    break;
  // A table is a line per row with its cells apart by tabs.
  case SKRIB_NODE_TABLE:
    if (!entering)
      skrib_layout_blank_line(layout);
    break;
  case SKRIB_NODE_TABLE_ROW:
    if (!entering)
      skrib_layout_newline(layout);
    break;
  case SKRIB_NODE_TABLE_CELL:
    if (entering && node->prev)
      skrib_layout_write(layout, "\t", false, SKRIB_ESC_NONE);
    break;
  case SKRIB_NODE_CODE_BLOCK:
    skrib_layout_write(layout, skrib_node_get_literal(node), false, SKRIB_ESC_NONE);
    skrib_layout_blank_line(layout);
    break;
  case SKRIB_NODE_THEMATIC_BREAK:
    skrib_layout_blank_line(layout);
    break;
  case SKRIB_NODE_TEXT:
  case SKRIB_NODE_CODE:
  case SKRIB_NODE_MATH:
    put_text(layout, skrib_node_get_literal(node));
    break;
  case SKRIB_NODE_SOFTBREAK:
    render_soft_break(layout, options);
    break;
  case SKRIB_NODE_LINEBREAK:
    skrib_layout_newline(layout);
    break;
  default:
    // Raw HTML and the custom nodes' texts are markup of another format;
    // emphasis, links and images leave their text.
    break;
  }
  return 1;
}

// Never called: every write is in the unescaped mode.
void escape_char(skrib_layout *layout, skrib_escape_mode, int32_t c, unsigned char) {
  skrib_layout_put_char(layout, c);
}

} // namespace

void skrib_plaintext_setup(skrib_text_renderer *r, skrib_mem_allocator *, skrib_node *, int,
                           int *) {
  *r = {escape_char, render_node, nullptr, nullptr, nullptr};
}

char *skrib_render_plaintext(skrib_node *root, int options, int width) {
  if (!root)
    return nullptr;
  return skrib_layout_render(root, options, width, escape_char, render_node, nullptr);
}
