#include "graphics/raster/Circles.h"

#include <algorithm>
#include <cmath>

#include "graphics/raster/ColorMath.h"
#include "graphics/raster/PixelBlend.h"
#include "graphics/raster/detail/PixelWriter.h"
#include "graphics/raster/detail/RasterMath.h"

namespace {

constexpr float kTwoPi = 6.283185307179586f;

// Whole pixels whose centres lie in [lo, hi) along one axis, within the
// writable range.
struct Span {
  int64_t first, end;
};

Span PixelRange(float lo, float hi, int64_t writable_first, int64_t writable_end, float frame_lo,
                float frame_hi, const float* bounds_lo, const float* bounds_hi) {
  lo = std::max(lo, frame_lo);
  hi = std::min(hi, frame_hi);
  if (bounds_lo != nullptr) {
    lo = std::max(lo, *bounds_lo);
    hi = std::min(hi, *bounds_hi);
  }
  if (!(lo < hi)) return {0, 0};
  // The box edges are floored; a pixel belongs when its centre is inside.
  const float flo = std::floor(lo), fhi = std::floor(hi);
  int64_t first = int64_t(flo), end = int64_t(fhi);
  if (float(first) + 0.5f < flo) ++first;
  return {std::max(first, writable_first), std::min(end, writable_end)};
}

// The box of a circle: centre ± (radius + 1), floored, narrowed to the frame
// and (when asked) the bounds, and always to the writable pixels.
void CircleBox(const PBitmap& bitmap, const PixelWriter& writer, bool clip_to_bounds, float cx,
               float cy, float reach, Span* xs, Span* ys) {
  const PRect frame = bitmap.Frame();
  const PRect& b = bitmap.bounds;
  *xs = PixelRange(std::floor(cx - reach), std::floor(cx + reach), writer.Left(), writer.Right(),
                   frame.left, frame.right, clip_to_bounds ? &b.left : nullptr,
                   clip_to_bounds ? &b.right : nullptr);
  *ys = PixelRange(std::floor(cy - reach), std::floor(cy + reach), writer.Top(), writer.Bottom(),
                   frame.top, frame.bottom, clip_to_bounds ? &b.top : nullptr,
                   clip_to_bounds ? &b.bottom : nullptr);
}

// Coverage of a solid disc edge: 255 inside R - 0.5, a ramp to R + 0.5, -1
// outside.
int32_t DiscCoverage(float d, float r) {
  if (d <= r - 0.5f) return 255;
  if (d <= r + 0.5f) return std::min(255, int32_t((r + 0.5f - d) * 255.0f));
  return -1;
}

uint32_t GradientColor(int32_t kind, float x, float y, float start, uint32_t start_color, float end,
                       uint32_t end_color) {
  float p;
  switch (kind) {
    case 1:
      p = y;
      break;
    case 2:
      p = x;
      break;
    case 3:
      p = x + y;
      break;
    default:
      p = x - y;
      break;
  }
  if (p < start) return start_color;
  if (p > end) return end_color;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const float a = float((start_color >> shift) & 0xFF), b = float((end_color >> shift) & 0xFF);
    const float c = end > start ? a + (p - start) * (b - a) / (end - start) : a;
    out |= uint32_t(std::clamp(int32_t(c), 0, 255)) << shift;
  }
  return out;
}

}  // namespace

