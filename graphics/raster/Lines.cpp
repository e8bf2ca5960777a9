/*
 * Draws straight lines into a bitmap, either with soft edges or as hard single pixels, and clips
 * segments to a rectangle. DrawLine and DrawLineWu drop non-finite endpoints and lead to
 * DrawAntialiased, which walks the longer axis and splits each step's coverage between
 * neighbouring pixels; DrawLine fills one-pixel steps directly. DrawLineBresenham first shortens
 * its segment with ClipSegment, then walks whole pixels in fixed point. The two pixel-pair
 * functions apply the same coverage split to a single point.
 */
#include "graphics/raster/Lines.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/detail/PixelWriter.h"
#include "graphics/raster/detail/RasterMath.h"

namespace {

// Rounding down rather than toward zero keeps negative coordinates right: -0.25 gives 0.75.
float Frac(float v) {
  return v - std::floor(v);
}

// Pixels across a line at one step: offsets from the floor of the minor
// position, for the near edge, the opaque core and the far edge.
struct Profile {
  int near_edge, core_first, core_last, far_edge;
};

// Width w gets w - 1 opaque pixels between two edges whose coverages add up to one. At minor
// position 10.25, width 3 covers pixel 9 at 0.75, 10 and 11 fully, and 12 at 0.25. Widths outside
// 1 to 5 are clamped.
Profile ProfileFor(int32_t width) {
  switch (std::clamp(width, 1, 5)) {
    case 1:
      return {0, 1, 0, 1};  // no core
    case 2:
      return {-1, 0, 0, 1};
    case 3:
      return {-1, 0, 1, 2};
    case 4:
      return {-2, -1, 1, 2};
    default:
      return {-2, -1, 2, 3};
  }
}

// The general anti-aliased line of DrawLine and DrawLineWu.
void DrawAntialiased(PBitmap& bitmap, float x1, float y1, float x2, float y2, uint32_t color,
                     int32_t width, int32_t mode) {
  const PRect& b = bitmap.bounds;
  if (std::max(x1, x2) < b.left || std::min(x1, x2) >= b.right || std::max(y1, y2) < b.top ||
      std::min(y1, y2) >= b.bottom)
    return;
  // A zero-length line would make the gradient below 0/0.
  if (x1 == x2 && y1 == y2) return;
  // Swapping the axes of a steep line keeps the gradient within -1 to 1, so a step along the major
  // axis leaves no gaps; plot swaps the coordinates back.
  const bool steep = std::fabs(y2 - y1) > std::fabs(x2 - x1);  // x wins ties
  if (steep) {
    std::swap(x1, y1);
    std::swap(x2, y2);
  }
  // The end pixels and the loop between them rely on the major coordinate increasing.
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const float gradient = (y2 - y1) / (x2 - x1);
  const Profile profile = ProfileFor(width);
  const bool thin = width < 2;
  PixelWriter writer(bitmap);

  auto plot = [&](int64_t major, int64_t minor, int32_t alpha) {
    // Only blending may skip a zero alpha; in other modes the pixel is still written.
    if (alpha <= 0 && mode == kFillBlend) return;
    if (steep)
      writer.Put(minor, major, mode, WithAlpha(color, alpha));
    else
      writer.Put(major, minor, mode, WithAlpha(color, alpha));
  };
  // g scales the edge alphas at the two ends (both edges of the thin line,
  // the near edge of a wide one).
  auto step = [&](int64_t major, float y, float g) {
    const float fi = std::floor(y);
    const int64_t i = SaturateToInt64(fi);
    const float f = y - fi;
    const float near_alpha = (1.0f - f) * 255.0f * g;
    const float far_alpha = f * 255.0f * (thin ? g : 1.0f);
    plot(major, i + profile.near_edge, int32_t(near_alpha));
    for (int k = profile.core_first; k <= profile.core_last; ++k) plot(major, i + k, 255);
    plot(major, i + profile.far_edge, int32_t(far_alpha));
  };

  // Ends snap to the nearest major pixel, and y is moved along the gradient to match. An x1 of
  // 2.25 starts at pixel 2 with weight 1 - 0.75 = 0.25.
  const float xe1 = std::floor(x1 + 0.5f);
  const float xe2 = std::floor(x2 + 0.5f);
  const int64_t first = SaturateToInt64(xe1), last = SaturateToInt64(xe2);
  step(first, y1 + gradient * (xe1 - x1), 1.0f - Frac(x1 + 0.5f));
  // When both ends round to one pixel, a second step would draw it twice.
  if (last != first) step(last, y2 + gradient * (xe2 - x2), Frac(x2 + 0.5f));
  // Only the part of the major axis inside the writable area is walked.
  const int64_t lo = std::max<int64_t>(first + 1, steep ? writer.Top() : writer.Left());
  const int64_t hi = std::min<int64_t>(last, steep ? writer.Bottom() : writer.Right());
  const float y_first = y1 + gradient * (xe1 - x1);
  // Computing y from the distance to first, not by accumulation, lets the walk begin at the
  // writable edge without stepping through the hidden part.
  for (int64_t x = lo; x < hi; ++x) step(x, y_first + gradient * float(x - first), 1.0f);
}

}  // namespace

