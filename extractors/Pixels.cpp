#include "extractors/detail/Pixels.h"

#include <cstdlib>
#include <cstring>

#include "framework/support/FourCC.h"

void ConvertArgbToRgb(const uint8_t* source, uint8_t* destination, int64_t count) {
  for (int64_t i = 0; i < count; i++) {
    destination[3 * i] = source[4 * i];
    destination[3 * i + 1] = source[4 * i + 1];
    destination[3 * i + 2] = source[4 * i + 2];
  }
}

void SwapRedBlue32(uint8_t* pixels, int64_t count) {
  for (int64_t i = 0; i < count; i++) {
    const uint8_t t = pixels[4 * i];
    pixels[4 * i] = pixels[4 * i + 2];
    pixels[4 * i + 2] = t;
  }
}

void SwapRedBlue24(uint8_t* pixels, int64_t count) {
  for (int64_t i = 0; i < count; i++) {
    const uint8_t t = pixels[3 * i];
    pixels[3 * i] = pixels[3 * i + 2];
    pixels[3 * i + 2] = t;
  }
}

void FillCheckerboard(PBitmap& bitmap) {
  if (!bitmap.pixels || bitmap.bytes_per_pixel != 4) return;
  auto* rows = reinterpret_cast<uint32_t*>(bitmap.pixels);
  const int32_t w = bitmap.width;
  for (int32_t y = 0; y < bitmap.height; y++) {
    uint32_t* row = rows + int64_t(y) * w;
    if (y >= 16) {
      memcpy(row, row - 16 * int64_t(w), size_t(w) * 4);
      continue;
    }
    const bool odd_band = y >= 8;
    for (int32_t x = 0; x < w; x++) row[x] = ((x % 16 < 8) != odd_band) ? 0xFFFFFFFFu : 0xFFBFBFBFu;
  }
}

void* MakeRgbBlob(const uint8_t* rgb, int32_t width, int32_t height, int32_t* size) {
  const int64_t n = 8 + int64_t(width) * height * 3;
  auto* blob = static_cast<uint8_t*>(malloc(size_t(n)));
  if (!blob) return nullptr;
  const uint32_t code = FrameworkTag("RGB ");
  const int16_t w = int16_t(width), h = int16_t(height);
  memcpy(blob, &code, 4);
  memcpy(blob + 4, &w, 2);
  memcpy(blob + 6, &h, 2);
  memcpy(blob + 8, rgb, size_t(n - 8));
  *size = int32_t(n);
  return blob;
}
