// Heading identifiers and the set of those a document has used.
#include "heading_ids.h"

#include <cstring>

#include "../foundation/heading_id_chars.h"
#include "iter.h"

namespace {

constexpr unsigned char fallback_id[] = "section";
constexpr int32_t first_capacity = 64; // a power of two

struct id_entry {
  uint64_t hash;
  unsigned char *id; // owned, NUL-terminated; NULL for a free slot
  int32_t length;
  // The suffix a duplicate of this identifier tries first: every smaller
  // one is taken, and taken identifiers stay taken.
  int32_t next_suffix;
};

uint64_t hash_of(const unsigned char *s, int32_t n) {
  uint64_t h = 0xcbf29ce484222325u;
  for (int32_t i = 0; i < n; i++)
    h = (h ^ s[i]) * 0x100000001b3u;
  return h;
}

} // namespace

struct skrib_heading_ids {
  skrib_mem_allocator *allocator;
  id_entry *slots;
  int32_t capacity;
  int32_t count;
  skrib_strbuf scratch;
};

namespace {

id_entry *find_slot(id_entry *slots, int32_t capacity, uint64_t hash, const unsigned char *s,
                    int32_t n) {
  auto mask = static_cast<uint64_t>(capacity - 1);
  for (uint64_t i = hash & mask;; i = (i + 1) & mask) {
    id_entry *e = &slots[i];
    if (!e->id || (e->hash == hash && e->length == n && memcmp(e->id, s, n) == 0))
      return e;
  }
}

void grow(skrib_heading_ids *ids) {
  const int32_t capacity = ids->capacity * 2;
  auto *slots = static_cast<id_entry *>(
      ids->allocator->calloc(static_cast<size_t>(capacity), sizeof(id_entry)));
  for (int32_t i = 0; i < ids->capacity; i++) {
    const id_entry &e = ids->slots[i];
    if (e.id)
      *find_slot(slots, capacity, e.hash, e.id, e.length) = e;
  }
  ids->allocator->free(ids->slots);
  ids->slots = slots;
  ids->capacity = capacity;
}

// The slot of s: its entry, or the free slot where it would go.
id_entry *lookup(skrib_heading_ids *ids, const unsigned char *s, int32_t n, uint64_t *hash) {
  *hash = hash_of(s, n);
  return find_slot(ids->slots, ids->capacity, *hash, s, n);
}

void insert(skrib_heading_ids *ids, id_entry *slot, uint64_t hash, const unsigned char *s,
            int32_t n) {
  auto *copy = static_cast<unsigned char *>(ids->allocator->realloc(nullptr, size_t(n) + 1));
  memcpy(copy, s, static_cast<size_t>(n));
  copy[n] = 0;
  *slot = {hash, copy, n, 1};
  if (++ids->count * 2 > ids->capacity)
    grow(ids);
}

void append_plain_text(skrib_strbuf *out, skrib_node *heading) {
  skrib_walk(heading, [out](skrib_node *node, skrib_event_type event) {
    if (event == SKRIB_EVENT_ENTER &&
        (node->type == SKRIB_NODE_TEXT || node->type == SKRIB_NODE_CODE ||
         node->type == SKRIB_NODE_MATH))
      skrib_append_heading_id_chars(out, node->data, node->length);
  });
}

void append_suffix(skrib_strbuf *out, int32_t n) {
  char digits[12];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  skrib_strbuf_append_byte(out, '-');
  while (k > 0)
    skrib_strbuf_append_byte(out, digits[--k]);
}

void give_id(skrib_node *heading, const unsigned char *s, int32_t n) {
  auto *copy = static_cast<unsigned char *>(heading->allocator->realloc(nullptr, size_t(n) + 1));
  memcpy(copy, s, static_cast<size_t>(n));
  copy[n] = 0;
  if (heading->as.heading.id)
    heading->allocator->free(heading->as.heading.id);
  heading->as.heading.id = copy;
}

} // namespace

skrib_heading_ids *skrib_heading_ids_new(skrib_mem_allocator *mem) {
  auto *ids = skrib_alloc<skrib_heading_ids>(mem);
  ids->allocator = mem;
  ids->capacity = first_capacity;
  ids->slots =
      static_cast<id_entry *>(mem->calloc(static_cast<size_t>(first_capacity), sizeof(id_entry)));
  skrib_strbuf_init(mem, &ids->scratch, 0);
  return ids;
}

void skrib_heading_ids_free(skrib_heading_ids *ids) {
  if (!ids)
    return;
  for (int32_t i = 0; i < ids->capacity; i++)
    if (ids->slots[i].id)
      ids->allocator->free(ids->slots[i].id);
  ids->allocator->free(ids->slots);
  skrib_strbuf_release(&ids->scratch);
  ids->allocator->free(ids);
}

void skrib_heading_ids_assign(skrib_heading_ids *ids, skrib_node *heading) {
  skrib_strbuf *text = &ids->scratch;
  skrib_strbuf_clear(text);
  append_plain_text(text, heading);
  if (text->length == 0)
    skrib_strbuf_append(text, fallback_id, sizeof fallback_id - 1);
  uint64_t hash;
  id_entry *base = lookup(ids, text->data, text->length, &hash);
  if (!base->id) {
    insert(ids, base, hash, text->data, text->length);
    give_id(heading, text->data, text->length);
    return;
  }
  const int32_t base_length = text->length;
  int32_t suffix = base->next_suffix;
  id_entry *slot;
  for (;; suffix++) {
    skrib_strbuf_truncate(text, base_length);
    append_suffix(text, suffix);
    slot = lookup(ids, text->data, text->length, &hash);
    if (!slot->id)
      break;
  }
  base->next_suffix = suffix + 1;
  insert(ids, slot, hash, text->data, text->length);
  give_id(heading, text->data, text->length);
}
