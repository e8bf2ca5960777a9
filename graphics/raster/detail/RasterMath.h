#pragma once

#include <cmath>
#include <cstdint>

// Float coordinates may be huge or infinite (a line from far off-screen); these
// bring them into int64 without undefined conversions. No bitmap comes near
// the limits, so clamped values still clip away as they should.
constexpr double kCoordinateLimit = 4.0e15;

inline int64_t SaturateToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v > kCoordinateLimit) return int64_t(kCoordinateLimit);
  if (v < -kCoordinateLimit) return -int64_t(kCoordinateLimit);
  return int64_t(v);  // truncates toward zero
}

inline int64_t FloorToInt64(double v) {
  return SaturateToInt64(std::floor(v));
}
