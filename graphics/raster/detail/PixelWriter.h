#pragma once

#include <cmath>
#include <cstdint>

#include "graphics/raster/FillModes.h"
#include "graphics/raster/PBitmap.h"

// Direct one-pixel writes with the clipping of a one-pixel FillRect: a pixel
// is written when it lies in the bounds ∩ frame grown to whole pixels.
// Coordinates are whole pixels of the bitmap's coordinate space.
class PixelWriter {
 public:
  explicit PixelWriter(PBitmap& bitmap) : bitmap_(bitmap) {
    if (bitmap.bytes_per_pixel != 4) return;
    PRect area = bitmap.ClipRect(bitmap.bounds);
    if (!area.IsValid()) return;
    left_ = int64_t(area.left);
    top_ = int64_t(area.top);
    right_ = int64_t(area.right);
    bottom_ = int64_t(area.bottom);
    ox_ = int64_t(std::floor(bitmap.origin.x));
    oy_ = int64_t(std::floor(bitmap.origin.y));
  }

  // The writable pixels: left <= x < right, top <= y < bottom.
  int64_t Left() const { return left_; }
  int64_t Top() const { return top_; }
  int64_t Right() const { return right_; }
  int64_t Bottom() const { return bottom_; }

  bool Inside(int64_t x, int64_t y) const {
    return x >= left_ && x < right_ && y >= top_ && y < bottom_;
  }
  // Only for pixels that are Inside.
  uint32_t* At(int64_t x, int64_t y) const { return bitmap_.Row32(int32_t(y - oy_)) + (x - ox_); }
  void Put(int64_t x, int64_t y, int32_t mode, uint32_t color) const {
    if (Inside(x, y)) ApplyFillModeOne(At(x, y), mode, color);
  }

 private:
  PBitmap& bitmap_;
  int64_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
  int64_t ox_ = 0, oy_ = 0;
};
