/* Parses a Markdown file, counts its headings with an iterator and prints
 * the count followed by the document as HTML. */
#include <stdio.h>
#include <stdlib.h>

#include <skrib.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE.md\n", argv[0]);
    return 2;
  }
  FILE *f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  skrib_node *doc = skrib_parse_file(f, SKRIB_OPT_DEFAULT);
  int read_failed = ferror(f);
  fclose(f);
  if (read_failed) {
    fprintf(stderr, "%s: read error\n", argv[1]);
    skrib_node_free(doc);
    return 1;
  }

  int headings = 0;
  skrib_iter *it = skrib_iter_new(doc);
  skrib_event_type ev;
  while ((ev = skrib_iter_next(it)) != SKRIB_EVENT_DONE) {
    if (ev == SKRIB_EVENT_ENTER &&
        skrib_node_get_type(skrib_iter_get_node(it)) == SKRIB_NODE_HEADING)
      headings++;
  }
  skrib_iter_free(it);

  char *html = skrib_render_html(doc, SKRIB_OPT_DEFAULT);
  printf("%d headings\n%s", headings, html);
  free(html); /* the document was made with the default allocator */
  skrib_node_free(doc);
  return 0;
}
