// Node records and short literals carved from larger regions, so that a
// parse costs a few allocator calls instead of one or two per node.
//
// A region is one block from the allocator, cut into 4096-byte pages that
// each start with a pointer to the region's header; any pooled object finds
// its region from its own address. The region counts its live objects and
// goes back to the allocator when the last one is released, so any subtree
// can be freed at any time. A document holds the region its parse carves
// from (node->as.pool) and counts as one more user of it.
#pragma once

#include <climits>
#include <cstdint>

#include "node.h"

// A zero-filled node carved from document's current region, flagged
// SKRIB_FLAG_POOLED. document must be a DOCUMENT node.
skrib_node *skrib_pool_node(skrib_node *document, skrib_mem_allocator *mem, skrib_node_type type);
// Room for n bytes and a terminator, or NULL when the text is too long to
// pool or the region belongs to another allocator; the caller flags the
// owning node SKRIB_FLAG_LITERAL_POOLED.
unsigned char *skrib_pool_bytes(skrib_node *document, skrib_mem_allocator *mem, int32_t n);
// The size in pages of the region a pooled object lies in.
int32_t skrib_pool_region_pages(const void *pooled);
// Gives back a pooled node record; its region reuses the slot.
void skrib_pool_release_node(skrib_node *node);
// Releases gathered while a subtree is freed: consecutive objects mostly
// share a region, so each run costs one count-down and one list splice
// instead of one per object. Two regions are open at once because a parsed
// block's own record and its inline content usually lie in different ones.
struct skrib_pool_batch_run {
  skrib_pool_region *region;
  skrib_node *first; // released records, linked through next
  skrib_node *last;
  int64_t objects; // records and literals
};
struct skrib_pool_batch {
  skrib_pool_batch_run runs[2]; // runs[0] the most recent
};
// Settles one run and empties it.
void skrib_pool_settle_run(skrib_pool_batch_run *run);
// Settles the batch; it may be reused afterwards.
inline void skrib_pool_batch_flush(skrib_pool_batch *batch) {
  skrib_pool_settle_run(&batch->runs[0]);
  skrib_pool_settle_run(&batch->runs[1]);
}

// Pooled objects lie on pages that start with a pointer to their region.
constexpr uintptr_t skrib_pool_page_size = 4096;

inline skrib_pool_region *skrib_pool_region_of(const void *object) {
  uintptr_t page = reinterpret_cast<uintptr_t>(object) & ~(skrib_pool_page_size - 1);
  return *reinterpret_cast<skrib_pool_region *const *>(page);
}

inline skrib_pool_batch_run *skrib_pool_batch_enter(skrib_pool_batch *batch, const void *object) {
  skrib_pool_region *region = skrib_pool_region_of(object);
  skrib_pool_batch_run *run = &batch->runs[0];
  if (run->region != region) {
    if (batch->runs[1].region == region) {
      run = &batch->runs[1];
    } else {
      skrib_pool_settle_run(&batch->runs[1]);
      batch->runs[1] = batch->runs[0];
      *run = {region, nullptr, nullptr, 0};
    }
  }
  run->objects++;
  return run;
}

inline void skrib_pool_batch_node(skrib_pool_batch *batch, skrib_node *node) {
  skrib_pool_batch_run *run = skrib_pool_batch_enter(batch, node);
  node->next = nullptr;
  if (run->last)
    run->last->next = node;
  else
    run->first = node;
  run->last = node;
}

inline void skrib_pool_batch_bytes(skrib_pool_batch *batch, const void *bytes) {
  skrib_pool_batch_enter(batch, bytes);
}

// Frees the siblings from first up to stop (not included), which the caller
// has already unlinked and which have no children, through one batch.
void skrib_node_free_chain(skrib_node *first, skrib_node *stop);
// Drops a document's hold on its current region.
void skrib_pool_detach(skrib_node *document);

// The document at the top of node's tree, or NULL when the root is not one
// or lies more than max_depth levels up (callers per node keep this bounded).
inline skrib_node *skrib_pool_owner(skrib_node *node, int32_t max_depth = INT32_MAX) {
  for (int32_t depth = 0; node->parent; depth++) {
    if (depth == max_depth)
      return nullptr;
    node = node->parent;
  }
  return node->type == SKRIB_NODE_DOCUMENT ? node : nullptr;
}

// A node from owner's pool when there is one, else from the allocator.
inline skrib_node *skrib_node_alloc_in(skrib_node *owner, skrib_mem_allocator *mem,
                                       skrib_node_type type) {
  return owner ? skrib_pool_node(owner, mem, type) : skrib_node_alloc(mem, type);
}

// skrib_consolidate_text_nodes with the pool owner known; owner may be NULL.
void skrib_merge_text_runs(skrib_node *root, skrib_node *owner);

// Gives node a NUL-terminated copy of n bytes as its literal, pooled when
// owner is not NULL and the text is short. Any previous literal is released;
// bytes may point into it.
void skrib_node_copy_literal(skrib_node *owner, skrib_mem_allocator *mem, skrib_node *node,
                             const unsigned char *bytes, int32_t n);
