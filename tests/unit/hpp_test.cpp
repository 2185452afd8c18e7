// The C++ layer: ownership, views, ranges and options over the C calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "skrib.hpp"
#include "test_support.h"

using skrib_test::CountingAllocator;

namespace {

// The tests count on this shape: exactly two headings, a list as the last block, and quotes that
// smart punctuation can change. It is 50 bytes long, which matters where it is fed in pieces of
// three.
const std::string sample = "# One\n\nSome *text* and \"quotes\".\n\n## Two\n\n- a\n- b\n";

// The C iterator's events, for comparison with the range.
std::vector<std::pair<skrib_event_type, skrib_node *>> c_events(skrib_node *root) {
  // The pairs hold borrowed node pointers, so a result is only good while the tree under root is
  // alive. Freeing the iterator does not affect them.
  std::vector<std::pair<skrib_event_type, skrib_node *>> out;
  skrib_iter *it = skrib_iter_new(root);
  skrib_event_type ev;
  // The DONE event ends the loop before anything is stored, so the list holds just ENTER and EXIT
  // events and can be compared directly with what a range-for loop yields.
  while ((ev = skrib_iter_next(it)) != SKRIB_EVENT_DONE)
    out.emplace_back(ev, skrib_iter_get_node(it));
  skrib_iter_free(it);
  return out;
}

// Takes a string rendered from a default-allocator tree.
std::string take(char *rendered) {
  // The text is copied before the buffer is released. Plain free() matches only the default
  // allocator, so a string rendered from a tree built on a CountingAllocator must not come through
  // here. The pointer must not be null, because std::string is built from it.
  std::string s = rendered;
  free(rendered);
  return s;
}

// Takes the raw option bits, as the C call does, so callers holding a skrib::options pass
// opts.bits(). Since it ends in take(), root must belong to a default-allocator tree.
std::string c_html(skrib_node *root, int options) { return take(skrib_render_html(root, options)); }

TEST(HppTest, OptionsNameTheBits) {
  struct Case {
    // Each row builds its options through the chained setters and names the C bits they must
    // equal. The rows that pass false check that a setter can clear its own bit and leave the
    // others: smart, then unsafe, then smart(false) leaves only the raw HTML bit.
    skrib::options opts;
    int bits;
  } cases[] = {
      {skrib::options{}, SKRIB_OPT_DEFAULT},
      {skrib::options{}.sourcepos(), SKRIB_OPT_SOURCEPOS},
      {skrib::options{}.hard_breaks(), SKRIB_OPT_HARD_BREAKS},
      {skrib::options{}.no_breaks(), SKRIB_OPT_NO_BREAKS},
      {skrib::options{}.validate_utf8(), SKRIB_OPT_CHECK_UTF8},
      {skrib::options{}.smart(), SKRIB_OPT_SMART_PUNCT},
      {skrib::options{}.unsafe(), SKRIB_OPT_RAW_HTML},
      {skrib::options{}.smart().unsafe().smart(false), SKRIB_OPT_RAW_HTML},
      {skrib::options{}.sourcepos() | skrib::options{}.smart(),
       SKRIB_OPT_SOURCEPOS | SKRIB_OPT_SMART_PUNCT},
      {skrib::options(SKRIB_OPT_HARD_BREAKS).hard_breaks(false), SKRIB_OPT_DEFAULT},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.opts.bits(), c.bits);
  // Being constexpr, this compiles only if the default constructor and both setters can run at
  // compile time; has() is then tested in the static_assert.
  constexpr skrib::options compile_time = skrib::options{}.smart().sourcepos();
  static_assert(compile_time.has(SKRIB_OPT_SMART_PUNCT) && !compile_time.has(SKRIB_OPT_RAW_HTML));
  // The wrapper must add no storage to the int it carries.
  static_assert(sizeof(skrib::options) == sizeof(int));
}

// Detects whether skrib::events accepts a T. The primary template answers false; the
// specialization below is chosen only when the call in its decltype is well formed. The value
// category is part of T: document& stands for a named handle, plain document for a temporary.
template <class T, class = void> struct can_walk : std::false_type {};
template <class T>
struct can_walk<T, std::void_t<decltype(skrib::events(std::declval<T>()))>> : std::true_type {};

TEST(HppTest, HandlesAreMoveOnlyAndViewsAreSmall) {
  // Walking a temporary document would walk freed nodes.
  static_assert(can_walk<skrib::document &>::value && can_walk<skrib::node>::value);
  static_assert(!can_walk<skrib::document>::value);
  // A plain document as the argument type means construction from an rvalue, so an iterator cannot
  // be made from a temporary handle, while the lvalue form on the next line is allowed.
  static_assert(!std::is_constructible_v<skrib::iter, skrib::document>);
  static_assert(std::is_constructible_v<skrib::iter, skrib::document &>);
  static_assert(!std::is_copy_constructible_v<skrib::document>);
  static_assert(!std::is_copy_constructible_v<skrib::parser>);
  static_assert(!std::is_copy_constructible_v<skrib::iter>);
  static_assert(!std::is_copy_constructible_v<skrib::rendered>);
  static_assert(std::is_nothrow_move_constructible_v<skrib::document>);
  static_assert(std::is_trivially_copyable_v<skrib::node>);
  // A view is two pointers wide and trivially copyable, so passing it by value is cheap. Adding a
  // field to it would break this assertion.
  static_assert(sizeof(skrib::node) == 2 * sizeof(void *));
}

TEST(HppTest, ParseAndRenderMatchTheCCalls) {
  skrib::options opts = skrib::options{}.smart();
  skrib::document doc = skrib::parse(sample, opts);
  // ASSERT rather than EXPECT, because the lines below use the root and would be meaningless on an
  // empty handle.
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc.root().type(), SKRIB_NODE_DOCUMENT);
  // The same options go to the parse above and to this rendering. The one-call form on the next
  // line has to apply them to both stages to reach the same text.
  EXPECT_EQ(skrib::to_html(doc, opts), c_html(doc.get(), opts.bits()));
  EXPECT_EQ(skrib::markdown_to_html(sample, opts), c_html(doc.get(), opts.bits()));
  EXPECT_NE(skrib::to_html(doc).find("<h1>One</h1>"), std::string::npos);

