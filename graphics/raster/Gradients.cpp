/*
 * Draws two-colour gradients, alpha ramps and alpha fades into the part of a rectangle that
 * survives clipping to the bitmap. Gradients along an axis are painted as bands through FillRect
 * and so follow its fill modes; the diagonal gradient, the single-row gradient and the alpha
 * functions write 32-bit pixels directly and refuse other pixel sizes. The axis gradients and
 * horizontal ramps take their step from the unclipped geometry and then jump over what clipping
 * removed, so the colours do not shift with the clip. NaN coordinates are turned away before
 * ClipRect is called.
 */
#include "graphics/raster/Gradients.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/detail/RasterMath.h"

namespace {

bool HasNaN(const PRect& r) {
  return std::isnan(r.left) || std::isnan(r.top) || std::isnan(r.right) || std::isnan(r.bottom);
}

// Four 16.16 accumulators, one per channel (blue, green, red, alpha).
struct Ramp {
  int64_t value[4];
  int64_t step[4];

  // The distance is the number of steps from one colour to the other and must not be zero. From 0
  // to 255 over 10 steps a channel gains 25.5 per step, so after 3 steps it holds 76.5 and Color
  // gives 76.
  Ramp(uint32_t from, uint32_t to, int64_t distance) {
    for (int k = 0; k < 4; ++k) {
      const int64_t a = (from >> (8 * k)) & 0xFF, b = (to >> (8 * k)) & 0xFF;
      value[k] = a << 16;
      step[k] = ((b - a) << 16) / distance;  // truncates toward zero
    }
  }
  void Advance(int64_t steps) {
    for (int k = 0; k < 4; ++k) value[k] += step[k] * steps;
  }
  uint32_t Color() const {
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k)
      out |= uint32_t(std::clamp<int64_t>(value[k] >> 16, 0, 255)) << (8 * k);
    return out;
  }
};

// The vertical form (rows by y) or, with `vertical` false, the horizontal one
// (columns by x); a1 and a2 are the points' positions on that axis.
PRect AxisGradient(PBitmap& bitmap, const PRect& rect, float a1, uint32_t c1, float a2, uint32_t c2,
                   bool vertical) {
  if (HasNaN(rect) || std::isnan(a1) || std::isnan(a2)) return PRect();
  // Chosen before the swap below, so the order of the points does not decide it. With an opaque c1
  // the pixels are overwritten even where c2 is translucent.
  const int32_t mode = (c1 >> 24) < 255 ? kFillBlend : kFillCopy;  // the caller's c1
  if (a2 == a1) a2 = a1 + 1.0f;
  // From here on a1 lies before a2, with the colours swapped along; the band loop and the ramp
  // both count upwards from a1.
  if (a2 < a1) {
    std::swap(a1, a2);
    std::swap(c1, c2);
  }
  int64_t distance = SaturateToInt64(double(a2) - double(a1));
  if (distance == 0) distance = 10;  // points less than a pixel apart
  Ramp ramp(c1, c2, distance);

  const PRect clipped = bitmap.ClipRect(rect);
  if (!clipped.IsValid()) return clipped;
  const float lo = vertical ? clipped.top : clipped.left;
  const float hi = vertical ? clipped.bottom : clipped.right;
  // A band between two positions on the axis, across the clipped rectangle.
  auto fill = [&](float from, float to, uint32_t color) {
    // Bands may stick out of the clipped range on either side, so each is cut to it here. An empty
    // remainder is dropped before FillRect.
    from = std::max(from, lo);
    to = std::min(to, hi);
    if (!(from < to)) return;
    const PRect band = vertical ? PRect(clipped.left, from, clipped.right, to)
                                : PRect(from, clipped.top, to, clipped.bottom);
    FillRect(bitmap, band, mode, color);
  };

  // With points at 2 and 6, a channel going from 0 to 100 and a rectangle from 0 to 10, c1 fills 0
  // to 2, four bands take 0, 25, 50 and 75, and c2 fills 6 to 10.
  float pos = lo;
  if (lo < a1) {
    fill(lo, a1, c1);
    pos = a1;
  } else {
    // Past the second point the ramp is not read again: c2 fills the rest.
    ramp.Advance(std::min(SaturateToInt64(double(lo) - double(a1)), distance));
  }
  for (; pos < a2 && pos < hi; pos += 1.0f) {
    fill(pos, pos + 1.0f, ramp.Color());
    ramp.Advance(1);
  }
  if (a2 < hi) fill(a2, hi, c2);
  return clipped;
}

}  // namespace

PRect FillGradientVertical(PBitmap& bitmap, const PRect& rect, PPoint p1, uint32_t c1, PPoint p2,
                           uint32_t c2) {
  return AxisGradient(bitmap, rect, p1.y, c1, p2.y, c2, true);
}

