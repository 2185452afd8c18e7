// HTML rendering: one pass over the tree into one buffer.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "../foundation/chars.h"
#include "../foundation/escape.h"
#include "../foundation/strbuf.h"
#include "../scanners/scanners.h"
#include "../tree/iter.h"
#include "../tree/pool.h"
#include "emit.h"
#include "note_refs.h"
#include "session.h"
#include "tagfilter.h"

namespace {

using namespace skrib::emit;

constexpr std::string_view raw_html_omitted = "<!-- raw HTML omitted -->";
constexpr std::string_view language_prefix = "language-";
// Used when nothing tells how large the output will be.
constexpr int32_t default_reserve = 256;

struct html_renderer {
  skrib_strbuf out;
  // The image whose alt text is being written, or null.
  skrib_node *described_image;
  bool sourcepos;
  bool hard_breaks;
  bool no_breaks;
  bool safe;
  bool tagfilter;
  int32_t cell_column; // of the next cell in the current table row
  // A note no reference uses, whose subtree is not written, or null.
  const skrib_node *skipped;
  bool notes_open;        // inside the section of notes
  const skrib_node *root; // of the walk, when it is one subtree
  skrib_note_counts notes;
  skrib_render_sink *sink; // streaming: where full buffers go
  // Streaming: the length at which the buffer is handed on, and the pieces
  // long texts are escaped in; both out of reach otherwise.
  int32_t flush_at;
  int32_t piece;
};

// All but the last byte, which cr() reads.
__attribute__((noinline)) void flush(html_renderer &r) {
  skrib_sink_flush(r.sink, &r.out, r.out.length - 1);
}

inline void flush_if_full(html_renderer &r) {
  if (r.out.length >= r.flush_at)
    flush(r);
}

inline void escape_literal(skrib_strbuf *out, const skrib_node *node) {
  if (skrib_node_literal_inline(node))
    skrib_escape_html_short(out, node->data, node->length);
  else
    skrib_escape_html_text(out, node->data, node->length);
}

// Escaping goes byte by byte, so a text may be cut anywhere.
__attribute__((noinline)) void escape_in_pieces(html_renderer &r, const skrib_node *node) {
  const int32_t piece = r.piece;
  for (int32_t at = 0; at < node->length; at += piece) {
    const int32_t n = node->length - at < piece ? node->length - at : piece;
    skrib_escape_html_text(&r.out, node->data + at, n);
    flush_if_full(r);
  }
}

inline void escape_long_literal(html_renderer &r, const skrib_node *node) {
  if (node->length <= r.piece)
    escape_literal(&r.out, node);
  else
    escape_in_pieces(r, node);
}

inline void escape_cstr(skrib_strbuf *out, const unsigned char *s) {
  if (s)
    skrib_escape_html_text(out, s, static_cast<int32_t>(strlen(reinterpret_cast<const char *>(s))));
}

// Starts a block element on a line of its own without ever adding an empty line.
inline void cr(skrib_strbuf *out) {
  if (out->length > 0 && out->data[out->length - 1] != '\n')
    put_byte(out, '\n');
}

void put_sourcepos(html_renderer &r, const skrib_node *node) {
  if (!r.sourcepos)
    return;
  put(&r.out, " data-sourcepos=\"");
  put_positions(&r.out, node);
  put_byte(&r.out, '"');
}

// The destination attribute's value; it stays empty for a refused scheme.
void put_destination(html_renderer &r, const skrib_node *node) {
  const unsigned char *url = node->as.link.url;
  if (!url)
    return;
  if (r.safe && skrib_scan_unsafe_url(url))
    return;
  skrib_escape_href(&r.out, url, static_cast<int32_t>(strlen(reinterpret_cast<const char *>(url))));
}

bool in_tight_list(const skrib_node *paragraph) {
  const skrib_node *parent = paragraph->parent;
  const skrib_node *grandparent = parent ? parent->parent : nullptr;
  return grandparent && grandparent->type == SKRIB_NODE_LIST && grandparent->as.list.list_tight;
}

void render_code_block(html_renderer &r, const skrib_node *node) {
  cr(&r.out);
  put(&r.out, "<pre");
  put_sourcepos(r, node);
  const unsigned char *info = node->as.code.fence_info;
  if (!info || !*info) {
    put(&r.out, "><code>");
  } else {
    put(&r.out, "><code class=\"");
    if (strncmp(reinterpret_cast<const char *>(info), language_prefix.data(),
                language_prefix.size()) != 0)
      put(&r.out, language_prefix);
    int32_t word = 0;
    while (info[word] && !skrib_ascii_is_space(info[word]))
      word++;
    skrib_escape_html_text(&r.out, info, word);
    put(&r.out, "\">");
  }
  escape_long_literal(r, node);
  put(&r.out, "</code></pre>\n");
}

void render_list_start(html_renderer &r, const skrib_node *node) {
  cr(&r.out);
  if (node->as.list.list_type == SKRIB_BULLET_LIST) {
    put(&r.out, "<ul");
  } else if (node->as.list.list_start == 1) {
    put(&r.out, "<ol");
  } else {
    put(&r.out, "<ol start=\"");
    put_int(&r.out, node->as.list.list_start);
    put_byte(&r.out, '"');
  }
  put_sourcepos(r, node);
  put(&r.out, ">\n");
}

void render_soft_break(html_renderer &r) {
  if (r.hard_breaks)
    put(&r.out, "<br />\n");
  else if (r.no_breaks)
    put_byte(&r.out, ' ');
  else
    put_byte(&r.out, '\n');
}

bool is_header_row(const skrib_node *row) {
  return row && row->type == SKRIB_NODE_TABLE_ROW && row->as.table_row.is_header;
}

bool is_body_row(const skrib_node *row) {
  return row && row->type == SKRIB_NODE_TABLE_ROW && !row->as.table_row.is_header;
}

// A run of header rows is the head, a run of other rows a body; a table
// without body rows has no <tbody>.
void render_row_start(html_renderer &r, const skrib_node *row) {
  if (is_header_row(row) && !is_header_row(row->prev))
    put(&r.out, "<thead>\n");
  else if (is_body_row(row) && !is_body_row(row->prev))
    put(&r.out, "<tbody>\n");
  put(&r.out, "<tr");
  put_sourcepos(r, row);
  put(&r.out, ">\n");
  r.cell_column = 0;
}

void render_row_end(html_renderer &r, const skrib_node *row) {
  put(&r.out, "</tr>\n");
  if (is_header_row(row) && !is_header_row(row->next))
    put(&r.out, "</thead>\n");
  else if (is_body_row(row) && !is_body_row(row->next))
    put(&r.out, "</tbody>\n");
}

void render_cell_start(html_renderer &r, const skrib_node *cell) {
  const skrib_node *row = cell->parent;
  put(&r.out, is_header_row(row) ? "<th" : "<td");
  const skrib_node *table = row ? row->parent : nullptr;
  if (table && table->type == SKRIB_NODE_TABLE && r.cell_column < table->as.table.columns) {
    switch (table->as.table.alignments[r.cell_column]) {
    case SKRIB_ALIGN_LEFT:
      put(&r.out, " align=\"left\"");
      break;
    case SKRIB_ALIGN_CENTER:
      put(&r.out, " align=\"center\"");
      break;
    case SKRIB_ALIGN_RIGHT:
      put(&r.out, " align=\"right\"");
      break;
    default:
      break;
    }
  }
  r.cell_column++;
  put_sourcepos(r, cell);
  put_byte(&r.out, '>');
}

bool is_task_item(const skrib_node *item) {
  return item && item->type == SKRIB_NODE_ITEM && item->as.list.task_state != SKRIB_TASK_NONE;
}

void put_checkbox(html_renderer &r, const skrib_node *item) {
  put(&r.out, item->as.list.task_state == SKRIB_TASK_CHECKED
                  ? "<input type=\"checkbox\" checked=\"\" disabled=\"\" />"
                  : "<input type=\"checkbox\" disabled=\"\" />");
}

// The box opens the item's first paragraph, or the item itself when that
// is something else.
void put_task_box(html_renderer &r, const skrib_node *node) {
  if (node->type == SKRIB_NODE_ITEM) {
    if (is_task_item(node) &&
        !(node->first_child && node->first_child->type == SKRIB_NODE_PARAGRAPH))
      put_checkbox(r, node);
    return;
  }
  if (!node->prev && is_task_item(node->parent)) {
    put_checkbox(r, node->parent);
    if (node->first_child)
      put_byte(&r.out, ' ');
  }
}

void put_raw_html(html_renderer &r, const skrib_node *node) {
  if (r.safe)
    put(&r.out, raw_html_omitted);
  else if (r.tagfilter)
    skrib_put_filtered_html(&r.out, node->data, node->length);
  else
    put_bytes(&r.out, node->data, node->length);
}

bool is_numbered_note(const skrib_node *node) { return skrib_is_numbered_note(node); }

void put_note_anchor(skrib_strbuf *out, const char *prefix, int32_t number, int32_t k) {
  put(out, prefix);
  put_int(out, number);
  if (k >= 2) {
    put_byte(out, '-');
    put_int(out, k);
  }
}

void render_footnote_reference(html_renderer &r, const skrib_node *ref) {
  skrib_strbuf *out = &r.out;
  const int32_t n = ref->as.footnote.number;
  const int32_t k = ++skrib_note_counts_at(&r.notes, n)->seen;
  put(out, "<sup class=\"footnote-ref\"><a href=\"#fn-");
  put_int(out, n);
  put(out, "\" id=\"");
  put_note_anchor(out, "fnref-", n, k);
  put(out, "\">");
  put_int(out, n);
  put(out, "</a></sup>");
}

// One link back to each reference, parted by spaces.
void put_back_links(skrib_strbuf *out, const skrib_node *note, int32_t total) {
  const int32_t n = note->as.footnote.number;
  for (int32_t k = 1; k <= total; k++) {
    if (k > 1)
      put_byte(out, ' ');
    put(out, "<a href=\"#");
    put_note_anchor(out, "fnref-", n, k);
    put(out, "\" class=\"footnote-backref\">\xE2\x86\xA9");
    if (k > 1) {
      put(out, "<sup>");
      put_int(out, k);
      put(out, "</sup>");
    }
    put(out, "</a>");
  }
}

// Numbered notes stand together at the end of the document: the first
// opens the section, the last closes it. Written one by one, a note is
// freed before the next is written, so the open section is remembered.
void render_note_start(html_renderer &r, const skrib_node *note) {
  if (!is_numbered_note(note)) {
    r.skipped = note;
    return;
  }
  cr(&r.out);
  if (!r.notes_open) {
    put(&r.out, "<section class=\"footnotes\">\n<ol>\n");
    skrib_note_counts_begin_section(&r.notes, note, r.root);
  }
  r.notes_open = true;
  put(&r.out, "<li id=\"fn-");
  put_int(&r.out, note->as.footnote.number);
  put(&r.out, "\">\n");
}

void render_note_end(html_renderer &r, const skrib_node *note) {
  const skrib_node *last = note->last_child;
  const int32_t total = skrib_note_counts_total(&r.notes, note->as.footnote.number);
  if ((!last || last->type != SKRIB_NODE_PARAGRAPH) && total > 0) {
    cr(&r.out);
    put(&r.out, "<p>");
    put_back_links(&r.out, note, total);
    put(&r.out, "</p>\n");
  }
  cr(&r.out);
  put(&r.out, "</li>\n");
  // A note written alone closes its own section.
  if (note == r.root || !is_numbered_note(note->next)) {
    put(&r.out, "</ol>\n</section>\n");
    r.notes_open = false;
  }
}

bool ends_note(const skrib_node *paragraph) {
  return !paragraph->next && is_numbered_note(paragraph->parent);
}

__attribute__((noinline)) void render_enter(html_renderer &r, skrib_node *node) {
  skrib_strbuf *out = &r.out;
  switch (node->type) {
  case SKRIB_NODE_BLOCK_QUOTE:
    cr(out);
    put(out, "<blockquote");
    put_sourcepos(r, node);
    put(out, ">\n");
    break;
  case SKRIB_NODE_LIST:
    render_list_start(r, node);
    break;
  case SKRIB_NODE_ITEM:
    cr(out);
    put(out, "<li");
    put_sourcepos(r, node);
    put_byte(out, '>');
    put_task_box(r, node);
    break;
  case SKRIB_NODE_CODE_BLOCK:
    render_code_block(r, node);
    break;
  case SKRIB_NODE_HTML_BLOCK:
    cr(out);
    put_raw_html(r, node);
    cr(out);
    break;
  case SKRIB_NODE_CUSTOM_BLOCK:
    cr(out);
    put_cstr(out, node->as.custom.on_enter);
    cr(out);
    break;
  case SKRIB_NODE_PARAGRAPH:
    if (!in_tight_list(node)) {
      cr(out);
      put(out, "<p");
      put_sourcepos(r, node);
      put_byte(out, '>');
    }
    put_task_box(r, node);
    break;
  case SKRIB_NODE_HEADING:
    cr(out);
    put(out, "<h");
    put_byte(out, '0' + node->as.heading.heading_level);
    if (node->as.heading.id) {
      put(out, " id=\"");
      escape_cstr(out, node->as.heading.id);
      put_byte(out, '"');
    }
    put_sourcepos(r, node);
    put_byte(out, '>');
    break;
  case SKRIB_NODE_THEMATIC_BREAK:
    cr(out);
    put(out, "<hr");
    put_sourcepos(r, node);
    put(out, " />\n");
    break;
  case SKRIB_NODE_TABLE:
    cr(out);
    put(out, "<table");
    put_sourcepos(r, node);
    put(out, ">\n");
    break;
  case SKRIB_NODE_TABLE_ROW:
    cr(out);
    render_row_start(r, node);
    break;
  case SKRIB_NODE_TABLE_CELL:
    render_cell_start(r, node);
    break;
  case SKRIB_NODE_FOOTNOTE_DEFINITION:
    render_note_start(r, node);
    break;
  case SKRIB_NODE_FOOTNOTE_REFERENCE:
    render_footnote_reference(r, node);
    break;
  case SKRIB_NODE_TEXT:
    escape_long_literal(r, node);
    break;
  case SKRIB_NODE_SOFTBREAK:
    render_soft_break(r);
    break;
  case SKRIB_NODE_LINEBREAK:
    put(out, "<br />\n");
    break;
  case SKRIB_NODE_CODE:
    put(out, "<code>");
    escape_long_literal(r, node);
    put(out, "</code>");
    break;
  case SKRIB_NODE_MATH:
    put(out, node->as.math.display ? "<span class=\"math display\">\\["
                                   : "<span class=\"math inline\">\\(");
    escape_long_literal(r, node);
    put(out, node->as.math.display ? "\\]</span>" : "\\)</span>");
    break;
  case SKRIB_NODE_HTML_INLINE:
    put_raw_html(r, node);
    break;
  case SKRIB_NODE_CUSTOM_INLINE:
    put_cstr(out, node->as.custom.on_enter);
    break;
  case SKRIB_NODE_EMPH:
    put(out, "<em>");
    break;
  case SKRIB_NODE_STRONG:
    put(out, "<strong>");
    break;
  case SKRIB_NODE_STRIKE:
    put(out, "<s>");
    break;
  case SKRIB_NODE_LINK:
    put(out, "<a href=\"");
    put_destination(r, node);
    if (node->as.link.title) {
      put(out, "\" title=\"");
      escape_cstr(out, node->as.link.title);
    }
    put(out, "\">");
    break;
  case SKRIB_NODE_IMAGE:
    put(out, "<img src=\"");
    put_destination(r, node);
    put(out, "\" alt=\"");
    r.described_image = node;
    break;
  default:
    break;
  }
}

__attribute__((noinline)) void render_exit(html_renderer &r, const skrib_node *node) {
  skrib_strbuf *out = &r.out;
  switch (node->type) {
  case SKRIB_NODE_BLOCK_QUOTE:
    cr(out);
    put(out, "</blockquote>\n");
    break;
  case SKRIB_NODE_LIST:
    put(out, node->as.list.list_type == SKRIB_BULLET_LIST ? "</ul>\n" : "</ol>\n");
    break;
  case SKRIB_NODE_ITEM:
    put(out, "</li>\n");
    break;
  case SKRIB_NODE_CUSTOM_BLOCK:
    cr(out);
    put_cstr(out, node->as.custom.on_exit);
    cr(out);
    break;
  case SKRIB_NODE_PARAGRAPH:
    if (ends_note(node)) {
      const skrib_node *note = node->parent;
      // A numbered note no reference uses (only in an edited tree) links
      // back to nothing.
      if (const int32_t total = skrib_note_counts_total(&r.notes, note->as.footnote.number)) {
        put_byte(out, ' ');
        put_back_links(out, note, total);
      }
    }
    if (!in_tight_list(node))
      put(out, "</p>\n");
    break;
  case SKRIB_NODE_FOOTNOTE_DEFINITION:
    render_note_end(r, node);
    break;
  case SKRIB_NODE_HEADING:
    put(out, "</h");
    put_byte(out, '0' + node->as.heading.heading_level);
    put(out, ">\n");
    break;
  case SKRIB_NODE_TABLE:
    cr(out);
    put(out, "</table>\n");
    break;
  case SKRIB_NODE_TABLE_ROW:
    render_row_end(r, node);
    break;
  case SKRIB_NODE_TABLE_CELL:
    put(out, is_header_row(node->parent) ? "</th>\n" : "</td>\n");
    break;
  case SKRIB_NODE_CUSTOM_INLINE:
    put_cstr(out, node->as.custom.on_exit);
    break;
  case SKRIB_NODE_EMPH:
    put(out, "</em>");
    break;
  case SKRIB_NODE_STRONG:
    put(out, "</strong>");
    break;
  case SKRIB_NODE_STRIKE:
    put(out, "</s>");
    break;
  case SKRIB_NODE_LINK:
    put(out, "</a>");
    break;
  case SKRIB_NODE_IMAGE:
    if (node->as.link.title) {
      put(out, "\" title=\"");
      escape_cstr(out, node->as.link.title);
    }
    put(out, "\" />");
    break;
  default:
    break;
  }
}

// Inside an image only plain text reaches the alt attribute; raw HTML is
// escaped here because it would otherwise break out of the attribute.
void render_alt_text(html_renderer &r, const skrib_node *node, skrib_event_type event) {
  if (event != SKRIB_EVENT_ENTER)
    return;
  switch (node->type) {
  case SKRIB_NODE_TEXT:
  case SKRIB_NODE_CODE:
  case SKRIB_NODE_HTML_INLINE:
  case SKRIB_NODE_MATH:
    escape_literal(&r.out, node);
    break;
  case SKRIB_NODE_SOFTBREAK:
  case SKRIB_NODE_LINEBREAK:
    put_byte(&r.out, ' ');
    break;
  default:
    break;
  }
}

void init_renderer(html_renderer &r, skrib_mem_allocator *mem, int options, int32_t reserve) {
  skrib_strbuf_init(mem, &r.out, reserve);
  r.sourcepos = options & SKRIB_OPT_SOURCEPOS;
  r.hard_breaks = options & SKRIB_OPT_HARD_BREAKS;
  r.no_breaks = options & SKRIB_OPT_NO_BREAKS;
  r.safe = !(options & SKRIB_OPT_RAW_HTML);
  r.tagfilter = options & SKRIB_OPT_TAGFILTER;
  r.notes.allocator = mem;
  r.flush_at = INT32_MAX;
  r.piece = INT32_MAX;
}

void set_sink(html_renderer &r, skrib_render_sink *sink) {
  r.sink = sink;
  if (sink) {
    r.flush_at = sink->threshold;
    r.piece = sink->threshold;
  }
}

// An image's description: the plain text of its subtree, in one walk.
void render_alt_subtree(html_renderer &r, skrib_node *image) {
  skrib_node *node = image->first_child;
  while (node) {
    render_alt_text(r, node, SKRIB_EVENT_ENTER);
    if (node->first_child && !skrib_iter_is_leaf(node->type))
      node = node->first_child;
    else
      node = skrib_next_after_subtree(node, image);
  }
}

// The walk writes its most frequent markup unchecked into room made for it
// and leaves the terminator to its end (and to each hand-over to a sink):
// everything else it calls only appends.
constexpr int32_t markup_room = 64;

inline void make_room(skrib_strbuf *out) {
  if (out->capacity - out->length <= markup_room)
    skrib_strbuf_grow(out, out->length + markup_room);
}

template <size_t n> inline void put_in_room(skrib_strbuf *out, const char (&s)[n]) {
  memcpy(out->data + out->length, s, n - 1);
  out->length += static_cast<int32_t>(n - 1);
}

inline void cr_in_room(skrib_strbuf *out) {
  if (out->length > 0 && out->data[out->length - 1] != '\n')
    out->data[out->length++] = '\n';
}

template <bool streaming> inline void event_done(html_renderer &r) {
  if (streaming)
    flush_if_full(r);
}

template <bool streaming> inline void escape_text(html_renderer &r, const skrib_node *node) {
  if (streaming)
    escape_long_literal(r, node);
  else
    escape_literal(&r.out, node);
}

// Appends root's subtree to the output: the events of skrib_walk, with the
// most frequent nodes written here and the rest by render_enter and
// render_exit. A skipped note's subtree and an image's description are
// walked apart. Without a sink nothing is handed on and no text is cut.
template <bool streaming>
__attribute__((always_inline)) inline void render_subtree(html_renderer &r, skrib_node *root) {
  skrib_strbuf *const out = &r.out;
  skrib_node *node = root;
enter:
  // A big tree is walked from memory: the next sibling is fetched while
  // this node and its subtree are written, and the records a page on, as
  // pooled records lie in document order.
  __builtin_prefetch(node->next);
  skrib_pool_look_ahead<0>(node);
  // Text is the most frequent node: a test of its own is better predicted
  // than the jump table.
  if (__builtin_expect(node->type == SKRIB_NODE_TEXT, 1)) {
    escape_text<streaming>(r, node);
    event_done<streaming>(r);
    goto next;
  }
  switch (node->type) {
  case SKRIB_NODE_CODE:
    make_room(out);
    put_in_room(out, "<code>");
    escape_text<streaming>(r, node);
    make_room(out);
    put_in_room(out, "</code>");
    event_done<streaming>(r);
    goto next;
  case SKRIB_NODE_SOFTBREAK:
    make_room(out);
    if (r.hard_breaks)
      put_in_room(out, "<br />\n");
    else
      out->data[out->length++] = r.no_breaks ? ' ' : '\n';
    event_done<streaming>(r);
    goto next;
  case SKRIB_NODE_LINK:
    make_room(out);
    put_in_room(out, "<a href=\"");
    put_destination(r, node);
    if (node->as.link.title) {
      put(out, "\" title=\"");
      escape_cstr(out, node->as.link.title);
    }
    make_room(out);
    put_in_room(out, "\">");
    break;
  case SKRIB_NODE_EMPH:
    make_room(out);
    put_in_room(out, "<em>");
    break;
  case SKRIB_NODE_STRONG:
    make_room(out);
    put_in_room(out, "<strong>");
    break;
  case SKRIB_NODE_PARAGRAPH:
    if (!in_tight_list(node)) {
      make_room(out);
      cr_in_room(out);
      put_in_room(out, "<p");
      if (r.sourcepos) {
        put_sourcepos(r, node);
        make_room(out);
      }
      put_in_room(out, ">");
    }
    if (!node->prev && is_task_item(node->parent))
      put_task_box(r, node);
    break;
  case SKRIB_NODE_HEADING:
    if (node->as.heading.id || r.sourcepos) {
      render_enter(r, node);
      break;
    }
    make_room(out);
    cr_in_room(out);
    put_in_room(out, "<h");
    out->data[out->length++] = static_cast<unsigned char>('0' + node->as.heading.heading_level);
    put_in_room(out, ">");
    break;
  case SKRIB_NODE_ITEM:
    make_room(out);
    cr_in_room(out);
    put_in_room(out, "<li");
    if (r.sourcepos) {
      put_sourcepos(r, node);
      make_room(out);
    }
    put_in_room(out, ">");
    if (is_task_item(node))
      put_task_box(r, node);
    break;
  default:
    render_enter(r, node);
    if (r.skipped == node) {
      // Its exit is not written either.
      r.skipped = nullptr;
      event_done<streaming>(r);
      goto next;
    }
    if (r.described_image == node) {
      event_done<streaming>(r);
      render_alt_subtree(r, node);
      r.described_image = nullptr;
      goto exit;
    }
    if (skrib_iter_is_leaf(node->type)) {
      event_done<streaming>(r);
      goto next;
    }
    break;
  }
  event_done<streaming>(r);
  if (node->first_child) {
    node = node->first_child;
    goto enter;
  }
exit:
  switch (node->type) {
  case SKRIB_NODE_EMPH:
    make_room(out);
    put_in_room(out, "</em>");
    break;
  case SKRIB_NODE_STRONG:
    make_room(out);
    put_in_room(out, "</strong>");
    break;
  case SKRIB_NODE_LINK:
    make_room(out);
    put_in_room(out, "</a>");
    break;
  case SKRIB_NODE_PARAGRAPH:
    if (!node->next && is_numbered_note(node->parent)) {
      render_exit(r, node);
      break;
    }
    if (!in_tight_list(node)) {
      make_room(out);
      put_in_room(out, "</p>\n");
    }
    break;
  case SKRIB_NODE_ITEM:
    make_room(out);
    put_in_room(out, "</li>\n");
    break;
  case SKRIB_NODE_HEADING:
    make_room(out);
    put_in_room(out, "</h");
    out->data[out->length++] = static_cast<unsigned char>('0' + node->as.heading.heading_level);
    put_in_room(out, ">\n");
    break;
  default:
    render_exit(r, node);
    break;
  }
  event_done<streaming>(r);
next:
  if (node == root)
    goto done;
  if (node->next) {
    node = node->next;
    goto enter;
  }
  node = node->parent;
  if (node)
    goto exit;
done:
  if (out->capacity > 0)
    out->data[out->length] = 0;
}

char *take_output(html_renderer &r) {
  skrib_note_counts_release(&r.notes);
  // An empty result should not keep the reserved block alive.
  if (r.out.length == 0)
    skrib_strbuf_release(&r.out);
  return reinterpret_cast<char *>(skrib_strbuf_take(&r.out));
}

} // namespace

