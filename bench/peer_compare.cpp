// Converts the same Markdown with skrib and with md4c's HTML renderer,
// alternating the two in one process, and prints each one's throughput
// (median of the runs) and their ratio (median of the ratios within each
// pair of runs, which the machine's drift moves less): once in plain
// CommonMark and once with the GitHub extensions on both sides (skrib's
// SKRIB_OPT_GFM, md4c's MD_DIALECT_GITHUB), where the tables each writes are
// counted too.
// md4c has no safe mode, so skrib with SKRIB_OPT_RAW_HTML is its like for
// like; the safe default is timed beside it.
//
//   skrib_peer_compare [--no-large-pages] [--repeat K] [--runs N] [FILE]
//
// --no-large-pages turns transparent large pages off for this process
// before anything is allocated, so the same program measures a machine
// without them.
#include <md4c-html.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "skrib.h"

namespace {

void append_output(const MD_CHAR *text, MD_SIZE size, void *userdata) {
  static_cast<std::string *>(userdata)->append(text, size);
}

constexpr unsigned md4c_plain = MD_DIALECT_COMMONMARK | MD_FLAG_STRIKETHROUGH;

size_t count(const std::string &text, const char *word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    n++;
  return n;
}

double time_skrib_total(const std::string &in, size_t &out_len, int options = SKRIB_OPT_DEFAULT,
                        std::string *keep = nullptr) {
  double t0 = skrib_bench::now_seconds();
  char *html = skrib_markdown_to_html(in.data(), in.size(), options);
  double t1 = skrib_bench::now_seconds();
  out_len = strlen(html);
  if (keep)
    *keep = html;
  free(html);
  return t1 - t0;
}

// Freeing the tree is part of the cost: md4c's conversion holds none.
double time_skrib_parse(const std::string &in) {
  double t0 = skrib_bench::now_seconds();
  skrib_node *doc = skrib_parse_document(in.data(), in.size(), SKRIB_OPT_DEFAULT);
  skrib_node_free(doc);
  return skrib_bench::now_seconds() - t0;
}

double time_skrib_render(skrib_node *doc) {
  double t0 = skrib_bench::now_seconds();
  char *html = skrib_render_html(doc, SKRIB_OPT_DEFAULT);
  double t1 = skrib_bench::now_seconds();
  free(html);
  return t1 - t0;
}

double time_md4c(const std::string &in, size_t &out_len, unsigned flags = md4c_plain,
                 std::string *keep = nullptr) {
  std::string out;
  double t0 = skrib_bench::now_seconds();
  // The same room skrib reserves for its own output, so that neither side
  // pays for regrowth the other avoids.
  out.reserve(in.size() + in.size() / 4 + 64);
  md_html(in.data(), static_cast<MD_SIZE>(in.size()), append_output, &out, flags, 0);
  double t1 = skrib_bench::now_seconds();
  out_len = out.size();
  if (keep)
    *keep = std::move(out);
  return t1 - t0;
}

double mb_per_s(size_t bytes, double seconds) { return bytes / 1e6 / seconds; }

// How many times faster than md4c, run by run.
double pair_ratio(const std::vector<double> &md4c, const std::vector<double> &skrib) {
  std::vector<double> ratios;
  for (size_t i = 0; i < md4c.size() && i < skrib.size(); i++)
    ratios.push_back(md4c[i] / skrib[i]);
  return skrib_bench::median(ratios);
}

} // namespace

