// Nodes, editing, checking, iteration and text merging.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "skrib.h"
#include "test_support.h"
#include "tree/iter.h"
#include "tree/node.h"
#include "tree/splice.h"

using skrib_test::CountingAllocator;
using skrib_test::dump;

namespace {

// One past the highest named type, 28. Loops written `type <= first_unknown_type` therefore cover
// the named types 0 to 28 plus one number that names none. A new node type means raising this,
// adding rows to the name table, and adding both a row and a column to the containment table.
constexpr int first_unknown_type = 29;

// Takes a plain int so that loops can ask for numbers without an enumerator, such as 29; the cast
// is kept in this one place.
skrib_node *node_of(int type) { return skrib_node_new(static_cast<skrib_node_type>(type)); }

// The node comes from the default allocator and has no parent yet, so the caller must link it into
// a tree or free it. It cannot be mixed with nodes of a CountingAllocator, because the checked
// edits refuse to join nodes of different allocators.
skrib_node *text(const char *s) {
  skrib_node *n = skrib_node_new(SKRIB_NODE_TEXT);
  skrib_node_set_literal(n, s);
  return n;
}

// parent(children...), built with the checked append.
skrib_node *tree(skrib_node *parent, std::initializer_list<skrib_node *> children) {
  // Children are appended in list order, after anything the parent already holds. A refused child
  // is reported with EXPECT and not ASSERT, since ASSERT needs a function returning void and this
  // one returns the parent.
  for (skrib_node *c : children)
    EXPECT_EQ(skrib_node_append_child(parent, c), 1) << skrib_node_get_type_string(c);
  // Returning the parent lets calls nest: the inner calls in a braced list finish first, so a
  // whole subtree is ready before it is appended one level up.
  return parent;
}

// What a function writes to a stream.
struct Capture {
  // The order of these three members matters. Default initializers run in declaration order, and
  // open_memstream keeps the addresses of buf and size; were stream declared first, the later
  // initializers would overwrite what it had stored there.
  char *buf = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&buf, &size);
  std::string text() {
    // The stream brings buf and size up to date only on a flush or close, so reading them without
    // this could miss the latest output. Nothing is consumed: a second call returns everything
    // written since construction, which the repair test uses to show that a second check adds
    // nothing.
    fflush(stream);
    return std::string(buf, size);
  }
  ~Capture() {
    // Closing may still update buf, so it has to come before the free. The buffer of
    // open_memstream belongs to the caller and is not released by fclose.
    fclose(stream);
    free(buf);
  }
};

// "enter document, enter text, exit document, done" and so on.
std::string events(skrib_iter *it) {
  // The iterator must not be null. A null iterator answers SKRIB_EVENT_NONE to each call and would
  // not reach DONE, so the loop below would keep adding "none" without end.
  std::string out;
  for (;;) {
    skrib_event_type ev = skrib_iter_next(it);
    // The separator goes in front of each event but the first, so a walk that is done at once
    // gives just "done" with no leading comma.
    if (!out.empty())
      out += ", ";
    // DONE has to be handled before the node is asked for, as the final word of the string carries
    // no node name.
    if (ev == SKRIB_EVENT_DONE)
      return out + "done";
    out += ev == SKRIB_EVENT_ENTER ? "enter " : ev == SKRIB_EVENT_EXIT ? "exit " : "none ";
    out += skrib_node_get_type_string(skrib_iter_get_node(it));
  }
}

// Walks the subtree with a fresh iterator and gives it back; the root stays the caller's to free.
std::string events_of(skrib_node *root) {
  skrib_iter *it = skrib_iter_new(root);
  std::string out = events(it);
  skrib_iter_free(it);
  return out;
}

// ---------------------------------------------------------------- nodes

TEST(NodeTypes, NamesAndTypeSets) {
  // The type is an int because the last two rows, 29 and 65535, have no enumerator. The three
  // flags are the exact 0 or 1 expected from the block, inline and leaf predicates.
  struct Case {
    int type;
    const char *name;
    int block, inl, leaf;
  };
  // Each named type except none is either a block or an inline, not both. Type 0 and the unknown
  // numbers belong to neither set, so code that treats "not a block" as "inline" would be wrong
  // for them. The numbers here are the key to the type lists and the containment table further
  // down.
  const Case cases[] = {
      {0, "none", 0, 0, 0},
      {1, "document", 1, 0, 0},
      {2, "block_quote", 1, 0, 0},
      {3, "list", 1, 0, 0},
      {4, "item", 1, 0, 0},
      {5, "code_block", 1, 0, 1},
      {6, "html_block", 1, 0, 0},
      {7, "custom_block", 1, 0, 0},
      {8, "paragraph", 1, 0, 0},
      {9, "heading", 1, 0, 0},
      {10, "thematic_break", 1, 0, 1},
      {11, "text", 0, 1, 1},
      {12, "softbreak", 0, 1, 1},
      {13, "linebreak", 0, 1, 1},
      {14, "code", 0, 1, 1},
      {15, "html_inline", 0, 1, 1},
      {16, "custom_inline", 0, 1, 0},
      {17, "emph", 0, 1, 0},
      {18, "strong", 0, 1, 0},
      {19, "strike", 0, 1, 0},
      {20, "link", 0, 1, 0},
      {21, "image", 0, 1, 0},
      {22, "table", 1, 0, 0},
      {23, "table_row", 1, 0, 0},
      {24, "table_cell", 1, 0, 0},
      {25, "front_matter", 1, 0, 1},
      {26, "math", 0, 1, 1},
      {27, "footnote_definition", 1, 0, 0},
      {28, "footnote_reference", 0, 1, 1},
      {29, "<unknown>", 0, 0, 0},
      {65535, "<unknown>", 0, 0, 0},
  };
  for (const Case &c : cases) {
    skrib_node *n = node_of(SKRIB_NODE_NONE);
    // The type is written into the field after creation, so the predicates can be tried on numbers
    // that did not pass through the constructor. 65535 is the largest value the 16-bit field
    // holds, which shows that a lookup by type must be bounded at the top.
    n->type = static_cast<uint16_t>(c.type);
    EXPECT_EQ(static_cast<int>(skrib_node_get_type(n)), c.type);
    EXPECT_STREQ(skrib_node_get_type_string(n), c.name);
    EXPECT_EQ(skrib_node_is_block(n), c.block) << c.type;
    EXPECT_EQ(skrib_node_is_inline(n), c.inl) << c.type;
    EXPECT_EQ(skrib_node_is_leaf(n), c.leaf) << c.type;
    skrib_node_free(n);
  }
  // A null node has its own name, "NONE" in capitals, distinct from the "none" of a real node of
  // type 0.
  EXPECT_STREQ(skrib_node_get_type_string(nullptr), "NONE");
  EXPECT_EQ(skrib_node_get_type(nullptr), SKRIB_NODE_NONE);
  EXPECT_EQ(skrib_node_is_block(nullptr), 0);
  EXPECT_EQ(skrib_node_is_inline(nullptr), 0);
  EXPECT_EQ(skrib_node_is_leaf(nullptr), 0);
}

// Parsers rely on every field they do not set reading as zero.
TEST(NodeCreation, EverythingZeroButTypeAllocatorAndListHeadingDefaults) {
  CountingAllocator counting;
  // The bound is inclusive, so a node of the unknown type 29 is created too and must come out just
  // as empty as the others.
  for (int type = 0; type <= first_unknown_type; type++) {
    skrib_node *n = skrib_node_new_with_mem(static_cast<skrib_node_type>(type), &counting.mem);
    EXPECT_EQ(skrib_node_mem(n), &counting.mem);
    EXPECT_EQ(n->type, type);
    EXPECT_EQ(n->next, nullptr);
    EXPECT_EQ(n->prev, nullptr);
    EXPECT_EQ(n->parent, nullptr);
    EXPECT_EQ(n->first_child, nullptr);
    EXPECT_EQ(n->last_child, nullptr);
    EXPECT_EQ(skrib_node_get_user_data(n), nullptr);
    EXPECT_EQ(n->data, nullptr);
    EXPECT_EQ(n->length, 0);
    // The bitwise or of the four positions is zero only when each of them is zero, so one
    // comparison covers them.
    EXPECT_EQ(n->start_line | n->start_column | n->end_line | n->end_column, 0);
    EXPECT_EQ(n->flags, 0);
    // The expected value is built as raw zero bytes and then given the one field that differs,
    // because the comparison below is by memcmp. Setting it member by member could leave padding
    // bytes undefined and make equal values compare unequal.
    decltype(n->as) expected;
    memset(&expected, 0, sizeof expected);
    if (type == SKRIB_NODE_LIST)
      expected.list.list_type = SKRIB_BULLET_LIST;
    if (type == SKRIB_NODE_HEADING)
      expected.heading.heading_level = 1;
    // Comparing the whole storage also catches a stray value in a field that the type does not
    // use, which its getters would not reveal.
    EXPECT_EQ(memcmp(&n->as, &expected, sizeof expected), 0) << type;
    skrib_node_free(n);
  }
  // Each node was freed within its own round, so any block still counted here was left behind by
  // creation or by the free of one of the 30 types.
  EXPECT_EQ(counting.live_blocks, 0);

  skrib_node *list = skrib_node_new(SKRIB_NODE_LIST);
  EXPECT_EQ(skrib_node_get_list_type(list), SKRIB_BULLET_LIST);
  EXPECT_EQ(skrib_node_get_list_start(list), 0);
  EXPECT_EQ(skrib_node_get_list_tight(list), 0);
  EXPECT_EQ(skrib_node_get_list_delim(list), SKRIB_NO_DELIM);
  skrib_node *heading = skrib_node_new(SKRIB_NODE_HEADING);
  EXPECT_EQ(skrib_node_get_heading_level(heading), 1);
  // The list getters take lists only.
  skrib_node *item = skrib_node_new(SKRIB_NODE_ITEM);
  EXPECT_EQ(skrib_node_get_list_type(item), SKRIB_NO_LIST);
  // A node made without an allocator argument still carries one, the default; editing compares it
  // when nodes are joined.
  EXPECT_EQ(skrib_node_mem(list), skrib_get_default_mem_allocator());
  skrib_node_free(list);
  skrib_node_free(heading);
  skrib_node_free(item);
}

