// The cost of drawing an SVG document: whatever its references, entities,
// style sheets and embedded documents, the count ends within a bounded
// number of steps and never exceeds the limit it was given by more than one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "extractors/SvgDrawingCost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  constexpr int64_t kLimit = 100000;
  int64_t steps = 0;
  const int64_t cost = SvgDrawingCost(reinterpret_cast<const char*>(data), size, kLimit, &steps);
  if (cost < 0 || cost > kLimit + 1) abort();
  const int64_t most_steps =
      kSvgCostStepsPerByte * int64_t(kSvgEntityGrowth * size + kSvgEntityExtraBytes) +
      kSvgCostStepsPerUnit * kLimit;
  if (steps < 0 || steps > most_steps) abort();
  return 0;
}
