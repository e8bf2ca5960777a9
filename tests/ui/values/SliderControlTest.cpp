/*
 * Checks how a two-knob slider control turns presses and drags into calls of its event function
 * and into messages built from a model PMessage. A single control goes through silent setters, a
 * click on the left knob, a drag of the right knob and a click in range mode, so a stage can rely
 * on values left by the one before. The posted messages are cleared between stages to keep their
 * counts separate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/app/PMessage.h"
#include "framework/support/Status.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/values/UILabeledSlider.h"
#include "ui/values/UISliderControl.h"

namespace {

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

// -999 lies outside the 0..100 scale, so an untouched v cannot pass for a value expected here.
float FloatItem(const PMessage& m, const char* name) {
  float v = -999;
  m.FindFloat(name, &v);
  return v;
}

}  // namespace

TEST(SliderControl, KnobsBecomeEventsAndMessages) {
  ControlKit kit;
  PMessage model(0x534c4354);
  auto* control =
      kit.Add(new UISliderControl(200, "%.0f", "%.0f", 0, 100, &model), PRect(0, 10, 200, 30));
  kit.Render();
  ASSERT_EQ(control->Slider()->Frame().Width(), 200);
  std::vector<int32_t> events;
  control->event_function = [&](UISliderControl*, int32_t e) { events.push_back(e); };

  // Setters are silent.
  control->SetValue(10);
  control->SetSecondValue(20);
  EXPECT_TRUE(kit.Posted().empty());
  EXPECT_TRUE(events.empty());
  EXPECT_FLOAT_EQ(control->RemainderValue(), 70);

  // The left knob pressed at 30 (x = 1 + 0.3 * 200).
  Hold(kit, PPoint(61, 15), -1);
  ASSERT_EQ(events, std::vector<int32_t>{1});
  std::vector<PMessage> posted = kit.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_FLOAT_EQ(FloatItem(posted[0], "value1"), 30);
  EXPECT_FLOAT_EQ(FloatItem(posted[0], "value2"), 20);
  // The remainder is what both knobs leave over: 100 - 30 - 20 = 50.
  EXPECT_FLOAT_EQ(FloatItem(posted[0], "value3"), 50);
  int32_t event = -1;
  EXPECT_EQ(posted[0].FindInt32("event", &event), kOk);
  EXPECT_EQ(event, 1);
  void* pointer = nullptr;
  EXPECT_EQ(posted[0].FindPointer("slidercontrol", &pointer), kOk);
  EXPECT_EQ(pointer, control);

  // The right knob (at fraction 0.8) dragged: 0 to the function, 128 posted.
  kit.ClearPosted();
  events.clear();
  Hold(kit, PPoint(161, 15), 141);
  posted = kit.Posted();
  ASSERT_GE(posted.size(), 3u);
  EXPECT_EQ(events.front(), 1);
  bool drag_seen = false;
  for (const PMessage& m : posted) {
    m.FindInt32("event", &event);
    if (event == 128) drag_seen = true;
    EXPECT_EQ(m.CountName("event"), 1);
  }
  EXPECT_TRUE(drag_seen);
  EXPECT_NE(std::find(events.begin(), events.end(), 0), events.end());
  EXPECT_EQ(events.back(), 2);
  // The right value counts from the right end: x = 141 is fraction (141 - 1) / 200 = 0.7, so the
  // value is 100 * (1 - 0.7) = 30.
  EXPECT_NEAR(control->SecondValue(), 30, 1e-3);

  // Range mode: "value1" and "value1max".
  control->SetRangeMode(true);
  control->SetValues(20, 60);
  kit.ClearPosted();
  // x = 41 is (41 - 1) / 200 * 100 = 20, the start already set, yet the press still posts a
  // message.
  Hold(kit, PPoint(41, 15), -1);
  posted = kit.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_FLOAT_EQ(FloatItem(posted[0], "value1"), control->RangeStart());
  EXPECT_FLOAT_EQ(FloatItem(posted[0], "value1max"), 60);
  EXPECT_FLOAT_EQ(control->RangeEnd(), 60);

  kit.Render();
  kit.SavePng("slider_control");
}
