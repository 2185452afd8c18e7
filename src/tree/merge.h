// Merging adjacent text nodes (skrib_consolidate_text_nodes).
#pragma once

#include "node.h"

// skrib_consolidate_text_nodes with the pool owner known; owner may be NULL.
void skrib_merge_text_runs(skrib_node *root, skrib_node *owner);
