#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "tests/ui/support/ControlKit.h"
#include "ui/values/DecibelBar.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

namespace {

// A view that draws a decibel bar over its frame and hands it its presses,
// noting whether it held the window lock before and after each.
class BarHost : public UIView {
 public:
  BarHost() : UIView(kViewTracksPointer | kViewWantsMouse | kViewDraws, 1, 6000, 1, 6000, 0, 0) {
    bar.modifier_keys = [this] { return modifiers.load(); };
    bar.event_function = [this](DecibelBar*, int32_t event, float) { events.push_back(event); };
  }
  void Draw(PBitmap& canvas) override { bar.Draw(Frame(), canvas); }
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t) override {
    held_before = Window()->Locker().IsLockedByCaller();
    nesting_before = Window()->Locker().NestingCount();
    bar.MouseDown(Frame(), Window(), point, buttons, clicks);
    held_after = Window()->Locker().IsLockedByCaller();
    nesting_after = Window()->Locker().NestingCount();
  }
  void MouseWheel(PPoint, float delta, int32_t) override {
    bar.MouseWheel(Frame(), Window(), delta);
  }

  DecibelBar bar;
  std::atomic<int32_t> modifiers{0};
  std::vector<int32_t> events;
  bool held_before = false, held_after = false;
  int32_t nesting_before = -1, nesting_after = -2;
};

constexpr float kWidth = 200;

BarHost* AddBar(ControlKit& kit, bool decibels, float minimum, float maximum) {
  auto* host = kit.Add(new BarHost, PRect(0, 10, kWidth, 30));
  host->bar.decibel_mode = decibels;
  host->bar.minimum = minimum;
  host->bar.maximum = maximum;
  host->bar.floor = -60;
  host->bar.label = "Gain";
  host->bar.value_format = "%.0f";
  return host;
}

// Press at x, move the pointer to `to_x` while held (when given), release.
void Press(ControlKit& kit, float x, float to_x = -1, int32_t buttons = 1) {
  const PPoint p(x, 20);
  kit.RunHeld(
      p, buttons,
      [&](int64_t elapsed) {
        if (to_x >= 0) kit.window.SetPointer(PPoint(to_x, 20), uint32_t(buttons));
        return to_x >= 0 && elapsed < 100000;
      },
      10000);
}

}  // namespace

TEST(DecibelBar, FractionsAndTexts) {
  DecibelBar bar;
  bar.decibel_mode = true;
  bar.floor = -60;
  bar.maximum = 2;
  bar.value_format = "x";
  struct Case {
    float value;
    const char* text;
    float fraction;
  };
  const float top = 60 + 20 * std::log10(2.0f);
  const Case cases[] = {
      {1, "+0.0 dB", 60 / top},   {0.5f, "-6.0 dB", (60 - 6.0206f) / top},
      {0, "-\xe2\x88\x9e dB", 0}, {2, "+6.0 dB", 1},
      {1e-9f, "-60.0 dB", 0},
  };
  for (const Case& c : cases) {
    bar.value = c.value;
    EXPECT_STREQ(bar.ValueText().Text(), c.text) << c.value;
    EXPECT_NEAR(bar.ValueToFraction(c.value), c.fraction, 1e-4) << c.value;
  }
  EXPECT_NEAR(bar.FractionToValue(60 / top), 1, 1e-5);
  EXPECT_EQ(bar.FractionToValue(0), 0);
  EXPECT_EQ(DecibelsToLevel(-60, -60), 0);
  EXPECT_NEAR(DecibelsToLevel(-6.0206f, -60), 0.5f, 1e-5);

  // Scales the owner should not give: fraction 1, never NaN.
  DecibelBar empty;
  empty.minimum = empty.maximum = 5;
  EXPECT_EQ(empty.ValueToFraction(5), 1);
  bar.maximum = 0.0001f;  // -80 dB, below the floor
  EXPECT_EQ(bar.ValueToFraction(1), 1);
  bar.maximum = 0;
  EXPECT_EQ(bar.ValueToFraction(1), 1);
}

