// The whole-tree renderer of each output format, for the checks that compare
// streamed output with it. The result is freed with free().
#pragma once

#include "skrib.h"

namespace skrib_test {

inline char *render_tree(skrib_node *doc, skrib_format format, int options, int width) {
  switch (format) {
  case SKRIB_FORMAT_HTML:
    return skrib_render_html(doc, options);
  case SKRIB_FORMAT_XML:
    return skrib_render_xml(doc, options);
  case SKRIB_FORMAT_COMMONMARK:
    return skrib_render_commonmark(doc, options, width);
  case SKRIB_FORMAT_MAN:
    return skrib_render_man(doc, options, width);
  case SKRIB_FORMAT_LATEX:
    return skrib_render_latex(doc, options, width);
  case SKRIB_FORMAT_PLAINTEXT:
    return skrib_render_plaintext(doc, options, width);
  }
  return nullptr;
}

} // namespace skrib_test
