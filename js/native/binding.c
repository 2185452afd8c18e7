/* The few entry points the JavaScript module needs beyond the public
 * functions it calls directly. Each conversion takes its input once as UTF-8
 * bytes and hands back one NUL-terminated result whose length is left in
 * skrib_js_result_length, so the string crosses the boundary once each way.
 *
 * One-call conversions allocate through the library's default allocator.
 * Documents kept by JavaScript allocate through a counting allocator record,
 * so that a test can see every block released. */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <emscripten/emscripten.h>
#include <emscripten/heap.h>

#include "skrib.h"

enum { FORMAT_HTML, FORMAT_XML, FORMAT_COMMONMARK, FORMAT_MAN, FORMAT_LATEX, FORMAT_PLAINTEXT };

static size_t result_length;
static size_t live_blocks;

static void *must(void *block) {
  if (!block) {
    fputs("[skrib] out of memory, aborting\n", stderr);
    abort();
  }
  return block;
}

static void *counting_calloc(size_t count, size_t size) {
  void *block = must(calloc(count ? count : 1, size ? size : 1));
  live_blocks++;
  return block;
}

static void *counting_realloc(void *block, size_t size) {
  void *grown = must(realloc(block, size ? size : 1));
  if (!block)
    live_blocks++;
  return grown;
}

static void counting_free(void *block) {
  if (block) {
    live_blocks--;
    free(block);
  }
}

static skrib_mem_allocator counting_allocator = {counting_calloc, counting_realloc, counting_free};

static char *measured(char *result) {
  result_length = result ? strlen(result) : 0;
  return result;
}

static char *render_tree(skrib_node *root, int format, int options, int width) {
  switch (format) {
  case FORMAT_HTML:
    return skrib_render_html(root, options);
  case FORMAT_XML:
    return skrib_render_xml(root, options);
  case FORMAT_COMMONMARK:
    return skrib_render_commonmark(root, options, width);
  case FORMAT_MAN:
    return skrib_render_man(root, options, width);
  case FORMAT_LATEX:
    return skrib_render_latex(root, options, width);
  case FORMAT_PLAINTEXT:
    return skrib_render_plaintext(root, options, width);
  default:
    return NULL;
  }
}

EMSCRIPTEN_KEEPALIVE size_t skrib_js_result_length(void) { return result_length; }

EMSCRIPTEN_KEEPALIVE void *skrib_js_alloc(size_t size) { return must(malloc(size ? size : 1)); }

EMSCRIPTEN_KEEPALIVE void *skrib_js_realloc(void *block, size_t size) {
  return must(realloc(block, size ? size : 1));
}

/* Frees input buffers and the results of the one-call conversions. */
EMSCRIPTEN_KEEPALIVE void skrib_js_free(void *block) { free(block); }

EMSCRIPTEN_KEEPALIVE char *skrib_js_convert(const char *text, size_t length, int format,
                                            int options, int width) {
  if (format == FORMAT_HTML)
    return measured(skrib_markdown_to_html(text, length, options));
  skrib_node *root = skrib_parse_document(text, length, options);
  char *result = render_tree(root, format, options, width);
  skrib_node_free(root);
  return measured(result);
}

EMSCRIPTEN_KEEPALIVE skrib_node *skrib_js_parse(const char *text, size_t length, int options) {
  skrib_parser *parser = skrib_parser_new_with_mem(options, &counting_allocator);
  skrib_parser_feed(parser, text, length);
  skrib_node *root = skrib_parser_finish(parser);
  skrib_parser_free(parser);
  return root;
}

EMSCRIPTEN_KEEPALIVE skrib_node *skrib_js_node_new(int type) {
  return skrib_node_new_with_mem((skrib_node_type)type, &counting_allocator);
}

/* Results of rendering a kept document come from the document's allocator. */
EMSCRIPTEN_KEEPALIVE char *skrib_js_render(skrib_node *root, int format, int options, int width) {
  return measured(render_tree(root, format, options, width));
}

EMSCRIPTEN_KEEPALIVE void skrib_js_free_rendered(char *result) { counting_free(result); }

/* For the leak checks: blocks held by kept documents, bytes the C heap has
 * handed out, and the size of the WebAssembly memory. */
EMSCRIPTEN_KEEPALIVE size_t skrib_js_live_blocks(void) { return live_blocks; }

EMSCRIPTEN_KEEPALIVE size_t skrib_js_heap_in_use(void) { return mallinfo().uordblks; }

EMSCRIPTEN_KEEPALIVE size_t skrib_js_memory_size(void) { return emscripten_get_heap_size(); }
