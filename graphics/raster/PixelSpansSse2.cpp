/*
 * Blends spans of 32-bit pixels four at a time and gathers the routines in a kernel table. Bytes
 * are unpacked against zero into two vectors of two pixels each, moved toward the target there,
 * then packed back into one vector. The one to three pixels that may remain use pixel_blend, whose
 * rounding the lane arithmetic has to reproduce.
 */
#include <emmintrin.h>

#include <cstring>

#include "graphics/raster/PixelBlend.h"
#include "graphics/raster/detail/PixelSpanKernels.h"

// Four pixels a step, each widened to four 16-bit lanes. A move toward a
// target is d + mulhi(2 × (s − d), factor × 128): the signed high multiply
// floors, which gives the rounding of the one-pixel formulas exactly.

namespace {

// The floor shows on small negative moves: d = 10, s = 9 and factor 1 × 128 give −256 >> 16 = −1,
// so the lane drops to 9 where truncation would leave it at 10.
inline __m128i MoveLanes(__m128i d, __m128i s, __m128i factor128) {
  return _mm_add_epi16(d, _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(s, d), 1), factor128));
}

// Must run on widened pixels: it copies lane 3, the alpha, over the four lanes of its own pixel.
inline __m128i BroadcastAlpha(__m128i lanes) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, 0xFF), 0xFF);
}

// Coverage bytes c0..c3 as 16-bit lanes, each repeated for the four channels
// of its pixel: pixels 0 and 1 in `lo`, 2 and 3 in `hi`.
inline void CoverageLanes(const uint8_t* coverage, __m128i* lo, __m128i* hi) {
  int32_t four;
  // Copies just four bytes, so nothing past the step's coverage is read and the pointer needs no
  // alignment.
  std::memcpy(&four, coverage, 4);
  __m128i c = _mm_cvtsi32_si128(four);
  // Doubling bytes and then pairs turns c0 c1 c2 c3 into four copies of each, one for every
  // channel.
  c = _mm_unpacklo_epi8(c, c);
  c = _mm_unpacklo_epi16(c, c);
  const __m128i zero = _mm_setzero_si128();
  *lo = _mm_unpacklo_epi8(c, zero);
  *hi = _mm_unpackhi_epi8(c, zero);
}

void BlendColorSse2(uint32_t* pixels, int32_t count, uint32_t color) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i target = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(color | 0xFF000000u)), zero);
  // The largest value is 255 × 128 = 32640, which still fits a signed lane.
  const __m128i factor = _mm_set1_epi16(int16_t((color >> 24) * 128));
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    __m128i lo = MoveLanes(_mm_unpacklo_epi8(px, zero), target, factor);
    __m128i hi = MoveLanes(_mm_unpackhi_epi8(px, zero), target, factor);
    // A factor below one keeps every lane between its old value and the target, so the saturating
    // pack never has to clamp.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) pixels[i] = pixel_blend::BlendColor(pixels[i], color);
}

void BlendPixelsSse2(const uint32_t* source, uint32_t* destination, int32_t count) {
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
    __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    // Alpha 255 gives 32640/32768, slightly under a full move: a channel going from 0 to 255 ends
    // at 254.
    __m128i flo = _mm_slli_epi16(BroadcastAlpha(slo), 7);
    __m128i fhi = _mm_slli_epi16(BroadcastAlpha(shi), 7);
    __m128i lo = MoveLanes(_mm_unpacklo_epi8(d, zero), slo, flo);
    __m128i hi = MoveLanes(_mm_unpackhi_epi8(d, zero), shi, fhi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) destination[i] = pixel_blend::BlendPixel(destination[i], source[i]);
}

void BlendPixelsAlphaSse2(const uint32_t* source, uint32_t* destination, int32_t count,
                          int32_t global_alpha) {
  const __m128i zero = _mm_setzero_si128();
  // Only the low 16 bits of global_alpha take part. With 256, As × 256 >> 1 equals As × 128, the
  // same factor BlendPixelsSse2 uses; with As = 128 and 128 here, k is 8192, a quarter move.
  const __m128i g = _mm_set1_epi16(int16_t(uint16_t(global_alpha)));
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
    __m128i slo = _mm_unpacklo_epi8(s, zero), shi = _mm_unpackhi_epi8(s, zero);
    // k = (As × g mod 65536) >> 1 per lane; 2(s - d) × k >> 16 floors like the formula.
    __m128i klo = _mm_srli_epi16(_mm_mullo_epi16(BroadcastAlpha(slo), g), 1);
    __m128i khi = _mm_srli_epi16(_mm_mullo_epi16(BroadcastAlpha(shi), g), 1);
    __m128i lo = MoveLanes(_mm_unpacklo_epi8(d, zero), slo, klo);
    __m128i hi = MoveLanes(_mm_unpackhi_epi8(d, zero), shi, khi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < count; ++i)
    destination[i] = pixel_blend::BlendPixelAlpha(destination[i], source[i], global_alpha);
}

void BlendCoverageAlphaSse2(const uint8_t* coverage, uint32_t* pixels, int32_t count,
                            uint32_t color) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i target = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(color)), zero);
  const __m128i alpha = _mm_set1_epi16(int16_t(color >> 24));
  // Selects the top lane of each widened pixel, its alpha.
  const __m128i alpha_lane = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i clo, chi;
    CoverageLanes(coverage + i, &clo, &chi);
    // The product is at most 255 × 255 = 65025, which fits 16 unsigned bits, so the shift must be
    // the logical one. Coverage 128 with alpha 128 gives 16384 >> 8 = 64.
    __m128i elo = _mm_srli_epi16(_mm_mullo_epi16(clo, alpha), 8);
    __m128i ehi = _mm_srli_epi16(_mm_mullo_epi16(chi, alpha), 8);
    __m128i tlo = _mm_or_si128(target, _mm_and_si128(elo, alpha_lane));
    __m128i thi = _mm_or_si128(target, _mm_and_si128(ehi, alpha_lane));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    __m128i lo = MoveLanes(_mm_unpacklo_epi8(d, zero), tlo, _mm_slli_epi16(elo, 7));
    __m128i hi = MoveLanes(_mm_unpackhi_epi8(d, zero), thi, _mm_slli_epi16(ehi, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) pixels[i] = pixel_blend::BlendCoverageAlpha(pixels[i], coverage[i], color);
}

void BlendCoverageSse2(const uint8_t* coverage, uint32_t* pixels, int32_t count, uint32_t color) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i target = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(color)), zero);
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i clo, chi;
    CoverageLanes(coverage + i, &clo, &chi);
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    // Zero coverage makes the factor zero and leaves the pixel as it was.
    __m128i lo = MoveLanes(_mm_unpacklo_epi8(d, zero), target, _mm_slli_epi16(clo, 7));
    __m128i hi = MoveLanes(_mm_unpackhi_epi8(d, zero), target, _mm_slli_epi16(chi, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) pixels[i] = pixel_blend::BlendCoverage(pixels[i], coverage[i], color);
}

}  // namespace

// Entries are matched to the struct's fields by position, in the same order as in the other
// tables.
const PixelSpanKernels kSse2SpanKernels = {BlendColorSse2, BlendPixelsSse2, BlendPixelsAlphaSse2,
                                           BlendCoverageAlphaSse2, BlendCoverageSse2};
