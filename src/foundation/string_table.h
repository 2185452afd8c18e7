// An open-addressing set of byte strings, each carrying a number and a
// pointer of its user's: the footnote labels of a document and the heading
// identifiers it has given.
#pragma once

#include <cstdint>

#include "memory.h"

// Followed in memory by the key's bytes and a NUL.
struct skrib_string_entry {
  void *value;    // the user's; NULL when added
  int32_t number; // the user's; 0 when added
  int32_t length;
};

inline const unsigned char *skrib_string_entry_key(const skrib_string_entry *entry) {
  return reinterpret_cast<const unsigned char *>(entry + 1);
}

struct skrib_string_slot;

// Entries live in chunks the table allocates and frees all at once, so an
// entry never moves and costs no allocator call of its own. A slot holds
// only the hash and where its entry is, eight bytes, so that the slots of
// a big table stay small enough for the C library to serve from its heap.
struct skrib_string_table {
  skrib_mem_allocator *allocator;
  skrib_string_slot *slots; // NULL until the first key
  int32_t capacity;         // a power of two, or 0
  int32_t count;
  unsigned char **chunks; // in the order made
  int32_t chunk_count;
  int32_t chunk_capacity;
  int32_t used; // bytes taken in the newest chunk
};

void skrib_string_table_init(skrib_string_table *table, skrib_mem_allocator *mem);
void skrib_string_table_release(skrib_string_table *table);

// The entry of the n bytes at s, or NULL.
skrib_string_entry *skrib_string_table_find(skrib_string_table *table, const unsigned char *s,
                                            int32_t n);
// The entry of the n bytes at s, added when absent (*added says whether).
skrib_string_entry *skrib_string_table_add(skrib_string_table *table, const unsigned char *s,
                                           int32_t n, bool *added);
