// Shared by the benchmark programs: reading the corpus and timing. The
// hostile inputs they time come from the tests' table, hostile_inputs.h.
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

} // namespace skrib_bench
