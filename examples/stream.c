/* Converts standard input to HTML, feeding it to the parser in pieces and
 * making every allocation through a counting allocator. */
#include <stdio.h>
#include <stdlib.h>

#include <skrib.h>

static long live_blocks;

static void *counting_calloc(size_t count, size_t size) {
  void *p = calloc(count, size);
  if (!p)
    abort(); /* an allocator must not return NULL */
  live_blocks++;
  return p;
}

static void *counting_realloc(void *block, size_t size) {
  void *p = realloc(block, size);
  if (!p)
    abort();
  if (!block)
    live_blocks++;
  return p;
}

static void counting_free(void *block) {
  if (block)
    live_blocks--;
  free(block);
}

int main(void) {
  skrib_mem_allocator mem = {counting_calloc, counting_realloc, counting_free};
  skrib_parser *parser = skrib_parser_new_with_mem(SKRIB_OPT_SMART_PUNCT, &mem);

  char piece[4096];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, stdin)) > 0)
    skrib_parser_feed(parser, piece, n);
  if (ferror(stdin)) {
    skrib_parser_free(parser); /* also frees the unfinished document */
    fputs("read error\n", stderr);
    return 1;
  }
  skrib_node *doc = skrib_parser_finish(parser);
  skrib_parser_free(parser);

  char *html = skrib_render_html(doc, SKRIB_OPT_SMART_PUNCT);
  fputs(html, stdout);
  mem.free(html); /* rendered text comes from the document's allocator */
  skrib_node_free(doc);
  fprintf(stderr, "%ld blocks left\n", live_blocks);
  return live_blocks == 0 ? 0 : 1;
}
