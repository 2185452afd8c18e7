// The line processor: continue the open blocks, open new ones, place the text.
#include "../foundation/byte_search.h"
#include "../foundation/chars.h"
#include "../scanners/scanners.h"
#include "front_matter.h"
#include "line_state.h"
#include "table.h"

using namespace skrib::blocks;

namespace {

// bytes hold the line as current_line does, up to its ending.
void reset_line_state(skrib_parser *p, const unsigned char *bytes) {
  p->offset = 0;
  p->column = 0;
  p->first_nonspace = 0;
  p->first_nonspace_column = 0;
  p->thematic_break_limit = 0;
  p->indent = 0;
  p->blank = false;
  p->tab_partly_consumed = false;
  p->line_number++;
  measure_nonspace_in(p, bytes);
}

// current_line ends in exactly one LF afterwards.
void take_line(skrib_parser *p, const unsigned char *bytes, int32_t length) {
  skrib_strbuf *line = &p->current_line;
  if (p->options & SKRIB_OPT_CHECK_UTF8) {
    skrib_utf8_append_repaired(line, bytes, length);
    if (line->length == 0 || !is_line_end(line->data[line->length - 1]))
      skrib_strbuf_append_byte(line, '\n');
  } else if (length > 0) {
    // One reservation for the line and its LF; the ending is read from the
    // source, not from the bytes just stored.
    bool has_ending = is_line_end(bytes[length - 1]);
    skrib_strbuf_reserve_extra(line, int64_t{length} + (has_ending ? 0 : 1));
    unsigned char *at = line->data + line->length;
    memcpy(at, bytes, static_cast<size_t>(length));
    line->length += length;
    if (!has_ending)
      line->data[line->length++] = '\n';
    line->data[line->length] = 0;
  } else {
    skrib_strbuf_append_byte(line, '\n');
  }
  reset_line_state(p, line->data);
}

bool is_fenced_code(const skrib_node *node) {
  return node->type == SKRIB_NODE_CODE_BLOCK && node->as.code.is_fenced;
}

bool continues_block_quote(skrib_parser *p) {
  if (p->indent > 3 || p->current_line.data[p->first_nonspace] != '>')
    return false;
  advance_columns(p, p->indent + 1);
  consume_one_blank_column(p);
  return true;
}

bool continues_item(skrib_parser *p, const skrib_node *item) {
  // A line of only blanks is blank however far it reaches, and an item
  // that began empty ends at it.
  if (p->blank && !item->first_child)
    return false;
  int32_t content_column = item->as.list.marker_indent + item->as.list.marker_width;
  if (p->indent >= content_column) {
    advance_columns(p, content_column);
    return true;
  }
  if (p->blank && item->first_child) {
    advance_to_nonspace(p);
    return true;
  }
  return false;
}

bool is_closing_fence(skrib_parser *p, const skrib_node *code) {
  if (p->indent > 3 || p->current_line.data[p->first_nonspace] != code->as.code.fence_byte)
    return false;
  int32_t run = skrib_scan_at(skrib_scan_close_code_fence, line_slice(p), p->first_nonspace);
  return run >= code->as.code.fence_size;
}

void skip_fence_indent(skrib_parser *p, const skrib_node *code) {
  for (int32_t i = 0; i < code->as.code.fence_indent; i++)
    if (!consume_one_blank_column(p))
      break;
}

// Indented code and footnote definitions go on over blank lines and lines of four columns' indent.
bool continues_at_four_columns(skrib_parser *p) {
  if (p->indent >= 4) {
    advance_columns(p, 4);
    return true;
  }
  if (p->blank) {
    advance_to_nonspace(p);
    return true;
  }
  return false;
}

bool continues_html_block(const skrib_parser *p, const skrib_node *html) {
  return html->as.html_block_kind <= 5 || !p->blank;
}

// The first phase. Returns the deepest open block the line continues, or
// NULL when the line was used up here (a closing fence, or a second blank
// line swallowed by a list).
skrib_node *match_open_blocks(skrib_parser *p) {
  skrib_node *matched = p->root;
  for (skrib_node *candidate;
       (candidate = matched->last_child) && (candidate->flags & SKRIB_FLAG_OPEN);) {
    locate_nonspace(p);
    bool continues = true;
    switch (candidate->type) {
    case SKRIB_NODE_BLOCK_QUOTE:
      continues = continues_block_quote(p);
      break;
    case SKRIB_NODE_LIST:
      if (p->blank) {
        if ((candidate->flags & SKRIB_FLAG_LIST_BLANK_SEEN) &&
            p->first_nonspace_column == p->column) {
          skrib_node *leaf = p->current;
          if (leaf->type == SKRIB_NODE_CODE_BLOCK || leaf->type == SKRIB_NODE_HTML_BLOCK)
            append_line_rest(p, p->current_line.length);
          return nullptr;
        }
        candidate->flags |= SKRIB_FLAG_LIST_BLANK_SEEN;
      } else {
        candidate->flags &= static_cast<uint16_t>(~SKRIB_FLAG_LIST_BLANK_SEEN);
      }
      break;
    case SKRIB_NODE_ITEM:
      continues = continues_item(p, candidate);
      break;
    case SKRIB_NODE_FOOTNOTE_DEFINITION:
      continues = continues_at_four_columns(p);
      break;
    case SKRIB_NODE_CODE_BLOCK:
      if (candidate->as.code.is_fenced) {
        if (is_closing_fence(p, candidate)) {
          p->current = skrib_finalize_block(p, candidate);
          return nullptr;
        }
        skip_fence_indent(p, candidate);
      } else {
        continues = continues_at_four_columns(p);
      }
      break;
    case SKRIB_NODE_HTML_BLOCK:
      continues = continues_html_block(p, candidate);
      break;
    case SKRIB_NODE_PARAGRAPH:
      continues = !p->blank;
      break;
    case SKRIB_NODE_HEADING:
      continues = false;
      break;
    case SKRIB_NODE_TABLE:
      continues = !p->blank;
      break;
    default:
      break;
    }
    if (!continues)
      break;
    matched = candidate;
  }
  return matched;
}

bool is_blank_exempt(const skrib_parser *p, const skrib_node *container) {
  return container->type == SKRIB_NODE_BLOCK_QUOTE || container->type == SKRIB_NODE_HEADING ||
         container->type == SKRIB_NODE_THEMATIC_BREAK || container->type == SKRIB_NODE_TABLE ||
         is_fenced_code(container) ||
         (container->type == SKRIB_NODE_ITEM && !container->first_child &&
          container->start_line == p->line_number);
}

// Only the last line that reached a block tells whether it ends blank.
void mark_blank_ending(skrib_parser *p, skrib_node *container) {
  // An open thematic break takes no lines: a later line reaches its parent,
  // and the break is that parent's last child, so a blank after it counts.
  // (On its own line the rest after the rule looks blank and is exempt.)
  if (container->type == SKRIB_NODE_THEMATIC_BREAK && container->start_line != p->line_number &&
      container->parent)
    container = container->parent;
  const bool blank = p->blank;
  if (blank && container->last_child)
    container->last_child->flags |= SKRIB_FLAG_ENDS_BLANK;
  if (blank && !is_blank_exempt(p, container))
    container->flags |= SKRIB_FLAG_ENDS_BLANK;
  else
    container->flags &= static_cast<uint16_t>(~SKRIB_FLAG_ENDS_BLANK);
  for (skrib_node *n = container; n != p->root && n->parent;) {
    n = n->parent;
    n->flags &= static_cast<uint16_t>(~SKRIB_FLAG_ENDS_BLANK);
  }
}

// The closing # run of an ATX heading and the blanks around it; returns the
// shortened line length.
int32_t cut_atx_closing_sequence(const skrib_parser *p, int32_t length) {
  const unsigned char *s = p->current_line.data;
  while (length > 0 && skrib_ascii_is_space(s[length - 1]))
    length--;
  int32_t run_start = length;
  while (run_start > 0 && s[run_start - 1] == '#')
    run_start--;
  if (run_start == length || run_start == 0)
    return length;
  unsigned char before = s[run_start - 1];
  if (before != ' ' && before != '\t')
    return length;
  length = run_start - 1;
  while (length > 0 && skrib_ascii_is_space(s[length - 1]))
    length--;
  return length;
}

// Every HTML end condition ends in '>'; a line without one is not scanned.
bool has_end_marker_byte(const skrib_parser *p) {
  int32_t from = p->first_nonspace;
  return memchr(p->current_line.data + from, '>',
                static_cast<size_t>(p->current_line.length - from)) != nullptr;
}

// A table's header row is a paragraph's last line, found only later.
inline void note_paragraph_line(skrib_parser *p, int32_t text_start) {
  p->table_header_column = text_start + 1;
  p->table_before_header_length = p->prev_line_length;
}

// The line's text goes into container, which may close (an HTML end
// condition). Returns the line length after any ATX cut.
int32_t add_text(skrib_parser *p, skrib_node **container_io) {
  skrib_node *container = *container_io;
  int32_t length = p->current_line.length;
  switch (container->type) {
  case SKRIB_NODE_HTML_BLOCK: {
    append_line_rest(p, length);
    int32_t kind = container->as.html_block_kind;
    if (kind >= 1 && kind <= 5 && has_end_marker_byte(p) &&
        skrib_scan_at(skrib_html_block_end_scanners[kind], line_slice(p), p->first_nonspace) > 0) {
      *container_io = skrib_finalize_block(p, container);
      // The line with the end condition is the block's last line.
      container->end_line = p->line_number;
      container->end_column = line_length_without_ending(p);
    }
    return length;
  }
  case SKRIB_NODE_CODE_BLOCK:
    append_line_rest(p, length);
    return length;
  default:
    break;
  }
  if (p->blank)
    return length;
  if (container->type == SKRIB_NODE_TABLE) {
    if (skrib_table_add_row(p, container))
      return length;
    container = skrib_finalize_block(p, container);
  }
  if (container->type == SKRIB_NODE_HEADING && !container->as.heading.is_setext)
    length = cut_atx_closing_sequence(p, length);
  if (container->type != SKRIB_NODE_PARAGRAPH && container->type != SKRIB_NODE_HEADING) {
    container = add_block(p, container, SKRIB_NODE_PARAGRAPH, p->first_nonspace + 1);
    *container_io = container;
    skrib_parser_gather_in_arena(p);
  }
  advance_to_nonspace(p);
  note_paragraph_line(p, p->offset);
  append_line_rest(p, length);
  return length;
}

// The third phase. Returns the line length after any ATX cut.
int32_t place_line(skrib_parser *p, skrib_node *matched, skrib_node *container) {
  locate_nonspace(p);
  mark_blank_ending(p, container);
  // Compared only: a paragraph closed by a start above may be gone, and then
  // it is also matched.
  if (p->current != matched && container == matched && !p->blank &&
      p->current->type == SKRIB_NODE_PARAGRAPH) {
    // Like any paragraph line, a lazy one loses its leading blanks.
    advance_to_nonspace(p);
    note_paragraph_line(p, p->offset);
    append_line_rest(p, p->current_line.length);
    return p->current_line.length;
  }
  while (p->current != matched)
    p->current = skrib_finalize_block(p, p->current);
  int32_t length = add_text(p, &container);
  p->current = container;
  return length;
}

void end_line(skrib_parser *p, int32_t length) {
  const unsigned char *s = p->current_line.data;
  if (length > 0 && s[length - 1] == '\n')
    length--;
  if (length > 0 && s[length - 1] == '\r')
    length--;
  p->prev_line_length = length;
  skrib_strbuf *line = &p->current_line;
  line->length = 0;
  line->data[0] = 0; // the line's LF made the buffer own storage
}

// Whether the rest of the line, from first_nonspace, may open a block;
// locate_nonspace has just run.
bool may_start_block(const skrib_parser *p) {
  const unsigned char first = p->current_line.data[p->first_nonspace];
  return p->indent > 3 || start_bytes[first] ||
         ((first == '|' || first == ':') && (p->options & SKRIB_OPT_TABLE)) ||
         (first == '[' && p->current_line.data[p->first_nonspace + 1] == '^' &&
          (p->options & SKRIB_OPT_FOOTNOTES));
}

// A line that only goes on with the open paragraph or fenced code right
// below the root, or a blank line that ends that paragraph, the commonest
// lines, is taken without the three phases; it leaves the same tree and
// flags they would. False leaves the line as it came.
bool take_line_below_root(skrib_parser *p) {
  skrib_node *leaf = p->current;
  skrib_node *root = p->root;
  if (leaf->parent != root || leaf == root || !(leaf->flags & SKRIB_FLAG_OPEN))
    return false;
  constexpr auto not_blank_ending = static_cast<uint16_t>(~SKRIB_FLAG_ENDS_BLANK);
  const int32_t length = p->current_line.length;
  if (leaf->type == SKRIB_NODE_PARAGRAPH) {
    if (p->blank) {
      // The blank line ends the paragraph and is the root's own.
      if (root->last_child != leaf)
        return false;
      leaf->flags |= SKRIB_FLAG_ENDS_BLANK;
      if (is_blank_exempt(p, root))
        root->flags &= not_blank_ending;
      else
        root->flags |= SKRIB_FLAG_ENDS_BLANK;
      p->current = skrib_finalize_block(p, leaf);
      return true;
    }
    p->indent = p->first_nonspace_column;
    if (may_start_block(p))
      return false;
    leaf->flags &= not_blank_ending;
    root->flags &= not_blank_ending;
    advance_to_nonspace(p);
    note_paragraph_line(p, p->offset);
    append_line_rest(p, length);
    return true;
  }
  if (is_fenced_code(leaf)) {
    p->indent = p->first_nonspace_column;
    if (is_closing_fence(p, leaf))
      return false;
    skip_fence_indent(p, leaf);
    leaf->flags &= not_blank_ending;
    root->flags &= not_blank_ending;
    append_line_rest(p, length);
    return true;
  }
  return false;
}

// Kept apart, so that the lines take_line_below_root takes do not pay for
// the registers this one saves.
__attribute__((noinline)) void process_line_in_phases(skrib_parser *parser) {
  int32_t line_length = parser->current_line.length;
  skrib_node *matched = match_open_blocks(parser);
  if (matched) {
    // Nothing starts inside code or HTML, nor on a line whose first byte
    // begins no start; those lines skip the second phase.
    skrib_node *container = matched;
    if (matched->type != SKRIB_NODE_CODE_BLOCK && matched->type != SKRIB_NODE_HTML_BLOCK) {
      locate_nonspace(parser);
      if (may_start_block(parser))
        container = start_new_blocks(parser, matched);
    }
    line_length = place_line(parser, matched, container);
  }
  end_line(parser, line_length);
}

void process_current_line(skrib_parser *parser) {
  if (take_line_below_root(parser))
    end_line(parser, parser->current_line.length);
  else
    process_line_in_phases(parser);
}

} // namespace