PRect FillGradientHorizontal(PBitmap& bitmap, const PRect& rect, PPoint p1, uint32_t c1, PPoint p2,
                             uint32_t c2) {
  return AxisGradient(bitmap, rect, p1.x, c1, p2.x, c2, false);
}

PRect FillGradient(PBitmap& bitmap, const PRect& rect, const PPoint& p1, uint32_t c1,
                   const PPoint& p2, uint32_t c2) {
  // A point that is no number gives no direction: nothing is drawn.
  if (std::isnan(p1.x) || std::isnan(p1.y) || std::isnan(p2.x) || std::isnan(p2.y)) return PRect();
  // Coinciding points take this branch too and become a one-pixel ramp, so the division by the
  // squared length below is not reached with dx and dy both zero.
  if (p1.x == p2.x) return FillGradientVertical(bitmap, rect, p1, c1, p2, c2);
  if (p1.y == p2.y) return FillGradientHorizontal(bitmap, rect, p1, c1, p2, c2);
  if (HasNaN(rect) || bitmap.bytes_per_pixel != 4) return PRect();
  uint8_t* address = nullptr;
  const PRect clipped = bitmap.ClipRect(rect, &address, nullptr);
  if (!clipped.IsValid()) return clipped;
  const float dx = p2.x - p1.x, dy = p2.y - p1.y;
  const float v = 1.0f / (dx * dx + dy * dy);
  const bool opaque = (c1 >> 24) == 255;
  const int32_t w = int32_t(clipped.right - clipped.left);
  const int32_t h = int32_t(clipped.bottom - clipped.top);
  uint32_t* row = reinterpret_cast<uint32_t*>(address);
  for (int32_t j = 0; j < h; ++j, row += bitmap.width) {
    const float y = clipped.top + float(j) + 0.5f;
    // Projects the pixel's centre onto the line through the points: t is 0 at p1 and 1 at p2. For
    // points (0,0) and (10,10) the pixel at (4,4) gives (45 + 45) / 200 = 0.45. Along a row t
    // grows by dx * v per pixel.
    float t = ((clipped.left + 0.5f - p1.x) * dx + (y - p1.y) * dy) * v;
    for (int32_t i = 0; i < w; ++i, t += dx * v) {
      uint32_t rgb;
      if (!(t > 0)) {  // also NaN, from points too far apart to square
        rgb = c1 & 0x00FFFFFFu;
      } else if (t >= 1) {
        rgb = c2 & 0x00FFFFFFu;
      } else {
        // Here t lies strictly between 0 and 1, so k is at most 65535. Halfway, k is 32768 and a
        // channel from 0 to 200 gives 100.
        const int64_t k = int64_t(t * 65536.0f);
        rgb = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const int64_t a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
          rgb |= uint32_t(std::clamp<int64_t>(a + (((b - a) * k) >> 16), 0, 255)) << shift;
        }
      }
      row[i] = opaque ? (0xFF000000u | rgb) : BlendColors(row[i], (c1 & 0xFF000000u) | rgb);
    }
  }
  return clipped;
}

void GradientLineHorizontal(PBitmap& bitmap, float x1, float x2, float y, uint32_t c1,
                            uint32_t c2) {
  if (std::isnan(x1) || std::isnan(x2) || std::isnan(y) || bitmap.bytes_per_pixel != 4) return;
  uint8_t* address = nullptr;
  const PRect clipped = bitmap.ClipRect(PRect(x1, y, x2, y + 1), &address, nullptr);
  if (!clipped.IsValid()) return;
  int64_t divisor = SaturateToInt64(x2) - SaturateToInt64(x1);
  if (divisor == 0) divisor = 1;  // a row within one pixel
  Ramp ramp(c1, c2, divisor);
  // Columns cut off at the left still count as steps, so the visible part keeps the colours it has
  // in the whole row.
  ramp.Advance(SaturateToInt64(double(clipped.left) - double(x1)));
  const int32_t w = int32_t(clipped.right - clipped.left);
  const int32_t h = int32_t(clipped.bottom - clipped.top);
  for (int32_t j = 0; j < h; ++j) {
    // Each row starts from its own copy of the ramp, since Advance changes it.
    Ramp r = ramp;
    uint32_t* row = reinterpret_cast<uint32_t*>(address) + int64_t(j) * bitmap.width;
    for (int32_t i = 0; i < w; ++i, r.Advance(1)) row[i] = 0xFF000000u | r.Color();
  }
}

