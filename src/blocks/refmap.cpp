// Link reference definitions: normalized labels, first definition wins, and
// a cap on the bytes that lookups hand out.
#include "refmap.h"

#include <cstdlib>
#include <cstring>

#include "../foundation/chars.h"
#include "../inlines/inlines.h"

namespace {

constexpr int32_t max_label_length = 1000;

// Case-folded, trimmed, inner whitespace collapsed; NULL when nothing is left.
unsigned char *normalize_label(skrib_mem_allocator *mem, skrib_slice label) {
  skrib_strbuf buf;
  skrib_strbuf_init(mem, &buf, 0);
  skrib_utf8_append_casefold(&buf, label.data, label.length);
  skrib_strbuf_trim(&buf);
  skrib_strbuf_collapse_spaces(&buf);
  if (buf.length == 0) {
    skrib_strbuf_release(&buf);
    return nullptr;
  }
  return skrib_strbuf_take(&buf);
}

const char *label_of(const skrib_reference *ref) {
  return reinterpret_cast<const char *>(ref->label);
}

uint32_t string_size(const unsigned char *s) {
  return s ? static_cast<uint32_t>(strlen(reinterpret_cast<const char *>(s))) : 0;
}

// Equal labels keep their order of definition, so the first of a run wins.
int compare_entries(const void *a, const void *b) {
  const auto *x = *static_cast<skrib_reference *const *>(a);
  const auto *y = *static_cast<skrib_reference *const *>(b);
  int by_label = strcmp(label_of(x), label_of(y));
  if (by_label != 0)
    return by_label;
  return x->order < y->order ? -1 : x->order > y->order ? 1 : 0;
}

int compare_key(const void *key, const void *entry) {
  return strcmp(static_cast<const char *>(key),
                label_of(*static_cast<skrib_reference *const *>(entry)));
}

void build_index(skrib_refmap *map) {
  auto **sorted = static_cast<skrib_reference **>(
      map->allocator->calloc(map->count, sizeof(skrib_reference *)));
  uint32_t n = 0;
  for (skrib_reference *ref = map->entries; ref && n < map->count; ref = ref->next)
    sorted[n++] = ref;
  qsort(sorted, n, sizeof *sorted, compare_entries);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; i++) {
    if (kept > 0 && strcmp(label_of(sorted[kept - 1]), label_of(sorted[i])) == 0)
      continue;
    sorted[kept++] = sorted[i];
  }
  map->sorted = sorted;
  map->count = kept;
}

// An addition after a lookup drops the index; count goes back to the number
// of entries so the next lookup rebuilds it with every definition.
void drop_index(skrib_refmap *map) {
  map->allocator->free(map->sorted);
  map->sorted = nullptr;
  uint32_t n = 0;
  for (skrib_reference *ref = map->entries; ref; ref = ref->next)
    n++;
  map->count = n;
}

} // namespace

skrib_refmap *skrib_refmap_new(skrib_mem_allocator *mem) {
  skrib_refmap *map = skrib_alloc<skrib_refmap>(mem);
  map->allocator = mem;
  return map;
}

void skrib_refmap_free(skrib_refmap *map) {
  if (!map)
    return;
  skrib_mem_allocator *mem = map->allocator;
  skrib_reference *ref = map->entries;
  while (ref) {
    skrib_reference *next = ref->next;
    mem->free(ref->label);
    if (ref->url)
      mem->free(ref->url);
    if (ref->title)
      mem->free(ref->title);
    mem->free(ref);
    ref = next;
  }
  if (map->sorted)
    mem->free(map->sorted);
  mem->free(map);
}

void skrib_refmap_add(skrib_refmap *map, skrib_slice label, skrib_slice url, skrib_slice title) {
  if (!map || !label.data || label.length <= 0)
    return;
  skrib_mem_allocator *mem = map->allocator;
  unsigned char *normalized = normalize_label(mem, label);
  if (!normalized)
    return;
  if (map->sorted)
    drop_index(map);
  skrib_reference *ref = skrib_alloc<skrib_reference>(mem);
  ref->label = normalized;
  ref->url = skrib_link_url_from_raw(mem, url);
  ref->title = skrib_link_title_from_raw(mem, title);
  ref->order = map->count;
  ref->expansion_size = string_size(ref->url) + string_size(ref->title);
  ref->next = map->entries;
  map->entries = ref;
  map->count++;
}

skrib_reference *skrib_refmap_lookup(skrib_refmap *map, skrib_slice label) {
  if (!map || label.length <= 0 || label.length > max_label_length || map->count == 0)
    return nullptr;
  unsigned char *normalized = normalize_label(map->allocator, label);
  if (!normalized)
    return nullptr;
  if (!map->sorted)
    build_index(map);
  void *hit = bsearch(normalized, map->sorted, map->count, sizeof(skrib_reference *), compare_key);
  map->allocator->free(normalized);
  if (!hit)
    return nullptr;
  skrib_reference *ref = *static_cast<skrib_reference **>(hit);
  if (map->expansion_limit != 0) {
    uint32_t left =
        map->expansion_limit > map->expanded_total ? map->expansion_limit - map->expanded_total : 0;
    // Refused exactly like an undefined label.
    if (ref->expansion_size > left)
      return nullptr;
  }
  map->expanded_total += ref->expansion_size;
  return ref;
}
