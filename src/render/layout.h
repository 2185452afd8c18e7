// The line-oriented layout engine behind the CommonMark, man and LaTeX renderers.
#pragma once

#include <cstdint>

#include "../tree/node.h"
#include "session.h"

enum skrib_escape_mode {
  SKRIB_ESC_NONE = 0,
  SKRIB_ESC_TEXT = 1,
  SKRIB_ESC_LINK_TITLE = 2,
  SKRIB_ESC_LINK_DEST = 3,
};

struct skrib_layout;

// Writes one character in the renderer's escaped form through
// skrib_layout_put_ascii / skrib_layout_put_char. next is the byte after the
// character in the same string, 0 at its end.
using skrib_escape_char_fn = void (*)(skrib_layout *layout, skrib_escape_mode mode,
                                      int32_t code_point, unsigned char next);
// Returns 1 to go into the node's children, 0 to skip them (the next event
// delivered is then the node's exit).
using skrib_render_node_fn = int (*)(skrib_layout *layout, skrib_node *node, skrib_event_type event,
                                     int options);

// Per-item block counters of the man renderer.
struct skrib_item_blocks {
  int count;
  skrib_item_blocks *next;
};

struct skrib_layout {
  int options;
  skrib_mem_allocator *allocator;
  skrib_strbuf *output;
  skrib_strbuf *line_prefix;
  int column;
  int width;
  int pending_newlines; // 0, 1 (line end) or 2 (blank line)
  int break_pos;        // 0: none
  bool at_line_start;
  bool at_content_start;
  bool no_wrap;
  bool tight_item;
  skrib_item_blocks *item_blocks;
  skrib_escape_char_fn escape_char;
  skrib_render_node_fn render_node;
  // Renderer-owned state (running item numbers, enumeration depth, ...).
  void *renderer_state;
  // Whether the prefix has gone out on the current line.
  bool prefix_written;
  // Bytes besides the digits that must not begin a wrapped line, because
  // they would read as markup there; NULL for none.
  const char *no_break_before;
  // A space at this offset of the output or before it is no break point;
  // -1 for none.
  int32_t keep_until;
  // Set by a renderer inside a paragraph: lines that wrapping opens may be
  // lazy continuation lines.
  bool lazy_paragraph;
  // The line that the pending line end opens continues a paragraph and may
  // be a lazy continuation line.
  bool lazy_line;
  // Streaming: output before what the engine and the renderer look at
  // again goes to the sink. hold_from is an offset a renderer needs kept
  // (and sees moved as output goes), -1 for none.
  skrib_render_sink *sink;
  int32_t hold_from;
  bool wrote_any; // some output has been made, flushed or not
};

// A text renderer for a session: its callbacks and its state.
struct skrib_text_renderer {
  skrib_escape_char_fn escape_char;
  skrib_render_node_fn render_node;
  const char *no_break_before;
  void *state;
  void (*release)(void *state, skrib_mem_allocator *mem);
};

// Each text renderer's state for rendering under root (a document, for a
// session), from mem; the renderer may change width (the CommonMark one
// does not wrap hard breaks).
void skrib_commonmark_setup(skrib_text_renderer *r, skrib_mem_allocator *mem, skrib_node *root,
                            int options, int *width);
void skrib_man_setup(skrib_text_renderer *r, skrib_mem_allocator *mem, skrib_node *root,
                     int options, int *width);
// With notes among root's children, or streamed ones, writes their texts
// ahead.
void skrib_latex_setup(skrib_text_renderer *r, skrib_mem_allocator *mem, skrib_node *root,
                       int options, int *width,
                       const struct skrib_streamed_notes *streamed = nullptr);
void skrib_plaintext_setup(skrib_text_renderer *r, skrib_mem_allocator *mem, skrib_node *root,
                           int options, int *width);

// The layout session: open, then the root's own enter, its children's
// subtrees and its exit (or a single subtree), then close. Output goes to
// sink as it is made when sink is not NULL.
void skrib_layout_open(skrib_layout *layout, skrib_mem_allocator *mem, int options, int width,
                       const skrib_text_renderer *renderer, skrib_render_sink *sink);
void skrib_layout_event(skrib_layout *layout, skrib_node *node, skrib_event_type event);
void skrib_layout_walk(skrib_layout *layout, skrib_node *node);
// Ends the text (a block's text ends in a line feed); returns it without a
// sink, else hands the rest on and returns NULL.
char *skrib_layout_close(skrib_layout *layout, bool block_root);

// A paragraph's continuation lines are written without the line prefix once
// the prefix is this long, so that deeply nested containers cost output
// proportional to the input rather than to depth times lines.
constexpr int32_t SKRIB_LAZY_PREFIX_LENGTH = 64;

char *skrib_layout_render(skrib_node *root, int options, int width,
                          skrib_escape_char_fn escape_char, skrib_render_node_fn render_node,
                          void *renderer_state, const char *no_break_before = nullptr);
void skrib_layout_newline(skrib_layout *layout);
void skrib_layout_blank_line(skrib_layout *layout);
void skrib_layout_write(skrib_layout *layout, const char *text, bool wrap, skrib_escape_mode mode);
// The same for the first length bytes of text, which need not end there.
void skrib_layout_write_n(skrib_layout *layout, const char *text, int32_t length, bool wrap,
                          skrib_escape_mode mode);
void skrib_layout_put_ascii(skrib_layout *layout, const char *text);
void skrib_layout_put_char(skrib_layout *layout, int32_t code_point);

// Running list state of a text renderer, so that item numbers and the
// ordered-list depth cost O(1) per event instead of a walk over siblings or
// ancestors. One entry per list entered and not yet left.
struct skrib_list_counter {
  skrib_node *list;
  int32_t next_number;   // number the next item of this list gets
  int32_t ordered_level; // ordered lists among this list and its ancestors
  char bullet;           // free for the renderer: the bullet character it chose
};

struct skrib_list_counters {
  skrib_mem_allocator *allocator;
  skrib_list_counter *entries;
  int32_t count;
  int32_t capacity;
  int32_t base_level; // ordered lists among the strict ancestors of the root
};

// Seeds the stack from root's surroundings, which the walk never visits:
// the ordered lists above it and, for an item root, its place in its list.
void skrib_list_counters_init(skrib_list_counters *counters, skrib_node *root);
void skrib_list_counters_release(skrib_list_counters *counters);
void skrib_list_counters_enter_list(skrib_list_counters *counters, skrib_node *list);
void skrib_list_counters_exit_list(skrib_list_counters *counters, skrib_node *list);
// The entry of the list last entered and not yet left, or NULL.
skrib_list_counter *skrib_list_counters_top(skrib_list_counters *counters);
// The item's number (the list's start plus the items before it); advances
// the list's count, so call it once per item, on entering it.
int32_t skrib_list_counters_enter_item(skrib_list_counters *counters, skrib_node *item);
// The number given to item by the last skrib_list_counters_enter_item.
int32_t skrib_list_counters_item_number(skrib_list_counters *counters, skrib_node *item);
// Ordered lists among list and its ancestors; list must be the one last entered.
int32_t skrib_list_counters_ordered_level(skrib_list_counters *counters, skrib_node *list);
