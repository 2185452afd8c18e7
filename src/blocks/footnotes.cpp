// Footnote definitions held until the body is done, then placed at its end.
#include "footnotes.h"

#include <cstring>

#include "../refs/link_text.h"
#include "../tree/iter.h"
#include "../tree/pool.h"
#include "../tree/splice.h"

namespace {

// Raw text of held blocks would go when the parser's arena moves past it.
void own_raw_text(skrib_parser *p, skrib_node *node) {
  if (!(node->flags & SKRIB_FLAG_DATA_IN_PARSER))
    return;
  auto *copy =
      static_cast<unsigned char *>(p->allocator->realloc(nullptr, size_t(node->length) + 1));
  memcpy(copy, node->data, static_cast<size_t>(node->length));
  copy[node->length] = 0;
  node->data = copy;
  node->flags &= static_cast<uint16_t>(~SKRIB_FLAG_DATA_IN_PARSER);
}

// Moves the definitions in root's subtree, root included, to the held list
// without entering them; with own_text, the raw text of the other blocks
// met leaves the parser's arena.
void hold_definitions_under(skrib_parser *p, skrib_node *root, bool own_text) {
  skrib_node *node = root;
  while (node) {
    if (node->type == SKRIB_NODE_FOOTNOTE_DEFINITION) {
      skrib_node *next = node == root ? nullptr : skrib_next_after_subtree(node, root);
      skrib_node_unlink(node);
      skrib_node_link_last_child(p->footnotes->held, node);
      p->footnotes->held_count++;
      node = next;
      continue;
    }
    if (own_text)
      own_raw_text(p, node);
    node = node->first_child && skrib_node_is_block(node) ? node->first_child
                                                          : skrib_next_after_subtree(node, root);
  }
}

// Whether block may hold a definition not yet taken out of the tree.
bool may_hold_definitions(skrib_parser *p, const skrib_node *block) {
  // Most blocks are leaves here (inlines are not parsed yet): nothing to hold.
  if (!block->first_child && block->type != SKRIB_NODE_FOOTNOTE_DEFINITION)
    return false;
  skrib_footnotes *notes = p->footnotes;
  // The parser opens every definition of its own document before the first
  // block is held, and blocks are held in order, so those held are the
  // first ones opened: a block holds none unless the first left is in it.
  if (!p->owns_root)
    return true;
  if (notes->held_count == notes->defined_count)
    return false;
  if (notes->holder_index != notes->held_count) {
    notes->holder_index = notes->held_count;
    const skrib_node *top = notes->defined[notes->held_count];
    while (top && top->parent != p->root)
      top = top->parent;
    notes->holder = top;
  }
  return !notes->holder || notes->holder == block;
}

// A body freed block by block as it is written lets each pool region go
// once its last record does; a held note would keep its region, and most of
// what the region held, to the end. Such notes move to a pool of their own.
bool moves_notes(const skrib_parser *p) {
  return p->owns_root && (p->root->flags & SKRIB_FLAG_SMALL_REGIONS);
}

skrib_node *notes_pool(skrib_parser *p) {
  skrib_footnotes *notes = p->footnotes;
  if (!notes->pool) {
    notes->pool = skrib_node_alloc(p->allocator, SKRIB_NODE_DOCUMENT);
    notes->pool->flags |= SKRIB_FLAG_SMALL_REGIONS;
  }
  return notes->pool;
}

// A record from pool with node's contents; node is left owning nothing but
// a pooled literal, which goes when it is freed.
skrib_node *move_record(skrib_node *pool, skrib_mem_allocator *mem, skrib_node *node) {
  skrib_node *copy = skrib_pool_node(pool, mem, static_cast<skrib_node_type>(node->type));
  copy->length = node->length;
  copy->start_line = node->start_line;
  copy->start_column = node->start_column;
  copy->end_line = node->end_line;
  copy->end_column = node->end_column;
  copy->as = node->as;
  copy->flags |=
      node->flags & static_cast<uint16_t>(~(SKRIB_FLAG_POOLED | SKRIB_FLAG_LITERAL_POOLED));
  if (skrib_node_literal_inline(node) || (node->flags & SKRIB_FLAG_LITERAL_POOLED)) {
    skrib_node_copy_literal(pool, mem, copy, node->data, node->length);
  } else {
    copy->data = node->data;
    node->data = nullptr;
  }
  if (skrib_node_literal_inline(node))
    node->data = nullptr;
  if (void *user = skrib_node_get_user_data(node))
    skrib_node_set_user_data(copy, user);
  // A pooled info string would keep the old region alive; it moves too.
  if ((node->flags & SKRIB_FLAG_INFO_POOLED) && node->as.code.fence_info) {
    unsigned char *info = node->as.code.fence_info;
    bool pooled;
    copy->as.code.fence_info = skrib_link_string_copy(
        pool, mem, info, static_cast<int32_t>(strlen(reinterpret_cast<char *>(info))), &pooled);
    if (!pooled) {
      copy->flags &= static_cast<uint16_t>(~SKRIB_FLAG_INFO_POOLED);
      skrib_pool_note_owner(copy);
    }
    skrib_pool_release(info);
  }
  memset(&node->as, 0, sizeof node->as);
  node->flags &= static_cast<uint16_t>(~SKRIB_FLAG_DATA_IN_PARSER);
  return copy;
}

// Replaces the held definition def, which holds no other, by a copy from
// the notes' pool, and frees it.
void move_definition(skrib_parser *p, skrib_node *def) {
  skrib_node *pool = notes_pool(p);
  skrib_node *top = move_record(pool, p->allocator, def);
  skrib_node *parent = top;
  for (skrib_node *node = def->first_child; node;) {
    skrib_node *copy = move_record(pool, p->allocator, node);
    skrib_node_link_last_child(parent, copy);
    if (node->first_child) {
      parent = copy;
      node = node->first_child;
      continue;
    }
    while (node != def && !node->next) {
      node = node->parent;
      parent = parent->parent;
    }
    node = node == def ? nullptr : node->next;
  }
  skrib_node_link_before(def, top);
  skrib_node_detach(def);
  skrib_footnotes_moved(p->footnotes, def, top);
  skrib_node_free(def);
}

int32_t count_definitions(skrib_node *root) {
  int32_t count = 0;
  for (skrib_node *node = root; node;) {
    count += node->type == SKRIB_NODE_FOOTNOTE_DEFINITION;
    node = node->first_child && skrib_node_is_block(node) ? node->first_child
                                                          : skrib_next_after_subtree(node, root);
  }
  return count;
}

} // namespace

