/*
 * Snaps and converts float coordinates and measures distances to points and segments. Scaling and
 * rounding of points go through the one floor function, and the segment variants all end in the
 * free DistanceToSegment.
 */
#include "framework/support/PPoint.h"

#include <cmath>
#include <limits>

namespace {

constexpr float kWholeLimit = 2147483648.0f;  // 2^31

}  // namespace

float FloorCoordinate(float value) {
  // Written as a negated test so that NaN returns here too.
  if (!(std::fabs(value) < kWholeLimit)) return value;
  float whole = std::trunc(value);
  // trunc goes towards zero, so a negative fraction steps one down: -0.5 becomes 0, then -1.
  if (whole != value && value < 0) whole -= 1.0f;
  return whole;
}

float CeilCoordinate(float value) {
  if (!(std::fabs(value) < kWholeLimit)) return value;
  return -FloorCoordinate(-value);
}

int32_t TruncateToInt32(float value) {
  if (std::isnan(value)) return 0;
  // Clamped before the cast, which is undefined for values out of range. -2^31 itself fits, hence
  // the strict test for the lower end.
  if (value >= kWholeLimit) return std::numeric_limits<int32_t>::max();
  if (value < -kWholeLimit) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

PPoint PPoint::Scale(float factor) const {
  return PPoint(FloorCoordinate(x * factor), FloorCoordinate(y * factor));
}

PPoint PPoint::Round() {
  x = FloorCoordinate(x);
  y = FloorCoordinate(y);
  return *this;
}

float PPoint::Distance(const PPoint& other) const {
  float dx = x - other.x;
  float dy = y - other.y;
  return std::sqrt(dx * dx + dy * dy);
}

float PPoint::DistanceToSegment(float x1, float y1, float x2, float y2, float* nearest_x,
                                float* nearest_y) const {
  return ::DistanceToSegment(x1, y1, x2, y2, x, y, nearest_x, nearest_y);
}

float DistanceToSegment(float ax, float ay, float bx, float by, float px, float py,
                        float* nearest_x, float* nearest_y) {
  float abx = bx - ax;
  float aby = by - ay;
  float length_sq = abx * abx + aby * aby;
  float nx = ax;
  float ny = ay;
  float dist_sq = (px - ax) * (px - ax) + (py - ay) * (py - ay);
  if (length_sq != 0) {
    // t is the point's projection along the segment, 0 at the start and 1 at the end; below 0 the
    // start stays nearest. From (0, 0) to (10, 0), the point (4, 3) gives t = 40 / 100 = 0.4,
    // nearest (4, 0) and distance 3.
    float t = ((px - ax) * abx + (py - ay) * aby) / length_sq;
    if (t > 1) {
      nx = bx;
      ny = by;
    } else if (t >= 0) {
      nx = ax + t * abx;
      ny = ay + t * aby;
    }
    dist_sq = (px - nx) * (px - nx) + (py - ny) * (py - ny);
  }
  if (nearest_x) *nearest_x = nx;
  if (nearest_y) *nearest_y = ny;
  return std::sqrt(dist_sq);
}

float DistanceToSegmentPoints(const PPoint& start, const PPoint& end, const PPoint& point,
                              PPoint* nearest) {
  float nx, ny;
  float d = DistanceToSegment(start.x, start.y, end.x, end.y, point.x, point.y, &nx, &ny);
  if (nearest) *nearest = PPoint(nx, ny);
  return d;
}
