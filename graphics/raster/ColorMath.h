#pragma once

#include <cstdint>

#include "graphics/raster/ColorSpace.h"

// Colour arithmetic on 0xAARRGGBB words (R bits 16-23, G 8-15, B 0-7, A 24-31).
// HSV is the byte triple of RgbToHsv / HsvToRgb.

// Each of R, G, B = (a × (256 - t) + b × t) >> 8 with t = alpha of b; alpha of a kept.
uint32_t BlendColors(uint32_t a, uint32_t b);
// The channels of BlendColors with the given alpha, or a's alpha when it is -1.
uint32_t BlendColorsOver(uint32_t a, uint32_t b, int32_t alpha);
// An opaque colour takes alpha k; any other alpha becomes (alpha × k) >> 8.
uint32_t ScaleColorAlpha(uint32_t color, int32_t k);
constexpr uint32_t kColorRgbMask = 0x00FFFFFFu;
constexpr int32_t kColorAlphaShift = 24;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// The colour's R, G and B with alpha replaced (held to 0..255).
inline uint32_t WithAlpha(uint32_t color, int32_t alpha) {
  const uint32_t a = uint32_t(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
  return (color & kColorRgbMask) | (a << kColorAlphaShift);
}
// (76 R + 152 G + 28 B) >> 8.
int32_t Luminance(uint32_t color);
// White for dark colours, black for light ones. A role reference is resolved
// first through the installed resolver (see SetColorResolver).
uint32_t ContrastTextColor(uint32_t color);

uint32_t AddSaturation(uint32_t color, int32_t n);
uint32_t SubtractSaturation(uint32_t color, int32_t n);
uint32_t SetSaturation(uint32_t color, int32_t n);
uint32_t AddBrightness(uint32_t color, int32_t n);
uint32_t SetBrightness(uint32_t color, int32_t n);

inline uint32_t HsvPackedToRgb(uint32_t hsv) {
  return HsvToRgbPacked(hsv);
}
// These take a packed 0xAAHHSSVV word and answer the RGB colour with its alpha.
uint32_t HsvAddSaturation(uint32_t hsv, int32_t n);
uint32_t HsvSubtractSaturation(uint32_t hsv, int32_t n);
uint32_t HsvSetSaturation(uint32_t hsv, int32_t n);
uint32_t HsvAddHue(uint32_t hsv, int32_t n);  // hue wraps in 8 bits
uint32_t HsvLimitSaturation(uint32_t hsv, int32_t n);

// Sum of the absolute differences of R, G and B.
int32_t ColorDistance(uint32_t a, uint32_t b);
// Scales three channel bytes in place until their weighted luminance is
// `target`, brightening all three first where plain scaling would overflow.
void MatchLuminance(uint8_t* red, uint8_t* green, uint8_t* blue, int32_t target);

// Colour words with a zero top byte and a non-zero value are role references,
// which only the colour-role table can answer. The table installs its
// resolver here; until then a reference comes back unchanged (and draws as a
// transparent colour). The resolver is called from any drawing thread.
using ColorResolver = uint32_t (*)(uint32_t word);
void SetColorResolver(ColorResolver resolver);
// Literal colours and 0 come back as they are; references go to the resolver.
uint32_t ResolveColorWord(uint32_t word);
