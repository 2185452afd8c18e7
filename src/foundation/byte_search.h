// Searching text for the first byte of a set: the one loop the hot paths
// (line splitting, text runs, escaping) share. Several implementations
// exist, one per instruction set; the best the CPU runs is chosen once, on
// first use. SKRIB_SIMD=scalar|sse2|ssse3|avx2 in the environment names the
// one to use instead (a name the CPU cannot run leaves the best), so that
// tests can run every one; all give the same results.
#pragma once

#include <atomic>
#include <cstddef>

#include "byte_classes.h"

// All return end when no position qualifies.
using skrib_find_fn = const unsigned char *(*)(const unsigned char *p, const unsigned char *end,
                                               const skrib::bytes::set &stops);
// As skrib_find_fn, and copies the bytes before the stop to out, A to Z
// lowered when asked; out has room for end - p bytes: more than those before
// the stop may be written, none past the room.
using skrib_find_copy_fn = const unsigned char *(*)(const unsigned char *p,
                                                    const unsigned char *end,
                                                    const skrib::bytes::set &stops,
                                                    unsigned char *out, bool lowered);
// The first q in [p, end) with q[-1] in before and q[0] in at; p[-1] must be
// readable.
using skrib_find_pair_fn = const unsigned char *(*)(const unsigned char *p,
                                                    const unsigned char *end,
                                                    const skrib::bytes::set &before,
                                                    const skrib::bytes::set &at);

struct skrib_search_variant {
  const char *name;
  skrib_find_fn find;
  skrib_find_copy_fn find_copy;
  skrib_find_pair_fn find_pair;
};

// The variant of that name, or NULL when unknown or the CPU lacks it.
const skrib_search_variant *skrib_search_variant_named(const char *name);
// Chooses the variant; called once, by skrib_search_active.
const skrib_search_variant *skrib_search_choose();
// The chosen variant, NULL until the first search. Not a function-local
// static: its guard would tie C programs that link the library to the C++
// runtime. Threads that race to choose all choose the same.
extern std::atomic<const skrib_search_variant *> skrib_search_chosen;
const skrib_search_variant *skrib_search_choose_once();

inline const skrib_search_variant &skrib_search_active() {
  const skrib_search_variant *chosen = skrib_search_chosen.load(std::memory_order_relaxed);
  return chosen ? *chosen : *skrib_search_choose_once();
}

// Shorter spans than this are searched in place: a vector gains nothing there.
constexpr std::ptrdiff_t skrib_search_short = 16;

inline const unsigned char *skrib_find_first_of(const unsigned char *p, const unsigned char *end,
                                                const skrib::bytes::set &stops) {
  if (end - p < skrib_search_short) {
    while (p < end && !stops[*p])
      p++;
    return p;
  }
  return skrib_search_active().find(p, end, stops);
}

// A stop at once (an empty line) needs no search.
inline const unsigned char *skrib_find_first_of_copy(const unsigned char *p,
                                                     const unsigned char *end,
                                                     const skrib::bytes::set &stops,
                                                     unsigned char *out) {
  if (p < end && stops[*p])
    return p;
  return skrib_search_active().find_copy(p, end, stops, out, false);
}

inline const unsigned char *skrib_find_first_of_lowered_copy(const unsigned char *p,
                                                             const unsigned char *end,
                                                             const skrib::bytes::set &stops,
                                                             unsigned char *out) {
  return skrib_search_active().find_copy(p, end, stops, out, true);
}

inline const unsigned char *skrib_find_pair(const unsigned char *p, const unsigned char *end,
                                            const skrib::bytes::set &before,
                                            const skrib::bytes::set &at) {
  return skrib_search_active().find_pair(p, end, before, at);
}