void skrib_footnotes_hold(skrib_parser *p, skrib_node *block) {
  if (!may_hold_definitions(p, block))
    return;
  skrib_footnotes *notes = p->footnotes;
  skrib_node *before = notes->held->last_child;
  hold_definitions_under(p, block, false);
  // Definitions held here are searched in turn for those nested in them,
  // which join the end of the same list.
  for (skrib_node *def = before ? before->next : notes->held->first_child; def; def = def->next) {
    for (skrib_node *child = def->first_child; child;) {
      skrib_node *next = child->next;
      hold_definitions_under(p, child, true);
      child = next;
    }
  }
  // A later definition of a label already defined is never rendered.
  const bool move = moves_notes(p);
  for (skrib_node *def = before ? before->next : notes->held->first_child; def;) {
    skrib_node *next = def->next;
    if (def->as.footnote.number < 0)
      skrib_node_free(def);
    else if (move)
      move_definition(p, def);
    def = next;
  }
}

void skrib_footnotes_drop(skrib_parser *p, skrib_node *block) {
  if (!may_hold_definitions(p, block))
    return;
  skrib_node *node = block;
  while (node) {
    if (node->type == SKRIB_NODE_FOOTNOTE_DEFINITION) {
      skrib_node *next = node == block ? nullptr : skrib_next_after_subtree(node, block);
      p->footnotes->held_count += count_definitions(node);
      skrib_node_unlink(node);
      skrib_node_free(node);
      node = next;
      continue;
    }
    node = node->first_child && skrib_node_is_block(node) ? node->first_child
                                                          : skrib_next_after_subtree(node, block);
  }
}

void skrib_footnotes_parse_held(skrib_parser *p, skrib_footnotes *notes) {
  // Notes first referenced in a note are appended while this runs.
  for (int32_t i = 0; i < notes->count; i++)
    skrib_parser_parse_inlines_under(p, notes->numbered[i]);
  notes->closed = true;
  for (skrib_node *def = notes->held->first_child; def; def = def->next)
    if (def->as.footnote.number == 0)
      skrib_parser_parse_inlines_under(p, def);
}

void skrib_footnotes_place(skrib_footnotes *notes, skrib_node *parent) {
  for (int32_t i = 0; i < notes->count; i++) {
    skrib_node_unlink(notes->numbered[i]);
    skrib_node_link_last_child(parent, notes->numbered[i]);
  }
  notes->count = 0;
  while (skrib_node *def = notes->held->first_child) {
    skrib_node_unlink(def);
    skrib_node_link_last_child(parent, def);
  }
}

void skrib_footnotes_finish(skrib_parser *p, skrib_node *parent) {
  skrib_footnotes_parse_held(p, p->footnotes);
  skrib_footnotes_place(p->footnotes, parent);
}
