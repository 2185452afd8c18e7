// The iterator record.
#pragma once

#include "node.h"

struct skrib_iter_state {
  skrib_event_type event;
  skrib_node *node;
};

struct skrib_iter {
  skrib_mem_allocator *allocator;
  skrib_node *root;
  skrib_iter_state current_event;
  skrib_iter_state next_event;
};

// True for the nodes the iterator only enters (the HTML block included).
inline bool skrib_iter_is_leaf(int type) {
  switch (type) {
  case SKRIB_NODE_CODE_BLOCK:
  case SKRIB_NODE_HTML_BLOCK:
  case SKRIB_NODE_THEMATIC_BREAK:
  case SKRIB_NODE_TEXT:
  case SKRIB_NODE_SOFTBREAK:
  case SKRIB_NODE_LINEBREAK:
  case SKRIB_NODE_CODE:
  case SKRIB_NODE_HTML_INLINE:
    return true;
  default:
    return false;
  }
}
