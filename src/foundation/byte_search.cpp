// The implementations behind skrib_find_first_of and its kin. The vector
// ones look at a whole vector per step, and finish a span that is not a
// multiple of it with one more vector that ends at the span's end and
// overlaps bytes already seen, so only spans shorter than a vector are
// searched a byte at a time.
#include "byte_search.h"

#include <cstdlib>
#include <cstring>

// Emscripten's SSE2 headers carry the SSE2 variant to WebAssembly SIMD; the
// others, and choosing at run time, are for x86 only.
#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#define SKRIB_SSE2_VECTORS 1
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(SKRIB_SSE2_VECTORS) &&                   \
    !defined(__EMSCRIPTEN__)
#include <immintrin.h>
#define SKRIB_X86_VECTORS 1
#endif

namespace {

using skrib::bytes::set;

const unsigned char *find_scalar(const unsigned char *p, const unsigned char *end,
                                 const set &stops) {
  while (p < end && !stops[*p])
    p++;
  return p;
}

template <bool lowered>
const unsigned char *copy_scalar(const unsigned char *p, const unsigned char *end, const set &stops,
                                 unsigned char *out) {
  for (; p < end && !stops[*p]; p++)
    *out++ = lowered ? skrib::bytes::fold(*p) : *p;
  return p;
}

const unsigned char *find_copy_scalar(const unsigned char *p, const unsigned char *end,
                                      const set &stops, unsigned char *out, bool lowered) {
  return lowered ? copy_scalar<true>(p, end, stops, out) : copy_scalar<false>(p, end, stops, out);
}

const unsigned char *find_pair_scalar(const unsigned char *p, const unsigned char *end,
                                      const set &before, const set &at) {
  for (; p < end; p++)
    if (at[p[0]] && before[p[-1]])
      return p;
  return end;
}

#if defined(SKRIB_SSE2_VECTORS)

enum class copying { no, plain, lowered };

// What one variant looks for in a vector: the bytes of one set; with
// copying, each vector read is also written to out at the same offset,
// lowered when asked. Vectors themselves stay inside V, whose functions
// carry its instruction set.
template <typename V, copying copy> struct byte_probe {
  const set &stops;
  unsigned char *out;
  const unsigned char *from;
  uint32_t hits(const unsigned char *q) const {
    if (copy == copying::no)
      return V::match(q, stops);
    return V::template copy_match<copy == copying::lowered>(q, out + (q - from), stops);
  }
};

// A byte of one set just after a byte of another.
template <typename V> struct pair_probe {
  const set &before;
  const set &at;
  uint32_t hits(const unsigned char *q) const { return V::match_pair(q, before, at); }
};

// The vector loop every variant shares, for spans of at least V::width
// bytes: probe.hits(q) has bit i set when the byte (or pair) at q + i
// qualifies. Each variant's entry point is flattened, so that this and the
// probe are inlined into code built for its instruction set.
template <typename V, typename Probe>
const unsigned char *vector_search(const unsigned char *p, const unsigned char *end,
                                   const Probe &probe) {
  const unsigned char *const last = end - V::width;
  const unsigned char *q = p;
  for (; q <= last; q += V::width)
    if (const uint32_t bits = probe.hits(q))
      return q + __builtin_ctz(bits);
  if (q == end)
    return end;
  const uint32_t bits = probe.hits(last) >> (q - last);
  return bits != 0 ? q + __builtin_ctz(bits) : end;
}

// Wide vectors where the span has room for one, then narrow ones, then bytes.
template <typename Wide, typename Narrow>
const unsigned char *search(const unsigned char *p, const unsigned char *end, const set &stops) {
  if (end - p >= Wide::width)
    return vector_search<Wide>(p, end, byte_probe<Wide, copying::no>{stops, nullptr, p});
  if (Narrow::width < Wide::width && end - p >= Narrow::width)
    return vector_search<Narrow>(p, end, byte_probe<Narrow, copying::no>{stops, nullptr, p});
  return find_scalar(p, end, stops);
}

template <typename Wide, typename Narrow, copying copy>
const unsigned char *search_copy(const unsigned char *p, const unsigned char *end, const set &stops,
                                 unsigned char *out) {
  if (end - p >= Wide::width)
    return vector_search<Wide>(p, end, byte_probe<Wide, copy>{stops, out, p});
  if (Narrow::width < Wide::width && end - p >= Narrow::width)
    return vector_search<Narrow>(p, end, byte_probe<Narrow, copy>{stops, out, p});
  return copy_scalar<copy == copying::lowered>(p, end, stops, out);
}

template <typename Wide, typename Narrow>
const unsigned char *search_copy(const unsigned char *p, const unsigned char *end, const set &stops,
                                 unsigned char *out, bool lowered) {
  return lowered ? search_copy<Wide, Narrow, copying::lowered>(p, end, stops, out)
                 : search_copy<Wide, Narrow, copying::plain>(p, end, stops, out);
}

template <typename Wide, typename Narrow>
const unsigned char *search_pair(const unsigned char *p, const unsigned char *end,
                                 const set &before, const set &at) {
  if (end - p >= Wide::width)
    return vector_search<Wide>(p, end, pair_probe<Wide>{before, at});
  if (Narrow::width < Wide::width && end - p >= Narrow::width)
    return vector_search<Narrow>(p, end, pair_probe<Narrow>{before, at});
  return find_pair_scalar(p, end, before, at);
}

// Each instruction set's vector steps. V::match(q, s) has bit i set when
// the byte at q + i is in s; copy_match also writes the vector read to out;
// match_pair looks at the byte before each as well.
// Members compared one by one: sets of at most sixteen bytes.
struct sse2 {
  static constexpr ptrdiff_t width = 16;
  __attribute__((always_inline)) static inline __m128i one_of(__m128i v, const set &s) {
    __m128i hit = _mm_setzero_si128();
    for (int i = 0; i < s.count; i++)
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(s.list[i]))));
    return hit;
  }
  __attribute__((always_inline)) static inline __m128i load(const unsigned char *q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
  }
  static uint32_t match(const unsigned char *q, const set &s) {
    return static_cast<uint32_t>(_mm_movemask_epi8(one_of(load(q), s)));
  }
  // A to Z only: bytes from 0x80 on compare as negative.
  __attribute__((always_inline)) static inline __m128i lower(__m128i v) {
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    return _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
  }
  template <bool lowered>
  static uint32_t copy_match(const unsigned char *q, unsigned char *out, const set &s) {
    const __m128i v = load(q);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), lowered ? lower(v) : v);
    return static_cast<uint32_t>(_mm_movemask_epi8(one_of(v, s)));
  }
  static uint32_t match_pair(const unsigned char *q, const set &before, const set &at) {
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(one_of(load(q - 1), before), one_of(load(q), at))));
  }
};

