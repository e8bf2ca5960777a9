#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <memory>
#include <vector>

#include "tests/ui/support/ControlKit.h"
#include "ui/values/detail/SliderLooks.h"
#include "ui/values/UILabeledSlider.h"
#include "ui/values/UIRangeSlider.h"

namespace {

template <class F>
auto OnLooper(TestWindow& window, F ask) -> decltype(ask()) {
  auto answer = std::make_shared<std::promise<decltype(ask())>>();
  auto result = answer->get_future();
  window.RunLambda([answer, ask]() { answer->set_value(ask()); });
  return result.get();
}

struct Made {
  UIRangeSlider* slider;
  std::vector<int32_t> events;
  Made(ControlKit& kit, PRect frame, int32_t style, float minimum, float maximum) {
    slider = new UIRangeSlider("Value", "%.1f", minimum, maximum, nullptr, nullptr, nullptr, style);
    slider->event_function = [this](UIRangeSlider*, int32_t e) { events.push_back(e); };
    kit.Add(slider, frame);
  }
};

// Press, move the pointer to `to` while held (when given), release.
void Hold(ControlKit& kit, PPoint at, const PPoint* to = nullptr, int32_t buttons = 1,
          int32_t modifiers = 0) {
  kit.RunHeld(
      at, buttons,
      [&](int64_t elapsed) {
        if (!to) return false;
        kit.window.SetPointer(*to, uint32_t(buttons));
        return elapsed < 100000;
      },
      10000, modifiers);
}

}  // namespace

TEST(RangeSlider, VerticalPlainMode) {
  ControlKit kit;
  Made m(kit, PRect(10, 10, 40, 110), kRangeSliderVertical, 0, 10);
  m.slider->SetLook(kSliderLookFilled, 0, 0);
  // A click 25 px above the bottom, released without moving: 1 then 2.
  Hold(kit, PPoint(15, 110 - 25));
  EXPECT_FLOAT_EQ(m.slider->FirstValue(), 2.5f);
  EXPECT_EQ(m.events, (std::vector<int32_t>{1, 2}));
  kit.Render();
  kit.SavePng("range_slider_vertical");
  const uint32_t filled = kit.Pixel(20, 110 - 10);
  const uint32_t empty = kit.Pixel(20, 110 - 40);
  EXPECT_FALSE(PixelNear(filled, empty, 8));
  EXPECT_TRUE(PixelNear(kit.Pixel(20, 110 - 24), filled, 8));
}

TEST(RangeSlider, PlainModeJumpsShiftDragWheelAndTyping) {
  ControlKit kit;
  Made m(kit, PRect(0, 10, 200, 30), 0, 0, 10);
  struct Jump {
    int32_t buttons, modifiers;
    float expected;
  };
  for (const Jump& j : {Jump{2, 2, 10}, Jump{2, 0, 5}, Jump{1, 2, 0}, Jump{1, 0, 2.5f}}) {
    Hold(kit, PPoint(50, 15), nullptr, j.buttons, j.modifiers);
    EXPECT_FLOAT_EQ(m.slider->FirstValue(), j.expected) << j.buttons << " " << j.modifiers;
  }
  // Shift-drag of 100 px: a tenth of the scale whatever the length.
  m.slider->SetValue(5, 1);
  m.events.clear();
  const PPoint to(150, 15);
  Hold(kit, PPoint(50, 15), &to, 1, 1);
  EXPECT_NEAR(m.slider->FirstValue(), 6, 1e-4);
  EXPECT_EQ(m.events.front(), 0);  // no jump at the press
  EXPECT_EQ(m.events.back(), 2);

  m.events.clear();
  kit.WheelAt(PPoint(50, 15), 1);
  kit.WheelAt(PPoint(50, 15), -1);
  EXPECT_EQ(m.events, (std::vector<int32_t>{2, 2}));

  struct Typed {
    const char* text;
    float expected;
  };
  for (const Typed& t :
       {Typed{"7.5", 7.5f}, Typed{"nan", 0}, Typed{"inf", 10}, Typed{"-inf", 0}, Typed{"x", 0}}) {
    m.slider->SetValue(3, 3);
    kit.ScriptTextEdit(t.text, true);
    kit.Click(PPoint(50, 15), 1, 2);
    EXPECT_FLOAT_EQ(OnLooper(kit.window, [&] { return m.slider->FirstValue(); }), t.expected)
        << t.text;
  }
}

