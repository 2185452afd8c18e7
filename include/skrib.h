/* skrib: CommonMark parsing and rendering with a flat C interface.
 *
 * Conventions shared by every function below:
 *  - Records are opaque except the allocator record. Every object remembers
 *    the allocator it was made with and frees through it.
 *  - Setters and tree edits return 1 on success and 0 on refusal, and a
 *    refused call changes nothing. Getters return 0, NULL or a neutral value
 *    for a NULL node or a node of the wrong type, and "" for an unset string
 *    property of a node of the right type.
 *  - Rendered strings are NUL-terminated, owned by the caller and freed with
 *    the root node's allocator (the default allocator, that is free(), for
 *    skrib_markdown_to_html).
 *  - Nothing here is thread-safe for one object; independent objects may be
 *    used on different threads at once.
 */
#ifndef SKRIB_H
#define SKRIB_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

/* The library never tests what these return: an allocator must return usable
 * memory or not return at all. The default one aborts with a "[skrib]" line. */
typedef struct skrib_mem_allocator {
  void *(*calloc)(size_t count, size_t size);
  void *(*realloc)(void *block, size_t size);
  void (*free)(void *block);
} skrib_mem_allocator;

typedef enum {
  SKRIB_NODE_NONE = 0,
  SKRIB_NODE_DOCUMENT,
  SKRIB_NODE_BLOCK_QUOTE,
  SKRIB_NODE_LIST,
  SKRIB_NODE_ITEM,
  SKRIB_NODE_CODE_BLOCK,
  SKRIB_NODE_HTML_BLOCK,
  SKRIB_NODE_CUSTOM_BLOCK,
  SKRIB_NODE_PARAGRAPH,
  SKRIB_NODE_HEADING,
  SKRIB_NODE_THEMATIC_BREAK,
  SKRIB_NODE_TEXT,
  SKRIB_NODE_SOFTBREAK,
  SKRIB_NODE_LINEBREAK,
  SKRIB_NODE_CODE,
  SKRIB_NODE_HTML_INLINE,
  SKRIB_NODE_CUSTOM_INLINE,
  SKRIB_NODE_EMPH,
  SKRIB_NODE_STRONG,
  SKRIB_NODE_STRIKE,
  SKRIB_NODE_LINK,
  SKRIB_NODE_IMAGE,
  /* Extension blocks: a table holds rows, a row holds cells, a cell holds inlines. */
  SKRIB_NODE_TABLE,
  SKRIB_NODE_TABLE_ROW,
  SKRIB_NODE_TABLE_CELL,
  /* Front matter: a leaf block, first child of the document, with its raw text as literal. */
  SKRIB_NODE_FRONT_MATTER,
  /* Math: an inline leaf with its content as literal, inline or display. */
  SKRIB_NODE_MATH,
  /* Footnotes: a definition is a block holding blocks, a reference an
   * inline leaf; both keep their label and the note's number. */
  SKRIB_NODE_FOOTNOTE_DEFINITION,
  SKRIB_NODE_FOOTNOTE_REFERENCE
} skrib_node_type; /* 0 .. 28 */
typedef enum { SKRIB_NO_LIST = 0, SKRIB_BULLET_LIST, SKRIB_ORDERED_LIST } skrib_list_type;
typedef enum { SKRIB_NO_DELIM = 0, SKRIB_PERIOD_DELIM, SKRIB_PAREN_DELIM } skrib_delim_type;
typedef enum {
  SKRIB_EVENT_NONE = 0,
  SKRIB_EVENT_DONE,
  SKRIB_EVENT_ENTER,
  SKRIB_EVENT_EXIT
} skrib_event_type;

#define SKRIB_OPT_DEFAULT 0
/* Renderers write source positions; line endings inside code spans and raw
 * inline HTML advance the line numbers of later inline nodes. */
#define SKRIB_OPT_SOURCEPOS (1 << 1)
/* Soft breaks render as hard breaks. */
#define SKRIB_OPT_HARD_BREAKS (1 << 2)
/* Soft breaks render as spaces; no wrapping. */
#define SKRIB_OPT_NO_BREAKS (1 << 4)
/* Invalid UTF-8 in each input line is replaced by U+FFFD. */
#define SKRIB_OPT_CHECK_UTF8 (1 << 9)
/* Straight quotes, dashes and three dots become typographic characters. */
#define SKRIB_OPT_SMART_PUNCT (1 << 10)
/* Raw HTML and unsafe link destinations (javascript:, vbscript:, file:,
 * non-image data:) are passed through by the HTML renderer. Without it the
 * HTML output is safe: raw HTML is omitted and such destinations dropped. */
