#include "graphics/raster/Blits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool HasNaN(const PRect& r) {
  return std::isnan(r.left) || std::isnan(r.top) || std::isnan(r.right) || std::isnan(r.bottom);
}

// Whole pixels from the rectangle's own (floored) edge to the clipped edge.
int64_t PixelsFrom(float edge, float clipped) {
  double d = double(clipped) - std::floor(double(edge));
  return std::fabs(d) < 4.0e18 ? int64_t(d) : 0;
}

// Where a bitmap lands in the destination: the two first pixels and the size
// of the area that both clips leave.
struct Placement {
  const uint8_t* source = nullptr;
  uint8_t* destination = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  PRect in_source;  // the clipped destination rectangle in source coordinates
};

bool Place(const PBitmap& destination, const PBitmap& source, const PRect& rect, Placement* out) {
  PRect clipped;
  uint8_t* dst = nullptr;
  if (!destination.ClipCopyRect(rect, &clipped, &dst, nullptr)) return false;
  const PPoint shift = source.bounds.LeftTop().Subtract(rect.LeftTop());
  const PRect shifted = clipped.OffsetCopy(shift);
  out->in_source = shifted;
  uint8_t* src = nullptr;
  const PRect in_source = source.ClipRect(shifted, &src, nullptr);
  if (!in_source.IsValid()) return false;
  // The source clip may only trim; a fractional shift must not push the area
  // past what the destination clip allowed.
  const int32_t trim_x = std::max(0, int32_t(in_source.left - shifted.left));
  const int32_t trim_y = std::max(0, int32_t(in_source.top - shifted.top));
  out->width = std::min(int32_t(in_source.right - in_source.left),
                        int32_t(clipped.right - clipped.left) - trim_x);
  out->height = std::min(int32_t(in_source.bottom - in_source.top),
                         int32_t(clipped.bottom - clipped.top) - trim_y);
  if (out->width <= 0 || out->height <= 0) return false;
  out->source = src;
  out->destination =
      dst + (int64_t(trim_y) * destination.width + trim_x) * destination.bytes_per_pixel;
  return true;
}

}  // namespace

PRect FillRect(PBitmap& bitmap, const PRect& rect, int32_t mode, uint32_t color) {
  if (HasNaN(rect) || bitmap.bytes_per_pixel != 4) return PRect();
  PRect clipped;
  uint8_t* address = nullptr;
  int32_t skip = 0;
  if (!bitmap.ClipCopyRect(rect, &clipped, &address, &skip)) return PRect();
  const int32_t w = int32_t(clipped.right - clipped.left);
  const int32_t h = int32_t(clipped.bottom - clipped.top);
  uint32_t* row = reinterpret_cast<uint32_t*>(address);
  if (skip == 0) {  // whole rows lie back to back: one run
    ApplyFillMode(row, w * h, mode, color);
  } else {
    for (int32_t y = 0; y < h; ++y, row += bitmap.width) ApplyFillMode(row, w, mode, color);
  }
  return clipped;
}

PRect StrokeRect(PBitmap& bitmap, const PRect& r, int32_t mode, uint32_t color) {
  FillRect(bitmap, PRect(r.left, r.top, r.right, r.top + 1), mode, color);
  FillRect(bitmap, PRect(r.left, r.top + 1, r.left + 1, r.bottom - 1), mode, color);
  FillRect(bitmap, PRect(r.right - 1, r.top + 1, r.right, r.bottom - 1), mode, color);
  return FillRect(bitmap, PRect(r.left, r.bottom - 1, r.right, r.bottom), mode, color);
}

void FillRectStippled(PBitmap& bitmap, const PRect& rect, int32_t mode, uint32_t color,
                      int32_t density) {
  if (mode != kFillCopy && mode != kFillBlend) return;
  if (bitmap.bytes_per_pixel != 4) return;
  uint8_t* address = nullptr;
  const PRect clipped = bitmap.ClipRect(rect, &address, nullptr);
  if (!clipped.IsValid()) return;
  const int64_t n = density & 0xFF;
  const int64_t mask = 8 * n + 7;
  const int64_t threshold = 2 * n;
  // The phase counts from the rectangle's own left-top, so the stripes stay
  // put when the clip trims the rectangle on any side.
  const int64_t phase = PixelsFrom(rect.left, clipped.left) + PixelsFrom(rect.top, clipped.top);
  const int32_t w = int32_t(clipped.right - clipped.left);
  const int32_t h = int32_t(clipped.bottom - clipped.top);
  uint32_t* row = reinterpret_cast<uint32_t*>(address);
  for (int32_t i = 0; i < h; ++i, row += bitmap.width)
    for (int32_t j = 0; j < w; ++j)
      if (((i + j + phase) & mask) <= threshold) ApplyFillModeOne(row + j, mode, color);
}

void BlendPixel(PBitmap& bitmap, float x, float y, int32_t mode, uint32_t color) {
  if (bitmap.bytes_per_pixel != 4 || (mode != kFillCopy && mode != kFillBlend)) return;
  uint8_t* address = bitmap.PixelAddress(x, y);
  if (address != nullptr) ApplyFillModeOne(reinterpret_cast<uint32_t*>(address), mode, color);
}

PRect DrawBitmap(PBitmap& destination, const PBitmap& source, const PRect& rect, int32_t mode) {
  return DrawBitmapAlpha(destination, source, rect, mode, 255);
}

