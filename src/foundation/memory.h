// Allocation through an object's allocator, and the fatal errors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "skrib.h"

// Writes msg (a complete "[skrib] ...\n" line) to stderr and aborts.
[[noreturn]] void skrib_fatal(const char *msg);
// The buffer-size fatal error, naming the largest content a buffer may hold.
[[noreturn]] void skrib_fatal_buffer_size();

// Whether the system backs memory with large pages when asked to.
bool skrib_large_pages_available();
// Asks the system to back [block, block + size) with large pages where it
// can; only for memory from the default allocator, which is private and
// anonymous. A hint: nothing changes when it is refused.
void skrib_advise_large_pages(void *block, size_t size);

// Tells the system that the whole pages inside [block, block + size) hold
// nothing needed: it may take them back, and until it does they are used
// again without being faulted in. The bytes read as zero or as before.
void skrib_advise_reusable(void *block, size_t size);

// One zero-filled record of T from the allocator.
template <class T> inline T *skrib_alloc(skrib_mem_allocator *mem) {
  return static_cast<T *>(mem->calloc(1, sizeof(T)));
}
