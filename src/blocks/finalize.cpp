// Closing a block: end position, the work only a complete block allows, and
// the hand-over of the collected text to the node.
#include <cstring>

#include "../foundation/byte_search.h"
#include "../foundation/escape.h"
#include "../inlines/inlines.h"
#include "../refs/link_text.h"
#include "line_state.h"
#include "parser.h"
#include "tasklist.h"

using skrib::blocks::is_line_end;

namespace {

bool ends_on_current_line(const skrib_node *block) {
  switch (block->type) {
  case SKRIB_NODE_DOCUMENT:
    return true;
  case SKRIB_NODE_CODE_BLOCK:
    return block->as.code.is_fenced;
  case SKRIB_NODE_HEADING:
    return block->as.heading.is_setext;
  default:
    return false;
  }
}

void set_end_position(const skrib_parser *p, skrib_node *block) {
  if (p->current_line.length == 0) {
    // At finish, after the last line. With no line at all the document keeps
    // the end it was made with rather than end before its start.
    if (p->line_number == 0)
      return;
    block->end_line = p->line_number;
    block->end_column = p->prev_line_length;
  } else if (ends_on_current_line(block)) {
    block->end_line = p->line_number;
    block->end_column = skrib::blocks::line_length_without_ending(p);
  } else {
    block->end_line = p->line_number - 1;
    block->end_column = p->prev_line_length;
  }
}

// Walks down last children of lists and items, caching the answer on every
// node it passes so enclosing lists do not walk the same path again.
bool ends_blank(skrib_node *node) {
  while (!(node->flags & SKRIB_FLAG_ENDS_BLANK_KNOWN)) {
    node->flags |= SKRIB_FLAG_ENDS_BLANK_KNOWN;
    if ((node->type == SKRIB_NODE_LIST || node->type == SKRIB_NODE_ITEM) && node->last_child)
      node = node->last_child;
    else
      break;
  }
  return node->flags & SKRIB_FLAG_ENDS_BLANK;
}

bool list_is_tight(skrib_node *list) {
  for (skrib_node *item = list->first_child; item; item = item->next) {
    if ((item->flags & SKRIB_FLAG_ENDS_BLANK) && item->next)
      return false;
    if ((item->flags & SKRIB_FLAG_BLANK_AFTER_DEFINITIONS) && item->first_child)
      return false;
    for (skrib_node *child = item->first_child; child; child = child->next) {
      bool last_of_list = !item->next && !child->next;
      if (!last_of_list && ends_blank(child))
        return false;
    }
  }
  return true;
}

constexpr int32_t copied_content_limit = 4096;

// The first line of a fenced block is its raw info string; returns how many
// bytes of content it and its line ending take.
int32_t take_fence_info(skrib_parser *p, skrib_node *code) {
  skrib_strbuf *content = &p->content;
  int32_t n = 0;
  while (n < content->length && !is_line_end(content->data[n]))
    n++;
  code->as.code.fence_info = nullptr;
  // Even an info line of blanks gives an info string (an empty one).
  if (n > 0) {
    skrib_slice raw = {content->data, n};
    skrib_slice_trim(&raw);
    // Most info strings decode to themselves and are copied into the pool;
    // growing a buffer for each was most of the allocations left in a parse.
    const auto length = static_cast<size_t>(raw.length);
    if (!memchr(raw.data, '&', length) && !memchr(raw.data, '\\', length)) {
      bool pooled;
      code->as.code.fence_info = skrib_link_string_copy(skrib::blocks::pool_owner(p), p->allocator,
                                                        raw.data, raw.length, &pooled);
      if (pooled)
        code->flags |= SKRIB_FLAG_INFO_POOLED;
    } else {
      skrib_strbuf info;
      skrib_strbuf_init(p->allocator, &info, 0);
      skrib_unescape_escapes_and_entities(&info, raw.data, raw.length);
      code->as.code.fence_info = skrib_strbuf_take(&info);
    }
  }
  int32_t drop = n;
  if (drop < content->length && content->data[drop] == '\r')
    drop++;
  if (drop < content->length && content->data[drop] == '\n')
    drop++;
  return drop;
}

bool is_code_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Trailing blank lines go; the text ends in exactly one LF.
void trim_indented_code(skrib_parser *p) {
  skrib_parser_content_to_heap(p);
  skrib_strbuf *content = &p->content;
  int32_t last = content->length - 1;
  while (last >= 0 && is_code_blank(content->data[last]))
    last--;
  if (last < 0) {
    skrib_strbuf_clear(content);
  } else {
    int32_t end = last + 1;
    while (end < content->length && !is_line_end(content->data[end]))
      end++;
    skrib_strbuf_truncate(content, end);
  }
  skrib_strbuf_append_byte(content, '\n');
}

// A short text is copied at its exact size and content keeps its storage for
// the next leaf: growing a fresh buffer for every leaf cost several
// reallocations each, and the slack stayed held until the end of the parse.
// A long one moves, as a copy would cost more than the growth saved.
// The raw text of a paragraph or heading lives only until inline parsing,
// so its copy comes from the parser's arena when there is one; other leaves
// keep theirs with the document, from its pool when it fits.
// The first skip bytes of content are not part of the text.
void move_content(skrib_parser *p, skrib_node *block, int32_t skip = 0) {
  if (p->content_in_arena) {
    if ((block->type == SKRIB_NODE_PARAGRAPH || block->type == SKRIB_NODE_HEADING) && skip == 0) {
      skrib_parser_keep_gathered(p, block);
      return;
    }
    skrib_parser_content_to_heap(p);
  }
  const int32_t n = p->content.length - skip;
  if (n >= copied_content_limit) {
    skrib_strbuf_drop_front(&p->content, skip);
    block->length = n;
    block->data = skrib_strbuf_take(&p->content);
    return;
  }
  unsigned char *copy = nullptr;
  if (block->type == SKRIB_NODE_PARAGRAPH || block->type == SKRIB_NODE_HEADING) {
    copy = skrib_parser_text_room(p, n);
    if (copy)
      block->flags |= SKRIB_FLAG_DATA_IN_PARSER;
  } else if (skrib_node *owner = skrib::blocks::pool_owner(p)) {
    copy = skrib_pool_bytes(owner, p->allocator, n);
    if (copy)
      block->flags |= SKRIB_FLAG_LITERAL_POOLED;
  }
  if (!copy)
    copy = static_cast<unsigned char *>(p->allocator->realloc(nullptr, static_cast<size_t>(n) + 1));
  // The length is read again so that the compiler, knowing only that it is
  // below the limit, does not inline the copy as a slow string instruction.
  if (n > 0)
    memcpy(copy, p->content.data + skip, static_cast<size_t>(p->content.length - skip));
  copy[n] = 0;
  block->length = n;
  block->data = copy;
  // As skrib_strbuf_clear, without a call for every leaf.
  p->content.length = 0;
  if (p->content.capacity > 0)
    p->content.data[0] = 0;
}

// A caller's root is never removed, and the text it already holds (from an
// earlier parser into it) stays in front of the new text. Its properties
// are the caller's: a fenced root has no info line to take.
skrib_node *finalize_root(skrib_parser *p, skrib_node *root) {
  switch (root->type) {
  case SKRIB_NODE_PARAGRAPH:
    if (!skrib_take_leading_definitions(p))
      skrib_strbuf_clear(&p->content);
    break;
  case SKRIB_NODE_CODE_BLOCK:
    if (!root->as.code.is_fenced && p->content.length > 0)
      trim_indented_code(p);
    break;
  case SKRIB_NODE_HTML_BLOCK:
  case SKRIB_NODE_HEADING:
    break;
  default:
    return root->parent;
  }
  if (p->content.length > 0)
    skrib_block_append_text(p, root, p->content.data, p->content.length);
  skrib_strbuf_clear(&p->content);
  return root->parent;
}

constexpr skrib::bytes::set label_ends = skrib::bytes::set_of({"[]\\\0", 4});

// A label ends at its first unescaped ']' and holds no other bracket or NUL,
// and a definition's colon follows at once: most paragraphs that open with a
// link fail here without the whole definition being read. A backslash
// before the end leaves the answer to the full reading.
bool may_begin_definition(skrib_slice text) {
  const unsigned char *end = text.data + text.length;
  const unsigned char *at = skrib_find_first_of(text.data + 1, end, label_ends);
  if (at == end || *at == '[' || *at == 0)
    return false;
  return *at == '\\' || (at + 1 < end && at[1] == ':');
}

} // namespace