#define SKRIB_OPT_RAW_HTML (1 << 17)

/* Extensions, all off by default (docs/extensions.md). */
/* Pipe tables. */
#define SKRIB_OPT_TABLE (1 << 18)
/* List items that start with [ ], [x] or [X] are task items. */
#define SKRIB_OPT_TASKLIST (1 << 19)
/* Bare www., http://, https:// addresses and email addresses become links. */
#define SKRIB_OPT_AUTOLINK (1 << 20)
/* With SKRIB_OPT_RAW_HTML, the '<' of title, textarea, style, xmp, iframe,
 * noembed, noframes, script and plaintext tags is written as &lt;. */
#define SKRIB_OPT_TAGFILTER (1 << 21)
/* The four extensions above. */
#define SKRIB_OPT_GFM                                                                              \
  (SKRIB_OPT_TABLE | SKRIB_OPT_TASKLIST | SKRIB_OPT_AUTOLINK | SKRIB_OPT_TAGFILTER)
/* Lines between a first line "---" and a later "---" or "..." are front matter. */
#define SKRIB_OPT_FRONT_MATTER (1 << 25)
/* Every heading gets an identifier made from its text, unique in the document. */
#define SKRIB_OPT_HEADING_IDS (1 << 23)
/* $...$ is inline math, $$...$$ display math. */
#define SKRIB_OPT_MATH (1 << 24)
/* [^label] references notes defined by [^label]: blocks. */
#define SKRIB_OPT_FOOTNOTES (1 << 22)

typedef enum {
  SKRIB_ALIGN_NONE = 0,
  SKRIB_ALIGN_LEFT,
  SKRIB_ALIGN_CENTER,
  SKRIB_ALIGN_RIGHT
} skrib_align;
typedef enum { SKRIB_TASK_NONE = 0, SKRIB_TASK_UNCHECKED, SKRIB_TASK_CHECKED } skrib_task_state;

typedef struct skrib_node skrib_node;
typedef struct skrib_parser skrib_parser;
typedef struct skrib_iter skrib_iter;

skrib_mem_allocator *skrib_get_default_mem_allocator(void);

/* parsing
 *
 * A parser is created, fed any number of pieces of any size, finished once
 * and freed. The tree returned by skrib_parser_finish belongs to the caller
 * (free it with skrib_node_free); freeing the parser never frees it.
 * After skrib_parser_finish, feeding changes nothing and finishing again
 * returns the same root. A parser freed without being finished releases
 * everything it holds, including the document it made itself, but never a
 * root the caller handed to skrib_parser_new_with_mem_into_root.
 *
 * Into a caller's root: the root is never removed or freed, whatever its
 * type, and keeps its type and properties. Blocks go after its existing
 * children; text the root itself takes (a paragraph, heading, code or HTML
 * block root) follows the text it already holds. A parser freed unfinished
 * leaves in the root the blocks it built: those it closed keep their raw
 * text, whose inlines the next parser that finishes into the root parses;
 * those still open stay open holding the text collected so far, its
 * unterminated last line included as a complete line, and a later parser
 * into the root continues them. Link reference definitions belong to the
 * parser that read them. */
skrib_parser *skrib_parser_new(int options);
skrib_parser *skrib_parser_new_with_mem(int options, skrib_mem_allocator *mem);
skrib_parser *skrib_parser_new_with_mem_into_root(int options, skrib_mem_allocator *mem,
                                                  skrib_node *root);
void skrib_parser_feed(skrib_parser *parser, const char *buffer, size_t len);
skrib_node *skrib_parser_finish(skrib_parser *parser);
void skrib_parser_free(skrib_parser *parser);
skrib_node *skrib_parse_document(const char *buffer, size_t len, int options);
/* Reads the stream to its end in 4096-byte steps. A read error is not told
 * apart from the end of the stream: check ferror() afterwards. */
