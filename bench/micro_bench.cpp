// Micro-benchmarks: parse alone, each renderer alone on a parsed tree,
// streaming in 4 KiB pieces against one piece, and the timed families of the
// hostile-input table, each at two sizes so that growth shows as a ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "hostile_inputs.h"
#include "skrib.h"

namespace {

// The text is loaded once, on the first call, and every later call returns a reference to the same
// string. Benchmarks call this before their timing loop, so the file read is never timed.
const std::string &corpus() {
  static std::string text = [] {
    std::string s;
    if (!skrib_bench::read_file(SKRIB_BENCH_CORPUS, s)) {
      fprintf(stderr, "skrib_micro_bench: no corpus at %s; timing a generated stand-in\n",
              SKRIB_BENCH_CORPUS);
      // Assignment also discards whatever a failed read had already appended. The unit is 54
      // bytes, so 20000 copies give 1,080,000 bytes.
      s = skrib_bench::repeat("# Heading\n\nSome *text* with `code` and [a link](/u).\n\n", 20000);
    }
    return s;
  }();
  return text;
}

// Call this after the timing loop, when iterations() holds the full count; before the loop it
// would be zero.
void set_bytes(benchmark::State &state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Parse(benchmark::State &state) {
  const std::string &in = corpus();
  for (auto _ : state) {
    skrib_node *doc = skrib_parse_document(in.data(), in.size(), SKRIB_OPT_DEFAULT);
    benchmark::DoNotOptimize(doc);
    // Freeing the tree happens with the clock stopped, so the figure covers parsing alone.
    state.PauseTiming();
    skrib_node_free(doc);
    state.ResumeTiming();
  }
  set_bytes(state, in.size());
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_FeedPieces(benchmark::State &state) {
  const std::string &in = corpus();
  const size_t piece = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    skrib_parser *p = skrib_parser_new(SKRIB_OPT_DEFAULT);
    // The last piece may be short: 10000 bytes in pieces of 4096 go in as 4096, 4096 and 1808.
    for (size_t off = 0; off < in.size(); off += piece)
      skrib_parser_feed(p, in.data() + off, std::min(piece, in.size() - off));
    // The tree outlives its parser and is freed separately, outside the timing, while creating and
    // freeing the parser is timed.
    skrib_node *doc = skrib_parser_finish(p);
    skrib_parser_free(p);
    benchmark::DoNotOptimize(doc);
    state.PauseTiming();
    skrib_node_free(doc);
    state.ResumeTiming();
  }
  set_bytes(state, in.size());
}
// The second argument, 1 GiB, passes any smaller corpus in a single feed, as the baseline for the
// 4 KiB pieces.
BENCHMARK(BM_FeedPieces)->Arg(4096)->Arg(1 << 30)->Unit(benchmark::kMillisecond);

// The values double as benchmark arguments, so their order must match the argument label below,
// and HTML and LATEX must stay first and last for the range to cover them all.
enum Renderer { HTML, XML, COMMONMARK, MAN, LATEX };

void BM_Render(benchmark::State &state) {
  const std::string &in = corpus();
  // One tree, parsed before the loop, serves every iteration, which keeps parsing out of the
  // render time.
  skrib_node *doc = skrib_parse_document(in.data(), in.size(), SKRIB_OPT_DEFAULT);
  for (auto _ : state) {
    char *out = nullptr;
    switch (state.range(0)) {
    case HTML:
      out = skrib_render_html(doc, SKRIB_OPT_DEFAULT);
      break;
    case XML:
      out = skrib_render_xml(doc, SKRIB_OPT_DEFAULT);
      break;
    case COMMONMARK:
      out = skrib_render_commonmark(doc, SKRIB_OPT_DEFAULT, 0);
      break;
    case MAN:
      out = skrib_render_man(doc, SKRIB_OPT_DEFAULT, 0);
      break;
    case LATEX:
      out = skrib_render_latex(doc, SKRIB_OPT_DEFAULT, 0);
      break;
    }
    benchmark::DoNotOptimize(out);
    // Unlike the tree in BM_Parse, the output is freed while the clock runs.
    free(out);
  }
  skrib_node_free(doc);
  set_bytes(state, in.size());
}
BENCHMARK(BM_Render)
    ->ArgName("html_xml_cm_man_latex")
    ->DenseRange(HTML, LATEX)
    ->Unit(benchmark::kMillisecond);

void BM_Pathological(benchmark::State &state, const skrib_hostile::Input *hostile, size_t n) {
  const std::string in = hostile->make(n);
  for (auto _ : state) {
    char *html = skrib_markdown_to_html(in.data(), in.size(), hostile->options);
    benchmark::DoNotOptimize(html);
    free(html);
  }
  set_bytes(state, in.size());
}

} // namespace

int main(int argc, char **argv) {
  for (const skrib_hostile::Input &in : skrib_hostile::inputs) {
    if (!(in.kind & skrib_hostile::TIMED))
      continue;
    // With n of 1000 this registers 1000 and 10000; linear growth shows as a time ratio near 10,
    // quadratic near 100.
    for (size_t n : {in.n, in.n * 10}) {
      const std::string name =
          "BM_Pathological/" + std::string(in.name) + "/n:" + std::to_string(n);
      // The pointer is to the table's own entry, since the loop variable is a reference, so it
      // stays valid when the benchmark runs later.
      benchmark::RegisterBenchmark(name.c_str(), BM_Pathological, &in, n)
          ->Unit(benchmark::kMillisecond);
    }
  }
  // Initialize removes the flags it knows from argv, so anything left is reported as an error.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
