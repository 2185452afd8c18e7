// Node records and short literals carved from larger regions, so that a
// parse costs a few allocator calls instead of one or two per node.
//
// A region is one block from the allocator, cut into 4096-byte pages that
// each start with a pointer to the region's header; any pooled object finds
// its region from its own address. The region counts its live objects and
// goes back to the allocator when the last one is released, so any subtree
// can be freed at any time. A document holds the region its parse carves
// from (node->as.pool) and counts as one more user of it. How large each
// region is, is decided in region_policy.h.
#pragma once

#include <climits>
#include <cstdint>

#include "node.h"

// The types whose records may hold memory outside the pool (data not
// pooled, strings among their properties): they are marked when carved
// (see skrib_pool_free_whole). Text, code spans and inline HTML get their
// literal through skrib_node_copy_literal, which marks them only when it is
// not pooled.
constexpr uint32_t skrib_pool_types_holding_outside =
    ~((uint32_t{1} << SKRIB_NODE_TEXT) | (uint32_t{1} << SKRIB_NODE_CODE) |
      (uint32_t{1} << SKRIB_NODE_HTML_INLINE) | (uint32_t{1} << SKRIB_NODE_SOFTBREAK) |
      (uint32_t{1} << SKRIB_NODE_LINEBREAK) | (uint32_t{1} << SKRIB_NODE_EMPH) |
      (uint32_t{1} << SKRIB_NODE_STRONG) | (uint32_t{1} << SKRIB_NODE_STRIKE) |
      (uint32_t{1} << SKRIB_NODE_LIST) | (uint32_t{1} << SKRIB_NODE_ITEM) |
      (uint32_t{1} << SKRIB_NODE_BLOCK_QUOTE) | (uint32_t{1} << SKRIB_NODE_THEMATIC_BREAK) |
      (uint32_t{1} << SKRIB_NODE_TABLE_ROW));
static_assert(SKRIB_NODE_FOOTNOTE_REFERENCE < 32);

// skrib_pool_node without the marking.
skrib_node *skrib_pool_carve_node(skrib_node *document, skrib_mem_allocator *mem,
                                  skrib_node_type type);
// Marks node, just carved, where its region marks records of its type.
void skrib_pool_mark_carved(const skrib_node *node);

// A zero-filled node carved from document's current region, flagged
// SKRIB_FLAG_POOLED. document must be a DOCUMENT node. Inline, so that
// where the type is known the test for marking goes.
inline skrib_node *skrib_pool_node(skrib_node *document, skrib_mem_allocator *mem,
                                   skrib_node_type type) {
  skrib_node *node = skrib_pool_carve_node(document, mem, type);
  if ((skrib_pool_types_holding_outside >> (static_cast<uint32_t>(type) & 31)) & 1)
    skrib_pool_mark_carved(node);
  return node;
}
// Room for n bytes and a terminator, or NULL when the text is too long to
// pool or the region belongs to another allocator; the caller flags the
// owning node SKRIB_FLAG_LITERAL_POOLED.
unsigned char *skrib_pool_bytes(skrib_node *document, skrib_mem_allocator *mem, int32_t n);
// Whether the region a pooled object lies in was taken as a large one.
bool skrib_pool_region_is_large(const void *pooled);
// Gives back one pooled object.
void skrib_pool_release(const void *object);
// The caller's user data of a pooled record, kept in a table of its region
// that is made only when the first record there gets some.
void *skrib_pool_user_data(const skrib_node *node);
void skrib_pool_set_user_data(skrib_node *node, void *user_data);
// Drops a document's hold on its regions.
void skrib_pool_detach(skrib_node *document);

// Freeing a whole document. A document that does not free its blocks as it
// goes holds every region it carved from until it is freed, and the records
// there that may hold memory outside the pool are marked. As long as no
// record has left its tree or come in from outside, its regions' live
// objects are exactly its tree's, and giving the regions back at once, with
// what the marked records hold, frees the same as the walk.
//
// Marks node, a pooled record whose data was just given memory from outside
// the pool (or a property string, where its type is not marked when carved).
void skrib_pool_note_owner(const skrib_node *node);
// Unmarks node, a record whose type is marked when carved but which no
// longer holds anything outside the pool, nor ever will: a paragraph or cell
// whose raw text is gone. Freeing the whole document then skips it.
void skrib_pool_note_released(const skrib_node *node);
// Called before any edit that could take node, or a record under it, out of
// its tree or bring one in: its region, or the document it is, is freed by
// the walk from then on. NULL is ignored.
void skrib_pool_note_escape(skrib_node *node);
// Whether document can go by skrib_pool_free_whole.
bool skrib_pool_frees_whole(const skrib_node *document);
// Frees what the marked records hold and every region of document; the
// document's own record and data are the caller's.
void skrib_pool_free_whole(skrib_node *document);
// For tests: false when document would go by skrib_pool_free_whole but that
// would not free exactly what the walk frees (a record of its tree outside
// its regions, one holding memory outside the pool unmarked, or a region
// with live objects that are not in its tree). Walks the whole tree.
bool skrib_pool_whole_free_sound(const skrib_node *document);

