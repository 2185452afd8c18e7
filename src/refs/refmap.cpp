// Link reference definitions: normalized labels, first definition wins, and
// a cap on the bytes that lookups hand out.
#include "refmap.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "../foundation/byte_search.h"
#include "../foundation/chars.h"
#include "link_text.h"

namespace {

constexpr int32_t max_label_length = skrib_max_label_length;

// Per byte of a label: its folded form, which is ASCII, or one of two marks
// above it.
constexpr unsigned char label_space_mark = 0x80;
constexpr unsigned char label_other_mark = 0x81;
constexpr std::array<unsigned char, 256> label_fold = skrib::bytes::table<unsigned char>([](int c) {
  if (c >= 0x80)
    return label_other_mark;
  if (skrib::bytes::is(static_cast<unsigned char>(c), skrib::bytes::SPACE))
    return label_space_mark;
  return skrib::bytes::fold(static_cast<unsigned char>(c));
});

// The normalized form of an ASCII label (one of at most max_label_length
// bytes) into out, which has room for its bytes and a terminator: folding
// ASCII only lowers A to Z, so one pass folds, trims and collapses at once.
// Returns the length, or -1 when the label holds other bytes.
int32_t normalize_ascii_label_bytes(unsigned char *out, skrib_slice label) {
  int32_t w = 0;
  bool space_before = false;
  for (int32_t i = 0; i < label.length; i++) {
    const unsigned char m = label_fold[label.data[i]];
    if (m < label_space_mark) {
      if (space_before)
        out[w++] = ' ';
      space_before = false;
      out[w++] = m;
    } else if (m == label_space_mark) {
      space_before = w > 0;
    } else {
      return -1;
    }
  }
  out[w] = 0;
  return w;
}

// Room for a label normalized by normalize_ascii_label.
constexpr int32_t label_room = max_label_length + 1;

constexpr skrib::bytes::set label_breaks =
    skrib::bytes::set_where([](int c) { return c >= 0x80 || (c >= '\t' && c <= '\r'); });
constexpr skrib::bytes::set label_space = skrib::bytes::set_of(" ");

// Labels shorter than this take one pass a byte at a time.
constexpr int32_t long_label = 16;

// As normalize_ascii_label_bytes. Most labels are words parted by single
// spaces, with nothing to trim: their normal form is the label lowered, and
// a long one is checked and lowered many bytes at a time.
int32_t normalize_ascii_label(unsigned char *out, skrib_slice label) {
  const int32_t n = label.length;
  const unsigned char *end = label.data + n;
  if (n >= long_label && label.data[0] != ' ' && end[-1] != ' ' &&
      skrib_find_first_of_lowered_copy(label.data, end, label_breaks, out) == end &&
      skrib_find_pair(label.data + 1, end, label_space, label_space) == end) {
    out[n] = 0;
    return n;
  }
  return normalize_ascii_label_bytes(out, label);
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
  return reinterpret_cast<const char *>(skrib_reference_label(ref));
}

uint32_t string_size(const unsigned char *s) {
  return s ? static_cast<uint32_t>(strlen(reinterpret_cast<const char *>(s))) : 0;
}

uint64_t mix_word(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0xbf58476d1ce4e5b9u;
  return h ^ (h >> 31);
}

// Eight bytes at a time; a tail shorter than that overlaps the previous word.
uint32_t hash_label(const unsigned char *label, size_t n) {
  uint64_t h = 0x9e3779b97f4a7c15u ^ n;
  uint64_t word = 0;
  if (n < 8) {
    for (size_t i = 0; i < n; i++)
      word = word << 8 | label[i];
    h = mix_word(h, word);
  } else {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      memcpy(&word, label + i, 8);
      h = mix_word(h, word);
    }
    if (i < n) {
      memcpy(&word, label + n - 8, 8);
      h = mix_word(h, word);
    }
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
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
skrib_refmap_slot *find_slot(const skrib_refmap *map, const unsigned char *label, uint32_t n,
                             uint32_t hash) {
  size_t i = hash & map->index_mask;
  for (uint32_t step = 0; step <= map->index_reach; step++) {
    skrib_refmap_slot *slot = &map->slots[i];
    if (!slot->ref)
      return slot;
    if (slot->hash == hash && slot->length == n) {
      // The caller reads the entry's fields next; fetch them alongside.
      __builtin_prefetch(slot->ref);
      if (memcmp(skrib_reference_label(slot->ref), label, n) == 0)
        return slot;
    }
    i = (i + 1) & map->index_mask;
  }
  return nullptr;
}

// An open-addressing table of the earliest definition of each label, at
// most three quarters full: lookups miss in it, so fewer slots cost fewer
// lines, while a probe seldom leaves the line it starts in. False when
// collisions reach too far.
bool build_hashed_index(skrib_refmap *map) {
  size_t slots = 16;
  while (slots / 4 * 3 < map->count)
    slots *= 2;
  map->slots =
      static_cast<skrib_refmap_slot *>(map->allocator->calloc(slots, sizeof(skrib_refmap_slot)));
  map->index_mask = slots - 1;
  map->index_reach = max_hash_reach;
  uint32_t kept = 0;
  uint32_t seen = 0;
  uint32_t reach = 0;
  for (skrib_reference *ref = map->entries; ref && seen < map->count; ref = ref->next, seen++) {
    const size_t home = ref->label_hash & map->index_mask;
    skrib_refmap_slot *slot =
        find_slot(map, skrib_reference_label(ref), ref->label_length, ref->label_hash);
    if (!slot) {
      map->allocator->free(map->slots);
      map->slots = nullptr;
      return false;
    }
    const auto distance = static_cast<uint32_t>((slot - map->slots - home) & map->index_mask);
    if (distance > reach)
      reach = distance;
    if (!slot->ref)
      kept++;
    if (!slot->ref || ref->order < slot->ref->order)
      *slot = {ref, ref->label_hash, ref->label_length};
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
  if (map->sorted)
    map->allocator->free(map->sorted);
  if (map->slots)
    map->allocator->free(map->slots);
  map->sorted = nullptr;
  map->slots = nullptr;
  uint32_t n = 0;
  for (skrib_reference *ref = map->entries; ref; ref = ref->next)
    n++;
  map->count = n;
}

constexpr size_t first_chunk = 1024;
constexpr size_t max_chunk = 64 * 1024;
constexpr size_t entry_align = alignof(skrib_reference);
constexpr size_t chunk_header = (sizeof(skrib_refmap_chunk) + entry_align - 1) & ~(entry_align - 1);

// Room for one entry and its strings. Chunks grow to max_chunk; an entry
// larger than a quarter of that gets a chunk of its own, which leaves the
// current one open for the entries after it.
void *entry_room(skrib_refmap *map, size_t size) {
  size = (size + entry_align - 1) & ~(entry_align - 1);
  if (size > max_chunk / 4) {
    auto *own =
        static_cast<skrib_refmap_chunk *>(map->allocator->realloc(nullptr, chunk_header + size));
    if (map->chunks) {
      own->next = map->chunks->next;
      map->chunks->next = own;
    } else {
      own->next = nullptr;
      map->chunks = own;
    }
    return reinterpret_cast<unsigned char *>(own) + chunk_header;
  }
  if (static_cast<size_t>(map->chunk_end - map->chunk_cursor) < size) {
    size_t chunk_size = first_chunk;
    if (map->chunk_size != 0)
      chunk_size = map->chunk_size < max_chunk ? map->chunk_size * 2 : max_chunk;
    while (chunk_size - chunk_header < size)
      chunk_size *= 2;
    map->chunk_size = chunk_size;
    auto *chunk = static_cast<skrib_refmap_chunk *>(map->allocator->realloc(nullptr, chunk_size));
    chunk->next = map->chunks;
    map->chunks = chunk;
    map->chunk_cursor = reinterpret_cast<unsigned char *>(chunk) + chunk_header;
    map->chunk_end = reinterpret_cast<unsigned char *>(chunk) + chunk_size;
  }
  void *room = map->chunk_cursor;
  map->chunk_cursor += size;
  return room;
}

unsigned char *copy_terminated(unsigned char *out, skrib_slice text) {
  if (text.length > 0)
    memcpy(out, text.data, static_cast<size_t>(text.length));
  out[text.length] = 0;
  return out;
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
  for (skrib_refmap_chunk *chunk = map->chunks; chunk;) {
    skrib_refmap_chunk *next = chunk->next;
    mem->free(chunk);
    chunk = next;
  }
  if (map->sorted)
    mem->free(map->sorted);
  if (map->slots)
    mem->free(map->slots);
  mem->free(map);
}

void skrib_refmap_add(skrib_refmap *map, skrib_slice label, skrib_slice url, skrib_slice title) {
  if (!map || !label.data || label.length <= 0)
    return;
  skrib_mem_allocator *mem = map->allocator;
  unsigned char room[label_room];
  unsigned char *normalized = room;
  int32_t label_length = -1;
  if (label.length <= max_label_length)
    label_length = normalize_ascii_label(room, label);
  if (label_length < 0) {
    normalized = normalize_label(mem, label);
    if (!normalized)
      return;
    label_length = static_cast<int32_t>(string_size(normalized));
  }
  if (label_length == 0)
    return;
  if (map->sorted || map->slots)
    drop_index(map);
  // Destinations and titles with escapes or references decode into these;
  // most are copied straight from the definition's bytes.
  skrib_strbuf url_room{mem, &skrib_strbuf_empty_byte, 0, 0};
  skrib_strbuf title_room{mem, &skrib_strbuf_empty_byte, 0, 0};
  const skrib_slice url_text = skrib_link_url_view(url, &url_room);
  const skrib_slice title_text = skrib_link_title_view(title, &title_room);
  // The entry and its strings lie together: a lookup then finds the label,
  // and the link the strings, in the memory it has just touched.
  const auto label_size = static_cast<uint32_t>(label_length) + 1;
  const auto url_size = static_cast<uint32_t>(url_text.length) + 1;
  const uint32_t title_size = title_text.data ? static_cast<uint32_t>(title_text.length) + 1 : 0;
  auto *ref = static_cast<skrib_reference *>(
      entry_room(map, sizeof(skrib_reference) + size_t{label_size} + url_size + title_size));
  unsigned char *strings = reinterpret_cast<unsigned char *>(ref + 1);
  memcpy(strings, normalized, label_size);
  copy_terminated(strings + label_size, url_text);
  if (title_text.data)
    copy_terminated(strings + label_size + url_size, title_text);
  if (normalized != room)
    mem->free(normalized);
  if (url_room.capacity != 0)
    skrib_strbuf_release(&url_room);
  if (title_room.capacity != 0)
    skrib_strbuf_release(&title_room);
  ref->order = map->count;
  ref->label_length = label_size - 1;
  ref->label_hash = hash_label(strings, label_size - 1);
  ref->url_length = url_size - 1;
  ref->title_length = title_text.data ? title_size - 1 : 0;
  ref->has_title = title_text.data != nullptr;
  ref->next = map->entries;
  map->entries = ref;
  map->count++;
}

skrib_reference *skrib_refmap_lookup(skrib_refmap *map, skrib_slice label,
                                     const skrib_refmap_key *key) {
  if (!map || label.length <= 0 || label.length > max_label_length || map->count == 0)
    return nullptr;
  // Most labels are ASCII and normalize on the stack.
  unsigned char room[label_room];
  const unsigned char *normalized = room;
  unsigned char *owned = nullptr;
  int32_t n;
  uint32_t hash = 0;
  const bool prepared = key && key->label == label.data && key->label_length == label.length;
  if (prepared) {
    normalized = key->normalized;
    n = key->length;
    hash = key->hash;
  } else {
    n = normalize_ascii_label(room, label);
    if (n == 0)
      return nullptr;
    if (n < 0) {
      owned = normalize_label(map->allocator, label);
      if (!owned)
        return nullptr;
      normalized = owned;
      n = static_cast<int32_t>(string_size(owned));
    }
  }
  if (!map->sorted && !map->slots)
    build_index(map);
  skrib_reference *ref = nullptr;
  if (map->slots) {
    if (!prepared)
      hash = hash_label(normalized, static_cast<size_t>(n));
    const skrib_refmap_slot *slot = find_slot(map, normalized, static_cast<uint32_t>(n), hash);
    ref = slot ? slot->ref : nullptr;
  } else if (void *hit = bsearch(normalized, map->sorted, map->count, sizeof(skrib_reference *),
                                 compare_key)) {
    ref = *static_cast<skrib_reference **>(hit);
  }
  if (owned)
    map->allocator->free(owned);
  if (!ref)
    return nullptr;
  if (map->expansion_limit != 0) {
    uint32_t left =
        map->expansion_limit > map->expanded_total ? map->expansion_limit - map->expanded_total : 0;
    // Refused exactly like an undefined label.
    if (skrib_reference_expansion(ref) > left)
      return nullptr;
  }
  map->expanded_total += skrib_reference_expansion(ref);
  return ref;
}

void skrib_refmap_prepare(skrib_refmap *map, skrib_slice label, skrib_refmap_key *key) {
  key->label = nullptr;
  if (!map || label.length <= 0 || label.length > max_label_length || map->count == 0)
    return;
  const int32_t n = normalize_ascii_label(key->normalized, label);
  if (n <= 0)
    return;
  key->label = label.data;
  key->label_length = label.length;
  key->length = n;
  key->hash = hash_label(key->normalized, static_cast<size_t>(n));
  if (!map->sorted && !map->slots)
    build_index(map);
  if (map->slots)
    __builtin_prefetch(&map->slots[key->hash & map->index_mask]);
}
