// Markdown to output in one call: HTML as a string, and every format
// written through a callback as each top-level block is finished.
#include "convert.h"

#include <cstring>

#include <sys/stat.h>

#include "../blocks/footnotes.h"
#include "../render/note_refs.h"
#include "../render/session.h"
#include "../render/standalone.h"
#include "../tree/pool.h"
#include "../tree/splice.h"

namespace {

constexpr size_t piece_size = 64 * 1024;

// HTML is usually a little longer than its Markdown; a quarter more avoids
// most regrowth without holding much slack. Growth adds half of what is
// asked for, so two thirds of the estimate is asked.
int32_t reserve_for_markdown(size_t length) {
  size_t estimate = length + length / 4 + 64;
  constexpr size_t limit = SKRIB_STRBUF_MAX_CONTENT / 2;
  return static_cast<int32_t>((estimate < limit ? estimate : limit) / 3 * 2);
}

// The input: text in memory, or a file that can be read again from where
// it stood.
struct source {
  const char *text;
  size_t length;
  size_t offset;
  FILE *file;
  off_t start;
  char *buffer; // piece_size bytes, for a file
  bool failed;  // a read or a seek failed
};

bool next_piece(source &s, const char **data, size_t *n) {
  if (!s.file) {
    if (s.offset >= s.length)
      return false;
    *n = s.length - s.offset < piece_size ? s.length - s.offset : piece_size;
    *data = s.text + s.offset;
    s.offset += *n;
    return true;
  }
  const size_t got = fread(s.buffer, 1, piece_size, s.file);
  if (got == 0) {
    s.failed = s.failed || ferror(s.file);
    return false;
  }
  *data = s.buffer;
  *n = got;
  return true;
}

bool rewind_source(source &s) {
  s.offset = 0;
  if (s.file && fseeko(s.file, s.start, SEEK_SET) != 0)
    s.failed = true;
  return !s.failed;
}

// A link reference definition is a label and then a colon, "]:" in the
// text: without one a pass that looks for definitions finds none.
bool may_define(source &s) {
  const char *data;
  size_t n;
  char last = 0;
  while (next_piece(s, &data, &n)) {
    if ((last == ']' && data[0] == ':') || memmem(data, n, "]:", 2)) {
      rewind_source(s);
      return true;
    }
    last = data[n - 1];
  }
  rewind_source(s);
  return false;
}

// Where the session's output goes: to the caller, or, while a complete
// document's title is not known, into held (the head goes first).
struct output {
  skrib_render_sink caller;
  skrib_render_sink session;
  skrib_mem_allocator *allocator;
  int format;
  const skrib_document_head *head; // NULL: the body alone
  bool holding;
  skrib_strbuf held;
};

int deliver(const char *data, size_t len, void *user) {
  auto *o = static_cast<output *>(user);
  if (o->holding) {
    skrib_strbuf_append(&o->held, reinterpret_cast<const unsigned char *>(data),
                        static_cast<int32_t>(len));
    return 0;
  }
  skrib_sink_write(&o->caller, data, len);
  return o->caller.status;
}

bool has_head(int format) {
  return format == SKRIB_FORMAT_HTML || format == SKRIB_FORMAT_MAN || format == SKRIB_FORMAT_LATEX;
}

void write_head(output &o, const char *title) {
  const skrib_document_head *h = o.head;
  skrib_strbuf text;
  skrib_strbuf_init(o.allocator, &text, 256);
  skrib_standalone_head(&text, o.format, title, h->css_url, h->man_section, h->date);
  skrib_sink_write(&o.caller, reinterpret_cast<const char *>(text.data),
                   static_cast<size_t>(text.length));
  skrib_strbuf_release(&text);
  o.holding = false;
  skrib_sink_write(&o.caller, reinterpret_cast<const char *>(o.held.data),
                   static_cast<size_t>(o.held.length));
  skrib_strbuf_release(&o.held);
}

void open_output(output &o, skrib_mem_allocator *mem, int format, const skrib_document_head *head,
                 int32_t threshold, skrib_write_fn write, void *user) {
  o.caller = {write, user, 0, 0};
  o.session = {deliver, &o, 0, threshold > 0 ? threshold : 1};
  o.allocator = mem;
  o.format = format;
  o.head = head && has_head(format) ? head : nullptr;
  skrib_strbuf_init(mem, &o.held, 0);
  if (!o.head)
    return;
  if (o.head->title || format == SKRIB_FORMAT_LATEX)
    write_head(o, o.head->title ? o.head->title : "");
  else
    o.holding = true;
}

// While the title waits for the first heading: block is the next block to
// be written, NULL at the end of the document.
void look_for_title(output &o, skrib_node *block) {
  if (!o.holding)
    return;
  char *text = block ? skrib_heading_title(block) : nullptr;
  if (block && !text)
    return;
  const char *title = text ? text : "";
  const char *fallback = o.head->fallback_title;
  if (fallback && (!*title || (o.format == SKRIB_FORMAT_MAN && strcmp(title, "NAME") == 0)))
    title = fallback;
  write_head(o, title);
  if (text)
    o.allocator->free(text);
}

int close_output(output &o) {
  look_for_title(o, nullptr);
  if (o.head) {
    const char *foot = skrib_standalone_foot(o.format);
    skrib_sink_write(&o.caller, foot, strlen(foot));
  }
  skrib_strbuf_release(&o.held);
  return o.caller.status;
}

bool stopped(const output &o) { return o.caller.status != 0; }

void write_block(output &o, skrib_render_session *session, skrib_node *block) {
  look_for_title(o, block);
  skrib_session_block(session, block);
  skrib_node_free(block);
}

// Pass one: the block parser over the whole text, each top-level block
// freed once closed; what stays is the map of definitions, the document's
// end and, with footnotes, the definitions' blocks, their inlines unparsed.
skrib_parser *find_definitions(source &src, int options) {
  skrib_parser *p = skrib_parser_new(options);
  skrib_parser_will_free_blocks(p);
  const char *data;
  size_t n;
  skrib_node *doc = p->root;
  auto discard_closed = [p, doc] {
    while (doc->first_child && !(doc->first_child->flags & SKRIB_FLAG_OPEN)) {
      skrib_node *block = doc->first_child;
      // Holding may take the block away, or free it.
      if (p->footnotes) {
        skrib_footnotes_hold(p, block);
        if (doc->first_child != block)
          continue;
      }
      skrib_parser_discard_block(p, block);
    }
  };
  while (next_piece(src, &data, &n)) {
    skrib_parser_feed(p, data, n);
    discard_closed();
  }
  skrib_parser_close_blocks(p);
  discard_closed();
  return p;
}

// What pass one leaves for the passes after it.
struct first_pass {
  skrib_refmap *definitions; // NULL: none
  skrib_footnotes *notes;    // NULL: none; the map points to them
  int32_t end_line;
  int32_t end_column;
};

void release_first_pass(first_pass &first) {
  skrib_refmap_free(first.definitions);
  skrib_footnotes_free(first.notes);
  first = {};
}

// A parser for a pass after the first: definitions known, their blocks
// dropped as they close (the first pass holds the notes).
skrib_parser *next_pass_parser(const first_pass &first, int options) {
  skrib_parser *p = skrib_parser_new(options);
  skrib_parser_will_free_blocks(p);
  if (first.definitions) {
    skrib_refmap_free(p->refmap);
    p->refmap = first.definitions;
    p->definitions_known = true;
  }
  return p;
}

// The parser freed, but not the map it borrowed.
void free_pass_parser(skrib_parser *p, const first_pass &first) {
  if (p->refmap == first.definitions)
    p->refmap = nullptr;
  skrib_parser_free(p);
}

// The first closed top-level block of p, its inlines parsed, or NULL.
skrib_node *next_closed_block(skrib_parser *p, const first_pass &first) {
  skrib_node *doc = p->root;
  while (doc->first_child && !(doc->first_child->flags & SKRIB_FLAG_OPEN)) {
    skrib_node *block = doc->first_child;
    if (first.notes) {
      skrib_footnotes_drop(p, block);
      if (doc->first_child != block)
        continue;
    }
    skrib_parser_parse_inlines_under(p, block);
    return block;
  }
  return nullptr;
}

// LaTeX writes a note's text, and those of the notes first referenced in
// it, at its first reference, so every number must be known before the
// body is written: this pass parses the body's inlines only to number the
// notes, and learns which notes a written reference in the body cites.
bool number_notes(source &src, const first_pass &first, int options, skrib_strbuf *cited) {
  skrib_parser *p = next_pass_parser(first, options);
  // References spend the map's budget for expansions; the writing pass
  // must find it as this one did.
  const uint32_t expanded = first.definitions ? first.definitions->expanded_total : 0;
  auto number_closed = [&] {
    while (skrib_node *block = next_closed_block(p, first)) {
      skrib_for_each_written_reference(block, [cited](const skrib_node *ref, const skrib_node *) {
        const int32_t n = ref->as.footnote.number;
        while (n > cited->length)
          skrib_strbuf_append_byte(cited, 0);
        if (n > 0)
          cited->data[n - 1] = 1;
      });
      skrib_node_free(block);
    }
  };
  const char *data;
  size_t n;
  while (next_piece(src, &data, &n)) {
    skrib_parser_feed(p, data, n);
    number_closed();
  }
  skrib_parser_close_blocks(p);
  number_closed();
  skrib_footnotes_parse_held(p, first.notes);
  if (first.definitions)
    first.definitions->expanded_total = expanded;
  free_pass_parser(p, first);
  return rewind_source(src);
}

// The closed top-level blocks of p, written and freed.
void write_closed_blocks(output &o, skrib_render_session *session, skrib_parser *p,
                         const first_pass &first) {
  while (!stopped(o)) {
    skrib_node *block = next_closed_block(p, first);
    if (!block)
      break;
    write_block(o, session, block);
  }
}

// The notes, after the body: numbered ones in order, then the others, as the
// finished tree has them. The first written sees the others after it.
void write_notes(output &o, skrib_render_session *session, skrib_parser *p, skrib_node *notes) {
  while (skrib_node *note = notes->first_child) {
    skrib_node_unlink(note);
    skrib_node_link_last_child(p->root, note);
  }
  while (!stopped(o) && p->root->first_child)
    write_block(o, session, p->root->first_child);
}

// The parser finished, its emptied document freed.
void finish_parser(skrib_parser *p, const first_pass &first) {
  skrib_parser_finish(p);
  skrib_node_free(p->root);
  p->root = nullptr;
  free_pass_parser(p, first);
}

// Pass two parses with the definitions known and writes each top-level
// block as soon as it is closed; memory holds the largest block at most,
// and the notes, which come at the end. LaTeX numbers the notes in a pass
// of its own first.
int convert_in_passes(source &src, output &o, int options, int width) {
  skrib_mem_allocator *mem = o.allocator;
  const bool needs_end = o.format == SKRIB_FORMAT_XML && (options & SKRIB_OPT_SOURCEPOS);
  const bool defines = may_define(src);
  first_pass first{};
  if (src.failed)
    return SKRIB_STREAM_READ_ERROR;
  if (defines || needs_end) {
    skrib_parser *p = find_definitions(src, options);
    first.end_line = p->root->end_line;
    first.end_column = p->root->end_column;
    if (defines) {
      first.definitions = p->refmap;
      p->refmap = nullptr;
      if (p->footnotes && p->footnotes->held->first_child) {
        first.notes = p->footnotes;
        p->footnotes = nullptr;
      } else {
        first.definitions->footnotes = nullptr;
      }
    }
    skrib_parser_free(p);
    if (!rewind_source(src)) {
      release_first_pass(first);
      return SKRIB_STREAM_READ_ERROR;
    }
  }
  skrib_strbuf cited;
  skrib_strbuf_init(mem, &cited, 0);
  skrib_node *notes = nullptr;
  skrib_streamed_notes streamed{};
  if (first.notes) {
    notes = skrib_node_alloc(mem, SKRIB_NODE_NONE);
    if (o.format == SKRIB_FORMAT_LATEX) {
      if (!number_notes(src, first, options, &cited)) {
        skrib_node_free(notes);
        skrib_strbuf_release(&cited);
        release_first_pass(first);
        return SKRIB_STREAM_READ_ERROR;
      }
      skrib_footnotes_place(first.notes, notes);
      streamed = {notes, cited.data, cited.length};
    }
  }
  skrib_parser *p = next_pass_parser(first, options);
  if (needs_end) {
    p->root->end_line = first.end_line;
    p->root->end_column = first.end_column;
  }
  skrib_render_session *session = skrib_session_new(mem, o.format, options, width, &o.session, 0);
  if (streamed.parent)
    skrib_session_set_notes(session, &streamed);
  skrib_session_begin(session, p->root);
  skrib_strbuf_release(&cited);
  const char *data;
  size_t n;
  while (!stopped(o) && next_piece(src, &data, &n)) {
    skrib_parser_feed(p, data, n);
    write_closed_blocks(o, session, p, first);
  }
  if (!src.failed && !stopped(o)) {
    skrib_parser_close_blocks(p);
    write_closed_blocks(o, session, p, first);
    if (notes && !stopped(o)) {
      skrib_footnotes_parse_held(p, first.notes);
      skrib_footnotes_place(first.notes, notes);
      write_notes(o, session, p, notes);
    }
  }
  const int status = src.failed ? SKRIB_STREAM_READ_ERROR : o.caller.status;
  if (status == 0)
    skrib_session_end(session);
  skrib_session_free(session);
  if (status == 0)
    finish_parser(p, first);
  else
    free_pass_parser(p, first);
  skrib_node_free(notes);
  release_first_pass(first);
  return status;
}

// A stream that cannot be read twice is read into memory first.
bool read_whole(FILE *f, skrib_mem_allocator *mem, char **text, size_t *len) {
  size_t capacity = piece_size;
  size_t used = 0;
  char *buffer = static_cast<char *>(mem->realloc(nullptr, capacity));
  for (;;) {
    if (capacity - used < piece_size) {
      capacity += capacity / 2;
      buffer = static_cast<char *>(mem->realloc(buffer, capacity));
    }
    const size_t got = fread(buffer + used, 1, capacity - used, f);
    used += got;
    if (got == 0)
      break;
  }
  *text = buffer;
  *len = used;
  return !ferror(f);
}

bool is_rereadable(FILE *f, off_t *start) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  *start = ftello(f);
  return *start >= 0;
}