void FillCircle(PBitmap& bitmap, bool clip_to_bounds, float cx, float cy, float radius,
                float ring_width, uint32_t color, int32_t mode, int32_t gradient_kind,
                float gradient_start, uint32_t start_color, float gradient_end, uint32_t end_color,
                bool clear_hole) {
  if (std::isnan(cx) || std::isnan(cy) || std::isnan(radius) || std::isnan(ring_width)) return;
  PixelWriter writer(bitmap);
  Span xs, ys;
  CircleBox(bitmap, writer, clip_to_bounds, cx, cy, radius + 1.0f, &xs, &ys);
  const float r = radius;
  const uint32_t a_color = color >> 24;

  for (int64_t y = ys.first; y < ys.end; ++y) {
    const float py = float(y) + 0.5f;
    for (int64_t x = xs.first; x < xs.end; ++x) {
      const float px = float(x) + 0.5f;
      const float d = std::hypot(px - cx, py - cy);
      uint32_t* pixel = writer.At(x, y);

      if (ring_width < 0) {  // solid disc
        const int32_t cov = DiscCoverage(d, r);
        if (mode == kFillCopy) {
          *pixel = cov < 0 ? 0 : WithAlpha(color, cov);
        } else if (mode == kFillBlend) {
          if (cov < 0) continue;
          const int32_t alpha = cov == 255 ? int32_t(a_color) : int32_t((a_color * cov) >> 8);
          ApplyFillModeOne(pixel, kFillBlend, WithAlpha(color, alpha));
        } else {
          ApplyFillModeOne(pixel, mode, cov < 0 ? 0 : uint32_t(cov) << 24);
        }
        continue;
      }

      const float w = ring_width;
      if (d > r + 0.5f) {  // outside
        if (mode != kFillBlend) *pixel = 0;
        continue;
      }
      const bool full_disc = w >= r;
      if (!full_disc && d < r - w - 0.5f) {  // the hole
        if (clear_hole) *pixel = 0;
        continue;
      }
      int32_t cov = 255;
      bool inner_edge = false;
      if (d > r - 0.5f) {
        cov = int32_t(255.0f - std::min((d - (r - 0.5f)) * 255.0f, 255.0f));
      } else if (!full_disc && d < r - w + 0.5f) {
        cov = int32_t(255.0f - std::min((r - w + 0.5f - d) * 255.0f, 255.0f));
        inner_edge = true;
      }
      if (inner_edge && mode == kFillCopy && !clear_hole) {
        // Blended into what the hole shows, so the inner rim has no seam.
        ApplyFillModeOne(pixel, kFillBlend, WithAlpha(color, cov));
        continue;
      }
      uint32_t paint;
      if (gradient_kind == kGradientNone) {
        paint = WithAlpha(color, int32_t((uint32_t(cov) * a_color) >> 8));
      } else if (gradient_kind >= kGradientVertical && gradient_kind <= kGradientAntiDiagonal) {
        const uint32_t rgb = GradientColor(gradient_kind, px, py, gradient_start, start_color,
                                           gradient_end, end_color);
        paint = WithAlpha(rgb, int32_t((uint32_t(cov) * (start_color >> 24)) >> 8));
      } else {
        paint = WithAlpha(color, cov);
      }
      ApplyFillModeOne(pixel, mode, paint);
    }
  }
}

void FillDiscFromColumn(PBitmap& bitmap, bool clip_to_bounds, float cx, float cy, float radius,
                        int32_t side) {
  if (std::isnan(cx) || std::isnan(cy) || std::isnan(radius)) return;
  PixelWriter writer(bitmap);
  Span xs, ys;
  CircleBox(bitmap, writer, clip_to_bounds, cx, cy, radius + 1.0f, &xs, &ys);
  const float column = side >= 0 ? cx : cx - 1.0f;
  for (int64_t y = ys.first; y < ys.end; ++y) {
    const float py = float(y) + 0.5f;
    // Read before the row is touched: the sampled pixel is part of the disc.
    const uint32_t row_color = bitmap.PixelAtPoint(PPoint(column, py));
    for (int64_t x = xs.first; x < xs.end; ++x) {
      const int32_t cov = DiscCoverage(std::hypot(float(x) + 0.5f - cx, py - cy), radius);
      if (cov >= 0) ApplyFillModeOne(writer.At(x, y), kFillBlend, WithAlpha(row_color, cov));
    }
  }
}