void DrawLine(PBitmap& bitmap, float x1, float y1, float x2, float y2, uint32_t color,
              int32_t width, int32_t mode) {
  // NaN draws nothing, and neither does an endpoint at infinity, which has no
  // direction to draw in.
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  // From x = 3 to 4 the general path would give columns 3 and 4 half weight each; this draws
  // column 3 at full strength. A right-to-left step doesn't qualify.
  if (x2 - x1 == 1.0f && std::fabs(y2 - y1) <= 1.0f && width <= 5) {
    // One pixel column at the middle height.
    const int32_t w = std::clamp(width, 1, 5);
    const float m = (y1 + y2) / 2.0f;
    const float c = std::floor(m);
    const int32_t a = int32_t((1.0f - (m - c)) * 255.0f);
    auto row = [&](float y, int32_t alpha) {
      FillRect(bitmap, PRect(x1, y, x2, y + 1), mode, WithAlpha(color, alpha));
    };
    if (w == 1) {
      row(c, a);
    } else {
      row(c - float(w - 1), a);
      // With width 3 and m = 10.25, row 8 gets alpha 191, rows 9 and 10 get 255, and row 11 gets
      // 64.
      for (int32_t k = w - 2; k >= 0; --k) row(c - float(k), 255);
    }
    row(c + 1, 255 - a);
    return;
  }
  DrawAntialiased(bitmap, x1, y1, x2, y2, color, width, mode);
}

void DrawLineWu(PBitmap& bitmap, float x1, float y1, float x2, float y2, uint32_t color,
                int32_t mode) {
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  DrawAntialiased(bitmap, x1, y1, x2, y2, color, 1, mode);
}

// Splits one point between two rows with alphas that sum to 255: y = 4.25 gives row 4 alpha 192
// and row 5 alpha 63. Modes other than copy and blend draw nothing.
void BlendPixelPairVertical(PBitmap& bitmap, float x, float y, int32_t mode, uint32_t color) {
  if (mode != kFillCopy && mode != kFillBlend) return;
  const float fy = std::floor(y);
  const int32_t a = int32_t((y - fy) * 255.0f);
  BlendPixel(bitmap, x, fy, mode, WithAlpha(color, 255 - a));
  BlendPixel(bitmap, x, fy + 1, mode, WithAlpha(color, a));
}

void BlendPixelPairHorizontal(PBitmap& bitmap, float x, float y, int32_t mode, uint32_t color) {
  if (mode != kFillCopy && mode != kFillBlend) return;
  const float fx = std::floor(x);
  const int32_t a = int32_t((x - fx) * 255.0f);
  BlendPixel(bitmap, fx, y, mode, WithAlpha(color, 255 - a));
  BlendPixel(bitmap, fx + 1, y, mode, WithAlpha(color, a));
}

// Trims the segment in place, counting all four edges as inside. On false both points are
// unchanged.
bool ClipSegment(const PRect& rect, PPoint* p1, PPoint* p2) {
  constexpr float kNone = 0.00024414063f;  // 2^-12
  auto inside = [&](const PPoint& p) {
    return p.x >= rect.left && p.x <= rect.right && p.y >= rect.top && p.y <= rect.bottom;
  };
  const float dx = p2->x - p1->x, dy = p2->y - p1->y;
  if (!(std::fabs(dx) >= 0) || !(std::fabs(dy) >= 0)) return false;  // NaN
  if (std::fabs(dx) < kNone && std::fabs(dy) < kNone) return inside(*p1);
  if (std::fabs(dy) < kNone) {
    // Both y values are within 2^-12 of each other, so testing one is enough.
    if (p1->y < rect.top || p1->y > rect.bottom) return false;
    if (std::max(p1->x, p2->x) < rect.left || std::min(p1->x, p2->x) > rect.right) return false;
    p1->x = std::clamp(p1->x, rect.left, rect.right);
    p2->x = std::clamp(p2->x, rect.left, rect.right);
    return true;
  }
  if (std::fabs(dx) < kNone) {
    if (p1->x < rect.left || p1->x > rect.right) return false;
    if (std::max(p1->y, p2->y) < rect.top || std::min(p1->y, p2->y) > rect.bottom) return false;
    p1->y = std::clamp(p1->y, rect.top, rect.bottom);
    p2->y = std::clamp(p2->y, rect.top, rect.bottom);
    return true;
  }
  // The parameters (0 to 1) where the segment enters and leaves the rectangle.
  float t_in = 0, t_out = 1;
  // Edges run left, right, top, bottom; a negative p means the segment is entering. For x from -5
  // to 15 in a rectangle 0 to 10, left gives t = -5 / -20 = 0.25 and right gives 15 / 20 = 0.75.
  // The early returns above keep every p away from zero.
  const float p[4] = {-dx, dx, -dy, dy};
  const float q[4] = {p1->x - rect.left, rect.right - p1->x, p1->y - rect.top, rect.bottom - p1->y};
  for (int k = 0; k < 4; ++k) {
    float t = q[k] / p[k];
    if (p[k] < 0)
      t_in = std::max(t_in, t);
    else
      t_out = std::min(t_out, t);
  }
  if (t_in > t_out) return false;
  const PPoint start = *p1;
  // An end already inside is not recomputed, so it keeps its exact coordinates.
  if (t_out < 1) *p2 = PPoint(start.x + dx * t_out, start.y + dy * t_out);
  if (t_in > 0) *p1 = PPoint(start.x + dx * t_in, start.y + dy * t_in);
  return true;
}