// A set of more than sixteen bytes is searched a byte at a time.
__attribute__((flatten)) const unsigned char *
find_sse2(const unsigned char *p, const unsigned char *end, const set &stops) {
  return stops.listed ? search<sse2, sse2>(p, end, stops) : find_scalar(p, end, stops);
}

__attribute__((flatten)) const unsigned char *find_copy_sse2(const unsigned char *p,
                                                             const unsigned char *end,
                                                             const set &stops, unsigned char *out,
                                                             bool lowered) {
  return stops.listed ? search_copy<sse2, sse2>(p, end, stops, out, lowered)
                      : find_copy_scalar(p, end, stops, out, lowered);
}

__attribute__((flatten)) const unsigned char *
find_pair_sse2(const unsigned char *p, const unsigned char *end, const set &before, const set &at) {
  return before.listed && at.listed ? search_pair<sse2, sse2>(p, end, before, at)
                                    : find_pair_scalar(p, end, before, at);
}

#endif

#if defined(SKRIB_X86_VECTORS)

// Members by their nibbles, as the set worked them out: two shuffles per
// vector, whatever the size of the set.
struct ssse3 {
  static constexpr ptrdiff_t width = 16;
  __attribute__((target("ssse3"), always_inline)) static inline __m128i misses(__m128i v,
                                                                               const set &s) {
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i *>(s.low));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i *>(s.high));
    const __m128i nibble = _mm_load_si128(reinterpret_cast<const __m128i *>(s.nibble));
    const __m128i lo = _mm_shuffle_epi8(low, _mm_and_si128(v, nibble));
    const __m128i hi = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    return _mm_cmpeq_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128());
  }
  __attribute__((target("ssse3"), always_inline)) static inline __m128i
  load(const unsigned char *q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
  }
  __attribute__((target("ssse3"), always_inline)) static inline uint32_t bits_of(__m128i misses) {
    return static_cast<uint32_t>(_mm_movemask_epi8(misses)) ^ 0xFFFFu;
  }
  __attribute__((target("ssse3"))) static uint32_t match(const unsigned char *q, const set &s) {
    return bits_of(misses(load(q), s));
  }
  template <bool lowered>
  __attribute__((target("ssse3"))) static uint32_t copy_match(const unsigned char *q,
                                                              unsigned char *out, const set &s) {
    const __m128i v = load(q);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), lowered ? sse2::lower(v) : v);
    return bits_of(misses(v, s));
  }
  __attribute__((target("ssse3"))) static uint32_t match_pair(const unsigned char *q,
                                                              const set &before, const set &at) {
    return bits_of(_mm_or_si128(misses(load(q - 1), before), misses(load(q), at)));
  }
};

