// Link surgery shared by freeing and editing.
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
