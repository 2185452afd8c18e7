// Merging adjacent text nodes into one: after each inline parse, and on
// request for a tree built or edited by hand.
#include "merge.h"

#include <cstring>

#include "iter.h"
#include "pool.h"
#include "splice.h"

namespace {

// Deeper roots merge into allocator strings rather than walk further up.
constexpr int32_t max_owner_search = 64;

bool is_text(const skrib_node *node) { return node && node->type == SKRIB_NODE_TEXT; }

// True when every literal of the run starting at node is pooled and starts
// right after the previous one's terminator, as a parse lays them out.
bool literals_adjacent(const skrib_node *node) {
  if (!(node->flags & SKRIB_FLAG_LITERAL_POOLED))
    return false;
  const unsigned char *expected = node->data + node->length + 1;
  for (const skrib_node *s = node->next; is_text(s); s = s->next) {
    if (!(s->flags & SKRIB_FLAG_LITERAL_POOLED) || s->data != expected)
      return false;
    expected = s->data + s->length + 1;
  }
  return true;
}

// The text siblings after node, up to the first other node, leave the tree
// and are freed together; merged runs can be long (an unclosed bracket per
// byte), so they are not freed one by one.
void drop_merged_siblings(skrib_node *node, skrib_node *stop) {
  skrib_node *first = node->next;
  skrib_siblings_cut(first, stop);
  skrib_node_free_chain(first, stop);
}

// Slides the siblings' text down over the terminators between them; the
// merged literal takes the room of the run's literals and needs no copy.
skrib_node *merge_in_place(skrib_node *node) {
  unsigned char *w = node->data + node->length;
  skrib_node *sibling = node->next;
  for (; is_text(sibling); sibling = sibling->next) {
    memmove(w, sibling->data, static_cast<size_t>(sibling->length));
    w += sibling->length;
    node->end_column = sibling->end_column;
  }
  *w = 0;
  node->length = static_cast<int32_t>(w - node->data);
  return sibling;
}

// The text after node's run, once the run's text is in buf.
skrib_node *gather_run(skrib_node *node, skrib_strbuf *buf) {
  skrib_strbuf_clear(buf);
  skrib_strbuf_append(buf, node->data, node->length);
  skrib_node *sibling = node->next;
  for (; is_text(sibling); sibling = sibling->next) {
    skrib_strbuf_append(buf, sibling->data, sibling->length);
    node->end_column = sibling->end_column;
  }
  return sibling;
}

bool run_is_childless(const skrib_node *node) {
  for (const skrib_node *s = node->next; is_text(s); s = s->next)
    if (s->first_child)
      return false;
  return true;
}

// Merges the text siblings after node into node.
void merge_text_run(skrib_node *node, skrib_node *owner, skrib_strbuf *buf) {
  if (!run_is_childless(node)) {
    // Only a tree built by hand gets here; its text nodes go one by one.
    gather_run(node, buf);
    while (is_text(node->next))
      skrib_node_free(node->next);
  } else if (literals_adjacent(node)) {
    drop_merged_siblings(node, merge_in_place(node));
    return;
  } else {
    drop_merged_siblings(node, gather_run(node, buf));
  }
  // A pooled run keeps its text in the pool of the tree it came from.
  if (!(node->flags & SKRIB_FLAG_POOLED))
    owner = nullptr;
  skrib_node_copy_literal(owner, buf->allocator, node, buf->data, buf->length);
}

} // namespace

void skrib_consolidate_text_nodes(skrib_node *root) {
  if (root)
    skrib_merge_text_runs(root, skrib_pool_owner(root, max_owner_search));
}

void skrib_merge_text_runs_walk(skrib_node *root, skrib_node *owner) {
  skrib_strbuf buf;
  skrib_strbuf_init(skrib_node_mem(root), &buf, 0);
  // Pre-order through the links, entering what the iterator enters; a run
  // is merged into its first node before the walk moves past it.
  for (skrib_node *node = root; node;) {
    // Trusted only on the root, right after the parse that set it.
    if (node->flags & SKRIB_FLAG_TEXT_MERGED)
      node->flags &= static_cast<uint16_t>(~SKRIB_FLAG_TEXT_MERGED);
    if (is_text(node) && is_text(node->next))
      merge_text_run(node, owner, &buf);
    if (node->first_child && !skrib_iter_is_leaf(node->type))
      node = node->first_child;
    else
      node = skrib_next_after_subtree(node, root);
  }
  skrib_strbuf_release(&buf);
}
