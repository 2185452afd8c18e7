// The node record. Parsers build nodes directly on this layout.
#pragma once

#include <cstdint>

#include "../foundation/strbuf.h"

enum : uint16_t {
  SKRIB_FLAG_OPEN = 1,
  SKRIB_FLAG_ENDS_BLANK = 2,
  SKRIB_FLAG_ENDS_BLANK_KNOWN = 4,
  SKRIB_FLAG_LIST_BLANK_SEEN = 8,
  // Kept for the node's whole life: where its record and literal came from.
  SKRIB_FLAG_POOLED = 16,
  SKRIB_FLAG_LITERAL_POOLED = 32,
  // A paragraph's or heading's raw text lies in its parser's text arena,
  // which frees it; the node never does.
  SKRIB_FLAG_DATA_IN_PARSER = 64,
  // On a document whose blocks are freed as soon as they are rendered: its
  // pool keeps to small regions longer, since that freeing hands them back.
  SKRIB_FLAG_SMALL_REGIONS = 128,
  // On a paragraph or heading whose inline parse left no two text nodes side
  // by side below it, so the merge right after that parse has nothing to do.
  // Every merge clears it on the nodes it meets; it never outlives the parse.
  SKRIB_FLAG_TEXT_MERGED = 256,
  // On an item: a blank line separates link reference definitions it held
  // from a block it holds (read for list tightness).
  SKRIB_FLAG_BLANK_AFTER_DEFINITIONS = 512,
};

struct skrib_pool_region;

// Lists and items; an item carries the attributes of the marker that opened it.
struct skrib_list_props {
  int32_t marker_indent;
  int32_t marker_width;
  int32_t list_start;
  uint8_t list_type;  // skrib_list_type
  uint8_t list_delim; // skrib_delim_type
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
  unsigned char *fence_info; // owned or NULL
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
  unsigned char *url;   // owned or NULL
  unsigned char *title; // owned or NULL
};

// Custom blocks and inlines, in the same two slots as a link's strings.
struct skrib_custom_props {
  unsigned char *on_enter;
  unsigned char *on_exit;
};

struct skrib_node {
  skrib_mem_allocator *allocator;
  skrib_node *next;
  skrib_node *prev;
  skrib_node *parent;
  skrib_node *first_child;
  skrib_node *last_child;
  void *user_data;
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

// Links child as the last child of parent, without any checks.
inline void skrib_node_link_last_child(skrib_node *parent, skrib_node *child) {
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last_child;
  if (parent->last_child)
    parent->last_child->next = child;
  else
    parent->first_child = child;
  parent->last_child = child;
}

// A zero-filled node of the given type from mem, linked nowhere.
inline skrib_node *skrib_node_alloc(skrib_mem_allocator *mem, skrib_node_type type) {
  skrib_node *node = skrib_alloc<skrib_node>(mem);
  node->allocator = mem;
  node->type = static_cast<uint16_t>(type);
  return node;
}

void skrib_pool_release(const void *object);

// Frees node's data, wherever it came from; mem is the allocator the tree
// frees through.
inline void skrib_node_release_literal(skrib_mem_allocator *mem, skrib_node *node) {
  if (node->data) {
    if (node->flags & SKRIB_FLAG_LITERAL_POOLED)
      skrib_pool_release(node->data);
    else
      mem->free(node->data);
  }
  node->data = nullptr;
  node->flags &= static_cast<uint16_t>(~SKRIB_FLAG_LITERAL_POOLED);
}

// True for the types whose `data` is their literal.
inline bool skrib_node_type_has_literal(int type) {
  return type == SKRIB_NODE_CODE_BLOCK || type == SKRIB_NODE_HTML_BLOCK ||
         type == SKRIB_NODE_TEXT || type == SKRIB_NODE_CODE || type == SKRIB_NODE_HTML_INLINE ||
         type == SKRIB_NODE_FRONT_MATTER || type == SKRIB_NODE_MATH;
}

// Resizes a table's alignments to columns (at least 1), keeping those that
// stay; the new ones have none.
void skrib_table_set_columns(skrib_node *table, int32_t columns);
