// An open-addressing set of byte strings, each carrying a number and a
// pointer of its user's: the footnote labels of a document and the heading
// identifiers it has given.
#pragma once

#include <cstdint>

#include "memory.h"

struct skrib_string_entry {
  const unsigned char *key; // NUL-terminated copy owned by the table; NULL when free
  uint64_t hash;
  int32_t length;
  int32_t number; // the user's; 0 when added
  void *value;    // the user's; NULL when added
};

struct skrib_string_chunk;

// Keys live in chunks the table allocates and frees all at once, so adding
// a key costs no allocator call of its own.
struct skrib_string_table {
  skrib_mem_allocator *allocator;
  skrib_string_entry *slots; // NULL until the first key
  int32_t capacity;          // a power of two, or 0
  int32_t count;
  skrib_string_chunk *chunks; // newest first
  size_t chunk_size;
  unsigned char *room;
  unsigned char *room_end;
};

void skrib_string_table_init(skrib_string_table *table, skrib_mem_allocator *mem);
void skrib_string_table_release(skrib_string_table *table);

// The entry of the n bytes at s, or NULL.
skrib_string_entry *skrib_string_table_find(skrib_string_table *table, const unsigned char *s,
                                            int32_t n);
// The entry of the n bytes at s, added when absent (*added says whether).
// Entries move when the table grows: a pointer holds only until the next add.
skrib_string_entry *skrib_string_table_add(skrib_string_table *table, const unsigned char *s,
                                           int32_t n, bool *added);
