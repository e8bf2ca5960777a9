#pragma once

#include <cmath>
#include <cstdint>

// Float to int32 toward zero, held inside the int32 range, NaN giving 0:
// tick maths in single precision meets positions from stored records, so a
// product may lie anywhere and a plain conversion would be undefined.
inline int32_t TruncateToTicks(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}
