/*
 * Tests UILabeledSlider with two knobs, in range mode, where both values count from the left, and
 * in split mode, where the second counts from the right end. TwoKnobs records the events of one
 * slider and Hold supplies the mouse input; tables of cases then compare values and event numbers,
 * and a drawn grid of looks is checked by pixel. Positions follow x = 1 + fraction * 200 for a
 * slider 200 wide, so another width or scale changes the expected numbers. Events of the second
 * knob have 128 added, as in 129 for a press and 130 for a release.
 */
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "tests/ui/support/ControlKit.h"
#include "ui/values/detail/SliderLooks.h"
#include "ui/values/UILabeledSlider.h"

namespace {

struct TwoKnobs {
  UILabeledSlider* slider;
  std::vector<int32_t> events;
  // The event function keeps `this`, so a TwoKnobs must stay at its address while the slider can
  // still send events; a copy would leave the slider writing to the old object's list.
  TwoKnobs(ControlKit& kit, PRect frame, float minimum, float maximum) {
    slider = new UILabeledSlider(frame.Width(), "Range", "%.0f", minimum, maximum, nullptr, nullptr,
                                 nullptr, nullptr, 0);
    slider->event_function = [this](UILabeledSlider*, int32_t e) { events.push_back(e); };
    kit.Add(slider, frame);
  }
};

// A negative to_x means a click: the callback ends the hold at its first call, before the pointer
// moves.
void Hold(ControlKit& kit, PPoint at, float to_x) {
  kit.RunHeld(
      at, 1,
      [&](int64_t elapsed) {
        if (to_x < 0) return false;
        kit.window.SetPointer(PPoint(to_x, at.y), 1);
        return elapsed < 100000;
      },
      10000);
}

}  // namespace

