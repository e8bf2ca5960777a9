#pragma once

#include <cstdint>

class CompositionNode;

// Where a tick lies relative to the line node (level 2) holding it, kept
// across a change of the tree. The node is compared with the tree's lines,
// never followed, until it is known to be in the tree.
struct LineAnchor {
  const CompositionNode* node = nullptr;
  int32_t offset = 0;
};
