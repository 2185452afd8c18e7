#include "pool.h"

#include "../foundation/memory.h"
#include "region_policy.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uintptr_t page_size = skrib_pool_page_size;
// Longer literals go to the allocator: they would waste page tails.
constexpr int32_t max_pooled_literal = 512;
// A cut-short last page smaller than this is not used.
constexpr size_t min_tail_page = 256;
// Stands for the document's hold in `live` until it lets the region go.
constexpr int64_t held = INT64_C(1) << 62;

// Nodes and literals fill pages of their own, so that the literals of
// consecutive text nodes lie back to back and can be merged in place.
struct page_stream {
  unsigned char *cursor;
  unsigned char *page_end;
};

} // namespace

// Objects of one region may end up in trees used on different threads (a
// subtree detached and handed on), so releases count down atomically. Only
// the holding document's thread carves, so handing out needs no atomics:
// `live` starts at `held` and the hold is exchanged for the number handed out
// when the document lets go; whoever brings it to zero frees the block.
struct skrib_pool_region {
  skrib_mem_allocator *allocator; // first: skrib_node_mem reads it
  void *block;
  std::atomic<int64_t> live;
  int64_t carved; // objects handed out, by the holding thread only
  page_stream nodes;
  page_stream literals;
  unsigned char *unused_page; // next page not yet given to a stream
  unsigned char *end;
  // Released records, linked through `next`; pushed by any thread, emptied
  // at once only by the holder, so a compare-and-swap stack is safe.
  std::atomic<skrib_node *> free_nodes;
  // Records the holder took from free_nodes in one exchange and hands out
  // without atomics.
  skrib_node *taken_nodes;
  // The user data of its records, one slot for each place a record can lie,
  // or NULL until a record here first gets some. Each slot belongs to the
  // record at its place, as a field of the record would; only making the
  // table is shared, by a compare-and-swap.
  std::atomic<void **> user_slots;
  // Regions a whole-tree document retired, which it still holds: freeing
  // the document gives them all back at once.
  skrib_pool_region *older;
  skrib_pool_region *newer; // set once a newer one is made
  // One bit for each page of records.
  uint64_t *record_pages;
  int32_t pages;
  int32_t kept; // regions retired mostly live in a row before this one
  // The types whose records are marked when carved here: none in a region
  // no whole document will free at once.
  uint32_t marked_types;
  // Where records start on the first page, after this header and the bits.
  uint32_t first_records;
  std::atomic<bool> is_held;
  bool large;
  // Kept in its document's chain until the document goes.
  bool chained;
  // Reset as a whole, never let go by its document (skrib_pool_scratch_new).
  bool scratch;
  // While set, every record here that holds memory outside the pool is
  // marked on its page, and none has left its document's tree; cleared for
  // good when an edit could let one out. Then the document's tree and the
  // region's live objects are one and the same.
  std::atomic<bool> marks;
};

static_assert(std::is_standard_layout_v<skrib_pool_region> &&
              offsetof(skrib_pool_region, allocator) == 0);

