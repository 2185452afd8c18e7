// Writes each CommonMark example's Markdown to its own file in a seed
// directory, after `prefix` zero bytes (the bytes a target reads as options).
//   skrib_make_seeds EXAMPLES_FILE OUTPUT_DIR PREFIX
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../support/example_reader.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: skrib_make_seeds EXAMPLES_FILE OUTPUT_DIR PREFIX\n");
    return 2;
  }
  const skrib_test::ExampleFile file = skrib_test::read_example_file(argv[1]);
  if (const std::string problem = file.problem(); !problem.empty()) {
    fprintf(stderr, "skrib_make_seeds: %s\n", problem.c_str());
    return 1;
  }
  const int prefix = atoi(argv[3]);
  for (const skrib_test::Example &ex : file.examples) {
    const std::string path = std::string(argv[2]) + "/example-" + std::to_string(ex.number);
    FILE *out = fopen(path.c_str(), "wb");
    if (!out) {
      fprintf(stderr, "skrib_make_seeds: cannot write '%s'\n", path.c_str());
      return 1;
    }
    for (int i = 0; i < prefix; i++)
      fputc(0, out);
    fwrite(ex.markdown.data(), 1, ex.markdown.size(), out);
    if (fclose(out) != 0) {
      fprintf(stderr, "skrib_make_seeds: cannot write '%s'\n", path.c_str());
      return 1;
    }
  }
  printf("%zu seeds in %s\n", file.examples.size(), argv[2]);
  return 0;
}