// The neutral values follow a pattern: string and node getters give a null pointer, numeric
// getters give 0 or the enumerator for "none", and setters return 0 for refused. The null string
// matters to callers, because a node that does have the property but no value yet reads as ""
// instead.
TEST(NodeAccessors, NullNodeGivesNeutralValues) {
  EXPECT_EQ(skrib_node_next(nullptr), nullptr);
  EXPECT_EQ(skrib_node_previous(nullptr), nullptr);
  EXPECT_EQ(skrib_node_parent(nullptr), nullptr);
  EXPECT_EQ(skrib_node_first_child(nullptr), nullptr);
  EXPECT_EQ(skrib_node_last_child(nullptr), nullptr);
  EXPECT_EQ(skrib_node_get_user_data(nullptr), nullptr);
  EXPECT_EQ(skrib_node_set_user_data(nullptr, nullptr), 0);
  EXPECT_EQ(skrib_node_get_literal(nullptr), nullptr);
  EXPECT_EQ(skrib_node_set_literal(nullptr, "x"), 0);
  EXPECT_EQ(skrib_node_get_heading_level(nullptr), 0);
  EXPECT_EQ(skrib_node_set_heading_level(nullptr, 1), 0);
  EXPECT_EQ(skrib_node_get_list_type(nullptr), SKRIB_NO_LIST);
  EXPECT_EQ(skrib_node_set_list_type(nullptr, SKRIB_BULLET_LIST), 0);
  EXPECT_EQ(skrib_node_get_list_delim(nullptr), SKRIB_NO_DELIM);
  EXPECT_EQ(skrib_node_set_list_delim(nullptr, SKRIB_PERIOD_DELIM), 0);
  EXPECT_EQ(skrib_node_get_list_start(nullptr), 0);
  EXPECT_EQ(skrib_node_set_list_start(nullptr, 1), 0);
  EXPECT_EQ(skrib_node_get_list_tight(nullptr), 0);
  EXPECT_EQ(skrib_node_set_list_tight(nullptr, 1), 0);
  EXPECT_EQ(skrib_node_get_fence_info(nullptr), nullptr);
  EXPECT_EQ(skrib_node_set_fence_info(nullptr, "x"), 0);
  EXPECT_EQ(skrib_node_get_url(nullptr), nullptr);
  EXPECT_EQ(skrib_node_set_url(nullptr, "x"), 0);
  EXPECT_EQ(skrib_node_get_title(nullptr), nullptr);
  EXPECT_EQ(skrib_node_set_title(nullptr, "x"), 0);
  EXPECT_EQ(skrib_node_get_on_enter(nullptr), nullptr);
  EXPECT_EQ(skrib_node_set_on_enter(nullptr, "x"), 0);
  EXPECT_EQ(skrib_node_get_on_exit(nullptr), nullptr);
  EXPECT_EQ(skrib_node_set_on_exit(nullptr, "x"), 0);
  EXPECT_EQ(skrib_node_get_start_line(nullptr), 0);
  EXPECT_EQ(skrib_node_get_start_column(nullptr), 0);
  EXPECT_EQ(skrib_node_get_end_line(nullptr), 0);
  EXPECT_EQ(skrib_node_get_end_column(nullptr), 0);
  skrib_node_free(nullptr);
}

TEST(NodeAccessors, UserDataAndPositions) {
  skrib_node *n = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  // Left uninitialised on purpose of the test: only its address is stored and compared, and the
  // value behind it is not read.
  int marker;
  EXPECT_EQ(skrib_node_set_user_data(n, &marker), 1);
  EXPECT_EQ(skrib_node_get_user_data(n), &marker);
  // The positions are written straight into the fields. Four different numbers are used so that a
  // getter reading the wrong field would return a visibly wrong value.
  n->start_line = 1;
  n->start_column = 2;
  n->end_line = 3;
  n->end_column = 4;
  EXPECT_EQ(skrib_node_get_start_line(n), 1);
  EXPECT_EQ(skrib_node_get_start_column(n), 2);
  EXPECT_EQ(skrib_node_get_end_line(n), 3);
  EXPECT_EQ(skrib_node_get_end_column(n), 4);
  skrib_node_free(n); // user data is the caller's, never freed
}

// Each setter on each type it may or may not take, and what reads back.
TEST(NodeAccessors, NumericSettersCheckTypeAndValue) {
  using Setter = int (*)(skrib_node *, int);
  using Getter = int (*)(skrib_node *);
  // The table below holds plain function pointers over int. These functions already have that
  // shape and can be used directly; the two enum properties need the small adapters that follow.
  const Setter set_level = skrib_node_set_heading_level;
  const Getter get_level = skrib_node_get_heading_level;
  // The cast happens inside the adapter so that rows can pass numbers outside the enumeration,
  // such as 3, and see them refused. The lambda captures nothing, which is what allows it to
  // convert to a function pointer.
  const Setter set_type = [](skrib_node *n, int v) {
    return skrib_node_set_list_type(n, static_cast<skrib_list_type>(v));
  };
  const Getter get_type = [](skrib_node *n) {
    return static_cast<int>(skrib_node_get_list_type(n));
  };
  const Setter set_delim = [](skrib_node *n, int v) {
    return skrib_node_set_list_delim(n, static_cast<skrib_delim_type>(v));
  };
  const Getter get_delim = [](skrib_node *n) {
    return static_cast<int>(skrib_node_get_list_delim(n));
  };
  const Setter set_start = skrib_node_set_list_start;
  const Getter get_start = skrib_node_get_list_start;
  const Setter set_tight = skrib_node_set_list_tight;
  const Getter get_tight = skrib_node_get_list_tight;

  // A row sets value on a new node of the given type. The field result is what the setter must
  // return, and reads is what the getter must give afterwards, whether or not the value was taken.
  struct Case {
    const char *what;
    Setter set;
    Getter get;
    int type, value, result, reads;
  };
  // Refused rows read back the default: level 7 returns 0 and the heading still reads 1. Delimiter
  // 0 is refused even though a new list reads 0, so a list cannot be set back to having none.
  // Tightness is different: 2 and -1 are accepted with result 1 but store 0, so callers must pass
  // exactly 1 to make a list tight.
  const Case cases[] = {
      {"level 0", set_level, get_level, SKRIB_NODE_HEADING, 0, 0, 1},
      {"level 7", set_level, get_level, SKRIB_NODE_HEADING, 7, 0, 1},
      {"level -1", set_level, get_level, SKRIB_NODE_HEADING, -1, 0, 1},
      {"level 6", set_level, get_level, SKRIB_NODE_HEADING, 6, 1, 6},
      {"level 2", set_level, get_level, SKRIB_NODE_HEADING, 2, 1, 2},
      {"level on paragraph", set_level, get_level, SKRIB_NODE_PARAGRAPH, 2, 0, 0},
      {"list type 0", set_type, get_type, SKRIB_NODE_LIST, 0, 0, SKRIB_BULLET_LIST},
      {"list type 3", set_type, get_type, SKRIB_NODE_LIST, 3, 0, SKRIB_BULLET_LIST},
      {"list type ordered", set_type, get_type, SKRIB_NODE_LIST, 2, 1, SKRIB_ORDERED_LIST},
      {"list type on item", set_type, get_type, SKRIB_NODE_ITEM, 2, 0, 0},
      {"delim 0", set_delim, get_delim, SKRIB_NODE_LIST, 0, 0, 0},
      {"delim 3", set_delim, get_delim, SKRIB_NODE_LIST, 3, 0, 0},
      {"delim period", set_delim, get_delim, SKRIB_NODE_LIST, 1, 1, 1},
      {"delim paren", set_delim, get_delim, SKRIB_NODE_LIST, 2, 1, 2},
      {"delim on item", set_delim, get_delim, SKRIB_NODE_ITEM, 1, 0, 0},
      {"start -1", set_start, get_start, SKRIB_NODE_LIST, -1, 0, 0},
      {"start 0", set_start, get_start, SKRIB_NODE_LIST, 0, 1, 0},
      {"start 123456789", set_start, get_start, SKRIB_NODE_LIST, 123456789, 1, 123456789},
      {"start on item", set_start, get_start, SKRIB_NODE_ITEM, 5, 0, 0},
      {"tight 1", set_tight, get_tight, SKRIB_NODE_LIST, 1, 1, 1},
      {"tight 2 stores false", set_tight, get_tight, SKRIB_NODE_LIST, 2, 1, 0},
      {"tight -1 stores false", set_tight, get_tight, SKRIB_NODE_LIST, -1, 1, 0},
      {"tight on item", set_tight, get_tight, SKRIB_NODE_ITEM, 1, 0, 0},
  };
  for (const Case &c : cases) {
    // A fresh node for each row keeps the rows independent; otherwise the 6 stored by one heading
    // row could hide a setter that ignored the 2 of the next.
    skrib_node *n = node_of(c.type);
    EXPECT_EQ(c.set(n, c.value), c.result) << c.what;
    EXPECT_EQ(c.get(n), c.reads) << c.what;
    skrib_node_free(n);
  }
  // A refused value leaves an earlier good one alone.
  skrib_node *list = skrib_node_new(SKRIB_NODE_LIST);
  // Non-default values are stored first, since a refusal that reset the field to 0 could not be
  // told from one that left a 0 alone. After -3 is refused the start must still be 7.
  skrib_node_set_list_tight(list, 1);
  skrib_node_set_list_start(list, 7);
  EXPECT_EQ(skrib_node_set_list_start(list, -3), 0);
  EXPECT_EQ(skrib_node_get_list_start(list), 7);
  EXPECT_EQ(skrib_node_set_list_tight(list, 0), 1);
  EXPECT_EQ(skrib_node_get_list_tight(list), 0);
  skrib_node_free(list);
}

