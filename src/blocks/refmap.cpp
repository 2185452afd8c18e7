// Link reference definitions: normalized labels, first definition wins, and
// a cap on the bytes that lookups hand out.
#include "refmap.h"

#include <cstdlib>
#include <cstring>

#include "../foundation/chars.h"
#include "../inlines/inlines.h"

namespace {

constexpr int32_t max_label_length = 1000;

// The normalized form of an ASCII label (one of at most max_label_length
// bytes) into out, which has room for its bytes and a terminator: folding
// ASCII only lowers A to Z, so one pass folds, trims and collapses at once.
// Returns the length, or -1 when the label holds other bytes.
int32_t normalize_ascii_label(unsigned char *out, skrib_slice label) {
  int32_t w = 0;
  bool space_before = false;
  for (int32_t i = 0; i < label.length; i++) {
    const unsigned char c = label.data[i];
    if (c >= 0x80)
      return -1;
    if (skrib_ascii_is_space(c)) {
      space_before = w > 0;
      continue;
    }
    if (space_before)
      out[w++] = ' ';
    space_before = false;
    out[w++] = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
  }
  out[w] = 0;
  return w;
}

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

uint32_t hash_label(const unsigned char *label, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++)
    h = (h ^ label[i]) * 16777619u;
  return h;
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

void build_sorted_index(skrib_refmap *map) {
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
  map->index_mask = 0;
}

// Labels whose slot lies further than this from their hash make the table
// give way to the sorted index, so crafted collisions cost no more than
// sorting; ordinary labels stay far below it.
constexpr uint32_t max_hash_reach = 64;

// The slot holding label, or an empty one (where the label would go), or
// NULL when neither lies within the reach of the label's hash.
skrib_reference **find_slot(const skrib_refmap *map, const unsigned char *label, size_t n) {
  size_t i = hash_label(label, n) & map->index_mask;
  for (uint32_t step = 0; step <= map->index_reach; step++) {
    skrib_reference **slot = &map->sorted[i];
    if (!*slot || strcmp(label_of(*slot), reinterpret_cast<const char *>(label)) == 0)
      return slot;
    i = (i + 1) & map->index_mask;
  }
  return nullptr;
}

// An open-addressing table of the earliest definition of each label, at
// most a quarter full; false when collisions reach too far.
bool build_hashed_index(skrib_refmap *map) {
  size_t slots = 16;
  while (slots / 4 < map->count)
    slots *= 2;
  map->sorted =
      static_cast<skrib_reference **>(map->allocator->calloc(slots, sizeof(skrib_reference *)));
  map->index_mask = slots - 1;
  map->index_reach = max_hash_reach;
  uint32_t kept = 0;
  uint32_t seen = 0;
  uint32_t reach = 0;
  for (skrib_reference *ref = map->entries; ref && seen < map->count; ref = ref->next, seen++) {
    const size_t size = strlen(label_of(ref));
    const size_t home = hash_label(ref->label, size) & map->index_mask;
    skrib_reference **slot = find_slot(map, ref->label, size);
    if (!slot) {
      map->allocator->free(map->sorted);
      map->sorted = nullptr;
      return false;
    }
    const auto distance = static_cast<uint32_t>((slot - map->sorted - home) & map->index_mask);
    if (distance > reach)
      reach = distance;
    if (!*slot)
      kept++;
    if (!*slot || ref->order < (*slot)->order)
      *slot = ref;
  }
  map->index_reach = reach;
  map->count = kept;
  return true;
}

void build_index(skrib_refmap *map) {
  if (!build_hashed_index(map))
    build_sorted_index(map);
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
  unsigned char room[max_label_length + 1];
  unsigned char *normalized = room;
  if (label.length > max_label_length || normalize_ascii_label(room, label) < 0)
    normalized = normalize_label(mem, label);
  if (!normalized || !normalized[0])
    return;
  if (map->sorted)
    drop_index(map);
  unsigned char *url_text = skrib_link_url_from_raw(mem, url);
  unsigned char *title_text = skrib_link_title_from_raw(mem, title);
  // The entry and its strings share one allocation: a lookup then finds the
  // label, and the link the strings, in the memory it has just touched.
  const uint32_t label_size = string_size(normalized) + 1;
  const uint32_t url_size = string_size(url_text) + 1;
  const uint32_t title_size = title_text ? string_size(title_text) + 1 : 0;
  auto *ref = static_cast<skrib_reference *>(
      mem->calloc(1, sizeof(skrib_reference) + size_t{label_size} + url_size + title_size));
  unsigned char *strings = reinterpret_cast<unsigned char *>(ref + 1);
  ref->label = static_cast<unsigned char *>(memcpy(strings, normalized, label_size));
  ref->url = static_cast<unsigned char *>(memcpy(strings + label_size, url_text, url_size));
  if (title_text)
    ref->title = static_cast<unsigned char *>(
        memcpy(strings + label_size + url_size, title_text, title_size));
  if (normalized != room)
    mem->free(normalized);
  mem->free(url_text);
  if (title_text)
    mem->free(title_text);
  ref->order = map->count;
  ref->expansion_size = url_size - 1 + (title_size ? title_size - 1 : 0);
  ref->next = map->entries;
  map->entries = ref;
  map->count++;
}

skrib_reference *skrib_refmap_lookup(skrib_refmap *map, skrib_slice label) {
  if (!map || label.length <= 0 || label.length > max_label_length || map->count == 0)
    return nullptr;
  // Most labels are ASCII and normalize on the stack.
  unsigned char room[max_label_length + 1];
  unsigned char *normalized = room;
  const int32_t n = normalize_ascii_label(room, label);
  if (n == 0)
    return nullptr;
  if (n < 0) {
    normalized = normalize_label(map->allocator, label);
    if (!normalized)
      return nullptr;
  }
  if (!map->sorted)
    build_index(map);
  skrib_reference *ref = nullptr;
  if (map->index_mask != 0) {
    const size_t size =
        n > 0 ? static_cast<size_t>(n) : strlen(reinterpret_cast<const char *>(normalized));
    skrib_reference **slot = find_slot(map, normalized, size);
    ref = slot ? *slot : nullptr;
  } else if (void *hit = bsearch(normalized, map->sorted, map->count, sizeof(skrib_reference *),
                                 compare_key)) {
    ref = *static_cast<skrib_reference **>(hit);
  }
  if (normalized != room)
    map->allocator->free(normalized);
  if (!ref)
    return nullptr;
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
