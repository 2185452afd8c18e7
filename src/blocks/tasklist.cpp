// Task list items: the marker that opens an item's first paragraph.
#include "tasklist.h"

namespace {

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

} // namespace

void skrib_tasklist_take_marker_at(skrib_parser *parser, skrib_node *paragraph) {
  skrib_node *item = paragraph->parent;
  if (!item || item->type != SKRIB_NODE_ITEM || item->first_child != paragraph)
    return;
  skrib_strbuf *content = &parser->content;
  const unsigned char *s = content->data;
  const int32_t n = content->length;
  if (n < 3 || s[0] != '[' || s[2] != ']')
    return;
  uint8_t state;
  if (s[1] == ' ')
    state = SKRIB_TASK_UNCHECKED;
  else if (s[1] == 'x' || s[1] == 'X')
    state = SKRIB_TASK_CHECKED;
  else
    return;
  // Content ends in a line ending, so the marker is always followed by one
  // of these when it stands alone.
  int32_t end = 3;
  if (end < n && !is_blank(s[end]) && s[end] != '\n' && s[end] != '\r')
    return;
  while (end < n && is_blank(s[end]))
    end++;
  if (end < n && s[end] == '\r')
    end++;
  if (end < n && s[end] == '\n')
    end++;
  skrib_strbuf_drop_front(content, end);
  item->as.list.task_state = state;
}