namespace {

using page_link = skrib_pool_region *;
// A page of records holds, after its link, a mask of those on it that hold
// memory outside the pool; the records start after it. Literal pages have
// none, and the region's header says which pages hold records.
using owner_mask = uint64_t;
static_assert(sizeof(page_link) <= 8);
constexpr size_t literals_start = 8;
constexpr size_t page_head = 16; // where records start, but on the first page
static_assert((page_size - page_head) / sizeof(skrib_node) ==
              (page_size - sizeof(page_link)) / sizeof(skrib_node));
static_assert((page_size - page_head) / sizeof(skrib_node) <= 64);
// Where a record is an odd number w of 8-byte words (11 on 64-bit systems),
// the k-th after base has the bit (base / 8 + w k) mod 64 without a
// division: distinct for each k below 64, and undone by w's inverse.
constexpr uintptr_t record_words = sizeof(skrib_node) / 8;
constexpr bool record_words_odd = sizeof(skrib_node) % 16 == 8;
constexpr uintptr_t inverse_mod_64(uintptr_t w) {
  uintptr_t inverse = w; // right in the lowest 3 bits; each step doubles that
  for (int i = 0; i < 3; i++)
    inverse *= 2 - w * inverse;
  return inverse % 64;
}
static_assert(!record_words_odd || (record_words * inverse_mod_64(record_words)) % 64 == 1);

owner_mask *mask_of_page(uintptr_t page) { return reinterpret_cast<owner_mask *>(page + 8); }

inline unsigned bit_of(uintptr_t at) {
  if constexpr (record_words_odd)
    return static_cast<unsigned>((at / 8) % 64);
  return static_cast<unsigned>(((at & (page_size - 1)) - page_head) / sizeof(skrib_node));
}

inline void mark_owner(const skrib_node *node) {
  const auto at = reinterpret_cast<uintptr_t>(node);
  *mask_of_page(at & ~(page_size - 1)) |= owner_mask{1} << bit_of(at);
}

// The record with the given bit on a page whose records start at base.
inline skrib_node *marked_record(uintptr_t page, uintptr_t base, unsigned bit) {
  uintptr_t k;
  if constexpr (record_words_odd)
    k = ((bit - base / 8) * inverse_mod_64(record_words)) % 64;
  else
    k = bit - (base - page_head) / sizeof(skrib_node);
  return reinterpret_cast<skrib_node *>(page + base + k * sizeof(skrib_node));
}

skrib_pool_region *region_of(const void *object) { return skrib_pool_region_of(object); }

// The block of the last large region freed, kept for the next big tree: its
// pages are already backed, where a fresh block's would each be faulted in
// and cleared by the kernel again. One at most, so a process that is done
// with big trees holds one block, whose pages the kernel may take back.
std::atomic<void *> spare_large_block{nullptr};

// A spare block starts with the number of pages it was taken for.
void keep_spare(void *block, int32_t pages) {
  memcpy(block, &pages, sizeof pages);
  skrib_advise_reusable(block, static_cast<size_t>(pages) * page_size - 16);
  if (void *old = spare_large_block.exchange(block, std::memory_order_acq_rel))
    skrib_get_default_mem_allocator()->free(old);
}

void *take_spare(int32_t pages) {
  if (!spare_large_block.load(std::memory_order_relaxed))
    return nullptr;
  void *block = spare_large_block.exchange(nullptr, std::memory_order_acq_rel);
  int32_t had = 0;
  if (block)
    memcpy(&had, block, sizeof had);
  if (block && had != pages) {
    skrib_get_default_mem_allocator()->free(block);
    block = nullptr;
  }
  return block;
}

void free_region(skrib_pool_region *region) {
  void *block = region->block;
  skrib_mem_allocator *mem = region->allocator;
  if (void **slots = region->user_slots.load(std::memory_order_acquire))
    mem->free(slots);
  // Only the default allocator's regions are ever large.
  const bool large = region->large;
  const int32_t pages = region->pages;
  region->~skrib_pool_region();
  if (large)
    keep_spare(block, pages);
  else
    mem->free(block);
}

void count_down(skrib_pool_region *region, int64_t n) {
  // A retired region of a whole document, all of whose objects are gone,
  // need not wait for the document. Only the document's thread releases
  // objects of a marking region, so reading its header and changing the
  // chain are its own; all is read before counting down, after which
  // another thread may free a region that does not mark.
  const bool retired_whole = region->marks.load(std::memory_order_relaxed) && region->chained &&
                             !region->is_held.load(std::memory_order_relaxed);
  const int64_t emptied = retired_whole ? held - region->carved : -1;
  const int64_t before = region->live.fetch_sub(n, std::memory_order_acq_rel);
  if (before == n) {
    free_region(region);
  } else if (before - n == emptied) {
    region->newer->older = region->older;
    if (region->older)
      region->older->newer = region->newer;
    free_region(region);
  }
}

void let_go(skrib_pool_region *region) {
  region->is_held.store(false, std::memory_order_relaxed);
  count_down(region, held - region->carved);
}

uintptr_t first_page_of(const skrib_pool_region *region) {
  return reinterpret_cast<uintptr_t>(region) & ~(page_size - 1);
}

// Gives stream the next unused page; false when the region has none.
bool next_page(skrib_pool_region *region, page_stream *stream) {
  if (region->end - region->unused_page < static_cast<ptrdiff_t>(min_tail_page))
    return false;
  unsigned char *page = region->unused_page;
  region->unused_page += page_size;
  *reinterpret_cast<page_link *>(page) = region;
  stream->page_end = region->unused_page < region->end ? region->unused_page : region->end;
  if (stream == &region->nodes) {
    const auto at = reinterpret_cast<uintptr_t>(page);
    const uintptr_t index = (at - first_page_of(region)) / page_size;
    region->record_pages[index / 64] |= uint64_t{1} << (index % 64);
    *mask_of_page(at) = 0;
    stream->cursor = page + page_head;
  } else {
    stream->cursor = page + literals_start;
  }
  return true;
}

// The block starts anywhere; pages start at its first page boundary and the
// last one is cut short by the block's end, so only the head is lost.
skrib_pool_region *new_region(skrib_mem_allocator *mem, int32_t pages, void *spare) {
  size_t size = static_cast<size_t>(pages) * page_size - 16;
  // Not zero-filled: each node is cleared as it is carved, so no byte is
  // written twice.
  auto *block = static_cast<unsigned char *>(spare ? spare : mem->realloc(nullptr, size));
  uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page_size - 1) & ~(page_size - 1);
  auto *base = reinterpret_cast<unsigned char *>(first);
  auto *region = new (base + page_head) skrib_pool_region;
  *reinterpret_cast<page_link *>(base) = region;
  *mask_of_page(first) = 0;
  // Which pages hold records: one bit each, after the header.
  auto *bits = reinterpret_cast<unsigned char *>(region + 1);
  bits += (alignof(uint64_t) - reinterpret_cast<uintptr_t>(bits) % alignof(uint64_t)) %
          alignof(uint64_t);
  region->record_pages = reinterpret_cast<uint64_t *>(bits);
  const size_t words = (static_cast<size_t>(pages) + 63) / 64;
  memset(region->record_pages, 0, words * sizeof(uint64_t));
  region->record_pages[0] = 1;
  auto *records = bits + words * sizeof(uint64_t);
  records += (alignof(skrib_node) - reinterpret_cast<uintptr_t>(records) % alignof(skrib_node)) %
             alignof(skrib_node);
  region->first_records = static_cast<uint32_t>(records - base);
  region->allocator = mem;
  region->block = block;
  region->live.store(held, std::memory_order_relaxed);
  region->carved = 0;
  region->is_held.store(true, std::memory_order_relaxed);
  region->free_nodes.store(nullptr, std::memory_order_relaxed);
  region->taken_nodes = nullptr;
  region->user_slots.store(nullptr, std::memory_order_relaxed);
  region->older = nullptr;
  region->newer = nullptr;
  region->chained = false;
  region->scratch = false;
  region->marked_types = 0;
  region->marks.store(false, std::memory_order_relaxed);
  region->nodes.cursor = records;
  region->nodes.page_end = base + page_size;
  region->unused_page = base + page_size;
  region->end = block + size;
  region->pages = pages;
  // At least two whole pages fit (see skrib_region_min_pages), so this
  // succeeds.
  region->literals = {nullptr, nullptr};
  next_page(region, &region->literals);
  return region;
}