// Every string property against every type: only the listed ones take it.
TEST(NodeAccessors, StringPropertiesByType) {
  // One getter and setter pair together with the type numbers that take it; the numbers are those
  // of the name table above.
  struct Property {
    const char *name;
    const char *(*get)(skrib_node *);
    int (*set)(skrib_node *, const char *);
    std::initializer_list<int> types;
  };
  // Types left out of a list must refuse the property. For the literal the accepted ones are
  // code_block, html_block, text, code, html_inline, front_matter and math; the footnote label is
  // shared by the definition, 27, and the reference, 28. The unknown type 29 is in no list, so it
  // must refuse all eight.
  const Property properties[] = {
      {"literal", skrib_node_get_literal, skrib_node_set_literal, {5, 6, 11, 14, 15, 25, 26}},
      {"fence info", skrib_node_get_fence_info, skrib_node_set_fence_info, {5}},
      {"heading id", skrib_node_get_heading_id, skrib_node_set_heading_id, {9}},
      {"footnote label", skrib_node_get_footnote_label, skrib_node_set_footnote_label, {27, 28}},
      {"url", skrib_node_get_url, skrib_node_set_url, {20, 21}},
      {"title", skrib_node_get_title, skrib_node_set_title, {20, 21}},
      {"on enter", skrib_node_get_on_enter, skrib_node_set_on_enter, {7, 16}},
      {"on exit", skrib_node_get_on_exit, skrib_node_set_on_exit, {7, 16}},
  };
  for (const Property &p : properties) {
    for (int type = 0; type <= first_unknown_type; type++) {
      // Searches the short list for this type; the answer picks between the refusal checks and the
      // full round of setting and reading.
      bool takes = false;
      for (int t : p.types)
        takes = takes || t == type;
      SCOPED_TRACE(std::string(p.name) + " on type " + std::to_string(type));
      skrib_node *n = node_of(type);
      // A type without the property reads null before and after the attempt, and the setter
      // returns 0. The data pointer is checked as well, so a setter that copied the string first
      // and refused afterwards would be noticed.
      if (!takes) {
        EXPECT_EQ(p.get(n), nullptr);
        EXPECT_EQ(p.set(n, "abc"), 0);
        EXPECT_EQ(p.get(n), nullptr);
        EXPECT_EQ(n->data, nullptr);
        skrib_node_free(n);
        continue;
      }
      // With nothing set, a type that has the property reads "", not null. This is how a caller
      // tells "no value yet" from "no such property".
      EXPECT_STREQ(p.get(n), "");
      // A writable array and not a literal, because its first character is changed after the call
      // to show that the node holds its own copy.
      char source[] = "abc";
      EXPECT_EQ(p.set(n, source), 1);
      source[0] = 'X'; // copied, not kept
      EXPECT_STREQ(p.get(n), "abc");
      EXPECT_EQ(p.set(n, p.get(n)), 1); // own value: the old copy goes last
      EXPECT_STREQ(p.get(n), "abc");
      // Setting the empty string is accepted and clears the value; the setter returns 1 for it
      // just as for any other string.
      EXPECT_EQ(p.set(n, ""), 1);
      EXPECT_STREQ(p.get(n), "");
      // A non-empty value goes in first, so that the null which follows has something to clear.
      // Null is accepted and reads back as "", the same as setting the empty string.
      EXPECT_EQ(p.set(n, "de"), 1);
      EXPECT_EQ(p.set(n, nullptr), 1);
      EXPECT_STREQ(p.get(n), "");
      skrib_node_free(n);
    }
  }
}

// The properties share one storage area; setting one must not disturb
// another of the same node.
TEST(NodeAccessors, PairedStringsAreIndependent) {
  skrib_node *link = skrib_node_new(SKRIB_NODE_LINK);
  skrib_node_set_url(link, "/u");
  skrib_node_set_title(link, "t");
  // Both strings were set before either is read. Had the title been stored over the URL, this
  // would read "t" in place of "/u".
  EXPECT_STREQ(skrib_node_get_url(link), "/u");
  EXPECT_STREQ(skrib_node_get_title(link), "t");
  skrib_node *custom = skrib_node_new(SKRIB_NODE_CUSTOM_BLOCK);
  skrib_node_set_on_enter(custom, "<a>");
  skrib_node_set_on_exit(custom, "</a>");
  EXPECT_STREQ(skrib_node_get_on_enter(custom), "<a>");
  EXPECT_STREQ(skrib_node_get_on_exit(custom), "</a>");
  skrib_node *code = skrib_node_new(SKRIB_NODE_CODE_BLOCK);
  skrib_node_set_literal(code, "x\n");
  skrib_node_set_fence_info(code, "c");
  // The literal is set first and read after the fence info has been stored, so a code block has to
  // keep the two apart.
  EXPECT_STREQ(skrib_node_get_literal(code), "x\n");
  EXPECT_STREQ(skrib_node_get_fence_info(code), "c");
  skrib_node_free(link);
  skrib_node_free(custom);
  skrib_node_free(code);
}

TEST(NodeAccessors, LiteralKeepsLength) {
  skrib_node *n = skrib_node_new(SKRIB_NODE_TEXT);
  EXPECT_EQ(skrib_node_set_literal(n, "hello"), 1);
  // The length counts the characters without the terminator: "hello" gives 5, and the terminator
  // sits at index 5, so data can be used both by length and as a C string.
  EXPECT_EQ(n->length, 5);
  EXPECT_EQ(n->data[5], 0);
  EXPECT_EQ(skrib_node_set_literal(n, ""), 1);
  // An empty literal is kept as a null data pointer with length 0, not as an allocated empty
  // string. Code that reads data directly must allow for that; the getter covers it by returning
  // "".
  EXPECT_EQ(n->data, nullptr);
  EXPECT_EQ(n->length, 0);
  EXPECT_STREQ(skrib_node_get_literal(n), "");
  skrib_node_free(n);

  // A refused literal changes nothing on the paragraph.
  skrib_node *p = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  EXPECT_EQ(skrib_node_set_literal(p, "x"), 0);
  EXPECT_EQ(p->data, nullptr);
  EXPECT_EQ(p->length, 0);
  skrib_node_free(p);
}

TEST(NodeFree, MiddleAndOnlyChild) {
  skrib_node *a = text("a"), *b = text("b"), *c = text("c");
  skrib_node *para = tree(skrib_node_new(SKRIB_NODE_PARAGRAPH), {a, b, c});
  // Freeing a node that still has a parent takes it out of the sibling list first, so a and c must
  // be joined and the parent's ends left alone.
  skrib_node_free(b);
  EXPECT_EQ(dump(para), "paragraph(text \"a\" text \"c\")");
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(c->prev, a);
  EXPECT_EQ(para->first_child, a);
  EXPECT_EQ(para->last_child, c);
  // Now the first child goes, and the parent's first_child must move on to c, whose prev becomes
  // null.
  skrib_node_free(a);
  EXPECT_EQ(para->first_child, c);
  EXPECT_EQ(c->prev, nullptr);
  // The remaining child is both first and last, so both ends of the parent's list must be cleared
  // or they would point at freed memory.
  skrib_node_free(c);
  EXPECT_EQ(para->first_child, nullptr);
  EXPECT_EQ(para->last_child, nullptr);
  skrib_node_free(para);
}

// Freeing a subtree takes its descendants and strings but not the node's
// siblings, and everything goes back through the node's allocator.
TEST(NodeFree, SubtreeOnlyAndEveryByteReturned) {
  CountingAllocator counting;
  // Each node has to come from the one counting allocator: the edits refuse to mix allocators, and
  // the counts below hold only if nothing is taken elsewhere.
  auto make = [&](skrib_node_type t) { return skrib_node_new_with_mem(t, &counting.mem); };
  skrib_node *doc = make(SKRIB_NODE_DOCUMENT);
  skrib_node *quote = make(SKRIB_NODE_BLOCK_QUOTE);
  skrib_node *code = make(SKRIB_NODE_CODE_BLOCK);
  skrib_node *para = make(SKRIB_NODE_PARAGRAPH);
  skrib_node *link = make(SKRIB_NODE_LINK);
  skrib_node *image = make(SKRIB_NODE_IMAGE);
  skrib_node *custom = make(SKRIB_NODE_CUSTOM_INLINE);
  skrib_node *custom_block = make(SKRIB_NODE_CUSTOM_BLOCK);
  skrib_node *html = make(SKRIB_NODE_HTML_BLOCK);
  skrib_node *t = make(SKRIB_NODE_TEXT);
  skrib_node *after = make(SKRIB_NODE_THEMATIC_BREAK);
  // The tree is linked from the top down, which works because appending a still empty parent is no
  // different from appending a full one. The result is doc(quote(code, para(link(image, t),
  // custom), custom_block(html)), after).
  tree(doc, {quote, after});
  tree(quote, {code, para, custom_block});
  tree(custom_block, {html});
  tree(para, {link, custom});
  tree(link, {image, t});
  skrib_node_set_literal(code, "code\n");
  skrib_node_set_fence_info(code, "lang");
  skrib_node_set_literal(html, "<div>");
  skrib_node_set_literal(t, "text");
  skrib_node_set_url(link, "/a");
  skrib_node_set_title(link, "ta");
  skrib_node_set_url(image, "/i");
  skrib_node_set_title(image, "ti");
  skrib_node_set_on_enter(custom, "{");
  skrib_node_set_on_exit(custom, "}");
  skrib_node_set_on_enter(custom_block, "[");
  skrib_node_set_on_exit(custom_block, "]");
  // The twelve strings are two each for the code block, link, image, custom inline and custom
  // block, plus the literals of the HTML block and the text. Each set string costs one block, and
  // a property that was not set costs none.
  EXPECT_EQ(counting.live_blocks, 11 + 12); // nodes and strings

  // This must release 9 nodes and all 12 strings, 21 of the 23 blocks. The quote also has to leave
  // doc's list, so that the break becomes the first child.
  skrib_node_free(quote);
  EXPECT_EQ(doc->first_child, after);
  EXPECT_EQ(after->prev, nullptr);
  EXPECT_EQ(counting.live_blocks, 2); // doc and the break stay
  skrib_node_free(doc);
  EXPECT_EQ(counting.live_blocks, 0);
  EXPECT_EQ(counting.live_bytes, 0);
}

// A paragraph of an unfinished parse still holds its raw text in data.
TEST(NodeFree, RawTextOfBlockIsFreed) {
  CountingAllocator counting;
  skrib_node *para = skrib_node_new_with_mem(SKRIB_NODE_PARAGRAPH, &counting.mem);
  // The setter refuses a literal on a paragraph, so the raw text is put in place by hand. Realloc
  // of a null pointer acts as an allocation, and it must be the node's own allocator because the
  // free hands the text back to that one.
  para->data = static_cast<unsigned char *>(counting.mem.realloc(nullptr, 4));
  // Copies four bytes, the three letters and their terminator, while length below stays 3,
  // matching how literals are stored.
  memcpy(para->data, "abc", 4);
  para->length = 3;
  skrib_node_free(para);
  EXPECT_EQ(counting.live_blocks, 0);
}

// ---------------------------------------------------------------- editing

