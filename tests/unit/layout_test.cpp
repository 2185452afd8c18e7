// The layout engine: line-end requests, prefixes, wrapping, the digit rule,
// invalid UTF-8, skipped children and the result's allocator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "render/layout.h"
#include "skrib.h"
#include "test_support.h"

using skrib_test::CountingAllocator;

namespace {

using Script = std::function<void(skrib_layout *)>;

// Writes every character as it is, except that 'T' and U+FFFD in an escaped
// mode come out as "<T>" and "<FFFD>" so tests can see what reached the
// escaper.
void plain_escape(skrib_layout *layout, skrib_escape_mode, int32_t c, unsigned char) {
  // With SKRIB_ESC_NONE this function is not called, so a bare "T" in the output means the text
  // bypassed it and "<T>" means it went through.
  if (c == 'T')
    skrib_layout_put_ascii(layout, "<T>");
  else if (c == 0xFFFD)
    skrib_layout_put_ascii(layout, "<FFFD>");
  else
    skrib_layout_put_char(layout, c);
}

// Runs the script once, on entering the root.
int run_script(skrib_layout *layout, skrib_node *node, skrib_event_type event, int) {
  // The callback sees an enter and an exit for the root, so both tests are needed to run the
  // script only once. The state must point to a Script, because the cast is unchecked.
  if (event == SKRIB_EVENT_ENTER && !node->parent)
    (*static_cast<Script *>(layout->renderer_state))(layout);
  // A nonzero return lets the walk go on into the node's children; record below returns 0 to skip
  // them.
  return 1;
}

// The root has no children, so the output is what the script wrote plus what the engine adds
// itself, such as the final line feed of a document.
std::string render_script(const Script &script, int width = 0,
                          skrib_node_type root_type = SKRIB_NODE_DOCUMENT) {
  skrib_node *root = skrib_node_new(root_type);
  // The renderer state is a non-const pointer, so the const script cannot be passed directly.
  Script copy = script;
  char *s = skrib_layout_render(root, 0, width, plain_escape, run_script, &copy);
  // The result is a separate heap string that outlives the render call, so it is copied before
  // being freed.
  std::string out = s;
  free(s);
  skrib_node_free(root);
  return out;
}

void w(skrib_layout *l, const char *text, bool wrap = true,
       skrib_escape_mode mode = SKRIB_ESC_NONE) {
  skrib_layout_write(l, text, wrap, mode);
}

// These cases run at width 0, which turns wrapping off, so any line break comes from a request or
// from a line feed in the text.
TEST(Layout, RequestsAndPrefixes) {
  struct Case {
    const char *name;
    Script script;
    const char *want;
  };
  const Case cases[] = {
      {"empty document", [](skrib_layout *) {}, "\n"},
      {"request at the start appends nothing",
       [](skrib_layout *l) {
         skrib_layout_blank_line(l);
         w(l, "a");
       },
       "a\n"},
      {"two blank lines make one",
       [](skrib_layout *l) {
         // Requests do not add up: the stronger one stands until the next write carries it out.
         w(l, "a");
         skrib_layout_blank_line(l);
         skrib_layout_blank_line(l);
         w(l, "b");
       },
       "a\n\nb\n"},
      {"line end after blank line changes nothing",
       [](skrib_layout *l) {
         w(l, "a");
         skrib_layout_blank_line(l);
         skrib_layout_newline(l);
         w(l, "b");
       },
       "a\n\nb\n"},
      {"trailing line feed counts",
       [](skrib_layout *l) {
         // The text's own line feed already meets the request, so no second one is added before
         // "x".
         w(l, "code\n", false);
         skrib_layout_newline(l);
         w(l, "x");
       },
       "code\nx\n"},
      {"pending requests dropped at the end",
       [](skrib_layout *l) {
         w(l, "a");
         skrib_layout_blank_line(l);
       },
       "a\n"},
      {"blank line inside a quote carries the marker",
       [](skrib_layout *l) {
         skrib_strbuf_append_cstr(l->line_prefix, "> ");
         w(l, "a");
         skrib_layout_blank_line(l);
         w(l, "b");
         skrib_strbuf_truncate(l->line_prefix, 0);
       },
       "> a\n> \n> b\n"},
      {"blank line after a literal's line feed carries the marker",
       [](skrib_layout *l) {
         // The literal's line feed counts as the first of the two line ends, so only the marked
         // empty line is added.
         skrib_strbuf_append_cstr(l->line_prefix, "> ");
         w(l, "<div>\n", false);
         skrib_layout_blank_line(l);
         w(l, "b");
       },
       "> <div>\n> \n> b\n"},
      {"literal lines each get the prefix",
       [](skrib_layout *l) {
         skrib_strbuf_append_cstr(l->line_prefix, "> ");
         w(l, "a\n\nb", false);
       },
       "> a\n> \n> b\n"},
      {"tight item lowers a blank line",
       [](skrib_layout *l) {
         // The flag is set after "a" but before the request, which is then lowered to a plain line
         // end.
         w(l, "a");
         l->tight_item = true;
         skrib_layout_blank_line(l);
         w(l, "x");
       },
       "a\nx\n"},
      {"spaces at line start dropped, prefix once",
       [](skrib_layout *l) {
         // Both writes begin at the start of a line, since the first leaves nothing behind. The
         // prefix therefore appears once, directly before "b".
         skrib_strbuf_append_cstr(l->line_prefix, "> ");
         w(l, "   ");
         w(l, " b");
       },
       "> b\n"},
      {"unwrappable spaces kept", [](skrib_layout *l) { w(l, "  a  b", false); }, "  a  b\n"},
      {"each invalid byte is one U+FFFD and the text goes on",
       [](skrib_layout *l) {
         // The literal is split because "c" and "d" are hex digits and would otherwise be read as
         // part of the \xFF escape.
         w(l, "ab\xFF"
              "cd");
         // C3 A9 is a complete character and is kept. E2 82 is a three-byte sequence missing its
         // last byte, so its two bytes give two U+FFFD.
         w(l, "-\xC3\xA9\xE2\x82");
       },
       "ab\xEF\xBF\xBD"
       "cd-\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\n"},
      {"escapers get U+FFFD for an invalid byte",
       [](skrib_layout *l) { w(l, "a\xFFT", false, SKRIB_ESC_TEXT); }, "a<FFFD><T>\n"},
      {"escaper sees only non-NONE modes",
       [](skrib_layout *l) {
         w(l, "T", false);
         w(l, "T", false, SKRIB_ESC_TEXT);
       },
       "T<T>\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(render_script(c.script), c.want) << c.name;
}

// The width is a limit in columns that a line may reach but not pass, unless there is no permitted
// break.
TEST(Layout, Wrapping) {
  struct Case {
    const char *name;
    int width;
    Script script;
    const char *want;
  };
  const Case cases[] = {
      {"breaks at the last space", 20, [](skrib_layout *l) { w(l, "aaaa bbbb cccc dddd eeee"); },
       "aaaa bbbb cccc dddd\neeee\n"},
      {"no break before a digit", 5, [](skrib_layout *l) { w(l, "aaaa 1234"); }, "aaaa 1234\n"},
      {"runs of spaces collapse", 0, [](skrib_layout *l) { w(l, "a   b"); }, "a b\n"},
      {"width 0 never wraps", 0, [](skrib_layout *l) { w(l, "aaaa bbbb cccc dddd eeee"); },
       "aaaa bbbb cccc dddd eeee\n"},
      {"no_wrap forbids breaks", 5,
       [](skrib_layout *l) {
         // The flag overrides the wrap argument, which w leaves true here. Nine columns therefore
         // stay on one line despite the width of 5.
         l->no_wrap = true;
         w(l, "aaaa bbbb");
         l->no_wrap = false;
       },
       "aaaa bbbb\n"},
      {"unwrappable text moves with the tail", 10,
       [](skrib_layout *l) {
         // The only break point is the space ending the first write. The second write's spaces are
         // not candidates, so when the line passes 10 columns the whole of "bb bb bbbb" moves
         // down.
         w(l, "aaaa ");
         w(l, "bb bb bbbb", false);
       },
       "aaaa\nbb bb bbbb\n"},
      {"wrapped lines get the prefix", 12,
       [](skrib_layout *l) {
         // The prefix counts towards the width: "> aaaa bbbb" takes 11 of the 12 columns, and
         // another word would make 16.
         skrib_strbuf_append_cstr(l->line_prefix, "> ");
         w(l, "aaaa bbbb cccc dddd eeee");
       },
       "> aaaa bbbb\n> cccc dddd\n> eeee\n"},
      // The column after a wrap counts the moved bytes, so "cc" plus the
      // three bytes of the prefix decide the next break.
      {"column after a wrap", 6,
       [](skrib_layout *l) {
         // "-- cc d" would be 7 columns, so "d" moves down. "-- d e" is exactly 6 and stays whole.
         skrib_strbuf_append_cstr(l->line_prefix, "-- ");
         w(l, "aa bb cc d e");
       },
       "-- aa\n-- bb\n-- cc\n-- d e\n"},
      {"multi-byte characters count one column", 5,
       [](skrib_layout *l) { w(l, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 b"); },
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\nb\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(render_script(c.script, c.width), c.want) << c.name;
}

// A document root ends in a line feed even when empty, but an inline root returns only what was
// written, here possibly an empty string.
TEST(Layout, InlineRootGetsNoFinalLineFeed) {
  EXPECT_EQ(render_script([](skrib_layout *l) { w(l, "x"); }, 0, SKRIB_NODE_EMPH), "x");
  EXPECT_EQ(render_script([](skrib_layout *) {}, 0, SKRIB_NODE_EMPH), "");
}

// Records the events and skips the children of every node named in skip.
struct Recorder {
  // Nodes are matched by pointer, so one of two nodes with the same type can be skipped alone.
  std::vector<skrib_node *> skip;
  std::string events;
};

// The event is logged before the skip list is consulted, so a skipped node still shows its own
// enter and exit.
int record(skrib_layout *layout, skrib_node *node, skrib_event_type event, int) {
  auto *r = static_cast<Recorder *>(layout->renderer_state);
  r->events += event == SKRIB_EVENT_ENTER ? "+" : "-";
  r->events += skrib_node_get_type_string(node);
  r->events += ' ';
  for (skrib_node *n : r->skip)
    if (n == node)
      return 0;
  return 1;
}

TEST(Layout, SkippedChildrenStillDeliverTheExit) {
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node *emph = skrib_node_new(SKRIB_NODE_EMPH);
  skrib_node *text = skrib_node_new(SKRIB_NODE_TEXT);
  skrib_node *empty = skrib_node_new(SKRIB_NODE_STRONG);
  skrib_node *after = skrib_node_new(SKRIB_NODE_PARAGRAPH);
  skrib_node_append_child(doc, para);
  skrib_node_append_child(doc, after);
  skrib_node_append_child(para, emph);
  // This node has no children, which covers skipping where there is nothing to skip.
  skrib_node_append_child(para, empty);
  skrib_node_append_child(emph, text);
  skrib_node_append_child(emph, skrib_node_new(SKRIB_NODE_SOFTBREAK));

  Recorder r;
  // The text node is listed too, but its skipped parent keeps the walk from reaching it.
  r.skip = {emph, empty, text};
  char *s = skrib_layout_render(doc, 0, 0, plain_escape, record, &r);
  free(s);
  EXPECT_EQ(r.events, "+document +paragraph +emph -emph +strong -strong -paragraph +paragraph "
                      "-paragraph -document ");

  // Skipping the root's children still ends with the root's exit.
  Recorder root_only;
  root_only.skip = {doc};
  s = skrib_layout_render(doc, 0, 0, plain_escape, record, &root_only);
  free(s);
  EXPECT_EQ(root_only.events, "+document -document ");
  skrib_node_free(doc);
}

TEST(Layout, ResultComesFromTheRootAllocator) {
  CountingAllocator counting;
  skrib_node *doc = skrib_node_new_with_mem(SKRIB_NODE_DOCUMENT, &counting.mem);
  // The root's own blocks are already counted here, so the later check measures only what
  // rendering leaves behind.
  const long before = counting.live_blocks;
  Script script = [](skrib_layout *l) {
    skrib_strbuf_append_cstr(l->line_prefix, "> ");
    w(l, "aaaa bbbb cccc dddd eeee");
    skrib_strbuf_truncate(l->line_prefix, 0);
  };
  // At width 8 each prefixed word fills its own line, so the count also covers memory used while
  // wrapping.
  char *s = skrib_layout_render(doc, 0, 8, plain_escape, run_script, &script);
  EXPECT_EQ(counting.live_blocks, before + 1); // only the result is left
  // The result must go back through the root's allocator, or the final count would not reach zero.
  counting.mem.free(s);
  skrib_node_free(doc);
  EXPECT_EQ(counting.live_blocks, 0);
}

} // namespace
