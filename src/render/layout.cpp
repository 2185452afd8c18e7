// Line prefixes, line-end requests and wrapping for the text renderers.
#include "layout.h"

#include <cstring>

#include "../foundation/chars.h"
#include "../tree/iter.h"

namespace {

void append_prefix(skrib_layout *layout) {
  skrib_strbuf_append(layout->output, layout->line_prefix->data, layout->line_prefix->length);
}

// Whether anything has been written, kept or handed on.
bool made_output(const skrib_layout *layout) {
  return layout->wrote_any || layout->output->length > 0;
}

void mark_line_start(skrib_layout *layout) {
  layout->column = 0;
  layout->break_pos = 0;
  layout->at_line_start = true;
  layout->at_content_start = true;
  layout->prefix_written = false;
}

// Line feeds already at the end of the output, or the start of the output
// itself, count towards the request; only the missing ones are appended.
void carry_out_requests(skrib_layout *layout) {
  const int wanted = layout->pending_newlines;
  if (wanted <= 0)
    return;
  layout->pending_newlines = 0;
  if (wanted > 1)
    layout->lazy_line = false;
  skrib_strbuf *out = layout->output;
  int have = 0;
  if (!made_output(layout))
    have = wanted;
  while (have < wanted && have < out->length && out->data[out->length - 1 - have] == '\n')
    have++;
  // The blank line between two blocks carries the container markers, also
  // when a line feed already in the output opened it (a literal's last
  // line feed): without them the blank line would end a block quote.
  if (have > 0 && have < wanted)
    append_prefix(layout);
  for (int i = have; i < wanted; i++) {
    skrib_strbuf_append_byte(out, '\n');
    if (i + 1 < wanted)
      append_prefix(layout);
  }
  mark_line_start(layout);
}

bool prefix_may_be_lazy(const skrib_layout *layout) {
  return layout->line_prefix->length >= SKRIB_LAZY_PREFIX_LENGTH;
}

void write_prefix_once(skrib_layout *layout) {
  if (!layout->at_line_start || layout->prefix_written)
    return;
  const bool lazy = layout->lazy_line && prefix_may_be_lazy(layout);
  layout->lazy_line = false;
  layout->prefix_written = true;
  if (lazy) {
    layout->column = 0;
    return;
  }
  append_prefix(layout);
  layout->column = layout->line_prefix->length;
}

// Moves the bytes after the space at break_pos to a new line, in place.
void wrap_at_break(skrib_layout *layout) {
  skrib_strbuf *out = layout->output;
  const bool lazy = layout->lazy_paragraph && prefix_may_be_lazy(layout);
  const int32_t prefix_length = lazy ? 0 : layout->line_prefix->length;
  const int32_t space = layout->break_pos;
  const int32_t tail_length = out->length - space - 1;
  const int32_t new_length = space + 1 + prefix_length + tail_length;
  skrib_strbuf_grow(out, new_length);
  memmove(out->data + space + 1 + prefix_length, out->data + space + 1,
          static_cast<size_t>(tail_length));
  out->data[space] = '\n';
  if (prefix_length > 0)
    memcpy(out->data + space + 1, layout->line_prefix->data, static_cast<size_t>(prefix_length));
  out->length = new_length;
  out->data[new_length] = 0;
  layout->column = prefix_length + tail_length;
  layout->break_pos = 0;
  layout->at_line_start = false;
  layout->at_content_start = false;
  layout->prefix_written = true;
}

bool in_set(const char *set, unsigned char c) { return c && set && strchr(set, c); }

// A renderer that names bytes which must not begin a wrapped line has the
// written byte after the break point checked as well, because it may come
// from a later write (text after a soft break or a link's destination) or
// from an escaping mode the space could not see. A break with nothing after
// it yet waits for that byte.
bool may_wrap_at_break(const skrib_layout *layout) {
  const char *set = layout->no_break_before;
  if (!set)
    return true;
  const skrib_strbuf *out = layout->output;
  if (layout->break_pos + 1 >= out->length)
    return false;
  const unsigned char next = out->data[layout->break_pos + 1];
  return !skrib_ascii_is_digit(next) && !in_set(set, next);
}

void wrap_if_needed(skrib_layout *layout) {
  if (layout->width > 0 && layout->column > layout->width && !layout->at_line_start &&
      layout->break_pos > 0 && may_wrap_at_break(layout))
    wrap_at_break(layout);
}

// Writes one space and the spaces after it as a single possible break point;
// returns where the text continues. No break before a digit, which could
// start a line that reads as an ordered list marker; unescaped text is also
// held to the renderer's bytes here.
const unsigned char *write_break_space(skrib_layout *layout, const unsigned char *p,
                                       const unsigned char *end, skrib_escape_mode mode) {
  const int32_t noted = layout->output->length;
  skrib_strbuf_append_byte(layout->output, ' ');
  layout->column++;
  layout->at_line_start = false;
  layout->at_content_start = false;
  while (p < end && *p == ' ')
    p++;
  const unsigned char next = p < end ? *p : 0;
  const bool held = mode == SKRIB_ESC_NONE && in_set(layout->no_break_before, next);
  if (!skrib_ascii_is_digit(next) && !held && noted > layout->keep_until)
    layout->break_pos = noted;
  return p;
}

void start_new_line_in_text(skrib_layout *layout) {
  skrib_strbuf_append_byte(layout->output, '\n');
  mark_line_start(layout);
}

// Hands on the output that nothing looks at again: all but the last two
// bytes (line-end requests count the line feeds there, and escaping reads
// the byte before), never the space of a break point that wrapping may
// still turn into a line feed or what is after it, nor what the renderer
// holds. Offsets into the output move with it; a break point stays above 0,
// which means none.
void flush_kept(skrib_layout *layout) {
  skrib_strbuf *out = layout->output;
  int32_t n = out->length - 2;
  if (layout->break_pos > 0 && layout->break_pos - 1 < n)
    n = layout->break_pos - 1;
  if (layout->hold_from >= 0 && layout->hold_from < n)
    n = layout->hold_from;
  if (n <= 0)
    return;
  layout->wrote_any = true;
  skrib_sink_flush(layout->sink, out, n);
  if (layout->break_pos > 0)
    layout->break_pos -= n;
  if (layout->hold_from >= 0)
    layout->hold_from -= n;
  if (layout->keep_until >= 0)
    layout->keep_until = layout->keep_until >= n ? layout->keep_until - n : -1;
}

inline void flush_if_full(skrib_layout *layout) {
  if (layout->sink && layout->output->length >= layout->sink->threshold)
    flush_kept(layout);
}

// Undoes a 0 from render_node so that the node's exit is still delivered:
// resetting to the exit of the last child makes the node's exit come next.
void skip_children(skrib_iter *iter, skrib_node *node) {
  if (skrib_iter_is_leaf(node->type) || !node->last_child)
    return;
  skrib_iter_reset(iter, node->last_child, SKRIB_EVENT_EXIT);
}

} // namespace