// Which child types each parent type takes: one row per parent type 0..29,
// one column per child type 0..29.
TEST(Editing, ContainmentTable) {
  // Read as accepts[parent][child]. For example, row 3 has its single 1 in column 4, so a list
  // takes items and nothing else, just as a table takes rows and a row takes cells. Front matter,
  // column 25, goes into a document or a custom block but not into a quote. A custom block takes
  // everything except a document, while a custom inline takes the same children as emph.
  const char *const accepts[] = {
      /*  0 none           */ "000000000000000000000000000000",
      /*  1 document       */ "001101111110000000000010010100",
      /*  2 block_quote    */ "001101111110000000000010000100",
      /*  3 list           */ "000010000000000000000000000000",
      /*  4 item           */ "001101111110000000000010000100",
      /*  5 code_block     */ "000000000000000000000000000000",
      /*  6 html_block     */ "000000000000000000000000000000",
      /*  7 custom_block   */ "101111111111111111111111111111",
      /*  8 paragraph      */ "000000000001111111111100001010",
      /*  9 heading        */ "000000000001111111111100001010",
      /* 10 thematic_break */ "000000000000000000000000000000",
      /* 11 text           */ "000000000000000000000000000000",
      /* 12 softbreak      */ "000000000000000000000000000000",
      /* 13 linebreak      */ "000000000000000000000000000000",
      /* 14 code           */ "000000000000000000000000000000",
      /* 15 html_inline    */ "000000000000000000000000000000",
      /* 16 custom_inline  */ "000000000001111111111100001010",
      /* 17 emph           */ "000000000001111111111100001010",
      /* 18 strong         */ "000000000001111111111100001010",
      /* 19 strike         */ "000000000001111111111100001010",
      /* 20 link           */ "000000000001111111111100001010",
      /* 21 image          */ "000000000001111111111100001010",
      /* 22 table          */ "000000000000000000000001000000",
      /* 23 table_row      */ "000000000000000000000000100000",
      /* 24 table_cell     */ "000000000001111111111100001010",
      /* 25 front_matter   */ "000000000000000000000000000000",
      /* 26 math           */ "000000000000000000000000000000",
      /* 27 footnote_def   */ "001101111110000000000010000100",
      /* 28 footnote_ref   */ "000000000000000000000000000000",
      /* 29 unknown        */ "000000000000000000000000000000",
  };
  // The trace prints the operation as its number here, so "op 2" in a failure message means an
  // insert before the anchor.
  enum Op { append, prepend, before, after };
  // Each pair of types goes through the four edits, 30 * 30 * 4 = 3600 rounds, each on nodes of
  // its own.
  for (int p = 0; p <= first_unknown_type; p++) {
    for (int c = 0; c <= first_unknown_type; c++) {
      for (Op op : {append, prepend, before, after}) {
        SCOPED_TRACE("parent " + std::to_string(p) + " child " + std::to_string(c) + " op " +
                     std::to_string(op));
        skrib_node *parent = node_of(p);
        // The anchor is linked unchecked, so every parent type gets one.
        skrib_node *anchor = node_of(SKRIB_NODE_NONE);
        skrib_node_link_last_child(parent, anchor);
        // The child starts out under a second parent, so that a successful edit has to detach it
        // there and a refused one has to leave it there. It is linked unchecked because even a
        // custom block refuses a document, which is child type 1.
        skrib_node *holder = node_of(SKRIB_NODE_CUSTOM_BLOCK);
        skrib_node *child = node_of(c);
        skrib_node_link_last_child(holder, child);
        // The inserts name the anchor, but what counts is whether the anchor's parent takes the
        // child. That is why one table row serves the four operations.
        int got = op == append    ? skrib_node_append_child(parent, child)
                  : op == prepend ? skrib_node_prepend_child(parent, child)
                  : op == before  ? skrib_node_insert_before(anchor, child)
                                  : skrib_node_insert_after(anchor, child);
        // Turns the digit character into the number 0 or 1, which is exactly what the edit
        // functions return.
        int want = accepts[p][c] - '0';
        EXPECT_EQ(got, want);
        if (want) {
          EXPECT_EQ(child->parent, parent);
          EXPECT_EQ(holder->first_child, nullptr);
          EXPECT_EQ(holder->last_child, nullptr);
          // Prepending and inserting before put the child ahead of the anchor, the other two
          // behind it. With just two children, this one flag settles the parent's ends and the
          // anchor's neighbours.
          bool first = op == prepend || op == before;
          EXPECT_EQ(parent->first_child, first ? child : anchor);
          EXPECT_EQ(parent->last_child, first ? anchor : child);
          EXPECT_EQ(anchor->prev, first ? child : nullptr);
          EXPECT_EQ(anchor->next, first ? nullptr : child);
        } else {
          // After a refusal the child is still with its old parent and the anchor is still alone.
          // An edit that unlinked the child before checking would fail here.
          EXPECT_EQ(child->parent, holder);
          EXPECT_EQ(holder->first_child, child);
          EXPECT_EQ(parent->first_child, anchor);
          EXPECT_EQ(parent->last_child, anchor);
          EXPECT_EQ(anchor->next, nullptr);
          EXPECT_EQ(anchor->prev, nullptr);
        }
        // The child is freed with whichever of the two parents holds it, so it needs no free of
        // its own; freeing it separately as well would release it twice.
        skrib_node_free(holder);
        skrib_node_free(parent);
      }
    }
  }
}

