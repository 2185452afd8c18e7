/* Native conversions for the package's comparison tests. Reads records of
 * one header line "FORMAT OPTIONS WIDTH LENGTH" and LENGTH bytes of Markdown
 * from standard input; writes for each "LENGTH\n" and the converted bytes.
 * HTML goes through the one-call conversion, the other formats through a
 * parsed tree, as the package does. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "skrib.h"

static char *convert(const char *format, const char *text, size_t length, int options, int width) {
  if (strcmp(format, "html") == 0)
    return skrib_markdown_to_html(text, length, options);
  skrib_node *root = skrib_parse_document(text, length, options);
  char *result = NULL;
  if (strcmp(format, "xml") == 0)
    result = skrib_render_xml(root, options);
  else if (strcmp(format, "commonmark") == 0)
    result = skrib_render_commonmark(root, options, width);
  else if (strcmp(format, "man") == 0)
    result = skrib_render_man(root, options, width);
  else if (strcmp(format, "latex") == 0)
    result = skrib_render_latex(root, options, width);
  else if (strcmp(format, "plaintext") == 0)
    result = skrib_render_plaintext(root, options, width);
  skrib_node_free(root);
  return result;
}

int main(void) {
  char format[32];
  int options = 0, width = 0;
  size_t length = 0;
  while (scanf("%31s %d %d %zu", format, &options, &width, &length) == 4) {
    if (getchar() != '\n')
      return 2;
    char *text = malloc(length ? length : 1);
    if (!text || fread(text, 1, length, stdin) != length)
      return 2;
    char *result = convert(format, text, length, options, width);
    free(text);
    if (!result) {
      fprintf(stderr, "skrib_reference: unknown format '%s'\n", format);
      return 2;
    }
    size_t n = strlen(result);
    printf("%zu\n", n);
    fwrite(result, 1, n, stdout);
    free(result);
  }
  return ferror(stdout) ? 1 : 0;
}
