// Draws one scene with every kind of raster primitive and compares it with the
// golden image kept beside the tests. Set QUORL_UPDATE_GOLDEN=1 to rewrite the
// golden image after a deliberate change (and look at it before committing).

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/GraphicsTestSupport.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/Blur.h"
#include "graphics/raster/Circles.h"
#include "graphics/raster/Gradients.h"
#include "graphics/raster/Grey.h"
#include "graphics/raster/Lines.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Every channel of every pixel within this of the golden image: the scene is
// integer arithmetic except where libm rounds (hypot, atan2).
constexpr int kTolerance = 2;

PBitmap RenderScene() {
  PBitmap canvas;
  canvas.Create(PRect(0, 0, kWidth, kHeight), 4);
  FillRect(canvas, canvas.Frame(), kFillCopy, 0xFF202428);

  // Row 1: the four fill modes over a blue square, then a stipple.
  for (int i = 0; i < 4; ++i) {
    const PRect cell(8.0f + 40 * i, 8, 40.0f + 40 * i, 40);
    FillRect(canvas, cell, kFillCopy, 0xFF3060C0);
  }
  FillRect(canvas, PRect(14, 14, 34, 34), kFillCopy, 0xFFE04020);
  FillRect(canvas, PRect(54, 14, 74, 34), kFillBlend, 0x8040E040);
  FillRect(canvas, PRect(94, 14, 114, 34), kFillSetAlpha, 0x60000000);
  FillRect(canvas, PRect(134, 14, 154, 34), kFillMultiplyAlpha, 0x40000000);
  StrokeRect(canvas, PRect(168, 8, 240, 40), kFillCopy, 0xFFFFFFFF);
  FillRectStippled(canvas, PRect(170, 10, 238, 38), kFillBlend, 0xC0FFD040, 1);

  // Blits with global alpha: a small gradient tile drawn three times.
  PBitmap tile;
  tile.Create(PRect(0, 0, 24, 24), 4);
  FillGradient(tile, tile.Frame(), PPoint(0, 0), 0xFFFF0080, PPoint(24, 24), 0x8000FFFF);
  DrawBitmap(canvas, tile, PRect(248, 8, 272, 32), kDrawBlend);
  DrawBitmapAlpha(canvas, tile, PRect(268, 14, 292, 38), kDrawBlend, 160);
  DrawBitmapAlpha(canvas, tile, PRect(288, 20, 312, 44), 0, 64);

  // A coverage mask (a soft disc) drawn in yellow.
  PBitmap mask;
  mask.Create(PRect(0, 0, 32, 32), 1);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const float d = std::hypot(x - 15.5f, y - 15.5f);
      mask.SetPixel(x, y, uint32_t(std::clamp((15.0f - d) * 40.0f, 0.0f, 255.0f)));
    }
  DrawMask(canvas, mask, PRect(8, 52, 40, 84), 0xFFFFE020);

  // Lines of widths 1 to 5, a thin Wu line and a plain one.
  for (int w = 1; w <= 5; ++w) {
    const float x = 50.0f + 14 * w;
    DrawLine(canvas, x, 50, x + 22, 96, 0xFFF0F0F0, w, kFillBlend);
  }
  DrawLine(canvas, 140, 52.3f, 200, 61.7f, 0xFF60FF60, 3, kFillBlend);
  DrawLineWu(canvas, 140, 66, 200, 92, 0xFFFF6060, kFillBlend);
  DrawLineBresenham(canvas, canvas.Frame(), PPoint(140, 96), PPoint(200, 72), kFillCopy,
                    0xFF60A0FF);

  // Rings with each gradient kind, a shaded disc and a conic gradient.
  for (int kind = 0; kind <= 4; ++kind) {
    const float cx = 28.0f + 44 * kind, cy = 132;
    // The span of the gradient position across the ring: y, x, x + y, x - y.
    const float centre[5] = {0, cy, cx, cx + cy, cx - cy};
    const float reach = kind >= 3 ? 26.0f : 18.0f;
    FillCircle(canvas, true, cx, cy, 18, 6, 0xFFFFA040, kFillBlend, kind, centre[kind] - reach,
               0xFFFF2060, centre[kind] + reach, 0xFF40C0FF, false);
  }
  FillShadedCircle(canvas, 248, 132, 18, 0xFF3080FF, true);
  FillCircle(canvas, true, 292, 132, 14, -1, 0xC0FFFFFF, kFillBlend, 0, 0, 0, 0, 0, false);

  const PRect saved = canvas.bounds;
  canvas.bounds = PRect(8, 164, 80, 232);
  FillConicGradient(canvas, true, 44, 198, 0.5f, 5.5f, 0xFF102040, 0xFF000000, 0, 40, 45, 0);
  canvas.bounds = saved;

  // A blurred square.
  FillRect(canvas, PRect(104, 180, 136, 212), kFillCopy, 0xFFFFFFFF);
  BlurRect(canvas, PRect(92, 168, 148, 224), 6);

  // A strip of colours, its right half turned grey.
  GradientLineHorizontal(canvas, 168, 312, 176, 0xFFFF0000, 0xFF0000FF);
  FillGradient(canvas, PRect(168, 180, 312, 204), PPoint(168, 0), 0xFF00FF00, PPoint(312, 0),
               0xFFFF00FF);
  FillRectAlphaRamp(canvas, PRect(168, 206, 312, 214), kFillBlend, 0xFFFFFFFF, 0, 255);
  GreyRect(canvas, PRect(240, 172, 312, 216));
  FadeAlphaVertical(canvas, PRect(168, 218, 312, 232), 255, 64);
  FillRect(canvas, PRect(168, 218, 312, 232), kFillBlend, 0x40FFFFFF);
  return canvas;
}

std::vector<uint8_t> ToRgba(const PBitmap& b) {
  std::vector<uint8_t> out(size_t(b.width) * b.height * 4);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      const uint32_t p = b.PixelAt(x, y);
      uint8_t* o = &out[(size_t(y) * b.width + x) * 4];
      o[0] = uint8_t(p >> 16);
      o[1] = uint8_t(p >> 8);
      o[2] = uint8_t(p);
      o[3] = uint8_t(p >> 24);
    }
  return out;
}

TEST(RasterScene, MatchesTheGoldenImage) {
  const PBitmap scene = RenderScene();
  const std::vector<uint8_t> rgba = ToRgba(scene);
  const std::string golden = std::string(QUORL_TEST_DATA) + "/raster_scene.png";

  // The rendering is kept for a look when the comparison fails.
  ASSERT_TRUE(WriteArtifactPng(scene, "raster_scene"));

  const char* update = std::getenv("QUORL_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_NE(stbi_write_png(golden.c_str(), kWidth, kHeight, 4, rgba.data(), kWidth * 4), 0);
    GTEST_SKIP() << "golden image rewritten: " << golden;
  }

  int w = 0, h = 0, channels = 0;
  stbi_uc* expected = stbi_load(golden.c_str(), &w, &h, &channels, 4);
  ASSERT_NE(expected, nullptr) << "cannot read " << golden;
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  int worst = 0, off = 0;
  for (size_t i = 0; i < rgba.size(); ++i) {
    const int d = std::abs(int(rgba[i]) - int(expected[i]));
    worst = std::max(worst, d);
    off += d > kTolerance;
  }
  stbi_image_free(expected);
  EXPECT_EQ(off, 0) << "channels beyond ±" << kTolerance << " (worst " << worst
                    << "); the rendering is in " << QUORL_ARTIFACTS_DIR "/raster_scene.png";
}

}  // namespace