bool is_format(int format) {
  return format >= SKRIB_FORMAT_HTML && format <= SKRIB_FORMAT_PLAINTEXT;
}

int convert_text(const char *text, size_t len, int format, int options, int width,
                 const skrib_document_head *head, int32_t threshold, skrib_write_fn write,
                 void *user) {
  if (!is_format(format) || !write)
    return SKRIB_STREAM_USAGE_ERROR;
  skrib_mem_allocator *mem = skrib_get_default_mem_allocator();
  output o{};
  open_output(o, mem, format, head, threshold, write, user);
  source src{};
  src.text = text ? text : "";
  src.length = text ? len : 0;
  convert_in_passes(src, o, options, width);
  return close_output(o);
}

int convert_file(FILE *f, int format, int options, int width, const skrib_document_head *head,
                 skrib_write_fn write, void *user) {
  if (!is_format(format) || !write)
    return SKRIB_STREAM_USAGE_ERROR;
  if (!f)
    return SKRIB_STREAM_READ_ERROR;
  skrib_mem_allocator *mem = skrib_get_default_mem_allocator();
  off_t start;
  if (is_rereadable(f, &start)) {
    output o{};
    open_output(o, mem, format, head, SKRIB_SINK_THRESHOLD, write, user);
    source src{};
    src.file = f;
    src.start = start;
    src.buffer = static_cast<char *>(mem->realloc(nullptr, piece_size));
    const int status = convert_in_passes(src, o, options, width);
    mem->free(src.buffer);
    if (status == SKRIB_STREAM_READ_ERROR) {
      skrib_strbuf_release(&o.held);
      return status;
    }
    return close_output(o);
  }
  char *text;
  size_t len;
  const bool read = read_whole(f, mem, &text, &len);
  const int status = read ? convert_text(text, len, format, options, width, head,
                                         SKRIB_SINK_THRESHOLD, write, user)
                          : SKRIB_STREAM_READ_ERROR;
  mem->free(text);
  return status;
}

} // namespace

