#pragma once

#include <cstdint>

// Pixel snapping floors, never rounds to nearest: a coordinate of -0.5 lands on
// pixel -1, as the pixel that holds it. Values of magnitude 2^31 or more (and
// NaN) are kept as they are, since no whole-pixel grid is meant there.
float FloorCoordinate(float value);
// The matching round-up, used where an edge must grow to whole pixels.
float CeilCoordinate(float value);
// Truncates towards zero into int32, clamping what does not fit (NaN gives 0).
int32_t TruncateToInt32(float value);

// A point in pixels. Plain data: stored in messages, buffers and settings as
// x then y.
struct PPoint {
  float x = 0;
  float y = 0;

  constexpr PPoint() = default;
  constexpr PPoint(float px, float py) : x(px), y(py) {}

  void Zero() { x = y = 0; }
  PPoint Copy() const { return *this; }
  PPoint Set(float px, float py) {
    x = px;
    y = py;
    return *this;
  }
  PPoint Assign(const PPoint& other) {
    *this = other;
    return *this;
  }

  PPoint Add(const PPoint& other) const { return PPoint(x + other.x, y + other.y); }
  PPoint Subtract(const PPoint& other) const { return PPoint(x - other.x, y - other.y); }
  PPoint AddTo(const PPoint& other) {
    x += other.x;
    y += other.y;
    return *this;
  }
  PPoint SubtractFrom(const PPoint& other) {
    x -= other.x;
    y -= other.y;
    return *this;
  }

  // Each coordinate scaled and floored onto the pixel grid.
  PPoint Scale(float factor) const;
  // Floors both coordinates in place.
  PPoint Round();

  // Points differ only when a coordinate compares less or greater, so a NaN
  // coordinate never makes two points differ.
  bool NotEquals(const PPoint& other) const {
    return x < other.x || x > other.x || y < other.y || y > other.y;
  }
  bool Equals(const PPoint& other) const { return !NotEquals(other); }
  bool operator==(const PPoint& other) const { return Equals(other); }
  bool operator!=(const PPoint& other) const { return NotEquals(other); }

  float Distance(const PPoint& other) const;
  // Distance from this point to the segment (x1, y1)-(x2, y2); the nearest
  // point of the segment goes to the outputs that are given.
  float DistanceToSegment(float x1, float y1, float x2, float y2, float* nearest_x = nullptr,
                          float* nearest_y = nullptr) const;
};

// Distance from (px, py) to the segment from (ax, ay) to (bx, by); a segment of
// length 0 gives the distance to its start.
float DistanceToSegment(float ax, float ay, float bx, float by, float px, float py,
                        float* nearest_x = nullptr, float* nearest_y = nullptr);
float DistanceToSegmentPoints(const PPoint& start, const PPoint& end, const PPoint& point,
                              PPoint* nearest = nullptr);
