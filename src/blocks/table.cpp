// Pipe tables: delimiter rows, splitting rows into cells, and the nodes.
#include "table.h"

#include <cstdint>
#include <cstring>

#include "line_state.h"

using namespace skrib::blocks;

namespace {

// Short rows are padded with empty cells. A table of many columns followed
// by rows of lone pipes would otherwise grow the tree far beyond the input,
// so a table may pad this many cells plus one per byte of its rows; a row
// that would need more is no row and ends the table.
constexpr int32_t padding_allowance = 16384;

struct cell_span {
  int32_t start; // byte offsets into the row's text
  int32_t end;
};

inline bool is_row_blank(unsigned char c) { return c == ' ' || c == '\t'; }

inline bool may_be_in_delimiter_row(unsigned char c) {
  return c == '|' || c == '-' || c == ':' || is_row_blank(c);
}

// Calls on_cell(start, end) for each cell of the row text [begin, end), with
// the cell trimmed, and returns the number of cells; *pipes counts the
// unescaped pipes. A backslash escapes the byte after it, so "\\|" ends a cell.
template <typename OnCell>
int32_t split_row(const unsigned char *s, int32_t begin, int32_t end, int32_t *pipes,
                  OnCell &&on_cell) {
  while (begin < end && is_row_blank(s[begin]))
    begin++;
  while (end > begin && is_row_blank(s[end - 1]))
    end--;
  *pipes = 0;
  if (begin < end && s[begin] == '|') {
    begin++;
    ++*pipes;
  }
  int32_t cells = 0;
  int32_t cell_start = begin;
  for (int32_t i = begin; i < end; i++) {
    if (s[i] == '\\' && i + 1 < end) {
      i++;
      continue;
    }
    if (s[i] != '|')
      continue;
    ++*pipes;
    int32_t a = cell_start, b = i;
    while (a < b && is_row_blank(s[a]))
      a++;
    while (b > a && is_row_blank(s[b - 1]))
      b--;
    on_cell(a, b);
    cells++;
    cell_start = i + 1;
  }
  // A trailing pipe ends the last cell; no empty cell follows it.
  if (cell_start < end || cells == 0) {
    int32_t a = cell_start, b = end;
    while (a < b && is_row_blank(s[a]))
      a++;
    on_cell(a, b);
    cells++;
  }
  return cells;
}

// The alignment of one delimiter cell, or -1 when it is none.
int parse_delimiter_cell(const unsigned char *s, int32_t a, int32_t b) {
  if (a >= b)
    return -1;
  bool left = s[a] == ':';
  bool right = b - a > (left ? 1 : 0) && s[b - 1] == ':';
  int32_t dash_start = a + (left ? 1 : 0);
  int32_t dash_end = b - (right ? 1 : 0);
  if (dash_start >= dash_end)
    return -1;
  for (int32_t i = dash_start; i < dash_end; i++)
    if (s[i] != '-')
      return -1;
  if (left && right)
    return SKRIB_ALIGN_CENTER;
  return left ? SKRIB_ALIGN_LEFT : right ? SKRIB_ALIGN_RIGHT : SKRIB_ALIGN_NONE;
}

// The cell text with "\|" turned into "|", NUL-terminated. It lives in the
// parser's arena with the paragraphs' text when there is one, since it too is
// needed only until inline parsing, which visits it in the same order.
void give_cell_text(skrib_parser *p, skrib_node *cell, const unsigned char *s, int32_t n) {
  unsigned char *copy = skrib_parser_text_room(p, n);
  if (copy)
    cell->flags |= SKRIB_FLAG_DATA_IN_PARSER;
  else
    copy = static_cast<unsigned char *>(p->allocator->realloc(nullptr, static_cast<size_t>(n) + 1));
  int32_t length = 0;
  for (int32_t i = 0; i < n; i++) {
    if (s[i] == '\\' && i + 1 < n && s[i + 1] == '|')
      i++;
    copy[length++] = s[i];
  }
  copy[length] = 0;
  cell->data = copy;
  cell->length = length;
}

skrib_node *new_node(skrib_parser *p, skrib_node *parent, skrib_node_type type, int32_t line) {
  skrib_node *node = skrib_node_alloc_in(pool_owner(p), p->allocator, type);
  node->start_line = line;
  node->end_line = line;
  skrib_node_link_last_child(parent, node);
  return node;
}

// A row of exactly table->as.table.columns cells from the text [begin, end)
// of a line; column_base turns offsets into the text into source columns.
skrib_node *add_row(skrib_parser *p, skrib_node *table, const unsigned char *s, int32_t begin,
                    int32_t end, int32_t line, int32_t column_base, int32_t *padded) {
  skrib_node *row = new_node(p, table, SKRIB_NODE_TABLE_ROW, line);
  while (begin < end && is_row_blank(s[begin]))
    begin++;
  int32_t trimmed_end = end;
  while (trimmed_end > begin && is_row_blank(s[trimmed_end - 1]))
    trimmed_end--;
  row->start_column = column_base + begin + 1;
  row->end_column = column_base + trimmed_end;
  const int32_t columns = table->as.table.columns;
  int32_t made = 0;
  int32_t pipes;
  split_row(s, begin, end, &pipes, [&](int32_t a, int32_t b) {
    if (made == columns)
      return;
    skrib_node *cell = new_node(p, row, SKRIB_NODE_TABLE_CELL, line);
    cell->start_column = column_base + a + 1;
    cell->end_column = column_base + (b > a ? b : a + 1);
    give_cell_text(p, cell, s + a, b - a);
    made++;
  });
  *padded = columns - made;
  for (; made < columns; made++) {
    skrib_node *cell = new_node(p, row, SKRIB_NODE_TABLE_CELL, line);
    cell->start_column = row->end_column;
    cell->end_column = row->end_column;
  }
  return row;
}

// Whether the row text [begin, end) is one pipe between blanks.
bool is_lone_pipe(const unsigned char *s, int32_t begin, int32_t end) {
  while (begin < end && is_row_blank(s[begin]))
    begin++;
  while (end > begin && is_row_blank(s[end - 1]))
    end--;
  return end - begin == 1 && s[begin] == '|';
}

// Where the paragraph's last line begins in content, which ends in LF.
int32_t last_line_start(const skrib_strbuf &content) {
  int32_t i = content.length - 1;
  while (i > 0 && content.data[i - 1] != '\n')
    i--;
  return i;
}

} // namespace

