// Footnote labels and numbers.
#include "footnotes.h"

#include <cstring>

#include "../foundation/chars.h"

namespace {

// Footnote labels are mapped to the definition that wins them, and notes are numbered in the order
// they are first cited. Definitions are entered first, a lookup then finds one through the same
// normalized key, and citing it hands the number to the reference. Keys are built in one shared
// scratch buffer, so a key lasts only until the next one is normalized. The two length functions
// at the end work on raw bytes alone and touch none of this state.
constexpr int32_t max_label_length = 999;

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
  // Growth doubles from 16, so both the array pointer and the capacity can change here; nothing
  // may keep the old array across a push.
  if (*count == *capacity) {
    *capacity = *capacity ? *capacity * 2 : 16;
    *nodes = static_cast<skrib_node **>(
        mem->realloc(*nodes, sizeof(skrib_node *) * static_cast<size_t>(*capacity)));
  }
  (*nodes)[(*count)++] = node;
}

// The label of "[^label]" at s (length bytes): its length, or -1. No
// unescaped brackets, at most 999 bytes, not blank only.
int32_t scan_label(const unsigned char *s, int32_t length) {
  if (length < 4 || s[0] != '[' || s[1] != '^')
    return -1;
  bool blank = true;
  int32_t i = 2;
  for (; i < length && s[i] != ']'; i++) {
    // Tested before each byte, but an escaped pair advances by two: at 998 label bytes a pair
    // leads to 1000, which only the check after the loop rejects.
    if (i - 2 >= max_label_length || s[i] == '[')
      return -1;
    // An escaped bracket neither ends the label nor rejects it: "[^a\]b]" yields length 4,
    // backslash included.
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

} // namespace

skrib_footnotes *skrib_footnotes_new(skrib_mem_allocator *mem) {
  // Counts, arrays and closed are not set below, so this allocation has to come back zeroed.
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
  skrib_node_free(notes->pool);
  skrib_strbuf_release(&notes->scratch);
  // Last, because the allocator used above is read from notes itself.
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
  // A duplicate leaves the first definition in the table. It still sits in defined, and its
  // nonzero number marks it as a loser.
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

// The label and number are read from the new record, so both must be filled in before this call;
// from is only compared, never read.
void skrib_footnotes_moved(skrib_footnotes *notes, const skrib_node *from, skrib_node *to) {
  const unsigned char *label = to->as.footnote.label;
  normalize(notes, label, static_cast<int32_t>(strlen(reinterpret_cast<const char *>(label))));
  skrib_string_entry *entry =
      skrib_string_table_find(&notes->labels, notes->scratch.data, notes->scratch.length);
  if (entry && entry->value == from)
    entry->value = to;
  const int32_t number = to->as.footnote.number;
  // Numbers 0 and -1 have no slot; number 3 sits at index 2.
  if (number > 0 && number <= notes->count && notes->numbered[number - 1] == from)
    notes->numbered[number - 1] = to;
}

void skrib_footnotes_cite(skrib_footnotes *notes, skrib_node *definition, skrib_node *reference) {
  skrib_footnote_props &note = definition->as.footnote;
  // Once closed, an uncited note keeps number 0 and its references get 0 too.
  if (notes->closed) {
    reference->as.footnote.number = note.number;
    return;
  }
  if (note.number == 0) {
    push_node(notes->allocator, &notes->numbered, &notes->count, &notes->numbered_capacity,
              definition);
    // The push has already raised count, so the third distinct note cited gets 3.
    note.number = notes->count;
  }
  reference->as.footnote.number = note.number;
}

int32_t skrib_footnote_marker_length(const unsigned char *s, int32_t length) {
  const int32_t label = scan_label(s, length);
  if (label < 0 || label + 3 >= length || s[label + 3] != ':')
    return 0;
  // For "[^a]:" the label is 1 byte, the colon sits at offset 4 and the result is 5.
  return label + 4;
}

int32_t skrib_footnote_reference_length(const unsigned char *s, int32_t length) {
  const int32_t label = scan_label(s, length);
  return label < 0 ? 0 : label + 3;
}