  // Every format goes to its own renderer.
  struct Case {
    skrib::format f;
    // The expected text is made by the C renderers while the table is built, with options 0 and,
    // where the call takes a width, 10. The loop passes the equivalent {} and 10 through the
    // wrapper.
    std::string want;
  } cases[] = {
      {skrib::format::xml, take(skrib_render_xml(doc.get(), 0))},
      {skrib::format::commonmark, take(skrib_render_commonmark(doc.get(), 0, 10))},
      {skrib::format::man, take(skrib_render_man(doc.get(), 0, 10))},
      {skrib::format::latex, take(skrib_render_latex(doc.get(), 0, 10))},
  };
  for (const Case &c : cases) {
    skrib::rendered r = skrib::render(doc, c.f, {}, 10);
    EXPECT_EQ(r.view(), c.want);
    EXPECT_EQ(r.size(), c.want.size());
  }
  // The named shortcuts must agree with render() both with their default arguments and, for man,
  // with an explicit width of 10.
  EXPECT_EQ(skrib::to_xml(doc), skrib::render(doc, skrib::format::xml).str());
  EXPECT_EQ(skrib::to_man(doc, {}, 10), skrib::render(doc, skrib::format::man, {}, 10).str());
  EXPECT_EQ(skrib::to_latex(doc), skrib::render(doc, skrib::format::latex).str());
  EXPECT_EQ(skrib::to_commonmark(doc), skrib::render(doc, skrib::format::commonmark).str());

