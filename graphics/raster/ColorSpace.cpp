/*
 * Converts byte colours between RGB and the HSV and HSL models. Both forward conversions share
 * HueOf, which measures hue from the largest channel, and calculate in floats until ToByte
 * truncates the result. The way back picks one of six sectors for HSV, while HSL evaluates the
 * same curve three times, a third of a turn apart. Because of the truncation, a round trip can
 * come back slightly darker. The packed forms only unpack, convert and carry the alpha across.
 */
#include "graphics/raster/ColorSpace.h"

#include <algorithm>

namespace {

// Hue of a colour whose channels are not all equal, in 0 to 255; ties go to
// red, then green.
float HueOf(float r, float g, float b, float max, float d) {
  // d is max - min and must not be zero. For 255, 0, 128 red leads: (0 - 128) / 255 × 42.5 is
  // about -21.3, which wraps to 233.7 and is stored as 233.
  float hue;
  if (r == max)
    hue = (g - b) / d;
  else if (g == max)
    hue = (b - r) / d + 2.0f;
  else
    hue = (r - g) / d + 4.0f;
  hue *= 42.5f;
  if (hue < 0) hue += 255.0f;
  if (hue > 255.0f) hue -= 255.0f;
  return hue;
}

uint8_t ToByte(float value) {
  int32_t v = int32_t(value);
  return uint8_t(std::clamp(v, 0, 255));
}

}  // namespace

void RgbToHsv(uint8_t red, uint8_t green, uint8_t blue, uint8_t* hue, uint8_t* saturation,
              uint8_t* value) {
  float r = red, g = green, b = blue;
  float max = std::max({r, g, b}), min = std::min({r, g, b});
  float h = 0, s = 0;
  // Black skips the division and keeps saturation 0. The next line relies on this: a non-zero s
  // means max > min, so HueOf never divides by zero.
  if (max != 0) s = (max - min) * 255.0f / max;
  if (s != 0) h = HueOf(r, g, b, max, max - min);
  *hue = ToByte(h);
  *saturation = ToByte(s);
  *value = ToByte(max);
}

void HsvToRgb(uint8_t hue, uint8_t saturation, uint8_t value, uint8_t* red, uint8_t* green,
              uint8_t* blue) {
  if (saturation == 0) {
    *red = *green = *blue = value;
    return;
  }
  const float s = float(saturation) * (1.0f / 255.0f);
  const float v = float(value) * (1.0f / 255.0f);
  // Just above 6/255 in single precision, so hue 255 lands on sector 6.
  const float sector = float(hue) * 0.023529414f;
  const int32_t i = int32_t(sector);
  const float f = sector - float(i);
  // p is the lowest channel, q the falling one and t the rising one. Hue 20, saturation 128, value
  // 200 gives sector 0 with f about 0.47, so p = 99, t = 146 and the result is 200, 146, 99.
  const uint8_t p = ToByte((1.0f - s) * v * 255.0f);
  const uint8_t q = ToByte((1.0f - f * s) * v * 255.0f);
  const uint8_t t = ToByte((1.0f - (1.0f - f) * s) * v * 255.0f);
  uint8_t r, g, b;
  switch (i) {
    case 1:
      r = q, g = value, b = p;
      break;
    case 2:
      r = p, g = value, b = t;
      break;
    case 3:
      r = p, g = q, b = value;
      break;
    case 4:
      r = t, g = p, b = value;
      break;
    case 5:
      r = value, g = p, b = q;
      break;
    default:
      r = value, g = t, b = p;
      break;  // sectors 0 and 6
  }
  *red = r;
  *green = g;
  *blue = b;
}

uint32_t RgbToHsvPacked(uint32_t color) {
  uint8_t h, s, v;
  RgbToHsv(uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), &h, &s, &v);
  return (color & 0xFF000000u) | (uint32_t(h) << 16) | (uint32_t(s) << 8) | v;
}

uint32_t HsvToRgbPacked(uint32_t hsv) {
  uint8_t r, g, b;
  HsvToRgb(uint8_t(hsv >> 16), uint8_t(hsv >> 8), uint8_t(hsv), &r, &g, &b);
  return (hsv & 0xFF000000u) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

void RgbToHsl(uint8_t red, uint8_t green, uint8_t blue, uint8_t* hue, uint8_t* lightness,
              uint8_t* saturation) {
  float r = red, g = green, b = blue;
  float max = std::max({r, g, b}), min = std::min({r, g, b});
  float l = (max + min) * 0.5f;
  float h = 0, s = 0;
  if (max != min) {
    float d = max - min;
    // Each half has its own divisor, because the widest possible channel spread shrinks toward
    // both black and white. Pure red has l = 127.5, takes the first branch and gets 255 × 255 /
    // 255 = 255.
    s = l < 128.0f ? d * 255.0f / (max + min) : d * 255.0f / (511.0f - max - min);
    h = HueOf(r, g, b, max, d);
  }
  *hue = ToByte(h);
  *lightness = ToByte(l);
  *saturation = ToByte(s);
}

void HslToRgb(uint8_t hue, uint8_t lightness, uint8_t saturation, uint8_t* red, uint8_t* green,
              uint8_t* blue) {
  if (saturation == 0) {
    *red = *green = *blue = lightness;
    return;
  }
  const float l = lightness, s = saturation;
  // q is the upper and p the lower end of the channel range, both scaled to 0..1; p mirrors q
  // around the lightness.
  const float q = l >= 128.0f ? (s + l - s * l * (1.0f / 255.0f)) * (1.0f / 255.0f)
                              : (s + 255.0f) * l / (255.0f * 255.0f);
  const float p = l * (2.0f / 255.0f) - q;
  *red = HslHueToChannel(p, q, float(hue) + 85.0f);
  *green = HslHueToChannel(p, q, float(hue));
  *blue = HslHueToChannel(p, q, float(hue) - 85.0f);
}

uint8_t HslHueToChannel(float p, float q, float hue) {
  // One correction is enough, as the callers' offsets are at most 85: hue 0 gives -85 for blue,
  // which becomes 170 and lands on the floor p.
  if (hue > 255.0f) hue -= 255.0f;
  if (hue < 0) hue += 255.0f;
  const float k = 6.0f / 255.0f;
  float c;
  if (hue < 42.5f)
    c = p + (q - p) * hue * k;
  else if (hue < 127.5f)
    c = q;
  else if (hue < 170.0f)
    c = p + (q - p) * (170.0f - hue) * k;
  else
    c = p;
  return ToByte(c * 255.0f);
}
