// The most bytes held at once through the allocator while the corpus is
// parsed and rendered to HTML, as a multiple of the input size: once for a
// whole tree parsed and then rendered (skrib_parser_* with a counting
// allocator, then skrib_render_html), once for skrib_markdown_to_html, whose
// default allocator is the C library's, counted here by replacing malloc.
//
//   skrib_peak_memory [FILE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

#include "bench_support.h"
#include "skrib.h"

namespace {

long long live_bytes = 0, peak_bytes = 0;
constexpr size_t header = 16;

void note(long long delta) {
  live_bytes += delta;
  if (live_bytes > peak_bytes)
    peak_bytes = live_bytes;
}

void *counting_calloc(size_t count, size_t size) {
  size_t n = count * size;
  auto *raw = static_cast<unsigned char *>(calloc(1, n + header));
  memcpy(raw, &n, sizeof n);
  note(static_cast<long long>(n));
  return raw + header;
}

void *counting_realloc(void *block, size_t size) {
  unsigned char *raw = block ? static_cast<unsigned char *>(block) - header : nullptr;
  size_t old = 0;
  if (raw)
    memcpy(&old, raw, sizeof old);
  raw = static_cast<unsigned char *>(realloc(raw, size + header));
  memcpy(raw, &size, sizeof size);
  note(static_cast<long long>(size) - static_cast<long long>(old));
  return raw + header;
}

void counting_free(void *block) {
  if (!block)
    return;
  auto *raw = static_cast<unsigned char *>(block) - header;
  size_t old;
  memcpy(&old, raw, sizeof old);
  note(-static_cast<long long>(old));
  free(raw);
}

skrib_mem_allocator counting = {counting_calloc, counting_realloc, counting_free};

// Counted by usable size, which is at least the size asked for.
bool counting_process = false;
long long process_live = 0, process_peak = 0;

void note_process(long long delta) {
  process_live += delta;
  if (process_live > process_peak)
    process_peak = process_live;
}

} // namespace

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);

void *malloc(size_t size) {
  void *p = __libc_malloc(size);
  if (counting_process && p)
    note_process(static_cast<long long>(malloc_usable_size(p)));
  return p;
}

void *calloc(size_t count, size_t size) {
  void *p = __libc_calloc(count, size);
  if (counting_process && p)
    note_process(static_cast<long long>(malloc_usable_size(p)));
  return p;
}

void *realloc(void *block, size_t size) {
  long long old = block && counting_process ? static_cast<long long>(malloc_usable_size(block)) : 0;
  void *p = __libc_realloc(block, size);
  if (counting_process && (p || size == 0))
    note_process((p ? static_cast<long long>(malloc_usable_size(p)) : 0) - old);
  return p;
}

void free(void *block) {
  if (counting_process && block)
    note_process(-static_cast<long long>(malloc_usable_size(block)));
  __libc_free(block);
}
}

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : SKRIB_BENCH_CORPUS;
  std::string input;
  if (!skrib_bench::read_file(path, input)) {
    fprintf(stderr, "skrib_peak_memory: cannot read '%s'\n", path);
    return 1;
  }
  skrib_parser *parser = skrib_parser_new_with_mem(SKRIB_OPT_DEFAULT, &counting);
  skrib_parser_feed(parser, input.data(), input.size());
  skrib_node *doc = skrib_parser_finish(parser);
  skrib_parser_free(parser);
  long long after_parse = peak_bytes;
  char *html = skrib_render_html(doc, SKRIB_OPT_DEFAULT);
  size_t html_len = strlen(html);
  counting.free(html);
  skrib_node_free(doc);
  printf("input %zu bytes, html %zu bytes\n", input.size(), html_len);
  printf("peak during parse: %lld bytes (%.2fx input)\n", after_parse,
         static_cast<double>(after_parse) / input.size());
  printf("peak during parse + render: %lld bytes (%.2fx input; target at most 6x)\n", peak_bytes,
         static_cast<double>(peak_bytes) / input.size());
  printf("still held after freeing: %lld bytes\n", live_bytes);

  counting_process = true;
  char *one_pass = skrib_markdown_to_html(input.data(), input.size(), SKRIB_OPT_DEFAULT);
  const long long one_pass_held = process_live;
  free(one_pass);
  counting_process = false;
  printf("peak during skrib_markdown_to_html: %lld bytes (%.2fx input; target at most 6x), "
         "%lld bytes held by its result\n",
         process_peak, static_cast<double>(process_peak) / input.size(), one_pass_held);
  printf("still held after freeing: %lld bytes\n", process_live);
  return live_bytes == 0 && process_live == 0 ? 0 : 1;
}