TEST(RangeSlider, RangeModeKnobsGapAndSetters) {
  struct Case {
    const char* what;
    float first, second, gap;
    float press_x, drag_x;  // drag_x < 0: no drag
    float expected_first, expected_second;
  };
  // Width 202: W = 200 and x = 1 + value * 2 on the 0..100 scale.
  const Case cases[] = {
      {"press near the first", 20, 80, 0, 21, -1, 10, 80},
      {"press near the second", 20, 80, 0, 191, -1, 20, 95},
      {"first dragged past the second", 20, 80, 0, 41, 181, 90, 90},
      {"gap: second pressed at 45", 40, 45, 10, 91, -1, 35, 45},
      {"gap: first dragged to 98", 40, 45, 10, 81, 197, 90, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ControlKit kit;
    Made m(kit, PRect(0, 10, 202, 30), 0, 0, 100);
    m.slider->SetValues(c.first, c.second);
    m.slider->minimum_gap = c.gap;
    const PPoint to(c.drag_x, 15);
    Hold(kit, PPoint(c.press_x, 15), c.drag_x >= 0 ? &to : nullptr);
    EXPECT_NEAR(m.slider->FirstValue(), c.expected_first, 1e-3);
    EXPECT_NEAR(m.slider->SecondValue(), c.expected_second, 1e-3);
  }

  // The second knob stands where SetValues would put it: from the left.
  UIRangeSlider a("", "%.0f", 0, 100, nullptr, nullptr, nullptr, 0);
  UIRangeSlider b("", "%.0f", 0, 100, nullptr, nullptr, nullptr, 0);
  a.SetValues(10, 70);
  b.SetValue(10, 1);
  int events = 0;
  b.event_function = [&](UIRangeSlider*, int32_t e) { events++; };
  b.SetSecondValue(70, 3);
  EXPECT_TRUE(b.IsRangeMode());
  EXPECT_FLOAT_EQ(b.SecondFraction(), a.SecondFraction());
  EXPECT_FLOAT_EQ(b.SecondFraction(), 0.7f);
  EXPECT_EQ(events, 0);
  b.SetSecondValue(70, 1);  // unchanged: nothing
  EXPECT_EQ(events, 0);
  b.SetSecondValue(NAN, 1);
  EXPECT_EQ(b.SecondValue(), 0);
  // An empty range gives fraction 1.
  UIRangeSlider empty("", "%.0f", 5, 5, nullptr, nullptr, nullptr, 0);
  empty.SetValue(7, 3);
  EXPECT_EQ(empty.Fraction(), 1);
}

// A drag of one knob past the other: both sliders tell the press, the
// dragged knob's step, then the carried knob's step, then the release.
TEST(RangeSlider, CrossingDragTellsBothKnobsInOrder) {
  // Width 202: x = 1 + value * 2 on the 0..100 scale.
  ControlKit kit(260, 80);
  Made range(kit, PRect(0, 10, 202, 30), 0, 0, 100);
  range.slider->SetValues(20, 80);
  const PPoint to(181, 15);
  Hold(kit, PPoint(41, 15), &to);
  EXPECT_EQ(range.events, (std::vector<int32_t>{1, 0, kRangeSliderSecondKnob, 2}));

  auto* labeled =
      new UILabeledSlider(200, "Range", "%.0f", 0, 100, nullptr, nullptr, nullptr, nullptr, 0);
  std::vector<int32_t> events;
  labeled->event_function = [&](UILabeledSlider*, int32_t e) { events.push_back(e); };
  kit.Add(labeled, PRect(0, 40, 200, 60));
  labeled->SetRangeMode(true);
  labeled->SetValues(20, 80);
  const PPoint to2(181, 45);
  Hold(kit, PPoint(41, 45), &to2);
  EXPECT_NEAR(labeled->FirstValue(), 90, 1e-3);
  EXPECT_NEAR(labeled->SecondValue(), 90, 1e-3);
  EXPECT_EQ(events, (std::vector<int32_t>{kSliderEventPress, kSliderEventDrag,
                                          kSliderEventDrag | UILabeledSlider::kSliderSecondKnob,
                                          kSliderEventRelease}));
}

// The pair text is made from the label; a new label must not leave the old
// one's pair on the bar.
TEST(RangeSlider, NewLabelReplacesTheRangeText) {
  UIRangeSlider slider("Old", "%.0f", 0, 100, nullptr, nullptr, nullptr, 0);
  slider.SetValues(10, 70);
  EXPECT_STREQ(slider.ShownText().Text(), "Old: 10-70");
  slider.SetLabel("New %.0f Hz", "%.0f left");
  EXPECT_STREQ(slider.ShownText().Text(), "New 10-70 Hz");
  EXPECT_STREQ(slider.SecondShownText().Text(), "30-90 left");
  slider.SetLabel("Other %.0f Hz", "%.0f more");
  EXPECT_STREQ(slider.SecondShownText().Text(), "30-90 more");
}

TEST(RangeSlider, LooksDrawn) {
  EXPECT_EQ(LevelLookColor(0), 0xffff0000u);
  EXPECT_EQ(LevelLookColor(-1), 0xffff0000u);
  EXPECT_EQ(LevelLookColor(1.01f), 0xff5bef71u);
  EXPECT_EQ(LevelLookColor(NAN), 0xffff0000u);

  ControlKit kit(240, 200);
  std::vector<Made*> made;
  for (uint8_t look = 3; look <= 6; look++) {
    auto* m =
        new Made(kit, PRect(10, 10 + (look - 3) * 40.0f, 210, 30 + (look - 3) * 40.0f), 0, 0, 100);
    m->slider->SetLook(look, int32_t(0xff0000ff), int32_t(0xff00ff00));
    if (look == 3 || look == 6)
      m->slider->SetValues(25, 75);
    else
      m->slider->SetValue(50, 1);
    made.push_back(m);
  }
  kit.Render();
  kit.SavePng("range_slider_looks");
  // Look 4: left part blue, right part green, in the bar's middle row.
  const float mid4 = made[1]->slider->Frame().top + 10;
  EXPECT_TRUE(PixelNear(kit.Pixel(30, int(mid4)), 0xff0000ff, 4));
  EXPECT_TRUE(PixelNear(kit.Pixel(190, int(mid4)), 0xff00ff00, 4));
  // Look 5 at 0.5: the left part is the level colour of that fraction.
  const float mid5 = made[2]->slider->Frame().top + 10;
  EXPECT_TRUE(PixelNear(kit.Pixel(30, int(mid5)), LevelLookColor(0.5f), 4));
  // Look 3 in range mode: the range differs from the parts outside it.
  const float mid3 = made[0]->slider->Frame().top + 10;
  EXPECT_FALSE(PixelNear(kit.Pixel(110, int(mid3)), kit.Pixel(20, int(mid3)), 4));
  for (Made* m : made) delete m;  // the sliders stay with the window
}
