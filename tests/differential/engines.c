/* Converts every document of a batch with skrib and with md4c, in this one
 * process. A batch is a file of documents, each followed by a 0 byte. The
 * HTML of each document goes, followed by a 0 byte, to OUT.skrib and to
 * OUT.md4c. Given "tables", both read tables too; given "autolinks", bare
 * links. */
#include <md4c-html.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "skrib.h"

static char *read_file(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f)
    return NULL;
  size_t cap = 1 << 20, len = 0;
  char *data = malloc(cap);
  for (size_t n; data && (n = fread(data + len, 1, cap - len, f)) > 0;) {
    len += n;
    if (len == cap)
      data = realloc(data, cap *= 2);
  }
  fclose(f);
  *size = len;
  return data;
}

static void to_file(const MD_CHAR *text, MD_SIZE size, void *out) {
  fwrite(text, 1, size, (FILE *)out);
}

static FILE *open_output(const char *prefix, const char *suffix) {
  size_t n = strlen(prefix) + strlen(suffix) + 1;
  char *path = malloc(n);
  snprintf(path, n, "%s%s", prefix, suffix);
  FILE *f = fopen(path, "wb");
  if (!f)
    perror(path);
  free(path);
  return f;
}

int main(int argc, char **argv) {
  const int tables = argc == 4 && strcmp(argv[3], "tables") == 0;
  const int links = argc == 4 && strcmp(argv[3], "autolinks") == 0;
  if (argc != 3 && !tables && !links) {
    fprintf(stderr, "usage: %s BATCH OUT [tables|autolinks]\n", argv[0]);
    return 2;
  }
  size_t size = 0;
  char *batch = read_file(argv[1], &size);
  if (!batch) {
    perror(argv[1]);
    return 1;
  }
  FILE *skrib_out = open_output(argv[2], ".skrib");
  FILE *md4c_out = open_output(argv[2], ".md4c");
  if (!skrib_out || !md4c_out)
    return 1;
  const unsigned md4c_flags = MD_DIALECT_COMMONMARK | MD_FLAG_STRIKETHROUGH |
                              (tables ? MD_FLAG_TABLES : 0) |
                              (links ? MD_FLAG_PERMISSIVEAUTOLINKS : 0);
  const int options =
      SKRIB_OPT_RAW_HTML | (tables ? SKRIB_OPT_TABLE : 0) | (links ? SKRIB_OPT_AUTOLINK : 0);
  for (size_t at = 0; at < size;) {
    const char *doc = batch + at;
    const char *end = memchr(doc, 0, size - at);
    size_t len = end ? (size_t)(end - doc) : size - at;
    char *html = skrib_markdown_to_html(doc, len, options);
    fputs(html ? html : "", skrib_out);
    fputc(0, skrib_out);
    free(html);
    md_html(doc, (MD_SIZE)len, to_file, md4c_out, md4c_flags, MD_HTML_FLAG_XHTML);
    fputc(0, md4c_out);
    at += len + 1;
  }
  free(batch);
  return fclose(skrib_out) != 0 || fclose(md4c_out) != 0;
}