void skrib_block_append_text(skrib_parser *parser, skrib_node *block, const unsigned char *bytes,
                             int32_t n) {
  const int32_t old = block->data ? block->length : 0;
  const int64_t total = int64_t{old} + n;
  if (total > SKRIB_STRBUF_MAX_CONTENT)
    skrib_fatal_buffer_size();
  auto *joined = static_cast<unsigned char *>(
      parser->allocator->realloc(nullptr, static_cast<size_t>(total) + 1));
  if (old > 0)
    memcpy(joined, block->data, static_cast<size_t>(old));
  memcpy(joined + old, bytes, static_cast<size_t>(n));
  joined[total] = 0;
  skrib_node_release_literal(parser->allocator, block);
  block->data = joined;
  block->length = static_cast<int32_t>(total);
}

bool skrib_take_leading_definitions(skrib_parser *parser) {
  skrib_strbuf *content = &parser->content;
  // Most paragraphs open with a byte that begins no definition and is no blank.
  if (content->length > 0) {
    const unsigned char first = content->data[0];
    if (first != '[' && first != ' ' && first != '\t')
      return !is_line_end(first);
  }
  skrib_slice rest = {content->data, content->length};
  while (rest.length > 0 && rest.data[0] == '[' && may_begin_definition(rest)) {
    int32_t used = skrib_inlines_take_reference(
        parser->allocator, rest, parser->definitions_known ? nullptr : parser->refmap);
    if (used <= 0)
      break;
    rest.data += used;
    rest.length -= used;
  }
  skrib_strbuf_drop_front(content, content->length - rest.length);
  for (int32_t i = 0; i < content->length; i++) {
    unsigned char c = content->data[i];
    if (c != ' ' && c != '\t')
      return !is_line_end(c);
  }
  return false;
}

