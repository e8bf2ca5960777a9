/*
 * Blends spans one pixel at a time by running the pixel_blend formulas in index order, with no
 * need for vector instructions. The vector forms use the same formulas for their leftover pixels.
 * Each pixel is written before the next is read, and a count of zero or less touches nothing.
 */
#include "graphics/raster/PixelBlend.h"
#include "graphics/raster/detail/PixelSpanKernels.h"

namespace {

void BlendColorScalar(uint32_t* pixels, int32_t count, uint32_t color) {
  for (int32_t i = 0; i < count; ++i) pixels[i] = pixel_blend::BlendColor(pixels[i], color);
}

void BlendPixelsScalarSpan(const uint32_t* source, uint32_t* destination, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    destination[i] = pixel_blend::BlendPixel(destination[i], source[i]);
}

void BlendPixelsAlphaScalar(const uint32_t* source, uint32_t* destination, int32_t count,
                            int32_t global_alpha) {
  for (int32_t i = 0; i < count; ++i)
    destination[i] = pixel_blend::BlendPixelAlpha(destination[i], source[i], global_alpha);
}

void BlendCoverageAlphaScalar(const uint8_t* coverage, uint32_t* pixels, int32_t count,
                              uint32_t color) {
  for (int32_t i = 0; i < count; ++i)
    pixels[i] = pixel_blend::BlendCoverageAlpha(pixels[i], coverage[i], color);
}

void BlendCoverageScalar(const uint8_t* coverage, uint32_t* pixels, int32_t count, uint32_t color) {
  for (int32_t i = 0; i < count; ++i)
    pixels[i] = pixel_blend::BlendCoverage(pixels[i], coverage[i], color);
}

}  // namespace

// The header's extern declaration gives this const external linkage; without that include it would
// be private to this file and the other users would not link.
const PixelSpanKernels kScalarSpanKernels = {BlendColorScalar, BlendPixelsScalarSpan,
                                             BlendPixelsAlphaScalar, BlendCoverageAlphaScalar,
                                             BlendCoverageScalar};