  // A default view has no data pointer at all.
  skrib::document empty = skrib::parse(std::string_view());
  // A null pointer with length zero counts as empty input, not as a failure: the handle is valid
  // and its root simply has no children.
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty.root().first_child());
  EXPECT_EQ(skrib::to_html(empty), "");
  EXPECT_EQ(skrib::markdown_to_html(std::string_view()), "");
  skrib::parser p;
  p.feed(std::string_view());
  EXPECT_FALSE(p.finish().root().first_child());
}

TEST(HppTest, EventRangeFollowsTheIterator) {
  skrib::document doc = skrib::parse(sample);
  std::vector<std::pair<skrib_event_type, skrib_node *>> seen;
  int headings = 0;
  for (auto [event, node] : skrib::events(doc)) {
    seen.emplace_back(event, node.get());
    if (event == SKRIB_EVENT_ENTER && node.type() == SKRIB_NODE_HEADING)
      headings++;
  }
  // Nodes are compared by address, so this demands the same events in the same order on the very
  // same nodes, not just an equal-looking tree.
  EXPECT_EQ(seen, c_events(doc.get()));
  EXPECT_EQ(headings, 2);
  EXPECT_EQ(seen.front(), std::make_pair(SKRIB_EVENT_ENTER, doc.get()));
  EXPECT_EQ(seen.back(), std::make_pair(SKRIB_EVENT_EXIT, doc.get()));

  // A walk of a subtree stays inside it; a walk of no tree is empty.
  skrib::node list = doc.root().last_child();
  // The sample ends with its bullet list, so the last child is the list. The subtree walk below
  // relies on that.
  ASSERT_EQ(list.type(), SKRIB_NODE_LIST);
  std::vector<std::pair<skrib_event_type, skrib_node *>> sub;
  for (auto [event, node] : skrib::events(list))
    sub.emplace_back(event, node.get());
  EXPECT_EQ(sub, c_events(list.get()));
  int none = 0;
  for (auto e : skrib::events(skrib::node())) {
    (void)e;
    none++;
  }
  EXPECT_EQ(none, 0);

  // The owning iterator: reset to the exit of the first heading continues
  // with its next sibling.
  skrib::iter it(doc);
  skrib::node first = doc.root().first_child();
  // After the reset the iterator stands as if it had just reported leaving the first heading, so
  // next() enters the paragraph that follows it. The root of the walk stays the document even
  // though the position was moved.
  it.reset(first, SKRIB_EVENT_EXIT);
  EXPECT_EQ(it.next(), SKRIB_EVENT_ENTER);
  EXPECT_EQ(it.current(), first.next());
  EXPECT_EQ(it.event(), SKRIB_EVENT_ENTER);
  EXPECT_EQ(it.root(), doc.root());
}

