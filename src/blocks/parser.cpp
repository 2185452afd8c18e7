// The parser object: creation, feeding pieces cut into lines, finishing,
// release, and the whole-input entry points.
#include "parser.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "../foundation/byte_search.h"
#include "../foundation/chars.h"
#include "../inlines/inlines.h"
#include "../tree/heading_ids.h"
#include "../tree/iter.h"
#include "../tree/merge.h"
#include "footnotes.h"
#include "front_matter.h"
#include "line_state.h"
#include "skrib_version.h"

namespace {

constexpr int32_t line_buffer_reserve = 256;
constexpr uint32_t min_expansion_limit = 100000;
// Small documents take a small chunk; the largest stays below the size at
// which the C library maps and unmaps every block.
constexpr int32_t first_text_chunk = 4096;
constexpr int32_t max_text_chunk = 65536;
constexpr size_t full_chunk_bytes = sizeof(skrib_text_chunk) + max_text_chunk;
constexpr ptrdiff_t min_gathering_room = 256;
// One full-size chunk of a big document from the default allocator goes
// on to the next parse: the one highest in memory, which keeps the C
// library from giving the top of its heap back to the system at the end of
// each parse, so that the next parse finds its pages backed, where they
// were faulted in and cleared again (nearly all of a big parse's faults).
std::atomic<skrib_text_chunk *> spare_text_chunk{nullptr};

// The first NUL, LF or CR in [p, end), or end.
const unsigned char *find_line_stop(const unsigned char *p, const unsigned char *end) {
  return skrib_find_first_of(p, end, skrib::blocks::line_stops);
}

// Lengths handed to the buffers are 32-bit; anything longer is the buffer
// size fatal error, not a silent wrap.
int32_t checked_length(size_t n) {
  if (n > static_cast<size_t>(SKRIB_STRBUF_MAX_CONTENT))
    skrib_fatal_buffer_size();
  return static_cast<int32_t>(n);
}

void count_bytes(skrib_parser *p, size_t length) {
  uint64_t total = uint64_t{p->bytes_fed} + length;
  p->bytes_fed = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

bool starts_with_bom(const unsigned char *bytes, size_t length) {
  return length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

// Hands on a complete line; only a line begun in an earlier piece (or
// holding a NUL) has been copied into pending_line.
void complete_line(skrib_parser *p, const unsigned char *chunk, size_t n) {
  if (p->pending_line.length > 0) {
    skrib_strbuf_append(&p->pending_line, chunk, checked_length(n));
    skrib_process_line(p, p->pending_line.data, p->pending_line.length);
    skrib_strbuf_clear(&p->pending_line);
  } else {
    skrib_process_line(p, chunk, checked_length(n));
  }
}

void feed_piece(skrib_parser *p, const unsigned char *bytes, size_t length, bool is_last) {
  if (p->finished)
    return;
  if (!bytes)
    length = 0;
  count_bytes(p, length);
  const unsigned char *pos = bytes;
  const unsigned char *end = bytes + length;
  if (p->line_number == 0 && p->column == 0 && starts_with_bom(bytes, length))
    pos += 3;
  else if (p->last_piece_ended_with_cr && length > 0 && bytes[0] == '\n')
    pos++;
  p->last_piece_ended_with_cr = false;

  const bool may_take = !(p->options & SKRIB_OPT_CHECK_UTF8);
  while (pos < end) {
    const unsigned char *stop;
    if (may_take && p->pending_line.length == 0) {
      pos = skrib_process_taken_lines(p, pos, end, &stop);
      if (pos == end)
        break;
    } else {
      stop = find_line_stop(pos, end);
    }
    size_t n = static_cast<size_t>(stop - pos);
    if (stop < end && *stop == 0) {
      skrib_strbuf_append(&p->pending_line, pos, checked_length(n));
      skrib_strbuf_append(&p->pending_line, skrib_replacement_bytes, 3);
    } else if (stop < end || is_last) {
      complete_line(p, pos, n);
    } else {
      skrib_strbuf_append(&p->pending_line, pos, checked_length(n));
    }
    pos = stop;
    if (pos == end)
      break;
    unsigned char c = *pos++;
    if (c == '\r') {
      if (pos == end) {
        // Its LF, if any, starts the next piece.
        p->last_piece_ended_with_cr = true;
        break;
      }
      if (*pos == '\n')
        pos++;
    }
  }
}

bool collects_text(const skrib_node *node) {
  return node->type == SKRIB_NODE_PARAGRAPH || node->type == SKRIB_NODE_HEADING ||
         node->type == SKRIB_NODE_CODE_BLOCK || node->type == SKRIB_NODE_HTML_BLOCK;
}

// The deepest block an earlier, unfinished parser left open below root: the
// line processor continues it, and finishing closes it. Its collected text
// comes back into content.
void resume_open_blocks(skrib_parser *p) {
  skrib_node *deepest = p->root;
  while (deepest->last_child && (deepest->last_child->flags & SKRIB_FLAG_OPEN))
    deepest = deepest->last_child;
  p->current = deepest;
  if (deepest != p->root && collects_text(deepest) && deepest->data) {
    skrib_strbuf_assign(&p->content, deepest->data, deepest->length);
    skrib_node_release_literal(p->allocator, deepest);
    deepest->length = 0;
  }
}

// An unfinished parser leaves its open leaf's text, unterminated last line
// included, in that leaf, still open, for a later parser into the same root.
void leave_open_text(skrib_parser *p) {
  if (!(p->root->flags & SKRIB_FLAG_OPEN))
    return;
  if (p->pending_line.length > 0) {
    skrib_process_line(p, p->pending_line.data, p->pending_line.length);
    skrib_strbuf_clear(&p->pending_line);
  }
  if (p->content.length > 0)
    skrib_block_append_text(p, p->current, p->content.data, p->content.length);
}

skrib_parser *make_parser(int options, skrib_mem_allocator *mem, skrib_node *root) {
  auto *p = skrib_alloc<skrib_parser>(mem);
  p->allocator = mem;
  skrib_strbuf_init(mem, &p->current_line, line_buffer_reserve);
  skrib_strbuf_init(mem, &p->pending_line, 0);
  skrib_strbuf_init(mem, &p->content, 0);
  skrib_strbuf_init(mem, &p->front_matter, 0);
  if (options & SKRIB_OPT_FRONT_MATTER)
    p->front_matter_state = SKRIB_FRONT_MATTER_FIRST;
  if (options & SKRIB_OPT_HEADING_IDS)
    p->heading_ids = skrib_heading_ids_new(mem);

  // A caller's root keeps the bits that say where its memory came from.
  root->flags = static_cast<uint16_t>(
      (root->flags & (SKRIB_FLAG_POOLED | SKRIB_FLAG_LITERAL_POOLED | SKRIB_FLAG_FREE_BY_WALK |
                      SKRIB_FLAG_URL_POOLED | SKRIB_FLAG_TITLE_POOLED | SKRIB_FLAG_INFO_POOLED)) |
      SKRIB_FLAG_OPEN);
  p->refmap = skrib_refmap_new(mem);
  if (options & SKRIB_OPT_FOOTNOTES) {
    p->footnotes = skrib_footnotes_new(mem);
    p->refmap->footnotes = p->footnotes;
  }
  p->root = root;
  p->current = root;
  p->options = options;
  resume_open_blocks(p);
  return p;
}

// A document freed block by block as it is written reuses the heap it
// frees as it goes, and its large output keeps the heap from being given
// back; it needs no chunk kept for it.
bool keeps_spare(const skrib_parser *p) {
  return p->allocator == skrib_get_default_mem_allocator() &&
         !(p->root->flags & SKRIB_FLAG_SMALL_REGIONS);
}

bool is_full_size(const skrib_text_chunk *chunk) {
  return static_cast<size_t>(chunk->end - reinterpret_cast<const unsigned char *>(chunk)) ==
         full_chunk_bytes;
}

void release_chunk(skrib_parser *p, skrib_text_chunk *chunk) {
  if (p->text_keeps_spare && is_full_size(chunk) &&
      reinterpret_cast<uintptr_t>(chunk) > reinterpret_cast<uintptr_t>(p->text_spare))
    std::swap(chunk, p->text_spare);
  if (chunk)
    p->allocator->free(chunk);
}

skrib_text_chunk *take_spare_chunk(skrib_parser *p) {
  if (p->text_spare_taken)
    return nullptr;
  p->text_spare_taken = true;
  // Decided here, before the first full-size chunk: the root may be gone
  // when the last ones are released.
  p->text_keeps_spare = keeps_spare(p);
  if (!p->text_keeps_spare)
    return nullptr;
  if (!spare_text_chunk.load(std::memory_order_relaxed))
    return nullptr;
  return spare_text_chunk.exchange(nullptr, std::memory_order_acq_rel);
}

// Replaces the chunk kept, if any.
void keep_spare_chunk(skrib_parser *p) {
  if (skrib_text_chunk *chunk = p->text_spare) {
    p->text_spare = nullptr;
    if (skrib_text_chunk *old = spare_text_chunk.exchange(chunk, std::memory_order_acq_rel))
      p->allocator->free(old);
  }
}

void release_text_arena(skrib_parser *p) {
  for (skrib_text_chunk *chunk = p->text_oldest; chunk;) {
    skrib_text_chunk *next = chunk->next;
    release_chunk(p, chunk);
    chunk = next;
  }
  keep_spare_chunk(p);
  p->text_oldest = nullptr;
  p->text_newest = nullptr;
  p->text_cursor = nullptr;
  p->text_end = nullptr;
}

bool chunk_holds(const skrib_text_chunk *chunk, const unsigned char *text) {
  auto at = reinterpret_cast<uintptr_t>(text);
  return at >= reinterpret_cast<uintptr_t>(chunk + 1) &&
         at < reinterpret_cast<uintptr_t>(chunk->end);
}

// Text has just been parsed; the chunks before the one holding it hold only
// text parsed earlier. The newest chunk stays for the end.
void release_text_before(skrib_parser *p, const unsigned char *text) {
  while (p->text_oldest != p->text_newest && !chunk_holds(p->text_oldest, text)) {
    skrib_text_chunk *next = p->text_oldest->next;
    release_chunk(p, p->text_oldest);
    p->text_oldest = next;
  }
}

// The block phase's end: every block closed, the reference map complete.
// Runs once; a closed root no longer carries the open flag.
void close_blocks(skrib_parser *p) {
  if (!(p->root->flags & SKRIB_FLAG_OPEN))
    return;
  if (p->pending_line.length > 0) {
    skrib_process_line(p, p->pending_line.data, p->pending_line.length);
    skrib_strbuf_clear(&p->pending_line);
  }
  if (p->front_matter_state == SKRIB_FRONT_MATTER_GATHER)
    skrib_front_matter_give_up(p);
  p->front_matter_state = SKRIB_FRONT_MATTER_NONE;
  while (p->current != p->root)
    p->current = skrib_finalize_block(p, p->current);
  skrib_finalize_block(p, p->root);
  p->refmap->expansion_limit =
      p->bytes_fed < min_expansion_limit ? min_expansion_limit : p->bytes_fed;
}

// Footnote definitions wait until the body's references have numbered
// them; then they join the end of the document.
void parse_inlines_holding_notes(skrib_parser *p) {
  if (p->footnotes_placed)
    return;
  for (skrib_node *block = p->root->first_child; block;) {
    skrib_node *next = block->next;
    skrib_footnotes_hold(p, block);
    // Holding may free the block (a second definition of a label): what
    // stands before next tells whether it is still there.
    if ((next ? next->prev : p->root->last_child) == block)
      skrib_parser_parse_inlines_under(p, block);
    block = next;
  }
  p->footnotes_placed = true;
  skrib_footnotes_finish(p, p->root);
}

} // namespace

unsigned char *skrib_parser_text_room(skrib_parser *parser, int32_t n) {
  if (!parser->owns_root)
    return nullptr;
  // Other text taking the room would run over what is gathered there.
  skrib_parser_content_to_heap(parser);
  const size_t size = static_cast<size_t>(n) + 1;
  if (static_cast<size_t>(parser->text_end - parser->text_cursor) < size) {
    int32_t chunk_size = parser->text_chunk_size == 0               ? first_text_chunk
                         : parser->text_chunk_size < max_text_chunk ? parser->text_chunk_size * 2
                                                                    : max_text_chunk;
    parser->text_chunk_size = chunk_size;
    size_t bytes =
        sizeof(skrib_text_chunk) +
        (size > static_cast<size_t>(chunk_size) ? size : static_cast<size_t>(chunk_size));
    skrib_text_chunk *chunk = bytes == full_chunk_bytes ? take_spare_chunk(parser) : nullptr;
    if (!chunk)
      chunk = static_cast<skrib_text_chunk *>(parser->allocator->realloc(nullptr, bytes));
    chunk->next = nullptr;
    chunk->end = reinterpret_cast<unsigned char *>(chunk) + bytes;
    if (parser->text_newest)
      parser->text_newest->next = chunk;
    else
      parser->text_oldest = chunk;
    parser->text_newest = chunk;
    parser->text_cursor = reinterpret_cast<unsigned char *>(chunk + 1);
    parser->text_end = chunk->end;
  }
  unsigned char *room = parser->text_cursor;
  parser->text_cursor += size;
  return room;
}

void skrib_parser_gather_in_arena(skrib_parser *parser) {
  skrib_strbuf *content = &parser->content;
  if (parser->content_in_arena || !parser->owns_root || content->length > 0)
    return;
  const ptrdiff_t room = parser->text_end - parser->text_cursor;
  // Too little room would soon send the text back.
  if (room < min_gathering_room)
    return;
  parser->content_heap = content->data;
  parser->content_heap_capacity = content->capacity;
  parser->content_in_arena = true;
  content->data = parser->text_cursor;
  content->capacity = room < max_text_chunk ? static_cast<int32_t>(room) : max_text_chunk;
  content->data[0] = 0;
}

void skrib_parser_content_to_heap(skrib_parser *parser) {
  if (!parser->content_in_arena)
    return;
  skrib_strbuf *content = &parser->content;
  const unsigned char *text = content->data;
  const int32_t n = content->length;
  parser->content_in_arena = false;
  content->data = parser->content_heap;
  content->capacity = parser->content_heap_capacity;
  content->length = 0;
  if (n > 0) {
    skrib_strbuf_reserve_extra(content, n);
    memcpy(content->data, text, static_cast<size_t>(n));
    content->length = n;
  }
  if (content->capacity > 0)
    content->data[n] = 0;
}

void skrib_parser_keep_gathered(skrib_parser *parser, skrib_node *block) {
  skrib_strbuf *content = &parser->content;
  block->data = content->data;
  block->length = content->length;
  block->flags |= SKRIB_FLAG_DATA_IN_PARSER;
  // The terminator is content's own.
  parser->text_cursor += content->length + 1;
  content->length = 0;
  skrib_parser_content_to_heap(parser);
}

void skrib_parser_parse_inlines_under(skrib_parser *parser, skrib_node *top) {
  // Only blocks hold inline text, so the walk never enters a paragraph or
  // heading, and it steps over the inline nodes it has just made.
  // Every block below top shares its root: one walk up, not one per block.
  skrib_node *const owner = skrib_pool_owner(top);
  skrib_node *node = top;
  while (node) {
    if (node->type == SKRIB_NODE_PARAGRAPH || node->type == SKRIB_NODE_HEADING ||
        node->type == SKRIB_NODE_TABLE_CELL) {
      // A caller's root may already hold parsed blocks; their text is gone.
      if (node->data) {
        skrib_inlines_parse(parser->allocator, node, owner, parser->refmap, parser->options);
        if (node->flags & SKRIB_FLAG_DATA_IN_PARSER) {
          node->flags &= static_cast<uint16_t>(~SKRIB_FLAG_DATA_IN_PARSER);
          release_text_before(parser, node->data);
        } else {
          parser->allocator->free(node->data);
        }
        node->data = nullptr;
        node->length = 0;
        // Nothing left outside the pool: freeing the document skips it.
        if (node->type != SKRIB_NODE_HEADING)
          skrib_pool_note_released(node);
        // Merging while the block's nodes are fresh lets the pool reuse the
        // records it frees; a parser's own document needs no pass at the end.
        if (parser->owns_root)
          skrib_merge_text_runs(node, skrib::blocks::pool_owner(parser));
        // Blocks come in document order, so earlier headings have their ids.
        if (parser->heading_ids && node->type == SKRIB_NODE_HEADING)
          skrib_heading_ids_assign(parser->heading_ids, node);
        if (parser->inlines_in_scratch && owner == parser->root)
          node->flags |= SKRIB_FLAG_SCRATCH_BELOW;
      }
    } else if (node->first_child &&
               (node->type < SKRIB_NODE_TEXT || node->type >= SKRIB_NODE_TABLE)) {
      node = node->first_child;
      continue;
    }
    node = skrib_next_after_subtree(node, top);
  }
}

void skrib_parser_discard_block(skrib_parser *parser, skrib_node *block) {
  const unsigned char *last_text = nullptr;
  for (skrib_node *node = block; node;) {
    if (node->flags & SKRIB_FLAG_DATA_IN_PARSER) {
      last_text = node->data;
      node->flags &= static_cast<uint16_t>(~SKRIB_FLAG_DATA_IN_PARSER);
      node->data = nullptr;
      node->length = 0;
    }
    node = node->first_child ? node->first_child : skrib_next_after_subtree(node, block);
  }
  if (last_text)
    release_text_before(parser, last_text);
  skrib_node_free(block);
}

skrib_parser *skrib_parser_read_blocks(const char *buffer, size_t len, int options) {
  skrib_parser *parser = skrib_parser_new(options);
  skrib_parser_will_free_blocks(parser);
  feed_piece(parser, reinterpret_cast<const unsigned char *>(buffer), len, true);
  close_blocks(parser);
  return parser;
}

skrib_node *skrib_parser_next_parsed_block(skrib_parser *parser, skrib_pool_region **scratch) {
  skrib_node *doc = parser->root;
  for (;;) {
    skrib_node *block = doc->first_child;
    if (!block && parser->footnotes && !parser->footnotes_placed) {
      parser->footnotes_placed = true;
      skrib_footnotes_finish(parser, doc);
      continue;
    }
    if (!block)
      return nullptr;
    if (parser->footnotes && !parser->footnotes_placed) {
      // Holding may take the block away, or free it (a second definition
      // of a label), so only the document is read afterwards.
      skrib_footnotes_hold(parser, block);
      if (doc->first_child != block)
        continue;
    }
    if (!scratch) {
      skrib_parser_parse_inlines_under(parser, block);
      return block;
    }
    skrib_pool_region *const pool = doc->as.pool;
    doc->as.pool = *scratch;
    parser->inlines_in_scratch = true;
    skrib_parser_parse_inlines_under(parser, block);
    parser->inlines_in_scratch = false;
    *scratch = doc->as.pool;
    doc->as.pool = pool;
    return block;
  }
}

void skrib_parser_close_blocks(skrib_parser *parser) {
  if (!parser->finished)
    close_blocks(parser);
}

skrib_parser *skrib_parser_new_with_mem(int options, skrib_mem_allocator *mem) {
  skrib_node *document = skrib_node_alloc(mem, SKRIB_NODE_DOCUMENT);
  document->start_line = 1;
  document->start_column = 1;
  document->end_line = 1;
  skrib_parser *p = make_parser(options, mem, document);
  p->owns_root = true;
  return p;
}

skrib_parser *skrib_parser_new(int options) {
  return skrib_parser_new_with_mem(options, skrib_get_default_mem_allocator());
}

skrib_parser *skrib_parser_new_with_mem_into_root(int options, skrib_mem_allocator *mem,
                                                  skrib_node *root) {
  // Blocks under a caller's root that is not a document are not pooled.
  skrib_pool_note_escape(root);
  return make_parser(options, mem, root);
}

void skrib_parser_feed(skrib_parser *parser, const char *buffer, size_t len) {
  feed_piece(parser, reinterpret_cast<const unsigned char *>(buffer), len, false);
}

skrib_node *skrib_parser_finish(skrib_parser *parser) {
  if (parser->finished)
    return parser->root;
  close_blocks(parser);
  if (parser->footnotes)
    parse_inlines_holding_notes(parser);
  else
    skrib_parser_parse_inlines_under(parser, parser->root);
  skrib_parser_content_to_heap(parser);
  release_text_arena(parser);
  skrib_strbuf_release(&parser->content);
  if (!parser->owns_root)
    skrib_consolidate_text_nodes(parser->root);
  skrib_strbuf_release(&parser->current_line);
  parser->finished = true;
  return parser->root;
}

void skrib_parser_free(skrib_parser *parser) {
  if (!parser)
    return;
  skrib_parser_content_to_heap(parser);
  // Unfinished, the tree was never handed over; a caller's root stays theirs.
  if (!parser->finished && parser->owns_root)
    skrib_node_free(parser->root);
  else if (!parser->finished)
    leave_open_text(parser);
  skrib_strbuf_release(&parser->current_line);
  skrib_strbuf_release(&parser->pending_line);
  skrib_strbuf_release(&parser->content);
  skrib_strbuf_release(&parser->front_matter);
  skrib_heading_ids_free(parser->heading_ids);
  // Held notes come from the document's pool: they go before it.
  skrib_footnotes_free(parser->footnotes);
  skrib_refmap_free(parser->refmap);
  release_text_arena(parser);
  parser->allocator->free(parser);
}

void skrib_parser_feed_last(skrib_parser *parser, const char *buffer, size_t len) {
  feed_piece(parser, reinterpret_cast<const unsigned char *>(buffer), len, true);
}

int skrib_version(void) {
  return (skrib_version_major << 16) | (skrib_version_minor << 8) | skrib_version_patch;
}

const char *skrib_version_string(void) { return skrib_version_text; }
