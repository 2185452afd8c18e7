// The string table: linear probing at most half full, keys hashed a word at
// a time.
#include "string_table.h"

#include <cstring>

struct skrib_string_chunk {
  skrib_string_chunk *next;
};

namespace {

constexpr int32_t first_capacity = 16;
constexpr size_t first_chunk = 1024;
constexpr size_t largest_chunk = 64 * 1024;

uint64_t mix(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0xff51afd7ed558ccdu;
  return h ^ (h >> 32);
}

uint64_t hash_bytes(const unsigned char *s, int32_t n) {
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
  // The slot comes from the low bits, which the multiplications leave weakest.
  h ^= h >> 29;
  h *= 0xc4ceb9fe1a85ec53u;
  return h ^ (h >> 32);
}

skrib_string_entry *probe(skrib_string_entry *slots, int32_t capacity, uint64_t hash,
                          const unsigned char *s, int32_t n) {
  const auto mask = static_cast<uint64_t>(capacity - 1);
  for (uint64_t i = hash & mask;; i = (i + 1) & mask) {
    skrib_string_entry *e = &slots[i];
    if (!e->key || (e->hash == hash && e->length == n && memcmp(e->key, s, size_t(n)) == 0))
      return e;
  }
}

void grow(skrib_string_table *t) {
  const int32_t capacity = t->capacity ? t->capacity * 2 : first_capacity;
  auto *slots = static_cast<skrib_string_entry *>(
      t->allocator->calloc(static_cast<size_t>(capacity), sizeof(skrib_string_entry)));
  for (int32_t i = 0; i < t->capacity; i++) {
    const skrib_string_entry &e = t->slots[i];
    if (e.key)
      *probe(slots, capacity, e.hash, e.key, e.length) = e;
  }
  if (t->slots)
    t->allocator->free(t->slots);
  t->slots = slots;
  t->capacity = capacity;
}

const unsigned char *copy_key(skrib_string_table *t, const unsigned char *s, int32_t n) {
  const size_t size = static_cast<size_t>(n) + 1;
  if (static_cast<size_t>(t->room_end - t->room) < size) {
    t->chunk_size = t->chunk_size == 0                  ? first_chunk
                    : t->chunk_size * 2 > largest_chunk ? largest_chunk
                                                        : t->chunk_size * 2;
    size_t room = t->chunk_size;
    if (room < size)
      room = size;
    auto *chunk = static_cast<skrib_string_chunk *>(
        t->allocator->realloc(nullptr, sizeof(skrib_string_chunk) + room));
    chunk->next = t->chunks;
    t->chunks = chunk;
    t->room = reinterpret_cast<unsigned char *>(chunk + 1);
    t->room_end = t->room + room;
  }
  unsigned char *key = t->room;
  memcpy(key, s, static_cast<size_t>(n));
  key[n] = 0;
  t->room += size;
  return key;
}

} // namespace

void skrib_string_table_init(skrib_string_table *table, skrib_mem_allocator *mem) {
  *table = {};
  table->allocator = mem;
}

void skrib_string_table_release(skrib_string_table *table) {
  if (table->slots)
    table->allocator->free(table->slots);
  for (skrib_string_chunk *chunk = table->chunks; chunk;) {
    skrib_string_chunk *next = chunk->next;
    table->allocator->free(chunk);
    chunk = next;
  }
  skrib_string_table_init(table, table->allocator);
}

skrib_string_entry *skrib_string_table_find(skrib_string_table *table, const unsigned char *s,
                                            int32_t n) {
  if (table->count == 0)
    return nullptr;
  skrib_string_entry *e = probe(table->slots, table->capacity, hash_bytes(s, n), s, n);
  return e->key ? e : nullptr;
}

skrib_string_entry *skrib_string_table_add(skrib_string_table *table, const unsigned char *s,
                                           int32_t n, bool *added) {
  if (table->capacity == 0)
    grow(table);
  const uint64_t hash = hash_bytes(s, n);
  skrib_string_entry *e = probe(table->slots, table->capacity, hash, s, n);
  *added = e->key == nullptr;
  if (!*added)
    return e;
  if ((table->count + 1) * 2 > table->capacity) {
    grow(table);
    e = probe(table->slots, table->capacity, hash, s, n);
  }
  *e = {copy_key(table, s, n), hash, n, 0, nullptr};
  table->count++;
  return e;
}
