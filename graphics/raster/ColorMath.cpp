/*
 * Integer arithmetic on packed colour words. The RGB functions split a word with Channel, mix or
 * weigh the parts and pack them again. The saturation and brightness functions convert to HSV,
 * change one component and return through WithHsv, which keeps the alpha; the Hsv variants skip
 * the first conversion. The only shared state is the resolver pointer, which ContrastTextColor
 * reaches through ResolveColorWord before it weighs a colour.
 */
#include "graphics/raster/ColorMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

std::atomic<ColorResolver> g_resolver{nullptr};

uint32_t Channel(uint32_t color, int shift) {
  return (color >> shift) & 0xFF;
}

// Components are cut to 8 bits, not clamped. That lets HsvAddHue wrap (250 + 10 gives 4), but a
// saturation or value of 256 would become 0, so those must arrive within 0..255.
uint32_t WithHsv(uint32_t alpha_source, int32_t h, int32_t s, int32_t v) {
  uint32_t hsv = (alpha_source & 0xFF000000u) | (uint32_t(h & 0xFF) << 16) |
                 (uint32_t(s & 0xFF) << 8) | uint32_t(v & 0xFF);
  return HsvToRgbPacked(hsv);
}

int32_t H(uint32_t hsv) {
  return int32_t(Channel(hsv, 16));
}
int32_t S(uint32_t hsv) {
  return int32_t(Channel(hsv, 8));
}
int32_t V(uint32_t hsv) {
  return int32_t(Channel(hsv, 0));
}

}  // namespace

uint32_t BlendColors(uint32_t a, uint32_t b) {
  return BlendColorsOver(a, b, -1);
}

uint32_t BlendColorsOver(uint32_t a, uint32_t b, int32_t alpha) {
  uint32_t t = b >> 24;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    // As t stops at 255, b never fully replaces a: an opaque 255 over 0 gives 255 × 255 >> 8 =
    // 254. With t = 0 the channel of a comes back exactly.
    uint32_t c = (Channel(a, shift) * (256 - t) + Channel(b, shift) * t) >> 8;
    out |= (c & 0xFF) << shift;
  }
  uint32_t out_alpha = alpha == -1 ? (a >> 24) : uint32_t(alpha) & 0xFF;
  return out | (out_alpha << 24);
}

uint32_t ScaleColorAlpha(uint32_t color, int32_t k) {
  uint32_t a = color >> 24;
  // The opaque case avoids the loss of the shift: k = 128 gives 128, where 255 × 128 >> 8 would
  // give 127.
  uint32_t scaled = a == 255 ? uint32_t(k) : (a * uint32_t(k)) >> 8;
  return (color & 0x00FFFFFFu) | ((scaled & 0xFF) << 24);
}

int32_t Luminance(uint32_t color) {
  return int32_t((76 * Channel(color, 16) + 152 * Channel(color, 8) + 28 * Channel(color, 0)) >> 8);
}

uint32_t ContrastTextColor(uint32_t color) {
  color = ResolveColorWord(color);
  // The weights add up to 256, so the threshold 0x8C00 stands for a grey of 140: grey 139 gets
  // white text, grey 140 black.
  uint32_t w = 76 * Channel(color, 16) + 152 * Channel(color, 8) + 28 * Channel(color, 0);
  return w < 0x8C00 ? 0xFFFFFFFFu : 0xFF000000u;
}

uint32_t AddSaturation(uint32_t color, int32_t n) {
  return HsvAddSaturation(RgbToHsvPacked(color), n);
}
uint32_t SubtractSaturation(uint32_t color, int32_t n) {
  return HsvSubtractSaturation(RgbToHsvPacked(color), n);
}
uint32_t SetSaturation(uint32_t color, int32_t n) {
  return HsvSetSaturation(RgbToHsvPacked(color), n);
}
uint32_t AddBrightness(uint32_t color, int32_t n) {
  uint32_t hsv = RgbToHsvPacked(color);
  return WithHsv(hsv, H(hsv), S(hsv), std::min(V(hsv) + n, 255));
}
uint32_t SetBrightness(uint32_t color, int32_t n) {
  uint32_t hsv = RgbToHsvPacked(color);
  return WithHsv(hsv, H(hsv), S(hsv), n);
}

uint32_t HsvAddSaturation(uint32_t hsv, int32_t n) {
  return WithHsv(hsv, H(hsv), std::min(S(hsv) + n, 255), V(hsv));
}
uint32_t HsvSubtractSaturation(uint32_t hsv, int32_t n) {
  return WithHsv(hsv, H(hsv), S(hsv) < n ? 0 : S(hsv) - n, V(hsv));
}
uint32_t HsvSetSaturation(uint32_t hsv, int32_t n) {
  return WithHsv(hsv, H(hsv), n, V(hsv));
}
uint32_t HsvAddHue(uint32_t hsv, int32_t n) {
  return WithHsv(hsv, H(hsv) + n, S(hsv), V(hsv));
}
uint32_t HsvLimitSaturation(uint32_t hsv, int32_t n) {
  return WithHsv(hsv, H(hsv), std::min(S(hsv), n), V(hsv));
}

int32_t ColorDistance(uint32_t a, uint32_t b) {
  int32_t sum = 0;
  for (int shift = 0; shift < 24; shift += 8)
    sum += std::abs(int32_t(Channel(a, shift)) - int32_t(Channel(b, shift)));
  return sum;
}

void MatchLuminance(uint8_t* red, uint8_t* green, uint8_t* blue, int32_t target) {
  if (target <= 0) {
    *red = *green = *blue = 0;
    return;
  }
  // Each round that does not return adds 20 to the channels, so the loop ends at the latest once
  // all three are 255. Black with target 100 first becomes 20, 20, 20; then f = 25600 / 5120 = 5
  // and all three end at 100.
  for (;;) {
    float weighted = 152.0f * *green + 76.0f * *red + 28.0f * *blue;
    // Black has no hue to scale: it is brightened like an overflowing colour.
    float f = weighted > 0 ? float(target) * 256.0f / weighted : 0.0f;
    bool overflow = weighted <= 0 || *red * f > 300.0f || *green * f > 300.0f || *blue * f > 300.0f;
    if (!overflow || (*red == 255 && *green == 255 && *blue == 255)) {
      auto scale = [f](uint8_t c) {
        return uint8_t(std::clamp(int32_t(std::floor(c * f)), 0, 255));
      };
      *red = scale(*red);
      *green = scale(*green);
      *blue = scale(*blue);
      return;
    }
    *red = uint8_t(std::min(*red + 20, 255));
    *green = uint8_t(std::min(*green + 20, 255));
    *blue = uint8_t(std::min(*blue + 20, 255));
  }
}

void SetColorResolver(ColorResolver resolver) {
  g_resolver.store(resolver);
}

uint32_t ResolveColorWord(uint32_t word) {
  if ((word >> 24) != 0 || word == 0) return word;
  // Loaded once, so the null check and the call use the same pointer even if another thread
  // installs a resolver in between.
  ColorResolver resolver = g_resolver.load();
  return resolver != nullptr ? resolver(word) : word;
}
