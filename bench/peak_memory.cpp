// The most bytes held at once through the allocator while the corpus is
// parsed and rendered to HTML, as a multiple of the input size: once for a
// whole tree parsed and then rendered (skrib_parser_* with a counting
// allocator, then skrib_render_html), once for skrib_markdown_to_html, whose
// default allocator is the C library's, counted here by replacing malloc.
//
// With --families, the same for the floods of the hostile-input table, one
// construct repeated (--size bytes each, 5 MB by default): floods whose bytes end up as plain
// text, measured against the input, and floods that build structure, whose
// peak is also given against the bytes the finished tree holds. Each family
// is also converted in a child process, by skrib_markdown_to_html and by a
// whole-tree parse rendered in every format, for its peak resident memory.
//
//   skrib_peak_memory [FILE]
//   skrib_peak_memory --families [--size BYTES]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

#include <algorithm>

#include "bench_support.h"
#include "hostile_inputs.h"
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

namespace {

// Peak resident kilobytes of a child that runs convert.
template <class F> long child_peak_kb(F convert) {
  const pid_t pid = fork();
  if (pid == 0) {
    convert();
    _exit(0);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status))
    return -1;
  return usage.ru_maxrss;
}

int run_families(size_t size) {
  printf("%zu-byte inputs; counted peaks in multiples of the input, and for structure also\n"
         "of the finished tree's bytes (targets: text at most 20x the input, structure at most\n"
         "1.5x the tree); resident peaks of a child process in multiples of the input\n",
         size);
  printf("%-34s %9s %9s %9s %9s %9s %9s %9s\n", "family", "parse", "+render", "one pass", "tree",
         "peak/tree", "rss 1pass", "rss all");
  bool all_met = true;
  for (const skrib_hostile::Input *flood :
       skrib_hostile::of_kind(skrib_hostile::TEXT_FLOOD | skrib_hostile::STRUCTURE_FLOOD)) {
    const skrib_hostile::Input &f = *flood;
    const bool structure = f.kind & skrib_hostile::STRUCTURE_FLOOD;
    const std::string input = skrib_hostile::of_size(f, size);
    const double n = static_cast<double>(input.size());
    live_bytes = peak_bytes = 0;
    skrib_parser *parser = skrib_parser_new_with_mem(f.options, &counting);
    skrib_parser_feed(parser, input.data(), input.size());
    skrib_node *doc = skrib_parser_finish(parser);
    skrib_parser_free(parser);
    const long long parse_peak = peak_bytes;
    const long long tree = live_bytes;
    char *html = skrib_render_html(doc, f.options);
    counting.free(html);
    const long long render_peak = peak_bytes;
    skrib_node_free(doc);

    process_live = process_peak = 0;
    counting_process = true;
    char *one = skrib_markdown_to_html(input.data(), input.size(), f.options);
    free(one);
    counting_process = false;
    const long long one_peak = process_peak;

    const long rss_one = child_peak_kb([&] {
      char *out = skrib_markdown_to_html(input.data(), input.size(), f.options);
      free(out);
    });
    const long rss_all = child_peak_kb([&] {
      skrib_node *tree_doc = skrib_parse_document(input.data(), input.size(), f.options);
      free(skrib_render_html(tree_doc, f.options));
      free(skrib_render_xml(tree_doc, f.options));
      free(skrib_render_commonmark(tree_doc, f.options, 0));
      free(skrib_render_man(tree_doc, f.options, 0));
      free(skrib_render_latex(tree_doc, f.options, 0));
      skrib_node_free(tree_doc);
    });
    const long long worst = std::max(std::max(parse_peak, render_peak), one_peak);
    const bool met = structure ? worst <= tree * 3 / 2 + static_cast<long long>(n)
                               : worst <= 20 * static_cast<long long>(n);
    all_met = all_met && met;
    printf("%-34s %8.2fx %8.2fx %8.2fx %8.2fx %9s %8.2fx %8.2fx%s\n", f.name, parse_peak / n,
           render_peak / n, one_peak / n, tree / n,
           structure ? std::to_string(static_cast<double>(parse_peak) / tree).substr(0, 5).c_str()
                     : "-",
           rss_one * 1024.0 / n, rss_all * 1024.0 / n, met ? "" : "  (target missed)");
  }
  return all_met ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc > 1 && !strcmp(argv[1], "--families")) {
    size_t size = 5000000;
    if (argc > 3 && !strcmp(argv[2], "--size"))
      size = strtoull(argv[3], nullptr, 10);
    return run_families(size);
  }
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
  printf("peak during parse + render: %lld bytes (%.2fx input; target at most 4x)\n", peak_bytes,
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
