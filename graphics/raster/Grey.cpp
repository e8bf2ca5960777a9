/*
 * Turns 32-bit pixels into opaque grey, with GreyRect clipping a rectangle and passing it row by
 * row to GreySpan.
 */
#include "graphics/raster/Grey.h"

#include <cmath>

void GreySpan(uint32_t* pixels, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    // The weights sum to 256, so white stays 255 and the result fits a byte without clamping.
    const uint32_t g = (76 * ((p >> 16) & 0xFF) + 152 * ((p >> 8) & 0xFF) + 28 * (p & 0xFF)) >> 8;
    pixels[i] = 0xFF000000u | (g << 16) | (g << 8) | g;
  }
}

PRect GreyRect(PBitmap& bitmap, const PRect& rect) {
  if (bitmap.bytes_per_pixel != 4) return PRect();
  uint8_t* address = nullptr;
  const PRect clipped = bitmap.ClipRect(rect, &address, nullptr);
  if (!clipped.IsValid()) return clipped;
  const int32_t w = int32_t(clipped.right - clipped.left);
  const int32_t h = int32_t(clipped.bottom - clipped.top);
  for (int32_t j = 0; j < h; ++j)
    GreySpan(reinterpret_cast<uint32_t*>(address) + int64_t(j) * bitmap.width, w);
  return clipped;
}