TEST(HppTest, NavigationAndAccessors) {
  skrib::document doc =
      skrib::parse("## Head\n\n3. x\n4. y\n\n```c\nint a;\n```\n\n[l](/u \"t\")\n");
  std::vector<skrib_node_type> types;
  // The children range covers direct children only: the list items and inline nodes do not appear
  // in types, and each child reports the document root as its parent.
  for (skrib::node child : doc.root().children()) {
    types.push_back(child.type());
    EXPECT_EQ(child.parent(), doc.root());
  }
  EXPECT_EQ(types, (std::vector<skrib_node_type>{SKRIB_NODE_HEADING, SKRIB_NODE_LIST,
                                                 SKRIB_NODE_CODE_BLOCK, SKRIB_NODE_PARAGRAPH}));

  skrib::node heading = doc.root().first_child();
  EXPECT_EQ(heading.heading_level(), 2);
  EXPECT_EQ(heading.type_string(), "heading");
  EXPECT_TRUE(heading.is_block());
  EXPECT_EQ(heading.first_child().literal(), "Head");
  EXPECT_TRUE(heading.first_child().is_inline());
  skrib::node list = heading.next();
  EXPECT_EQ(list.list_kind(), SKRIB_ORDERED_LIST);
  EXPECT_EQ(list.list_start(), 3);
  EXPECT_EQ(list.list_delim(), SKRIB_PERIOD_DELIM);
  EXPECT_TRUE(list.list_tight());
  skrib::node code = list.next();
  EXPECT_EQ(code.fence_info(), "c");
  EXPECT_EQ(code.literal(), "int a;\n");
  EXPECT_TRUE(code.is_leaf());
  skrib::node link = doc.root().last_child().first_child();
  EXPECT_EQ(link.url(), "/u");
  EXPECT_EQ(link.title(), "t");
  // The link is the first inline in its paragraph, so it has no previous sibling, and that absence
  // compares equal to a default-constructed view.
  EXPECT_EQ(link.previous(), skrib::node());
  EXPECT_EQ(heading.start_line(), 1);
  EXPECT_EQ(heading.start_column(), 1);
  EXPECT_EQ(heading.end_line(), 1);
  // Positions count from 1 and the end is inclusive: "## Head" has seven characters, so it runs
  // from column 1 to column 7.
  EXPECT_EQ(heading.end_column(), 7);

  // A null view is as safe as a NULL node in the C calls.
  skrib::node nothing;
  EXPECT_FALSE(nothing);
  EXPECT_EQ(nothing.literal(), "");
  EXPECT_EQ(nothing.url(), "");
  EXPECT_FALSE(nothing.first_child());
  // Setters report failure through their result. On a null view there is nothing to change, so the
  // answer is false.
  EXPECT_FALSE(nothing.set_literal("x"));

  // Setters: NUL-terminated text, copied by the tree.
  std::string info = "python";
  EXPECT_TRUE(code.set_fence_info(info));
  // Overwriting the caller's string after the call shows that the node kept its own copy.
  info = "changed";
  EXPECT_EQ(code.fence_info(), "python");
  EXPECT_TRUE(link.set_url("/v"));
  EXPECT_TRUE(link.set_title(std::string("T")));
  EXPECT_FALSE(link.set_heading_level(3)) << "wrong node type";
  EXPECT_TRUE(heading.set_heading_level(3));
  EXPECT_TRUE(list.set_list_start(7));
  EXPECT_TRUE(list.set_list_tight(false));
  EXPECT_TRUE(list.set_list_delim(SKRIB_PAREN_DELIM));
  EXPECT_TRUE(list.set_list_kind(SKRIB_BULLET_LIST));
  int tag = 0;
  EXPECT_TRUE(link.set_user_data(&tag));
  // User data comes back as the same address that was stored; nothing here reads through it.
  EXPECT_EQ(link.user_data(), &tag);
  EXPECT_EQ(list.list_kind(), SKRIB_BULLET_LIST);
  // Rendering after the edits shows that they reached the tree itself and not just the views: the
  // heading is now level 3, and the code class comes from the new info string.
  std::string html = skrib::to_html(doc);
  EXPECT_NE(html.find("<h3>Head</h3>"), std::string::npos) << html;
  EXPECT_NE(html.find("<pre><code class=\"language-python\">"), std::string::npos) << html;
  EXPECT_NE(html.find("href=\"/v\" title=\"T\""), std::string::npos) << html;
}