void FillShadedCircle(PBitmap& bitmap, float cx, float cy, float radius, uint32_t color,
                      bool shaded) {
  if (std::isnan(cx) || std::isnan(cy) || std::isnan(radius)) return;
  PixelWriter writer(bitmap);
  const float r = radius;
  // Pixel corners, not centres, are measured here.
  const int64_t x0 = std::max<int64_t>(FloorToInt64(cx - r - 1), writer.Left());
  const int64_t x1 = std::min<int64_t>(FloorToInt64(cx + r + 1) + 1, writer.Right());
  const int64_t y0 = std::max<int64_t>(FloorToInt64(cy - r - 1), writer.Top());
  const int64_t y1 = std::min<int64_t>(FloorToInt64(cy + r + 1) + 1, writer.Bottom());
  const float hx = cx - 0.3f * r, hy = cy - 0.3f * r;
  for (int64_t y = y0; y < y1; ++y) {
    for (int64_t x = x0; x < x1; ++x) {
      const float d = std::hypot(float(x) - cx, float(y) - cy);
      if (d > r + 0.5f) continue;
      const int32_t cov =
          d <= r - 0.5f ? 255 : int32_t(255.0f - std::min((d - (r - 0.5f)) * 255.0f, 255.0f));
      uint32_t rgb = color & 0x00FFFFFFu;
      if (shaded) {
        const float f = std::hypot(float(x) - hx, float(y) - hy);
        uint32_t out = 0;
        if (f > r) {
          // Darkens toward the far edge; clamped so that a large disc goes to
          // black instead of wrapping round to bright.
          const int32_t h = std::clamp(256 - int32_t((f - r) * 30.0f), 0, 256);
          for (int shift = 0; shift < 24; shift += 8)
            out |= ((((rgb >> shift) & 0xFF) * uint32_t(h)) >> 8) << shift;
        } else {
          float g = f / r * 3.0f + 0.5f;
          if (g != 0) g = 1.0f / g;
          g -= 0.3f;
          const uint32_t i = uint32_t(std::clamp(g, 0.0f, 1.0f) * 250.0f);
          for (int shift = 0; shift < 24; shift += 8)
            out |= ((((rgb >> shift) & 0xFF) * (256 - i) + i * 255) >> 8) << shift;
        }
        rgb = out;
      }
      ApplyFillModeOne(writer.At(x, y), kFillBlend, WithAlpha(rgb, cov));
    }
  }
}

void FillConicGradient(PBitmap& bitmap, bool clip_to_bounds, float cx, float cy, float start_angle,
                       float end_angle, uint32_t base_color, uint32_t outside_color,
                       float slope_red, float slope_green, float slope_blue, float slope_alpha) {
  PixelWriter writer(bitmap);
  const PRect frame = bitmap.Frame();
  const PRect box = clip_to_bounds ? frame.Intersection(bitmap.bounds) : frame;
  if (!box.IsValid()) return;
  Span xs = PixelRange(box.left, box.right, writer.Left(), writer.Right(), box.left, box.right,
                       nullptr, nullptr);
  Span ys = PixelRange(box.top, box.bottom, writer.Top(), writer.Bottom(), box.top, box.bottom,
                       nullptr, nullptr);
  const float slopes[4] = {slope_blue, slope_green, slope_red, slope_alpha};
  for (int64_t y = ys.first; y < ys.end; ++y) {
    for (int64_t x = xs.first; x < xs.end; ++x) {
      float angle = std::atan2(float(y) + 0.5f - cy, float(x) + 0.5f - cx);
      if (angle < 0) angle += kTwoPi;
      bool inside = start_angle <= angle && angle <= end_angle;
      if (!inside && start_angle <= angle + kTwoPi && angle + kTwoPi <= end_angle) {
        angle += kTwoPi;
        inside = true;
      }
      uint32_t out = outside_color;
      if (inside) {
        out = 0;
        for (int k = 0; k < 4; ++k) {
          const float c = float((base_color >> (8 * k)) & 0xFF) + (end_angle - angle) * slopes[k];
          out |= uint32_t(std::clamp(int32_t(c), 0, 255)) << (8 * k);
        }
      }
      *writer.At(x, y) = out;
    }
  }
}