struct avx2 {
  static constexpr ptrdiff_t width = 32;
  // Nonzero bytes where v's bytes are in s.
  __attribute__((target("avx2"), always_inline)) static inline __m256i flags(__m256i v,
                                                                             const set &s) {
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i *>(s.low));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i *>(s.high));
    const __m256i nibble = _mm256_load_si256(reinterpret_cast<const __m256i *>(s.nibble));
    const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble));
    const __m256i hi = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    return _mm256_and_si256(lo, hi);
  }
  __attribute__((target("avx2"), always_inline)) static inline __m256i
  load(const unsigned char *q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
  }
  // Most vectors hold no hit, which one test tells.
  __attribute__((target("avx2"), always_inline)) static inline uint32_t bits_of(__m256i flags) {
    if (_mm256_testz_si256(flags, flags))
      return 0;
    return ~static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(flags, _mm256_setzero_si256())));
  }
  __attribute__((target("avx2"))) static uint32_t match(const unsigned char *q, const set &s) {
    return bits_of(flags(load(q), s));
  }
  __attribute__((target("avx2"), always_inline)) static inline __m256i lower(__m256i v) {
    const __m256i upper = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('A' - 1)),
                                           _mm256_cmpgt_epi8(_mm256_set1_epi8('Z' + 1), v));
    return _mm256_add_epi8(v, _mm256_and_si256(upper, _mm256_set1_epi8(0x20)));
  }
  template <bool lowered>
  __attribute__((target("avx2"))) static uint32_t copy_match(const unsigned char *q,
                                                             unsigned char *out, const set &s) {
    const __m256i v = load(q);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), lowered ? lower(v) : v);
    return bits_of(flags(v, s));
  }
  // The two sets' flags use bits of their own, so each is made 0 or 0xFF first.
  __attribute__((target("avx2"))) static uint32_t match_pair(const unsigned char *q,
                                                             const set &before, const set &at) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i misses = _mm256_or_si256(_mm256_cmpeq_epi8(flags(load(q - 1), before), zero),
                                           _mm256_cmpeq_epi8(flags(load(q), at), zero));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(misses));
  }
};

// A set the nibble form cannot hold goes to the SSE2 variant, kept out of
// line: it is the rare case.
__attribute__((noinline)) const unsigned char *
find_below_ssse3(const unsigned char *p, const unsigned char *end, const set &stops) {
  return find_sse2(p, end, stops);
}

__attribute__((noinline)) const unsigned char *
find_copy_below_ssse3(const unsigned char *p, const unsigned char *end, const set &stops,
                      unsigned char *out, bool lowered) {
  return find_copy_sse2(p, end, stops, out, lowered);
}

