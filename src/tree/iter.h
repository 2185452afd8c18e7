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
  case SKRIB_NODE_FRONT_MATTER:
  case SKRIB_NODE_MATH:
  case SKRIB_NODE_FOOTNOTE_REFERENCE:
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

// The event after state, from the links alone.
inline skrib_iter_state skrib_iter_step_after(const skrib_iter *iter, skrib_iter_state state) {
  skrib_node *node = state.node;
  if (state.event == SKRIB_EVENT_DONE || !node)
    return {SKRIB_EVENT_DONE, nullptr};
  if (state.event == SKRIB_EVENT_ENTER && !skrib_iter_is_leaf(node->type)) {
    if (node->first_child)
      return {SKRIB_EVENT_ENTER, node->first_child};
    return {SKRIB_EVENT_EXIT, node};
  }
  if (node == iter->root)
    return {SKRIB_EVENT_DONE, nullptr};
  if (node->next)
    return {SKRIB_EVENT_ENTER, node->next};
  if (node->parent)
    return {SKRIB_EVENT_EXIT, node->parent};
  return {SKRIB_EVENT_DONE, nullptr};
}

// skrib_iter_next for a valid iterator, inlined into the library's own walks.
inline skrib_event_type skrib_iter_advance(skrib_iter *iter) {
  iter->current_event = iter->next_event;
  iter->next_event = skrib_iter_step_after(iter, iter->current_event);
  return iter->current_event.event;
}

// The next node in pre-order after node's subtree, staying inside root's;
// NULL when none is left.
inline skrib_node *skrib_next_after_subtree(skrib_node *node, const skrib_node *root) {
  while (node != root && !node->next)
    node = node->parent;
  return node == root ? nullptr : node->next;
}

// The iterator's walk with its state in locals: visit(node, event) sees the
// same events skrib_iter_next gives from root. For hot loops, where keeping
// the iterator record in memory costs a store and a reload per event.
template <class Visit> inline void skrib_walk(skrib_node *root, Visit &&visit) {
  skrib_node *node = root;
  bool entering = true;
  for (;;) {
    if (entering) {
      visit(node, SKRIB_EVENT_ENTER);
      if (!skrib_iter_is_leaf(node->type)) {
        if (node->first_child) {
          node = node->first_child;
          continue;
        }
        visit(node, SKRIB_EVENT_EXIT);
      }
    } else {
      visit(node, SKRIB_EVENT_EXIT);
    }
    if (node == root)
      return;
    if (node->next) {
      node = node->next;
      entering = true;
    } else if (node->parent) {
      node = node->parent;
      entering = false;
    } else {
      return;
    }
  }
}
