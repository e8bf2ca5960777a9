#pragma once

#include <cstdint>

// One-pixel forms of the span formulas. The vector spans use them for the
// pixels left over at either end, so a pixel gets the same value whichever
// path draws it. Right shifts of negative ints floor (arithmetic shift).

namespace pixel_blend {

// d + floor((s - d) × factor / 256) on the byte at `shift` of both words.
inline uint32_t MoveChannel(uint32_t d, uint32_t s, int32_t factor, int shift) {
  int32_t dc = int32_t((d >> shift) & 0xFF);
  int32_t sc = int32_t((s >> shift) & 0xFF);
  return uint32_t(dc + (((sc - dc) * factor) >> 8)) << shift;
}

// All four channels of d toward target by factor/256.
inline uint32_t Move(uint32_t d, uint32_t target, int32_t factor) {
  return MoveChannel(d, target, factor, 0) | MoveChannel(d, target, factor, 8) |
         MoveChannel(d, target, factor, 16) | MoveChannel(d, target, factor, 24);
}

// Colour over a pixel by the colour's alpha; the target alpha is 255.
inline uint32_t BlendColor(uint32_t d, uint32_t color) {
  return Move(d, color | 0xFF000000u, int32_t(color >> 24));
}

// Source over destination by the source's own alpha, on all four channels.
inline uint32_t BlendPixel(uint32_t d, uint32_t s) {
  return Move(d, s, int32_t(s >> 24));
}

// Faded form: factor 2k / 65536 with k = ((As × g) mod 65536) >> 1, computed
// as a 16-bit lane does it.
inline uint32_t BlendPixelAlpha(uint32_t d, uint32_t s, int32_t global_alpha) {
  int32_t k = int32_t(((uint32_t(s >> 24) * uint32_t(global_alpha)) & 0xFFFFu) >> 1);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int32_t dc = int32_t((d >> shift) & 0xFF);
    int32_t sc = int32_t((s >> shift) & 0xFF);
    out |= uint32_t(dc + ((2 * (sc - dc) * k) >> 16)) << shift;
  }
  return out;
}

// Colour through a coverage byte: e = (c × A) >> 8, target alpha A | e.
inline uint32_t BlendCoverageAlpha(uint32_t d, uint8_t coverage, uint32_t color) {
  uint32_t a = color >> 24;
  uint32_t e = (uint32_t(coverage) * a) >> 8;
  uint32_t target = (color & 0x00FFFFFFu) | ((a | e) << 24);
  return Move(d, target, int32_t(e));
}

// floor((d × (256 - c) + s × c) / 256), the same as moving by c/256.
inline uint32_t BlendCoverage(uint32_t d, uint8_t coverage, uint32_t color) {
  return Move(d, color, coverage);
}

inline uint32_t ScaleAlpha(uint32_t d, uint32_t a) {
  return (d & 0x00FFFFFFu) | ((((d >> 24) * a) >> 8) << 24);
}

}  // namespace pixel_blend