skrib_node *skrib_parse_document(const char *buffer, size_t len, int options) {
  skrib_parser *parser = skrib_parser_new(options);
  skrib_parser_feed_last(parser, buffer, len);
  skrib_node *document = skrib_parser_finish(parser);
  skrib_parser_free(parser);
  return document;
}

skrib_node *skrib_parse_file(FILE *f, int options) {
  constexpr size_t file_read_size = 4096;
  skrib_parser *parser = skrib_parser_new(options);
  char buffer[file_read_size];
  for (;;) {
    size_t n = fread(buffer, 1, file_read_size, f);
    if (n == 0)
      break;
    if (n < file_read_size) {
      skrib_parser_feed_last(parser, buffer, n);
      break;
    }
    skrib_parser_feed(parser, buffer, n);
  }
  skrib_node *document = skrib_parser_finish(parser);
  skrib_parser_free(parser);
  return document;
}

char *skrib_parser_finish_html(skrib_parser *parser, int options) {
  skrib_parser_close_blocks(parser);
  skrib_node *doc = parser->root;
  skrib_html_session *session = skrib_html_session_new(skrib_node_mem(doc), options, nullptr,
                                                       reserve_for_markdown(parser->bytes_fed));
  // Each block's inline records die with it, within this call: they take
  // the same scratch memory, block after block.
  skrib_pool_region *scratch = doc->type == SKRIB_NODE_DOCUMENT && doc->as.pool
                                   ? skrib_pool_scratch_new(skrib_node_mem(doc))
                                   : nullptr;
  // The blocks' records are given back region by region rather than block
  // by block: a region's count goes down once for all the blocks in it.
  skrib_node_releaser blocks = skrib_releaser_start(skrib_node_mem(doc));
  while (skrib_node *block = skrib_parser_next_parsed_block(parser, scratch ? &scratch : nullptr)) {
    skrib_html_session_block(session, block);
    if (!scratch) {
      skrib_node_free(block);
      continue;
    }
#ifndef NDEBUG
    if (!skrib_pool_scratch_sound(block))
      skrib_fatal("[skrib] scratch records mixed with others, aborting\n");
#endif
    skrib_node_detach(block);
    skrib_release_tree(&blocks, block);
    // A region the walk has moved on from goes now, as it would have.
    skrib_pool_settle_run(&blocks.runs[1]);
    scratch = skrib_pool_scratch_reset(scratch);
  }
  skrib_releaser_finish(&blocks);
  if (scratch)
    skrib_pool_scratch_free(scratch);
  char *html = skrib_html_session_finish(session);
  skrib_parser_finish(parser);
  if (parser->owns_root) {
    skrib_node_free(doc);
    parser->root = nullptr;
  }
  return html;
}

