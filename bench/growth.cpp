// Growth with input size: the corpus repeated 16 times against one copy, and
// each timed family of the hostile-input table at ten times its size, as time ratios of
// skrib_markdown_to_html (fastest of the runs). The two sizes alternate, so
// that both see the machine in the same state; every run starts from a
// trimmed heap, so that a small run does not reuse pages a large one left.
//
//   skrib_growth [--runs N] [FILE]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "hostile_inputs.h"
#include "skrib.h"

namespace {

double time_conversion(const std::string &in, int options) {
  malloc_trim(0);
  double t0 = skrib_bench::now_seconds();
  char *html = skrib_markdown_to_html(in.data(), in.size(), options);
  double t1 = skrib_bench::now_seconds();
  free(html);
  return t1 - t0;
}

struct growth {
  double small, large;
};

// Fastest of each size over runs alternating pairs.
growth measure(const std::string &small, const std::string &large, int runs,
               int options = SKRIB_OPT_DEFAULT) {
  growth g{1e9, 1e9};
  for (int r = 0; r < runs; r++) {
    double s = time_conversion(small, options), l = time_conversion(large, options);
    if (s < g.small)
      g.small = s;
    if (l < g.large)
      g.large = l;
  }
  return g;
}

} // namespace

int main(int argc, char **argv) {
  int runs = 7;
  const char *path = SKRIB_BENCH_CORPUS;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = atoi(argv[++i]);
    else
      path = argv[i];
  }
  std::string corpus;
  if (!skrib_bench::read_file(path, corpus)) {
    fprintf(stderr, "skrib_growth: cannot read '%s'\n", path);
    return 1;
  }
  growth corpus_growth = measure(corpus, skrib_bench::repeat(corpus, 16), runs);
  printf("%-34s %10s %10s %8s\n", "input", "small s", "large s", "ratio");
  printf("%-34s %10.4f %10.4f %7.2fx  (16x the input; target at most 17x)\n", "corpus x1 / x16",
         corpus_growth.small, corpus_growth.large, corpus_growth.large / corpus_growth.small);
  for (const skrib_hostile::Input *in : skrib_hostile::of_kind(skrib_hostile::TIMED)) {
    growth g = measure(in->make(in->n), in->make(in->n * 10), runs, in->options);
    printf("%-34s %10.4f %10.4f %7.2fx  (10x the input; target at most 12x)\n", in->name, g.small,
           g.large, g.large / g.small);
  }
  return 0;
}