skrib_node *skrib_parse_file(FILE *f, int options);
/* The version as one number, one byte per component with the major one
 * highest: (major << 16) | (minor << 8) | patch, so 1.7.1 is 67329 (0x010701)
 * and later versions compare greater. The string is "major.minor.patch". */
int skrib_version(void);
const char *skrib_version_string(void);

/* rendering: results are NUL-terminated, owned by the caller, freed with the
 * root's allocator. Every skrib_render_* function returns NULL for a NULL root.
 * Text is never cut short: the CommonMark, man, LaTeX and plain text output
 * write each byte of invalid UTF-8 as U+FFFD, and so does the XML output,
 * which also writes U+FFFD for the characters XML 1.0 forbids. HTML output
 * keeps the bytes of the tree (parse with SKRIB_OPT_CHECK_UTF8 to repair them). */
char *skrib_markdown_to_html(const char *text, size_t len, int options);
char *skrib_render_html(skrib_node *root, int options);
char *skrib_render_xml(skrib_node *root, int options);
char *skrib_render_commonmark(skrib_node *root, int options, int width);
char *skrib_render_man(skrib_node *root, int options, int width);
char *skrib_render_latex(skrib_node *root, int options, int width);
/* The text a person reads: each paragraph, heading, list item and code
 * block on lines of its own, blocks apart by an empty line (the items of a
 * tight list by none), no markup, markers or escapes; link and image texts
 * stay, raw HTML does not. Wraps at width columns when width is above 0. */
char *skrib_render_plaintext(skrib_node *root, int options, int width);

/* complete documents: the body that the matching renderer writes, inside what
 * makes a whole document of it. The head never depends on the body, except
 * that a NULL title stands for the text of the first heading under root (an
 * empty title when there is none). */
/* HTML5: doctype, <meta charset="utf-8">, <title>, a style sheet link to
 * css_url unless it is NULL, and the body. */
char *skrib_render_html_standalone(skrib_node *root, int options, const char *title,
                                   const char *css_url);
/* A man page: the .TH line with the title, the section ("1" when NULL or
 * empty) and the date (such as "2024-05-31"; left out when NULL), then the
 * body. */
char *skrib_render_man_standalone(skrib_node *root, int options, int width, const char *title,
                                  const char *section, const char *date);
/* A LaTeX document for LuaLaTeX: the fixed preamble that
 * skrib_latex_preamble() returns, then the body in the document environment. */
char *skrib_render_latex_standalone(skrib_node *root, int options, int width);
/* The preamble of skrib_render_latex_standalone, to wrap bodies by hand. It
 * does not depend on the document. The string is static; do not free it. */
const char *skrib_latex_preamble(void);

/* streaming output
 *
 * Markdown straight to output, written through a callback as each top-level
 * block is finished, without the whole tree (or the whole output) existing
 * at once. The output is byte for byte what the skrib_render_* function of
 * the format gives for the finished tree; the wrapping formats (CommonMark,
 * man, LaTeX, plain text) take width, the others ignore it.
 *
 * The callback gets the output in pieces: whenever 64 KiB are waiting (also
 * inside a long block), and the rest at the end. It returns 0 to go on. A non-zero value stops
 * the conversion: nothing more is written and that value is returned. The
 * functions return 0 when all is written, SKRIB_STREAM_READ_ERROR when a
 * stream could not be read (NULL included) and SKRIB_STREAM_USAGE_ERROR for
 * an unknown format or a NULL callback, writing nothing (give the callback
 * other values to tell them apart).
 *
 * What each format carries from one block to the next lives in the
 * renderer between blocks: HTML its open notes section; XML the root
 * element, whose sourcepos names the document's end and which closes
 * itself when the document has no block; CommonMark the list and wrapping
 * state (a list right after a list gets the marker that keeps them apart);
 * man the item and notes state; LaTeX the list counters.
 *
 * Links may use a definition that comes later, so the definitions must be
 * known first. Text in memory is read twice: a first pass of the block
 * parser keeps only the definitions (and the document's end), the second
 * writes block by block; memory is bounded by the largest top-level block
 * plus the definitions. Text without "]:" has no definitions and skips the
 * first pass (but for XML with SOURCEPOS). A FILE that can be re-read (a
 * regular file) is read twice the same way, from where it stands to its
 * end; any other stream (a pipe) is read into memory first. The FILE is
 * left open. With SKRIB_OPT_FOOTNOTES the first pass also keeps the
 * notes' blocks, and the second writes each block of the body as it closes
 * and the notes at the end, numbered as the finished tree numbers them;
 * memory holds the largest block plus the notes. LaTeX, which writes a
 * note's text at its first reference, first numbers them in a pass of its
 * own over the body. */
