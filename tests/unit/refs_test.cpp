// Link reference definitions and the link text they and links keep: the
// reference map and the destination and title conversions, driven directly.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "refs/link_text.h"
#include "refs/refmap.h"
#include "skrib.h"
#include "test_support.h"

using skrib_test::CountingAllocator;

namespace {

struct RefMap : ::testing::Test {
  CountingAllocator counter;
  skrib_refmap *map = skrib_refmap_new(&counter.mem);
  std::vector<std::string> keep; // slices need writable bytes after them

  skrib_slice slice(const std::string &s) {
    keep.push_back(s);
    std::string &k = keep.back();
    return {reinterpret_cast<unsigned char *>(k.data()), static_cast<int32_t>(k.size())};
  }
  void add(const std::string &label, const std::string &url, const std::string &title = "") {
    keep.reserve(keep.size() + 3);
    skrib_refmap_add(map, slice(label), slice(url), slice(title));
  }
  const char *url_of(const std::string &label) {
    keep.reserve(keep.size() + 1);
    skrib_reference *ref = skrib_refmap_lookup(map, slice(label));
    return ref ? reinterpret_cast<const char *>(skrib_reference_url(ref)) : nullptr;
  }
  void TearDown() override {
    skrib_refmap_free(map);
    EXPECT_EQ(counter.live_blocks, 0);
  }
};

TEST_F(RefMap, NormalizedFirstDefinitionWins) {
  add("Foo", "/first");
  add("foo", "/second");
  add("Foo   bar", "/fb");
  add(" foo\tbar ", "/fb2");
  add("Straße", "/s");
  add("   ", "/blank");
  EXPECT_STREQ(url_of("FOO"), "/first");
  EXPECT_STREQ(url_of("foo bar"), "/fb");
  EXPECT_STREQ(url_of("  FOO\n BAR"), "/fb");
  EXPECT_STREQ(url_of("STRASSE"), "/s");
  EXPECT_EQ(url_of("   "), nullptr);
  EXPECT_EQ(url_of(""), nullptr);
  EXPECT_EQ(url_of("missing"), nullptr);
}

// Labels of sixteen bytes and more are checked many bytes at a time: each way
// out of that check gives the same normal form.
TEST_F(RefMap, LongLabelsNormalizeAlike) {
  add("Long Label With Several Words", "/long");
  add("\xC3\x9Cnicode label, long enough", "/u");
  for (const char *same : {"long label with several words", "LONG LABEL WITH SEVERAL WORDS",
                           " Long Label With Several Words", "Long Label With Several Words\t",
                           "Long Label  With Several Words", "Long\nLabel\tWith Several Words"})
    EXPECT_STREQ(url_of(same), "/long") << same;
  EXPECT_STREQ(url_of("\xC3\xBCNICODE LABEL, LONG ENOUGH"), "/u");
  EXPECT_EQ(url_of("Long Label With Several Word"), nullptr);
  EXPECT_EQ(url_of("Long Label With Several Words."), nullptr);
}

// Labels below sixteen bytes, the ones not checked many bytes at a time:
// every mix of case, blanks and other bytes, at every length, gives the
// normal form of the whole-label rules, with and without a prepared key,
// and reads no byte past the label.
TEST(RefMapLabels, ShortLabelsNormalizeAlike) {
  const std::string alphabet[] = {"a", "Z", "m", " ", "  ",   "\t",      "\n", "\f",
                                  "-", "@", "[", "`", "\x7f", "\xC3\x9C"}; // the last is U+00DC
  auto normal = [](const std::string &label) {
    std::string out;
    bool blank = false;
    for (unsigned char c : label) {
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        blank = !out.empty();
        continue;
      }
      if (blank)
        out += ' ';
      blank = false;
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c == 0x9C ? 0xBC : c);
    }
    return out;
  };
  auto at = [](std::string &s, size_t from, size_t n) {
    return skrib_slice{reinterpret_cast<unsigned char *>(s.data() + from), static_cast<int32_t>(n)};
  };
  uint32_t seed = 12345;
  for (int round = 0; round < 3000; round++) {
    std::string label;
    for (int32_t i = 0; i <= round % 14; i++) {
      seed = seed * 1103515245u + 12345u;
      const std::string &piece = alphabet[(seed >> 16) % std::size(alphabet)];
      if (label.size() + piece.size() < 16)
        label += piece;
    }
    const std::string want = normal(label);
    if (want.empty())
      continue;
    CountingAllocator counter;
    skrib_refmap *map = skrib_refmap_new(&counter.mem);
    // Bytes around the label that would change its normal form if read.
    std::string defined = "Q " + label + " Q@@@@@@@@@@@@@@";
    std::string asked = "QQ" + want + "QQQQQQQQQQQQQQQQ";
    skrib_refmap_add(map, at(defined, 2, label.size()), at(asked, 0, 2), at(asked, 0, 0));
    skrib_refmap_key key;
    skrib_refmap_prepare(map, at(asked, 2, want.size()), &key);
    const skrib_reference *prepared = skrib_refmap_lookup(map, at(asked, 2, want.size()), &key);
    ASSERT_NE(prepared, nullptr) << "[" << label << "]";
    EXPECT_EQ(reinterpret_cast<const char *>(skrib_reference_label(prepared)), want)
        << "[" << label << "]";
    EXPECT_EQ(skrib_refmap_lookup(map, at(defined, 2, label.size())), prepared)
        << "[" << label << "]";
    skrib_refmap_free(map);
    EXPECT_EQ(counter.live_blocks, 0);
  }
}

