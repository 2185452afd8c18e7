// The byte search: every variant the CPU runs finds what a plain loop finds,
// and SKRIB_SIMD chooses the variant. CTest runs this file, and the example
// suites, once per variant name (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/byte_search.h"

namespace {

using skrib::bytes::set;
using skrib::bytes::set_of;
using skrib::bytes::set_where;

constexpr const char *variant_names[] = {"scalar", "sse2", "ssse3", "avx2"};

std::vector<const skrib_search_variant *> runnable_variants() {
  std::vector<const skrib_search_variant *> found;
  for (const char *name : variant_names)
    if (const skrib_search_variant *v = skrib_search_variant_named(name))
      found.push_back(v);
  return found;
}

struct NamedSet {
  const char *name;
  set stops;
};

// Sets that take each path: few members (compared one by one), many members
// in few nibble columns, and more columns than the nibble form holds.
const NamedSet sets[] = {
    {"line stops", set_of({"\0\n\r", 3})},
    {"text stops", set_of("\n\r!&*<[\\]_`~\"'-.")},
    {"one byte", set_of("w")},
    {"high bytes and NUL", set_where([](int c) { return c == 0 || c >= 0x80; })},
    {"nine columns", set_where([](int c) { return (c & 15) == (c >> 4) && c < 0x90; })},
    {"sixteen columns, many bytes", set_where([](int c) { return (c & 15) <= (c >> 4); })},
    {"every byte", set_where([](int) { return true; })},
    {"no byte", set_where([](int) { return false; })},
};

const unsigned char *reference_find(const unsigned char *p, const unsigned char *end,
                                    const set &stops) {
  while (p < end && !stops[*p])
    p++;
  return p;
}

const unsigned char *reference_pair(const unsigned char *p, const unsigned char *end,
                                    const set &before, const set &at) {
  for (; p < end; p++)
    if (before[p[-1]] && at[*p])
      return p;
  return end;
}

// Text that mostly misses the sets, with every byte value somewhere.
std::vector<unsigned char> sample_text(size_t n, uint32_t seed) {
  std::vector<unsigned char> text(n);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = seed >> 16;
    text[i] = (r & 7) != 0 ? static_cast<unsigned char>('a' + r % 26)
                           : static_cast<unsigned char>(r >> 3);
  }
  return text;
}

TEST(ByteSearch, ScalarAndTheBaseVectorVariantAlwaysRun) {
  EXPECT_NE(skrib_search_variant_named("scalar"), nullptr);
#if defined(__x86_64__)
  EXPECT_NE(skrib_search_variant_named("sse2"), nullptr);
#endif
  EXPECT_EQ(skrib_search_variant_named("mmx"), nullptr);
}

// Each span is a heap block of its exact size, so that the sanitizer build
// catches a read past either end.
TEST(ByteSearch, EveryVariantFindsTheFirstStop) {
  for (const skrib_search_variant *v : runnable_variants())
    for (const NamedSet &s : sets)
      for (size_t n = 0; n <= 100; n++) {
        const std::vector<unsigned char> text = sample_text(n, static_cast<uint32_t>(n));
        // The span as it comes, then with no stop at all but in one place.
        for (int pass = 0; pass < 2; pass++) {
          std::unique_ptr<unsigned char[]> span(new unsigned char[n ? n : 1]);
          if (!text.empty())
            memcpy(span.get(), text.data(), n);
          const unsigned char *p = span.get(), *end = span.get() + n;
          if (pass == 0) {
            EXPECT_EQ(v->find(p, end, s.stops) - p, reference_find(p, end, s.stops) - p)
                << v->name << ", " << s.name << ", length " << n;
            continue;
          }
          int miss = -1;
          for (int c = 0; c < 256 && miss < 0; c++)
            if (!s.stops[static_cast<unsigned char>(c)])
              miss = c;
          int hit = -1;
          for (int c = 255; c >= 0 && hit < 0; c--)
            if (s.stops[static_cast<unsigned char>(c)])
              hit = c;
          if (miss < 0 || hit < 0)
            continue;
          memset(span.get(), miss, n);
          EXPECT_EQ(v->find(p, end, s.stops), end) << v->name << ", " << s.name << ", length " << n;
          for (size_t at = 0; at < n; at++) {
            span[at] = static_cast<unsigned char>(hit);
            ASSERT_EQ(v->find(p, end, s.stops) - p, static_cast<ptrdiff_t>(at))
                << v->name << ", " << s.name << ", length " << n;
            span[at] = static_cast<unsigned char>(miss);
          }
        }
      }
}