typedef int (*skrib_write_fn)(const char *data, size_t len, void *user);
#define SKRIB_STREAM_READ_ERROR (-1)
#define SKRIB_STREAM_USAGE_ERROR (-2)
typedef enum {
  SKRIB_FORMAT_HTML = 1,
  SKRIB_FORMAT_XML,
  SKRIB_FORMAT_COMMONMARK,
  SKRIB_FORMAT_MAN,
  SKRIB_FORMAT_LATEX,
  SKRIB_FORMAT_PLAINTEXT
} skrib_format;
int skrib_markdown_to_stream(const char *text, size_t len, skrib_format format, int options,
                             int width, skrib_write_fn write, void *user);
int skrib_file_to_stream(FILE *f, skrib_format format, int options, int width, skrib_write_fn write,
                         void *user);

/* Complete documents as the skrib_render_*_standalone functions write them
 * (HTML, man, LaTeX; the other formats write their body alone). A NULL
 * title stands for the text of the first heading; when that is empty (no
 * heading), or "NAME" on a man page (its first section, no title), the
 * fallback_title is taken instead when it is not NULL. The head comes
 * first, so without a title the output is held until the first heading has
 * been parsed (to the end, when there is none). */
typedef struct skrib_document_head {
  const char *title;
  const char *fallback_title;
  const char *css_url;     /* HTML: the style sheet, or NULL for none */
  const char *man_section; /* man: NULL or "" for "1" */
  const char *date;        /* man: left out when NULL */
} skrib_document_head;
int skrib_markdown_to_stream_standalone(const char *text, size_t len, skrib_format format,
                                        int options, int width, const skrib_document_head *head,
                                        skrib_write_fn write, void *user);
int skrib_file_to_stream_standalone(FILE *f, skrib_format format, int options, int width,
                                    const skrib_document_head *head, skrib_write_fn write,
                                    void *user);

/* nodes */
skrib_node *skrib_node_new(skrib_node_type type);
skrib_node *skrib_node_new_with_mem(skrib_node_type type, skrib_mem_allocator *mem);
/* Unlinks the node, then frees it with its whole subtree and their strings. */
void skrib_node_free(skrib_node *node);
skrib_node_type skrib_node_get_type(skrib_node *node);
const char *skrib_node_get_type_string(skrib_node *node);
int skrib_node_is_block(skrib_node *node);
int skrib_node_is_inline(skrib_node *node);
int skrib_node_is_leaf(skrib_node *node);
skrib_node *skrib_node_next(skrib_node *node);
skrib_node *skrib_node_previous(skrib_node *node);
skrib_node *skrib_node_parent(skrib_node *node);
skrib_node *skrib_node_first_child(skrib_node *node);
skrib_node *skrib_node_last_child(skrib_node *node);
void *skrib_node_get_user_data(skrib_node *node);
int skrib_node_set_user_data(skrib_node *node, void *user_data);
/* String setters copy their argument; NULL or "" clears the property. */
const char *skrib_node_get_literal(skrib_node *node);
int skrib_node_set_literal(skrib_node *node, const char *content);
int skrib_node_get_heading_level(skrib_node *node);
int skrib_node_set_heading_level(skrib_node *node, int level);
/* The identifier SKRIB_OPT_HEADING_IDS gave the heading; renderers write it. */
const char *skrib_node_get_heading_id(skrib_node *node);
int skrib_node_set_heading_id(skrib_node *node, const char *id);
/* Math: 1 for display math ($$...$$), 0 for inline math. */
int skrib_node_get_math_display(skrib_node *node);
int skrib_node_set_math_display(skrib_node *node, int display);
/* Footnote definitions and references: the label as written, and the
 * note's number (from 1; 0 for a note no reference uses). The parser puts
 * the definitions at the end of the document, numbered ones first in their
 * order; renderers write notes numbered 1 and more in the order they stand. */
