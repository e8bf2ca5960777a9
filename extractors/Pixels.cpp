/*
 * Turns decoded pixels into a thumbnail blob through small helpers that share no state. For a
 * large picture ShrinkByBlocks averages it down first, the pixels are then brought to three
 * channels, over a checkerboard where alpha matters, and MakeRgbBlob packs them behind an
 * eight-byte header. Rows are tightly packed, without padding. ShrinkByBlocks and MakeRgbBlob
 * allocate their results; the others write into memory the caller supplies.
 */
#include "extractors/detail/Pixels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "framework/support/FourCC.h"

// The fourth byte is dropped, not applied, so transparent pixels must be blended onto a ground
// beforehand.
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
    // The pattern repeats every 16 rows, so later rows copy the one 16 above, already filled.
    if (y >= 16) {
      memcpy(row, row - 16 * int64_t(w), size_t(w) * 4);
      continue;
    }
    const bool odd_band = y >= 8;
    // At x = 8, row 0 gives false != false, so grey; row 8 gives false != true, so white.
    for (int32_t x = 0; x < w; x++) row[x] = ((x % 16 < 8) != odd_band) ? 0xFFFFFFFFu : 0xFFBFBFBFu;
  }
}

// The blob comes from malloc and passes to the caller. Both sides must fit in a signed 16-bit
// field.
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

bool ShrinkByBlocks(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels,
                    int32_t factor, std::unique_ptr<uint8_t[]>* out, int32_t* out_width,
                    int32_t* out_height) {
  if (!pixels || width < 1 || height < 1 || channels < 1 || factor < 1) return false;
  // Rounded up so edge pixels are kept: width 10 with factor 4 gives 3 blocks, the last 2 wide.
  const int32_t ow = (width + factor - 1) / factor, oh = (height + factor - 1) / factor;
  const size_t row = size_t(ow) * size_t(channels);
  out->reset(new (std::nothrow) uint8_t[row * size_t(oh)]);
  if (!*out) return false;
  std::vector<uint32_t> sums(row);
  for (int32_t oy = 0; oy < oh; oy++) {
    std::fill(sums.begin(), sums.end(), 0u);
    const int32_t y0 = oy * factor, y1 = std::min(height, y0 + factor);
    for (int32_t y = y0; y < y1; y++) {
      const uint8_t* source = pixels + size_t(y) * size_t(width) * size_t(channels);
      for (int32_t ox = 0; ox < ow; ox++) {
        const int32_t x0 = ox * factor, x1 = std::min(width, x0 + factor);
        uint32_t* sum = sums.data() + size_t(ox) * size_t(channels);
        for (const uint8_t* p = source + size_t(x0) * size_t(channels);
             p < source + size_t(x1) * size_t(channels); p += channels)
          for (int32_t c = 0; c < channels; c++) sum[c] += p[c];
      }
    }
    uint8_t* target = out->get() + size_t(oy) * row;
    for (int32_t ox = 0; ox < ow; ox++) {
      // Edge blocks divide by the pixels they really hold: 2 columns by 4 rows make 8. Adding half
      // rounds to nearest, so a sum of 12 gives 16 / 8 = 2.
      const uint32_t count =
          uint32_t(std::min(width, (ox + 1) * factor) - ox * factor) * uint32_t(y1 - y0);
      for (int32_t c = 0; c < channels; c++) {
        const size_t i = size_t(ox) * size_t(channels) + size_t(c);
        target[i] = uint8_t((sums[i] + count / 2) / count);
      }
    }
  }
  *out_width = ow;
  *out_height = oh;
  return true;
}

void ExpandGreyToRgb(const uint8_t* grey, uint8_t* rgb, int64_t count) {
  for (int64_t i = 0; i < count; i++) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
}
