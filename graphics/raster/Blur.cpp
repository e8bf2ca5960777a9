#include "graphics/raster/Blur.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "graphics/raster/Blits.h"

namespace {

thread_local uint64_t t_samples = 0;

// 65536 / n for the n samples in a window (entry 0 is 65536).
struct Reciprocals {
  uint32_t entry[255];
  constexpr Reciprocals() : entry() {
    entry[0] = 65536;
    for (int n = 1; n < 255; ++n) entry[n] = uint32_t(65536 / n);
  }
};
constexpr Reciprocals kReciprocals;

// Running sums of the four channels of a window.
struct Sums {
  uint32_t c[4] = {0, 0, 0, 0};

  void Add(uint32_t p) {
    for (int k = 0; k < 4; ++k) c[k] += (p >> (8 * k)) & 0xFF;
  }
  void Remove(uint32_t p) {
    for (int k = 0; k < 4; ++k) c[k] -= (p >> (8 * k)) & 0xFF;
  }
  // floor(floor(sum / 2) × 65536 / n / 32768) per channel.
  uint32_t Average(int32_t samples) const {
    const uint32_t r = kReciprocals.entry[samples];
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= (((c[k] >> 1) * r) >> 15) << (8 * k);
    return out;
  }
};

// One run of n pixels, `stride` pixels apart in both buffers. The source and
// destination must not overlap.
void BlurRun(uint32_t* out, int64_t out_stride, const uint32_t* in, int64_t in_stride, int32_t n,
             int32_t size) {
  int32_t h = std::min({size / 2, 127, n / 2});
  if (size <= 1 || h < 1) {
    for (int32_t i = 0; i < n; ++i) out[i * out_stride] = in[i * in_stride];
    return;
  }
  Sums sums;
  int32_t samples = 0;
  for (int32_t i = 0; i < h; ++i, ++samples) sums.Add(in[i * in_stride]);
  // Output i averages pixels i - h + 1 to i + h, as many as lie in the run.
  for (int32_t i = 0; i < n; ++i) {
    if (i + h < n) {
      sums.Add(in[(i + h) * in_stride]);
      ++samples;
    }
    if (i - h >= 0) {
      sums.Remove(in[(i - h) * in_stride]);
      --samples;
    }
    out[i * out_stride] = sums.Average(samples);
  }
  t_samples += uint64_t(h) + 2 * uint64_t(n - h);
}

}  // namespace

uint64_t BoxBlurSampleCount() {
  return t_samples;
}

void BoxBlurRows(uint32_t* destination, int32_t destination_pitch, const uint32_t* source,
                 int32_t width, int32_t rows, int32_t source_pitch, int32_t size) {
  for (int32_t y = 0; y < rows; ++y)
    BlurRun(destination + int64_t(y) * destination_pitch, 1, source + int64_t(y) * source_pitch, 1,
            width, size);
}

void BoxBlurColumns(uint32_t* destination, int32_t destination_pitch, const uint32_t* source,
                    int32_t columns, int32_t height, int32_t source_pitch, int32_t size) {
  for (int32_t x = 0; x < columns; ++x)
    BlurRun(destination + x, destination_pitch, source + x, source_pitch, height, size);
}

void BoxBlur(uint32_t* destination, int32_t destination_pitch, const uint32_t* source,
             int32_t width, int32_t height, int32_t source_pitch, int32_t size) {
  if (width <= 0 || height <= 0) return;
  std::unique_ptr<uint32_t[]> rows(new (std::nothrow) uint32_t[size_t(width) * height]);
  if (!rows) return;
  BoxBlurRows(rows.get(), width, source, width, height, source_pitch, size);
  BoxBlurColumns(destination, destination_pitch, rows.get(), width, height, width, size);
}

namespace {

// The two passes over an area of w × h pixels, from `in` through a scratch
// buffer into `out`.
void BlurArea(uint32_t* out, int32_t out_pitch, const uint32_t* in, int32_t in_pitch, int32_t w,
              int32_t h, int32_t size) {
  std::unique_ptr<uint32_t[]> scratch(new (std::nothrow) uint32_t[size_t(w) * h]);
  if (!scratch) return;
  BoxBlurRows(scratch.get(), w, in, w, h, in_pitch, size);
  BoxBlurColumns(out, out_pitch, scratch.get(), w, h, w, size);
}

}  // namespace

void BlurRect(PBitmap& bitmap, const PRect& rect, int32_t radius) {
  if (radius <= 0 || bitmap.bytes_per_pixel != 4) return;
  uint8_t* address = nullptr;
  const PRect clipped = bitmap.ClipRect(rect, &address, nullptr);
  if (!clipped.IsValid()) return;
  const int32_t w = int32_t(clipped.right - clipped.left);
  const int32_t h = int32_t(clipped.bottom - clipped.top);
  uint32_t* area = reinterpret_cast<uint32_t*>(address);
  BlurArea(area, bitmap.width, area, bitmap.width, w, h, radius + 2);
}

void DrawBlurred(PBitmap& destination, const PBitmap& source, const PRect& rect, int32_t radius) {
  if (radius <= 0) {
    DrawBitmap(destination, source, rect, kDrawBlend);
    return;
  }
  if (destination.bytes_per_pixel != 4 || source.bytes_per_pixel != 4) return;
  // The area both bitmaps hold under the rectangle, in their shared space.
  const PRect in_source = source.ClipRect(rect.Intersection(source.bounds));
  if (!in_source.IsValid()) return;
  const PRect area = destination.ClipRect(in_source);
  if (!area.IsValid()) return;
  const PRect both = source.ClipRect(area);
  if (!both.IsValid()) return;
  uint8_t* out = nullptr;
  uint8_t* in = nullptr;
  destination.ClipRect(both, &out, nullptr);
  source.ClipRect(both, &in, nullptr);
  const int32_t w = int32_t(both.right - both.left);
  const int32_t h = int32_t(both.bottom - both.top);
  BlurArea(reinterpret_cast<uint32_t*>(out), destination.width,
           reinterpret_cast<const uint32_t*>(in), source.width, w, h, radius + 2);
}
