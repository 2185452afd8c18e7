// The stackless iterator.
#include "iter.h"

skrib_iter *skrib_iter_new(skrib_node *root) {
  if (!root)
    return nullptr;
  auto *iter = skrib_alloc<skrib_iter>(skrib_node_mem(root));
  // Kept in the record so that skrib_iter_free needs no node, even when root is already gone.
  iter->allocator = skrib_node_mem(root);
  iter->root = root;
  iter->current_event = {SKRIB_EVENT_NONE, nullptr};
  // The coming event is always worked out one step ahead, so links changed after that step are not
  // noticed until a reset works it out again.
  iter->next_event = {SKRIB_EVENT_ENTER, root};
  return iter;
}

void skrib_iter_free(skrib_iter *iter) {
  if (iter)
    iter->allocator->free(iter);
}

skrib_event_type skrib_iter_next(skrib_iter *iter) {
  if (!iter)
    return SKRIB_EVENT_NONE;
  return skrib_iter_advance(iter);
}

// The given event counts as already delivered: after a reset to a node's exit, the next call goes
// to its sibling or its parent's exit.
void skrib_iter_reset(skrib_iter *iter, skrib_node *current, skrib_event_type event_type) {
  if (!iter)
    return;
  iter->current_event = {event_type, current};
  iter->next_event = skrib_iter_step_after(iter, iter->current_event);
}

skrib_node *skrib_iter_get_node(skrib_iter *iter) {
  return iter ? iter->current_event.node : nullptr;
}

skrib_event_type skrib_iter_get_event_type(skrib_iter *iter) {
  return iter ? iter->current_event.event : SKRIB_EVENT_NONE;
}

skrib_node *skrib_iter_get_root(skrib_iter *iter) { return iter ? iter->root : nullptr; }