char *skrib_markdown_to_html(const char *text, size_t len, int options) {
  skrib_parser *parser = skrib_parser_read_blocks(text, len, options);
  char *html = skrib_parser_finish_html(parser, options);
  skrib_parser_free(parser);
  return html;
}

int skrib_markdown_to_stream_in_pieces(const char *text, size_t len, int format, int options,
                                       int width, const skrib_document_head *head,
                                       int32_t threshold, skrib_write_fn write, void *user) {
  return convert_text(text, len, format, options, width, head, threshold, write, user);
}

int skrib_markdown_to_stream(const char *text, size_t len, skrib_format format, int options,
                             int width, skrib_write_fn write, void *user) {
  return convert_text(text, len, format, options, width, nullptr, SKRIB_SINK_THRESHOLD, write,
                      user);
}

int skrib_file_to_stream(FILE *f, skrib_format format, int options, int width, skrib_write_fn write,
                         void *user) {
  return convert_file(f, format, options, width, nullptr, write, user);
}

int skrib_markdown_to_stream_standalone(const char *text, size_t len, skrib_format format,
                                        int options, int width, const skrib_document_head *head,
                                        skrib_write_fn write, void *user) {
  static const skrib_document_head none{};
  return convert_text(text, len, format, options, width, head ? head : &none, SKRIB_SINK_THRESHOLD,
                      write, user);
}

int skrib_file_to_stream_standalone(FILE *f, skrib_format format, int options, int width,
                                    const skrib_document_head *head, skrib_write_fn write,
                                    void *user) {
  static const skrib_document_head none{};
  return convert_file(f, format, options, width, head ? head : &none, write, user);
}
