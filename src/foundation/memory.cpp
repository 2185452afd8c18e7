#include "memory.h"
#include "strbuf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

void skrib_fatal(const char *msg) {
  fputs(msg, stderr);
  abort();
}

void skrib_fatal_buffer_size() {
  fprintf(stderr, "[skrib] skrib_strbuf_grow requests buffer with size > %d, aborting\n",
          SKRIB_STRBUF_MAX_CONTENT);
  abort();
}

namespace {

void *default_calloc(size_t count, size_t size) {
  void *block = calloc(count, size);
  if (!block)
    skrib_fatal("[skrib] calloc returned null pointer, aborting\n");
  return block;
}

void *default_realloc(void *block, size_t size) {
  void *grown = realloc(block, size);
  if (!grown)
    skrib_fatal("[skrib] realloc returned null pointer, aborting\n");
  return grown;
}

skrib_mem_allocator default_allocator = {default_calloc, default_realloc, free};

} // namespace

skrib_mem_allocator *skrib_get_default_mem_allocator(void) { return &default_allocator; }

bool skrib_large_pages_available() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Asked only before a large region, a few times for a big tree, so read
  // each time rather than kept in state shared by every caller. System
  // calls, not stdio, which would allocate outside any allocator.
#if defined(PR_GET_THP_DISABLE)
  // A process that switched large pages off for itself gets none, whatever
  // the system offers; advising them would only cost the call.
  if (prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1)
    return false;
#endif
  const int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char line[128];
  const ssize_t n = read(fd, line, sizeof line - 1);
  close(fd);
  line[n > 0 ? n : 0] = 0;
  return strstr(line, "[always]") || strstr(line, "[madvise]");
#else
  return false;
#endif
}

void skrib_advise_large_pages(void *block, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only whole large pages inside the block: advice never reaches the
  // allocator's own bytes on either side.
  constexpr uintptr_t large = uintptr_t{2} << 20;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + large - 1) & ~(large - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(large - 1);
  if (end > start)
    madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

void skrib_advise_reusable(void *block, size_t size) {
#if defined(__linux__) && defined(MADV_FREE)
  // Whole pages only: the allocator's own bytes before the block stay.
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
  if (end > start)
    madvise(reinterpret_cast<void *>(start), end - start, MADV_FREE);
#else
  (void)block;
  (void)size;
#endif
}