TEST_F(RefMap, RawLabelLimit) {
  std::string label(1000, 'a');
  add(label, "/u");
  EXPECT_STREQ(url_of(label), "/u");
  // Trailing blanks normalize away, but the raw length still counts.
  EXPECT_EQ(url_of(label + " "), nullptr);
}

TEST_F(RefMap, ExpansionBudget) {
  map->expansion_limit = 100000;
  add("long", std::string("/").append(999, 'u'));
  add("short", "/s", "t");
  for (int i = 0; i < 100; i++)
    ASSERT_NE(url_of("long"), nullptr) << i;
  EXPECT_EQ(map->expanded_total, 100000u);
  EXPECT_EQ(url_of("long"), nullptr);
  EXPECT_EQ(url_of("long"), nullptr);
  EXPECT_EQ(url_of("nothing"), nullptr);
  EXPECT_EQ(map->expanded_total, 100000u);
}

TEST_F(RefMap, MissesLeaveTheBudgetAlone) {
  map->expansion_limit = 10;
  add("a", "/12345678901");
  EXPECT_EQ(url_of("b"), nullptr);
  EXPECT_EQ(map->expanded_total, 0u);
  EXPECT_EQ(url_of("a"), nullptr); // larger than the whole cap
  EXPECT_EQ(map->expanded_total, 0u);
}

TEST_F(RefMap, AdditionAfterLookupIsIndexed) {
  add("a", "/a");
  EXPECT_STREQ(url_of("a"), "/a");
  add("b", "/b");
  add("A", "/late");
  EXPECT_STREQ(url_of("b"), "/b");
  EXPECT_STREQ(url_of("a"), "/a");
}

// Many labels, probed through the hashed index: each finds its own first
// definition, and unknown ones find nothing and spend no budget.
TEST(RefMapIndex, ManyLabelsFindTheirFirstDefinition) {
  skrib_test::CountingAllocator counting;
  skrib_refmap *map = skrib_refmap_new(&counting.mem);
  std::deque<std::string> keep; // slices need a writable byte after them
  auto slice = [&keep](const std::string &s) {
    keep.push_back(s);
    return skrib_slice{reinterpret_cast<unsigned char *>(keep.back().data()),
                       static_cast<int32_t>(keep.back().size())};
  };
  auto numbered = [](const char *prefix, int i) {
    return std::string(prefix).append(std::to_string(i));
  };
  const int n = 3000;
  for (int i = 0; i < n; i++)
    skrib_refmap_add(map, slice(numbered("Label ", i)), slice(numbered("/", i)), slice(""));
  for (int i = 0; i < n; i += 7)
    skrib_refmap_add(map, slice(numbered("LABEL  ", i)), slice("/late"), slice(""));
  for (int i = 0; i < n; i++) {
    skrib_reference *ref = skrib_refmap_lookup(map, slice(numbered(" label\t", i)));
    ASSERT_NE(ref, nullptr) << i;
    EXPECT_EQ(reinterpret_cast<const char *>(skrib_reference_url(ref)), numbered("/", i));
  }
  EXPECT_EQ(map->count, static_cast<uint32_t>(n));
  const uint32_t spent = map->expanded_total;
  for (int i = n; i < 2 * n; i++) {
    EXPECT_EQ(skrib_refmap_lookup(map, slice(numbered("label ", i))), nullptr);
  }
  EXPECT_EQ(map->expanded_total, spent);
  skrib_refmap_free(map);
  EXPECT_EQ(counting.live_blocks, 0);
}

