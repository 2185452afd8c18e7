// Two or three parsers in turn into one root the fuzzer chooses: its type,
// the children it already has, each parser's options, its pieces and
// whether it is finished. The root must never be freed by a parser, the
// tree must stay sound and render in every format, and freeing the root
// must give every block back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "skrib.h"

namespace {

struct Input {
  const uint8_t *data;
  size_t size;
  size_t pos = 0;
  uint8_t next() { return pos < size ? data[pos++] : 0; }
  size_t left() const { return size - pos; }
};

// Counts live blocks and aborts when the watched block (the root) is freed
// while watching is on.
long live = 0;
const void *watched = nullptr;

void *counted_calloc(size_t count, size_t size) {
  live++;
  return calloc(count, size);
}
void *counted_realloc(void *block, size_t size) {
  if (!block)
    live++;
  return realloc(block, size);
}
void counted_free(void *block) {
  if (!block)
    return;
  if (block == watched)
    abort();
  live--;
  free(block);
}

skrib_mem_allocator counting = {counted_calloc, counted_realloc, counted_free};

constexpr int option_bits[] = {SKRIB_OPT_SOURCEPOS,  SKRIB_OPT_HARD_BREAKS, SKRIB_OPT_NO_BREAKS,
                               SKRIB_OPT_CHECK_UTF8, SKRIB_OPT_SMART_PUNCT, SKRIB_OPT_RAW_HTML};

int options_from(uint8_t b) {
  int options = 0;
  for (int i = 0; i < 6; i++)
    if (b >> i & 1)
      options |= option_bits[i];
  return options;
}

skrib_node_type type_from(uint8_t b) {
  return static_cast<skrib_node_type>(SKRIB_NODE_DOCUMENT + b % SKRIB_NODE_IMAGE);
}

void render_all(skrib_node *root, int options) {
  char *out[] = {
      skrib_render_html(root, options),           skrib_render_xml(root, options),
      skrib_render_commonmark(root, options, 40), skrib_render_man(root, options, 0),
      skrib_render_latex(root, options, 72),
  };
  for (char *s : out) {
    if (!s)
      abort();
    counting.free(s);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size};
  live = 0;
  const skrib_node_type root_type = type_from(in.next());
  skrib_node *root = skrib_node_new_with_mem(root_type, &counting);
  // Existing children; those the root's type refuses are dropped.
  const int children = in.next() % 4;
  for (int i = 0; i < children; i++) {
    skrib_node *child = skrib_node_new_with_mem(type_from(in.next()), &counting);
    if (skrib_node_get_type(child) == SKRIB_NODE_TEXT)
      skrib_node_set_literal(child, "t");
    if (!skrib_node_append_child(root, child))
      skrib_node_free(child);
  }
  const int parsers = 2 + in.next() % 2;
  int options = 0;
  for (int k = 0; k < parsers; k++) {
    options = options_from(in.next());
    const uint8_t how = in.next();
    const bool finish = how & 1;
    const int pieces = 1 + (how >> 1) % 4;
    // The last parser takes what is left; the others a length from the input.
    size_t length = in.next();
    if (k == parsers - 1 || length > in.left())
      length = in.left();
    watched = root;
    skrib_parser *p = skrib_parser_new_with_mem_into_root(options, &counting, root);
    const char *text = reinterpret_cast<const char *>(data + in.pos);
    size_t fed = 0;
    for (int piece = 0; piece < pieces; piece++) {
      size_t n = piece == pieces - 1 ? length - fed : (length - fed) / 2;
      skrib_parser_feed(p, text + fed, n);
      fed += n;
    }
    in.pos += length;
    if (finish && skrib_parser_finish(p) != root)
      abort();
    skrib_parser_free(p);
    watched = nullptr;
    if (skrib_node_check(root, nullptr) != 0)
      abort();
    if (skrib_node_get_type(root) != root_type)
      abort();
  }
  render_all(root, options);
  skrib_node_free(root);
  if (live != 0)
    abort();
  return 0;
}