void skrib_layout_newline(skrib_layout *layout) {
  if (layout->pending_newlines < 1)
    layout->pending_newlines = 1;
}

void skrib_layout_blank_line(skrib_layout *layout) {
  if (layout->pending_newlines < 2)
    layout->pending_newlines = 2;
}

void skrib_layout_put_ascii(skrib_layout *layout, const char *text) {
  const size_t n = strlen(text);
  skrib_strbuf_append(layout->output, reinterpret_cast<const unsigned char *>(text),
                      static_cast<int32_t>(n));
  layout->column += static_cast<int>(n);
}

void skrib_layout_put_char(skrib_layout *layout, int32_t code_point) {
  skrib_utf8_append_code_point(code_point, layout->output);
  layout->column++;
}

void skrib_layout_write(skrib_layout *layout, const char *text, bool wrap, skrib_escape_mode mode) {
  skrib_layout_write_n(layout, text, static_cast<int32_t>(strlen(text)), wrap, mode);
}

void skrib_layout_write_n(skrib_layout *layout, const char *text, int32_t length, bool wrap,
                          skrib_escape_mode mode) {
  const bool breaks = wrap && !layout->no_wrap;
  if (layout->tight_item && layout->pending_newlines == 2)
    layout->pending_newlines = 1;
  carry_out_requests(layout);
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + length;
  while (p < end) {
    write_prefix_once(layout);
    int32_t code_point;
    int32_t n = skrib_utf8_decode(p, static_cast<int32_t>(end - p), &code_point);
    const bool valid = n > 0;
    if (!valid) {
      // Text is never cut short: each byte that starts no valid sequence
      // stands for one U+FFFD, and the text goes on after it.
      code_point = skrib_replacement_code_point;
      n = 1;
    }
    if (code_point == ' ' && breaks) {
      if (layout->at_line_start) {
        p++;
        continue;
      }
      p = write_break_space(layout, p + 1, end, mode);
      wrap_if_needed(layout);
      continue;
    }
    if (mode == SKRIB_ESC_NONE) {
      if (code_point == '\n') {
        start_new_line_in_text(layout);
        p++;
        continue;
      }
      if (valid)
        skrib_strbuf_append(layout->output, p, n);
      else
        skrib_utf8_append_code_point(code_point, layout->output);
      layout->column++;
    } else {
      layout->escape_char(layout, mode, code_point, p + n < end ? p[n] : 0);
    }
    layout->at_line_start = false;
    layout->at_content_start = layout->at_content_start && code_point >= '0' && code_point <= '9';
    wrap_if_needed(layout);
    flush_if_full(layout);
    p += n;
  }
}