TEST(HppTest, EditsMoveOwnershipOnlyWhenAccepted) {
  // Declared outside the inner block so that it outlives the handles using it, and so that the
  // count is read only after they have all been destroyed.
  CountingAllocator counting;
  {
    skrib::document doc = skrib::parse("para\n", {}, &counting.mem);
    skrib::node root = doc.root();

    skrib::document quote(SKRIB_NODE_BLOCK_QUOTE, &counting.mem);
    // std::move only offers the node. Whether ownership passed is told by the result and by the
    // handle, which is empty after success and still full after a refusal.
    EXPECT_TRUE(root.append_child(std::move(quote)));
    EXPECT_FALSE(quote) << "the tree owns it now";
    EXPECT_EQ(root.last_child().type(), SKRIB_NODE_BLOCK_QUOTE);

    // Refused by the tree's rules: the handle keeps the node.
    skrib::document text(SKRIB_NODE_TEXT, &counting.mem);
    // A text node is inline, so the document root refuses it, but a paragraph can take it. The
    // same handle is used for both attempts, which shows that a refusal leaves it usable.
    EXPECT_TRUE(text.root().set_literal("t"));
    EXPECT_FALSE(root.append_child(std::move(text)));
    EXPECT_TRUE(text);
    // Refused because the node comes from another allocator.
    skrib::document foreign(SKRIB_NODE_PARAGRAPH);
    EXPECT_FALSE(root.prepend_child(std::move(foreign)));
    EXPECT_TRUE(foreign);
    // Accepted into a paragraph.
    skrib::node para = root.first_child();
    EXPECT_TRUE(para.first_child().insert_before(std::move(text)));
    EXPECT_EQ(para.first_child().literal(), "t");

    skrib::document rule(SKRIB_NODE_THEMATIC_BREAK, &counting.mem);
    skrib::document heading(SKRIB_NODE_HEADING, &counting.mem);
    // With this and the next insertion the root holds heading, paragraph, thematic break and block
    // quote, in that order.
    EXPECT_TRUE(para.insert_after(std::move(rule)));
    EXPECT_TRUE(root.prepend_child(std::move(heading)));

    // Replacing hands back the old node; unlinking hands back the node.
    skrib::document code(SKRIB_NODE_CODE_BLOCK, &counting.mem);
    skrib::document old = para.replace(std::move(code));
    ASSERT_TRUE(old);
    // The view para still points at the replaced node, which is now owned by old instead of the
    // tree.
    EXPECT_EQ(old.get(), para.get());
    EXPECT_FALSE(old.root().parent());
    // The refused text node was created as a temporary and still has to be freed; the block count
    // at the end of the test would reveal a leak.
    skrib::document failed = old.root().replace(skrib::document(SKRIB_NODE_TEXT, &counting.mem));
    EXPECT_FALSE(failed) << "a node without a parent cannot be replaced";
    // The last child is the block quote added first. With it gone and the paragraph replaced by
    // the code block, three children remain: heading, code block, thematic break.
    skrib::document detached = root.last_child().unlink();
    EXPECT_EQ(detached.root().type(), SKRIB_NODE_BLOCK_QUOTE);
    // The root has an owner already; unlinking it gives no second one.
    EXPECT_FALSE(root.unlink());

    std::vector<skrib_node_type> types;
    for (skrib::node child : root.children())
      types.push_back(child.type());
    EXPECT_EQ(types, (std::vector<skrib_node_type>{SKRIB_NODE_HEADING, SKRIB_NODE_CODE_BLOCK,
                                                   SKRIB_NODE_THEMATIC_BREAK}));
    EXPECT_EQ(skrib::check(root), 0);

    // Moving a handle frees what the target held.
    detached = std::move(old);
    // The assignment frees the block quote that detached was holding and gives it the old
    // paragraph, leaving old empty.
    EXPECT_FALSE(old);
  }
  EXPECT_EQ(counting.live_blocks, 0) << "every node was freed exactly once";
}

