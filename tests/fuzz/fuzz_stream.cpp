// Feeding the same input in non-empty pieces whose sizes come from the input
// must give the same tree (compared through its XML with source positions) as
// feeding it whole. Two documented exceptions are kept out: an empty piece
// between a CR and an LF ends a line of its own, and a byte order mark is
// skipped at the start of any piece fed before the first line ends.
// Streamed output, in the format, width and output piece size that the
// first piece size picks, must be that of rendering the whole tree.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <string>

#include "api/convert.h"
#include "render_format.h"
#include "skrib.h"

namespace {

char *parse_to_xml(const char *text, size_t len, int options, const uint8_t *sizes, size_t nsizes) {
  skrib_parser *p = skrib_parser_new(options);
  size_t off = 0, i = 0;
  while (off < len) {
    size_t piece = len - off;
    if (nsizes > 0) {
      piece = sizes[i++ % nsizes] % 16 + 1u;
      if (piece > len - off)
        piece = len - off;
    }
    skrib_parser_feed(p, text + off, piece);
    off += piece;
  }
  skrib_node *doc = skrib_parser_finish(p);
  skrib_parser_free(p);
  char *xml = skrib_render_xml(doc, options);
  skrib_node_free(doc);
  return xml;
}

char *render_whole(const char *text, size_t len, skrib_format format, int options, int width) {
  skrib_node *doc = skrib_parse_document(text, len, options);
  char *out = skrib_test::render_tree(doc, format, options, width);
  skrib_node_free(doc);
  return out;
}

int collect(const char *data, size_t len, void *user) {
  static_cast<std::string *>(user)->append(data, len);
  return 0;
}

void check_streamed(const char *text, size_t len, int options, uint8_t choice) {
  static constexpr int32_t thresholds[] = {1, 2, 3, 7, 64, 1000, 4096, 65536};
  const auto format = static_cast<skrib_format>(SKRIB_FORMAT_HTML + choice % 6);
  const int width = choice & 8 ? 40 : 0;
  const int32_t threshold = thresholds[(choice >> 4) & 7];
  char *whole = render_whole(text, len, format, options, width);
  std::string streamed;
  if (skrib_markdown_to_stream_in_pieces(text, len, format, options, width, nullptr, threshold,
                                         collect, &streamed) != 0 ||
      streamed != whole)
    abort();
  free(whole);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  size_t nsizes = data[0] % 16 + 1;
  // UTF-8 repair works on whole lines, so a character split between pieces
  // must come out the same.
  // The second extension set from the first piece size's top bit; front
  // matter is held back and replayed, so its pieces matter most.
  const int options =
      SKRIB_OPT_SOURCEPOS | (data[0] & 16 ? SKRIB_OPT_CHECK_UTF8 : 0) |
      (data[0] & 32 ? SKRIB_OPT_TABLE : 0) | (data[0] & 64 ? SKRIB_OPT_TASKLIST : 0) |
      (data[0] & 128 ? SKRIB_OPT_AUTOLINK : 0) |
      (size > 1 && (data[1] & 128)
           ? SKRIB_OPT_FRONT_MATTER | SKRIB_OPT_HEADING_IDS | SKRIB_OPT_MATH | SKRIB_OPT_FOOTNOTES
           : 0);
  if (nsizes > size - 1)
    nsizes = size - 1;
  const uint8_t *sizes = data + 1;
  const char *text = reinterpret_cast<const char *>(data + 1 + nsizes);
  size_t len = size - 1 - nsizes;
  if (memmem(text, len, "\xEF\xBB\xBF", 3) != nullptr)
    return 0;
  char *whole = parse_to_xml(text, len, options, nullptr, 0);
  char *pieces = parse_to_xml(text, len, options, sizes, nsizes);
  if (strcmp(whole, pieces) != 0)
    abort();
  free(whole);
  free(pieces);
  check_streamed(text, len, options, nsizes > 0 ? sizes[0] : 0);
  return 0;
}
