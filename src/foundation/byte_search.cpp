// The implementations behind skrib_find_first_of and skrib_find_pair. The
// vector ones look at a whole vector per step, and finish a span that is not
// a multiple of it with one more vector that ends at the span's end and
// overlaps bytes already seen, so only spans shorter than a vector are
// searched a byte at a time.
#include "byte_search.h"

#include <cstdlib>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && defined(__GNUC__) &&        \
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

const unsigned char *find_pair_scalar(const unsigned char *p, const unsigned char *end,
                                      const set &before, const set &at) {
  for (; p < end; p++)
    if (at[p[0]] && before[p[-1]])
      return p;
  return end;
}

#if defined(SKRIB_X86_VECTORS)

// The vector loop every variant shares. V::hits(q, sets...) has bit i set
// when the byte (or pair) at q + i qualifies. Each variant's entry point is
// flattened, so that this and V::hits are inlined into code built for its
// instruction set. Spans shorter than a vector are left to the caller: NULL
// says so.
template <typename V, typename... Sets>
const unsigned char *vector_search(const unsigned char *p, const unsigned char *end,
                                   const Sets &...sets) {
  if (end - p < V::width)
    return nullptr;
  const unsigned char *q = p;
  for (; end - q >= V::width; q += V::width)
    if (const uint32_t bits = V::hits(q, sets...))
      return q + __builtin_ctz(bits);
  if (q == end)
    return end;
  const unsigned char *last = end - V::width;
  const uint32_t bits = V::hits(last, sets...) >> (q - last);
  return bits != 0 ? q + __builtin_ctz(bits) : end;
}

struct sse2 {
  static constexpr ptrdiff_t width = 16;
  static inline __m128i one_of(__m128i v, const set &s) {
    __m128i hit = _mm_setzero_si128();
    for (int i = 0; i < s.count; i++)
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(s.list[i]))));
    return hit;
  }
  static inline uint32_t hits(const unsigned char *q, const set &s) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    return static_cast<uint32_t>(_mm_movemask_epi8(one_of(v, s)));
  }
  static inline uint32_t hits(const unsigned char *q, const set &before, const set &at) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q - 1));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(one_of(b, before), one_of(a, at))));
  }
};

// Members by their nibbles, as the set worked them out: two shuffles per
// vector, whatever the size of the set.
struct ssse3 {
  static constexpr ptrdiff_t width = 16;
  __attribute__((target("ssse3"))) static inline __m128i one_of(__m128i v, const set &s) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.low));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s.high));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i lo = _mm_shuffle_epi8(low, _mm_and_si128(v, nibble));
    const __m128i hi = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    return _mm_cmpeq_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128()); // the misses
  }
  __attribute__((target("ssse3"))) static inline uint32_t hits(const unsigned char *q,
                                                               const set &s) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    return static_cast<uint32_t>(_mm_movemask_epi8(one_of(v, s))) ^ 0xFFFFu;
  }
  __attribute__((target("ssse3"))) static inline uint32_t hits(const unsigned char *q,
                                                               const set &before, const set &at) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q - 1));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    return static_cast<uint32_t>(
               _mm_movemask_epi8(_mm_or_si128(one_of(b, before), one_of(a, at)))) ^
           0xFFFFu;
  }
};

struct avx2 {
  static constexpr ptrdiff_t width = 32;
  __attribute__((target("avx2"))) static inline __m256i one_of(__m256i v, const set &s) {
    const __m256i low =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s.low)));
    const __m256i high =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s.high)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble));
    const __m256i hi = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    return _mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256());
  }
  __attribute__((target("avx2"))) static inline uint32_t hits(const unsigned char *q,
                                                              const set &s) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(one_of(v, s)));
  }
  __attribute__((target("avx2"))) static inline uint32_t hits(const unsigned char *q,
                                                              const set &before, const set &at) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q - 1));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q));
    return ~static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(one_of(b, before), one_of(a, at))));
  }
};

// A set the vector form cannot hold, or a span shorter than a vector, goes
// to the next variant down.
__attribute__((flatten)) const unsigned char *
search_sse2(const unsigned char *p, const unsigned char *end, const set &stops) {
  return vector_search<sse2>(p, end, stops);
}

__attribute__((flatten)) const unsigned char *search_pair_sse2(const unsigned char *p,
                                                               const unsigned char *end,
                                                               const set &before, const set &at) {
  return vector_search<sse2>(p, end, before, at);
}

const unsigned char *find_sse2(const unsigned char *p, const unsigned char *end, const set &stops) {
  if (stops.listed)
    if (const unsigned char *q = search_sse2(p, end, stops))
      return q;
  return find_scalar(p, end, stops);
}

const unsigned char *find_pair_sse2(const unsigned char *p, const unsigned char *end,
                                    const set &before, const set &at) {
  if (before.listed && at.listed)
    if (const unsigned char *q = search_pair_sse2(p, end, before, at))
      return q;
  return find_pair_scalar(p, end, before, at);
}

__attribute__((target("ssse3"), flatten)) const unsigned char *
search_ssse3(const unsigned char *p, const unsigned char *end, const set &stops) {
  return vector_search<ssse3>(p, end, stops);
}

__attribute__((target("ssse3"), flatten)) const unsigned char *
search_pair_ssse3(const unsigned char *p, const unsigned char *end, const set &before,
                  const set &at) {
  return vector_search<ssse3>(p, end, before, at);
}

const unsigned char *find_ssse3(const unsigned char *p, const unsigned char *end,
                                const set &stops) {
  if (stops.nibble_exact)
    if (const unsigned char *q = search_ssse3(p, end, stops))
      return q;
  return find_sse2(p, end, stops);
}

const unsigned char *find_pair_ssse3(const unsigned char *p, const unsigned char *end,
                                     const set &before, const set &at) {
  if (before.nibble_exact && at.nibble_exact)
    if (const unsigned char *q = search_pair_ssse3(p, end, before, at))
      return q;
  return find_pair_sse2(p, end, before, at);
}

__attribute__((target("avx2"), flatten)) const unsigned char *
search_avx2(const unsigned char *p, const unsigned char *end, const set &stops) {
  return vector_search<avx2>(p, end, stops);
}

__attribute__((target("avx2"), flatten)) const unsigned char *
search_pair_avx2(const unsigned char *p, const unsigned char *end, const set &before,
                 const set &at) {
  return vector_search<avx2>(p, end, before, at);
}

const unsigned char *find_avx2(const unsigned char *p, const unsigned char *end, const set &stops) {
  if (stops.nibble_exact)
    if (const unsigned char *q = search_avx2(p, end, stops))
      return q;
  return find_ssse3(p, end, stops);
}

const unsigned char *find_pair_avx2(const unsigned char *p, const unsigned char *end,
                                    const set &before, const set &at) {
  if (before.nibble_exact && at.nibble_exact)
    if (const unsigned char *q = search_pair_avx2(p, end, before, at))
      return q;
  return find_pair_ssse3(p, end, before, at);
}

#endif

// Best last.
constexpr skrib_search_variant variants[] = {
    {"scalar", find_scalar, find_pair_scalar},
#if defined(SKRIB_X86_VECTORS)
    {"sse2", find_sse2, find_pair_sse2},
    {"ssse3", find_ssse3, find_pair_ssse3},
    {"avx2", find_avx2, find_pair_avx2},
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
  // A cap the CPU cannot run, or a name no build has, falls back to the best.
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
