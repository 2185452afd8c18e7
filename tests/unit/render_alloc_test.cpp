// No renderer takes memory from anywhere but the tree's allocator: this
// program puts its own malloc, calloc, realloc and free in front of the C
// library's and counts every call made while a renderer runs.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "skrib.h"
#include "test_support.h"

// AddressSanitizer puts its own allocator in place of the C library's before
// this program's could take over; the trap is then left out.
#if defined(__SANITIZE_ADDRESS__)
#define SKRIB_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKRIB_TEST_UNDER_ASAN 1
#endif
#endif

namespace {

thread_local bool trapping = false;
thread_local long trapped_calls = 0;

// The tree's allocator: a counting allocator whose own use of the C library
// is not what the trap looks for.
struct TreeAllocator {
  skrib_test::CountingAllocator counting;
  skrib_mem_allocator mem;
  static TreeAllocator *current;
  TreeAllocator() {
    current = this;
    mem.calloc = [](size_t count, size_t size) {
      Untrapped u;
      return current->counting.mem.calloc(count, size);
    };
    mem.realloc = [](void *block, size_t size) {
      Untrapped u;
      return current->counting.mem.realloc(block, size);
    };
    mem.free = [](void *block) {
      Untrapped u;
      current->counting.mem.free(block);
    };
  }
  ~TreeAllocator() { current = nullptr; }
  struct Untrapped {
    bool was = trapping;
    Untrapped() { trapping = false; }
    ~Untrapped() { trapping = was; }
  };
};
TreeAllocator *TreeAllocator::current = nullptr;

// C-library allocation calls made by fn.
template <class Fn> long trapped(Fn fn) {
  trapped_calls = 0;
  trapping = true;
  fn();
  trapping = false;
  return trapped_calls;
}

} // namespace

#ifndef SKRIB_TEST_UNDER_ASAN
namespace {

using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using realloc_fn = void *(*)(void *, size_t);
using free_fn = void (*)(void *);

malloc_fn next_malloc;
calloc_fn next_calloc;
realloc_fn next_realloc;
free_fn next_free;

// Looking the C library up may itself allocate; those few blocks come from
// here and are never given back.
alignas(std::max_align_t) unsigned char bootstrap[4096];
size_t bootstrap_used = 0;
bool resolving = false;

void *from_bootstrap(size_t size) {
  size = (size + 15) & ~size_t{15};
  if (bootstrap_used + size > sizeof bootstrap)
    return nullptr;
  void *p = bootstrap + bootstrap_used;
  bootstrap_used += size;
  return p;
}

bool is_bootstrap(void *p) {
  auto *b = static_cast<unsigned char *>(p);
  return b >= bootstrap && b < bootstrap + sizeof bootstrap;
}

bool resolve() {
  if (next_free)
    return true;
  if (resolving)
    return false;
  resolving = true;
  next_malloc = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
  next_calloc = reinterpret_cast<calloc_fn>(dlsym(RTLD_NEXT, "calloc"));
  next_realloc = reinterpret_cast<realloc_fn>(dlsym(RTLD_NEXT, "realloc"));
  next_free = reinterpret_cast<free_fn>(dlsym(RTLD_NEXT, "free"));
  resolving = false;
  return true;
}

void note_call() {
  if (trapping)
    trapped_calls++;
}

} // namespace

extern "C" {

void *malloc(size_t size) {
  note_call();
  return resolve() ? next_malloc(size) : from_bootstrap(size);
}

void *calloc(size_t count, size_t size) {
  note_call();
  if (!resolve()) {
    void *p = from_bootstrap(count * size);
    if (p)
      memset(p, 0, count * size);
    return p;
  }
  return next_calloc(count, size);
}

void *realloc(void *block, size_t size) {
  note_call();
  if (block && is_bootstrap(block)) {
    void *p = malloc(size);
    if (p)
      memcpy(p, block, size);
    return p;
  }
  return resolve() ? next_realloc(block, size) : from_bootstrap(size);
}

void free(void *block) {
  note_call();
  if (!block || is_bootstrap(block))
    return;
  if (resolve())
    next_free(block);
}

} // extern "C"
#endif

namespace {

// Under valgrind, which puts its own allocator in place of every malloc,
// and under AddressSanitizer these functions are never reached and nothing
// can be trapped.
bool interposed() {
  void *(*volatile allocate)(size_t) = malloc;
  const long calls = trapped([&] { free(allocate(16)); });
  return calls == 2;
}

const char *const sample =
    "# Title *x*\n\n> quote *strong* _emph_ ~strike~ \"smart\" -- ...\n\n"
    "- [link](/u \"t\") ![img](/i) <http://x.y> <a@b.c>\n"
    "- `code` <b>raw</b> &amp;\n\n  second block\n\n"
    "1. one\n   - nested\n\n     again\n2. two\n\n```js\n.x\n'y\n```\n\ncaf\xE9 \xFF\n\n***\n";

TEST(RenderAllocation, TheTrapSeesTheCLibrary) {
  if (!interposed())
    GTEST_SKIP() << "the C library's allocator is replaced by a tool";
  // The default allocator is the C library's: a parse through it is seen.
  skrib_node *doc = nullptr;
  EXPECT_GT(trapped([&] { doc = skrib_parse_document("a *b*\n", 6, 0); }), 0);
  skrib_node_free(doc);
}

TEST(RenderAllocation, RenderersUseOnlyTheTreeAllocator) {
  if (!interposed())
    GTEST_SKIP() << "the C library's allocator is replaced by a tool";
  TreeAllocator tree;
  skrib_parser *p = skrib_parser_new_with_mem(SKRIB_OPT_DEFAULT, &tree.mem);
  skrib_parser_feed(p, sample, strlen(sample));
  skrib_node *doc = skrib_parser_finish(p);
  skrib_parser_free(p);

  struct Renderer {
    const char *name;
    char *(*render)(skrib_node *);
  };
  const Renderer renderers[] = {
      {"html", [](skrib_node *n) { return skrib_render_html(n, 0); }},
      {"xml", [](skrib_node *n) { return skrib_render_xml(n, SKRIB_OPT_SOURCEPOS); }},
      {"commonmark", [](skrib_node *n) { return skrib_render_commonmark(n, 0, 20); }},
      {"man", [](skrib_node *n) { return skrib_render_man(n, 0, 20); }},
      {"latex", [](skrib_node *n) { return skrib_render_latex(n, 0, 20); }},
      {"plaintext", [](skrib_node *n) { return skrib_render_plaintext(n, 0, 20); }},
      {"html standalone",
       [](skrib_node *n) { return skrib_render_html_standalone(n, 0, nullptr, "s.css"); }},
      {"man standalone",
       [](skrib_node *n) { return skrib_render_man_standalone(n, 0, 0, nullptr, "7", "x"); }},
      {"latex standalone", [](skrib_node *n) { return skrib_render_latex_standalone(n, 0, 0); }},
  };
  for (const Renderer &r : renderers) {
    const long before = tree.counting.total_allocations;
    char *out = nullptr;
    EXPECT_EQ(trapped([&] { out = r.render(doc); }), 0) << r.name;
    ASSERT_NE(out, nullptr) << r.name;
    EXPECT_GT(tree.counting.total_allocations, before) << r.name;
    tree.mem.free(out);
  }
  skrib_node_free(doc);
  EXPECT_EQ(tree.counting.live_blocks, 0);
}

} // namespace
