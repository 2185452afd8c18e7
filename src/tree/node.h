// The node record. Parsers build nodes directly on this layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../foundation/strbuf.h"

// Node flags, in two groups that share the record's one field without
// sharing a bit.
//
// Where the node's memory lies. Set by whoever made the node or gave it the
// memory; read by freeing (tree/pool.h), which alone decides from them how
// to give memory back. They hold for as long as what they describe.
enum : uint16_t {
  // The record was carved from a pool region; for the node's whole life.
  SKRIB_FLAG_POOLED = 1,
  // The literal in `data` was carved from a pool region; until the literal
  // is replaced or released.
  SKRIB_FLAG_LITERAL_POOLED = 2,
  // A paragraph's, heading's or cell's raw text lies in its parser's text
  // arena, which frees it; the node never does. Set by the block parser,
  // cleared once that text is parsed or copied out.
  SKRIB_FLAG_DATA_IN_PARSER = 4,
  // On a document whose blocks are freed as soon as they are rendered: its
  // pool keeps to small regions longer, since that freeing hands them back.
  // Set by the parser before it is fed; for the document's life.
  SKRIB_FLAG_SMALL_REGIONS = 8,
  // On a document: an edit or a parser into it may have let a record in or
  // out without its pool knowing, so freeing it visits every record. Set
  // once, for the document's life.
  SKRIB_FLAG_FREE_BY_WALK = 16,
  // On a paragraph, heading or cell: everything below it lies in a scratch
  // region that is reset as a whole, with what its records hold outside it
  // (tree/pool.h), so freeing the node does not enter its children. Set once
  // its inlines are parsed there.
  SKRIB_FLAG_SCRATCH_BELOW = 32,
  // On a link or image: its url, or its title, was carved from a pool
  // region as a pooled literal is, and goes as one; until the string is
  // replaced or released.
  SKRIB_FLAG_URL_POOLED = 64,
  SKRIB_FLAG_TITLE_POOLED = 128,
  // On a code block: its info string, likewise. Above the parse-time bits,
  // as the low byte is full.
  SKRIB_FLAG_INFO_POOLED = 1 << 14,
};
constexpr uint16_t skrib_memory_flags =
    SKRIB_FLAG_POOLED | SKRIB_FLAG_LITERAL_POOLED | SKRIB_FLAG_DATA_IN_PARSER |
    SKRIB_FLAG_SMALL_REGIONS | SKRIB_FLAG_FREE_BY_WALK | SKRIB_FLAG_SCRATCH_BELOW |
    SKRIB_FLAG_URL_POOLED | SKRIB_FLAG_TITLE_POOLED | SKRIB_FLAG_INFO_POOLED;

// Parse-time state, owned by the parser that builds the node; none of it
// means anything once that parse has finished.
enum : uint16_t {
  // Blocks: still open to more lines; cleared when the block closes.
  SKRIB_FLAG_OPEN = 1 << 8,
  // Blocks: ends in a blank line, and whether that is already settled for
  // the block's last descendants (list tightness caches it while closing).
  SKRIB_FLAG_ENDS_BLANK = 1 << 9,
  SKRIB_FLAG_ENDS_BLANK_KNOWN = 1 << 10,
  // Lists: the line before was blank.
  SKRIB_FLAG_LIST_BLANK_SEEN = 1 << 11,
  // On a paragraph or heading whose inline parse left no two text nodes side
  // by side below it, so the merge right after that parse has nothing to do.
  // Every merge clears it on the nodes it meets; it never outlives the parse.
  SKRIB_FLAG_TEXT_MERGED = 1 << 12,
  // On an item: a blank line separates link reference definitions it held
  // from a block it holds (read for list tightness).
  SKRIB_FLAG_BLANK_AFTER_DEFINITIONS = 1 << 13,
};
constexpr uint16_t skrib_parse_flags = SKRIB_FLAG_OPEN | SKRIB_FLAG_ENDS_BLANK |
                                       SKRIB_FLAG_ENDS_BLANK_KNOWN | SKRIB_FLAG_LIST_BLANK_SEEN |
                                       SKRIB_FLAG_TEXT_MERGED | SKRIB_FLAG_BLANK_AFTER_DEFINITIONS;
static_assert((skrib_memory_flags & skrib_parse_flags) == 0);

struct skrib_pool_region;

// Lists and items; an item carries the attributes of the marker that opened it.
struct skrib_list_props {
  int32_t marker_indent;
  int32_t list_start;
  uint8_t marker_width; // marker and padding: at most 9 digits, a delimiter, 4 blanks
  uint8_t list_type;    // skrib_list_type
  uint8_t list_delim;   // skrib_delim_type
  uint8_t bullet_byte;
  bool list_tight;
  uint8_t task_state; // items: skrib_task_state
};

// Tables own one alignment byte (skrib_align) per column.
struct skrib_table_props {
  uint8_t *alignments; // owned or NULL when columns is 0
  int32_t columns;
  int32_t padding_left; // while parsing: empty cells short rows may still get
};

struct skrib_table_row_props {
  bool is_header;
};

struct skrib_math_props {
  bool display;
};

// Footnote definitions and references.
struct skrib_footnote_props {
  unsigned char *label; // owned or NULL, as written
  int32_t number;       // 0: none; -1: a definition whose label came earlier
};

