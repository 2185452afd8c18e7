// groff man page bodies through the layout engine; roff indents by
// requests, so the line prefix stays empty.
#include <cstdio>
#include <cstring>

#include "../foundation/chars.h"
#include "layout.h"

namespace {

// Renders a node tree as groff requests and escaped text by handing the layout engine two
// callbacks, one for nodes and one for characters. Each walk event reaches render_node, which
// writes requests unescaped through put or put_line and literals through put_escaped, whose
// characters come back to escape_char. List numbering, the table flag and the note flag live in
// this state, while the engine's item_blocks stack decides when an item or note needs .RS and .RE.
// Setup must run before the walk, and the state may be released only after it, because both
// callbacks read it.
struct man_state {
  skrib_list_counters lists;
  bool wrap;     // wrappable writes may break
  bool in_table; // cells are separated by tabs, so theirs become spaces
  skrib_node *root;
  // The document's block before the one being written, which may be gone,
  // was a numbered note.
  bool after_document_note;
};

man_state *state_of(skrib_layout *layout) {
  return static_cast<man_state *>(layout->renderer_state);
}

// Unescaped mode bypasses escape_char, so a leading period stays a live request. Use it only for
// roff source, not for document text.
void put(skrib_layout *layout, const char *text) {
  skrib_layout_write(layout, text, false, SKRIB_ESC_NONE);
}

// Line feeds in the text start new output lines, so that each line's
// leading period or apostrophe is escaped there and never read as a request.
void put_escaped(skrib_layout *layout, const char *text, bool wrappable,
                 skrib_escape_mode mode = SKRIB_ESC_TEXT) {
  const bool wrap = wrappable && state_of(layout)->wrap;
  for (;;) {
    const char *line_end = strchr(text, '\n');
    if (!line_end) {
      skrib_layout_write(layout, text, wrap, mode);
      return;
    }
    skrib_layout_write_n(layout, text, static_cast<int32_t>(line_end - text), wrap, mode);
    // The line feed is written in the unescaped mode because only that branch of the engine starts
    // a new line and sets at_line_start again. Through escape_char it would come out as \[uFFFD].
    skrib_layout_write(layout, "\n", false, SKRIB_ESC_NONE);
    text = line_end + 1;
  }
}

// Writes text on a line of its own.
void put_line(skrib_layout *layout, const char *text) {
  // Both calls only ask for a line end, and repeated requests merge, so consecutive put_line calls
  // leave no blank line between them.
  skrib_layout_newline(layout);
  put(layout, text);
  skrib_layout_newline(layout);
}

// A range test: it depends on the order of the node type enumerators.
bool is_block_type(int type) {
  return type >= SKRIB_NODE_DOCUMENT && type <= SKRIB_NODE_THEMATIC_BREAK;
}

// From the second block of an item on, its content is indented by .RS.
void count_item_block(skrib_layout *layout, const skrib_node *node, skrib_event_type event) {
  if (event != SKRIB_EVENT_ENTER || !is_block_type(node->type) || !layout->item_blocks)
    return;
  // Testing for exactly 2 writes .RS once however many blocks follow. Nested blocks count too: a
  // paragraph makes 1, a list after it makes 2 and opens the indent.
  if (++layout->item_blocks->count == 2)
    put_line(layout, ".RS");
}

// The new entry hides the enclosing item's count until pop_item_blocks frees it, so each push
// needs its exit event.
void push_item_blocks(skrib_layout *layout) {
  auto *entry = skrib_alloc<skrib_item_blocks>(layout->allocator);
  entry->count = 0;
  entry->next = layout->item_blocks;
  layout->item_blocks = entry;
}

// Returns the block count of the item just left.
int pop_item_blocks(skrib_layout *layout) {
  skrib_item_blocks *entry = layout->item_blocks;
  if (!entry)
    return 0;
  const int count = entry->count;
  layout->item_blocks = entry->next;
  layout->allocator->free(entry);
  return count;
}

void render_item(skrib_layout *layout, skrib_node *item, bool entering) {
  if (!entering) {
    // The count passes 2 only by way of the step that wrote .RS, so this test closes exactly the
    // indents that were opened.
    if (pop_item_blocks(layout) >= 2) {
      skrib_layout_newline(layout);
      put(layout, ".RE");
    }
    skrib_layout_newline(layout);
    return;
  }
  push_item_blocks(layout);
  // This advances the list's running number, so it may run only once per item, on entering.
  const int32_t number = skrib_list_counters_enter_item(&state_of(layout)->lists, item);
  skrib_layout_newline(layout);
  put(layout, ".IP ");
  const skrib_node *list = item->parent;
  if (list && list->type == SKRIB_NODE_LIST && list->as.list.list_type == SKRIB_ORDERED_LIST) {
    char marker[32];
    // Number 3 gives .IP "3." 4, a hanging tag with an indent of 4. The longest 32-bit number
    // needs 17 bytes with the terminator, well within the buffer.
    snprintf(marker, sizeof marker, "\"%d.\" 4", number);
    put(layout, marker);
  } else {
    put(layout, "\\[bu] 2");
  }
  skrib_layout_newline(layout);
  // The line end requested above is carried out by this write, so the checkbox opens the item's
  // text line and the first paragraph continues right after it.
  if (item->as.list.task_state == SKRIB_TASK_UNCHECKED)
    put(layout, "[ ] ");
  else if (item->as.list.task_state == SKRIB_TASK_CHECKED)
    put(layout, "[x] ");
}

bool is_numbered_note(const skrib_node *node) {
  return node && node->type == SKRIB_NODE_FOOTNOTE_DEFINITION && node->as.footnote.number > 0;
}

// The root is excluded because its siblings lie outside the walk, so no flag has been recorded for
// them.
bool is_document_child(const man_state *state, const skrib_node *node) {
  return node != state->root && node->parent && node->parent->type == SKRIB_NODE_DOCUMENT;
}

// Numbered notes stand together at the end: a NOTES section of tagged
// paragraphs. Returns 0 for a note no reference uses, which is not written.
int render_note(skrib_layout *layout, skrib_node *note, bool entering) {
  // Returns on both events before the stack is touched: nothing was pushed on entering, so a pop
  // on exit would take an enclosing entry. The 0 on entering makes the walk skip the children.
  if (!is_numbered_note(note))
    return 0;
  if (!entering) {
    if (pop_item_blocks(layout) >= 2) {
      skrib_layout_newline(layout);
      put(layout, ".RE");
    }
    skrib_layout_newline(layout);
    return 1;
  }
  // Among the document's children the recorded flag replaces note->prev, which may already be
  // gone. Elsewhere the sibling is still there to ask.
  const bool follows_note = is_document_child(state_of(layout), note)
                                ? state_of(layout)->after_document_note
                                : is_numbered_note(note->prev);
  // Only the first of a run of numbered notes opens the section: notes 1, 2 and 3 in a row share
  // one heading.
  if (!follows_note)
    put_line(layout, ".SH NOTES");
  push_item_blocks(layout);
  char marker[32];
  snprintf(marker, sizeof marker, ".IP \"[%d]\" 4", static_cast<int>(note->as.footnote.number));
  put_line(layout, marker);
  return 1;
}

void render_code_block(skrib_layout *layout, skrib_node *node) {
  skrib_layout_newline(layout);
  put(layout, ".IP\n.nf\n\\f[C]\n");
  // Not wrappable, since .nf keeps the source lines as they are. The \f[C] above ends with a line
  // feed, so a period that begins the code is at a line start and gets escaped.
  put_escaped(layout, skrib_node_get_literal(node), false);
  // Adds no blank line when the literal already ended in a line feed, because the engine counts
  // that one towards the request.
  skrib_layout_newline(layout);
  put(layout, "\\f[]\n.fi");
  skrib_layout_newline(layout);
}

void render_paragraph(skrib_layout *layout, skrib_node *node, bool entering) {
  // The .IP of the item or note has already begun this paragraph; a .PP here would end its hanging
  // indent.
  const bool first_in_item = !node->prev && node->parent &&
                             (node->parent->type == SKRIB_NODE_ITEM ||
                              node->parent->type == SKRIB_NODE_FOOTNOTE_DEFINITION);
  if (entering && !first_in_item)
    put_line(layout, ".PP");
  else if (!entering)
    skrib_layout_newline(layout);
}

// Sets the paragraph distance to 0, starts a paragraph and restores the default distance, which
// gives a break without vertical space.
void render_line_break(skrib_layout *layout) { put_line(layout, ".PD 0\n.P\n.PD"); }

void render_soft_break(skrib_layout *layout, int options) {
  if (options & SKRIB_OPT_HARD_BREAKS)
    render_line_break(layout);
  else if (layout->width == 0 && !(options & SKRIB_OPT_NO_BREAKS))
    skrib_layout_newline(layout);
  else
    skrib_layout_write(layout, " ", state_of(layout)->wrap, SKRIB_ESC_NONE);
}

void render_custom_block(skrib_layout *layout, skrib_node *node, bool entering) {
  skrib_layout_newline(layout);
  put(layout, entering ? skrib_node_get_on_enter(node) : skrib_node_get_on_exit(node));
  skrib_layout_newline(layout);
}

// A sibling of a row in a tree built by hand need not be a row.
bool is_header_row(const skrib_node *node) {
  // The type is tested before as.table_row is read, as that member has meaning only for rows.
  return node && node->type == SKRIB_NODE_TABLE_ROW && node->as.table_row.is_header;
}

// A tbl table: bold header cells, then a rule, then the body rows.
void render_table_part(skrib_layout *layout, skrib_node *node, bool entering) {
  switch (node->type) {
  case SKRIB_NODE_TABLE: {
    if (!entering) {
      put_line(layout, ".TE");
      state_of(layout)->in_table = false;
      layout->no_wrap = false;
      break;
    }
    put_line(layout, ".TS");
    const bool header = node->first_child && node->first_child->as.table_row.is_header;
    for (int line = header ? 0 : 1; line < 2; line++) {
      for (int32_t c = 0; c < node->as.table.columns; c++) {
        const int align = node->as.table.alignments[c];
        put(layout, c > 0 ? " " : "");
        put(layout, align == SKRIB_ALIGN_CENTER ? "c" : align == SKRIB_ALIGN_RIGHT ? "r" : "l");
        if (line == 0)
          put(layout, "b");
      }
      // A format needs at least one column, so a table without any gets "l.".
      if (node->as.table.columns == 0)
        put(layout, "l");
      if (line == 1)
        put(layout, ".");
      skrib_layout_newline(layout);
    }
    state_of(layout)->in_table = true;
    // In tbl data each input line is a row, so a wrapped line would split one. no_wrap overrides
    // the wrap argument of every write until the table's exit.
    layout->no_wrap = true;
    break;
  }
  case SKRIB_NODE_TABLE_ROW:
    skrib_layout_newline(layout);
    // With several header rows in sequence, only the last one is followed by the rule.
    if (!entering && node->as.table_row.is_header && !is_header_row(node->next))
      put_line(layout, "_");
    break;
  default: // a cell
    // The tab goes before each cell but the first, so three cells get two tabs and none trails.
    if (entering && node->prev)
      put(layout, "\t");
    break;
  }
}

int render_node(skrib_layout *layout, skrib_node *node, skrib_event_type event, int options) {
  man_state *state = state_of(layout);
  // Recorded on exit, so the next sibling can read it on entering without following a pointer
  // back.
  if (event == SKRIB_EVENT_EXIT && is_document_child(state, node))
    state->after_document_note = is_numbered_note(node);
  // Must come before the switch: .RS has to precede the block's own request, and a note has to be
  // counted before it pushes its own entry.
  count_item_block(layout, node, event);
  const bool entering = event == SKRIB_EVENT_ENTER;
  switch (node->type) {
  case SKRIB_NODE_BLOCK_QUOTE:
    put_line(layout, entering ? ".RS" : ".RE");
    break;
  case SKRIB_NODE_LIST:
    if (entering)
      skrib_list_counters_enter_list(&state_of(layout)->lists, node);
    else
      skrib_list_counters_exit_list(&state_of(layout)->lists, node);
    break;
  case SKRIB_NODE_ITEM:
    render_item(layout, node, entering);
    break;
  case SKRIB_NODE_FOOTNOTE_DEFINITION:
    return render_note(layout, node, entering);
  case SKRIB_NODE_FOOTNOTE_REFERENCE: {
    char mark[16];
    snprintf(mark, sizeof mark, "[%d]", static_cast<int>(node->as.footnote.number));
    put(layout, mark);
    break;
  }
  case SKRIB_NODE_CODE_BLOCK:
    render_code_block(layout, node);
    break;
  case SKRIB_NODE_CUSTOM_BLOCK:
    render_custom_block(layout, node, entering);
    break;
  case SKRIB_NODE_PARAGRAPH:
    render_paragraph(layout, node, entering);
    break;
  case SKRIB_NODE_HEADING:
    // put_line leaves a line end pending, so the heading's text lands on the line after the
    // request, where groff takes it as the title.
    if (entering)
      put_line(layout, skrib_node_get_heading_level(node) == 1 ? ".SH" : ".SS");
    else
      skrib_layout_newline(layout);
    break;
  case SKRIB_NODE_THEMATIC_BREAK:
    put_line(layout, ".PP\n  *  *  *  *  *");
    break;
  case SKRIB_NODE_TABLE:
  case SKRIB_NODE_TABLE_ROW:
  case SKRIB_NODE_TABLE_CELL:
    render_table_part(layout, node, entering);
    break;
  case SKRIB_NODE_TEXT:
    put_escaped(layout, skrib_node_get_literal(node), true);
    break;
  case SKRIB_NODE_SOFTBREAK:
    render_soft_break(layout, options);
    break;
  case SKRIB_NODE_LINEBREAK:
    render_line_break(layout);
    break;
  case SKRIB_NODE_CODE:
    put(layout, "\\f[C]");
    put_escaped(layout, skrib_node_get_literal(node), true);
    put(layout, "\\f[]");
    break;
  case SKRIB_NODE_MATH:
    put_escaped(layout, skrib_node_get_literal(node), true);
    break;
  case SKRIB_NODE_CUSTOM_INLINE:
    put(layout, entering ? skrib_node_get_on_enter(node) : skrib_node_get_on_exit(node));
    break;
  case SKRIB_NODE_EMPH:
    put(layout, entering ? "\\f[I]" : "\\f[]");
    break;
  case SKRIB_NODE_STRONG:
    put(layout, entering ? "\\f[B]" : "\\f[]");
    break;
  case SKRIB_NODE_LINK:
    // The children have already written the link text, so the destination follows it in
    // parentheses: text (url).
    if (!entering) {
      put(layout, " (");
      put_escaped(layout, skrib_node_get_url(node), true, SKRIB_ESC_LINK_DEST);
      put(layout, ")");
    }
    break;
  case SKRIB_NODE_IMAGE:
    put(layout, entering ? "[IMAGE: " : "]");
    break;
  default:
    // Strike keeps only its text; raw HTML leaves nothing.
    break;
  }
  return 1;
}

// Returns null for a character without a special form here. The zero-width \& keeps a period or
// apostrophe from being first on its line: ".5" becomes "\&.5" at a line start, while "1.5" stays
// unchanged.
const char *roff_escape(int32_t c, bool at_line_start) {
  switch (c) {
  case '-':
    return "\\-";
  case '\\':
    return "\\e";
  case '.':
    return at_line_start ? "\\&." : nullptr;
  case '\'':
    return at_line_start ? "\\&'" : nullptr;
  case 0x2013:
    return "\\[en]";
  case 0x2014:
    return "\\[em]";
  case 0x2018:
    return "\\[oq]";
  case 0x2019:
    return "\\[cq]";
  case 0x201C:
    return "\\[lq]";
  case 0x201D:
    return "\\[rq]";
  default:
    return nullptr;
  }
}

// Everything else outside printable ASCII is written as a groff Unicode
// escape, which reads the same with or without an input encoding
// preprocessor; control characters, which are no text, become U+FFFD.
void put_unicode_escape(skrib_layout *layout, int32_t c) {
  if (c < 0x20 || c == 0x7F)
    c = skrib_replacement_code_point;
  char escaped[16];
  // At least four hexadecimal digits: 0xE9 gives \[u00E9] and 0x1F600 gives \[u1F600].
  snprintf(escaped, sizeof escaped, "\\[u%04X]", static_cast<unsigned>(c));
  skrib_layout_put_ascii(layout, escaped);
}

void escape_char(skrib_layout *layout, skrib_escape_mode, int32_t c, unsigned char) {
  // A literal tab would start another cell, so it is replaced before the escape lookup.
  if (c == '\t' && state_of(layout)->in_table)
    c = ' ';
  // The mode is ignored, so link destinations are escaped like text. Escapes count towards the
  // column at their written length: \[em] adds 5, not 1.
  const char *escaped = roff_escape(c, layout->at_line_start);
  if (escaped)
    skrib_layout_put_ascii(layout, escaped);
  else if ((c >= 0x20 && c < 0x7F) || c == '\t')
    skrib_layout_put_char(layout, c);
  else
    put_unicode_escape(layout, c);
}

void release_state(void *state, skrib_mem_allocator *mem) {
  auto *man = static_cast<man_state *>(state);
  // The counter entries are a separate allocation reached through the state, so they go first.
  skrib_list_counters_release(&man->lists);
  mem->free(man);
}

} // namespace

void skrib_man_setup(skrib_text_renderer *r, skrib_mem_allocator *mem, skrib_node *root,
                     int options, int *width) {
  auto *state = skrib_alloc<man_state>(mem);
  skrib_list_counters_init(&state->lists, root);
  state->root = root;
  // With a width of 0 or less, or with breaks turned off, spaces are never offered as break
  // points.
  state->wrap = *width > 0 && !(options & SKRIB_OPT_NO_BREAKS);
  // A wrapped line starting with these would be read as a request.
  *r = {escape_char, render_node, ".'", state, release_state};
}

char *skrib_render_man(skrib_node *root, int options, int width) {
  if (!root)
    return nullptr;
  skrib_text_renderer r;
  skrib_man_setup(&r, skrib_node_mem(root), root, options, &width);
  char *result = skrib_layout_render(root, options, width, r.escape_char, r.render_node, r.state,
                                     r.no_break_before);
  // The callbacks use the state throughout the rendering, so it is released only now. The result
  // was taken from the output buffer and does not depend on it.
  r.release(r.state, skrib_node_mem(root));
  return result;
}
