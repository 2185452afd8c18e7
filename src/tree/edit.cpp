// Structural editing under the containment rules, and link repair.
#include <cstdio>

#include "node.h"
#include "pool.h"
#include "splice.h"

namespace {

bool is_block_content(int type) {
  switch (type) {
  case SKRIB_NODE_BLOCK_QUOTE:
  case SKRIB_NODE_LIST:
  case SKRIB_NODE_CODE_BLOCK:
  case SKRIB_NODE_HTML_BLOCK:
  case SKRIB_NODE_CUSTOM_BLOCK:
  case SKRIB_NODE_PARAGRAPH:
  case SKRIB_NODE_HEADING:
  case SKRIB_NODE_THEMATIC_BREAK:
  case SKRIB_NODE_TABLE:
  case SKRIB_NODE_FOOTNOTE_DEFINITION:
    return true;
  default:
    return false;
  }
}

bool is_inline_type(int type) {
  return (type >= SKRIB_NODE_TEXT && type <= SKRIB_NODE_IMAGE) || type == SKRIB_NODE_MATH ||
         type == SKRIB_NODE_FOOTNOTE_REFERENCE;
}

// The document rule is checked before this, so child is never a document.
bool accepts_child(int parent, int child) {
  switch (parent) {
  case SKRIB_NODE_DOCUMENT:
    return is_block_content(child) || child == SKRIB_NODE_FRONT_MATTER;
  case SKRIB_NODE_BLOCK_QUOTE:
  case SKRIB_NODE_ITEM:
  case SKRIB_NODE_FOOTNOTE_DEFINITION:
    return is_block_content(child);
  case SKRIB_NODE_LIST:
    return child == SKRIB_NODE_ITEM;
  case SKRIB_NODE_TABLE:
    return child == SKRIB_NODE_TABLE_ROW;
  case SKRIB_NODE_TABLE_ROW:
    return child == SKRIB_NODE_TABLE_CELL;
  case SKRIB_NODE_CUSTOM_BLOCK:
    return true;
  case SKRIB_NODE_PARAGRAPH:
  case SKRIB_NODE_HEADING:
  case SKRIB_NODE_CUSTOM_INLINE:
  case SKRIB_NODE_EMPH:
  case SKRIB_NODE_STRONG:
  case SKRIB_NODE_STRIKE:
  case SKRIB_NODE_LINK:
  case SKRIB_NODE_IMAGE:
  case SKRIB_NODE_TABLE_CELL:
    return is_inline_type(child);
  default:
    return false;
  }
}

// Only a node with children can be an ancestor, which spares the walk for
// the common case of moving a leaf.
bool is_ancestor_or_self(const skrib_node *candidate, const skrib_node *node) {
  if (!candidate->first_child)
    return candidate == node;
  for (; node; node = node->parent)
    if (node == candidate)
      return true;
  return false;
}

// The checks shared by every insertion, after the argument checks: moving
// must not put a node under itself, a document anywhere, a child where the
// parent's type does not take it, or a node into a tree of another
// allocator, since a tree is freed through one.
bool may_place(const skrib_node *parent, const skrib_node *moving) {
  if (is_ancestor_or_self(moving, parent))
    return false;
  if (moving->type == SKRIB_NODE_DOCUMENT)
    return false;
  if (skrib_node_mem(moving) != skrib_node_mem(parent))
    return false;
  return accepts_child(parent->type, moving->type);
}

bool may_insert_beside(const skrib_node *node, const skrib_node *sibling) {
  if (!node || !sibling || node == sibling)
    return false;
  if (!node->parent || sibling == node->parent)
    return false;
  return may_place(node->parent, sibling);
}

bool may_insert_under(const skrib_node *node, const skrib_node *child) {
  if (!node || !child || node == child)
    return false;
  return may_place(node, child);
}

// Every public move takes a record out of one place and puts it in another,
// maybe another tree: the documents on both sides are freed by the walk.
void note_move(skrib_node *moving, skrib_node *to) {
  skrib_pool_note_escape(moving);
  skrib_pool_note_escape(moving->parent);
  skrib_pool_note_escape(to);
}

void report(FILE *out, const char *link, skrib_node *node) {
  if (out)
    fprintf(out, "Invalid '%s' in node type %s at %d:%d\n", link, skrib_node_get_type_string(node),
            node->start_line, node->start_column);
}

// The first child's back links: no prev, the right parent.
int repair_first_child(FILE *out, skrib_node *parent) {
  skrib_node *child = parent->first_child;
  int repairs = 0;
  if (child->prev) {
    report(out, "prev", child);
    child->prev = nullptr;
    repairs++;
  }
  if (child->parent != parent) {
    report(out, "parent", child);
    child->parent = parent;
    repairs++;
  }
  return repairs;
}

// The next sibling's back links: prev is node, parent is node's parent.
int repair_next_sibling(FILE *out, skrib_node *node) {
  skrib_node *sibling = node->next;
  int repairs = 0;
  if (sibling->prev != node) {
    report(out, "prev", sibling);
    sibling->prev = node;
    repairs++;
  }
  if (sibling->parent != node->parent) {
    report(out, "parent", sibling);
    sibling->parent = node->parent;
    repairs++;
  }
  return repairs;
}

// node is the end of its parent's child chain.
int repair_last_child(FILE *out, skrib_node *node) {
  skrib_node *parent = node->parent;
  if (parent->last_child == node)
    return 0;
  report(out, "last_child", parent);
  parent->last_child = node;
  return 1;
}

} // namespace

void skrib_node_unlink(skrib_node *node) {
  if (!node)
    return;
  note_move(node, nullptr);
  skrib_node_detach(node);
}

int skrib_node_insert_before(skrib_node *node, skrib_node *sibling) {
  if (!may_insert_beside(node, sibling))
    return 0;
  note_move(sibling, node->parent);
  skrib_node_detach(sibling);
  skrib_node_link_before(node, sibling);
  return 1;
}

int skrib_node_insert_after(skrib_node *node, skrib_node *sibling) {
  if (!may_insert_beside(node, sibling))
    return 0;
  note_move(sibling, node->parent);
  skrib_node_detach(sibling);
  skrib_node_link_after(node, sibling);
  return 1;
}

int skrib_node_replace(skrib_node *oldnode, skrib_node *newnode) {
  if (!skrib_node_insert_before(oldnode, newnode))
    return 0;
  note_move(oldnode, nullptr);
  skrib_node_detach(oldnode);
  return 1;
}

int skrib_node_prepend_child(skrib_node *node, skrib_node *child) {
  if (!may_insert_under(node, child))
    return 0;
  note_move(child, node);
  skrib_node_detach(child);
  skrib_node_link_first_child(node, child);
  return 1;
}

int skrib_node_append_child(skrib_node *node, skrib_node *child) {
  if (!may_insert_under(node, child))
    return 0;
  note_move(child, node);
  skrib_node_detach(child);
  skrib_node_link_last_child(node, child);
  return 1;
}

// Pre-order along the links being checked, so a repair made on the way down
// is what the walk follows on the way up; no stack.
int skrib_node_check(skrib_node *node, FILE *out) {
  if (!node)
    return 0;
  int repairs = 0;
  skrib_node *current = node;
  for (;;) {
    if (current->first_child) {
      repairs += repair_first_child(out, current);
      current = current->first_child;
      continue;
    }
    for (;;) {
      if (current == node)
        return repairs;
      if (current->next) {
        repairs += repair_next_sibling(out, current);
        current = current->next;
        break;
      }
      repairs += repair_last_child(out, current);
      current = current->parent;
    }
  }
}
