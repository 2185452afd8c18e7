// Peak resident memory and time of the skrib tool converting a large regular
// file, for each format. The file is the corpus repeated to --size MB (200 by
// default), built in a temporary directory at run time; without the corpus
// this says so and measures nothing. With --against OLD_TOOL the same runs
// alternate with another build of the tool (new, old, new, ...), and the
// median times are compared.
//
// With --floods, hostile inputs instead: --flood-size bytes (5 MB by
// default) of one construct repeated whose bytes end up as literal text,
// each in every format, as peak resident memory against the input. With
// --huge MB, that many MB of '"' through -t html.
//
//   skrib_tool_memory [--tool PATH] [--against OLD] [--size MB] [--runs N]
//   skrib_tool_memory --floods [--flood-size BYTES] [--tool PATH] [--against OLD]
//   skrib_tool_memory --huge MB [--tool PATH]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

struct Run {
  bool ok = false;
  double seconds = 0;
  long max_rss_kb = 0;
};

using skrib_bench::median;
using skrib_bench::now_seconds;

// Runs the tool with args, its output thrown away, and waits for it.
Run run_tool(const std::string &tool, const std::vector<std::string> &args) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(tool.c_str()));
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  Run r;
  const double start = now_seconds();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
    return r;
  r.seconds = now_seconds() - start;
  r.max_rss_kb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

bool write_file(const std::string &path, const std::string &text, size_t at_least) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  size_t written = 0;
  while (written < at_least && !text.empty()) {
    fwrite(text.data(), 1, text.size(), f);
    written += text.size();
  }
  return fclose(f) == 0;
}

constexpr const char *formats[] = {"html", "xml", "commonmark", "man", "latex"};

struct Options {
  std::string tool = SKRIB_TOOL_PATH;
  std::string against;
  long size_mb = 200;
  int runs = 3;
  bool floods = false;
  long flood_size = 5 * 1000 * 1000;
  long huge_mb = 0;
};

void measure_file(const Options &o, const std::string &path, double input_mb) {
  std::printf("%-11s %12s %10s", "format", "peak RSS MB", "time s");
  if (!o.against.empty())
    std::printf(" %14s %10s %8s", "old peak RSS MB", "old time s", "new/old");
  std::printf("\n");
  for (const char *format : formats) {
    std::vector<double> times, old_times;
    long rss = 0, old_rss = 0;
    bool ok = true;
    for (int i = 0; i < o.runs; i++) {
      Run r = run_tool(o.tool, {"-t", format, path});
      ok = ok && r.ok;
      times.push_back(r.seconds);
      rss = std::max(rss, r.max_rss_kb);
      if (!o.against.empty()) {
        Run old = run_tool(o.against, {"-t", format, path});
        ok = ok && old.ok;
        old_times.push_back(old.seconds);
        old_rss = std::max(old_rss, old.max_rss_kb);
      }
    }
    std::printf("%-11s %12.1f %10.2f", format, rss / 1024.0, median(times));
    if (!o.against.empty())
      std::printf(" %14.1f %10.2f %8.3f", old_rss / 1024.0, median(old_times),
                  median(times) / median(old_times));
    std::printf("%s\n", ok ? "" : "  (a run failed)");
  }
  std::printf("input %.1f MB\n", input_mb);
}

// The families whose bytes all end up literal; the options make them so.
struct Flood {
  const char *name;
  const char *unit;
  const char *flag; // or NULL
};
constexpr Flood floods[] = {
    {"\"", "\"", nullptr},
    {"<", "<", nullptr},
    {"smart \"a 'b ", "\"a 'b ", "--smart"},
};

void measure_floods(const Options &o, const std::string &dir) {
  std::printf("%-14s %-11s %14s", "flood", "format", "peak / input");
  if (!o.against.empty())
    std::printf(" %14s", "old peak/input");
  std::printf("\n");
  for (const Flood &f : floods) {
    const std::string path = dir + "/flood.md";
    std::string text;
    while (text.size() < static_cast<size_t>(o.flood_size))
      text += f.unit;
    if (!write_file(path, text, text.size()))
      return;
    const double input_kb = static_cast<double>(text.size()) / 1024.0;
    for (const char *format : formats) {
      std::vector<std::string> args = {"-t", format, path};
      if (f.flag)
        args.push_back(f.flag);
      Run r = run_tool(o.tool, args);
      std::printf("%-14s %-11s %14.1f", f.name, format, r.max_rss_kb / input_kb);
      if (!o.against.empty())
        std::printf(" %14.1f", run_tool(o.against, args).max_rss_kb / input_kb);
      std::printf("%s\n", r.ok ? "" : "  (failed)");
    }
  }
  std::printf("input %.1f MB each\n", static_cast<double>(o.flood_size) / 1e6);
}

} // namespace

int main(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--tool" && has_value)
      o.tool = argv[++i];
    else if (a == "--against" && has_value)
      o.against = argv[++i];
    else if (a == "--size" && has_value)
      o.size_mb = std::atol(argv[++i]);
    else if (a == "--runs" && has_value)
      o.runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--floods")
      o.floods = true;
    else if (a == "--flood-size" && has_value)
      o.flood_size = std::atol(argv[++i]);
    else if (a == "--huge" && has_value)
      o.huge_mb = std::atol(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: %s [--tool PATH] [--against OLD] [--size MB] [--runs N] "
                   "[--floods [--flood-size BYTES]] [--huge MB]\n",
                   argv[0]);
      return 2;
    }
  }
  const char *tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/skrib-tool-memory-XXXXXX";
  std::vector<char> dir_name(templ.begin(), templ.end());
  dir_name.push_back(0);
  if (!mkdtemp(dir_name.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = dir_name.data();
  int status = 0;
  if (o.floods) {
    measure_floods(o, dir);
    unlink((dir + "/flood.md").c_str());
  } else if (o.huge_mb > 0) {
    const std::string path = dir + "/quotes.md";
    const std::string chunk(1 << 20, '"');
    if (write_file(path, chunk, static_cast<size_t>(o.huge_mb) << 20)) {
      Run r = run_tool(o.tool, {"-t", "html", path});
      std::printf("%ld MB of '\"' through -t html: %s, peak RSS %.1f MB, %.2f s\n", o.huge_mb,
                  r.ok ? "converted" : "FAILED", r.max_rss_kb / 1024.0, r.seconds);
      status = r.ok ? 0 : 1;
    }
    unlink(path.c_str());
  } else {
    std::string corpus;
    if (!skrib_bench::read_file(SKRIB_BENCH_CORPUS, corpus) || corpus.empty()) {
      std::printf("corpus %s is absent: nothing measured\n", SKRIB_BENCH_CORPUS);
    } else {
      const std::string path = dir + "/large.md";
      const size_t want = static_cast<size_t>(o.size_mb) * 1000 * 1000;
      const size_t copies = (want + corpus.size() - 1) / corpus.size();
      if (write_file(path, corpus, copies * corpus.size()))
        measure_file(o, path, static_cast<double>(copies * corpus.size()) / 1e6);
      unlink(path.c_str());
    }
  }
  rmdir(dir.c_str());
  return status;
}
