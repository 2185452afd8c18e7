// Front matter at the top of a document.
#include "front_matter.h"

#include "../foundation/chars.h"
#include "line_state.h"

namespace {

// "---" (opening or closing) or "..." (closing only), then only spaces.
bool is_fence_line(const unsigned char *s, int32_t length, bool closing) {
  if (length < 3)
    return false;
  const unsigned char c = s[0];
  if (!(c == '-' || (closing && c == '.')) || s[1] != c || s[2] != c)
    return false;
  // A fourth dash, a tab or any text after the three bytes fails here: "---  " is a fence, "----"
  // and "--- x" are not.
  for (int32_t i = 3; i < length; i++)
    if (s[i] != ' ')
      return false;
  return true;
}

void hold_line(skrib_parser *p, const unsigned char *bytes, int32_t length) {
  if (p->options & SKRIB_OPT_CHECK_UTF8)
    skrib_utf8_append_repaired(&p->front_matter, bytes, length);
  else
    skrib_strbuf_append(&p->front_matter, bytes, length);
  // The LF goes in even after an empty line, so skrib_front_matter_give_up can cut the buffer back
  // into the same lines.
  skrib_strbuf_append_byte(&p->front_matter, '\n');
}

// The held lines after the opening one become the front matter node.
void close_front_matter(skrib_parser *p, int32_t closing_length) {
  skrib_strbuf *held = &p->front_matter;
  skrib_strbuf_drop_front(held, p->front_matter_start);
  skrib_node *node =
      skrib_node_alloc_in(skrib::blocks::pool_owner(p), p->allocator, SKRIB_NODE_FRONT_MATTER);
  node->length = held->length;
  // A closing line right after the opening one leaves length 0, and the node then has null data.
  node->data = held->length > 0 ? skrib_strbuf_take(held) : nullptr;
  skrib_strbuf_release(held);
  node->start_line = 1;
  node->start_column = 1;
  // The closing line was counted before this call, so line_number is already its own.
  node->end_line = p->line_number;
  node->end_column = closing_length;
  skrib_node_link_last_child(p->root, node);
}

} // namespace

bool skrib_front_matter_take_line(skrib_parser *p, const unsigned char *bytes, int32_t length) {
  if (p->front_matter_state == SKRIB_FRONT_MATTER_FIRST) {
    if (!is_fence_line(bytes, length, false)) {
      // The line is not counted here, since the block phase counts it in reset_line_state.
      p->front_matter_state = SKRIB_FRONT_MATTER_NONE;
      return false;
    }
    p->front_matter_state = SKRIB_FRONT_MATTER_GATHER;
    hold_line(p, bytes, length);
    // The opening line's size with its LF, 4 for "---": what close_front_matter drops from the
    // front.
    p->front_matter_start = p->front_matter.length;
    p->line_number++;
    p->prev_line_length = length;
    return true;
  }
  // A line taken here never reaches reset_line_state or end_line, so its number and length are
  // recorded now.
  p->line_number++;
  p->prev_line_length = length;
  if (is_fence_line(bytes, length, true)) {
    p->front_matter_state = SKRIB_FRONT_MATTER_NONE;
    close_front_matter(p, length);
  } else {
    hold_line(p, bytes, length);
  }
  return true;
}

void skrib_front_matter_give_up(skrib_parser *p) {
  // Must precede the replay, or skrib_process_line would offer the lines back to be held again.
  p->front_matter_state = SKRIB_FRONT_MATTER_NONE;
  // The replay counts each line afresh from 1.
  p->line_number = 0;
  // The held lines were repaired already; repairing again changes nothing.
  skrib_strbuf held = p->front_matter;
  skrib_strbuf_init(p->allocator, &p->front_matter, 0);
  int32_t begin = 0;
  // "---\na\n" is replayed as begin 0, length 3, then begin 4, length 1.
  for (int32_t i = 0; i < held.length; i++) {
    if (held.data[i] == '\n') {
      skrib_process_line(p, held.data + begin, i - begin);
      begin = i + 1;
    }
  }
  skrib_strbuf_release(&held);
}