// size bytes at the given alignment, or NULL when the region is full.
unsigned char *carve_from(skrib_pool_region *region, page_stream *stream, size_t size,
                          size_t align) {
  for (;;) {
    auto at = (reinterpret_cast<uintptr_t>(stream->cursor) + align - 1) & ~(align - 1);
    auto *p = reinterpret_cast<unsigned char *>(at);
    if (stream->cursor && p + size <= stream->page_end) {
      stream->cursor = p + size;
      region->carved++;
      return p;
    }
    if (!next_page(region, stream))
      return nullptr;
  }
}

// Records lie back to back on their pages after the page's link (and on the
// first page, the region's header), so each one's place on its page is
// distinct from that of any other there.
constexpr size_t slots_per_page = (page_size - sizeof(page_link)) / sizeof(skrib_node) + 1;

size_t user_slot_of(const skrib_pool_region *region, const skrib_node *node) {
  const uintptr_t first_page = reinterpret_cast<uintptr_t>(region) & ~(page_size - 1);
  const uintptr_t at = reinterpret_cast<uintptr_t>(node);
  const uintptr_t page = (at - first_page) / page_size;
  return page * slots_per_page + ((at & (page_size - 1)) - sizeof(page_link)) / sizeof(skrib_node);
}

// A record carved again must not show the user data of the one before it.
inline void clear_user_slot(skrib_pool_region *region, const skrib_node *node) {
  if (void **slots = region->user_slots.load(std::memory_order_acquire))
    slots[user_slot_of(region, node)] = nullptr;
}

#if defined(__SSE2__)
template <size_t... I> inline void clear_wide(unsigned char *p, std::index_sequence<I...>) {
  const __m128i zero = _mm_setzero_si128();
  (_mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * I), zero), ...);
}
#endif

