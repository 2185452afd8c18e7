// The largest content a buffer may hold, on every path that adds content:
// one byte more is the fatal size error, whichever operation asks for it.
// Storage comes from reserved but untouched pages, so a buffer a gigabyte
// long costs the few pages the tests write.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

#include "foundation/buffer_reserve.h"
#include "foundation/strbuf.h"
#include "render/emit.h"

namespace {

constexpr const char *size_error =
    "\\[skrib\\] skrib_strbuf_grow requests buffer with size > 1073741823, aborting";
constexpr int32_t max_content = 1073741823;

// One block at a time is enough here; its size is what mremap needs.
size_t mapped_size = 0;

void *map_pages(size_t size) {
  void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED)
    abort();
  mapped_size = size;
  return block;
}

skrib_mem_allocator pages = {
    [](size_t count, size_t size) { return map_pages(count * size); },
    [](void *block, size_t size) -> void * {
      if (!block)
        return map_pages(size);
      void *moved = mremap(block, mapped_size, size, MREMAP_MAYMOVE);
      if (moved == MAP_FAILED)
        abort();
      mapped_size = size;
      return moved;
    },
    [](void *block) { munmap(block, mapped_size); },
};

// A buffer holding `length` bytes (only the last page is ever written).
struct NearlyFull {
  skrib_strbuf b;
  explicit NearlyFull(int32_t length) {
    skrib_strbuf_init(&pages, &b, 0);
    skrib_strbuf_grow(&b, max_content);
    b.length = length;
    b.data[length] = 0;
  }
  ~NearlyFull() { skrib_strbuf_release(&b); }
};

const unsigned char bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};

TEST(BufferLimit, ContentMayReachTheLimit) {
  NearlyFull full(max_content - 4);
  EXPECT_EQ(full.b.capacity, max_content + 1);
  skrib_strbuf_append(&full.b, bytes, 2);
  skrib_strbuf_append_byte(&full.b, 'x');
  skrib::emit::put_byte(&full.b, 'y');
  EXPECT_EQ(full.b.length, max_content);
  EXPECT_EQ(full.b.data[max_content - 1], 'y');
  EXPECT_EQ(full.b.data[max_content], 0);
}

// Each operation, on a buffer 2 bytes short of the limit, asks for 3.
TEST(BufferLimitDeathTest, EveryWayOfAddingContentStopsAtTheLimit) {
  using op = void (*)(skrib_strbuf *);
  const op ops[] = {
      [](skrib_strbuf *b) { skrib_strbuf_append(b, bytes, 3); },
      [](skrib_strbuf *b) {
        skrib_strbuf_append(b, bytes, 2);
        skrib_strbuf_append_byte(b, 'x');
      },
      [](skrib_strbuf *b) { skrib_strbuf_append_cstr(b, "abc"); },
      // Assigning reads no source byte before the size is refused.
      [](skrib_strbuf *b) { skrib_strbuf_assign(b, bytes, max_content + 1); },
      [](skrib_strbuf *b) { skrib_strbuf_reserve_extra(b, 3); },
      // The renderers' in-place appends.
      [](skrib_strbuf *b) { skrib::emit::put_bytes(b, bytes, 3); },
      [](skrib_strbuf *b) {
        for (int i = 0; i < 3; i++)
          skrib::emit::put_byte(b, 'x');
      },
      [](skrib_strbuf *b) { skrib_strbuf_grow(b, max_content + 1); },
  };
  for (op f : ops) {
    EXPECT_DEATH(
        {
          NearlyFull full(max_content - 2);
          f(&full.b);
        },
        size_error);
  }
  EXPECT_DEATH(
      {
        skrib_strbuf b;
        skrib_strbuf_init(&pages, &b, max_content + 1);
      },
      size_error);
}

} // namespace
