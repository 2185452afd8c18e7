#include "memory.h"
#include "strbuf.h"

#include <cstdio>
#include <cstdlib>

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