// The record zero-filled, with its type and the pooled flag. A string
// instruction's start-up costs more than a few wide stores; written out,
// since a loop is turned back into one. The type and flags share the word
// after end_column, so that word is stored whole instead of zeroed and
// patched.
inline void start_record(skrib_node *node, skrib_node_type type) {
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if constexpr (sizeof(skrib_node) == 88 && offsetof(skrib_node, end_column) == 64 &&
                offsetof(skrib_node, type) == 68 && offsetof(skrib_node, flags) == 70) {
    auto *p = reinterpret_cast<unsigned char *>(node);
    clear_wide(p, std::make_index_sequence<4>{});
    const uint64_t word = (static_cast<uint64_t>(static_cast<uint16_t>(type)) |
                           static_cast<uint64_t>(SKRIB_FLAG_POOLED) << 16)
                          << 32;
    memcpy(p + 64, &word, sizeof word);
    clear_wide(p + 72, std::make_index_sequence<1>{});
    return;
  }
#endif
  memset(node, 0, sizeof *node);
  node->type = static_cast<uint16_t>(type);
  node->flags = SKRIB_FLAG_POOLED;
}

skrib_node *pop_free_node(skrib_pool_region *region) {
  skrib_node *head = region->taken_nodes;
  if (!head) {
    if (!region->free_nodes.load(std::memory_order_relaxed))
      return nullptr;
    head = region->free_nodes.exchange(nullptr, std::memory_order_acquire);
  }
  region->taken_nodes = head->next;
  region->carved++;
  return head;
}

constexpr int32_t scratch_pages = 31;

skrib_pool_region *new_scratch(skrib_mem_allocator *mem) {
  skrib_pool_region *region = new_region(mem, scratch_pages, nullptr);
  region->scratch = true;
  region->large = false;
  region->kept = 0;
  region->marked_types = skrib_pool_types_holding_outside;
  region->marks.store(true, std::memory_order_relaxed);
  return region;
}

// The document's region, replaced by a new one when it cannot serve.
skrib_pool_region *fresh_region(skrib_node *document, skrib_mem_allocator *mem) {
  skrib_pool_region *old = document->as.pool;
  if (old && old->scratch) {
    // Still held: its records live until the reset.
    skrib_pool_region *region = new_scratch(mem);
    region->older = old;
    old->newer = region;
    document->as.pool = region;
    return region;
  }
  skrib_region_past past{};
  skrib_pool_region *older = nullptr;
  if (old) {
    const int64_t released = held - old->live.load(std::memory_order_relaxed);
    past = {old->pages, old->kept, old->carved, old->carved - released};
    if (old->chained) {
      // Still held, no longer carved from.
      old->is_held.store(false, std::memory_order_relaxed);
      older = old;
    } else {
      older = old->older;
      let_go(old);
    }
  }
  const bool small = (document->flags & SKRIB_FLAG_SMALL_REGIONS) != 0;
  const skrib_region_plan plan = skrib_region_plan_next(past, small, mem);
  void *spare = plan.large ? take_spare(plan.pages) : nullptr;
  skrib_pool_region *region = new_region(mem, plan.pages, spare);
  region->kept = plan.kept;
  region->large = plan.large;
  region->older = older;
  if (older)
    older->newer = region;
  // A document freed block by block wants each region back as soon as its
  // last record goes, so it keeps none: it is freed by the walk.
  region->chained = !small;
  region->marked_types = small ? 0 : skrib_pool_types_holding_outside;
  region->marks.store(!small, std::memory_order_relaxed);
  if (small)
    document->flags |= SKRIB_FLAG_FREE_BY_WALK;
  if (!spare)
    skrib_region_prepare(
        plan, region->block,
        static_cast<size_t>(region->end - static_cast<unsigned char *>(region->block)));
  document->as.pool = region;
  return region;
}

// Puts the chain first..last of records from region on its free list.
void push_free_chain(skrib_pool_region *region, skrib_node *first, skrib_node *last) {
  skrib_node *head = region->free_nodes.load(std::memory_order_relaxed);
  do
    last->next = head;
  while (!region->free_nodes.compare_exchange_weak(head, first, std::memory_order_release,
                                                   std::memory_order_relaxed));
}

} // namespace

void skrib_pool_release(const void *object) { count_down(region_of(object), 1); }

bool skrib_pool_region_is_large(const void *pooled) { return region_of(pooled)->large; }

void skrib_pool_settle_run(skrib_pool_run *run) {
  skrib_pool_region *region = run->region;
  if (!region)
    return;
  // Only a held region carves again; reuse in any other is moot.
  if (run->first && region->is_held.load(std::memory_order_relaxed))
    push_free_chain(region, run->first, run->last);
  const int64_t objects = run->objects;
  *run = {};
  count_down(region, objects);
}

void skrib_releaser_finish(skrib_node_releaser *releaser) {
  skrib_pool_settle_run(&releaser->runs[0]);
  skrib_pool_settle_run(&releaser->runs[1]);
}

