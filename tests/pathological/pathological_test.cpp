// Adversarial inputs: each entry of the hostile-input table must take time
// linear in its size (checked by comparing two sizes in one run) and give
// output of bounded size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "hostile_inputs.h"
#include "skrib.h"
#include "test_support.h"

namespace skrib_hostile {
// Names the input in test listings instead of dumping its bytes.
void PrintTo(const Input &in, std::ostream *os) { *os << in.name; }
} // namespace skrib_hostile

namespace {

using skrib_hostile::Input;

struct Measurement {
  double seconds;
  size_t input_bytes;
  size_t output_bytes;
};

// Parses and renders to every format; the fastest of three runs, each from
// a trimmed heap so that small and large inputs both pay for fresh pages.
Measurement measure(const std::string &input, int options, int width) {
  Measurement best{1e9, input.size(), 0};
  for (int attempt = 0; attempt < 3; attempt++) {
    skrib_test::trim_heap();
    auto t0 = std::chrono::steady_clock::now();
    skrib_node *doc = skrib_parse_document(input.data(), input.size(), options);
    char *out[] = {skrib_render_html(doc, options), skrib_render_xml(doc, options),
                   skrib_render_commonmark(doc, options, width),
                   skrib_render_man(doc, options, width), skrib_render_latex(doc, options, width)};
    skrib_node_free(doc);
    auto t1 = std::chrono::steady_clock::now();
    size_t total = 0;
    for (char *s : out) {
      total += strlen(s);
      free(s);
    }
    best.seconds = std::min(best.seconds, std::chrono::duration<double>(t1 - t0).count());
    best.output_bytes = total;
  }
  return best;
}

// Sanitizers slow everything down alike, so smaller inputs keep the same
// ratios in a fraction of the time.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int size_divisor = 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int size_divisor = 2;
#else
constexpr int size_divisor = 1;
#endif
#else
constexpr int size_divisor = 1;
#endif

class Pathological : public ::testing::TestWithParam<Input> {};

TEST_P(Pathological, GrowsLinearly) {
  const Input &f = GetParam();
  const size_t n = f.n / size_divisor;
  Measurement small = measure(f.make(n), f.options, f.width);
  Measurement large = measure(f.make(n * 10), f.options, f.width);
  double size_ratio = static_cast<double>(large.input_bytes) / small.input_bytes;
  double time_ratio = large.seconds / std::max(small.seconds, 1e-6);
  // Linear work gives a time ratio near the size ratio; quadratic work gives
  // its square. Leave room for timer noise on small inputs and busy machines.
  EXPECT_LT(time_ratio, size_ratio * 3.5)
      << f.name << ": " << small.input_bytes << " bytes took " << small.seconds << " s, "
      << large.input_bytes << " bytes took " << large.seconds << " s";
  // Five renderings, each within a constant factor of the input: deeply
  // nested blocks cost up to a hundred bytes of markup per input byte in XML.
  EXPECT_LT(large.output_bytes, large.input_bytes * 5 * 100 + 4096) << f.name;
}

INSTANTIATE_TEST_SUITE_P(Families, Pathological, ::testing::ValuesIn(skrib_hostile::inputs),
                         [](const ::testing::TestParamInfo<Input> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