// A view need not end where its text is terminated: the setter must take
// exactly its bytes, short or long.
TEST(HppTest, SettersTakeViews) {
  skrib::document doc = skrib::parse("[l](/u)\n\n```\ncode\n```\n");
  skrib::node link = doc.root().first_child().first_child();
  skrib::node code = doc.root().last_child();
  const std::string buffer = "/target and more text after it";
  const std::string long_text(1000, 'x');

  // Bytes 0 to 6 of the buffer are "/target" and bytes 8 to 10 are "and". A setter that read on to
  // the terminator would pick up the rest of the sentence.
  EXPECT_TRUE(link.set_url(std::string_view(buffer).substr(0, 7)));
  EXPECT_EQ(link.url(), "/target");
  EXPECT_TRUE(link.set_title(std::string_view(buffer).substr(8, 3)));
  EXPECT_EQ(link.title(), "and");
  // The view starts at the second byte and stops 299 bytes before the end of the 1000, so reading
  // to the terminator would give 999 characters instead of 700.
  EXPECT_TRUE(code.set_literal(std::string_view(long_text).substr(1, 700)));
  EXPECT_EQ(code.literal(), long_text.substr(1, 700));
  EXPECT_TRUE(code.set_fence_info(std::string_view("rust-and-more", 4)));
  EXPECT_EQ(code.fence_info(), "rust");
  EXPECT_TRUE(code.set_fence_info(buffer)) << "a std::string converts to a view";
  EXPECT_EQ(code.fence_info(), buffer);
  // An empty view unsets the property, as "" does in the C call.
  EXPECT_TRUE(link.set_title(std::string_view()));
  EXPECT_EQ(link.title(), "");
  // A null pointer needs its own handling, since building a std::string_view from a null char
  // pointer is undefined.
  EXPECT_TRUE(link.set_title(nullptr));
  // The wrong node type is refused whatever the length.
  EXPECT_FALSE(code.set_url(std::string_view(long_text)));
  EXPECT_FALSE(skrib::node().set_literal(std::string_view("x")));

  skrib::owned_node custom(SKRIB_NODE_CUSTOM_BLOCK);
  // The length of 5 cuts off the trailing plus sign, so only "<div>" may be stored.
  EXPECT_TRUE(custom.root().set_on_enter(std::string_view("<div>+", 5)));
  EXPECT_TRUE(custom.root().set_on_exit(std::string_view(long_text)));
  EXPECT_EQ(custom.root().on_enter(), "<div>");
  EXPECT_EQ(custom.root().on_exit(), long_text);
  EXPECT_NE(skrib::to_html(doc).find("<a href=\"/target\">"), std::string::npos);
}

// A node made to be inserted, or taken out of a tree, is an owned node; a
// document is what the parsers give. Either converts to the other.
TEST(HppTest, OwnedNodesAreNotDocuments) {
  using unlinked = decltype(std::declval<skrib::node>().unlink());
  using replaced = decltype(std::declval<skrib::node>().replace(std::declval<skrib::owned_node>()));
  static_assert(std::is_same_v<unlinked, skrib::owned_node>);
  static_assert(std::is_same_v<replaced, skrib::owned_node>);
  static_assert(std::is_same_v<decltype(skrib::parse("")), skrib::document>);
  static_assert(std::is_convertible_v<skrib::owned_node &&, skrib::document>);
  // Insertion calls can thus take a moved document as well as an owned node, as the edits in the
  // previous ownership test do.
  static_assert(std::is_convertible_v<skrib::document &&, skrib::owned_node &&>);
  static_assert(!std::is_copy_constructible_v<skrib::owned_node>);
  static_assert(std::is_nothrow_move_constructible_v<skrib::owned_node>);
  static_assert(!can_walk<skrib::owned_node>::value && can_walk<skrib::owned_node &>::value);
  static_assert(!std::is_constructible_v<skrib::iter, skrib::owned_node>);

  CountingAllocator counting;
  {
    skrib::document doc = skrib::parse("para\n", {}, &counting.mem);
    skrib::node para = doc.root().first_child();
    skrib::owned_node text(SKRIB_NODE_TEXT, &counting.mem);
    EXPECT_TRUE(text.root().set_literal(std::string_view(" added")));
    EXPECT_TRUE(para.append_child(std::move(text)));
    EXPECT_FALSE(text);
    // The appended text node follows the parsed one inside the same paragraph, so "para" and "
    // added" render as one run.
    EXPECT_EQ(skrib::to_html(doc), "<p>para added</p>\n");

    skrib::owned_node taken = para.unlink();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken.allocator(), &counting.mem);
    // An unlinked paragraph can be rendered on its own and keeps both of its text children.
    EXPECT_EQ(skrib::to_html(taken), "<p>para added</p>\n");
    EXPECT_TRUE(doc.root().append_child(std::move(taken)));
    // A document handle can hold what an owned node held, and be inserted.
    skrib::document again = doc.root().first_child().unlink();
    EXPECT_EQ(again.root().type(), SKRIB_NODE_PARAGRAPH);
    EXPECT_TRUE(doc.root().prepend_child(std::move(again)));
    EXPECT_FALSE(again);
    // The paragraph has left the tree and returned twice by now, so the links are checked once
    // more.
    EXPECT_EQ(skrib::check(doc), 0);
  }
  EXPECT_EQ(counting.live_blocks, 0);
}

