// The line-oriented layout engine behind the CommonMark, man and LaTeX renderers.
#pragma once

#include <cstdint>

#include "../tree/node.h"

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
using skrib_render_node_fn = int (*)(skrib_layout *layout, skrib_node *node,
                                     skrib_event_type event, int options);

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
  void (*newline)(skrib_layout *layout);
  void (*blank_line)(skrib_layout *layout);
  void (*write)(skrib_layout *layout, const char *text, bool wrap, skrib_escape_mode mode);
  // Renderer-owned state (running item numbers, enumeration depth, ...).
  void *renderer_state;
  // Whether the prefix has gone out on the current line.
  bool prefix_written;
};

char *skrib_layout_render(skrib_node *root, int options, int width,
                          skrib_escape_char_fn escape_char, skrib_render_node_fn render_node,
                          void *renderer_state);
void skrib_layout_newline(skrib_layout *layout);
void skrib_layout_blank_line(skrib_layout *layout);
void skrib_layout_write(skrib_layout *layout, const char *text, bool wrap, skrib_escape_mode mode);
void skrib_layout_put_ascii(skrib_layout *layout, const char *text);
void skrib_layout_put_char(skrib_layout *layout, int32_t code_point);
