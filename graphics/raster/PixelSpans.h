#pragma once

#include <cstdint>

// The innermost pixel loops. A span is a run of 32-bit straight-alpha ARGB
// pixels (bytes blue, green, red, alpha in memory) that may cover several rows
// lying back to back. A count of 0 or less does nothing. Every blend rounds by
// flooring: new = old + floor((target - old) * factor / 256) per channel, so an
// opaque colour over 0 lands on 254; exact colours need FillPixels.
//
// Reentrant; callers keep others off the pixels (a window's lock).

// Every pixel = colour.
void FillPixels(uint32_t* pixels, int32_t count, uint32_t color);
// Colour over each pixel by its alpha A; the alpha channel moves toward 255.
void BlendColorSpan(uint32_t* pixels, int32_t count, uint32_t color);
// Every pixel's alpha byte = A; colour bytes untouched.
void SetAlphaSpan(uint32_t* pixels, int32_t count, uint32_t color);
void CopyPixels(const uint32_t* source, uint32_t* destination, int32_t count);
// Each source pixel over the destination by its own alpha, alpha included.
void BlendPixelSpan(const uint32_t* source, uint32_t* destination, int32_t count);
// As BlendPixelSpan, faded by a global alpha of 0 to 256 (256 = unfaded).
void BlendPixelSpanAlpha(const uint32_t* source, uint32_t* destination, int32_t count,
                         int32_t global_alpha);
// Colour over each pixel by coverage × A; used for glyph masks.
void BlendColorCoverageAlpha(const uint8_t* coverage, uint32_t* pixels, int32_t count,
                             uint32_t color);
// Each pixel moves toward the colour (alpha included) by the coverage alone.
void BlendColorCoverage(const uint8_t* coverage, uint32_t* pixels, int32_t count, uint32_t color);
// Every alpha byte = (alpha × A) >> 8. A null pointer does nothing.
void ScaleAlpha(uint32_t* pixels, uint32_t color, int32_t count);

// Plain-integer blenders used by BlitPixelsScalar; their rounding differs
// from the span blenders above where the global alpha is involved.
void BlendPixelsScalar(const uint32_t* source, uint32_t* destination, int32_t count);
// Colour channels by the global alpha (0 to 255) alone; alpha moves toward 255.
void MixPixelsScalar(const uint32_t* source, uint32_t* destination, int32_t count,
                     int32_t global_alpha);
// Factor (global alpha × source alpha) >> 8 on all four channels.
void BlendPixelsScalarAlpha(const uint32_t* source, uint32_t* destination, int32_t count,
                            int32_t global_alpha);

// The blending spans exist in several forms that give the same result for
// every pixel; the public functions above use the widest one the processor
// runs. Tests and benchmarks pick a form through this table.
enum class SpanPath { kScalar, kSse2, kAvx2 };

struct PixelSpanKernels {
  void (*blend_color)(uint32_t* pixels, int32_t count, uint32_t color);
  void (*blend_pixels)(const uint32_t* source, uint32_t* destination, int32_t count);
  void (*blend_pixels_alpha)(const uint32_t* source, uint32_t* destination, int32_t count,
                             int32_t global_alpha);
  void (*blend_coverage_alpha)(const uint8_t* coverage, uint32_t* pixels, int32_t count,
                               uint32_t color);
  void (*blend_coverage)(const uint8_t* coverage, uint32_t* pixels, int32_t count, uint32_t color);
};

// Null when this processor cannot run that form.
const PixelSpanKernels* SpanKernelsFor(SpanPath path);
// The form the public functions use, chosen once per process.
SpanPath ActiveSpanPath();
