/*
 * Blends spans of 32-bit pixels eight at a time and publishes the five blend routines as one
 * kernel table. Each routine widens the channel bytes to 16-bit lanes, moves the destination lanes
 * toward a target by a factor below one, and packs them back to bytes. The up to seven pixels left
 * over go through the one-pixel formulas in pixel_blend, so both paths must round alike or a
 * pixel's result would depend on its place in the span.
 */
#include <immintrin.h>

#include <cstring>

#include "graphics/raster/PixelBlend.h"
#include "graphics/raster/detail/PixelSpanKernels.h"

// Eight pixels a step; the same lane arithmetic as the SSE2 form. Only these
// functions are built for AVX2, and they run only after the processor said
// it has it, so nothing else in the program picks up AVX2 code.
#define QUORL_AVX2 __attribute__((target("avx2")))

namespace {

// With factor128 = f × 128, each lane becomes d + floor((s − d) × f / 256). For d = 200, s = 100,
// f = 128, −200 × 16384 >> 16 is −50, giving 150. The multiply is signed, so factor128 must stay
// within 0 to 32767; 255 × 128 = 32640 fits.
QUORL_AVX2 inline __m256i MoveLanes(__m256i d, __m256i s, __m256i factor128) {
  return _mm256_add_epi16(
      d, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(s, d), 1), factor128));
}

// Alpha is a pixel's top byte, so it sits in lane 3 of each group of four; selector 0xFF copies
// lane 3 over its group.
QUORL_AVX2 inline __m256i BroadcastAlpha(__m256i lanes) {
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(lanes, 0xFF), 0xFF);
}

// Coverage c0..c7 repeated per channel, in the lane order of an unpacked
// pixel vector: `lo` holds pixels 0, 1, 4, 5 and `hi` pixels 2, 3, 6, 7.
QUORL_AVX2 inline void CoverageLanes(const uint8_t* coverage, __m256i* lo, __m256i* hi) {
  // Reads exactly eight bytes, so the caller must have eight coverage values left.
  __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(coverage));
  c = _mm_unpacklo_epi8(c, c);
  // Unpacks work inside each 128-bit half, so c0..c3 go in the lower half and c4..c7 in the upper
  // to line up with the widened pixels.
  __m256i both = _mm256_set_m128i(_mm_unpackhi_epi16(c, c), _mm_unpacklo_epi16(c, c));
  const __m256i zero = _mm256_setzero_si256();
  *lo = _mm256_unpacklo_epi8(both, zero);
  *hi = _mm256_unpackhi_epi8(both, zero);
}

QUORL_AVX2 void BlendColorAvx2(uint32_t* pixels, int32_t count, uint32_t color) {
  const __m256i zero = _mm256_setzero_si256();
  // Alpha is forced to 255 in the target, so the destination's alpha moves toward opaque; the
  // colour's own alpha acts only through the factor.
  const __m256i target =
      _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(color | 0xFF000000u)), zero);
  const __m256i factor = _mm256_set1_epi16(int16_t((color >> 24) * 128));
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
    __m256i lo = MoveLanes(_mm256_unpacklo_epi8(px, zero), target, factor);
    __m256i hi = MoveLanes(_mm256_unpackhi_epi8(px, zero), target, factor);
    // The pack also works per half, which undoes the unpack and restores pixel order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), _mm256_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) pixels[i] = pixel_blend::BlendColor(pixels[i], color);
}

QUORL_AVX2 void BlendPixelsAvx2(const uint32_t* source, uint32_t* destination, int32_t count) {
  const __m256i zero = _mm256_setzero_si256();
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // Both spans are loaded before the store, so blending a span onto itself works. Spans offset
    // by less than eight pixels would give other results than a pixel-by-pixel loop.
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(destination + i));
    __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
    __m256i lo =
        MoveLanes(_mm256_unpacklo_epi8(d, zero), slo, _mm256_slli_epi16(BroadcastAlpha(slo), 7));
    __m256i hi =
        MoveLanes(_mm256_unpackhi_epi8(d, zero), shi, _mm256_slli_epi16(BroadcastAlpha(shi), 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), _mm256_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) destination[i] = pixel_blend::BlendPixel(destination[i], source[i]);
}