skrib_node *skrib_table_try_start(skrib_parser *p, skrib_node *paragraph) {
  const unsigned char *line = p->current_line.data;
  const int32_t line_end = line_length_without_ending(p);
  // Nearly every line below a paragraph holds some other byte, most often
  // its first; cells hold no escapes, so this refuses no delimiter row.
  for (int32_t i = p->first_nonspace; i < line_end; i++)
    if (!may_be_in_delimiter_row(line[i]))
      return nullptr;
  int32_t pipes;
  bool valid = true;
  // The alignments are read into the table only once it exists; counting
  // first keeps a refused line from allocating anything.
  int32_t columns = split_row(line, p->first_nonspace, line_end, &pipes, [&](int32_t a, int32_t b) {
    if (parse_delimiter_cell(line, a, b) < 0)
      valid = false;
  });
  if (!valid || pipes == 0 || p->content.length == 0)
    return nullptr;
  const skrib_strbuf &content = p->content;
  const int32_t header_start = last_line_start(content);
  const int32_t header_end = content.length - 1;
  int32_t header_pipes;
  int32_t header_cells =
      split_row(content.data, header_start, header_end, &header_pipes, [](int32_t, int32_t) {});
  // A lone pipe opens and closes nothing: a row of no cells heads no table.
  if (header_cells == 1 && header_pipes == 1 &&
      is_lone_pipe(content.data, header_start, header_end))
    header_cells = 0;
  if (header_cells != columns || header_pipes == 0)
    return nullptr;

  // The header line is kept aside while the lines before it close as a
  // paragraph, so that their text reaches the arena before the cells'.
  skrib_strbuf header;
  skrib_strbuf_init(p->allocator, &header, 0);
  skrib_strbuf_append(&header, content.data + header_start, header_end - header_start);
  skrib_strbuf_truncate(&p->content, header_start);
  skrib_node *container = paragraph->parent;
  const int32_t header_line = p->line_number - 1;
  const int32_t header_column = p->table_header_column;
  if (header_start == 0) {
    skrib_strbuf_clear(&p->content);
    skrib_node_free(paragraph);
  } else {
    skrib_finalize_block(p, paragraph);
    // The paragraph ended on the line before the header.
    if (container->last_child == paragraph) {
      paragraph->end_line = header_line - 1;
      paragraph->end_column = p->table_before_header_length;
    }
  }

  skrib_node *table = add_block(p, container, SKRIB_NODE_TABLE, header_column);
  table->start_line = header_line;
  skrib_table_set_columns(table, columns);
  table->as.table.padding_left = padding_allowance;
  int32_t column = 0;
  split_row(line, p->first_nonspace, line_end, &pipes, [&](int32_t a, int32_t b) {
    table->as.table.alignments[column++] = static_cast<uint8_t>(parse_delimiter_cell(line, a, b));
  });
  int32_t padded;
  skrib_node *row =
      add_row(p, table, header.data, 0, header.length, header_line, header_column - 1, &padded);
  row->as.table_row.is_header = true;
  skrib_strbuf_release(&header);
  table->end_line = p->line_number;
  table->end_column = line_end;
  advance_bytes(p, p->current_line.length - 1 - p->offset);
  return table;
}

bool skrib_table_add_row(skrib_parser *p, skrib_node *table) {
  const unsigned char *line = p->current_line.data;
  const int32_t line_end = line_length_without_ending(p);
  const int32_t columns = table->as.table.columns;
  int64_t left = int64_t{table->as.table.padding_left} + (line_end - p->first_nonspace);
  // A row pads at most columns - 1 cells: only near its allowance does a
  // table count a row's cells before making it.
  if (columns - 1 > left) {
    int32_t pipes;
    const int64_t cells =
        split_row(line, p->first_nonspace, line_end, &pipes, [](int32_t, int32_t) {});
    if (cells < columns && left - (columns - cells) < 0)
      return false;
  }
  int32_t padded;
  add_row(p, table, line, p->first_nonspace, line_end, p->line_number, 0, &padded);
  left -= padded;
  table->as.table.padding_left = static_cast<int32_t>(left < INT32_MAX ? left : INT32_MAX);
  table->end_line = p->line_number;
  table->end_column = line_end;
  return true;
}
