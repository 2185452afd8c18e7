#include "region_policy.h"

#include "../foundation/memory.h"
#include "pool.h"

namespace {

// Small documents take a small region; large ones stay below the size at
// which the C library maps and unmaps every block.
constexpr int32_t max_region_pages = 31;
// A document that has filled this many regions in a row while keeping most
// of what they hold is building a large tree. From the default allocator it
// then takes large regions, backed by large pages where the system offers
// them: faulting in small pages one at a time costs more than building the
// nodes on them. The pool keeps the last large block freed for the next big
// tree, whose pages are then backed already, with or without large pages. A
// document that frees as it goes reuses small regions instead.
constexpr int32_t large_after_regions = 20;
// One written block by block holds all its blocks until each is written,
// which in real documents stays a few megabytes; past this (one enormous
// block) it too is a large tree. Sooner, large regions would only hold
// address room the freeing could have reused.
constexpr int32_t large_after_regions_block_by_block = 80;
// Over the largest block the C library serves from its heap (32 MiB), so a
// large region is mapped on its own, unmapped when freed, and leaves the
// library's trimming of its heap as it was. Untouched pages cost nothing.
constexpr int32_t large_region_pages = static_cast<int32_t>((32 << 20) / skrib_pool_page_size) + 8;

} // namespace

skrib_region_plan skrib_region_plan_next(const skrib_region_past &past, bool frees_as_it_goes,
                                         skrib_mem_allocator *mem) {
  int32_t pages = skrib_region_min_pages, kept = 0;
  if (past.pages) {
    if (past.live * 2 > past.carved)
      kept = past.kept < large_after_regions_block_by_block ? past.kept + 1 : past.kept;
    pages = past.pages * 2 > max_region_pages ? max_region_pages : past.pages * 2;
  }
  const int32_t after = frees_as_it_goes ? large_after_regions_block_by_block : large_after_regions;
  const bool large = kept >= after && mem == skrib_get_default_mem_allocator();
  return {large ? large_region_pages : pages, kept, large, large && skrib_large_pages_available()};
}

void skrib_region_prepare(const skrib_region_plan &plan, void *block, size_t size) {
  if (plan.advise_large_pages)
    skrib_advise_large_pages(block, size);
}