void skrib_layout_open(skrib_layout *layout, skrib_mem_allocator *mem, int options, int width,
                       const skrib_text_renderer *renderer, skrib_render_sink *sink) {
  *layout = skrib_layout{};
  auto *output = skrib_alloc<skrib_strbuf>(mem);
  auto *line_prefix = skrib_alloc<skrib_strbuf>(mem);
  skrib_strbuf_init(mem, output, sink ? SKRIB_SINK_THRESHOLD + SKRIB_SINK_THRESHOLD / 4 : 0);
  skrib_strbuf_init(mem, line_prefix, 0);
  layout->options = options;
  layout->allocator = mem;
  layout->output = output;
  layout->line_prefix = line_prefix;
  layout->width = width;
  layout->at_line_start = true;
  layout->at_content_start = true;
  layout->escape_char = renderer->escape_char;
  layout->render_node = renderer->render_node;
  layout->renderer_state = renderer->state;
  layout->no_break_before = renderer->no_break_before;
  layout->keep_until = -1;
  layout->sink = sink;
  layout->hold_from = -1;
}

void skrib_layout_event(skrib_layout *layout, skrib_node *node, skrib_event_type event) {
  layout->render_node(layout, node, event, layout->options);
  flush_if_full(layout);
}

void skrib_layout_walk(skrib_layout *layout, skrib_node *node) {
  skrib_iter *iter = skrib_iter_new(node);
  skrib_event_type event;
  while ((event = skrib_iter_advance(iter)) != SKRIB_EVENT_DONE) {
    skrib_node *current = skrib_iter_get_node(iter);
    if (!layout->render_node(layout, current, event, layout->options) && event == SKRIB_EVENT_ENTER)
      skip_children(iter, current);
    flush_if_full(layout);
  }
  skrib_iter_free(iter);
}

char *skrib_layout_close(skrib_layout *layout, bool block_root) {
  skrib_strbuf *output = layout->output;
  // Pending requests are dropped: the text never ends in blank lines.
  if (block_root &&
      (!made_output(layout) || output->length == 0 || output->data[output->length - 1] != '\n'))
    skrib_strbuf_append_byte(output, '\n');
  char *result = nullptr;
  if (layout->sink)
    skrib_sink_flush(layout->sink, output, output->length);
  else
    result = reinterpret_cast<char *>(skrib_strbuf_take(output));
  skrib_mem_allocator *mem = layout->allocator;
  skrib_strbuf_release(output);
  skrib_strbuf_release(layout->line_prefix);
  mem->free(output);
  mem->free(layout->line_prefix);
  layout->output = nullptr;
  layout->line_prefix = nullptr;
  return result;
}

char *skrib_layout_render(skrib_node *root, int options, int width,
                          skrib_escape_char_fn escape_char, skrib_render_node_fn render_node,
                          void *renderer_state, const char *no_break_before) {
  skrib_text_renderer renderer{escape_char, render_node, no_break_before, renderer_state, nullptr};
  skrib_layout layout;
  skrib_layout_open(&layout, skrib_node_mem(root), options, width, &renderer, nullptr);
  skrib_layout_walk(&layout, root);
  return skrib_layout_close(&layout, skrib_node_is_block(root));
}

