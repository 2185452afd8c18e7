// Link and image openers, the closing bracket, and reference definitions.
#include <array>
#include <cstring>

#include "../foundation/byte_search.h"
#include "../foundation/chars.h"
#include "../refs/link_text.h"
#include "../scanners/scanners.h"
#include "inline_state.h"

namespace skrib::inlines {

namespace {

// Every byte of a bare destination but these is taken.
constexpr skrib::bytes::set destination_stops = skrib::bytes::set_of("\\() \t\n\v\f\r");
constexpr skrib::bytes::set label_stops = skrib::bytes::set_of({"[]\\\0", 4});

// The first position in [pos, end) whose byte is in stops, or end.
int32_t find_first_of(const unsigned char *data, int32_t pos, int32_t end,
                      const skrib::bytes::set &stops) {
  return static_cast<int32_t>(skrib_find_first_of(data + pos, data + end, stops) - data);
}

constexpr int32_t max_label_bytes = 1000;
constexpr int32_t max_paren_depth = 32;

struct link_target {
  unsigned char *url;
  unsigned char *title;
  uint16_t pooled; // SKRIB_FLAG_URL_POOLED and SKRIB_FLAG_TITLE_POOLED
};

int32_t scan_angle_destination(skrib_slice text, int32_t d, skrib_slice *dest) {
  int32_t pos = d + 1;
  while (pos < text.length) {
    unsigned char c = text.data[pos];
    if (c == '\n' || c == '\r' || c == '<')
      return -1;
    if (c == '>') {
      *dest = {text.data + d + 1, pos - d - 1};
      pos++;
      return pos < text.length ? pos - d : -1;
    }
    // Only ASCII punctuation is escaped; a line ending never is.
    pos += c == '\\' && pos + 1 < text.length && skrib_ascii_is_punct(text.data[pos + 1]) ? 2 : 1;
  }
  return -1;
}

int32_t scan_bare_destination(skrib_slice text, int32_t d, skrib_slice *dest) {
  int32_t pos = d;
  int32_t depth = 0;
  while (pos < text.length) {
    pos = find_first_of(text.data, pos, text.length, destination_stops);
    if (pos >= text.length)
      break;
    unsigned char c = text.data[pos];
    if (c == '\\' && pos + 1 < text.length && skrib_ascii_is_punct(text.data[pos + 1])) {
      pos += 2;
      continue;
    }
    if (c == '(') {
      if (++depth > max_paren_depth)
        return -1;
    } else if (c == ')') {
      if (depth == 0)
        break;
      depth--;
    } else if (skrib_ascii_is_space(c)) {
      if (pos == d)
        return -1;
      break;
    }
    pos++;
  }
  if (depth != 0 || pos >= text.length)
    return -1;
  *dest = {text.data + d, pos - d};
  return pos - d;
}

// Length of the destination at d, or -1. A destination must be followed by
// at least one byte of the text.
int32_t scan_link_destination(skrib_slice text, int32_t d, skrib_slice *dest) {
  if (d >= text.length)
    return -1;
  if (text.data[d] == '<')
    return scan_angle_destination(text, d, dest);
  return scan_bare_destination(text, d, dest);
}

// Reads "[label]" at the cursor; on success the cursor moves past "]".
bool read_link_label(text_cursor *st, skrib_slice *label) {
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  if (st->cursor >= len || data[st->cursor] != '[')
    return false;
  const int32_t start = st->cursor + 1;
  // Bytes past this one would make the label too long.
  const int32_t last = len - 1 < start + max_label_bytes ? len - 1 : start + max_label_bytes;
  int32_t pos = start;
  for (;;) {
    pos = find_first_of(data, pos, last + 1, label_stops);
    if (pos > last)
      return false;
    unsigned char c = data[pos];
    if (c == '[' || c == 0)
      return false;
    if (c == ']') {
      skrib_slice found = {st->content.data + start, pos - start};
      // Labels seldom start or end with a blank.
      if (found.length > 0 && (skrib_ascii_is_space(found.data[0]) ||
                               skrib_ascii_is_space(found.data[found.length - 1])))
        skrib_slice_trim(&found);
      *label = found;
      st->cursor = pos + 1;
      return true;
    }
    pos += c == '\\' && pos + 1 < len && skrib_ascii_is_punct(data[pos + 1]) ? 2 : 1;
    if (pos - start > max_label_bytes)
      return false;
  }
}

void skip_blanks(text_cursor *st) {
  while (st->cursor < st->content.length &&
         (st->content.data[st->cursor] == ' ' || st->content.data[st->cursor] == '\t'))
    st->cursor++;
}

bool skip_line_ending(text_cursor *st) {
  const int32_t len = st->content.length;
  if (st->cursor >= len)
    return false;
  unsigned char c = st->content.data[st->cursor];
  if (c == '\r') {
    st->cursor++;
    if (st->cursor < len && st->content.data[st->cursor] == '\n')
      st->cursor++;
    return true;
  }
  if (c == '\n') {
    st->cursor++;
    return true;
  }
  return false;
}

void skip_blank_and_line_end(text_cursor *st) {
  skip_blanks(st);
  if (skip_line_ending(st))
    skip_blanks(st);
}

// Blanks, then a line ending or the end of the text.
bool at_definition_line_end(text_cursor *st) {
  skip_blanks(st);
  const int32_t len = st->content.length;
  bool saw_cr = false;
  if (st->cursor < len && st->content.data[st->cursor] == '\r') {
    st->cursor++;
    saw_cr = true;
  }
  if (st->cursor < len && st->content.data[st->cursor] == '\n') {
    st->cursor++;
    return true;
  }
  return saw_cr || st->cursor >= len;
}

// Mostly none or one byte: a loop here costs less than the scanner's call.
int32_t whitespace_run_at(const inline_parse_state *st, int32_t pos) {
  int32_t end = pos;
  while (end < st->content.length && skrib_ascii_is_space(st->content.data[end]))
    end++;
  return end - pos;
}

// The strings go with the link's record where it is pooled.
void set_target(link_target *target, unsigned char *url, bool url_pooled, unsigned char *title,
                bool title_pooled) {
  target->url = url;
  target->title = title;
  target->pooled = static_cast<uint16_t>((url_pooled ? SKRIB_FLAG_URL_POOLED : 0) |
                                         (title_pooled ? SKRIB_FLAG_TITLE_POOLED : 0));
}

unsigned char *copy_string(inline_parse_state *st, const unsigned char *s, uint32_t length,
                           bool *pooled) {
  *pooled = false;
  return s ? skrib_link_string_copy(st->pool_owner, st->allocator, s, static_cast<int32_t>(length),
                                    pooled)
           : nullptr;
}

// "(destination title)" after the "]" at p; on success the cursor moves
// past the ")".
bool read_inline_target(inline_parse_state *st, int32_t p, link_target *target) {
  const skrib_slice text = st->content;
  if (p + 1 >= text.length || text.data[p + 1] != '(')
    return false;
  const int32_t d = p + 2 + whitespace_run_at(st, p + 2);
  skrib_slice dest = {nullptr, 0};
  const int32_t dest_len = scan_link_destination(text, d, &dest);
  if (dest_len < 0)
    return false;
  const int32_t e = d + dest_len;
  const int32_t w2 = whitespace_run_at(st, e);
  const int32_t t = e + w2;
  const int32_t title_len = w2 > 0 ? skrib_scan_at(skrib_scan_link_title, text, t) : 0;
  const int32_t t2 = t + title_len;
  const int32_t close = t2 + whitespace_run_at(st, t2);
  if (close >= text.length || text.data[close] != ')')
    return false;
  st->cursor = close + 1;
  bool url_pooled, title_pooled;
  unsigned char *url = skrib_link_url_in(st->pool_owner, st->allocator, dest, &url_pooled);
  unsigned char *title =
      skrib_link_title_in(st->pool_owner, st->allocator, {text.data + t, title_len}, &title_pooled);
  set_target(target, url, url_pooled, title, title_pooled);
  return true;
}

// Full, collapsed or shortcut reference after the "]" at p.
bool read_reference_target(inline_parse_state *st, const bracket_entry &o, int32_t p,
                           link_target *target) {
  st->cursor = p + 1;
  skrib_slice label = {nullptr, 0};
  const int32_t end_pos = bracket_end(o);
  const bool later = (o.bits & bracket_later) != 0;
  const skrib_slice link_text = {st->content.data + end_pos, p - end_pos};
  bool found = read_link_label(st, &label);
  // Only "[]" is a collapsed reference; blanks alone make no label, so the
  // link text is a shortcut reference and the brackets stay text.
  if (found && label.length == 0 && st->cursor != p + 3) {
    found = false;
    st->cursor = p + 1;
  }
  if (found) {
    if (label.length == 0 && !later)
      label = link_text;
  } else {
    if (later)
      return false;
    label = link_text;
  }
  const skrib_reference *ref = skrib_refmap_lookup(st->references, label, &st->reference_key);
  if (!ref)
    return false;
  bool url_pooled, title_pooled;
  unsigned char *url = copy_string(st, skrib_reference_url(ref), ref->url_length, &url_pooled);
  unsigned char *title =
      copy_string(st, skrib_reference_title(ref), ref->title_length, &title_pooled);
  set_target(target, url, url_pooled, title, title_pooled);
  return true;
}

// The end of the label text from `from` on: the position of its "]", or -1
// when a "[", an escape or the end comes first (rare; left to the lookup).
int32_t plain_label_end(const inline_parse_state *st, int32_t from) {
  const int32_t len = st->content.length;
  const int32_t last = from + max_label_bytes < len ? from + max_label_bytes : len;
  const int32_t pos = find_first_of(st->content.data, from, last, label_stops);
  return pos < last && st->content.data[pos] == ']' ? pos : -1;
}

// The label of the reference link an opener would make is mostly plain
// text up to the next "]", or the bracket after it: normalized and hashed
// now, its slot in the index is fetched while the link text is read, and
// the lookup at the "]" finds the work done. Inline links are left alone.
__attribute__((noinline)) void prepare_reference(inline_parse_state *st, int32_t from) {
  const int32_t close = plain_label_end(st, from);
  if (close < 0)
    return;
  const unsigned char *data = st->content.data;
  const int32_t len = st->content.length;
  skrib_slice label = {const_cast<unsigned char *>(data) + from, close - from};
  if (close + 1 < len && data[close + 1] == '(')
    return;
  if (close + 2 < len && data[close + 1] == '[' && data[close + 2] != ']') {
    const int32_t second = plain_label_end(st, close + 2);
    if (second < 0)
      return;
    label = {const_cast<unsigned char *>(data) + close + 2, second - close - 2};
    // As read_link_label hands it over.
    if (label.length > 0 &&
        (skrib_ascii_is_space(label.data[0]) || skrib_ascii_is_space(label.data[label.length - 1])))
      skrib_slice_trim(&label);
  }
  skrib_refmap_prepare(st->references, label, &st->reference_key);
}

// The opener's bytes join the text; its record notes where they lie.
void push_bracket(inline_parse_state *st, int32_t p, int32_t n, bool is_image) {
  record_stack<bracket_entry, 8> &brackets = st->brackets;
  record_stack<bracket_place, 4> &places = st->places;
  if (brackets.count > 0)
    brackets.items[brackets.count - 1].bits |= bracket_later;
  const bracket_place here = {st->block->last_child, st->cur_line, st->line_shift,
                              (st->run_open ? st->run_length : 0) - p};
  const bracket_place *top = places.count > 0 ? &places.items[places.count - 1] : nullptr;
  if (!top || top->before != here.before || top->line != here.line ||
      top->line_shift != here.line_shift || top->delta != here.delta)
    stack_push(st->allocator, &places, here);
  const uint32_t bits = static_cast<uint32_t>(p + n) | (is_image ? bracket_image : 0);
  stack_push(st->allocator, &brackets, {bits, static_cast<uint32_t>(places.count - 1)});
  if (st->references && st->references->count != 0)
    prepare_reference(st, p + n);
  add_source_text(st, p, n, p + n - 1);
}

void pop_bracket(inline_parse_state *st) {
  record_stack<bracket_entry, 8> &brackets = st->brackets;
  brackets.count--;
  st->places.count = brackets.count > 0 ? brackets.items[brackets.count - 1].place + 1 : 0;
}

// Takes the opener's bytes out of the text they lie in; the text before
// them stays, the text after them starts the link. Returns the node the
// link's content follows (NULL: the block's first child).
skrib_node *cut_opener(inline_parse_state *st, const bracket_entry &o) {
  const bracket_place place = st->places.items[o.place];
  const int32_t n = (o.bits & bracket_image) ? 2 : 1;
  const int32_t p = bracket_end(o) - n;
  const int32_t k = p + place.delta;
  const int32_t column = p + 1 + place.line_shift + st->column_base;
  skrib_node *block = st->block;
  if (place.before == block->last_child) {
    // Nothing was added since: the opener is in the pending run.
    const unsigned char *bytes = run_bytes(st);
    const int32_t length = st->run_length;
    skrib_node *head =
        k > 0 ? text_node_at(st, bytes, k, st->run_line, st->run_start_column, column - 1)
              : nullptr;
    skrib_node *tail = length > k + n ? text_node_at(st, bytes + k + n, length - k - n, place.line,
                                                     column + n, st->run_end_column)
                                      : nullptr;
    reset_run(st);
    if (head)
      append_to_block(st, head);
    // The tail alone becomes the link's content, next to nothing.
    if (tail)
      skrib_node_link_last_child(block, tail);
    return head ? head : place.before;
  }
  flush_run(st);
  skrib_node *text = place.before ? place.before->next : block->first_child;
  const int32_t rest = text->length - k - n;
  if (k == 0 && rest > 0) {
    // The text starts the link: it only loses the opener's bytes.
    memmove(text->data, text->data + n, static_cast<size_t>(rest));
    text->data[rest] = 0;
    text->length = rest;
    text->start_column = column + n;
    if (text->next && text->next->type == SKRIB_NODE_TEXT)
      st->texts_adjacent = true;
    return place.before;
  }
  if (rest > 0) {
    skrib_node *tail =
        text_node_at(st, text->data + k + n, rest, text->start_line, column + n, text->end_column);
    skrib_node_link_after(text, tail);
    if (tail->next && tail->next->type == SKRIB_NODE_TEXT)
      st->texts_adjacent = true;
  }
  if (k > 0) {
    text->length = k;
    text->data[k] = 0;
    text->end_column = column - 1;
    return text;
  }
  skrib_node_free(text);
  return place.before;
}

void form_link(inline_parse_state *st, const bracket_entry o, const link_target &target) {
  const bool is_image = (o.bits & bracket_image) != 0;
  const bracket_place place = st->places.items[o.place];
  const int32_t end_pos = bracket_end(o);
  const int32_t n = is_image ? 2 : 1;
  const auto type = is_image ? SKRIB_NODE_IMAGE : SKRIB_NODE_LINK;
  skrib_node *link;
  if (st->pool_owner) {
    // Marked only when a string lies outside the pool, so that freeing the
    // whole document mostly passes links by.
    link = skrib_pool_carve_node(st->pool_owner, st->allocator, type);
    if ((target.url && !(target.pooled & SKRIB_FLAG_URL_POOLED)) ||
        (target.title && !(target.pooled & SKRIB_FLAG_TITLE_POOLED)))
      skrib_pool_mark_carved(link);
  } else {
    link = skrib_node_alloc(st->allocator, type);
  }
  link->as.link.url = target.url;
  link->as.link.title = target.title;
  link->flags |= target.pooled;
  link->start_line = place.line;
  link->start_column = end_pos - n + 1 + place.line_shift + st->column_base;
  link->end_line = st->cur_line;
  link->end_column = column_of(st, st->cursor - 1);

  // The runs inside pair while their texts are as they were pushed.
  const bool runs_inside = delimiters_from(st, end_pos);
  delim_pairing pairing;
  if (runs_inside)
    pair_delimiters(st, end_pos, &pairing);
  // Everything after the opener becomes the link's children.
  skrib_node *after = cut_opener(st, o);
  skrib_node *block = st->block;
  skrib_children_move_under(link, block, after, nullptr);
  skrib_node_link_last_child(block, link);

  if (runs_inside)
    wrap_delimiters(st, &pairing);
  pop_bracket(st);
  // Every older "[" becomes inactive; images never do.
  if (!is_image && end_pos > st->inactive_mark)
    st->inactive_mark = end_pos;
}

} // namespace

skrib_node *read_open_bracket(inline_parse_state *st) {
  const int32_t p = st->cursor++;
  push_bracket(st, p, 1, false);
  return nullptr;
}

skrib_node *read_bang(inline_parse_state *st) {
  const int32_t p = st->cursor;
  if (p + 1 < st->content.length && st->content.data[p + 1] == '[') {
    st->cursor = p + 2;
    push_bracket(st, p, 2, true);
    return nullptr;
  }
  st->cursor = p + 1;
  return add_source_text(st, p, 1, p);
}

skrib_node *read_close_bracket(inline_parse_state *st) {
  const int32_t p = st->cursor++;
  if (st->brackets.count > 0) {
    const bracket_entry o = st->brackets.items[st->brackets.count - 1];
    if (bracket_is_active(st, o)) {
      link_target target = {nullptr, nullptr, 0};
      if (read_inline_target(st, p, &target) || read_reference_target(st, o, p, &target)) {
        form_link(st, o, target);
        return nullptr;
      }
    }
    // The opener's bytes are already text.
    pop_bracket(st);
  }
  st->cursor = p + 1;
  return add_source_text(st, p, 1, p);
}

} // namespace skrib::inlines

