// Merging adjacent text nodes (skrib_consolidate_text_nodes).
#pragma once

#include "node.h"

// skrib_merge_text_runs past the check of the root's flag.
void skrib_merge_text_runs_walk(skrib_node *root, skrib_node *owner);

// skrib_consolidate_text_nodes with the pool owner known; owner may be NULL.
// Inline: after most inline parses the root's flag says there is nothing
// to do, and the check is all the call costs.
inline void skrib_merge_text_runs(skrib_node *root, skrib_node *owner) {
  if (root->flags & SKRIB_FLAG_TEXT_MERGED)
    root->flags &= static_cast<uint16_t>(~SKRIB_FLAG_TEXT_MERGED);
  else
    skrib_merge_text_runs_walk(root, owner);
}
