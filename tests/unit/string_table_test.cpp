// The string table behind footnote labels and heading identifiers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/string_table.h"
#include "test_support.h"

namespace {

const unsigned char *bytes(const std::string &s) {
  return reinterpret_cast<const unsigned char *>(s.data());
}

int32_t size(const std::string &s) { return static_cast<int32_t>(s.size()); }

TEST(StringTable, KeepsEveryKeyThroughGrowth) {
  skrib_test::CountingAllocator counting;
  skrib_string_table table;
  skrib_string_table_init(&table, &counting.mem);
  EXPECT_EQ(skrib_string_table_find(&table, bytes("a"), 1), nullptr);

  // Keys that share prefixes, differ only by a NUL or by length, the empty
  // key, one longer than a chunk, and enough to grow the slots many times.
  std::vector<std::string> keys = {"", "a", std::string("a\0", 2), "a-1", "a-10", "section"};
  keys.push_back(std::string(100000, 'x'));
  for (int i = 0; i < 10000; i++) {
    char key[16];
    snprintf(key, sizeof key, "k%d", i);
    keys.push_back(key);
  }
  std::vector<const unsigned char *> copies;
  for (size_t i = 0; i < keys.size(); i++) {
    bool added = false;
    skrib_string_entry *e = skrib_string_table_add(&table, bytes(keys[i]), size(keys[i]), &added);
    ASSERT_TRUE(added) << i;
    EXPECT_EQ(e->number, 0);
    EXPECT_EQ(e->value, nullptr);
    e->number = static_cast<int32_t>(i) + 1;
    e->value = &keys[i];
    copies.push_back(skrib_string_entry_key(e));
  }
  EXPECT_EQ(table.count, static_cast<int32_t>(keys.size()));

  for (size_t i = 0; i < keys.size(); i++) {
    skrib_string_entry *e = skrib_string_table_find(&table, bytes(keys[i]), size(keys[i]));
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->number, static_cast<int32_t>(i) + 1);
    EXPECT_EQ(e->value, &keys[i]);
    // Entries stay where they were made, keys NUL-terminated, however the
    // slots moved.
    const unsigned char *key = skrib_string_entry_key(e);
    EXPECT_EQ(key, copies[i]);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(key), e->length), keys[i]);
    EXPECT_EQ(key[e->length], 0);
    bool added = true;
    EXPECT_EQ(skrib_string_table_add(&table, bytes(keys[i]), size(keys[i]), &added), e);
    EXPECT_FALSE(added);
  }
  EXPECT_EQ(table.count, static_cast<int32_t>(keys.size()));
  for (const char *absent : {"b", "a-", "k10000", "section-1"})
    EXPECT_EQ(skrib_string_table_find(&table, bytes(absent), size(absent)), nullptr) << absent;

  skrib_string_table_release(&table);
  EXPECT_EQ(counting.live_blocks, 0);
  EXPECT_EQ(skrib_string_table_find(&table, bytes("a"), 1), nullptr);
}

} // namespace
