/*
 * Drives UILengthControl, a whole number shown as text such as "2 Bars", by direct stores,
 * simulated drags, wheel turns and scripted typing, and checks its drawn pixels. Values that come
 * in by these routes are held to the bounds, and a counter in change_function shows whether they
 * were reported. Typed values are read through OnLooper, so that work already queued in the window
 * runs before the check.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "tests/ui/support/ControlKit.h"
#include "ui/values/UILengthControl.h"

namespace {

// Runs ask on the window's looper and blocks until the answer arrives. A promise cannot be copied,
// so the lambda holds it by shared pointer; ask must return a value for set_value to take.
template <class F>
auto OnLooper(TestWindow& window, F ask) -> decltype(ask()) {
  auto answer = std::make_shared<std::promise<decltype(ask())>>();
  auto result = answer->get_future();
  window.RunLambda([answer, ask]() { answer->set_value(ask()); });
  return result.get();
}

}  // namespace

TEST(LengthControl, PluralTextsAndBounds) {
  StartControlFonts();
  UILengthControl bars(32, 0, 1, "%d Bar", kLengthPlural);
  struct Case {
    int32_t value;
    const char* text;
    int32_t stored;
  };
  const Case cases[] = {
      {0, "0 Bars", 0},    {1, "1 Bar", 1},
      {32, "32 Bars", 32}, {40, "32 Bars", 32},  // bounds given as (32, 0): still 0..32
      {-1, "0 Bars", 0},
  };
  int changes = 0;
  bars.change_function = [&](UILengthControl*) { changes++; };
  for (const Case& c : cases) {
    bars.SetValue(c.value);
    EXPECT_EQ(bars.Value(), c.stored) << c.value;
    EXPECT_STREQ(bars.ShownText().Text(), c.text) << c.value;
  }
  // Five stores make five calls: 40 is clamped to the 32 already held and still reported.
  EXPECT_EQ(changes, 5);
  // TextFor formats its argument without clamping it, and -1 counts as singular.
  EXPECT_STREQ(bars.TextFor(-1).Text(), "-1 Bar");
  EXPECT_STREQ(bars.TextFor(2).Text(), "2 Bars");
  UILengthControl plain(0, 10, 1, "%d Beat", 0);
  EXPECT_STREQ(plain.TextFor(2).Text(), "2 Beat");
  // A format from outside cannot reach printf unchecked.
  UILengthControl hostile(0, 10, 1, "%s%n", kLengthPlural);
  EXPECT_EQ(hostile.TextFor(3).Length() > 0, true);
}

TEST(LengthControl, DragWheelAndTyping) {
  ControlKit kit;
  auto* bars = kit.Add(new UILengthControl(32, 0, 1, "%d Bar", kLengthPlural), PRect(10, 40, 0, 0));
  kit.Render();
  int changes = 0;
  bars->change_function = [&](UILengthControl*) { changes++; };
  const PPoint inside(bars->Frame().left + 2, bars->Frame().top + 4);

  struct Drag {
    float up;
    int32_t modifiers;
    int32_t expected;
  };
  // From 4, a drag of 10 pixels up gives 6, the same drag with modifier 1 stays at 4, and 40
  // pixels down stops at the bound 0.
  for (const Drag& d : {Drag{10, 0, 6}, Drag{10, 1, 4}, Drag{-40, 0, 0}}) {
    bars->SetValue(4);
    changes = 0;
    kit.RunHeld(
        inside, 1,
        [&](int64_t elapsed) {
          kit.window.SetPointer(PPoint(inside.x, inside.y - d.up), 1);
          return elapsed < 100000;
        },
        10000, d.modifiers);
    EXPECT_EQ(bars->Value(), d.expected) << d.up << " " << d.modifiers;
    // The pointer rests at its new place for the remaining 100 ms of the hold, yet the change is
    // reported once.
    EXPECT_EQ(changes, d.expected == 4 ? 0 : 1);
  }

  bars->SetValue(31);
  kit.WheelAt(inside, 1);
  kit.WheelAt(inside, 1);
  EXPECT_EQ(bars->Value(), 32);
  kit.WheelAt(inside, -1);
  EXPECT_EQ(bars->Value(), 31);
  kit.WheelAt(PPoint(390, 290), 1);  // outside the text
  EXPECT_EQ(bars->Value(), 31);

  struct Typed {
    const char* text;
    bool commit;
    int32_t expected;
  };
  const Typed typed[] = {
      {"40", true, 32},  {"7.9 Bars", true, 7}, {"nan", true, 0}, {"inf", true, 32},
      {"-inf", true, 0}, {"x", true, 0},        {"12", false, 2},
  };
  // A leading number is cut to a whole one, so "7.9 Bars" gives 7; "x" gives 0, and the cancelled
  // "12" leaves the 2 in place.
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.text);
    bars->SetValue(2);
    kit.edits_shown.clear();
    kit.ScriptTextEdit(t.text, t.commit);
    kit.Click(inside, 1, 2);
    ASSERT_EQ(kit.edits_shown.size(), 1u);
    EXPECT_EQ(kit.edits_shown[0].text, "2");  // up to the first blank
    EXPECT_EQ(OnLooper(kit.window, [&] { return bars->Value(); }), t.expected);
  }
}

TEST(LengthControl, DrawnText) {
  ControlKit kit(200, 60);
  auto* bars = kit.Add(new UILengthControl(0, 32, 1, "%d Bar", kLengthPlural), PRect(4, 4, 0, 0));
  bars->SetValue(16);
  kit.Render();
  kit.SavePng("length_control");
  const PRect text = bars->TextRect();
  int light = 0;
  // The background's lowest byte is 0x20, so bytes above 0x80 come from the text strokes.
  for (int y = int(text.top); y < int(text.bottom); y++)
    for (int x = int(text.left); x < int(text.right); x++)
      if ((kit.Pixel(x, y) & 0xff) > 0x80) light++;
  EXPECT_GT(light, 10);
  EXPECT_TRUE(PixelNear(kit.Pixel(190, 50), 0xff202020));
}

TEST(LengthControl, RefusedLockDropsTheTypedValueSilently) {
  ControlKit kit;
  auto* bars = kit.Add(new UILengthControl(0, 32, 1, "%d Bar", kLengthPlural), PRect(4, 4, 0, 0));
  bars->SetValue(4);
  int changes = 0;
  bars->change_function = [&](UILengthControl*) { changes++; };
  // While the locker names this owner, the typed 8 is neither stored nor reported; with the owner
  // back at 0 the same call does both.
  kit.window.Locker().SetOwner(0x7fff0001);
  bars->ApplyEditedText("8", true);
  kit.window.Locker().SetOwner(0);
  EXPECT_EQ(bars->Value(), 4);
  EXPECT_EQ(changes, 0);
  bars->ApplyEditedText("8", true);
  EXPECT_EQ(bars->Value(), 8);
  EXPECT_EQ(changes, 1);
}