namespace {

// A record from the free list, else the region's next page, else a fresh
// region: the way once the current page is full.
__attribute__((noinline)) skrib_node *carve_slowly(skrib_node *document, skrib_mem_allocator *mem,
                                                   skrib_node_type type) {
  skrib_pool_region *region = document->as.pool;
  skrib_node *node = nullptr;
  if (region && region->allocator == mem) {
    node = pop_free_node(region);
    if (node)
      clear_user_slot(region, node);
    else
      node = reinterpret_cast<skrib_node *>(
          carve_from(region, &region->nodes, sizeof(skrib_node), alignof(skrib_node)));
  }
  if (!node) {
    region = fresh_region(document, mem);
    node = reinterpret_cast<skrib_node *>(
        carve_from(region, &region->nodes, sizeof(skrib_node), alignof(skrib_node)));
  }
  // A fresh region always has room; the test keeps the compiler sure of it.
  if (!node)
    skrib_fatal("[skrib] pool region without room, aborting\n");
  skrib_pool_look_ahead<1>(node);
  start_record(node, type);
  return node;
}

} // namespace

// Records lie back to back from an aligned start, so the current page's
// cursor needs no aligning. Records released one by one are taken again
// once the page is full, not before: a page more at most, and no look at
// the free list per record. A place on a page is only ever bumped past once
// between resets, and nothing gives scratch records user data, so only a
// record from the free list can find its slot in use.
skrib_node *skrib_pool_carve_node(skrib_node *document, skrib_mem_allocator *mem,
                                  skrib_node_type type) {
  skrib_pool_region *region = document->as.pool;
  unsigned char *at;
  if (!region || region->allocator != mem ||
      region->nodes.page_end - (at = region->nodes.cursor) <
          static_cast<ptrdiff_t>(sizeof(skrib_node))) [[unlikely]]
    return carve_slowly(document, mem, type);
  region->nodes.cursor = at + sizeof(skrib_node);
  region->carved++;
  auto *node = reinterpret_cast<skrib_node *>(at);
  // Records are carved in address order.
  skrib_pool_look_ahead<1>(node);
  start_record(node, type);
  return node;
}

namespace {

// Room for a literal of n bytes on the region's current literal page, or
// NULL; the common case of skrib_pool_bytes, kept small enough to inline.
inline unsigned char *literal_room_on_page(skrib_pool_region *region, int32_t n) {
  page_stream *stream = &region->literals;
  if (!stream->cursor || stream->page_end - stream->cursor <= n)
    return nullptr;
  unsigned char *p = stream->cursor;
  stream->cursor = p + n + 1;
  region->carved++;
  return p;
}

unsigned char *pool_bytes_slow(skrib_node *document, skrib_mem_allocator *mem, int32_t n) {
  skrib_pool_region *region = document->as.pool;
  const size_t size = static_cast<size_t>(n) + 1;
  if (region) {
    if (unsigned char *p = carve_from(region, &region->literals, size, 1))
      return p;
  }
  region = fresh_region(document, mem);
  return carve_from(region, &region->literals, size, 1);
}

inline unsigned char *pool_bytes(skrib_node *document, skrib_mem_allocator *mem, int32_t n) {
  skrib_pool_region *region = document->as.pool;
  if (n > max_pooled_literal || (region && region->allocator != mem))
    return nullptr;
  if (region) {
    if (unsigned char *p = literal_room_on_page(region, n))
      return p;
  }
  return pool_bytes_slow(document, mem, n);
}

// The first and last sizeof(Word) bytes, which cover all n when
// sizeof(Word) <= n <= 2 * sizeof(Word).
template <class Word>
inline void copy_both_ends(unsigned char *out, const unsigned char *src, int32_t n) {
  Word head, tail;
  memcpy(&head, src, sizeof head);
  memcpy(&tail, src + n - sizeof tail, sizeof tail);
  memcpy(out, &head, sizeof head);
  memcpy(out + n - sizeof tail, &tail, sizeof tail);
}

// Most literals are short: a few overlapping moves beat a library call.
inline void copy_literal_bytes(unsigned char *out, const unsigned char *src, int32_t n) {
#if defined(__SSE2__)
  if (n >= 16 && n <= 32)
    return copy_both_ends<__m128i>(out, src, n);
#endif
  if (n > 16)
    memcpy(out, src, static_cast<size_t>(n));
  else if (n >= 8)
    copy_both_ends<uint64_t>(out, src, n);
  else if (n >= 4)
    copy_both_ends<uint32_t>(out, src, n);
  else if (n > 0) {
    out[0] = src[0];
    out[n / 2] = src[n / 2];
    out[n - 1] = src[n - 1];
  }
}

} // namespace