const char *skrib_node_get_footnote_label(skrib_node *node);
int skrib_node_set_footnote_label(skrib_node *node, const char *label);
int skrib_node_get_footnote_number(skrib_node *node);
int skrib_node_set_footnote_number(skrib_node *node, int number);
skrib_list_type skrib_node_get_list_type(skrib_node *node);
int skrib_node_set_list_type(skrib_node *node, skrib_list_type type);
skrib_delim_type skrib_node_get_list_delim(skrib_node *node);
int skrib_node_set_list_delim(skrib_node *node, skrib_delim_type delim);
int skrib_node_get_list_start(skrib_node *node);
int skrib_node_set_list_start(skrib_node *node, int start);
int skrib_node_get_list_tight(skrib_node *node);
int skrib_node_set_list_tight(skrib_node *node, int tight);
const char *skrib_node_get_fence_info(skrib_node *node);
int skrib_node_set_fence_info(skrib_node *node, const char *info);
const char *skrib_node_get_url(skrib_node *node);
int skrib_node_set_url(skrib_node *node, const char *url);
const char *skrib_node_get_title(skrib_node *node);
int skrib_node_set_title(skrib_node *node, const char *title);
const char *skrib_node_get_on_enter(skrib_node *node);
int skrib_node_set_on_enter(skrib_node *node, const char *on_enter);
const char *skrib_node_get_on_exit(skrib_node *node);
int skrib_node_set_on_exit(skrib_node *node, const char *on_exit);
/* Tables: the column count (1 to 1048576) sizes the alignments; new
 * columns have none. Columns count from 0. Rows are header rows or not. */
int skrib_node_get_table_columns(skrib_node *table);
int skrib_node_set_table_columns(skrib_node *table, int columns);
skrib_align skrib_node_get_table_alignment(skrib_node *table, int column);
int skrib_node_set_table_alignment(skrib_node *table, int column, skrib_align align);
int skrib_node_get_table_row_header(skrib_node *row);
int skrib_node_set_table_row_header(skrib_node *row, int header);
/* Items: SKRIB_TASK_NONE for an item that is no task item. */
skrib_task_state skrib_node_get_task_state(skrib_node *item);
int skrib_node_set_task_state(skrib_node *item, skrib_task_state state);
int skrib_node_get_start_line(skrib_node *node);
int skrib_node_get_start_column(skrib_node *node);
int skrib_node_get_end_line(skrib_node *node);
int skrib_node_get_end_column(skrib_node *node);

/* tree editing: an edit is refused (0) when it would put a node under
 * itself or a descendant, a document anywhere, a child under a parent whose
 * type does not take it, or join nodes made with different allocators (a
 * tree is freed through one allocator, compared as a pointer). */
void skrib_node_unlink(skrib_node *node);
int skrib_node_insert_before(skrib_node *node, skrib_node *sibling);
int skrib_node_insert_after(skrib_node *node, skrib_node *sibling);
int skrib_node_replace(skrib_node *oldnode, skrib_node *newnode);
int skrib_node_prepend_child(skrib_node *node, skrib_node *child);
int skrib_node_append_child(skrib_node *node, skrib_node *child);
/* Repairs broken links below node and returns how many it repaired, writing
 * one line per repair to out when out is not NULL. */
int skrib_node_check(skrib_node *node, FILE *out);

/* iteration
 *
 * Every iterator function is safe on a NULL iterator: skrib_iter_next and
 * skrib_iter_get_event_type give SKRIB_EVENT_NONE, the other getters NULL,
 * and skrib_iter_reset and skrib_iter_free do nothing. */
skrib_iter *skrib_iter_new(skrib_node *root);
void skrib_iter_free(skrib_iter *iter);
skrib_event_type skrib_iter_next(skrib_iter *iter);
skrib_node *skrib_iter_get_node(skrib_iter *iter);
skrib_event_type skrib_iter_get_event_type(skrib_iter *iter);
skrib_node *skrib_iter_get_root(skrib_iter *iter);
void skrib_iter_reset(skrib_iter *iter, skrib_node *current, skrib_event_type event_type);
void skrib_consolidate_text_nodes(skrib_node *root);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* SKRIB_H */