TEST(DecibelBar, ClicksDragsWheelAndTheLock) {
  ControlKit kit;
  BarHost* db = AddBar(kit, true, 0, 2);
  db->bar.value = 0.25f;
  kit.Click(PPoint(50, 20), 1, 2);  // double click: 0 dB
  EXPECT_FLOAT_EQ(db->bar.value, 1);
  EXPECT_EQ(db->events, std::vector<int32_t>{kDecibelEventChange});
  EXPECT_TRUE(db->held_before);
  EXPECT_EQ(db->held_after, db->held_before);
  EXPECT_EQ(db->nesting_after, db->nesting_before);

  // The right button alone: halfway between floor and maximum in decibels.
  db->events.clear();
  Press(kit, 10, -1, 2);
  const float half_db = -60 + (60 + 20 * std::log10(2.0f)) / 2;
  EXPECT_NEAR(20 * std::log10(db->bar.value), half_db, 1e-3);
  // Ctrl-click with the left button: silence.
  db->modifiers = 2;
  Press(kit, 150);
  EXPECT_EQ(db->bar.value, 0);
  db->modifiers = 0;

  // A press and drag: the lock comes back exactly as it was.
  float bound = 0;
  db->bar.bound_value = &bound;
  db->events.clear();
  Press(kit, 100, 120);
  EXPECT_FLOAT_EQ(bound, db->bar.value);
  EXPECT_NEAR(db->bar.ValueToFraction(db->bar.value), 120.0f / kWidth, 1e-4);
  ASSERT_GE(db->events.size(), 3u);
  EXPECT_EQ(db->events.front(), kDecibelEventPress);
  EXPECT_EQ(db->events.back(), kDecibelEventRelease);
  EXPECT_TRUE(db->held_before);
  EXPECT_EQ(db->held_after, db->held_before);
  EXPECT_EQ(db->nesting_after, db->nesting_before);

  // Shift: the click keeps the value, the drag moves 50 times slower.
  db->bar.bound_value = nullptr;
  db->bar.value = 1;
  db->modifiers = 1;
  const float before = db->bar.ValueToFraction(1);
  Press(kit, 20);
  EXPECT_FLOAT_EQ(db->bar.value, 1);
  // Anchored at the knob: 100 px of pointer move the knob 2 px.
  const float knob = std::floor(before * kWidth + 0.5f);
  Press(kit, knob, knob + 100);
  EXPECT_NEAR(db->bar.ValueToFraction(db->bar.value), (knob + 2) / kWidth, 1e-3);
  db->modifiers = 0;
}

TEST(DecibelBar, LinearScales) {
  ControlKit kit;
  BarHost* wide = AddBar(kit, false, 0, 100);
  Press(kit, 33, 77.7f);
  EXPECT_EQ(wide->bar.value, std::floor(wide->bar.value));
  EXPECT_EQ(wide->bar.value, 38);  // floor(77.7 / 200 * 100)
  struct Wheel {
    float minimum, maximum, start, delta, expected;
  };
  for (const Wheel& w :
       {Wheel{0, 100, 50, 1, 51}, Wheel{0, 100, 50, -1, 49}, Wheel{0, 1, 0.5f, 1, 0.51f},
        Wheel{0, 1, 1, 1, 1}, Wheel{0, 100, NAN, 1, 0}}) {
    wide->bar.minimum = w.minimum;
    wide->bar.maximum = w.maximum;
    wide->bar.value = w.start;
    wide->events.clear();
    kit.WheelAt(PPoint(50, 20), w.delta);
    EXPECT_FLOAT_EQ(wide->bar.value, w.expected);
    EXPECT_EQ(wide->events, std::vector<int32_t>{kDecibelEventRelease});
  }
}

TEST(DecibelBar, DrawnBar) {
  ControlKit kit(220, 50);
  BarHost* db = AddBar(kit, true, 0, 2);
  db->bar.value = 1;
  db->bar.label = "Volume <b>";  // outside text stays plain
  kit.Render();
  kit.SavePng("decibel_bar");
  const float knob = std::floor(db->bar.ValueToFraction(1) * kWidth + 0.5f);
  // Filled left of the knob, background right of it, in the bar's middle row.
  const uint32_t filled = kit.Pixel(int(knob) - 8, 28);
  const uint32_t empty = kit.Pixel(int(knob) + 8, 28);
  EXPECT_FALSE(PixelNear(filled, empty, 8));
  EXPECT_TRUE(PixelNear(kit.Pixel(10, 45), 0xff202020));
}