unsigned char *skrib_pool_bytes(skrib_node *document, skrib_mem_allocator *mem, int32_t n) {
  return pool_bytes(document, mem, n);
}

void *skrib_pool_user_data(const skrib_node *node) {
  const skrib_pool_region *region = region_of(node);
  void **slots = region->user_slots.load(std::memory_order_acquire);
  return slots ? slots[user_slot_of(region, node)] : nullptr;
}

void skrib_pool_set_user_data(skrib_node *node, void *user_data) {
  skrib_pool_region *region = region_of(node);
  void **slots = region->user_slots.load(std::memory_order_acquire);
  if (!slots) {
    if (!user_data)
      return;
    const size_t count = static_cast<size_t>(region->pages) * slots_per_page;
    auto *made = static_cast<void **>(region->allocator->calloc(count, sizeof(void *)));
    if (region->user_slots.compare_exchange_strong(slots, made, std::memory_order_acq_rel,
                                                   std::memory_order_acquire))
      slots = made;
    else
      region->allocator->free(made);
  }
  slots[user_slot_of(region, node)] = user_data;
}

void skrib_pool_detach(skrib_node *document) {
  for (skrib_pool_region *region = document->as.pool; region;) {
    skrib_pool_region *older = region->older;
    let_go(region);
    region = older;
  }
  document->as.pool = nullptr;
}

void skrib_pool_mark_carved(const skrib_node *node) {
  if ((region_of(node)->marked_types >> (node->type & 31u)) & 1)
    mark_owner(node);
}

void skrib_pool_note_owner(const skrib_node *node) {
  if ((node->flags & SKRIB_FLAG_POOLED) && region_of(node)->marks.load(std::memory_order_relaxed))
    mark_owner(node);
}

void skrib_pool_note_released(const skrib_node *node) {
  if (!(node->flags & SKRIB_FLAG_POOLED) || !region_of(node)->marks.load(std::memory_order_relaxed))
    return;
  const auto at = reinterpret_cast<uintptr_t>(node);
  *mask_of_page(at & ~(page_size - 1)) &= ~(owner_mask{1} << bit_of(at));
}

void skrib_pool_note_escape(skrib_node *node) {
  if (!node)
    return;
  if (node->flags & SKRIB_FLAG_POOLED) {
    skrib_pool_region *region = region_of(node);
    // A scratch region's masks do not rest on its records staying in a tree.
    if (region->marks.load(std::memory_order_relaxed) && !region->scratch)
      region->marks.store(false, std::memory_order_relaxed);
  } else if (node->type == SKRIB_NODE_DOCUMENT) {
    node->flags |= SKRIB_FLAG_FREE_BY_WALK;
  }
}

bool skrib_pool_frees_whole(const skrib_node *document) {
  if (document->type != SKRIB_NODE_DOCUMENT ||
      (document->flags & (SKRIB_FLAG_FREE_BY_WALK | SKRIB_FLAG_POOLED)) || !document->as.pool)
    return false;
  for (const skrib_pool_region *region = document->as.pool; region; region = region->older)
    if (!region->marks.load(std::memory_order_relaxed))
      return false;
  return true;
}

// How many pages ahead freeing a whole document asks for marked records.
constexpr uintptr_t records_ahead = 4;

namespace {

// Frees what the marked records of region hold outside the pool.
// Masks and marked records are asked for some pages ahead: the processor's
// own prefetching stops at page boundaries. A scratch region, used a page or
// two at a time, is in cache already.
template <bool look_ahead>
inline void release_marked(skrib_pool_region *region, skrib_mem_allocator *mem) {
  const uintptr_t first = first_page_of(region);
  const auto used = static_cast<uintptr_t>(
      (reinterpret_cast<uintptr_t>(region->unused_page) - first) / page_size);
  const uint64_t *records = region->record_pages;
  auto holds_records = [records](uintptr_t index) {
    return (records[index / 64] >> (index % 64)) & 1;
  };
  auto base_of = [region](uintptr_t index) -> uintptr_t {
    return index ? page_head : region->first_records;
  };
  for (uintptr_t index = 0; index < used; index++) {
    if constexpr (look_ahead) {
      const uintptr_t far = index + 2 * records_ahead;
      if (far < used && holds_records(far))
        __builtin_prefetch(mask_of_page(first + far * page_size));
      const uintptr_t near = index + records_ahead;
      if (near < used && holds_records(near)) {
        const uintptr_t page = first + near * page_size;
        for (owner_mask ahead = *mask_of_page(page); ahead; ahead &= ahead - 1) {
          const skrib_node *node =
              marked_record(page, base_of(near), static_cast<unsigned>(__builtin_ctzll(ahead)));
          __builtin_prefetch(&node->data);
          __builtin_prefetch(&node->flags);
        }
      }
    }
    if (!holds_records(index))
      continue;
    const uintptr_t page = first + index * page_size;
    for (owner_mask mask = *mask_of_page(page); mask; mask &= mask - 1)
      skrib_node_release_outside(
          mem, marked_record(page, base_of(index), static_cast<unsigned>(__builtin_ctzll(mask))));
  }
}

} // namespace

