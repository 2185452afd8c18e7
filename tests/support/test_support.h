// Helpers shared by the test programs: a counting allocator and a compact
// one-line dump of a tree.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "skrib.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace skrib_test {

// Hands the C library's free memory back to the system, so that the next
// timed run pays for fresh pages whatever ran before it.
inline void trim_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Counts live blocks and bytes handed out, so a test can prove that every
// allocation made through it was given back. Block sizes are kept in a
// header in front of each block.
struct CountingAllocator {
  skrib_mem_allocator mem;
  long live_blocks = 0;
  long long live_bytes = 0;
  long long peak_bytes = 0;
  long total_allocations = 0;
  // Set when the block at `watched` is freed.
  const void *watched = nullptr;
  bool watched_freed = false;

  static CountingAllocator *&current() {
    static thread_local CountingAllocator *c = nullptr;
    return c;
  }

  CountingAllocator() {
    mem.calloc = [](size_t count, size_t size) -> void * {
      return current()->take(count * size, true);
    };
    mem.realloc = [](void *block, size_t size) -> void * { return current()->resize(block, size); };
    mem.free = [](void *block) { current()->give_back(block); };
    current() = this;
  }
  ~CountingAllocator() { current() = nullptr; }
  CountingAllocator(const CountingAllocator &) = delete;
  CountingAllocator &operator=(const CountingAllocator &) = delete;

  static constexpr size_t header = 16;

  void *take(size_t size, bool zero) {
    auto *raw =
        static_cast<unsigned char *>(zero ? calloc(1, size + header) : malloc(size + header));
    memcpy(raw, &size, sizeof size);
    live_blocks++;
    total_allocations++;
    live_bytes += static_cast<long long>(size);
    if (live_bytes > peak_bytes)
      peak_bytes = live_bytes;
    return raw + header;
  }
  void *resize(void *block, size_t size) {
    if (!block)
      return take(size, false);
    auto *raw = static_cast<unsigned char *>(block) - header;
    size_t old;
    memcpy(&old, raw, sizeof old);
    raw = static_cast<unsigned char *>(realloc(raw, size + header));
    memcpy(raw, &size, sizeof size);
    live_bytes += static_cast<long long>(size) - static_cast<long long>(old);
    if (live_bytes > peak_bytes)
      peak_bytes = live_bytes;
    return raw + header;
  }
  void give_back(void *block) {
    if (!block)
      return;
    if (block == watched)
      watched_freed = true;
    auto *raw = static_cast<unsigned char *>(block) - header;
    size_t old;
    memcpy(&old, raw, sizeof old);
    live_blocks--;
    live_bytes -= static_cast<long long>(old);
    free(raw);
  }
};

inline void append_quoted(std::string &out, const char *s) {
  out += '"';
  for (; *s; s++) {
    switch (*s) {
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    default:
      out += *s;
    }
  }
  out += '"';
}

// One line such as: document(paragraph(text "a " strong(text "b")))
// Literals are quoted; links show their url, headings their level.
inline std::string dump(skrib_node *root) {
  std::string out;
  skrib_iter *it = skrib_iter_new(root);
  skrib_event_type ev;
  while ((ev = skrib_iter_next(it)) != SKRIB_EVENT_DONE) {
    skrib_node *n = skrib_iter_get_node(it);
    if (ev == SKRIB_EVENT_EXIT) {
      if (skrib_node_first_child(n))
        out += ')';
      continue;
    }
    if (!out.empty() && out.back() != '(')
      out += ' ';
    out += skrib_node_get_type_string(n);
    switch (skrib_node_get_type(n)) {
    case SKRIB_NODE_HEADING:
      out += std::to_string(skrib_node_get_heading_level(n));
      break;
    case SKRIB_NODE_LINK:
    case SKRIB_NODE_IMAGE:
      out += '[';
      out += skrib_node_get_url(n);
      if (*skrib_node_get_title(n)) {
        out += ' ';
        append_quoted(out, skrib_node_get_title(n));
      }
      out += ']';
      break;
    case SKRIB_NODE_CODE_BLOCK:
      if (*skrib_node_get_fence_info(n)) {
        out += '[';
        out += skrib_node_get_fence_info(n);
        out += ']';
      }
      break;
    default:
      break;
    }
    const char *lit = skrib_node_get_literal(n);
    if (lit) {
      out += ' ';
      append_quoted(out, lit);
    }
    if (skrib_node_first_child(n))
      out += '(';
  }
  skrib_iter_free(it);
  return out;
}

} // namespace skrib_test
