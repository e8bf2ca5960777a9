/*
 * Computes areas, placement, scaling, unions, intersections and distances for rectangles with
 * float edges. Placement and scaling change the rectangle in place and build on one another:
 * fitting centres first, then scales about that centre. Union, intersection and equality settle
 * invalid input before they compare edges.
 */
#include "framework/support/PRect.h"

#include <cmath>
#include <limits>
#include <utility>

PRect PRect::FromPoints(const PPoint& p1, const PPoint& p2) {
  PRect r(p1.x, p1.y, p2.x, p2.y);
  // The negated test also swaps when an edge is NaN, unlike the one in Normalize.
  if (!(r.left <= r.right)) std::swap(r.left, r.right);
  if (!(r.top <= r.bottom)) std::swap(r.top, r.bottom);
  return r;
}

void PRect::Normalize() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

int32_t PRect::PixelArea() const {
  // Multiplied in double, which holds products beyond the int32 range, then clamped before the
  // cast. A size of 2.5 by 3 counts 3 * 3 = 9.
  double area = double(CeilCoordinate(Width())) * double(CeilCoordinate(Height()));
  if (std::isnan(area)) return 0;
  if (area >= double(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (area <= double(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(area);
}

PRect PRect::ScaleAboutCenter(float f) {
  float cx = (left + right) * 0.5f;
  float cy = (top + bottom) * 0.5f;
  left = cx + (left - cx) * f;
  right = cx + (right - cx) * f;
  top = cy + (top - cy) * f;
  bottom = cy + (bottom - cy) * f;
  return *this;
}

PRect PRect::CenterIn(const PRect& other) {
  // Saved before left and top move, since Width and Height read them. A width of 10 centred in
  // 0..25 has its offset 7.5 floored to 7 and spans 7..17.
  float w = Width();
  float h = Height();
  left = other.left + FloorCoordinate((other.Width() - w) * 0.5f);
  top = other.top + FloorCoordinate((other.Height() - h) * 0.5f);
  right = left + w;
  bottom = top + h;
  return *this;
}

PRect PRect::FitIn(const PRect& other) {
  CenterIn(other);
  float w = Width();
  float h = Height();
  // The tighter side sets the factor: 20 x 10 in 10 x 10 compares 2 with 1, so the factor is 10 /
  // 20 = 0.5 and the result 10 x 5.
  float factor = (w / h > other.Width() / other.Height()) ? other.Width() / w : other.Height() / h;
  // A zero-size rectangle has no aspect ratio to keep; scaling it by an
  // infinite factor would only turn its edges into NaN.
  if (std::isfinite(factor)) ScaleAboutCenter(factor);
  return *this;
}

PRect PRect::RoundOut() {
  if (IsValid()) {
    left = FloorCoordinate(left);
    top = FloorCoordinate(top);
    right = CeilCoordinate(right);
    bottom = CeilCoordinate(bottom);
  }
  return *this;
}

PRect PRect::ConstrainSize(const PRect& limits) {
  if (!IsValid()) return *this;
  float min_w = limits.left, max_w = limits.top;
  float min_h = limits.right, max_h = limits.bottom;
  if (Width() < min_w) right = left + min_w;
  // Tested after the minimum, so the maximum wins when the two conflict: limits of 50 and 40 turn
  // a width of 30 into 50, then 40.
  if (Width() > max_w) right = left + max_w;
  if (Height() < min_h) bottom = top + min_h;
  if (Height() > max_h) bottom = top + max_h;
  return *this;
}

PRect PRect::KeepInside(const PRect& other) {
  if (right > other.right) OffsetByXY(other.right - right, 0);
  // Left comes after right so that it wins for an oversized rectangle: 0..30 in 0..20 moves to
  // -10..20 and back to 0..30.
  if (left < other.left) OffsetByXY(other.left - left, 0);
  if (bottom > other.bottom) OffsetByXY(0, other.bottom - bottom);
  if (top < other.top) OffsetByXY(0, other.top - top);
  return *this;
}

PRect PRect::Union(const PRect& other) const {
  // One invalid side makes the result invalid, whereas UnionPoint starts afresh from the point.
  if (!IsValid() || !other.IsValid()) return PRect();
  return PRect(std::fmin(left, other.left), std::fmin(top, other.top),
               std::fmax(right, other.right), std::fmax(bottom, other.bottom));
}

PRect PRect::UnionPoint(const PPoint& p) const {
  if (!IsValid()) return PRect(p);
  return PRect(std::fmin(left, p.x), std::fmin(top, p.y), std::fmax(right, p.x),
               std::fmax(bottom, p.y));
}

PRect PRect::Intersection(const PRect& other) const {
  if (!IsValid() || !other.IsValid()) return PRect();
  if (!(right > other.left && left < other.right && bottom > other.top && top < other.bottom))
    return PRect();
  return PRect(std::fmax(left, other.left), std::fmax(top, other.top),
               std::fmin(right, other.right), std::fmin(bottom, other.bottom));
}

PPoint PRect::ConstrainPoint(PPoint& p) const {
  if (p.x < left) p.x = left;
  if (p.x > right) p.x = right;
  if (p.y < top) p.y = top;
  if (p.y > bottom) p.y = bottom;
  return p;
}

// A point on the right or bottom edge is not contained, yet its distance is 0 as well. From (0, 0,
// 10, 10), the point (13, 14) gives dx 3 and dy 4, so 5.
float PRect::DistanceTo(const PPoint& p) const {
  if (Contains(p)) return 0;
  float dx = 0, dy = 0;
  if (p.x <= left)
    dx = left - p.x;
  else if (p.x >= right)
    dx = p.x - right;
  if (p.y <= top)
    dy = top - p.y;
  else if (p.y >= bottom)
    dy = p.y - bottom;
  if (dx == 0) return dy;
  if (dy == 0) return dx;
  return std::sqrt(dx * dx + dy * dy);
}

bool PRect::operator==(const PRect& other) const {
  bool valid = IsValid();
  if (valid != other.IsValid()) return false;
  // Two invalid rectangles are equal whatever their edges hold, NaN included.
  if (!valid) return true;
  return !(left < other.left || left > other.left || top < other.top || top > other.top ||
           right < other.right || right > other.right || bottom < other.bottom ||
           bottom > other.bottom);
}