void skrib_pool_free_whole(skrib_node *document) {
  skrib_mem_allocator *mem = skrib_node_mem(document);
  // Oldest first, the order the walk frees them in, which the C library's
  // heap (its trimming, which block is kept spare) has always seen.
  skrib_pool_region *oldest = nullptr;
  for (skrib_pool_region *region = document->as.pool; region;) {
    skrib_pool_region *older = region->older;
    region->older = oldest;
    oldest = region;
    region = older;
  }
  for (skrib_pool_region *region = oldest; region;) {
    skrib_pool_region *older = region->older;
    release_marked<true>(region, mem);
    free_region(region);
    region = older;
  }
  document->as.pool = nullptr;
}

bool skrib_pool_whole_free_sound(const skrib_node *document) {
  if (!skrib_pool_frees_whole(document))
    return true;
  skrib_mem_allocator *mem = skrib_node_mem(document);
  size_t regions = 0;
  for (skrib_pool_region *region = document->as.pool; region; region = region->older)
    regions++;
  // Each region's live objects, taken off as the tree's are met.
  auto *left = static_cast<int64_t *>(mem->calloc(regions, sizeof(int64_t)));
  size_t i = 0;
  for (skrib_pool_region *region = document->as.pool; region; region = region->older)
    left[i++] = region->carved + region->live.load(std::memory_order_relaxed) - held;
  bool sound = true;
  auto take = [&](const void *object) {
    size_t at = 0;
    skrib_pool_region *region = document->as.pool;
    while (region && region != region_of(object)) {
      region = region->older;
      at++;
    }
    if (region)
      left[at]--;
    else
      sound = false;
  };
  for (const skrib_node *node = document->first_child; node;) {
    if (node->flags & SKRIB_FLAG_POOLED) {
      take(node);
      const auto at = reinterpret_cast<uintptr_t>(node);
      const uintptr_t page = at & ~(page_size - 1);
      const skrib_pool_region *region = region_of(node);
      const uintptr_t base = page == first_page_of(region) ? region->first_records : page_head;
      bool marked = false;
      for (owner_mask mask = *mask_of_page(page); mask; mask &= mask - 1)
        marked |= marked_record(page, base, static_cast<unsigned>(__builtin_ctzll(mask))) == node;
      if (skrib_node_holds_outside(node) && !marked)
        sound = false;
    } else {
      sound = false;
    }
    if (node->flags & SKRIB_FLAG_LITERAL_POOLED)
      take(node->data);
    if ((node->flags & SKRIB_FLAG_URL_POOLED) && node->as.link.url)
      take(node->as.link.url);
    if ((node->flags & SKRIB_FLAG_TITLE_POOLED) && node->as.link.title)
      take(node->as.link.title);
    if ((node->flags & SKRIB_FLAG_INFO_POOLED) && node->as.code.fence_info)
      take(node->as.code.fence_info);
    if (node->first_child) {
      node = node->first_child;
      continue;
    }
    while (node != document && !node->next)
      node = node->parent;
    node = node == document ? nullptr : node->next;
  }
  for (i = 0; i < regions; i++)
    sound = sound && left[i] == 0;
  mem->free(left);
  return sound;
}

