/*
 * Checks conversions between RGB, HSV and HSL bytes, and the packed-colour arithmetic, against
 * results worked out by hand. Hue is a byte in which 255 is a full turn, and packed words carry
 * alpha in the top byte followed by the three channels. Apart from one luminance bound the
 * expectations are exact, so a changed rounding rule shows up as a difference of one. The tests
 * stand alone except for the colour resolver, shared state that one test installs and must clear
 * again.
 */
#include <gtest/gtest.h>

#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorSpace.h"

namespace {

struct Triple {
  int a, b, c;
};

TEST(ColorSpace, RgbToHsv) {
  struct Case {
    Triple rgb, hsv;
  };
  // A third of a turn is 85, so green is 85 and blue 170. Results are truncated: magenta is 300 /
  // 360 × 255 = 212.5, stored as 212, and the last row has saturation 100 × 255 / 200 = 127.5,
  // stored as 127.
  const Case cases[] = {
      {{255, 0, 0}, {0, 255, 255}},     {{0, 255, 0}, {85, 255, 255}},
      {{0, 0, 255}, {170, 255, 255}},   {{128, 128, 128}, {0, 0, 128}},
      {{0, 0, 0}, {0, 0, 0}},           {{255, 0, 255}, {212, 255, 255}},
      {{200, 100, 100}, {0, 127, 200}},
  };
  for (const auto& c : cases) {
    uint8_t h, s, v;
    RgbToHsv(c.rgb.a, c.rgb.b, c.rgb.c, &h, &s, &v);
    EXPECT_EQ(h, c.hsv.a) << c.rgb.a << "," << c.rgb.b << "," << c.rgb.c;
    EXPECT_EQ(s, c.hsv.b);
    EXPECT_EQ(v, c.hsv.c);
  }
}

TEST(ColorSpace, HsvToRgb) {
  struct Case {
    Triple hsv, rgb;
  };
  const Case cases[] = {
      {{255, 255, 255}, {255, 0, 0}},  // sector 6 counts as sector 0
      {{0, 255, 255}, {255, 0, 0}},   {{85, 255, 255}, {0, 255, 0}}, {{170, 255, 255}, {0, 0, 255}},
      {{0, 0, 77}, {77, 77, 77}},     {{200, 0, 77}, {77, 77, 77}},
  };
  for (const auto& c : cases) {
    uint8_t r, g, b;
    HsvToRgb(c.hsv.a, c.hsv.b, c.hsv.c, &r, &g, &b);
    EXPECT_EQ(r, c.rgb.a) << c.hsv.a << "," << c.hsv.b << "," << c.hsv.c;
    EXPECT_EQ(g, c.rgb.b);
    EXPECT_EQ(b, c.rgb.c);
  }
  // With saturation 0 the hue must have no influence, whichever sector it falls in, so the whole
  // byte range is tried.
  for (int h = 0; h < 256; ++h) {
    uint8_t r, g, b;
    HsvToRgb(uint8_t(h), 0, 77, &r, &g, &b);
    ASSERT_TRUE(r == 77 && g == 77 && b == 77) << h;
  }
}

TEST(ColorSpace, PackedKeepsAlpha) {
  EXPECT_EQ(RgbToHsvPacked(0x80FF0000), 0x8000FFFFu);
  EXPECT_EQ(RgbToHsvPacked(0x1200FF00), 0x1255FFFFu);
  EXPECT_EQ(HsvToRgbPacked(0x8000FFFF), 0x80FF0000u);
  EXPECT_EQ(HsvToRgbPacked(0x3377004D), 0x334D4D4Du);  // saturation 0 copies value
  EXPECT_EQ(HsvPackedToRgb(0xFF55FFFF), 0xFF00FF00u);
}

TEST(ColorSpace, Hsl) {
  uint8_t h, l, s;
  RgbToHsl(200, 100, 100, &h, &l, &s);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(l, 150);
  EXPECT_EQ(s, 120);  // 100 × 255 / 211 (511, not 510)
  RgbToHsl(50, 50, 50, &h, &l, &s);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(l, 50);
  EXPECT_EQ(s, 0);
  RgbToHsl(0, 0, 255, &h, &l, &s);
  EXPECT_EQ(h, 170);
  EXPECT_EQ(l, 127);
  EXPECT_EQ(s, 255);

  uint8_t r, g, b;
  HslToRgb(0, 99, 0, &r, &g, &b);
  EXPECT_EQ(r, 99);
  EXPECT_EQ(g, 99);
  EXPECT_EQ(b, 99);
  // l = 100, s = 200: q = 455 × 100 / 65025, p = 200 / 255 - q.
  HslToRgb(0, 100, 200, &r, &g, &b);
  EXPECT_EQ(r, 178);
  EXPECT_EQ(g, 21);
  EXPECT_EQ(b, 21);
  // The arguments are p, q and a hue in units of 255 to the turn. The rise from p to q ends at 255
  // / 6 = 42.5, so 21.25 is half way and gives 0.5. Products are truncated: 0.75 × 255 = 191.25
  // becomes 191.
  EXPECT_EQ(HslHueToChannel(0.25f, 0.75f, 100.0f), 191);  // the plateau: q
  EXPECT_EQ(HslHueToChannel(0.25f, 0.75f, 200.0f), 63);   // beyond 170: p
  EXPECT_EQ(HslHueToChannel(0.25f, 0.75f, 300.0f), 191);  // wraps to 45: q
  EXPECT_EQ(HslHueToChannel(0.25f, 0.75f, 21.25f), 127);  // half way up: 0.5 × 255
}

TEST(ColorMath, BlendAndAlpha) {
  // t = 0x80: each channel (a × 128 + b × 128) >> 8; alpha of a kept.
  EXPECT_EQ(BlendColors(0xFF000000, 0x80FFFFFF), 0xFF7F7F7Fu);
  EXPECT_EQ(BlendColors(0x40102030, 0x00FFFFFF), 0x40102030u);
  // Even a full alpha of 255 leaves a trace of the first colour: 255 × 255 >> 8 is 254, hence FE
  // and not FF.
  EXPECT_EQ(BlendColors(0xFF000000, 0xFFFFFFFF), 0xFFFEFEFEu);
  // The third argument replaces the result's alpha, while -1 keeps that of the first colour.
  EXPECT_EQ(BlendColorsOver(0x40000000, 0x80FFFFFF, 0x99), 0x997F7F7Fu);
  EXPECT_EQ(BlendColorsOver(0x40000000, 0x80FFFFFF, -1), 0x407F7F7Fu);
  // Full alpha takes on the factor itself, 0x30; multiplying and shifting by 8 would give 0x2F.
  EXPECT_EQ(ScaleColorAlpha(0xFF123456, 0x30), 0x30123456u);
  EXPECT_EQ(ScaleColorAlpha(0x80123456, 0x80), 0x40123456u);
}

TEST(ColorMath, LuminanceAndContrast) {
  EXPECT_EQ(Luminance(0xFFFF0000), 75);
  EXPECT_EQ(Luminance(0xFF00FF00), 151);
  EXPECT_EQ(Luminance(0xFFFFFFFF), 255);
  // W = 35840 exactly: black text.
  EXPECT_EQ(ContrastTextColor(0xFF8C8C8C), 0xFF000000u);
  // One grey level below the limit: 139 × 256 = 35584, so the text turns white.
  EXPECT_EQ(ContrastTextColor(0xFF8B8B8B), 0xFFFFFFFFu);
  // Sum of the absolute channel differences; the differing alphas add nothing.
  EXPECT_EQ(ColorDistance(0xFF102030, 0x00201010), 16 + 16 + 32);
}

TEST(ColorMath, RoleReferencesGoThroughTheResolver) {
  EXPECT_EQ(ResolveColorWord(0xFF0000), 0xFF0000u);  // no resolver installed yet
  SetColorResolver([](uint32_t word) -> uint32_t { return word == 0xFF0000 ? 0xFFCCCCCC : word; });
  EXPECT_EQ(ResolveColorWord(0xFF0000), 0xFFCCCCCCu);
  EXPECT_EQ(ResolveColorWord(0xFFFF0000), 0xFFFF0000u);  // literal, never looked up
  EXPECT_EQ(ResolveColorWord(0), 0u);
  EXPECT_EQ(ContrastTextColor(0xFF0000), 0xFF000000u);  // light grey role -> black text
  // Put back the state without a resolver, which the first expectation of this test relies on.
  SetColorResolver(nullptr);
}

TEST(ColorMath, SaturationAndBrightness) {
  // Grey has no saturation to subtract; red has all of it.
  EXPECT_EQ(SubtractSaturation(0xFF808080, 10), 0xFF808080u);
  EXPECT_EQ(SetSaturation(0x80FF0000, 0), 0x80FFFFFFu);
  EXPECT_EQ(AddSaturation(0xFFFF8080, 255), 0xFFFF0000u);
  EXPECT_EQ(SetBrightness(0xFFFF0000, 128), 0xFF800000u);
  // 128 + 200 passes 255 and is clamped, whereas a hue would wrap.
  EXPECT_EQ(AddBrightness(0xFF800000, 200), 0xFFFF0000u);
  EXPECT_EQ(HsvAddHue(0xFFAAFFFF, 0x60), HsvToRgbPacked(0xFF0AFFFF));  // hue wraps in 8 bits
  EXPECT_EQ(HsvLimitSaturation(0xFF00FFFF, 0), 0xFFFFFFFFu);
  EXPECT_EQ(HsvSubtractSaturation(0xFF000AFF, 20), 0xFFFFFFFFu);
  EXPECT_EQ(HsvSetSaturation(0x7F00FFFF, 255), 0x7FFF0000u);
  EXPECT_EQ(HsvAddSaturation(0x7F0000FF, 255), 0x7FFF0000u);
}

TEST(ColorMath, MatchLuminance) {
  uint8_t r = 100, g = 100, b = 100;
  MatchLuminance(&r, &g, &b, 50);
  EXPECT_EQ(r, 50);  // f = 50 × 256 / 25600 = 0.5
  EXPECT_EQ(g, 50);
  EXPECT_EQ(b, 50);
  uint8_t r2 = 0, g2 = 0, b2 = 0;
  MatchLuminance(&r2, &g2, &b2, 128);  // black is brightened until it can scale
  EXPECT_GT(Luminance(0xFF000000u | (r2 << 16) | (g2 << 8) | b2), 110);
}

}  // namespace