// The copy writes what comes before the stop, lowered when asked, and
// nothing past its room.
TEST(ByteSearch, EveryVariantCopiesUpToTheStop) {
  const set &stops = sets[0].stops;
  for (const skrib_search_variant *v : runnable_variants())
    for (bool lowered : {false, true})
      for (size_t n = 0; n <= 100; n++) {
        std::vector<unsigned char> text = sample_text(n, static_cast<uint32_t>(n) + 11);
        for (size_t i = 0; i < n; i++)
          if (stops[text[i]])
            text[i] = i % 3 ? 'X' : '@';
        for (size_t at = 0; at <= n; at++) {
          if (at < n)
            text[at] = '\n';
          std::unique_ptr<unsigned char[]> span(new unsigned char[n ? n : 1]);
          std::unique_ptr<unsigned char[]> out(new unsigned char[n ? n : 1]);
          if (!text.empty())
            memcpy(span.get(), text.data(), n);
          std::string want(text.begin(), text.begin() + static_cast<ptrdiff_t>(at));
          if (lowered)
            for (char &c : want)
              if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
          const unsigned char *stop =
              v->find_copy(span.get(), span.get() + n, stops, out.get(), lowered);
          ASSERT_EQ(stop - span.get(), static_cast<ptrdiff_t>(at)) << v->name << ", length " << n;
          ASSERT_EQ(std::string(reinterpret_cast<const char *>(out.get()), at), want)
              << v->name << (lowered ? ", lowered" : "") << ", length " << n;
          if (at < n)
            text[at] = 'x';
        }
      }
}

TEST(ByteSearch, EveryVariantFindsTheFirstPair) {
  const set openers = set_of(" \t(");
  const set initials = set_of("wh");
  const set high = set_where([](int c) { return c >= 0x80; });
  const set many = set_where([](int c) { return (c & 15) == (c >> 4) && c < 0x90; });
  struct Pair {
    const set &before, &at;
  } pairs[] = {{openers, initials}, {initials, high}, {many, openers}, {high, many}};
  for (const skrib_search_variant *v : runnable_variants())
    for (const Pair &pair : pairs)
      for (size_t n = 0; n <= 100; n++)
        for (uint32_t seed = 1; seed <= 3; seed++) {
          std::vector<unsigned char> text =
              sample_text(n + 1, seed * 977 + static_cast<uint32_t>(n));
          for (size_t i = 0; i + 1 < text.size(); i += 9 + seed) // some pairs for sure
            text[i] = ' ', text[i + 1] = 'w';
          std::unique_ptr<unsigned char[]> span(new unsigned char[n + 1]);
          if (!text.empty())
            memcpy(span.get(), text.data(), n + 1);
          // The byte before the span belongs to no hit but may start one.
          const unsigned char *p = span.get() + 1, *end = p + n;
          EXPECT_EQ(v->find_pair(p, end, pair.before, pair.at) - p,
                    reference_pair(p, end, pair.before, pair.at) - p)
              << v->name << ", length " << n << ", seed " << seed;
        }
}

TEST(ByteSearch, TheEnvironmentChoosesTheVariant) {
  const char *cap = getenv("SKRIB_SIMD");
  const std::vector<const skrib_search_variant *> runnable = runnable_variants();
  const skrib_search_variant *named = cap ? skrib_search_variant_named(cap) : nullptr;
  // Without a name the CPU runs, the best it runs.
  EXPECT_EQ(&skrib_search_active(), named ? named : runnable.back()) << (cap ? cap : "(unset)");
  EXPECT_EQ(skrib_search_choose(), &skrib_search_active());
}

TEST(ByteSearch, ShortSpansAndTheActiveVariantAgree) {
  const set &stops = sets[1].stops;
  for (size_t n = 0; n <= 40; n++) {
    std::vector<unsigned char> text = sample_text(n, 7);
    const unsigned char *p = text.data(), *end = p + n;
    EXPECT_EQ(skrib_find_first_of(p, end, stops), reference_find(p, end, stops)) << n;
  }
}

} // namespace