void skrib_node_copy_literal(skrib_node *owner, skrib_mem_allocator *mem, skrib_node *node,
                             const unsigned char *bytes, int32_t n) {
  if (n <= skrib_inline_literal_max && skrib_node_type_inlines_literal(node->type)) {
    // bytes may lie in the room itself; zeros end the text.
    unsigned char room[sizeof node->as] = {};
    copy_literal_bytes(room, bytes, n);
    skrib_node_release_literal(mem, node);
    memcpy(skrib_node_inline_room(node), room, sizeof room);
    node->data = skrib_node_inline_room(node);
    node->length = n;
    return;
  }
  unsigned char *copy = owner ? pool_bytes(owner, mem, n) : nullptr;
  const bool pooled = copy != nullptr;
  if (!copy)
    copy = static_cast<unsigned char *>(mem->realloc(nullptr, static_cast<size_t>(n) + 1));
  // bytes may lie in the old literal, which is released only below; the
  // new room never overlaps it.
  copy_literal_bytes(copy, bytes, n);
  copy[n] = 0;
  skrib_node_release_literal(mem, node);
  node->data = copy;
  node->length = n;
  if (pooled)
    node->flags |= SKRIB_FLAG_LITERAL_POOLED;
  else
    skrib_pool_note_owner(node);
}

skrib_pool_region *skrib_pool_scratch_new(skrib_mem_allocator *mem) { return new_scratch(mem); }

skrib_pool_region *skrib_pool_scratch_reset(skrib_pool_region *scratch) {
  skrib_mem_allocator *mem = scratch->allocator;
  while (scratch->older) {
    skrib_pool_region *older = scratch->older;
    release_marked<false>(scratch, mem);
    free_region(scratch);
    scratch = older;
  }
  release_marked<false>(scratch, mem);
  scratch->newer = nullptr;
  // As new_region left it: the first page's records, one literal page.
  const uintptr_t first = first_page_of(scratch);
  static_assert(scratch_pages <= 64);
  scratch->record_pages[0] = 1;
  *mask_of_page(first) = 0;
  scratch->nodes.cursor = reinterpret_cast<unsigned char *>(first) + scratch->first_records;
  scratch->nodes.page_end = reinterpret_cast<unsigned char *>(first) + page_size;
  scratch->unused_page = reinterpret_cast<unsigned char *>(first) + page_size;
  scratch->literals = {nullptr, nullptr};
  next_page(scratch, &scratch->literals);
  scratch->carved = 0;
  scratch->live.store(held, std::memory_order_relaxed);
  scratch->free_nodes.store(nullptr, std::memory_order_relaxed);
  scratch->taken_nodes = nullptr;
  // Carving bumps over these places again without clearing their slots.
  if (void **slots = scratch->user_slots.load(std::memory_order_relaxed))
    memset(slots, 0, static_cast<size_t>(scratch->pages) * slots_per_page * sizeof(void *));
  return scratch;
}

void skrib_pool_scratch_free(skrib_pool_region *scratch) {
  free_region(skrib_pool_scratch_reset(scratch));
}

bool skrib_pool_scratch_sound(const skrib_node *top) {
  auto is_scratch = [](const skrib_node *node) {
    return (node->flags & SKRIB_FLAG_POOLED) && region_of(node)->scratch;
  };
  auto is_marked = [](const skrib_node *node) {
    const auto at = reinterpret_cast<uintptr_t>(node);
    const uintptr_t page = at & ~(page_size - 1);
    const skrib_pool_region *region = region_of(node);
    const uintptr_t base = page == first_page_of(region) ? region->first_records : page_head;
    for (owner_mask mask = *mask_of_page(page); mask; mask &= mask - 1)
      if (marked_record(page, base, static_cast<unsigned>(__builtin_ctzll(mask))) == node)
        return true;
    return false;
  };
  // The record entered whose children the free skips: below it every
  // record must be scratch.
  const skrib_node *skipped_from = nullptr;
  for (const skrib_node *node = top; node;) {
    if (is_scratch(node)) {
      if (skrib_node_holds_outside(node) && !is_marked(node))
        return false;
    } else {
      if (skipped_from)
        return false;
      if ((node->flags & SKRIB_FLAG_LITERAL_POOLED) && region_of(node->data)->scratch)
        return false;
      if ((node->flags & SKRIB_FLAG_URL_POOLED) && node->as.link.url &&
          region_of(node->as.link.url)->scratch)
        return false;
      if ((node->flags & SKRIB_FLAG_TITLE_POOLED) && node->as.link.title &&
          region_of(node->as.link.title)->scratch)
        return false;
      if ((node->flags & SKRIB_FLAG_INFO_POOLED) && node->as.code.fence_info &&
          region_of(node->as.code.fence_info)->scratch)
        return false;
    }
    if (node->first_child) {
      if (!skipped_from && (node->flags & SKRIB_FLAG_SCRATCH_BELOW))
        skipped_from = node;
      node = node->first_child;
      continue;
    }
    while (node != top && !node->next) {
      node = node->parent;
      if (node == skipped_from)
        skipped_from = nullptr;
    }
    node = node == top ? nullptr : node->next;
  }
  return true;
}