__attribute__((noinline)) const unsigned char *find_pair_below_ssse3(const unsigned char *p,
                                                                     const unsigned char *end,
                                                                     const set &before,
                                                                     const set &at) {
  return find_pair_sse2(p, end, before, at);
}

__attribute__((target("ssse3"), flatten)) const unsigned char *
find_ssse3(const unsigned char *p, const unsigned char *end, const set &stops) {
  return stops.nibble_exact ? search<ssse3, ssse3>(p, end, stops) : find_below_ssse3(p, end, stops);
}

__attribute__((target("ssse3"), flatten)) const unsigned char *
find_copy_ssse3(const unsigned char *p, const unsigned char *end, const set &stops,
                unsigned char *out, bool lowered) {
  return stops.nibble_exact ? search_copy<ssse3, ssse3>(p, end, stops, out, lowered)
                            : find_copy_below_ssse3(p, end, stops, out, lowered);
}

__attribute__((target("ssse3"), flatten)) const unsigned char *
find_pair_ssse3(const unsigned char *p, const unsigned char *end, const set &before,
                const set &at) {
  return before.nibble_exact && at.nibble_exact ? search_pair<ssse3, ssse3>(p, end, before, at)
                                                : find_pair_below_ssse3(p, end, before, at);
}

__attribute__((target("avx2"), flatten)) const unsigned char *
find_avx2(const unsigned char *p, const unsigned char *end, const set &stops) {
  return stops.nibble_exact ? search<avx2, ssse3>(p, end, stops) : find_below_ssse3(p, end, stops);
}

__attribute__((target("avx2"), flatten)) const unsigned char *
find_copy_avx2(const unsigned char *p, const unsigned char *end, const set &stops,
               unsigned char *out, bool lowered) {
  return stops.nibble_exact ? search_copy<avx2, ssse3>(p, end, stops, out, lowered)
                            : find_copy_below_ssse3(p, end, stops, out, lowered);
}

__attribute__((target("avx2"), flatten)) const unsigned char *
find_pair_avx2(const unsigned char *p, const unsigned char *end, const set &before, const set &at) {
  return before.nibble_exact && at.nibble_exact ? search_pair<avx2, ssse3>(p, end, before, at)
                                                : find_pair_below_ssse3(p, end, before, at);
}

#endif

// Best last.
constexpr skrib_search_variant variants[] = {
    {"scalar", find_scalar, find_copy_scalar, find_pair_scalar},
#if defined(SKRIB_SSE2_VECTORS)
    {"sse2", find_sse2, find_copy_sse2, find_pair_sse2},
#endif
#if defined(SKRIB_X86_VECTORS)
    {"ssse3", find_ssse3, find_copy_ssse3, find_pair_ssse3},
    {"avx2", find_avx2, find_copy_avx2, find_pair_avx2},
#endif
};

bool cpu_runs(const char *name) {
#if defined(SKRIB_X86_VECTORS)
  if (strcmp(name, "ssse3") == 0)
    return __builtin_cpu_supports("ssse3");
  if (strcmp(name, "avx2") == 0)
    return __builtin_cpu_supports("avx2");
#endif
  (void)name;
  return true;
}

} // namespace

const skrib_search_variant *skrib_search_variant_named(const char *name) {
  for (const skrib_search_variant &v : variants)
    if (strcmp(v.name, name) == 0)
      return cpu_runs(v.name) ? &v : nullptr;
  return nullptr;
}

const skrib_search_variant *skrib_search_choose() {
  // A name the CPU cannot run, or one no build has, leaves the best.
  const char *cap = getenv("SKRIB_SIMD");
  if (cap != nullptr)
    if (const skrib_search_variant *v = skrib_search_variant_named(cap))
      return v;
  const skrib_search_variant *best = &variants[0];
  for (const skrib_search_variant &v : variants)
    if (cpu_runs(v.name))
      best = &v;
  return best;
}

std::atomic<const skrib_search_variant *> skrib_search_chosen{nullptr};

const skrib_search_variant *skrib_search_choose_once() {
  const skrib_search_variant *chosen = skrib_search_choose();
  skrib_search_chosen.store(chosen, std::memory_order_relaxed);
  return chosen;
}
