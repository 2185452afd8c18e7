// Sibling-list surgery: the only code that rewrites next, prev, first_child
// and last_child, for the parsers, editing, freeing and merging alike. Inline,
// since the inline parser splices on its hottest paths.
#pragma once

#include "node.h"

// Takes node out of its parent's child list and its sibling chain, leaving
// its own children in place and its next, prev and parent NULL.
inline void skrib_node_detach(skrib_node *node) {
  if (node->prev)
    node->prev->next = node->next;
  if (node->next)
    node->next->prev = node->prev;
  if (node->parent) {
    if (node->parent->first_child == node)
      node->parent->first_child = node->next;
    if (node->parent->last_child == node)
      node->parent->last_child = node->prev;
  }
  node->next = nullptr;
  node->prev = nullptr;
  node->parent = nullptr;
}

// The four below link a node that is linked nowhere.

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

inline void skrib_node_link_first_child(skrib_node *parent, skrib_node *child) {
  child->parent = parent;
  child->prev = nullptr;
  child->next = parent->first_child;
  if (parent->first_child)
    parent->first_child->prev = child;
  else
    parent->last_child = child;
  parent->first_child = child;
}

// anchor must have a parent.
inline void skrib_node_link_after(skrib_node *anchor, skrib_node *node) {
  node->parent = anchor->parent;
  node->prev = anchor;
  node->next = anchor->next;
  if (anchor->next)
    anchor->next->prev = node;
  else
    anchor->parent->last_child = node;
  anchor->next = node;
}

// anchor must have a parent.
inline void skrib_node_link_before(skrib_node *anchor, skrib_node *node) {
  node->parent = anchor->parent;
  node->next = anchor;
  node->prev = anchor->prev;
  if (anchor->prev)
    anchor->prev->next = node;
  else
    anchor->parent->first_child = node;
  anchor->prev = node;
}

// Closes the gap a run of parent's children leaves between before and stop,
// either of which may be NULL for the list's ends.
inline void skrib_siblings_close_gap(skrib_node *parent, skrib_node *before, skrib_node *stop) {
  if (before)
    before->next = stop;
  else
    parent->first_child = stop;
  if (stop)
    stop->prev = before;
  else
    parent->last_child = before;
}

// Takes first and the siblings after it, up to stop (a later sibling, not
// included, or NULL for all that follow), out of their list without walking
// them: the run keeps its own links, so it still ends where next is stop.
// first's prev becomes NULL; the parent links of the run stay as they were.
inline void skrib_siblings_cut(skrib_node *first, skrib_node *stop) {
  if (first == stop)
    return;
  if (first->parent) {
    skrib_siblings_close_gap(first->parent, first->prev, stop);
  } else {
    if (first->prev)
      first->prev->next = stop;
    if (stop)
      stop->prev = first->prev;
  }
  first->prev = nullptr;
}

// Moves the children of from that lie between before and stop (neither
// included; NULL for the list's ends) under parent, a node linked nowhere
// that has no children yet: a new link or emphasis taking its content.
inline void skrib_children_move_under(skrib_node *parent, skrib_node *from, skrib_node *before,
                                      skrib_node *stop) {
  skrib_node *first = before ? before->next : from->first_child;
  if (first == stop)
    return;
  skrib_node *last = stop ? stop->prev : from->last_child;
  skrib_siblings_close_gap(from, before, stop);
  first->prev = nullptr;
  for (skrib_node *n = first;; n = n->next) {
    n->parent = parent;
    if (n == last)
      break;
  }
  last->next = nullptr;
  parent->first_child = first;
  parent->last_child = last;
}
