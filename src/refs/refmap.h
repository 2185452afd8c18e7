// Link reference definitions of one document.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../foundation/strbuf.h"

struct skrib_reference {
  skrib_reference *next; // next older definition
  // The strings live in the entry's own allocation, right after it.
  unsigned char *label; // normalized, never empty
  unsigned char *url;   // or NULL
  unsigned char *title; // or NULL
  uint32_t order;       // count when added: 0 for the first
  uint32_t expansion_size;
  uint32_t label_length;
  uint32_t label_hash;
  uint32_t url_length;
  uint32_t title_length;
};

// A slot of the hashed index. The hash and length beside the entry let a
// probe pass other labels without loading their entries.
struct skrib_refmap_slot {
  skrib_reference *ref; // or NULL for an empty slot
  uint32_t hash;
  uint32_t length;
};

// Entries are cut from chunks like this one, freed all at once with the map.
struct skrib_refmap_chunk {
  skrib_refmap_chunk *next;
};

struct skrib_refmap {
  skrib_mem_allocator *allocator;
  skrib_reference *entries; // newest first
  skrib_refmap_chunk *chunks;
  unsigned char *chunk_cursor;
  unsigned char *chunk_end;
  size_t chunk_size; // of the newest chunk
  // Index by label, built by the first lookup: a hash table of index_mask + 1
  // slots, or (index_mask 0, slots NULL) the winners sorted by label.
  skrib_reference **sorted;
  skrib_refmap_slot *slots;
  uint32_t count;
  uint32_t expanded_total;
  uint32_t expansion_limit; // 0: no cap
  size_t index_mask;
  uint32_t index_reach; // the furthest any label lies from its hash's slot
  // The document's footnote definitions, with SKRIB_OPT_FOOTNOTES only.
  struct skrib_footnotes *footnotes;
};

skrib_refmap *skrib_refmap_new(skrib_mem_allocator *mem);
void skrib_refmap_free(skrib_refmap *map);
void skrib_refmap_add(skrib_refmap *map, skrib_slice label, skrib_slice url, skrib_slice title);
// The entry stays the map's. NULL for an unknown, empty or over-long label,
// or when the expansion budget would be exceeded.
skrib_reference *skrib_refmap_lookup(skrib_refmap *map, skrib_slice label);
