// Footnote definitions, their labels and their numbers.
#include "footnotes.h"

#include <cstring>

#include "../foundation/chars.h"
#include "../tree/iter.h"
#include "../tree/splice.h"

namespace {

constexpr int32_t max_label_length = 999;
constexpr int32_t first_capacity = 16; // a power of two

struct label_entry {
  uint64_t hash;
  unsigned char *label; // normalized, owned; NULL for a free slot
  int32_t length;
  skrib_node *definition;
};

uint64_t hash_of(const unsigned char *s, int32_t n) {
  uint64_t h = 0xcbf29ce484222325u;
  for (int32_t i = 0; i < n; i++)
    h = (h ^ s[i]) * 0x100000001b3u;
  return h;
}

} // namespace

struct skrib_footnotes {
  skrib_mem_allocator *allocator;
  label_entry *slots;
  int32_t capacity;
  int32_t used;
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

label_entry *find_slot(label_entry *slots, int32_t capacity, uint64_t hash, const unsigned char *s,
                       int32_t n) {
  auto mask = static_cast<uint64_t>(capacity - 1);
  for (uint64_t i = hash & mask;; i = (i + 1) & mask) {
    label_entry *e = &slots[i];
    if (!e->label || (e->hash == hash && e->length == n && memcmp(e->label, s, n) == 0))
      return e;
  }
}

void grow_slots(skrib_footnotes *notes) {
  const int32_t capacity = notes->capacity * 2;
  auto *slots = static_cast<label_entry *>(
      notes->allocator->calloc(static_cast<size_t>(capacity), sizeof(label_entry)));
  for (int32_t i = 0; i < notes->capacity; i++) {
    const label_entry &e = notes->slots[i];
    if (e.label)
      *find_slot(slots, capacity, e.hash, e.label, e.length) = e;
  }
  notes->allocator->free(notes->slots);
  notes->slots = slots;
  notes->capacity = capacity;
}

void push_numbered(skrib_footnotes *notes, skrib_node *definition) {
  if (notes->count == notes->numbered_capacity) {
    notes->numbered_capacity = notes->numbered_capacity ? notes->numbered_capacity * 2 : 16;
    notes->numbered = static_cast<skrib_node **>(notes->allocator->realloc(
        notes->numbered, sizeof(skrib_node *) * static_cast<size_t>(notes->numbered_capacity)));
  }
  notes->numbered[notes->count++] = definition;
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
  notes->capacity = first_capacity;
  notes->slots = static_cast<label_entry *>(
      mem->calloc(static_cast<size_t>(first_capacity), sizeof(label_entry)));
  notes->held = skrib_node_alloc(mem, SKRIB_NODE_NONE);
  skrib_strbuf_init(mem, &notes->scratch, 0);
  return notes;
}

void skrib_footnotes_free(skrib_footnotes *notes) {
  if (!notes)
    return;
  for (int32_t i = 0; i < notes->capacity; i++)
    if (notes->slots[i].label)
      notes->allocator->free(notes->slots[i].label);
  notes->allocator->free(notes->slots);
  if (notes->numbered)
    notes->allocator->free(notes->numbered);
  skrib_node_free(notes->held);
  skrib_strbuf_release(&notes->scratch);
  notes->allocator->free(notes);
}

void skrib_footnotes_define(skrib_footnotes *notes, skrib_node *definition) {
  const unsigned char *label = definition->as.footnote.label;
  normalize(notes, label, static_cast<int32_t>(strlen(reinterpret_cast<const char *>(label))));
  const uint64_t hash = hash_of(notes->scratch.data, notes->scratch.length);
  label_entry *slot =
      find_slot(notes->slots, notes->capacity, hash, notes->scratch.data, notes->scratch.length);
  if (slot->label) {
    definition->as.footnote.number = -1;
    return;
  }
  const int32_t n = notes->scratch.length;
  auto *copy = static_cast<unsigned char *>(notes->allocator->realloc(nullptr, size_t(n) + 1));
  memcpy(copy, notes->scratch.data, static_cast<size_t>(n) + 1);
  *slot = {hash, copy, n, definition};
  if (++notes->used * 2 > notes->capacity)
    grow_slots(notes);
}

skrib_node *skrib_footnotes_lookup(skrib_footnotes *notes, const unsigned char *label,
                                   int32_t length) {
  normalize(notes, label, length);
  const uint64_t hash = hash_of(notes->scratch.data, notes->scratch.length);
  label_entry *slot =
      find_slot(notes->slots, notes->capacity, hash, notes->scratch.data, notes->scratch.length);
  return slot->label ? slot->definition : nullptr;
}

void skrib_footnotes_cite(skrib_footnotes *notes, skrib_node *definition, skrib_node *reference) {
  skrib_footnote_props &note = definition->as.footnote;
  if (notes->closed) {
    reference->as.footnote.number = note.number;
    return;
  }
  if (note.number == 0) {
    push_numbered(notes, definition);
    note.number = notes->count;
  }
  reference->as.footnote.number = note.number;
}

void skrib_footnotes_hold(skrib_parser *p, skrib_node *block) {
  // Most blocks are leaves here (inlines are not parsed yet): nothing to hold.
  if (!block->first_child && block->type != SKRIB_NODE_FOOTNOTE_DEFINITION)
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
