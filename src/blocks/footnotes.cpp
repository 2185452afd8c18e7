// Footnote definitions, their labels and their numbers.
#include "footnotes.h"

#include <cstring>

#include "../foundation/chars.h"
#include "../foundation/string_table.h"
#include "../tree/iter.h"
#include "../tree/splice.h"

namespace {

constexpr int32_t max_label_length = 999;
} // namespace

struct skrib_footnotes {
  skrib_mem_allocator *allocator;
  // Normalized labels; each entry's value is the label's winning definition.
  skrib_string_table labels;
  // Definitions in the order they opened, and how many have been taken out
  // of the tree so far.
  skrib_node **defined;
  int32_t defined_count;
  int32_t defined_capacity;
  int32_t held_count;
  // The top-level block that holds defined[held_count], found when
  // holder_index last differed from held_count (-1 before the first look).
  const skrib_node *holder;
  int32_t holder_index;
  skrib_node **numbered; // by number - 1
  int32_t count;
  int32_t numbered_capacity;
  bool closed; // references no longer number notes
  // Held definitions, in source order, as children of a node of no type.
  skrib_node *held;
  skrib_strbuf scratch;
};

namespace {

// Case-folded, trimmed, inner whitespace collapsed, into notes->scratch.
void normalize(skrib_footnotes *notes, const unsigned char *label, int32_t length) {
  skrib_strbuf *buf = &notes->scratch;
  skrib_strbuf_clear(buf);
  skrib_utf8_append_casefold(buf, label, length);
  skrib_strbuf_trim(buf);
  skrib_strbuf_collapse_spaces(buf);
}

void push_node(skrib_mem_allocator *mem, skrib_node ***nodes, int32_t *count, int32_t *capacity,
               skrib_node *node) {
  if (*count == *capacity) {
    *capacity = *capacity ? *capacity * 2 : 16;
    *nodes = static_cast<skrib_node **>(
        mem->realloc(*nodes, sizeof(skrib_node *) * static_cast<size_t>(*capacity)));
  }
  (*nodes)[(*count)++] = node;
}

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

// The label of "[^label]" at s (length bytes): its length, or -1. No
// unescaped brackets, at most 999 bytes, not blank only.
int32_t scan_label(const unsigned char *s, int32_t length) {
  if (length < 4 || s[0] != '[' || s[1] != '^')
    return -1;
  bool blank = true;
  int32_t i = 2;
  for (; i < length && s[i] != ']'; i++) {
    if (i - 2 >= max_label_length || s[i] == '[')
      return -1;
    if (s[i] == '\\' && i + 1 < length && skrib_ascii_is_punct(s[i + 1])) {
      blank = false;
      i++;
      continue;
    }
    if (!skrib_ascii_is_space(s[i]))
      blank = false;
  }
  if (i >= length || i == 2 || blank || i - 2 > max_label_length)
    return -1;
  return i - 2;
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

} // namespace

skrib_footnotes *skrib_footnotes_new(skrib_mem_allocator *mem) {
  auto *notes = skrib_alloc<skrib_footnotes>(mem);
  notes->allocator = mem;
  skrib_string_table_init(&notes->labels, mem);
  notes->holder_index = -1;
  notes->held = skrib_node_alloc(mem, SKRIB_NODE_NONE);
  skrib_strbuf_init(mem, &notes->scratch, 0);
  return notes;
}

void skrib_footnotes_free(skrib_footnotes *notes) {
  if (!notes)
    return;
  skrib_string_table_release(&notes->labels);
  if (notes->numbered)
    notes->allocator->free(notes->numbered);
  if (notes->defined)
    notes->allocator->free(notes->defined);
  skrib_node_free(notes->held);
  skrib_strbuf_release(&notes->scratch);
  notes->allocator->free(notes);
}

void skrib_footnotes_define(skrib_footnotes *notes, skrib_node *definition) {
  const unsigned char *label = definition->as.footnote.label;
  push_node(notes->allocator, &notes->defined, &notes->defined_count, &notes->defined_capacity,
            definition);
  normalize(notes, label, static_cast<int32_t>(strlen(reinterpret_cast<const char *>(label))));
  bool added;
  skrib_string_entry *entry =
      skrib_string_table_add(&notes->labels, notes->scratch.data, notes->scratch.length, &added);
  if (added)
    entry->value = definition;
  else
    definition->as.footnote.number = -1;
}

skrib_node *skrib_footnotes_lookup(skrib_footnotes *notes, const unsigned char *label,
                                   int32_t length) {
  if (notes->labels.count == 0)
    return nullptr;
  normalize(notes, label, length);
  skrib_string_entry *entry =
      skrib_string_table_find(&notes->labels, notes->scratch.data, notes->scratch.length);
  return entry ? static_cast<skrib_node *>(entry->value) : nullptr;
}

void skrib_footnotes_cite(skrib_footnotes *notes, skrib_node *definition, skrib_node *reference) {
  skrib_footnote_props &note = definition->as.footnote;
  if (notes->closed) {
    reference->as.footnote.number = note.number;
    return;
  }
  if (note.number == 0) {
    push_node(notes->allocator, &notes->numbered, &notes->count, &notes->numbered_capacity,
              definition);
    note.number = notes->count;
  }
  reference->as.footnote.number = note.number;
}

void skrib_footnotes_hold(skrib_parser *p, skrib_node *block) {
  // Most blocks are leaves here (inlines are not parsed yet): nothing to hold.
  if (!block->first_child && block->type != SKRIB_NODE_FOOTNOTE_DEFINITION)
    return;
  skrib_footnotes *notes = p->footnotes;
  // The parser opens every definition of its own document before the first
  // block is held, and blocks are held in order, so those held are the
  // first ones opened: a block holds none unless the first left is in it.
  if (p->owns_root) {
    if (notes->held_count == notes->defined_count)
      return;
    if (notes->holder_index != notes->held_count) {
      notes->holder_index = notes->held_count;
      const skrib_node *top = notes->defined[notes->held_count];
      while (top && top->parent != p->root)
        top = top->parent;
      notes->holder = top;
    }
    if (notes->holder && notes->holder != block)
      return;
  }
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
  for (skrib_node *def = before ? before->next : notes->held->first_child; def;) {
    skrib_node *next = def->next;
    if (def->as.footnote.number < 0)
      skrib_node_free(def);
    def = next;
  }
}

void skrib_footnotes_finish(skrib_parser *p, skrib_node *parent) {
  skrib_footnotes *notes = p->footnotes;
  // Notes first referenced in a note are appended while this runs.
  for (int32_t i = 0; i < notes->count; i++)
    skrib_parser_parse_inlines_under(p, notes->numbered[i]);
  notes->closed = true;
  for (skrib_node *def = notes->held->first_child; def; def = def->next)
    if (def->as.footnote.number == 0)
      skrib_parser_parse_inlines_under(p, def);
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

int32_t skrib_footnote_marker_length(const unsigned char *s, int32_t length) {
  const int32_t label = scan_label(s, length);
  if (label < 0 || label + 3 >= length || s[label + 3] != ':')
    return 0;
  return label + 4;
}

int32_t skrib_footnote_reference_length(const unsigned char *s, int32_t length) {
  const int32_t label = scan_label(s, length);
  return label < 0 ? 0 : label + 3;
}
