#pragma once

#include <cstdint>
#include <vector>

class PhraseInstance;

// What the track pass hands a variation in track mode: the track's phrases
// in position order (not owned) and the tick range being regenerated.
struct VariationRange {
  std::vector<PhraseInstance*> phrases;
  int32_t first_tick = 0;
  int32_t end_tick = 0;
};
