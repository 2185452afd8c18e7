/*
 * Keeps reference counts per note number in an open-addressing hash table that grows on demand. A
 * lookup probes forward from the number's slot until it meets that number or an unused slot, and
 * this rests on entries not being removed one by one. Starting a section sets the totals back to
 * what has been seen, then adds the references inside the notes that follow.
 */
#include "note_refs.h"

namespace {

// The mask works as a modulo only because capacity is a power of two. With 16 slots, numbers 1 and
// 17 both land in slot 1, and the second probes on.
uint32_t slot_of(int32_t number, int32_t capacity) {
  // Numbers are mostly small and dense; the multiply spreads them anyway.
  return (static_cast<uint32_t>(number) * 2654435761u) & static_cast<uint32_t>(capacity - 1);
}

// A slot depends on the capacity, so each entry is placed afresh. The zeroed array starts with
// every slot unused.
void grow(skrib_note_counts *counts) {
  const int32_t capacity = counts->capacity ? counts->capacity * 2 : 16;
  auto *slots = static_cast<skrib_note_count *>(
      counts->allocator->calloc(static_cast<size_t>(capacity), sizeof(skrib_note_count)));
  for (int32_t i = 0; i < counts->capacity; i++) {
    const skrib_note_count &old = counts->slots[i];
    if (!old.used)
      continue;
    uint32_t j = slot_of(old.number, capacity);
    while (slots[j].used)
      j = (j + 1) & static_cast<uint32_t>(capacity - 1);
    slots[j] = old;
  }
  if (counts->slots)
    counts->allocator->free(counts->slots);
  counts->slots = slots;
  counts->capacity = capacity;
}

const skrib_note_count *find(const skrib_note_counts *counts, int32_t number) {
  if (!counts->capacity)
    return nullptr;
  for (uint32_t j = slot_of(number, counts->capacity);;
       j = (j + 1) & static_cast<uint32_t>(counts->capacity - 1)) {
    const skrib_note_count &slot = counts->slots[j];
    if (!slot.used)
      return nullptr;
    if (slot.number == number)
      return &slot;
  }
}

} // namespace

void skrib_note_counts_release(skrib_note_counts *counts) {
  if (counts->slots)
    counts->allocator->free(counts->slots);
  counts->slots = nullptr;
  counts->capacity = counts->used = 0;
}

// The result points into the slot array and goes stale when a later new number makes it grow. With
// 16 slots, the ninth number gives 18 > 16 and doubles the array.
skrib_note_count *skrib_note_counts_at(skrib_note_counts *counts, int32_t number) {
  if (const skrib_note_count *known = find(counts, number))
    return const_cast<skrib_note_count *>(known);
  // At most half full, so probes stay short and always end.
  if ((counts->used + 1) * 2 > counts->capacity)
    grow(counts);
  uint32_t j = slot_of(number, counts->capacity);
  while (counts->slots[j].used)
    j = (j + 1) & static_cast<uint32_t>(counts->capacity - 1);
  counts->used++;
  counts->slots[j] = skrib_note_count{number, 0, 0, true};
  return &counts->slots[j];
}

int32_t skrib_note_counts_total(const skrib_note_counts *counts, int32_t number) {
  const skrib_note_count *entry = find(counts, number);
  return entry ? entry->total : 0;
}

void skrib_note_counts_begin_section(skrib_note_counts *counts, const skrib_node *first,
                                     const skrib_node *stop) {
  // Unused slots are still all zero, so copying them changes nothing.
  for (int32_t i = 0; i < counts->capacity; i++)
    counts->slots[i].total = counts->slots[i].seen;
  for (const skrib_node *note = first; skrib_is_numbered_note(note); note = note->next) {
    skrib_for_each_written_reference(note, [counts](const skrib_node *ref, const skrib_node *) {
      skrib_note_counts_at(counts, ref->as.footnote.number)->total++;
    });
    // Tested after counting, so that stop's own references are included.
    if (note == stop)
      break;
  }
}