PRect DrawBitmapAlpha(PBitmap& destination, const PBitmap& source, const PRect& rect, int32_t mode,
                      int32_t global_alpha) {
  if (destination.bytes_per_pixel != 4 || source.bytes_per_pixel != 4) return PRect();
  Placement at;
  if (!Place(destination, source, rect, &at)) return at.in_source;
  BlitPixels(mode == kDrawBlend, global_alpha, at.source, source.width * 4, at.width, at.height,
             at.destination, destination.width * 4, destination.width, at.height);
  return at.in_source;
}

void DrawMask(PBitmap& destination, const PBitmap& mask, const PRect& rect, uint32_t color) {
  if (destination.bytes_per_pixel != 4 || mask.bytes_per_pixel != 1) return;
  Placement at;
  if (!Place(destination, mask, rect, &at)) return;
  const uint8_t* coverage = at.source;
  uint32_t* row = reinterpret_cast<uint32_t*>(at.destination);
  for (int32_t y = 0; y < at.height; ++y, coverage += mask.width, row += destination.width)
    BlendColorCoverageAlpha(coverage, row, at.width, color);
}

namespace {

// Steps shared by both row engines: the refusals, the sizes, and one run when
// the rows lie back to back. `run` blends or copies `count` pixels.
template <typename Run>
void ForEachRun(int32_t global_alpha, const uint8_t* source, int32_t source_pitch, int32_t width,
                int32_t height, uint8_t* destination, int32_t destination_pitch,
                int32_t destination_width, int32_t destination_height, Run run) {
  if (global_alpha <= 0 || width <= 0 || height <= 0 || destination_width <= 0 ||
      destination_height <= 0 || source == nullptr || destination == nullptr)
    return;
  const int32_t rows = std::min(height, destination_height);
  const int32_t count = std::min(width, destination_width);
  if (source_pitch == width * 4 && destination_pitch == width * 4 &&
      destination_pitch == destination_width * 4) {
    run(reinterpret_cast<const uint32_t*>(source), reinterpret_cast<uint32_t*>(destination),
        width * rows);
    return;
  }
  for (int32_t y = 0; y < rows; ++y)
    run(reinterpret_cast<const uint32_t*>(source + int64_t(y) * source_pitch),
        reinterpret_cast<uint32_t*>(destination + int64_t(y) * destination_pitch), count);
}

}  // namespace

void BlitPixels(bool blend, int32_t global_alpha, const uint8_t* source, int32_t source_pitch,
                int32_t width, int32_t height, uint8_t* destination, int32_t destination_pitch,
                int32_t destination_width, int32_t destination_height) {
  const bool opaque = (global_alpha & 0xFF) == 255;
  ForEachRun(global_alpha, source, source_pitch, width, height, destination, destination_pitch,
             destination_width, destination_height, [&](const uint32_t* s, uint32_t* d, int32_t n) {
               if (!opaque)
                 BlendPixelSpanAlpha(s, d, n, global_alpha);
               else if (blend)
                 BlendPixelSpan(s, d, n);
               else
                 CopyPixels(s, d, n);
             });
}

void BlitPixelsScalar(bool blend, int32_t global_alpha, const uint8_t* source, int32_t source_pitch,
                      int32_t width, int32_t height, uint8_t* destination,
                      int32_t destination_pitch, int32_t destination_width,
                      int32_t destination_height) {
  const bool opaque = (global_alpha & 0xFF) == 255;
  ForEachRun(global_alpha, source, source_pitch, width, height, destination, destination_pitch,
             destination_width, destination_height, [&](const uint32_t* s, uint32_t* d, int32_t n) {
               if (blend && opaque)
                 BlendPixelsScalar(s, d, n);
               else if (blend)
                 BlendPixelsScalarAlpha(s, d, n, global_alpha);
               else if (!opaque)
                 MixPixelsScalar(s, d, n, global_alpha);
               else
                 CopyPixels(s, d, n);
             });
}

void ScaleRow(const uint32_t* source, uint32_t* destination, int32_t count, uint32_t step) {
  uint64_t accumulator = 0;
  for (int32_t i = 0; i < count; ++i, accumulator += step)
    destination[i] = source[accumulator >> 16];
}

void BlitScaled(const uint8_t* source, int32_t source_pitch, int32_t source_width,
                int32_t source_height, uint8_t* destination, int32_t destination_pitch,
                int32_t destination_width, int32_t destination_height) {
  if (destination_width < 1 || destination_height < 1 || source_width < 1 || source_height < 1 ||
      source == nullptr || destination == nullptr)
    return;
  const uint32_t x_step = uint32_t((int64_t(source_width) << 16) / destination_width);
  const uint32_t y_step = uint32_t((int64_t(source_height) << 16) / destination_height);
  int64_t source_row = 0;
  uint32_t y_accumulator = 0;
  for (int32_t y = 0; y < destination_height; ++y) {
    ScaleRow(reinterpret_cast<const uint32_t*>(source + source_row * source_pitch),
             reinterpret_cast<uint32_t*>(destination + int64_t(y) * destination_pitch),
             destination_width, x_step);
    y_accumulator += y_step;
    source_row += y_accumulator >> 16;
    y_accumulator &= 0xFFFF;
  }
}

void StridedCopy(const uint8_t* source, int32_t source_stride, uint8_t* destination,
                 int32_t destination_stride, int32_t count, int32_t element_size) {
  if (count <= 0 || element_size <= 0) return;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* s = source + int64_t(i) * source_stride;
    uint8_t* d = destination + int64_t(i) * destination_stride;
    switch (element_size) {  // fixed sizes become single moves
      case 4:
        std::memcpy(d, s, 4);
        break;
      case 2:
        std::memcpy(d, s, 2);
        break;
      case 1:
        *d = *s;
        break;
      default:
        std::memcpy(d, s, size_t(element_size));
        break;
    }
  }
}
