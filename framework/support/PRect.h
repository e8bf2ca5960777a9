#pragma once

#include <cstdint>

#include "framework/support/PPoint.h"

// A rectangle in pixels: left, top, right, bottom, stored in that order in
// messages, buffers and settings.
//
// Width is right - left with no + 1, and containment is half-open
// (left <= x < right), so rectangles that share an edge neither overlap nor
// both hold the pixels on it. (0, 0, -1, -1) is the invalid default and what
// union and intersection give when there is nothing to return. Any comparison
// with NaN fails, so a rectangle with a NaN edge is invalid.
struct PRect {
  float left = 0;
  float top = 0;
  float right = -1;
  float bottom = -1;

  constexpr PRect() = default;
  constexpr PRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
  // The zero-size rectangle at a point.
  constexpr explicit PRect(const PPoint& p) : left(p.x), top(p.y), right(p.x), bottom(p.y) {}

  PRect Set(float l, float t, float r, float b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
    return *this;
  }
  // The rectangle spanned by two corners, in whichever order they come.
  static PRect FromPoints(const PPoint& p1, const PPoint& p2);
  PRect Assign(const PRect& other) {
    *this = other;
    return *this;
  }
  PRect AssignPoint(const PPoint& p) {
    *this = PRect(p);
    return *this;
  }
  void Normalize();

  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  PPoint Size() const { return PPoint(Width(), Height()); }
  int32_t IntegerWidth() const { return TruncateToInt32(Width()); }
  int32_t IntegerHeight() const { return TruncateToInt32(Height()); }
  // ceil(width) * ceil(height): the pixel count that views compare when they
  // choose between invalidating a union or two frames.
  int32_t PixelArea() const;
  bool IsValid() const { return right >= left && bottom >= top; }

  PPoint LeftTop() const { return PPoint(left, top); }
  PPoint RightTop() const { return PPoint(right, top); }
  PPoint LeftBottom() const { return PPoint(left, bottom); }
  PPoint RightBottom() const { return PPoint(right, bottom); }
  // Centres are floored onto the pixel grid.
  PPoint CenterTop() const { return PPoint(MidX(), top); }
  PPoint CenterBottom() const { return PPoint(MidX(), bottom); }
  PPoint LeftCenter() const { return PPoint(left, MidY()); }
  PPoint RightCenter() const { return PPoint(right, MidY()); }
  PPoint Center() const { return PPoint(MidX(), MidY()); }

  // Derived rectangles; this one is left alone.
  PRect LeftPart(float w) const { return PRect(left, top, left + w, bottom); }
  PRect WithWidth(float w) const { return LeftPart(w); }
  PRect RightPart(float w) const { return PRect(right - w, top, right, bottom); }
  PRect TopPart(float h) const { return PRect(left, top, right, top + h); }
  PRect BottomPart(float h) const { return PRect(left, bottom - h, right, bottom); }
  PRect TopHalf() const { return PRect(left, top, right, MidY()); }
  PRect BottomHalf() const { return PRect(left, MidY(), right, bottom); }
  PRect WithLeft(float v) const { return PRect(v, top, right, bottom); }
  PRect WithTop(float v) const { return PRect(left, v, right, bottom); }
  PRect WithRight(float v) const { return PRect(left, top, v, bottom); }
  PRect WithBottom(float v) const { return PRect(left, top, right, v); }
  PRect OffsetCopy(const PPoint& p) const {
    return PRect(left + p.x, top + p.y, right + p.x, bottom + p.y);
  }

  // Changes in place; each returns a copy of the result.
  PRect InsetBy(float dx, float dy) {
    left += dx;
    top += dy;
    right -= dx;
    bottom -= dy;
    return *this;
  }
  PRect InsetByPoint(const PPoint& p) { return InsetBy(p.x, p.y); }
  PRect OffsetBy(const PPoint& p) { return OffsetByXY(p.x, p.y); }
  PRect OffsetByXY(float dx, float dy) {
    left += dx;
    top += dy;
    right += dx;
    bottom += dy;
    return *this;
  }
  PRect MoveTo(const PPoint& p) { return MoveToXY(p.x, p.y); }
  PRect MoveToXY(float x, float y) { return OffsetByXY(x - left, y - top); }
  PRect SetLeftOffset(float d) {
    left += d;
    return *this;
  }
  PRect SetRightOffset(float d) {
    right += d;
    return *this;
  }
  // Each edge's distance from the centre times f; not snapped.
  PRect ScaleAboutCenter(float f);
  // Centred in other, the offset floored; the size is kept.
  PRect CenterIn(const PRect& other);
  // Centred in other at the largest size of the same aspect ratio that fits.
  PRect FitIn(const PRect& other);
  // Grows a valid rectangle outwards to whole pixels.
  PRect RoundOut();
  // limits carries minimum width in left, maximum width in top, minimum height
  // in right and maximum height in bottom. Left and top stay.
  PRect ConstrainSize(const PRect& limits);
  // Moves the rectangle, size kept, so that it lies within other; one larger
  // than other aligns with other's left and top and sticks out right and down.
  PRect KeepInside(const PRect& other);

  PRect Union(const PRect& other) const;
  PRect UnionPoint(const PPoint& p) const;
  // Rectangles that only touch do not intersect.
  PRect Intersection(const PRect& other) const;
  bool Contains(const PPoint& p) const {
    return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
  }
  bool ContainsPoint(const PPoint& p) const { return Contains(p); }
  bool ContainsY(float y) const { return top <= y && y < bottom; }
  // Moves p into the closed rectangle (right and bottom edges allowed).
  PPoint ConstrainPoint(PPoint& p) const;
  // 0 inside, else the Euclidean distance to the rectangle.
  float DistanceTo(const PPoint& p) const;

  bool operator==(const PRect& other) const;
  bool operator!=(const PRect& other) const { return !(*this == other); }

 private:
  float MidX() const { return FloorCoordinate((left + right) * 0.5f); }
  float MidY() const { return FloorCoordinate((top + bottom) * 0.5f); }
};