int main(int argc, char **argv) {
  bool large_pages = true;
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--no-large-pages"))
      large_pages = false;
  if (!large_pages && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
    perror("skrib_peer_compare: prctl(PR_SET_THP_DISABLE)");
    return 1;
  }
  int repeat = 1, runs = 9;
  const char *path = SKRIB_BENCH_CORPUS;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--no-large-pages"))
      continue;
    if (!strcmp(argv[i], "--repeat") && i + 1 < argc)
      repeat = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = atoi(argv[++i]);
    else
      path = argv[i];
  }
  if (runs < 7)
    runs = 7;
  std::string corpus;
  if (!skrib_bench::read_file(path, corpus)) {
    fprintf(stderr, "skrib_peer_compare: cannot read '%s'\n", path);
    return 1;
  }
  std::string input = skrib_bench::repeat(corpus, repeat < 1 ? 1 : repeat);

  std::vector<double> skrib_raw, skrib_total, md4c_total, skrib_parse, skrib_render;
  size_t skrib_raw_out = 0, skrib_out = 0, md4c_out = 0;
  skrib_node *doc = skrib_parse_document(input.data(), input.size(), SKRIB_OPT_DEFAULT);
  for (int r = 0; r < runs; r++) {
    skrib_raw.push_back(time_skrib_total(input, skrib_raw_out, SKRIB_OPT_RAW_HTML));
    md4c_total.push_back(time_md4c(input, md4c_out));
    skrib_total.push_back(time_skrib_total(input, skrib_out));
    skrib_parse.push_back(time_skrib_parse(input));
    skrib_render.push_back(time_skrib_render(doc));
  }
  skrib_node_free(doc);

  double sw = skrib_bench::median(skrib_raw);
  double st = skrib_bench::median(skrib_total), mt = skrib_bench::median(md4c_total);
  double sp = skrib_bench::median(skrib_parse), sr = skrib_bench::median(skrib_render);
  size_t n = input.size();
  printf("input: %s x%d, %zu bytes, %d paired runs (median), large pages %s\n", path, repeat, n,
         runs, large_pages ? "allowed" : "disabled");
  printf("%-34s %10s %10s\n", "", "MB/s", "vs md4c");
  printf("%-34s %10.1f %9.2fx\n", "md4c md_html", mb_per_s(n, mt), 1.0);
  printf("%-34s %10.1f %9.2fx\n", "skrib markdown_to_html RAW_HTML", mb_per_s(n, sw),
         pair_ratio(md4c_total, skrib_raw));
  printf("%-34s %10.1f %9.2fx\n", "skrib markdown_to_html (safe)", mb_per_s(n, st),
         pair_ratio(md4c_total, skrib_total));
  printf("%-34s %10.1f %9.2fx\n", "skrib parse + free (whole tree)", mb_per_s(n, sp),
         pair_ratio(md4c_total, skrib_parse));
  printf("%-34s %10.1f %9s\n", "skrib render_html only", mb_per_s(n, sr), "-");
  printf("output bytes: skrib RAW_HTML %zu, skrib safe %zu, md4c %zu\n", skrib_raw_out, skrib_out,
         md4c_out);

  std::vector<double> skrib_gfm, md4c_gfm;
  std::string skrib_html, md4c_html;
  for (int r = 0; r < runs; r++) {
    skrib_gfm.push_back(time_skrib_total(input, skrib_out, SKRIB_OPT_GFM, &skrib_html));
    md4c_gfm.push_back(time_md4c(input, md4c_out, MD_DIALECT_GITHUB, &md4c_html));
  }
  double sg = skrib_bench::median(skrib_gfm), mg = skrib_bench::median(md4c_gfm);
  printf("\nwith the GitHub extensions\n");
  printf("%-34s %10.1f %9.2fx\n", "md4c md_html GITHUB", mb_per_s(n, mg), 1.0);
  printf("%-34s %10.1f %9.2fx\n", "skrib markdown_to_html GFM", mb_per_s(n, sg),
         pair_ratio(md4c_gfm, skrib_gfm));
  printf("output bytes: skrib %zu, md4c %zu\n", skrib_out, md4c_out);
  printf(
      "tables: skrib %zu, md4c %zu; rows: skrib %zu, md4c %zu; checkboxes: skrib %zu, md4c %zu\n",
      count(skrib_html, "<table"), count(md4c_html, "<table"), count(skrib_html, "<tr"),
      count(md4c_html, "<tr"), count(skrib_html, "type=\"checkbox\""),
      count(md4c_html, "type=\"checkbox\""));

  // Every extension of both sets; md4c's nearest is its GitHub dialect with
  // LaTeX math spans (it has no footnotes, heading ids or front matter).
  constexpr int skrib_all = SKRIB_OPT_GFM | SKRIB_OPT_FOOTNOTES | SKRIB_OPT_HEADING_IDS |
                            SKRIB_OPT_MATH | SKRIB_OPT_FRONT_MATTER;
  std::vector<double> skrib_ext, md4c_ext;
  for (int r = 0; r < runs; r++) {
    skrib_ext.push_back(time_skrib_total(input, skrib_out, skrib_all));
    md4c_ext.push_back(time_md4c(input, md4c_out, MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS));
  }
  double se = skrib_bench::median(skrib_ext), me = skrib_bench::median(md4c_ext);
  printf("\nwith every extension (md4c: GITHUB | LATEXMATHSPANS)\n");
  printf("%-34s %10.1f %9.2fx\n", "md4c md_html", mb_per_s(n, me), 1.0);
  printf("%-34s %10.1f %9.2fx\n", "skrib markdown_to_html", mb_per_s(n, se),
         pair_ratio(md4c_ext, skrib_ext));

  return 0;
}
