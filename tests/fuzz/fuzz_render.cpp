// Parses with options taken from the input and renders every format with a
// width taken from the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "skrib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3)
    return 0;
  const int all_options = SKRIB_OPT_SOURCEPOS | SKRIB_OPT_HARD_BREAKS | SKRIB_OPT_NO_BREAKS |
                          SKRIB_OPT_CHECK_UTF8 | SKRIB_OPT_SMART_PUNCT | SKRIB_OPT_RAW_HTML;
  int options = ((data[0] << 8) | data[1]) << 1 & all_options;
  int width = data[2] % 101;
  const char *text = reinterpret_cast<const char *>(data + 3);
  size_t len = size - 3;

  skrib_node *doc = skrib_parse_document(text, len, options);
  char *out[] = {
      skrib_render_html(doc, options),
      skrib_render_xml(doc, options),
      skrib_render_commonmark(doc, options, width),
      skrib_render_man(doc, options, width),
      skrib_render_latex(doc, options, width),
  };
  for (char *s : out) {
    if (!s)
      abort();
    free(s);
  }
  if (skrib_node_check(doc, nullptr) != 0)
    abort();
  skrib_node_free(doc);
  return 0;
}
