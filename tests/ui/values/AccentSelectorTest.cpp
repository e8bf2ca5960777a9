#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/values/UIAccentSelector.h"
#include "ui/values/UILabeledSlider.h"

namespace {

// Which of weak, medium, strong, velocity are on, as "0010".
std::string Marks(const UIAccentSelector& s) {
  std::string marks;
  for (UIButton* b : {s.AccentButton(kAccentWeak), s.AccentButton(kAccentMedium),
                      s.AccentButton(kAccentStrong), s.VelocityButton()})
    marks += b->Value() ? '1' : '0';
  return marks;
}

}  // namespace

TEST(AccentSelector, ValuesMarksAndSliderWithoutNotices) {
  StartControlFonts();
  struct Case {
    bool construct;  // else SetValue on a selector built with 64
    int8_t value;
    const char* marks;
    float slider;
  };
  const Case cases[] = {
      {true, -1, "0010", 127}, {true, 64, "0001", 64}, {false, -2, "0100", 100},
      {false, -3, "1000", 80}, {false, -5, "0000", 0}, {false, 0, "0001", 0},
  };
  for (const Case& c : cases) {
    int changes = 0;
    UIAccentSelector selector(c.construct ? c.value : 64, [&](UIAccentSelector*) { changes++; });
    if (!c.construct) selector.SetValue(c.value);
    EXPECT_EQ(Marks(selector), c.marks) << int(c.value);
    EXPECT_FLOAT_EQ(selector.Slider()->Value(), c.slider) << int(c.value);
    EXPECT_EQ(selector.CurrentValue(), c.value);
    EXPECT_EQ(changes, 0);
  }
}

TEST(AccentSelector, ButtonsAndSliderReport) {
  ControlKit kit(700, 100);
  int changes = 0;
  auto* selector =
      kit.Add(new UIAccentSelector(kAccentStrong, [&](UIAccentSelector*) { changes++; }),
              PRect(0, 0, 680, 40));
  kit.Render();
  auto centre = [](UIView* v) {
    const PRect f = v->Frame();
    return PPoint(f.left + f.Width() / 2, f.top + f.Height() / 2);
  };
  // Weak while strong is chosen, then weak again: it stays chosen.
  for (int i = 0; i < 2; i++) {
    kit.Click(centre(selector->AccentButton(kAccentWeak)));
    EXPECT_EQ(selector->CurrentValue(), kAccentWeak);
    EXPECT_EQ(Marks(*selector), "1000");
    EXPECT_FLOAT_EQ(selector->Slider()->Value(), 80);
  }
  EXPECT_EQ(changes, 2);

  kit.Click(centre(selector->AccentButton(kAccentMedium)));
  EXPECT_EQ(Marks(*selector), "0100");
  EXPECT_FLOAT_EQ(selector->Slider()->Value(), 100);

  // Dragging the slider: velocity on, the value follows, a notice per event.
  UILabeledSlider* slider = selector->Slider();
  const PRect f = slider->Frame();
  const PPoint press(f.left + 1 + 0.5f * f.Width(), f.top + 3);
  changes = 0;
  int values_seen = 0;
  kit.RunHeld(
      press, 1,
      [&](int64_t elapsed) {
        values_seen++;
        kit.window.SetPointer(PPoint(press.x + 10, press.y), 1);
        return elapsed < 60000;
      },
      20000);
  EXPECT_EQ(Marks(*selector), "0001");
  EXPECT_EQ(selector->CurrentValue(), int8_t(slider->Value()));
  EXPECT_GT(selector->CurrentValue(), 60);
  EXPECT_GE(changes, 3);  // press, at least one drag step, release

  // The velocity button takes the slider's whole value.
  slider->SetValue(126.5f, 3);
  kit.Click(centre(selector->AccentButton(kAccentStrong)));
  slider->SetValue(126.5f, 3);
  kit.Click(centre(selector->VelocityButton()));
  EXPECT_EQ(selector->CurrentValue(), 127);
  EXPECT_EQ(Marks(*selector), "0001");

  kit.Render();
  kit.SavePng("accent_selector");
  // The velocity button is drawn in its on state: not the window's colour.
  EXPECT_FALSE(PixelNear(kit.Pixel(int(centre(selector->VelocityButton()).x),
                                   int(selector->VelocityButton()->Frame().top) + 2),
                         0xff202020, 4));
}
