#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/controls/UILevelMeter.h"

namespace {

// A meter whose bar area is 201 pixels wide (50 segments) and 21 high (9 rows
// per bar), alone in a window.
struct MeterFixture {
  MeterFixture() : window((StartTestFonts(), 215), 35), meter(*new UILevelMeter(215, 35)) {
    window.SetRootView(&meter, false, true, false);
    meter.SetFrame(PRect(0, 0, 215, 35));
  }
  // The segment index of the rightmost pixel column in the segment colour, or -1.
  int32_t LitSegments(int32_t row) {
    int32_t lit = 0;
    for (int32_t i = 0; i < 50; i++)
      if (canvas.PixelAt(14 + 4 * i + 1, row) == meter.segment_color) lit = i + 1;
    return lit;
  }
  int32_t PeakSegment(int32_t row) {
    for (int32_t i = 0; i < 50; i++)
      if (canvas.PixelAt(14 + 4 * i + 1, row) == meter.peak_color) return i;
    return -1;
  }
  TestWindow window;
  UILevelMeter& meter;
  PBitmap& canvas = window.canvas;
};

}  // namespace

TEST(LevelMeter, LitSegmentsFollowTheDecibelScale) {
  struct Case {
    float level;
    int32_t lit;
  } cases[] = {
      {0.0f, 1},      // silence still lights one segment
      {0.00005f, 1},  // below the floor
      {1.0f, 49},     // full scale: every segment, the last one showing the peak
      {2.0f, 49},     // over full scale stays within the bar
      {0.5f, 39},     // about -6 dB
  };
  for (const Case& c : cases) {
    MeterFixture f;
    ASSERT_EQ(f.meter.BarArea(), PRect(14, 0, 215, 21));
    f.meter.UpdatePeaks(c.level, 0);
    f.meter.Draw(f.canvas);
    EXPECT_EQ(f.LitSegments(2), c.lit) << "level " << c.level;
  }
}

TEST(LevelMeter, PeakSegmentStaysInsideTheBar) {
  MeterFixture f;
  f.meter.UpdatePeaks(1.0f, 0.0f);
  f.meter.Draw(f.canvas);
  EXPECT_EQ(f.PeakSegment(2), 49) << "never the last segment";
  EXPECT_EQ(f.PeakSegment(10 + 2), 1) << "a silent peak marks segment 1, never the first";
}

TEST(LevelMeter, DrawingDecaysLevelsAndPeaks) {
  MeterFixture f;
  f.meter.UpdatePeaks(0.5f, 0.25f);
  f.meter.Draw(f.canvas);
  EXPECT_FLOAT_EQ(f.meter.LeftLevel(), 0.3f);
  EXPECT_FLOAT_EQ(f.meter.LeftPeak(), 0.45f);
  EXPECT_FLOAT_EQ(f.meter.RightLevel(), 0.15f);
  EXPECT_FLOAT_EQ(f.meter.RightPeak(), 0.225f);
  // Updates only raise.
  f.meter.UpdatePeaks(0.1f, 0.9f);
  EXPECT_FLOAT_EQ(f.meter.LeftLevel(), 0.3f);
  EXPECT_FLOAT_EQ(f.meter.RightLevel(), 0.9f);
  EXPECT_FLOAT_EQ(f.meter.RightPeak(), 0.9f);
}

TEST(LevelMeter, PeakThreadAndDrawingShareTheValues) {
  MeterFixture f;
  std::atomic<bool> stop{false};
  std::thread peaks([&] {
    while (!stop.load()) f.meter.UpdatePeaks(0.8f, 0.4f);
  });
  for (int i = 0; i < 200; i++) f.meter.Draw(f.canvas);
  stop = true;
  peaks.join();
  f.meter.UpdatePeaks(0.8f, 0.4f);
  EXPECT_GE(f.meter.LeftPeak(), 0.8f);
  EXPECT_LE(f.meter.LeftPeak(), 0.8f);
}

TEST(LevelMeter, AttenuationAndPreferredSize) {
  EXPECT_NEAR(AttenuationDecibels(0.1f), 20.0f, 1e-4);
  EXPECT_EQ(AttenuationDecibels(0.00001f), 1000.0f);
  EXPECT_EQ(AttenuationDecibels(0.0f), 1000.0f);

  StartTestFonts();
  UILevelMeter unsized(0, 0);
  unsized.ComputePreferredSize();
  float w, h;
  unsized.GetPreferredSize(&w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 18);

  UILevelMeter flagged(300, 40);
  flagged.SetFlags(flagged.Flags() | 0x40000 | 0x80000 | 0x100000 | 0x200000);
  flagged.ComputePreferredSize();
  float min_w, max_w, min_h, max_h;
  flagged.GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  EXPECT_EQ(min_w, 64);
  EXPECT_EQ(min_h, 10);
  EXPECT_EQ(max_w, 1024);
  EXPECT_EQ(max_h, 32);
}

