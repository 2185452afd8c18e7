// Helpers shared by the renderer tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "skrib.h"
#include "tree/splice.h"

namespace skrib_test {

using text_renderer = char *(*)(skrib_node *root, int options, int width);

// The rendered string as a std::string; the original is freed.
inline std::string take(char *s) {
  std::string out = s;
  free(s);
  return out;
}

inline std::string render_markdown(text_renderer render, const char *md, int options = 0,
                                   int width = 0) {
  skrib_node *doc = skrib_parse_document(md, strlen(md), 0);
  std::string out = take(render(doc, options, width));
  skrib_node_free(doc);
  return out;
}

// A tight ordered list of n one-word items, linked without the containment
// checks, which would cost more than the rendering a test measures.
inline skrib_node *long_ordered_list(int n) {
  skrib_node *doc = skrib_node_new(SKRIB_NODE_DOCUMENT);
  skrib_node *list = skrib_node_new(SKRIB_NODE_LIST);
  skrib_node_link_last_child(doc, list);
  skrib_node_set_list_type(list, SKRIB_ORDERED_LIST);
  skrib_node_set_list_start(list, 1);
  skrib_node_set_list_tight(list, 1);
  for (int i = 0; i < n; i++) {
    skrib_node *item = skrib_node_new(SKRIB_NODE_ITEM);
    skrib_node_link_last_child(list, item);
    skrib_node *para = skrib_node_new(SKRIB_NODE_PARAGRAPH);
    skrib_node_link_last_child(item, para);
    skrib_node *text = skrib_node_new(SKRIB_NODE_TEXT);
    skrib_node_set_literal(text, "a");
    skrib_node_link_last_child(para, text);
  }
  return doc;
}

// How many times longer rendering large takes than rendering small, each the
// fastest of three runs.
inline double render_time_ratio(text_renderer render, skrib_node *small, skrib_node *large) {
  auto seconds = [render](skrib_node *doc) {
    auto start = std::chrono::steady_clock::now();
    free(render(doc, 0, 0));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double t_small = 1e9, t_large = 1e9;
  for (int i = 0; i < 3; i++) {
    t_small = std::min(t_small, seconds(small));
    t_large = std::min(t_large, seconds(large));
  }
  return t_large / std::max(t_small, 1e-4);
}

} // namespace skrib_test