TEST(SliderTwoKnobs, RangeModePressDragAndGap) {
  struct Case {
    const char* what;
    float first, second, gap;
    float press_x, drag_x;
    float expected_first, expected_second;
    int32_t first_event;
  };
  // Width 200, scale 0..100: x = 1 + value * 2.
  const Case cases[] = {
      {"press at 20 px takes the first", 20, 80, 0, 20, -1, 9.5f, 80, 1},
      {"press at 190 px takes the second", 20, 80, 0, 190, -1, 20, 94.5f, 129},
      {"the first dragged past the second carries it", 20, 80, 0, 41, 181, 90, 90, 1},
      {"gap: the second pressed at 45", 40, 45, 10, 91, -1, 35, 45, 129},
      {"gap: the first dragged to 98", 40, 45, 10, 81, 197, 90, 100, 1},
      {"equal values: a press at the knobs takes the second", 50, 50, 0, 101, -1, 50, 50, 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ControlKit kit;
    TwoKnobs k(kit, PRect(0, 10, 200, 30), 0, 100);
    k.slider->SetRangeMode(true);
    k.slider->SetValues(c.first, c.second);
    k.slider->minimum_gap = c.gap;
    Hold(kit, PPoint(c.press_x, 15), c.drag_x);
    // Values follow from (x - 1) / 2: 20 px gives 9.5 and 181 px gives 90. In the gap case dragged
    // to 197 px the pointer asks for 98, but the second knob stops at 100, so the first is held at
    // 90 to keep the gap of 10.
    EXPECT_NEAR(k.slider->FirstValue(), c.expected_first, 1e-3);
    EXPECT_NEAR(k.slider->SecondValue(), c.expected_second, 1e-3);
    ASSERT_FALSE(k.events.empty());
    EXPECT_EQ(k.events.front(), c.first_event);
    // A click without movement: press notices, no release.
    if (c.drag_x < 0) {
      EXPECT_EQ(k.events.size(), 1u);
    }
  }
}

TEST(SliderTwoKnobs, SplitModeKeepsTheSpan) {
  struct Case {
    float minimum, maximum, first, second;
    float to_fraction;
  };
  const Case cases[] = {
      {0, 100, 30, 20, 0.2f},
      {10, 110, 40, 30, 0.2f},  // a minimum other than 0 stays in range
      {10, 110, 40, 30, 0.9f},
  };
  for (const Case& c : cases) {
    ControlKit kit;
    TwoKnobs k(kit, PRect(0, 10, 200, 30), c.minimum, c.maximum);
    k.slider->split_mode = true;
    k.slider->SetValue(c.first, 3);
    k.slider->SetSecondValue(c.second, 3);
    const float span = c.maximum - c.minimum;
    EXPECT_NEAR(k.slider->SecondKnobFraction(), 1 - (c.second - c.minimum) / span, 1e-5);
    const float knob_x = 1 + k.slider->SecondKnobFraction() * 200;
    Hold(kit, PPoint(knob_x, 15), 1 + c.to_fraction * 200);
    const float a = k.slider->FirstValue(), b = k.slider->SecondValue();
    EXPECT_GE(a, c.minimum);
    EXPECT_LE(a, c.maximum);
    EXPECT_GE(b, c.minimum);
    EXPECT_LE(b, c.maximum);
    // Both offsets from the minimum together may not exceed the span. In the first case the second
    // value goes to 80 while the first is 30, a sum of 110, so the first is pushed down to 20 and
    // both knobs meet at 0.2.
    EXPECT_LE((a - c.minimum) + (b - c.minimum), span + 1e-3);
    EXPECT_NEAR(b, c.minimum + (1 - c.to_fraction) * span, 1e-3);
    // Exact numbers are fixed for the one case with minimum 0; another such case would have to end
    // at 80 and 20 as well.
    if (c.minimum == 0) {
      EXPECT_NEAR(b, 80, 1e-3);
      EXPECT_NEAR(a, 20, 1e-3);
      EXPECT_NEAR(k.slider->KnobFraction(), 0.2f, 1e-5);
    }
    EXPECT_EQ(k.events.front(), 129);
    EXPECT_EQ(k.events.back(), 130);
  }
}

TEST(SliderTwoKnobs, SecondValueTextSettersAndLooks) {
  StartControlFonts();
  UILabeledSlider plain(200, "Left", "%.0f", 0, 100, nullptr, nullptr, nullptr, nullptr, 0);
  plain.SetLabel("Left: %.0f", "%.0f %%");
  plain.SetValue(25, 1);
  EXPECT_STREQ(plain.SecondShownText().Text(), "75 %");
  // Setting the stored second value changes nothing.
  plain.split_mode = true;
  plain.SetSecondValue(40, 1);
  const float knob = plain.SecondKnobFraction();
  plain.SetSecondValue(40, 1);
  EXPECT_EQ(plain.SecondKnobFraction(), knob);
  EXPECT_FLOAT_EQ(knob, 0.6f);
  EXPECT_EQ(LevelLookColor(0), 0xffff0000u);
  EXPECT_EQ(LevelLookColor(1.5f), 0xff5bef71u);

  // Looks 3 to 6 in plain, range and split mode.
  ControlKit kit(660, 200);
  std::vector<UILabeledSlider*> sliders;
  for (int32_t mode = 0; mode < 3; mode++) {
    for (uint8_t look = 3; look <= 6; look++) {
      const float x = 10 + mode * 215.0f, y = 10 + (look - 3) * 40.0f;
      auto* s =
          new UILabeledSlider(200, "V", "%.0f", 0, 100, nullptr, nullptr, nullptr, nullptr, 0);
      kit.Add(s, PRect(x, y, x + 200, y + 20));
      s->SetLook(look, int32_t(0xff0000ff), int32_t(0xff00ff00));
      if (mode == 1) {
        s->SetRangeMode(true);
        s->SetValues(25, 75);
      } else if (mode == 2) {
        s->split_mode = true;
        s->SetValue(30, 3);
        s->SetSecondValue(20, 3);
      } else {
        s->SetValue(50, 3);
      }
      // The index is mode * 4 + (look - 3), so 1 is look 4 and 2 is look 5, both in plain mode;
      // the pixel checks below rely on this order.
      sliders.push_back(s);
    }
  }
  kit.Render();
  kit.SavePng("slider_two_knob_looks");
  // Look 4 in plain mode: blue left of the knob, green right of it.
  const PRect f = sliders[1]->Frame();
  EXPECT_TRUE(PixelNear(kit.Pixel(int(f.left) + 20, int(f.top) + 10), 0xff0000ff, 4));
  EXPECT_TRUE(PixelNear(kit.Pixel(int(f.left) + 180, int(f.top) + 10), 0xff00ff00, 4));
  // Look 5 at 0.5: the level colour of that fraction on the left.
  const PRect g = sliders[2]->Frame();
  EXPECT_TRUE(PixelNear(kit.Pixel(int(g.left) + 20, int(g.top) + 10), LevelLookColor(0.5f), 4));
}

TEST(SliderTwoKnobs, SplitEditorSetsTheChosenKnob) {
  struct Case {
    float press_fraction;  // which knob the double click lands on
    const char* text;
    float first, second;
    int32_t event;
  };
  const Case cases[] = {
      {0.3f, "25", 25, 20, 1},    // first knob at 0.3
      {0.8f, "40", 30, 40, 129},  // second knob at 0.8
      {0.8f, "nan", 30, 0, 129},  // NaN reads as 0
      {0.3f, "inf", 100, 20, 1},  // clamped into the range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ControlKit kit;
    TwoKnobs k(kit, PRect(0, 10, 200, 30), 0, 100);
    k.slider->split_mode = true;
    k.slider->SetValue(30, 3);
    k.slider->SetSecondValue(20, 3);
    kit.ScriptTextEdit(c.text, true);
    kit.Click(PPoint(1 + c.press_fraction * 200, 15), 1, 2);
    // The edit may be applied on the window's looper, so a job is queued behind it and waited for
    // before the values and events are read here.
    std::promise<void> drained;
    kit.window.RunLambda([&] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_FLOAT_EQ(k.slider->FirstValue(), c.first);
    // Typing moves only the chosen knob: with "inf" the first becomes 100 while the second stays
    // at 20, a sum that a drag would not leave.
    EXPECT_FLOAT_EQ(k.slider->SecondValue(), c.second);
    ASSERT_FALSE(k.events.empty());
    EXPECT_EQ(k.events.back(), c.event);
  }
}
