/*
 * Runs the pixel loops behind fills, copies and blends. The five blending spans go through a table
 * of function pointers picked once per process from the processor's features, while the simple
 * fills, copies and alpha changes loop here directly. The scalar blenders at the end bypass the
 * table and apply the one-pixel formulas in turn.
 */
#include "graphics/raster/PixelSpans.h"

#include <algorithm>
#include <cstring>

#include "graphics/raster/detail/CpuFeatures.h"
#include "graphics/raster/PixelBlend.h"
#include "graphics/raster/detail/PixelSpanKernels.h"

namespace {

// ActiveSpanPath names AVX2 only after the same feature test SpanKernelsFor makes, so the pointer
// is not null when dereferenced.
const PixelSpanKernels& Active() {
  // Chosen once; a function-local static is safe when threads ask together.
  static const PixelSpanKernels* kernels = SpanKernelsFor(ActiveSpanPath());
  return *kernels;
}

}  // namespace

const PixelSpanKernels* SpanKernelsFor(SpanPath path) {
  switch (path) {
    case SpanPath::kScalar:
      return &kScalarSpanKernels;
    case SpanPath::kSse2:
      return &kSse2SpanKernels;  // every x86-64 processor has SSE2
    case SpanPath::kAvx2:
      return CpuHasFeature(kCpuFeatureAvx2) ? &kAvx2SpanKernels : nullptr;
  }
  return nullptr;
}

SpanPath ActiveSpanPath() {
  static const SpanPath path = CpuHasFeature(kCpuFeatureAvx2) ? SpanPath::kAvx2 : SpanPath::kSse2;
  return path;
}

void FillPixels(uint32_t* pixels, int32_t count, uint32_t color) {
  if (count > 0) std::fill_n(pixels, count, color);
}

void BlendColorSpan(uint32_t* pixels, int32_t count, uint32_t color) {
  // A factor of 0 would leave each channel unchanged, so leaving early changes no result.
  if (count <= 0 || (color >> 24) == 0) return;
  Active().blend_color(pixels, count, color);
}

void SetAlphaSpan(uint32_t* pixels, int32_t count, uint32_t color) {
  uint32_t alpha = color & 0xFF000000u;
  for (int32_t i = 0; i < count; ++i) pixels[i] = (pixels[i] & 0x00FFFFFFu) | alpha;
}

void CopyPixels(const uint32_t* source, uint32_t* destination, int32_t count) {
  // memmove permits overlapping runs. The count is tested first because a negative one would
  // convert to an enormous size_t.
  if (count > 0) std::memmove(destination, source, size_t(count) * 4);
}

void BlendPixelSpan(const uint32_t* source, uint32_t* destination, int32_t count) {
  if (count > 0) Active().blend_pixels(source, destination, count);
}

void BlendPixelSpanAlpha(const uint32_t* source, uint32_t* destination, int32_t count,
                         int32_t global_alpha) {
  // At global alpha 256 and source alpha 255, k = 65280 >> 1 = 32640, and 2k / 65536 equals 255 /
  // 256, the unfaded factor.
  if (count > 0) Active().blend_pixels_alpha(source, destination, count, global_alpha);
}

void BlendColorCoverageAlpha(const uint8_t* coverage, uint32_t* pixels, int32_t count,
                             uint32_t color) {
  // Coverage 128 with colour alpha 128 moves pixels by (128 × 128) >> 8 = 64, a quarter of the
  // way; BlendColorCoverage would move them half way.
  if (count > 0) Active().blend_coverage_alpha(coverage, pixels, count, color);
}

void BlendColorCoverage(const uint8_t* coverage, uint32_t* pixels, int32_t count, uint32_t color) {
  if (count > 0) Active().blend_coverage(coverage, pixels, count, color);
}

void ScaleAlpha(uint32_t* pixels, uint32_t color, int32_t count) {
  if (pixels == nullptr) return;
  // Only the colour's alpha matters. Even 255 lowers an opaque pixel, since (255 × 255) >> 8 =
  // 254.
  uint32_t a = color >> 24;
  for (int32_t i = 0; i < count; ++i) pixels[i] = pixel_blend::ScaleAlpha(pixels[i], a);
}

void BlendPixelsScalar(const uint32_t* source, uint32_t* destination, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    destination[i] = pixel_blend::BlendPixel(destination[i], source[i]);
}

void MixPixelsScalar(const uint32_t* source, uint32_t* destination, int32_t count,
                     int32_t global_alpha) {
  // Source alpha is overwritten with 255 and does not weigh the colour, so even a fully
  // transparent source pixel contributes.
  for (int32_t i = 0; i < count; ++i)
    destination[i] = pixel_blend::Move(destination[i], source[i] | 0xFF000000u, global_alpha);
}

void BlendPixelsScalarAlpha(const uint32_t* source, uint32_t* destination, int32_t count,
                            int32_t global_alpha) {
  for (int32_t i = 0; i < count; ++i) {
    // Flooring the factor first loses precision: global alpha 128 and source alpha 255 give e =
    // 127, so a channel going from 0 toward 255 lands on 126, where BlendPixelSpanAlpha gives 127.
    int32_t e = (global_alpha * int32_t(source[i] >> 24)) >> 8;
    destination[i] = pixel_blend::Move(destination[i], source[i], e);
  }
}