skrib_node *skrib_finalize_block(skrib_parser *parser, skrib_node *block) {
  skrib_node *parent = block->parent;
  block->flags &= static_cast<uint16_t>(~SKRIB_FLAG_OPEN);
  set_end_position(parser, block);
  if (block == parser->root)
    return finalize_root(parser, block);
  switch (block->type) {
  case SKRIB_NODE_LIST:
    block->as.list.list_tight = list_is_tight(block);
    break;
  case SKRIB_NODE_CODE_BLOCK:
    if (block->as.code.is_fenced) {
      // The info line is skipped by the move rather than shifted out first.
      move_content(parser, block, take_fence_info(parser, block));
    } else {
      trim_indented_code(parser);
      move_content(parser, block);
    }
    break;
  case SKRIB_NODE_PARAGRAPH:
    if (parser->options & SKRIB_OPT_TASKLIST)
      skrib_tasklist_take_marker(parser, block);
    if (!skrib_take_leading_definitions(parser)) {
      // A task item's paragraph stays, empty, to carry the box.
      if (block->parent && block->parent->type == SKRIB_NODE_ITEM &&
          block->parent->as.list.task_state && block->parent->first_child == block) {
        skrib_strbuf_clear(&parser->content);
        move_content(parser, block);
        break;
      }
      // Nothing but definitions (and blanks) was left; none of it may leak
      // into the next leaf.
      skrib_strbuf_clear(&parser->content);
      // Definitions are blocks too: a blank line before or after them
      // separates them from the other blocks of an item.
      if (parent && parent->type == SKRIB_NODE_ITEM) {
        // Walked without marking, so list tightness later walks as usual.
        const skrib_node *before = block->prev;
        while (before && (before->type == SKRIB_NODE_LIST || before->type == SKRIB_NODE_ITEM) &&
               before->last_child)
          before = before->last_child;
        if (before && (before->flags & SKRIB_FLAG_ENDS_BLANK))
          parent->flags |= SKRIB_FLAG_BLANK_AFTER_DEFINITIONS;
        if (block->flags & SKRIB_FLAG_ENDS_BLANK) {
          // Down to where the tightness walk will stop, as a list's own
          // flag is not what it reads.
          for (skrib_node *n = block->prev; n;
               n = n->type == SKRIB_NODE_LIST || n->type == SKRIB_NODE_ITEM ? n->last_child
                                                                            : nullptr)
            n->flags |= SKRIB_FLAG_ENDS_BLANK;
          if (!block->prev)
            parent->flags |= SKRIB_FLAG_BLANK_AFTER_DEFINITIONS;
        }
      }
      skrib_node_free(block);
      return parent;
    }
    move_content(parser, block);
    break;
  case SKRIB_NODE_HTML_BLOCK:
  case SKRIB_NODE_HEADING:
    move_content(parser, block);
    break;
  default:
    break;
  }
  return parent;
}