struct skrib_code_props {
  unsigned char *fence_info; // owned (or pooled, by the flags) or NULL
  uint8_t fence_size;        // at most 255
  uint8_t fence_indent;
  uint8_t fence_byte;
  bool is_fenced;
};

struct skrib_heading_props {
  unsigned char *id; // owned or NULL
  int32_t content_offset;
  int8_t heading_level;
  bool is_setext;
};

// Links and images.
struct skrib_link_props {
  unsigned char *url;   // owned (or pooled, by the flags) or NULL
  unsigned char *title; // owned (or pooled, by the flags) or NULL
};

// Custom blocks and inlines, in the same two slots as a link's strings.
struct skrib_custom_props {
  unsigned char *on_enter;
  unsigned char *on_exit;
};

// Neither the allocator nor the caller's user data is in the record: a
// pooled record finds both through its region (tree/pool.h), any other lies
// in a skrib_unpooled_node that holds them.
struct skrib_node {
  skrib_node *next;
  skrib_node *prev;
  skrib_node *parent;
  skrib_node *first_child;
  skrib_node *last_child;
  unsigned char *data; // owned literal, NUL-terminated, or NULL
  int32_t length;
  int32_t start_line;
  int32_t start_column;
  int32_t end_line;
  int32_t end_column;
  uint16_t type;
  uint16_t flags;
  union {
    skrib_list_props list;
    skrib_code_props code;
    skrib_heading_props heading;
    skrib_link_props link;
    skrib_custom_props custom;
    skrib_table_props table;
    skrib_table_row_props table_row;
    skrib_math_props math;
    skrib_footnote_props footnote;
    int32_t html_block_kind;
    skrib_pool_region *pool; // documents: the region parses carve from
  } as;
};
// Records are most of a parsed tree's memory: a property that would widen
// the union belongs in a record of its own.
static_assert(sizeof(void *) != 8 || sizeof(skrib_node) == 88);

// A record not carved from a pool, with what it keeps outside the record.
struct skrib_unpooled_node {
  skrib_mem_allocator *mem;
  void *user_data;
  skrib_node node;
};

inline skrib_unpooled_node *skrib_unpooled_of(const skrib_node *node) {
  auto *bytes = reinterpret_cast<const unsigned char *>(node);
  return const_cast<skrib_unpooled_node *>(
      reinterpret_cast<const skrib_unpooled_node *>(bytes - offsetof(skrib_unpooled_node, node)));
}

// Pooled records lie on pages that start with a pointer to their region,
// whose first member is the allocator it came from (tree/pool.cpp).
constexpr uintptr_t skrib_pool_page_size = 4096;

inline skrib_pool_region *skrib_pool_region_of(const void *object) {
  uintptr_t page = reinterpret_cast<uintptr_t>(object) & ~(skrib_pool_page_size - 1);
  return *reinterpret_cast<skrib_pool_region *const *>(page);
}

// The allocator that owns the node and everything it holds.
inline skrib_mem_allocator *skrib_node_mem(const skrib_node *node) {
  if (node->flags & SKRIB_FLAG_POOLED)
    return *reinterpret_cast<skrib_mem_allocator *const *>(skrib_pool_region_of(node));
  return skrib_unpooled_of(node)->mem;
}

// A zero-filled node of the given type from mem, linked nowhere.
inline skrib_node *skrib_node_alloc(skrib_mem_allocator *mem, skrib_node_type type) {
  auto *record = skrib_alloc<skrib_unpooled_node>(mem);
  record->mem = mem;
  record->node.type = static_cast<uint16_t>(type);
  return &record->node;
}

// True for the types whose `data` is their literal.
inline bool skrib_node_type_has_literal(int type) {
  return type == SKRIB_NODE_CODE_BLOCK || type == SKRIB_NODE_HTML_BLOCK ||
         type == SKRIB_NODE_TEXT || type == SKRIB_NODE_CODE || type == SKRIB_NODE_HTML_INLINE ||
         type == SKRIB_NODE_FRONT_MATTER || type == SKRIB_NODE_MATH;
}

// Text, code spans and inline HTML have no properties, so a short literal
// lies in their property union, `data` pointing there; it goes with the
// record. Such a literal is told by its address alone.
constexpr int32_t skrib_inline_literal_max = static_cast<int32_t>(sizeof(skrib_node::as)) - 1;
inline bool skrib_node_type_inlines_literal(int type) {
  return type == SKRIB_NODE_TEXT || type == SKRIB_NODE_CODE || type == SKRIB_NODE_HTML_INLINE;
}
inline unsigned char *skrib_node_inline_room(skrib_node *node) {
  return reinterpret_cast<unsigned char *>(&node->as);
}
inline bool skrib_node_literal_inline(const skrib_node *node) {
  return node->data == reinterpret_cast<const unsigned char *>(&node->as);
}

// Resizes a table's alignments to columns (at least 1), keeping those that
// stay; the new ones have none.
void skrib_table_set_columns(skrib_node *table, int32_t columns);

// Frees what node holds outside its record and the pool: its data unless
// pooled, inline or the parser's, and the unpooled strings of its properties; for a
// record about to go, since the pointers are left as they were.
void skrib_node_release_outside(skrib_mem_allocator *mem, skrib_node *node);
// Whether skrib_node_release_outside would free anything.
bool skrib_node_holds_outside(const skrib_node *node);

// Frees the siblings from first up to stop (not included), which the caller
// has already unlinked and which have no children, together.
void skrib_node_free_chain(skrib_node *first, skrib_node *stop);
