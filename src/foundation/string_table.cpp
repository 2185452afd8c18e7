// The string table: linear probing at most three quarters full, keys hashed
// a word at a time.
#include "string_table.h"

#include <cstring>

// An entry is found as chunk number place / units_per_chunk, unit place %
// units_per_chunk; 0 marks a free slot.
struct skrib_string_slot {
  uint32_t hash;
  uint32_t place;
};

namespace {

constexpr int32_t first_capacity = 16;
constexpr size_t unit = alignof(skrib_string_entry);
constexpr size_t chunk_bytes = 64 * 1024;
constexpr uint32_t units_per_chunk = chunk_bytes / unit;
// Places are 32 bits: this many chunks at most.
constexpr int32_t max_chunks = static_cast<int32_t>(UINT32_MAX / units_per_chunk);

uint64_t mix(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0xff51afd7ed558ccdu;
  return h ^ (h >> 32);
}

// The slot index comes from the low bits, so the last steps spread every
// input bit into them.
uint32_t hash_bytes(const unsigned char *s, int32_t n) {
  uint64_t h = 0x9e3779b97f4a7c15u ^ static_cast<uint64_t>(n);
  for (; n >= 8; s += 8, n -= 8) {
    uint64_t word;
    memcpy(&word, s, 8);
    h = mix(h, word);
  }
  if (n > 0) {
    uint64_t word = 0;
    for (int32_t i = 0; i < n; i++)
      word |= static_cast<uint64_t>(s[i]) << (8 * i);
    h = mix(h, word);
  }
  h ^= h >> 29;
  h *= 0xc4ceb9fe1a85ec53u;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

skrib_string_entry *entry_at(const skrib_string_table *t, uint32_t place) {
  const uint32_t at = place - 1;
  return reinterpret_cast<skrib_string_entry *>(t->chunks[at / units_per_chunk] +
                                                size_t{at % units_per_chunk} * unit);
}

// The slot of the n bytes at s: theirs, or the free one where they would go.
skrib_string_slot *probe(const skrib_string_table *t, uint32_t hash, const unsigned char *s,
                         int32_t n) {
  const auto mask = static_cast<uint32_t>(t->capacity - 1);
  for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
    skrib_string_slot *slot = &t->slots[i];
    if (slot->place == 0)
      return slot;
    if (slot->hash == hash) {
      const skrib_string_entry *e = entry_at(t, slot->place);
      if (e->length == n && memcmp(skrib_string_entry_key(e), s, size_t(n)) == 0)
        return slot;
    }
  }
}

void grow(skrib_string_table *t) {
  const int32_t capacity = t->capacity ? t->capacity * 2 : first_capacity;
  auto *slots = static_cast<skrib_string_slot *>(
      t->allocator->calloc(static_cast<size_t>(capacity), sizeof(skrib_string_slot)));
  const auto mask = static_cast<uint32_t>(capacity - 1);
  for (int32_t i = 0; i < t->capacity; i++) {
    const skrib_string_slot &slot = t->slots[i];
    if (slot.place == 0)
      continue;
    uint32_t k = slot.hash & mask;
    while (slots[k].place != 0)
      k = (k + 1) & mask;
    slots[k] = slot;
  }
  if (t->slots)
    t->allocator->free(t->slots);
  t->slots = slots;
  t->capacity = capacity;
}

void add_chunk(skrib_string_table *t, size_t size) {
  // Some 32 GiB of keys: far past what one buffer may hold.
  if (t->chunk_count == max_chunks)
    skrib_fatal_buffer_size();
  if (t->chunk_count == t->chunk_capacity) {
    t->chunk_capacity = t->chunk_capacity ? t->chunk_capacity * 2 : 8;
    t->chunks = static_cast<unsigned char **>(t->allocator->realloc(
        t->chunks, sizeof(unsigned char *) * static_cast<size_t>(t->chunk_capacity)));
  }
  t->chunks[t->chunk_count++] = static_cast<unsigned char *>(t->allocator->realloc(nullptr, size));
}

// A new entry's place. An entry too big for a chunk gets one of its own,
// which nothing else shares.
uint32_t new_entry(skrib_string_table *t, const unsigned char *s, int32_t n) {
  const size_t size =
      (sizeof(skrib_string_entry) + static_cast<size_t>(n) + 1 + unit - 1) & ~(unit - 1);
  if (t->chunk_count == 0 || t->used + size > chunk_bytes) {
    add_chunk(t, size > chunk_bytes ? size : chunk_bytes);
    t->used = 0;
  }
  const auto place = static_cast<uint32_t>(t->chunk_count - 1) * units_per_chunk +
                     static_cast<uint32_t>(t->used / unit) + 1;
  auto *entry = reinterpret_cast<skrib_string_entry *>(t->chunks[t->chunk_count - 1] + t->used);
  t->used =
      size > chunk_bytes ? static_cast<int32_t>(chunk_bytes) : t->used + static_cast<int32_t>(size);
  *entry = {nullptr, 0, n};
  auto *key = reinterpret_cast<unsigned char *>(entry + 1);
  memcpy(key, s, static_cast<size_t>(n));
  key[n] = 0;
  return place;
}

} // namespace

void skrib_string_table_init(skrib_string_table *table, skrib_mem_allocator *mem) {
  *table = {};
  table->allocator = mem;
}

void skrib_string_table_release(skrib_string_table *table) {
  if (table->slots)
    table->allocator->free(table->slots);
  for (int32_t i = 0; i < table->chunk_count; i++)
    table->allocator->free(table->chunks[i]);
  if (table->chunks)
    table->allocator->free(table->chunks);
  skrib_string_table_init(table, table->allocator);
}

skrib_string_entry *skrib_string_table_find(skrib_string_table *table, const unsigned char *s,
                                            int32_t n) {
  if (table->count == 0)
    return nullptr;
  const skrib_string_slot *slot = probe(table, hash_bytes(s, n), s, n);
  return slot->place ? entry_at(table, slot->place) : nullptr;
}

skrib_string_entry *skrib_string_table_add(skrib_string_table *table, const unsigned char *s,
                                           int32_t n, bool *added) {
  if (table->capacity == 0)
    grow(table);
  const uint32_t hash = hash_bytes(s, n);
  skrib_string_slot *slot = probe(table, hash, s, n);
  *added = slot->place == 0;
  if (!*added)
    return entry_at(table, slot->place);
  if ((table->count + 1) * int64_t{4} > table->capacity * int64_t{3}) {
    grow(table);
    slot = probe(table, hash, s, n);
  }
  *slot = {hash, new_entry(table, s, n)};
  table->count++;
  return entry_at(table, slot->place);
}