// The copying conversions links keep, and the views definitions copy from,
// give the same text.
TEST(LinkText, DestinationAndTitleConversion) {
  skrib_mem_allocator *mem = skrib_get_default_mem_allocator();
  auto raw_slice = [](std::string &raw) {
    return skrib_slice{reinterpret_cast<unsigned char *>(raw.data()),
                       static_cast<int32_t>(raw.size())};
  };
  auto view_text = [](skrib_slice v) -> std::string {
    return v.data ? std::string(reinterpret_cast<char *>(v.data), static_cast<size_t>(v.length))
                  : "(none)";
  };
  auto url = [&](std::string raw) {
    unsigned char *s = skrib_link_url_from_raw(mem, raw_slice(raw));
    std::string r = reinterpret_cast<char *>(s);
    mem->free(s);
    skrib_strbuf room{mem, &skrib_strbuf_empty_byte, 0, 0};
    EXPECT_EQ(view_text(skrib_link_url_view(raw_slice(raw), &room)), r) << raw;
    skrib_strbuf_release(&room);
    return r;
  };
  auto title = [&](std::string raw) -> std::string {
    unsigned char *s = skrib_link_title_from_raw(mem, raw_slice(raw));
    std::string r = s ? reinterpret_cast<char *>(s) : "(none)";
    mem->free(s);
    skrib_strbuf room{mem, &skrib_strbuf_empty_byte, 0, 0};
    EXPECT_EQ(view_text(skrib_link_title_view(raw_slice(raw), &room)), r) << raw;
    skrib_strbuf_release(&room);
    return r;
  };
  EXPECT_EQ(url("  /u  "), "/u");
  EXPECT_EQ(url("a&amp;b\\*"), "a&b*");
  EXPECT_EQ(url("\\&amp;"), "&amp;");
  EXPECT_EQ(url("\\a"), "\\a");
  EXPECT_EQ(url(""), "");
  EXPECT_EQ(title("\"a\\\"b\""), "a\"b");
  EXPECT_EQ(title("(x)"), "x");
  EXPECT_EQ(title("'y'"), "y");
  EXPECT_EQ(title("\"\""), "");
  EXPECT_EQ(title(""), "(none)");
  EXPECT_EQ(title("\"z'"), "\"z'");
  EXPECT_EQ(title("'&lt;&#x41;'"), "<A");
}

// Entries share chunks, and one too large for a chunk sits beside them
// without closing the chunk the small ones fill: every entry keeps its
// strings, and freeing the map returns every block.
TEST_F(RefMap, EntriesOfEverySizeKeepTheirStrings) {
  const std::string huge = "/" + std::string(40000, 'h');
  for (int i = 0; i < 300; i++) {
    const std::string n = std::to_string(i);
    add("small " + n, "/s&amp;" + n, i % 2 ? "\"t" + n + "\"" : "");
    if (i % 50 == 0)
      add("huge " + n, huge + n, "'big'");
  }
  // The map, the six large entries and a few growing chunks.
  EXPECT_LE(counter.live_blocks, 14);
  for (int i = 0; i < 300; i++) {
    const std::string n = std::to_string(i);
    keep.reserve(keep.size() + 2);
    skrib_reference *ref = skrib_refmap_lookup(map, slice("SMALL " + n));
    ASSERT_NE(ref, nullptr) << i;
    EXPECT_STREQ(reinterpret_cast<const char *>(skrib_reference_url(ref)), ("/s&" + n).c_str());
    EXPECT_EQ(ref->url_length, ("/s&" + n).size());
    if (i % 2)
      EXPECT_STREQ(reinterpret_cast<const char *>(skrib_reference_title(ref)), ("t" + n).c_str());
    else
      EXPECT_EQ(skrib_reference_title(ref), nullptr);
    if (i % 50 == 0) {
      ref = skrib_refmap_lookup(map, slice("huge " + n));
      ASSERT_NE(ref, nullptr) << i;
      EXPECT_EQ(reinterpret_cast<const char *>(skrib_reference_url(ref)), huge + n);
      EXPECT_STREQ(reinterpret_cast<const char *>(skrib_reference_title(ref)), "big");
    }
  }
}

} // namespace