// Returns false without drawing when pixels are not 4 bytes, the area is invalid or the segment
// misses it.
bool DrawLineBresenham(PBitmap& bitmap, const PRect& clip, const PPoint& p1, const PPoint& p2,
                       int32_t mode, uint32_t color) {
  if (bitmap.bytes_per_pixel != 4) return false;
  PRect grown_bounds = bitmap.bounds;
  grown_bounds.InsetBy(-0.5f, -0.5f);
  PRect area = clip;
  area.InsetBy(-0.5f, -0.5f);
  area = area.Intersection(bitmap.Frame()).Intersection(grown_bounds);
  if (!area.IsValid()) return false;
  // ClipSegment accepts points on the right and bottom edges, so these move in by one pixel.
  area.right -= 1;
  area.bottom -= 1;
  PPoint a = p1, b = p2;
  if (!ClipSegment(area, &a, &b)) return false;

  PixelWriter writer(bitmap);
  auto plot = [&](int64_t x, int64_t y) {
    if (!writer.Inside(x, y)) return;
    uint32_t* pixel = writer.At(x, y);
    *pixel = mode == kFillBlend ? BlendColors(*pixel, color) : color;
  };
  // Fixed point with 10 fraction bits; the walk starts at the first point's
  // pixel and advances the minor axis by a fixed-point slope.
  constexpr int64_t kOne = 1024;
  // Flooring before the shift keeps negatives consistent: -0.25 becomes -256, and -256 >> 10 is
  // pixel -1.
  const int64_t fx1 = int64_t(std::floor(a.x * kOne)), fy1 = int64_t(std::floor(a.y * kOne));
  const int64_t fx2 = int64_t(std::floor(b.x * kOne)), fy2 = int64_t(std::floor(b.y * kOne));
  const int64_t px1 = fx1 >> 10, py1 = fy1 >> 10, px2 = fx2 >> 10, py2 = fy2 >> 10;
  const int64_t dx = px2 - px1, dy = py2 - py1;
  if (dx == 0) {  // vertical (or a single pixel)
    for (int64_t y = std::min(py1, py2); y <= std::max(py1, py2); ++y) plot(px1, y);
  } else if (dy == 0) {
    for (int64_t x = std::min(px1, px2); x <= std::max(px1, px2); ++x) plot(x, py1);
  } else if (std::llabs(dx) == std::llabs(dy)) {
    const int64_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    for (int64_t k = 0; k <= std::llabs(dx); ++k) plot(px1 + k * sx, py1 + k * sy);
  } else if (std::llabs(dx) > std::llabs(dy)) {
    const int64_t sx = dx > 0 ? 1 : -1;
    // The ends lie at least two pixels apart here, so the divisor can't be zero. From (0,0) to
    // (8,2) the slope is 2048 * 1024 / 8192 = 256, a quarter pixel, so y reaches row 1 at k = 4.
    // Multiplying by sx reverses the slope when walking left.
    const int64_t slope = ((fy2 - fy1) * kOne) / (fx2 - fx1);  // minor per major, fixed
    int64_t y = fy1;
    for (int64_t k = 0; k <= std::llabs(dx); ++k, y += slope * sx) plot(px1 + k * sx, y >> 10);
  } else {
    const int64_t sy = dy > 0 ? 1 : -1;
    // Same walk with the axes exchanged: one row per step, x moving by the slope.
    const int64_t slope = ((fx2 - fx1) * kOne) / (fy2 - fy1);
    int64_t x = fx1;
    for (int64_t k = 0; k <= std::llabs(dy); ++k, x += slope * sy) plot(x >> 10, py1 + k * sy);
  }
  return true;
}