using namespace skrib::inlines;

int32_t skrib_inlines_take_reference(skrib_mem_allocator *mem, skrib_slice text,
                                     skrib_refmap *refmap) {
  (void)mem; // the map allocates through its own
  text_cursor st{text};

  skrib_slice label = {nullptr, 0};
  if (!read_link_label(&st, &label) || label.length == 0)
    return 0;
  if (st.cursor >= text.length || text.data[st.cursor] != ':')
    return 0;
  st.cursor++;
  skip_blank_and_line_end(&st);

  skrib_slice dest = {nullptr, 0};
  const int32_t dest_len = scan_link_destination(text, st.cursor, &dest);
  if (dest_len < 0)
    return 0;
  st.cursor += dest_len;
  const int32_t after_dest = st.cursor;

  skip_blank_and_line_end(&st);
  skrib_slice title = {nullptr, 0};
  if (st.cursor != after_dest) {
    const int32_t n = skrib_scan_at(skrib_scan_link_title, text, st.cursor);
    if (n > 0) {
      title = {text.data + st.cursor, n};
      st.cursor += n;
    } else {
      st.cursor = after_dest;
    }
  }

  if (!at_definition_line_end(&st)) {
    if (title.length == 0)
      return 0;
    // The title may sit on a line of its own that is not part of this one.
    st.cursor = after_dest;
    title = {nullptr, 0};
    if (!at_definition_line_end(&st))
      return 0;
  }
  skrib_refmap_add(refmap, label, dest, title);
  return st.cursor;
}