// At scale 1 and on a HiDPI screen at scale 2. The meter's segments,
// label column and scale font are pixel sizes at every scale; the checks
// go from its bar area.
TEST(LevelMeter, DrawsInAWindowAndSnapshot) {
  StartTestFonts();
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    ScreenScale px(scale);
    TestWindow window(px.Px(240), px.Px(60));
    px.Apply(window);
    auto* meter = new UILevelMeter(px.Px(220.0f), px.Px(40.0f));
    window.SetRootView(meter, false, true, false);
    meter->SetFrame(px.Px(PRect(10, 10, 230, 50)));
    meter->UpdatePeaks(0.5f, 1.0f);
    window.InvalidateAll();
    window.Render();
    window.SavePng(px.PngName("level_meter"));
    const PRect area = meter->BarArea();
    const int32_t left = int32_t(area.left), top = int32_t(area.top);
    const int32_t right_bar_top = top + ((area.IntegerHeight() - 3) >> 1) + 2;
    // Left bar lit at its first segment, right bar lit at its 46th one.
    EXPECT_EQ(window.Pixel(left + 1, top + 2), 0xFF00B200u);
    EXPECT_EQ(window.Pixel(left + 4 * 45 + 1, right_bar_top), 0xFF00B200u);
    EXPECT_EQ(CountNotOpaque(window.canvas), 0);
  }
}

TEST(LevelMeter, DrawLevelBarScale) {
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 100, 11), 4);
  // -30 dB to 0 dB over 100 columns: level 1.0 fills the top row, 0.001 (-60 dB)
  // leaves the bottom row empty.
  DrawLevelBar(canvas, PRect(0, 0, 100, 11), -30, 0, 1.0f, 0.001f, true);
  EXPECT_EQ(canvas.PixelAt(0, 0), 0xFF00FF00u) << "green below -12 dB";
  EXPECT_EQ(canvas.PixelAt(80, 0), 0xFFFFFF00u) << "yellow at -6 dB";
  EXPECT_EQ(canvas.PixelAt(99, 7), 0xFFFF0000u) << "clip column is red where no level covers it";
  EXPECT_EQ(canvas.PixelAt(50, 7), 0xFF000000u) << "the quiet row stays black";
  uint32_t orange = canvas.PixelAt(90, 0);
  EXPECT_EQ(orange >> 24, 0xFFu);
  EXPECT_EQ((orange >> 16) & 0xFF, 0xFFu);
  EXPECT_LT((orange >> 8) & 0xFF, 0xFFu) << "between yellow and red";
}

// At any width the scale's labels never run into each other: they are
// thinned instead. Seen in the drawn scale row: no run of ink (columns with
// ink, apart by less than 2 empty ones) is wider than the widest label, and
// the "0" at the right end is always shown.
TEST(LevelMeter, ScaleLabelsThatCannotFitAreThinned) {
  StartTestFonts();
  PFont* font = PFontManager::FontByName("system", 0, 9, 0);
  int32_t widest = 0;
  for (const char* text : {"-12", "-15", "-18", "-21", "-24", "-27", "-\xE2\x88\x9E"}) {
    PStyledText label(text, font, 0xff000000);
    int32_t w = 0, h = 0;
    label.GetSize(&w, &h);
    widest = std::max(widest, w);
  }
  font->Release();
  for (int width : {60, 90, 130, 180, 260, 400}) {
    SCOPED_TRACE(width);
    TestWindow window(width + 20, 40);
    auto* meter = new UILevelMeter(float(width), 30);
    window.SetRootView(meter, false, true, false);
    meter->SetFrame(PRect(10, 5, float(10 + width), 35));
    window.InvalidateAll();
    window.Render();
    window.SavePng("level_meter_scale_" + std::to_string(width));
    const uint32_t background = window.Pixel(10 + width - 1, 34);
    // The scale row: below the bars, right of the "dB" label's column.
    std::vector<bool> ink;
    for (int x = 10 + 14; x < 10 + width; x++) {
      bool any = false;
      for (int y = 35 - 13; y < 35; y++) any = any || window.Pixel(x, y) != background;
      ink.push_back(any);
    }
    int run = 0, gap = 2, widest_run = 0;
    for (bool column : ink) {
      if (column) {
        run = gap >= 2 ? 1 : run + gap + 1;
        gap = 0;
        widest_run = std::max(widest_run, run);
      } else {
        gap++;
      }
    }
    EXPECT_LE(widest_run, widest);
    EXPECT_NE(std::find(ink.end() - 12, ink.end(), true), ink.end()) << "the 0 is shown";
  }
}
