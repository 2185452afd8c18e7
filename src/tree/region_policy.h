// How large each pool region of a document is, and when it is backed by
// large pages: the one place tuned to the C library's heap and the kernel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "skrib.h"

// No region is smaller: three pages less 16 bytes always hold two whole
// pages, one for each of the pool's streams.
constexpr int32_t skrib_region_min_pages = 3;

// What the region a document retires tells the choice of its next one.
struct skrib_region_past {
  int32_t pages;  // 0: the document has had none
  int32_t kept;   // regions retired mostly live in a row before it
  int64_t carved; // objects it handed out
  int64_t live;   // of those, the ones not yet released
};

struct skrib_region_plan {
  int32_t pages;
  int32_t kept; // the new region's own past count
  bool large;
  bool advise_large_pages;
};

// The next region of a document; frees_as_it_goes for one whose blocks are
// freed as soon as they are written.
skrib_region_plan skrib_region_plan_next(const skrib_region_past &past, bool frees_as_it_goes,
                                         skrib_mem_allocator *mem);
// Readies the block of a new region as its plan says.
void skrib_region_prepare(const skrib_region_plan &plan, void *block, size_t size);