// Scratch regions, for records that all die together soon after they are
// made, inside the library: while a document's pool is a scratch region,
// its records are carved there and marked as in a whole document; a full
// one is followed by another. Resetting frees what
// the marked records hold and makes the first region new again, so the
// same memory serves again while it is in cache. Nothing may point into a
// scratch region once it is reset, and below a node flagged
// SKRIB_FLAG_SCRATCH_BELOW there must be scratch records only: freeing it
// leaves them to the reset.
skrib_pool_region *skrib_pool_scratch_new(skrib_mem_allocator *mem);
// Frees what the records of scratch (as the document's pool last had it)
// hold outside it and every region after the first, which is returned.
skrib_pool_region *skrib_pool_scratch_reset(skrib_pool_region *scratch);
void skrib_pool_scratch_free(skrib_pool_region *scratch);
// For tests: false when freeing top would leave something behind that the
// reset of its scratch does not free (a record that is not scratch below a
// node flagged SKRIB_FLAG_SCRATCH_BELOW, a scratch record holding memory
// outside unmarked, or a literal in scratch held by another record).
bool skrib_pool_scratch_sound(const skrib_node *top);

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

// Asks for the memory about a page past a pooled record (for writing when
// for_write is 1): a walk or carve in address order reaches it soon, and
// the processor's own prefetching does not cross page boundaries. Never
// faults; wasted where nothing lies there.
template <int for_write> inline void skrib_pool_look_ahead(const skrib_node *node) {
  constexpr uintptr_t ahead = 48 * sizeof(skrib_node);
  __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(node) + ahead),
                     for_write);
}

// A node from owner's pool when there is one, else from the allocator.
inline skrib_node *skrib_node_alloc_in(skrib_node *owner, skrib_mem_allocator *mem,
                                       skrib_node_type type) {
  return owner ? skrib_pool_node(owner, mem, type) : skrib_node_alloc(mem, type);
}

// Frees node's data, wherever it came from; mem is the allocator the tree
// frees through.
inline void skrib_node_release_literal(skrib_mem_allocator *mem, skrib_node *node) {
  if (node->data && !skrib_node_literal_inline(node)) {
    if (node->flags & SKRIB_FLAG_LITERAL_POOLED)
      skrib_pool_release(node->data);
    else
      mem->free(node->data);
  }
  node->data = nullptr;
  node->flags &= static_cast<uint16_t>(~SKRIB_FLAG_LITERAL_POOLED);
}

// Gives node a NUL-terminated copy of n bytes as its literal: inside the
// record when the type allows and it fits, else pooled when owner is not
// NULL and the text is short. Any previous literal is released;
// bytes may point into it.
void skrib_node_copy_literal(skrib_node *owner, skrib_mem_allocator *mem, skrib_node *node,
                             const unsigned char *bytes, int32_t n);

// Freeing nodes, for node.cpp: each node's data and record go back through
// a releaser, to the pool or to mem as their flags say (a document's hold
// on its region is the caller's to drop); the releaser is finished once the
// last node is given.
struct skrib_node_releaser;
inline skrib_node_releaser skrib_releaser_start(skrib_mem_allocator *mem);
inline void skrib_release_data(skrib_node_releaser *releaser, skrib_node *node);
// Last for each node: its next link is overwritten at once.
inline void skrib_release_record(skrib_node_releaser *releaser, skrib_node *node);
void skrib_releaser_finish(skrib_node_releaser *releaser);
// Gives node, unlinked, and everything below it to releaser, which may
// take more before it is finished (node.cpp).
void skrib_release_tree(skrib_node_releaser *releaser, skrib_node *node);

// The releaser's workings. Consecutive objects mostly share a region, so
// each run of them costs one count-down and one free-list splice instead of
// one per object. Two runs are open at once because a parsed block's own
// record and its inline content usually lie in different regions.
struct skrib_pool_run {
  skrib_pool_region *region;
  skrib_node *first; // released records, linked through next
  skrib_node *last;
  int64_t objects; // records and literals
};
struct skrib_node_releaser {
  skrib_mem_allocator *mem;
  skrib_pool_run runs[2]; // runs[0] the most recent
};
inline skrib_node_releaser skrib_releaser_start(skrib_mem_allocator *mem) { return {mem, {}}; }
// Settles one run and empties it.
void skrib_pool_settle_run(skrib_pool_run *run);

inline skrib_pool_run *skrib_pool_run_for(skrib_node_releaser *releaser, const void *object) {
  skrib_pool_region *region = skrib_pool_region_of(object);
  skrib_pool_run *run = &releaser->runs[0];
  if (run->region != region) {
    if (releaser->runs[1].region == region) {
      run = &releaser->runs[1];
    } else {
      skrib_pool_settle_run(&releaser->runs[1]);
      releaser->runs[1] = releaser->runs[0];
      *run = {region, nullptr, nullptr, 0};
    }
  }
  run->objects++;
  return run;
}

inline void skrib_release_data(skrib_node_releaser *releaser, skrib_node *node) {
  // data is owned whatever the type: a paragraph or heading of an unfinished
  // parse still holds its raw text there, unless its parser's arena does.
  if (node->flags & SKRIB_FLAG_LITERAL_POOLED)
    skrib_pool_run_for(releaser, node->data);
  else if (node->data && !(node->flags & SKRIB_FLAG_DATA_IN_PARSER) &&
           !skrib_node_literal_inline(node))
    releaser->mem->free(node->data);
  node->data = nullptr;
}

inline void skrib_release_record(skrib_node_releaser *releaser, skrib_node *node) {
  if (!(node->flags & SKRIB_FLAG_POOLED)) {
    releaser->mem->free(skrib_unpooled_of(node));
    return;
  }
  skrib_pool_run *run = skrib_pool_run_for(releaser, node);
  node->next = nullptr;
  if (run->last)
    run->last->next = node;
  else
    run->first = node;
  run->last = node;
}
