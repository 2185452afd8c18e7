// Parses with options taken from the input and renders every format with a
// width taken from the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "skrib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3)
    return 0;
  // One input bit per option: shifting the raw bytes onto the flag bits would
  // never reach the high ones.
  const int flags[] = {SKRIB_OPT_SOURCEPOS,
                       SKRIB_OPT_HARD_BREAKS,
                       SKRIB_OPT_NO_BREAKS,
                       SKRIB_OPT_CHECK_UTF8,
                       SKRIB_OPT_SMART_PUNCT,
                       SKRIB_OPT_RAW_HTML,
                       SKRIB_OPT_TABLE | SKRIB_OPT_TASKLIST,
                       SKRIB_OPT_AUTOLINK | SKRIB_OPT_TAGFILTER};
  int options = 0;
  for (int i = 0; i < 8; i++)
    if (data[0] >> i & 1)
      options |= flags[i];
  // The second extension set from the width bytes' top bits.
  if (data[1] & 0x80)
    options |= SKRIB_OPT_FRONT_MATTER | SKRIB_OPT_HEADING_IDS;
  if (data[1] & 0x40)
    options |= SKRIB_OPT_MATH | SKRIB_OPT_FOOTNOTES;
  int width = ((data[1] << 8) | data[2]) % 257;
  const char *text = reinterpret_cast<const char *>(data + 3);
  size_t len = size - 3;

  skrib_node *doc = skrib_parse_document(text, len, options);
  char *out[] = {
      skrib_render_html(doc, options),
      skrib_render_xml(doc, options),
      skrib_render_commonmark(doc, options, width),
      skrib_render_man(doc, options, width),
      skrib_render_latex(doc, options, width),
      skrib_render_plaintext(doc, options, width),
      skrib_render_html_standalone(doc, options, nullptr, nullptr),
      skrib_render_man_standalone(doc, options, width, nullptr, nullptr, nullptr),
  };
  for (char *s : out)
    if (!s)
      abort();
  // The CommonMark output is Markdown the parser has never seen in this
  // shape (escapes, fences, list markers it chose); it must parse too.
  skrib_node *again = skrib_parse_document(out[2], strlen(out[2]), options);
  if (skrib_node_check(again, nullptr) != 0)
    abort();
  skrib_node_free(again);
  for (char *s : out)
    free(s);
  if (skrib_node_check(doc, nullptr) != 0)
    abort();
  skrib_node_free(doc);
  return 0;
}