namespace {

// The ramp of AlphaRampLine on one clipped row. `left` and `width` are the
// unclipped row's rounded left and width.
void RampRow(uint32_t* row, int32_t count, int64_t skipped, int64_t width, uint32_t color,
             int32_t alpha1, int32_t alpha2, int32_t mode) {
  // Keeps the low byte, so 256 counts as 0 here, unlike in FadeAlphaVertical, where 256 is full
  // strength.
  const int64_t a1 = alpha1 & 0xFF, a2 = alpha2 & 0xFF;
  // The step divides by the width, not by width - 1, so the last pixel stays one step short of
  // alpha2: 0 to 255 over 5 pixels gives 0, 51, 102, 153, 204.
  const int64_t step = width > 0 ? ((a2 - a1) << 16) / width : 0;
  int64_t ramp = (a1 << 16) + step * skipped;
  for (int32_t i = 0; i < count; ++i, ramp += step) {
    const uint32_t r = uint32_t(ramp >> 16) & 0xFF;
    if (mode == kFillBlend) {
      uint32_t out = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (color >> shift) & 0xFF, p = (row[i] >> shift) & 0xFF;
        // The weights sum to 256. A ramp value of 0 leaves the pixel's colour as it was, while 255
        // still keeps 1/256 of it: 200 over 0 becomes 199.
        out |= (((r * c + p * (256 - r)) >> 8) & 0xFF) << shift;
      }
      row[i] = out;
    } else {
      row[i] = (color & 0x00FFFFFFu) | (r << 24);
    }
  }
}

PRect RampRect(PBitmap& bitmap, PRect rect, int32_t mode, uint32_t color, int32_t alpha1,
               int32_t alpha2) {
  if (HasNaN(rect) || bitmap.bytes_per_pixel != 4) return PRect();
  // Halves round up, so 2.5 becomes 3. The ramp's width and its skipped columns are then
  // differences of whole pixels.
  rect.left = std::floor(rect.left + 0.5f);
  rect.right = std::floor(rect.right + 0.5f);
  uint8_t* address = nullptr;
  const PRect clipped = bitmap.ClipRect(rect, &address, nullptr);
  if (!clipped.IsValid()) return clipped;
  const int32_t w = int32_t(clipped.right - clipped.left);
  const int32_t h = int32_t(clipped.bottom - clipped.top);
  const int64_t width = SaturateToInt64(double(rect.right) - double(rect.left));
  // A rectangle starting at -3 and clipped at 0 has skipped 3, and its first visible pixel takes
  // the fourth value of the ramp.
  const int64_t skipped = SaturateToInt64(double(clipped.left) - double(rect.left));
  for (int32_t j = 0; j < h; ++j)
    RampRow(reinterpret_cast<uint32_t*>(address) + int64_t(j) * bitmap.width, w, skipped, width,
            color, alpha1, alpha2, mode);
  return clipped;
}

}  // namespace

void AlphaRampLine(PBitmap& bitmap, float x1, float x2, float y, uint32_t color, int32_t alpha1,
                   int32_t alpha2, int32_t mode) {
  RampRect(bitmap, PRect(x1, y, x2, y + 1), mode, color, alpha1, alpha2);
}

PRect FillRectAlphaRamp(PBitmap& bitmap, const PRect& rect, int32_t mode, uint32_t color,
                        int32_t alpha1, int32_t alpha2) {
  return RampRect(bitmap, rect, mode, color, alpha1, alpha2);
}

PRect FadeAlphaVertical(PBitmap& bitmap, const PRect& rect, int32_t alpha1, int32_t alpha2) {
  if (HasNaN(rect) || bitmap.bytes_per_pixel != 4) return PRect();
  PRect rounded = rect;
  rounded.left = std::floor(rect.left + 0.5f);
  rounded.right = std::floor(rect.right + 0.5f);
  uint8_t* address = nullptr;
  const PRect clipped = bitmap.ClipRect(rounded, &address, nullptr);
  if (!clipped.IsValid()) return clipped;
  const int32_t w = int32_t(clipped.right - clipped.left);
  const int32_t h = int32_t(clipped.bottom - clipped.top);
  const float height = rect.bottom - rect.top;
  // The height is that of the unclipped rectangle. Fading from 256 to 0 over 4 rows gives the
  // factors 256, 192, 128 and 64, which turn an alpha of 200 into 200, 150, 100 and 50.
  const int64_t step = SaturateToInt64(float(alpha2 - alpha1) * 65536.0f / height);
  int64_t factor = int64_t(alpha1) << 16;
  for (int32_t j = 0; j < h; ++j, factor += step) {
    uint32_t* row = reinterpret_cast<uint32_t*>(address) + int64_t(j) * bitmap.width;
    // The clamp keeps the product within a byte after the shift; a factor of 256 leaves alpha
    // unchanged.
    const uint32_t f = uint32_t(std::clamp<int64_t>(factor >> 16, 0, 256));
    for (int32_t i = 0; i < w; ++i)
      row[i] = (row[i] & 0x00FFFFFFu) | ((((row[i] >> 24) * f) >> 8) << 24);
  }
  return clipped;
}