QUORL_AVX2 void BlendPixelsAlphaAvx2(const uint32_t* source, uint32_t* destination, int32_t count,
                                     int32_t global_alpha) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i g = _mm256_set1_epi16(int16_t(uint16_t(global_alpha)));
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(destination + i));
    __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
    // The logical shift keeps the factor within 0 to 32767; an unshifted product above 32767 would
    // count as negative in the signed multiply.
    __m256i klo = _mm256_srli_epi16(_mm256_mullo_epi16(BroadcastAlpha(slo), g), 1);
    __m256i khi = _mm256_srli_epi16(_mm256_mullo_epi16(BroadcastAlpha(shi), g), 1);
    __m256i lo = MoveLanes(_mm256_unpacklo_epi8(d, zero), slo, klo);
    __m256i hi = MoveLanes(_mm256_unpackhi_epi8(d, zero), shi, khi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), _mm256_packus_epi16(lo, hi));
  }
  for (; i < count; ++i)
    destination[i] = pixel_blend::BlendPixelAlpha(destination[i], source[i], global_alpha);
}

QUORL_AVX2 void BlendCoverageAlphaAvx2(const uint8_t* coverage, uint32_t* pixels, int32_t count,
                                       uint32_t color) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i target = _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(color)), zero);
  const __m256i alpha = _mm256_set1_epi16(int16_t(color >> 24));
  const __m256i alpha_lane = _mm256_set1_epi64x(int64_t(0xFFFF000000000000ull));
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i clo, chi;
    CoverageLanes(coverage + i, &clo, &chi);
    __m256i elo = _mm256_srli_epi16(_mm256_mullo_epi16(clo, alpha), 8);
    __m256i ehi = _mm256_srli_epi16(_mm256_mullo_epi16(chi, alpha), 8);
    // The scaled alpha is ORed into the alpha lane only; the colour lanes keep the target's
    // values.
    __m256i tlo = _mm256_or_si256(target, _mm256_and_si256(elo, alpha_lane));
    __m256i thi = _mm256_or_si256(target, _mm256_and_si256(ehi, alpha_lane));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
    __m256i lo = MoveLanes(_mm256_unpacklo_epi8(d, zero), tlo, _mm256_slli_epi16(elo, 7));
    __m256i hi = MoveLanes(_mm256_unpackhi_epi8(d, zero), thi, _mm256_slli_epi16(ehi, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), _mm256_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) pixels[i] = pixel_blend::BlendCoverageAlpha(pixels[i], coverage[i], color);
}

QUORL_AVX2 void BlendCoverageAvx2(const uint8_t* coverage, uint32_t* pixels, int32_t count,
                                  uint32_t color) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i target = _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(color)), zero);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256i clo, chi;
    CoverageLanes(coverage + i, &clo, &chi);
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
    // Coverage alone is the factor here; the colour's alpha is just the value that the alpha
    // channel moves toward.
    __m256i lo = MoveLanes(_mm256_unpacklo_epi8(d, zero), target, _mm256_slli_epi16(clo, 7));
    __m256i hi = MoveLanes(_mm256_unpackhi_epi8(d, zero), target, _mm256_slli_epi16(chi, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), _mm256_packus_epi16(lo, hi));
  }
  for (; i < count; ++i) pixels[i] = pixel_blend::BlendCoverage(pixels[i], coverage[i], color);
}

}  // namespace

// Filled by position, so the order must follow the fields of PixelSpanKernels. The two coverage
// routines share a signature, and swapping them would still compile.
const PixelSpanKernels kAvx2SpanKernels = {BlendColorAvx2, BlendPixelsAvx2, BlendPixelsAlphaAvx2,
                                           BlendCoverageAlphaAvx2, BlendCoverageAvx2};
