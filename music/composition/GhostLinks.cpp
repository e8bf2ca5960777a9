/*
 * Cuts rings in the ghost_of links of the given phrases by following each chain once and clearing
 * one link per ring, that of the member listed first.
 */
#include "music/composition/detail/GhostLinks.h"

#include <unordered_map>

#include "music/phrases/instances/PhraseInstance.h"

void BreakGhostCycles(const std::vector<PhraseInstance*>& ordered) {
  enum : int { kUnseen = 0, kOnPath = 1, kDone = 2 };
  std::unordered_map<const PhraseInstance*, size_t> order;
  for (size_t i = 0; i < ordered.size(); i++) order.emplace(ordered[i], i);
  std::vector<int> state(ordered.size(), kUnseen);
  std::vector<size_t> path;
  for (size_t first = 0; first < ordered.size(); first++) {
    path.clear();
    size_t at = first;
    bool more = true;
    while (more && state[at] == kUnseen) {
      state[at] = kOnPath;
      path.push_back(at);
      const PhraseInstance* next = ordered[at]->ghost_of;
      // A link to a phrase outside the list ends the walk like a null one.
      auto found = next != nullptr ? order.find(next) : order.end();
      if (found == order.end()) {
        more = false;
      } else {
        at = found->second;
      }
    }
    // Meeting this walk's own path means a ring; meeting a kDone phrase means joining a chain
    // already checked.
    if (more && state[at] == kOnPath) {
      // The cycle runs from `at` to the path's end.
      size_t earliest = at;
      for (size_t k = path.size(); k-- > 0 && path[k] != at;)
        if (path[k] < earliest) earliest = path[k];
      ordered[earliest]->ghost_of = nullptr;
    }
    for (size_t k : path) state[k] = kDone;
  }
}