// Refusals other than containment leave the whole tree as it was.
TEST(Editing, StructuralRefusals) {
  // doc(quote(inner(para(emph(strong(link(t)))))) para2). Every type here
  // would take the moving one, so only the ancestry rule refuses.
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *quote = skrib_node_new(SKRIB_NODE_BLOCK_QUOTE);
  skrib_node *inner = skrib_node_new(SKRIB_NODE_BLOCK_QUOTE);
  skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node *emph = skrib_node_new(SKRIB_NODE_EMPH);
  skrib_node *strong = skrib_node_new(SKRIB_NODE_STRONG);
  skrib_node *link = skrib_node_new(SKRIB_NODE_LINK);
  skrib_node *t = text("t");
  skrib_node *para2 = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  tree(doc,
       {tree(quote, {tree(inner, {tree(para, {tree(emph, {tree(strong, {tree(link, {t})})})})})}),
        para2});
  skrib_node *loose = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node *other_doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *custom = skrib_node_new(SKRIB_NODE_CUSTOM_BLOCK);
  // The loose paragraph gets a parent so that one case can try to place a document beside it. It
  // is freed along with the custom block.
  skrib_node_link_last_child(custom, loose);
  // Taken before the attempts in the table below, so that the comparison afterwards covers their
  // combined effect.
  const std::string shape = dump(doc);

  // Holds the outcome of an edit and not the edit itself: the calls run while the table is being
  // filled.
  struct Case {
    const char *what;
    int result;
  };
  // The entries are evaluated from top to bottom on the same tree, so an edit that wrongly
  // succeeded would also change the ground for those after it. Beyond the ancestry cases, a root
  // has no parent in which to place a sibling, a node cannot be its own neighbour, and a document
  // cannot be a child even of a custom block. Replacing t by a paragraph fails because t's parent
  // is a link, which takes inlines.
  const Case cases[] = {
      {"append to itself", skrib_node_append_child(quote, quote)},
      {"prepend to itself", skrib_node_prepend_child(emph, emph)},
      {"append to own child", skrib_node_append_child(inner, quote)},
      {"prepend to own child", skrib_node_prepend_child(strong, emph)},
      {"append to own grandchild", skrib_node_append_child(link, emph)},
      {"insert own parent before", skrib_node_insert_before(para, inner)},
      {"insert own parent after", skrib_node_insert_after(t, link)},
      {"insert ancestor of parent", skrib_node_insert_after(para, quote)},
      {"insert far ancestor", skrib_node_insert_before(t, emph)},
      {"replace with ancestor", skrib_node_replace(para, quote)},
      {"replace with own parent", skrib_node_replace(t, link)},
      {"insert beside a root", skrib_node_insert_before(doc, para2)},
      {"insert after a root", skrib_node_insert_after(custom, para2)},
      {"insert before itself", skrib_node_insert_before(para2, para2)},
      {"insert after itself", skrib_node_insert_after(quote, quote)},
      {"document as child", skrib_node_append_child(custom, other_doc)},
      {"document as sibling", skrib_node_insert_after(loose, other_doc)},
      {"replace by a document", skrib_node_replace(para2, other_doc)},
      {"replace within wrong parent", skrib_node_replace(t, para2)},
      {"null child", skrib_node_append_child(doc, nullptr)},
      {"null parent", skrib_node_prepend_child(nullptr, para2)},
      {"null sibling", skrib_node_insert_before(para2, nullptr)},
      {"null anchor", skrib_node_insert_after(nullptr, para2)},
      {"null replace", skrib_node_replace(nullptr, para2)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.result, 0) << c.what;
  // The return values alone would not show an edit that reported 0 after already moving something;
  // comparing the shapes does.
  EXPECT_EQ(dump(doc), shape);
  EXPECT_EQ(dump(custom), "custom_block(paragraph)");
  EXPECT_EQ(other_doc->parent, nullptr);
  // Unlinking null must simply return.
  skrib_node_unlink(nullptr);
  skrib_node_free(doc);
  skrib_node_free(custom);
  skrib_node_free(other_doc);
}

// A tree is freed through its root's allocator, so a node from another
// allocator must never join it, in either direction, by any of the edits.
TEST(Editing, RefusesNodesOfAnotherAllocator) {
  // Nodes made without an allocator argument use the default one, so this counting allocator is
  // enough to make a second, foreign group.
  CountingAllocator counting;
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node *t = text("t");
  tree(doc, {tree(para, {t})});
  skrib_node *foreign_text = skrib_node_new_with_mem(SKRIB_NODE_TEXT, &counting.mem);
  skrib_node *foreign_para = skrib_node_new_with_mem(SKRIB_NODE_PARAGRAPH, &counting.mem);
  skrib_node *foreign_quote = skrib_node_new_with_mem(SKRIB_NODE_BLOCK_QUOTE, &counting.mem);
  // The foreign nodes get a small tree of their own, which lets the last two cases try the
  // opposite direction: a default node moving into it.
  ASSERT_EQ(skrib_node_append_child(foreign_quote, foreign_para), 1);
  const std::string shape = dump(doc);

  struct Case {
    const char *what;
    int result;
  };
  // The types fit in each case, for instance text into a paragraph or a quote into a document, so
  // the differing allocators are the sole ground for refusal. The calls run in order while the
  // table is filled, and the tree shapes are compared afterwards.
  const Case cases[] = {
      {"append", skrib_node_append_child(para, foreign_text)},
      {"prepend", skrib_node_prepend_child(para, foreign_text)},
      {"insert before", skrib_node_insert_before(t, foreign_text)},
      {"insert after", skrib_node_insert_after(t, foreign_text)},
      {"replace", skrib_node_replace(t, foreign_text)},
      {"append a subtree", skrib_node_append_child(doc, foreign_quote)},
      {"into the other tree", skrib_node_append_child(foreign_quote, para)},
      {"beside in the other tree", skrib_node_insert_after(foreign_para, para)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.result, 0) << c.what;
  EXPECT_EQ(dump(doc), shape);
  EXPECT_EQ(foreign_text->parent, nullptr);
  EXPECT_EQ(dump(foreign_quote), "block_quote(paragraph)");

  // Nodes of the same caller allocator still join each other.
  EXPECT_EQ(skrib_node_append_child(foreign_para, foreign_text), 1);
  // The paragraph and the text joined to it go with the quote, and the counter must then be back
  // at zero.
  skrib_node_free(foreign_quote);
  EXPECT_EQ(counting.live_blocks, 0);
  skrib_node_free(doc);
}

TEST(Editing, MovesKeepSubtreesAndOrder) {
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *quote = skrib_node_new(SKRIB_NODE_BLOCK_QUOTE);
  skrib_node *p1 = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node *p2 = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  tree(doc, {tree(quote, {tree(p1, {text("a")}), tree(p2, {text("b")})})});

  // Out of the quote to just after it, children and all.
  EXPECT_EQ(skrib_node_insert_after(quote, p1), 1);
  EXPECT_EQ(dump(doc), "document(block_quote(paragraph(text \"b\")) paragraph(text \"a\"))");
  // The old parent is mended as well: p2 is now its first child and must have lost the prev link
  // to p1.
  EXPECT_EQ(quote->first_child, p2);
  EXPECT_EQ(p2->prev, nullptr);
  EXPECT_EQ(doc->last_child, p1);

  // Appending the last child again changes nothing; the first moves last.
  EXPECT_EQ(skrib_node_append_child(doc, p1), 1);
  EXPECT_EQ(dump(doc), "document(block_quote(paragraph(text \"b\")) paragraph(text \"a\"))");
  // Appending a node that is already a child of the same parent moves it to the end; it is not
  // refused and does not appear twice.
  EXPECT_EQ(skrib_node_append_child(doc, quote), 1);
  EXPECT_EQ(dump(doc), "document(paragraph(text \"a\") block_quote(paragraph(text \"b\")))");
  EXPECT_EQ(doc->first_child, p1);
  EXPECT_EQ(p1->prev, nullptr);
  EXPECT_EQ(p1->next, quote);
  EXPECT_EQ(quote->prev, p1);
  EXPECT_EQ(quote->next, nullptr);

  // Prepend the last child; insert before the first child.
  EXPECT_EQ(skrib_node_prepend_child(doc, quote), 1);
  EXPECT_EQ(doc->first_child, quote);
  EXPECT_EQ(doc->last_child, p1);
  skrib_node *rule = skrib_node_new(SKRIB_NODE_THEMATIC_BREAK);
  // The anchor is the first child, so the parent's first_child has to move to the new node in
  // addition to the links between the two siblings.
  EXPECT_EQ(skrib_node_insert_before(quote, rule), 1);
  EXPECT_EQ(doc->first_child, rule);
  EXPECT_EQ(rule->next, quote);
  EXPECT_EQ(quote->prev, rule);
  EXPECT_EQ(dump(doc),
            "document(thematic_break block_quote(paragraph(text \"b\")) paragraph(text \"a\"))");

  // A neighbour moved next to itself from the other side.
  EXPECT_EQ(skrib_node_insert_before(rule, p1), 1);
  EXPECT_EQ(dump(doc),
            "document(paragraph(text \"a\") thematic_break block_quote(paragraph(text \"b\")))");
  EXPECT_EQ(skrib_node_insert_after(rule, p1), 1);
  EXPECT_EQ(dump(doc),
            "document(thematic_break paragraph(text \"a\") block_quote(paragraph(text \"b\")))");
  // The check returns the number of links it had to repair. Zero after this many moves means that
  // parent, prev and last_child still agree with the order of the list.
  EXPECT_EQ(skrib_node_check(doc, nullptr), 0);
  skrib_node_free(doc);
}

TEST(Editing, ReplaceDetachesOldNode) {
  skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node *a = text("a"), *b = text("b"), *c = text("c");
  tree(para, {a, b, c});
  // The replacement brings a child of its own, to show that a whole subtree takes the place of b.
  skrib_node *emph = tree(skrib_node_new(SKRIB_NODE_EMPH), {text("e")});
  // Replacing does not free the old node. It comes out as a free-standing root that the caller
  // owns, and b is used again below.
  EXPECT_EQ(skrib_node_replace(b, emph), 1);
  EXPECT_EQ(dump(para), "paragraph(text \"a\" emph(text \"e\") text \"c\")");
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(b->prev, nullptr);
  EXPECT_EQ(b->next, nullptr);

  // Refused: a paragraph does not take a block; both stay as they were.
  skrib_node *quote = skrib_node_new(SKRIB_NODE_BLOCK_QUOTE);
  // The refusal must happen before a is detached, otherwise the paragraph would lose a child and
  // gain nothing.
  EXPECT_EQ(skrib_node_replace(a, quote), 0);
  EXPECT_EQ(dump(para), "paragraph(text \"a\" emph(text \"e\") text \"c\")");
  EXPECT_EQ(quote->parent, nullptr);

  // Replacing the first and the last child moves the parent's ends.
  EXPECT_EQ(skrib_node_replace(a, b), 1);
  EXPECT_EQ(para->first_child, b);
  skrib_node *d = text("d");
  EXPECT_EQ(skrib_node_replace(c, d), 1);
  EXPECT_EQ(para->last_child, d);
  EXPECT_EQ(dump(para), "paragraph(text \"b\" emph(text \"e\") text \"d\")");
  EXPECT_EQ(skrib_node_check(para, nullptr), 0);
  // a and c were replaced and the quote was refused, so none of them belongs to the paragraph any
  // more and each needs its own free. b and d are freed with the paragraph.
  skrib_node_free(a);
  skrib_node_free(c);
  skrib_node_free(quote);
  skrib_node_free(para);
}

TEST(Editing, UnlinkJoinsNeighbours) {
  skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node *a = text("a"), *b = text("b"), *c = text("c");
  tree(para, {a, b, c});
  // The three unlinks take the middle, the last and then the sole child, so that each needs a
  // different repair: joining neighbours, moving last_child, and clearing both ends.
  skrib_node_unlink(b);
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(c->prev, a);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(b->prev, nullptr);
  skrib_node_unlink(c);
  EXPECT_EQ(para->last_child, a);
  EXPECT_EQ(a->next, nullptr);
  // a is now both first and last, so both ends of the parent's list have to become null.
  skrib_node_unlink(a);
  EXPECT_EQ(para->first_child, nullptr);
  EXPECT_EQ(para->last_child, nullptr);
  skrib_node_unlink(a); // already free-standing
  EXPECT_STREQ(skrib_node_get_literal(a), "a");
  // Unlinking has turned the one tree into four separate roots, which is why freeing the paragraph
  // does not cover the texts.
  for (skrib_node *n : {para, a, b, c})
    skrib_node_free(n);
}

// The parsers' splices: a run of children, given by the nodes around it (-1
// for a list's end), moves under a new node or leaves the list; both lists
// must stay sound with the order kept.
std::string literals_under(skrib_node *parent) {
  // Follows first_child and next in order. The children must be of types that have a literal,
  // since the getter gives null for others and null cannot be appended to a string.
  std::string out;
  for (skrib_node *c = parent->first_child; c; c = c->next)
    out += skrib_node_get_literal(c);
  return out;
}

TEST(Splice, RunsMoveUnderANewNodeOrLeaveTheList) {
  // The index before names the node just ahead of the run, and stop names the first node after it;
  // both stay in the list. The strings are the literals expected to be left in the paragraph and
  // to be moved.
  struct run_case {
    int before, stop;
    const char *left, *run;
  };
  // For example {0, 3} has a before the run and d after it, so "bc" moves and "ad" stays. Three
  // cases are empty runs, at the front {-1, 0}, at the end {3, -1} and in the middle {0, 1};
  // nothing may change in them. The case {-1, -1} takes the whole list and leaves the paragraph
  // empty.
  const run_case cases[] = {
      {-1, -1, "", "abcd"}, {-1, 0, "abcd", ""}, {-1, 2, "cd", "ab"}, {0, 3, "ad", "bc"},
      {1, -1, "ab", "cd"},  {3, -1, "abcd", ""}, {0, 1, "abcd", ""},
  };
  // Each case is tried both ways: moving the run in one call, and cutting it out first and linking
  // its nodes one at a time.
  for (bool cut : {false, true}) {
    for (const run_case &c : cases) {
      skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
      skrib_node *t[] = {text("a"), text("b"), text("c"), text("d")};
      tree(para, {t[0], t[1], t[2], t[3]});
      skrib_node *before = c.before < 0 ? nullptr : t[c.before];
      skrib_node *stop = c.stop < 0 ? nullptr : t[c.stop];
      skrib_node *under = skrib_node_new(SKRIB_NODE_EMPH);
      std::string run;
      if (cut) {
        // The cut takes the first node of the run, not the node before it. For an empty run first
        // equals stop, and for {3, -1} both are null, so the cut has to accept that as nothing to
        // do.
        skrib_node *first = before ? before->next : para->first_child;
        skrib_siblings_cut(first, stop);
        // The run still ends where next is stop; it joins the new node here.
        for (skrib_node *n = first; n != stop;) {
          // The next node must be read before linking, because linking n as a last child rewrites
          // its own next and the rest of the run would be lost.
          skrib_node *next = n->next;
          run += skrib_node_get_literal(n);
          skrib_node_link_last_child(under, n);
          n = next;
        }
      } else {
        skrib_children_move_under(under, para, before, stop);
        run = literals_under(under);
        // Moving a run is more than joining its ends to a new list: each node in it must also get
        // the new parent.
        for (skrib_node *n = under->first_child; n; n = n->next)
          EXPECT_EQ(n->parent, under);
      }
      const std::string where = std::string(cut ? "cut " : "move ") + std::to_string(c.before) +
                                ".." + std::to_string(c.stop);
      EXPECT_EQ(literals_under(para), c.left) << where;
      EXPECT_EQ(run, c.run) << where;
      // The literals were collected along the next links only. The check adds the links they do
      // not show, namely prev, parent and last_child, for both lists.
      EXPECT_EQ(skrib_node_check(para, nullptr), 0) << where;
      EXPECT_EQ(skrib_node_check(under, nullptr), 0) << where;
      // Between them the two parents hold the four texts, so these two calls release everything
      // from the round.
      skrib_node_free(para);
      skrib_node_free(under);
    }
  }
}

// ---------------------------------------------------------------- checking

TEST(Check, SoundTreeNeedsNoRepair) {
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  tree(doc, {tree(skrib_node_new(SKRIB_NODE_PARAGRAPH), {text("a"), text("b")}),
             skrib_node_new(SKRIB_NODE_THEMATIC_BREAK)});
  Capture cap;
  // The return value counts repairs and each repair writes a line, so a sound tree gives 0 and an
  // empty stream.
  EXPECT_EQ(skrib_node_check(doc, cap.stream), 0);
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(skrib_node_check(nullptr, cap.stream), 0);
  skrib_node_free(doc);
}

// Each corruption is found, reported in one line, and repaired.
TEST(Check, RepairsAndReportsEachBrokenLink) {
  // Direct pointers to the nodes of one tree, so that a case can break a link and the checks can
  // name the right value. The tree is owned through doc.
  struct Fixture {
    skrib_node *doc, *para, *a, *b, *c;
  };
  auto build = [] {
    Fixture f;
    f.doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
    f.para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
    f.a = text("a");
    f.b = text("b");
    f.c = skrib_node_new(SKRIB_NODE_EMPH);
    tree(f.doc, {tree(f.para, {f.a, f.b, f.c})});
    // The positions are all different because the report identifies a node by type and position;
    // 3:4 can only be b. The emph at the end also gives one child a different type name.
    f.para->start_line = 1;
    f.para->start_column = 1;
    f.a->start_line = 1;
    f.a->start_column = 2;
    f.b->start_line = 3;
    f.b->start_column = 4;
    f.c->start_line = 5;
    f.c->start_column = 6;
    return f;
  };
  // Each corruption is a function run on a freshly built tree, and report is the exact text the
  // check must write for it.
  struct Case {
    const char *what;
    void (*corrupt)(Fixture &);
    const char *report;
  };
  // The broken links are parent, prev and last_child, which can be worked out again from
  // first_child and next; those two are left intact. A wrong last_child is reported against the
  // parent that holds it, at 1:1. When one node has two bad links, prev is reported before parent.
  const Case cases[] = {
      {"parent of middle child", [](Fixture &f) { f.b->parent = f.doc; },
       "Invalid 'parent' in node type text at 3:4\n"},
      {"parent of first child", [](Fixture &f) { f.a->parent = nullptr; },
       "Invalid 'parent' in node type text at 1:2\n"},
      {"prev of first child", [](Fixture &f) { f.a->prev = f.c; },
       "Invalid 'prev' in node type text at 1:2\n"},
      {"prev of sibling", [](Fixture &f) { f.c->prev = f.a; },
       "Invalid 'prev' in node type emph at 5:6\n"},
      {"last child", [](Fixture &f) { f.para->last_child = f.b; },
       "Invalid 'last_child' in node type paragraph at 1:1\n"},
      {"unknown type",
       [](Fixture &f) {
         // The check repairs links, not types. The unknown number must merely not stop it, and the
         // report falls back to the name "<unknown>".
         f.c->type = 99;
         f.c->parent = nullptr;
       },
       "Invalid 'parent' in node type <unknown> at 5:6\n"},
      {"two links of one node",
       [](Fixture &f) {
         f.b->prev = nullptr;
         f.b->parent = nullptr;
       },
       "Invalid 'prev' in node type text at 3:4\nInvalid 'parent' in node type text at 3:4\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f = build();
    c.corrupt(f);
    Capture cap;
    int repairs = skrib_node_check(f.doc, cap.stream);
    std::string report = cap.text();
    EXPECT_EQ(report, c.report);
    // Each repair is one line ending in a newline, so counting newlines must give the returned
    // number.
    EXPECT_EQ(repairs, static_cast<int>(std::count(report.begin(), report.end(), '\n')));
    // The full set of links is compared after each case, whichever one was broken, so a repair
    // that fixed one link by spoiling another would show.
    EXPECT_EQ(f.a->parent, f.para);
    EXPECT_EQ(f.b->parent, f.para);
    EXPECT_EQ(f.c->parent, f.para);
    EXPECT_EQ(f.a->prev, nullptr);
    EXPECT_EQ(f.b->prev, f.a);
    EXPECT_EQ(f.c->prev, f.b);
    EXPECT_EQ(f.para->last_child, f.c);
    // A second check finding nothing proves that the first really stored its repairs and did not
    // just report them. The same stream is passed again because it keeps the earlier text.
    EXPECT_EQ(skrib_node_check(f.doc, cap.stream), 0);
    EXPECT_EQ(cap.text(), c.report); // nothing more written
    // Undoes the type change of the unknown-type case, which the check left in place; in the other
    // cases this writes the value already there.
    f.c->type = SKRIB_NODE_EMPH;
    skrib_node_free(f.doc);
  }
}

TEST(Check, NullStreamStillRepairsAndCounts) {
  skrib_node *para = tree(skrib_node_new(SKRIB_NODE_PARAGRAPH), {text("a"), text("b")});
  skrib_node *b = para->last_child;
  b->parent = nullptr;
  // The second break, beside the lost parent of b. Together they must count as 2 repairs even
  // though there is no stream to report them to.
  para->last_child = para->first_child;
  EXPECT_EQ(skrib_node_check(para, nullptr), 2);
  EXPECT_EQ(b->parent, para);
  EXPECT_EQ(para->last_child, b);
  skrib_node_free(para);
}

// The given node's own links are not its subtree's business.
TEST(Check, IgnoresTheRootsOwnLinks) {
  skrib_node *para = tree(skrib_node_new(SKRIB_NODE_PARAGRAPH), {text("a"), text("b")});
  skrib_node *a = para->first_child;
  a->prev = para; // nonsense, but a is the root of this check
  a->parent = nullptr;
  // Both links of a are wrong, yet the result is 0. Callers can therefore check a subtree that is
  // still attached elsewhere, but must not take 0 to mean that the node's own place in its parent
  // is sound.
  EXPECT_EQ(skrib_node_check(a, nullptr), 0);
  EXPECT_EQ(a->prev, para);
  // The links are restored by hand, since the check left them alone and the paragraph is about to
  // be freed with a in its list.
  a->prev = nullptr;
  a->parent = para;
  skrib_node_free(para);
}

// ---------------------------------------------------------------- iterator

TEST(Iterator, EventSequences) {
  // Trees are given as builder functions, so each one exists only during its own row and is freed
  // at the end of it.
  struct Case {
    const char *what;
    skrib_node *(*build)();
    const char *want;
  };
  // Some nodes give an enter event and no exit, and this is decided by type, not by being empty:
  // an empty list, emph or image still gives both. The set is not the same as the leaf predicate,
  // since an html_block is entered without an exit although the predicate answers 0 for it. Code
  // that waits for an exit event must allow for that.
  const Case cases[] = {
      {"document with one paragraph",
       [] {
         return tree(skrib_node_new(SKRIB_NODE_DOCUMENT),
                     {tree(skrib_node_new(SKRIB_NODE_PARAGRAPH), {text("x")})});
       },
       "enter document, enter paragraph, enter text, exit paragraph, exit document, done"},
      {"empty list", [] { return skrib_node_new(SKRIB_NODE_LIST); }, "enter list, exit list, done"},
      {"lone text", [] { return text("x"); }, "enter text, done"},
      {"html block", [] { return skrib_node_new(SKRIB_NODE_HTML_BLOCK); },
       "enter html_block, done"},
      {"empty emph", [] { return skrib_node_new(SKRIB_NODE_EMPH); }, "enter emph, exit emph, done"},
      {"empty custom inline", [] { return skrib_node_new(SKRIB_NODE_CUSTOM_INLINE); },
       "enter custom_inline, exit custom_inline, done"},
      {"leaves of every kind",
       [] {
         skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
         skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
         tree(para, {skrib_node_new(SKRIB_NODE_SOFTBREAK), skrib_node_new(SKRIB_NODE_LINEBREAK),
                     skrib_node_new(SKRIB_NODE_CODE), skrib_node_new(SKRIB_NODE_HTML_INLINE),
                     tree(skrib_node_new(SKRIB_NODE_LINK), {skrib_node_new(SKRIB_NODE_IMAGE)})});
         return tree(doc,
                     {skrib_node_new(SKRIB_NODE_CODE_BLOCK), skrib_node_new(SKRIB_NODE_HTML_BLOCK),
                      para, skrib_node_new(SKRIB_NODE_THEMATIC_BREAK)});
       },
       "enter document, enter code_block, enter html_block, enter paragraph, enter softbreak, "
       "enter linebreak, enter code, enter html_inline, enter link, enter image, exit image, "
       "exit link, exit paragraph, enter thematic_break, exit document, done"},
      {"nested lists",
       [] {
         skrib_node *inner =
             tree(skrib_node_new(SKRIB_NODE_LIST),
                  {skrib_node_new(SKRIB_NODE_ITEM), skrib_node_new(SKRIB_NODE_ITEM)});
         return tree(
             skrib_node_new(SKRIB_NODE_LIST),
             {tree(skrib_node_new(SKRIB_NODE_ITEM), {inner}), skrib_node_new(SKRIB_NODE_ITEM)});
       },
       "enter list, enter item, enter list, enter item, exit item, enter item, exit item, "
       "exit list, exit item, enter item, exit item, exit list, done"},
  };
  for (const Case &c : cases) {
    skrib_node *root = c.build();
    skrib_iter *it = skrib_iter_new(root);
    // A new iterator stands before its first event: no event, no node, only the root. The first
    // node is available after the first call to next.
    EXPECT_EQ(skrib_iter_get_event_type(it), SKRIB_EVENT_NONE);
    EXPECT_EQ(skrib_iter_get_node(it), nullptr);
    EXPECT_EQ(skrib_iter_get_root(it), root);
    EXPECT_EQ(events(it), c.want) << c.what;
    // Being done is a lasting state; asking again gives DONE once more and does not start the walk
    // over.
    EXPECT_EQ(skrib_iter_next(it), SKRIB_EVENT_DONE) << c.what;
    EXPECT_EQ(skrib_iter_get_event_type(it), SKRIB_EVENT_DONE);
    skrib_iter_free(it);
    skrib_node_free(root);
  }
}

TEST(Iterator, NeverLeavesTheRootsSubtree) {
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *para = tree(skrib_node_new(SKRIB_NODE_PARAGRAPH), {text("a")});
  skrib_node *t = text("b");
  // The paragraph gets a parent and a following sibling, so a walk that simply followed the links
  // would have somewhere to escape to.
  tree(doc, {para, skrib_node_new(SKRIB_NODE_PARAGRAPH)});
  // Adds to the text "a" already there. This puts t in the middle, with a sibling on each side
  // that a walk rooted at t must not visit.
  tree(para, {t, text("c")});
  EXPECT_EQ(events_of(para),
            "enter paragraph, enter text, enter text, enter text, exit paragraph, done");
  EXPECT_EQ(events_of(t), "enter text, done");
  skrib_node_free(doc);
}

// The renderers' walk keeps its state in locals; from every node of a
// varied document it must see exactly the iterator's events.
TEST(Iterator, LocalWalkSeesTheIteratorsEvents) {
  // The text mixes headings, quotes, nested and ordered lists, an image, a link, HTML, code, a
  // rule, a hard line break and an empty last item. Containers, empty containers and leaves thus
  // all appear as starting points.
  const char *md = "# h *e*\n\n> - a\n>\n>   b ![i *j*](u)\n\n<div>\nx\n</div>\n\n    code\n\n"
                   "---\n\n1. [l](v) `c`\\\n   d\n2.\n";
  skrib_node *doc = skrib_parse_document(md, strlen(md), SKRIB_OPT_DEFAULT);
  skrib_iter *all = skrib_iter_new(doc);
  int roots = 0;
  while (skrib_iter_next(all) != SKRIB_EVENT_DONE) {
    // Taking only enter events makes each node the root of the comparison exactly once; containers
    // would otherwise come up again on exit.
    if (skrib_iter_get_event_type(all) != SKRIB_EVENT_ENTER)
      continue;
    skrib_node *root = skrib_iter_get_node(all);
    // Node pointer and event are recorded as a pair, so the two walks must agree on the very node
    // and not just on its type. DONE is not recorded in want, so the walk must not pass it to its
    // callback either.
    std::vector<std::pair<skrib_node *, int>> want, got;
    skrib_iter *it = skrib_iter_new(root);
    while (skrib_iter_next(it) != SKRIB_EVENT_DONE)
      want.emplace_back(skrib_iter_get_node(it), skrib_iter_get_event_type(it));
    skrib_iter_free(it);
    skrib_walk(root, [&](skrib_node *n, skrib_event_type e) { got.emplace_back(n, e); });
    EXPECT_EQ(got, want) << skrib_node_get_type_string(root);
    roots++;
  }
  skrib_iter_free(all);
  // Guards against an empty success: if the text parsed to just a few nodes, the comparison would
  // hold without having tested much.
  EXPECT_GT(roots, 20);
  skrib_node_free(doc);
}

TEST(Iterator, ResetContinuesFromTheGivenPosition) {
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *p1 = tree(skrib_node_new(SKRIB_NODE_PARAGRAPH), {text("a")});
  skrib_node *p2 = tree(skrib_node_new(SKRIB_NODE_PARAGRAPH), {text("b")});
  tree(doc, {p1, p2});
  skrib_iter *it = skrib_iter_new(doc);

  // A reset states which event counts as just delivered, and the next call gives the one after it.
  // With the exit of p1 as the current event, the walk goes on with the enter of p2.
  skrib_iter_reset(it, p1, SKRIB_EVENT_EXIT);
  EXPECT_EQ(skrib_iter_get_node(it), p1);
  EXPECT_EQ(skrib_iter_get_event_type(it), SKRIB_EVENT_EXIT);
  EXPECT_EQ(events(it), "enter paragraph, enter text, exit paragraph, exit document, done");

  skrib_iter_reset(it, p2, SKRIB_EVENT_EXIT);
  EXPECT_EQ(events(it), "exit document, done");

  // Having entered p2, the next event is the enter of its first child. The same node given with
  // EXIT, as above, skips its children.
  skrib_iter_reset(it, p2, SKRIB_EVENT_ENTER);
  EXPECT_EQ(skrib_iter_next(it), SKRIB_EVENT_ENTER);
  EXPECT_EQ(skrib_iter_get_node(it), p2->first_child);

  // A text has no exit event of its own, so entering it as the last child leads straight to the
  // exit of its parent.
  skrib_iter_reset(it, p1->first_child, SKRIB_EVENT_ENTER); // a leaf
  EXPECT_EQ(skrib_iter_next(it), SKRIB_EVENT_EXIT);
  EXPECT_EQ(skrib_iter_get_node(it), p1);

  // Back to the beginning after being done.
  skrib_iter_reset(it, doc, SKRIB_EVENT_ENTER);
  EXPECT_EQ(events(it), "enter paragraph, enter text, exit paragraph, enter paragraph, enter text, "
                        "exit paragraph, exit document, done");
  // The iterator can also be put directly into its finished state, with no node, and stays there.
  skrib_iter_reset(it, nullptr, SKRIB_EVENT_DONE);
  EXPECT_EQ(skrib_iter_next(it), SKRIB_EVENT_DONE);
  skrib_iter_free(it);
  skrib_node_free(doc);
}

// The next step is chosen before an event is returned, so a caller may free
// what it has just finished with.
TEST(Iterator, FinishedNodesMayBeFreedDuringTheWalk) {
  CountingAllocator counting;
  auto make = [&](skrib_node_type t) { return skrib_node_new_with_mem(t, &counting.mem); };
  skrib_node *doc = make(SKRIB_NODE_DOCUMENT);
  for (int i = 0; i < 3; i++) {
    skrib_node *para = make(SKRIB_NODE_PARAGRAPH);
    skrib_node_append_child(doc, para);
    for (int j = 0; j < 3; j++)
      skrib_node_append_child(para, make(SKRIB_NODE_TEXT));
    skrib_node_append_child(para, make(SKRIB_NODE_EMPH));
  }
  skrib_iter *it = skrib_iter_new(doc);
  // The iterator takes its own memory from the root's allocator, which is why it has to be freed
  // before the count at the end can reach zero.
  EXPECT_EQ(it->allocator, &counting.mem);
  int freed = 0;
  skrib_event_type ev;
  while ((ev = skrib_iter_next(it)) != SKRIB_EVENT_DONE) {
    skrib_node *n = skrib_iter_get_node(it);
    // Texts give no exit event, so entering one is the last the walk has to do with it and it may
    // go at once.
    bool leaf_entered = ev == SKRIB_EVENT_ENTER && n->type == SKRIB_NODE_TEXT;
    // Other nodes may be freed only on exit. After an empty emph is entered its exit is already
    // chosen as the next step, so freeing it on enter would make the iterator return a freed node.
    // The document is left out because it is the root and is freed after the walk.
    bool left = ev == SKRIB_EVENT_EXIT && n != doc;
    if (leaf_entered || left) {
      // By now the children of an exited node have been freed and have left its list, so this
      // frees one node at a time and none twice.
      skrib_node_free(n);
      freed++;
    }
  }
  // Each of the 3 paragraphs accounts for 5 frees: three texts, one emph and the paragraph itself.
  EXPECT_EQ(freed, 3 * 5); // every text, emph and paragraph
  EXPECT_EQ(doc->first_child, nullptr);
  skrib_iter_free(it);
  skrib_node_free(doc);
  EXPECT_EQ(counting.live_blocks, 0);
}

// The parse relies on this: children added to an empty node just entered
// are not visited, because its exit is already chosen.
TEST(Iterator, ChildrenAddedAfterEnteringAnEmptyNodeAreSkipped) {
  skrib_node *doc =
      tree(skrib_node_new(SKRIB_NODE_DOCUMENT), {skrib_node_new(SKRIB_NODE_PARAGRAPH)});
  skrib_iter *it = skrib_iter_new(doc);
  std::string seen;
  skrib_event_type ev;
  while ((ev = skrib_iter_next(it)) != SKRIB_EVENT_DONE) {
    skrib_node *n = skrib_iter_get_node(it);
    seen += std::string(ev == SKRIB_EVENT_ENTER ? "+" : "-") + skrib_node_get_type_string(n) + " ";
    // The paragraph is still empty when its enter event arrives, so the child is added just after
    // the step to its exit has been settled.
    if (ev == SKRIB_EVENT_ENTER && n->type == SKRIB_NODE_PARAGRAPH)
      skrib_node_append_child(n, text("new"));
  }
  // There is no "+text" here although the text ends up in the tree, as the dump below confirms.
  // Code that wants the new children visited has to reset the iterator or walk them itself.
  EXPECT_EQ(seen, "+document +paragraph -paragraph -document ");
  EXPECT_EQ(dump(doc), "document(paragraph(text \"new\"))");
  skrib_iter_free(it);
  skrib_node_free(doc);
}

TEST(Iterator, NullIteratorIsHarmless) {
  // No root gives no iterator, and the calls below accept that null, so a caller can create, step
  // and free without testing in between.
  EXPECT_EQ(skrib_iter_new(nullptr), nullptr);
  EXPECT_EQ(skrib_iter_next(nullptr), SKRIB_EVENT_NONE);
  EXPECT_EQ(skrib_iter_get_node(nullptr), nullptr);
  EXPECT_EQ(skrib_iter_get_event_type(nullptr), SKRIB_EVENT_NONE);
  EXPECT_EQ(skrib_iter_get_root(nullptr), nullptr);
  skrib_iter_reset(nullptr, nullptr, SKRIB_EVENT_ENTER);
  skrib_iter_free(nullptr);
  skrib_consolidate_text_nodes(nullptr);
}

// ---------------------------------------------------------------- consolidation

skrib_node *text_at(const char *s, int line, int start, int end) {
  skrib_node *n = text(s);
  // The text lies on a single line and both columns are inclusive: "bb" at 2 to 3 covers two
  // characters.
  n->start_line = line;
  n->end_line = line;
  n->start_column = start;
  n->end_column = end;
  return n;
}

TEST(Consolidate, MergesRunsOfSiblings) {
  // Two runs on one line, columns 1 to 3 and 5 to 7, with the emph between them. The emph also
  // holds two texts, to see that merging reaches into nested nodes.
  skrib_node *a = text_at("a", 1, 1, 1), *b = text_at("bb", 1, 2, 3), *c = text_at("c", 1, 5, 5),
             *d = text_at("dd", 1, 6, 7);
  skrib_node *emph = tree(skrib_node_new(SKRIB_NODE_EMPH), {text("x"), text("y")});
  skrib_node *para = tree(skrib_node_new(SKRIB_NODE_PARAGRAPH), {a, b, emph, c, d});
  skrib_consolidate_text_nodes(para);
  EXPECT_EQ(dump(para), "paragraph(text \"abb\" emph(text \"xy\") text \"cdd\")");
  // The first node of a run survives and takes in the others, which are freed. b and d therefore
  // must not be touched after the merge, while pointers to a and c stay good.
  EXPECT_EQ(para->first_child, a);
  EXPECT_EQ(a->length, 3);
  EXPECT_EQ(a->start_line, 1);
  EXPECT_EQ(a->start_column, 1);
  EXPECT_EQ(a->end_line, 1);
  // The start stays that of the first text and the end is taken from the last one: a covered 1 to
  // 1, b covered 2 to 3, so the merged node covers 1 to 3.
  EXPECT_EQ(a->end_column, 3);
  // d was the last child and is gone, so the parent's last_child must have moved back to c.
  EXPECT_EQ(para->last_child, c);
  EXPECT_EQ(c->start_column, 5);
  EXPECT_EQ(c->end_column, 7);
  EXPECT_EQ(skrib_node_check(para, nullptr), 0);
  skrib_node_free(para);
}

TEST(Consolidate, LeavesSeparatedTextsAlone) {
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  // Texts are merged only when directly next to each other under one parent. Here a softbreak
  // separates a from b, and c and d touch in reading order but have different parents.
  skrib_node *p1 = tree(skrib_node_new(SKRIB_NODE_PARAGRAPH),
                        {text("a"), skrib_node_new(SKRIB_NODE_SOFTBREAK), text("b")});
  skrib_node *p2 = tree(skrib_node_new(SKRIB_NODE_PARAGRAPH),
                        {tree(skrib_node_new(SKRIB_NODE_STRONG), {text("c")}), text("d")});
  tree(doc, {p1, p2});
  skrib_node *a = p1->first_child;
  // The address of the text is kept so that the test can tell an untouched node from one rewritten
  // with equal content.
  const unsigned char *a_data = a->data;
  const std::string before = dump(doc);
  skrib_consolidate_text_nodes(doc);
  EXPECT_EQ(dump(doc), before);
  EXPECT_EQ(a->data, a_data); // not even copied
  skrib_node_free(doc);
}

// From a text root the run follows the sibling links past the root.
TEST(Consolidate, TextRootSwallowsFollowingTexts) {
  skrib_node *link = skrib_node_new(SKRIB_NODE_LINK);
  skrib_node *first = text_at("a", 2, 1, 1);
  tree(link, {first, text_at("b", 2, 2, 2), text_at("c", 2, 3, 4),
              tree(skrib_node_new(SKRIB_NODE_EMPH), {text("e"), text("f")}), text("g")});
  // The run starts at the root given here and takes in b and c, then ends at the emph. The texts
  // inside the emph lie outside this root's subtree and stay apart, as does the g after it.
  skrib_consolidate_text_nodes(first);
  EXPECT_EQ(dump(link), "link[](text \"abc\" emph(text \"e\" text \"f\") text \"g\")");
  // The end comes from c, the last text taken in, which covered columns 3 to 4.
  EXPECT_EQ(first->end_column, 4);
  skrib_node_free(link);
}

TEST(Consolidate, EmptyTextsInARun) {
  // Both texts hold a null data pointer with length 0, so the merge has nothing to copy and must
  // still give a valid empty text.
  skrib_node *para = tree(skrib_node_new(SKRIB_NODE_PARAGRAPH), {text(""), text("")});
  skrib_consolidate_text_nodes(para);
  // Empty texts are not dropped: two of them become one, and the paragraph does not end up without
  // children.
  EXPECT_EQ(dump(para), "paragraph(text \"\")");
  EXPECT_EQ(para->first_child->length, 0);
  EXPECT_EQ(skrib_node_get_literal(para->first_child)[0], 0);
  skrib_node_free(para);
}

// Every byte taken through a custom allocator comes back: strings set over
// and over, merged runs, the iterator, the nodes.
TEST(Memory, CustomAllocatorGetsEveryByteBack) {
  CountingAllocator counting;
  auto make = [&](skrib_node_type t) { return skrib_node_new_with_mem(t, &counting.mem); };
  skrib_node *doc = make(SKRIB_NODE_DOCUMENT);
  skrib_node *para = make(SKRIB_NODE_PARAGRAPH);
  skrib_node *code = make(SKRIB_NODE_CODE_BLOCK);
  skrib_node *custom = make(SKRIB_NODE_CUSTOM_BLOCK);
  skrib_node *link = make(SKRIB_NODE_LINK);
  skrib_node *inl = make(SKRIB_NODE_CUSTOM_INLINE);
  tree(doc, {para, code, custom});
  tree(para, {link, inl});
  std::string grow;
  for (int i = 0; i < 50; i++) {
    // Each round makes the string one character longer, from 1 up to 50, so that replaced values
    // differ in size and a wrong byte count would add up.
    grow += static_cast<char>('a' + i % 26);
    skrib_node_set_literal(code, grow.c_str());
    skrib_node_set_fence_info(code, grow.c_str());
    skrib_node_set_url(link, grow.c_str());
    // Sets the title to its own current value, that of the round before, and the next line
    // replaces it; both the self-assignment and the replacement must release exactly one old copy.
    skrib_node_set_title(link, skrib_node_get_title(link));
    skrib_node_set_title(link, grow.c_str());
    skrib_node_set_on_enter(custom, grow.c_str());
    // Switches between an empty and a full value, so the string is released and made anew again
    // and again. The last round, 49, is odd and leaves it set.
    skrib_node_set_on_exit(custom, i % 2 ? grow.c_str() : "");
    skrib_node_set_on_enter(inl, grow.c_str());
    // Clears a string that was not set in the first place; there is nothing to release, and
    // nothing may be allocated.
    skrib_node_set_on_exit(inl, nullptr);
    skrib_node_set_literal(code, skrib_node_get_literal(code));
  }
  for (int run = 0; run < 3; run++) {
    // The line break keeps the texts of one round from merging with those of the round before, so
    // three separate runs remain.
    skrib_node *anchor = make(SKRIB_NODE_LINEBREAK);
    skrib_node_append_child(link, anchor);
    for (int i = 0; i < 20; i++) {
      skrib_node *t = make(SKRIB_NODE_TEXT);
      // Four of the 20 texts are empty, at 0, 5, 10 and 15. An empty literal takes no block, so a
      // run holds 20 nodes but just 16 strings.
      skrib_node_set_literal(t, i % 5 ? "piece " : "");
      skrib_node_append_child(link, t);
    }
  }
  long before = counting.live_blocks;
  skrib_consolidate_text_nodes(doc);
  // Per run, 20 nodes and 16 strings became one node and one string.
  EXPECT_EQ(counting.live_blocks, before - 3 * (20 + 16 - 2));
  std::string pieces;
  // The expected text of one merged run, 16 pieces in a row, as the empty texts add nothing.
  for (int i = 0; i < 16; i++)
    pieces += "piece ";
  const std::string run = "linebreak text \"" + pieces + "\"";
  EXPECT_EQ(dump(link), "link[" + grow + " \"" + grow + "\"](" + run + " " + run + " " + run + ")");
  skrib_node_free(doc);
  EXPECT_EQ(counting.live_blocks, 0);
  EXPECT_EQ(counting.live_bytes, 0);
  // The zero balance above would also hold if the strings had bypassed this allocator. A high
  // total shows that they really went through it.
  EXPECT_GT(counting.total_allocations, 300);
}

// ---------------------------------------------------------------- depth

constexpr int deep_levels = 1000000;

// Filled in by the thread and read only after it has been joined. Fields whose expected value is 0
// start at -1, so a value that was not filled in cannot pass for a good result.
struct DeepResult {
  long events = 0;
  int sound_repairs = -1;
  int corrupt_repairs = -1;
  std::string report;
  long live_after_free = -1;
  long long bytes_after_free = -1;
  bool innermost_text = false;
};

// Builds a million nested emph nodes around one text, walks, checks,
// consolidates and frees it; must fit in a small thread stack.
void *walk_deep_tree(void *arg) {
  // The test's result object is passed as the thread argument. The outcomes are only recorded
  // here, and the test compares them once the thread has ended.
  auto *result = static_cast<DeepResult *>(arg);
  CountingAllocator counting;
  skrib_node *root = skrib_node_new_with_mem(SKRIB_NODE_PARAGRAPH, &counting.mem);
  skrib_node *deepest = root;
  skrib_node *middle = nullptr;
  for (int i = 0; i < deep_levels; i++) {
    skrib_node *emph = skrib_node_new_with_mem(SKRIB_NODE_EMPH, &counting.mem);
    // Builds from the top down, so each new node is appended at the current greatest depth. An
    // ancestry check that climbed to the root for each of these childless nodes would need about
    // deep_levels squared over two steps, some 500 billion, and the test would not finish in
    // reasonable time.
    skrib_node_append_child(deepest, emph);
    deepest = emph;
    // Remembers the emph made in round 500000. It later serves as a wrong parent and as the point
    // where the tree is cut for freeing.
    if (i == deep_levels / 2)
      middle = emph;
  }
  // Two texts side by side at the deepest point, so that consolidation has a run to merge there.
  for (const char *s : {"x", "y"}) {
    skrib_node *t = skrib_node_new_with_mem(SKRIB_NODE_TEXT, &counting.mem);
    skrib_node_set_literal(t, s);
    skrib_node_append_child(deepest, t);
  }

  skrib_iter *it = skrib_iter_new(root);
  while (skrib_iter_next(it) != SKRIB_EVENT_DONE)
    result->events++;
  skrib_iter_free(it);

  result->sound_repairs = skrib_node_check(root, nullptr);
  // The text "x" now names an ancestor half a million levels up as its parent, a real node but the
  // wrong one. The check has to reach the bottom to find it, and has to repair it before the steps
  // below rely on the link.
  deepest->first_child->parent = middle;
  char *buf = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buf, &size);
  result->corrupt_repairs = skrib_node_check(root, out);
  // Closing completes the buffer, so buf and size may be read only after this line; the buffer is
  // then freed separately.
  fclose(out);
  result->report.assign(buf, size);
  free(buf);

  skrib_consolidate_text_nodes(root);
  // The one-child test comes first and shows that the second text is gone; only then is the merged
  // literal compared.
  result->innermost_text = deepest->first_child == deepest->last_child &&
                           strcmp(skrib_node_get_literal(deepest->first_child), "xy") == 0;

  // Freeing the middle must also detach it from the emph above, or freeing the root would run into
  // released nodes. Each of the two calls has about half a million levels to take down.
  skrib_node_free(middle); // from the middle first, then the rest
  skrib_node_free(root);
  result->live_after_free = counting.live_blocks;
  result->bytes_after_free = counting.live_bytes;
  return nullptr;
}

TEST(Depth, MillionLevelsInASmallStack) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 256 KiB spread over a million levels is about a quarter of a byte per level, so a function
  // that called itself once per level would overflow this stack long before the bottom. Walking,
  // checking, merging and freeing must do without recursion in the depth.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  // Lives on the stack of the test, which is sound because the thread is joined before the
  // function goes on to read it.
  DeepResult result;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, walk_deep_tree, &result), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  // Each emph and the paragraph are entered and exited, the texts entered.
  EXPECT_EQ(result.events, 2L * (deep_levels + 1) + 2);
  // The check on the untouched tree must find nothing; only the parent link broken afterwards may
  // count, and it counts once.
  EXPECT_EQ(result.sound_repairs, 0);
  EXPECT_EQ(result.corrupt_repairs, 1);
  // The position reads 0:0 because the nodes were built by hand and new nodes start with zero
  // positions.
  EXPECT_EQ(result.report, "Invalid 'parent' in node type text at 0:0\n");
  EXPECT_TRUE(result.innermost_text);
  // Both totals were read after the two frees, inside the thread, where the allocator itself
  // lives.
  EXPECT_EQ(result.live_after_free, 0);
  EXPECT_EQ(result.bytes_after_free, 0);
}

} // namespace