TEST(HppTest, CustomAllocatorServesParseAndRendering) {
  CountingAllocator counting;
  std::string html;
  {
    // The 50 bytes arrive in 17 pieces, the last of them two bytes long. The first piece, "# O",
    // already splits a heading, so the parser has to carry unfinished lines from one feed to the
    // next.
    skrib::parser p(skrib::options{}.smart(), &counting.mem);
    // Streamed in pieces that cut lines and the markup apart.
    for (size_t i = 0; i < sample.size(); i += 3)
      p.feed(std::string_view(sample).substr(i, 3));
    skrib::document doc = p.finish();
    EXPECT_FALSE(p.finish()) << "the tree is handed over once";
    p.feed("ignored\n");
    EXPECT_EQ(doc.allocator(), &counting.mem);
    // The live tree already accounts for some blocks, so rendering is measured against this
    // baseline rather than against zero.
    long before = counting.live_blocks;
    {
      skrib::rendered r = skrib::render(doc, skrib::format::html, skrib::options{}.smart());
      // Exactly one extra block means that no working memory of the renderer is left over, only
      // the result.
      EXPECT_EQ(counting.live_blocks, before + 1) << "the result comes from the tree's allocator";
      EXPECT_EQ(r.allocator(), &counting.mem);
      skrib::rendered moved = std::move(r);
      EXPECT_TRUE(r.empty());
      // A moved-from result still gives an empty C string, not a null pointer, so it can be
      // compared and printed.
      EXPECT_EQ(r.c_str(), std::string());
      // Copied into the outer string because moved is destroyed at the end of this block, which
      // brings the count back to the baseline.
      html = moved.str();
    }
    EXPECT_EQ(counting.live_blocks, before);
    skrib::rendered kept = skrib::render(doc, skrib::format::xml);
    // release() passes the buffer to the caller, who must return it through the allocator that
    // made it. Plain free() would not lower the live count.
    char *raw = kept.release();
    EXPECT_TRUE(kept.empty());
    counting.mem.free(raw);
  }
  EXPECT_EQ(counting.live_blocks, 0);
  // The result of the streamed parse must equal that of a single call on the whole text with the
  // default allocator.
  EXPECT_EQ(html, skrib::markdown_to_html(sample, skrib::options{}.smart()));

  // A parser that is never finished frees its document itself.
  {
    skrib::parser unfinished({}, &counting.mem);
    unfinished.feed("# dropped\n");
  }
  EXPECT_EQ(counting.live_blocks, 0);
}

TEST(HppTest, VersionAndFileParsing) {
  EXPECT_EQ(skrib::version(), skrib_version());
  EXPECT_EQ(skrib::version_string(), skrib_version_string());
  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs(sample.c_str(), f);
  // The stream was just written, so it has to be repositioned before it can be read, and parsing
  // must start at its first byte.
  std::rewind(f);
  skrib::document doc = skrib::parse_file(f);
  // The error flag is read before fclose, after which the stream may no longer be used. The caller
  // does the closing; parse_file leaves the stream open.
  EXPECT_FALSE(std::ferror(f));
  std::fclose(f);
  EXPECT_EQ(skrib::to_html(doc), skrib::markdown_to_html(sample));
}

} // namespace
