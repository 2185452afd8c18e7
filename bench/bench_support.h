// Shared by the benchmark programs: reading the corpus and timing.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace skrib_bench {

inline bool read_file(const char *path, std::string &out) {
  FILE *f = fopen(path, "rb");
  if (!f)
    return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

inline std::string repeat(const std::string &s, int k) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(k));
  for (int i = 0; i < k; i++)
    out += s;
  return out;
}

inline double now_seconds() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The pathological input families; n scales the input linearly.
constexpr int pathological_families = 8;
constexpr const char *pathological_names[pathological_families] = {
    "nested brackets",   "emphasis runs", "backtick runs",  "unclosed raw HTML",
    "deep block quotes", "deep lists",    "reference bomb", "image openers, links"};

inline std::string pathological(int family, int n) {
  std::string s;
  switch (family) {
  case 0: // nested brackets
    s = repeat("[", n) + "a" + repeat("]", n);
    break;
  case 1: // emphasis openers and closers
    s = repeat("*a _b ", n) + repeat(" b_ a*", n);
    break;
  case 2: // backtick runs of growing length
    for (int i = 1; i <= n && s.size() < size_t{20} * n; i++)
      s += std::string(static_cast<size_t>(i % 200 + 1), '`') + "x";
    break;
  case 3: // unclosed raw HTML openers
    s = repeat("<!-- a <? b <![CDATA[ c <!X d ", n);
    break;
  case 4: // deep block quotes
    s = repeat(">", n) + " a\n";
    break;
  case 5: // deep lists, all opened by one line
    s = repeat("- ", n) + "a\n";
    break;
  case 6: // one long destination referenced many times
    s = "[r]: /" + std::string(1000, 'x') + "\n\n" + repeat("[r] ", n);
    break;
  case 7: // image openers then links
    s = repeat("![", n) + repeat("[a](b) ", n);
    break;
  }
  return s;
}

} // namespace skrib_bench
