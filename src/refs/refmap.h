// Link reference definitions of one document.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../foundation/strbuf.h"

// A definition, its strings right after it: the normalized label, the
// destination and, when there is one, the title, each terminated. Only
// their lengths are kept: the strings are found from them.
struct skrib_reference {
  skrib_reference *next; // next older definition
  uint32_t order;        // count when added: 0 for the first
  uint32_t label_hash;
  uint32_t label_length; // never 0
  uint32_t url_length;
  uint32_t title_length;
  bool has_title;
};

inline const unsigned char *skrib_reference_label(const skrib_reference *ref) {
  return reinterpret_cast<const unsigned char *>(ref + 1);
}
inline const unsigned char *skrib_reference_url(const skrib_reference *ref) {
  return skrib_reference_label(ref) + ref->label_length + 1;
}
// NULL when the definition has none.
inline const unsigned char *skrib_reference_title(const skrib_reference *ref) {
  return ref->has_title ? skrib_reference_url(ref) + ref->url_length + 1 : nullptr;
}
// The bytes a link that uses the definition is given.
inline uint32_t skrib_reference_expansion(const skrib_reference *ref) {
  return ref->url_length + ref->title_length;
}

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

// A label normalized and hashed ahead of its lookup, while the slot it
// hashes to is on its way into the cache. Only valid for the slice it was
// made from, whose bytes must not change in between.
constexpr int32_t skrib_max_label_length = 1000;
struct skrib_refmap_key {
  const unsigned char *label; // NULL: nothing prepared
  int32_t label_length;
  int32_t length;
  uint32_t hash;
  unsigned char normalized[skrib_max_label_length + 1];
};

skrib_refmap *skrib_refmap_new(skrib_mem_allocator *mem);
void skrib_refmap_free(skrib_refmap *map);
void skrib_refmap_add(skrib_refmap *map, skrib_slice label, skrib_slice url, skrib_slice title);
// The entry stays the map's. NULL for an unknown, empty or over-long label,
// or when the expansion budget would be exceeded.
// key, when given and made from this very slice, spares normalizing again.
skrib_reference *skrib_refmap_lookup(skrib_refmap *map, skrib_slice label,
                                     const skrib_refmap_key *key = nullptr);
// Fills key for label and asks for the memory its lookup will read first
// (key->label stays NULL for a label that is not plain ASCII, or when the
// map is empty). Builds the index if there is none.
void skrib_refmap_prepare(skrib_refmap *map, skrib_slice label, skrib_refmap_key *key);