struct skrib_html_session {
  html_renderer r;
  skrib_mem_allocator *allocator;
};

skrib_html_session *skrib_html_session_new(skrib_mem_allocator *mem, int options,
                                           skrib_render_sink *sink, int32_t reserve) {
  auto *session = skrib_alloc<skrib_html_session>(mem);
  session->allocator = mem;
  if (sink)
    reserve = SKRIB_SINK_THRESHOLD + SKRIB_SINK_THRESHOLD / 4;
  init_renderer(session->r, mem, options, reserve > 0 ? reserve : default_reserve);
  set_sink(session->r, sink);
  return session;
}

void skrib_html_session_block(skrib_html_session *session, skrib_node *block) {
  if (session->r.sink)
    render_subtree<true>(session->r, block);
  else
    render_subtree<false>(session->r, block);
}

char *skrib_html_session_finish(skrib_html_session *session) {
  html_renderer &r = session->r;
  char *result = nullptr;
  if (r.sink) {
    skrib_note_counts_release(&r.notes);
    skrib_sink_flush(r.sink, &r.out, r.out.length);
    skrib_strbuf_release(&r.out);
  } else {
    result = take_output(r);
  }
  session->allocator->free(session);
  return result;
}

char *skrib_render_html(skrib_node *root, int options) {
  if (!root)
    return nullptr;
  html_renderer r{};
  init_renderer(r, skrib_node_mem(root), options, default_reserve);
  r.root = root;
  render_subtree<false>(r, root);
  return take_output(r);
}
