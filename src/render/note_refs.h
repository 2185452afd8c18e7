// Footnote references as the renderers write them. Which reference to a note
// is the K-th, and how many a note has, follow from the order of writing, so
// a tree edited by hand renders as consistently as a parsed one.
#pragma once

#include <cstdint>

#include "../tree/node.h"

inline bool skrib_is_numbered_note(const skrib_node *node) {
  return node && node->type == SKRIB_NODE_FOOTNOTE_DEFINITION && node->as.footnote.number > 0;
}

// The notes of a document written block by block, for a renderer that
// writes a note's text at its first reference: their parent, which holds
// the numbered ones in number order and then the others, inlines parsed;
// and by number - 1, for the first count numbers, whether a written
// reference in the body cites the note.
struct skrib_streamed_notes {
  skrib_node *parent;
  const unsigned char *cited_in_body;
  int32_t count;
};

// The note whose subtree holds node (itself included), or NULL.
inline const skrib_node *skrib_enclosing_note(const skrib_node *node) {
  while (node && node->type != SKRIB_NODE_FOOTNOTE_DEFINITION)
    node = node->parent;
  return node;
}

// Visits, in document order, every reference in root's subtree that is
// written: not those in an image's description (only its plain text is) or
// in a note no reference uses (never written). visit(ref, note) gets the
// note holding ref, or NULL in the body.
template <class Visit>
void skrib_for_each_written_reference(const skrib_node *root, Visit &&visit) {
  const skrib_node *note = skrib_enclosing_note(root);
  const skrib_node *node = root;
  while (node) {
    const int type = node->type;
    if (type == SKRIB_NODE_FOOTNOTE_REFERENCE)
      visit(node, note);
    const bool skip = type == SKRIB_NODE_IMAGE ||
                      (type == SKRIB_NODE_FOOTNOTE_DEFINITION && node->as.footnote.number <= 0);
    if (node->first_child && !skip) {
      if (type == SKRIB_NODE_FOOTNOTE_DEFINITION)
        note = node;
      node = node->first_child;
      continue;
    }
    // Climb to the next subtree; leaving the current note ends it.
    bool left_note = false;
    while (node != root && !node->next) {
      node = node->parent;
      left_note |= node == note;
    }
    if (node == root)
      return;
    left_note |= node == note;
    if (left_note)
      note = skrib_enclosing_note(node->parent);
    node = node->next;
  }
}

// By note number: the references written so far and, once the section of
// notes begins, how many there are in all.
struct skrib_note_count {
  int32_t number;
  int32_t seen;
  int32_t total;
  bool used;
};

struct skrib_note_counts {
  skrib_mem_allocator *allocator;
  skrib_note_count *slots; // open addressing, capacity a power of two
  int32_t capacity;
  int32_t used;
};

void skrib_note_counts_release(skrib_note_counts *counts);
// The entry of number, added with zero counts when it is new.
skrib_note_count *skrib_note_counts_at(skrib_note_counts *counts, int32_t number);
// How many references note number has in all; 0 when none is known.
int32_t skrib_note_counts_total(const skrib_note_counts *counts, int32_t number);
// Starts a section of notes at first: each note's total becomes the
// references written so far plus those inside first and the numbered notes
// right after it (up to the first other block), which the section writes.
// stop bounds the notes considered: when first is it, first alone counts.
void skrib_note_counts_begin_section(skrib_note_counts *counts, const skrib_node *first,
                                     const skrib_node *stop);