void skrib_process_line(skrib_parser *parser, const unsigned char *bytes, int32_t length) {
  if (parser->front_matter_state != SKRIB_FRONT_MATTER_NONE &&
      skrib_front_matter_take_line(parser, bytes, length))
    return;
  take_line(parser, bytes, length);
  process_current_line(parser);
}

const unsigned char *skrib_process_taken_lines(skrib_parser *parser, const unsigned char *pos,
                                               const unsigned char *end,
                                               const unsigned char **stop_out) {
  skrib_strbuf *line = &parser->current_line;
  while (pos < end) {
    // The search copies the line as it goes, so that it is not copied again.
    const ptrdiff_t room = ptrdiff_t{line->capacity} - 2;
    const unsigned char *within = room < end - pos ? pos + (room > 0 ? room : 0) : end;
    const unsigned char *stop = skrib_find_first_of_copy(pos, within, line_stops, line->data);
    if (stop >= within || *stop == 0) {
      if (stop == within && within != end)
        stop = skrib_find_first_of(within, end, line_stops);
      *stop_out = stop;
      if (line->capacity > 0)
        line->data[0] = 0;
      return pos;
    }
    const int32_t length = static_cast<int32_t>(stop - pos);
    if (parser->front_matter_state != SKRIB_FRONT_MATTER_NONE &&
        skrib_front_matter_take_line(parser, line->data, length)) {
      line->data[0] = 0;
    } else {
      line->data[length] = '\n';
      line->data[length + 1] = 0;
      line->length = length + 1;
      // Read from the source: the copy's bytes may still be in flight.
      reset_line_state(parser, pos);
      process_current_line(parser);
    }
    pos = stop + 1;
    if (*stop == '\r') {
      if (pos == end) {
        // Its LF, if any, starts the next piece.
        parser->last_piece_ended_with_cr = true;
        return end;
      }
      if (*pos == '\n')
        pos++;
    }
  }
  *stop_out = pos;
  return pos;
}