namespace {

bool is_ordered_list(const skrib_node *node) {
  return node->type == SKRIB_NODE_LIST && node->as.list.list_type == SKRIB_ORDERED_LIST;
}

skrib_list_counter *top_counter(skrib_list_counters *counters) {
  return counters->count > 0 ? &counters->entries[counters->count - 1] : nullptr;
}

void push_counter(skrib_list_counters *counters, skrib_list_counter entry) {
  if (counters->count == counters->capacity) {
    const int32_t capacity = counters->capacity < 8 ? 8 : counters->capacity * 2;
    counters->entries = static_cast<skrib_list_counter *>(counters->allocator->realloc(
        counters->entries, sizeof(skrib_list_counter) * static_cast<size_t>(capacity)));
    counters->capacity = capacity;
  }
  counters->entries[counters->count++] = entry;
}

// Wraps like the int arithmetic of a start number near the limit, without
// the undefined overflow.
int32_t add_wrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t items_before(const skrib_node *item) {
  int32_t count = 0;
  for (const skrib_node *n = item->prev; n; n = n->prev)
    count++;
  return count;
}

int32_t list_start(const skrib_node *list) {
  return list && list->type == SKRIB_NODE_LIST ? list->as.list.list_start : 0;
}

// Only reached for an item outside the lists the walk entered (a
// hand-built tree); it counts once instead of keeping a running number.
int32_t counted_number(const skrib_node *item) {
  return add_wrapping(list_start(item->parent), items_before(item));
}

} // namespace

void skrib_list_counters_init(skrib_list_counters *counters, skrib_node *root) {
  counters->allocator = skrib_node_mem(root);
  counters->entries = nullptr;
  counters->count = 0;
  counters->capacity = 0;
  counters->base_level = 0;
  for (const skrib_node *n = root->parent; n; n = n->parent)
    if (is_ordered_list(n))
      counters->base_level++;
  skrib_node *parent = root->parent;
  if (root->type == SKRIB_NODE_ITEM && parent && parent->type == SKRIB_NODE_LIST)
    push_counter(counters, {parent, counted_number(root), counters->base_level, 0});
}

void skrib_list_counters_release(skrib_list_counters *counters) {
  if (counters->entries)
    counters->allocator->free(counters->entries);
  counters->entries = nullptr;
  counters->count = 0;
  counters->capacity = 0;
}

void skrib_list_counters_enter_list(skrib_list_counters *counters, skrib_node *list) {
  const skrib_list_counter *top = top_counter(counters);
  const int32_t level = (top ? top->ordered_level : counters->base_level) + is_ordered_list(list);
  push_counter(counters, {list, list->as.list.list_start, level, 0});
}

void skrib_list_counters_exit_list(skrib_list_counters *counters, skrib_node *list) {
  const skrib_list_counter *top = top_counter(counters);
  if (top && top->list == list)
    counters->count--;
}

int32_t skrib_list_counters_enter_item(skrib_list_counters *counters, skrib_node *item) {
  skrib_list_counter *top = top_counter(counters);
  if (!top || top->list != item->parent)
    return counted_number(item);
  const int32_t number = top->next_number;
  top->next_number = add_wrapping(number, 1);
  return number;
}

int32_t skrib_list_counters_item_number(skrib_list_counters *counters, skrib_node *item) {
  const skrib_list_counter *top = top_counter(counters);
  if (!top || top->list != item->parent)
    return counted_number(item);
  return add_wrapping(top->next_number, -1);
}

int32_t skrib_list_counters_ordered_level(skrib_list_counters *counters, skrib_node *list) {
  const skrib_list_counter *top = top_counter(counters);
  if (top && top->list == list)
    return top->ordered_level;
  int32_t level = 0;
  for (const skrib_node *n = list; n; n = n->parent)
    if (is_ordered_list(n))
      level++;
  return level;
}

skrib_list_counter *skrib_list_counters_top(skrib_list_counters *counters) {
  return top_counter(counters);
}
