// Writes each CommonMark example's Markdown to its own file in a seed
// directory, after `prefix` zero bytes (the bytes a target reads as options).
//   skrib_make_seeds EXAMPLES_FILE OUTPUT_DIR PREFIX
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: skrib_make_seeds EXAMPLES_FILE OUTPUT_DIR PREFIX\n");
    return 2;
  }
  FILE *f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "skrib_make_seeds: cannot open '%s'\n", argv[1]);
    return 1;
  }
  int prefix = atoi(argv[3]);
  char header[512];
  int written = 0;
  while (fgets(header, sizeof header, f)) {
    int number;
    char section[256];
    long line, md_len, html_len;
    if (sscanf(header, "#example %d %255s %ld %ld %ld", &number, section, &line, &md_len,
               &html_len) != 5)
      continue;
    std::string md(static_cast<size_t>(md_len), '\0');
    std::string html(static_cast<size_t>(html_len), '\0');
    if (fread(md.data(), 1, md.size(), f) != md.size() ||
        fread(html.data(), 1, html.size(), f) != html.size())
      break;
    std::string path = std::string(argv[2]) + "/example-" + std::to_string(number);
    FILE *out = fopen(path.c_str(), "wb");
    if (!out)
      return 1;
    for (int i = 0; i < prefix; i++)
      fputc(0, out);
    fwrite(md.data(), 1, md.size(), out);
    fclose(out);
    written++;
  }
  fclose(f);
  printf("%d seeds in %s\n", written, argv[2]);
  return written > 0 ? 0 : 1;
}
