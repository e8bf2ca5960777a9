/*
 * Tests tempo entry by tapping, wheel, drag and typed text, for a tempo control with a number box
 * and for a separate BPM display. Taps are timed by the window's virtual clock, which the tests
 * advance themselves, so the results don't depend on real time. Both widgets get the same taps and
 * should report changes equally often, though their limits and rounding differ. Further tests
 * cover what a change message carries and whether it goes to the owner window, a callback or a
 * target, and what happens to typed text when the view can't be locked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <vector>

#include "framework/app/PMessage.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/values/UINumberBox.h"
#include "ui/values/UITempoControl.h"

namespace {

// Runs `ask` on the window's looper and blocks until its answer arrives, so a read comes after
// work queued earlier. The promise can't be copied, so it is held by a shared_ptr that the copied
// lambda can carry. Calling this from the looper itself would wait for a job that cannot start.
template <class F>
auto OnLooper(TestWindow& window, F ask) -> decltype(ask()) {
  auto answer = std::make_shared<std::promise<decltype(ask())>>();
  auto result = answer->get_future();
  window.RunLambda([answer, ask]() { answer->set_value(ask()); });
  return result.get();
}

// A press at the point, the pointer moved `up` pixels upwards while held,
// then let go.
void DragBy(ControlKit& kit, PPoint start, float up, int32_t modifiers) {
  kit.RunHeld(
      start, 1,
      [&](int64_t elapsed) {
        // y grows downwards, so moving up subtracts.
        kit.window.SetPointer(PPoint(start.x, start.y - up), 1);
        return elapsed < 100000;
      },
      10000, modifiers);
}

}  // namespace

TEST(TapTempo, SeriesOfTapsOnTheVirtualClockForBothWidgets) {
  struct Case {
    const char* name;
    std::vector<int64_t> gaps_ms;  // before each tap after the first
    int changes;                   // change calls of each widget
    float control;                 // tempo control value after the taps
    float display;                 // display value after the taps
  };
  const Case cases[] = {
      {"five taps 500 ms apart", {500, 500, 500, 500}, 1, 120, 120},
      {"four taps", {500, 500, 500}, 0, 50, 50},
      {"only the span counts", {400, 500, 600, 500}, 1, 120, 120},
      {"sixth tap at 2.4 s", {500, 500, 500, 500, 400}, 2, 126.32f, 126.3158f},
      {"100 ms apart", {100, 100, 100, 100}, 1, 600, 360},
      {"five taps at one instant", {0, 0, 0, 0}, 0, 50, 50},
      {"exactly 3 s keeps counting", {3000, 3000, 3000, 3000}, 1, 20, 20},
      {"a 3.1 s gap needs four more", {500, 500, 500, 500, 3100, 250, 250, 250}, 1, 120, 120},
      {"then the fifth of the new series",
       {500, 500, 500, 500, 3100, 250, 250, 250, 250},
       2,
       240,
       240},
  };
  // A tempo needs five taps and comes from the span of the last five, four intervals. With a sixth
  // tap at 2.4 s the window covers 500 + 500 + 500 + 400 = 1900 ms, or 475 ms a beat, which is
  // 126.3158 BPM. A span of zero gives no tempo. After a gap above 3 s the next tap counts as the
  // first of a new series, so four more are needed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlKit kit;
    auto* control = kit.Add(new UITempoControl("Tempo", 0, 7, nullptr));
    auto* display = kit.Add(new UIBpmDisplay, PRect(10, 100, 120, 120));
    // No series here works out to 50, so a value still at 50 shows that no tempo was set.
    control->SetTempo(50);
    display->SetValue(50);
    int control_changes = 0, display_changes = 0;
    control->change_function = [&](UITempoControl*) { control_changes++; };
    display->change_function = [&](UIBpmDisplay*) { display_changes++; };
    auto tap = [&] {
      control->Tap();
      display->Tap(PPoint());
    };
    tap();
    for (int64_t gap : c.gaps_ms) {
      kit.window.clock.Advance(gap * 1000);
      tap();
    }
    EXPECT_EQ(control_changes, c.changes);
    EXPECT_EQ(display_changes, c.changes);
    EXPECT_FALSE(std::isnan(control->Tempo()));
    EXPECT_FALSE(std::isnan(display->Value()));
    // The tolerance is tight enough to tell the control's 126.32, rounded to two decimals, from
    // the display's 126.3158. At 100 ms a beat the control takes 600 while the display stops at
    // 360.
    EXPECT_NEAR(control->Tempo(), c.control, 0.0001f);
    EXPECT_NEAR(display->Value(), c.display, 0.0001f);
  }
}

TEST(TapTempo, IntervalIsRoundedDownToWholeMicroseconds) {
  TapTempo taps;
  float tempo = 0;
  // The span is 2000003 us, a quarter of it 500000.75. Cut to 500000 it gives exactly 120; the
  // uncut interval gives about 119.9998, too far off for EXPECT_FLOAT_EQ.
  const int64_t times[] = {1000, 501000, 1001000, 1501000, 2001003};
  bool got = false;
  for (int64_t t : times) got = taps.Tap(t, &tempo);
  ASSERT_TRUE(got);
  EXPECT_FLOAT_EQ(tempo, 120);
}

TEST(TempoControl, BoxSizingTextsAndMessages) {
  ControlKit kit;
  struct Case {
    UITempoControl* control;
    const char* sized_on;
  };
  auto* first = kit.Add(new UITempoControl(PRect(), "Tempo", 100, 9, nullptr, nullptr));
  auto* third = kit.Add(new UITempoControl(nullptr, kTempoShortTapLabel), PRect(0, 60, 0, 0));
  // The widest text measured the box; 120 is shown afterwards.
  for (auto [control, widest] : {std::pair{first, "1200.00 BPM"}, {third, "600.00 BPM"}}) {
    EXPECT_STREQ(control->Box()->WidestValueText().Text(), widest);
    EXPECT_STREQ(control->Box()->Label(), "120.00 BPM");
  }
  EXPECT_STREQ(first->TapButton()->Label(), "Tap Tempo");
  EXPECT_STREQ(third->TapButton()->Label(), "Tap");
  EXPECT_EQ(first->Label() != nullptr, true);
  EXPECT_EQ(third->Label(), nullptr);
  kit.Render();
  UITempoControl no_tap(nullptr, kTempoNoTapButton);
  EXPECT_EQ(no_tap.TapButton(), nullptr);

  // A box change carries both items, a tap only the control.
  int calls = 0;
  first->change_function = [&](UITempoControl*) { calls++; };
  first->Box()->ValueChangedByUser();
  for (int i = 0; i < 5; i++) {
    kit.window.clock.Advance(500000);
    const PRect tap = first->TapButton()->Frame();
    kit.Click(PPoint(tap.left + 3, tap.top + 3));
  }
  // One call comes from the box and one from the fifth tap. The taps work out to 120, which the
  // box already shows, yet this still counts as a change.
  EXPECT_EQ(calls, 2);
  const std::vector<PMessage> posted = kit.Posted();
  ASSERT_EQ(posted.size(), 2u);
  void* pointer = nullptr;
  float tempo = 0;
  EXPECT_EQ(posted[0].what, 9u);
  EXPECT_EQ(posted[0].FindPointer("tempocontroller", &pointer), kOk);
  EXPECT_EQ(pointer, first);
  EXPECT_EQ(posted[0].FindFloat("tempo", &tempo), kOk);
  EXPECT_EQ(posted[1].FindPointer("tempocontroller", &pointer), kOk);
  // A receiver of a tap's message finds no "tempo" item and has to ask the control for the value.
  EXPECT_NE(posted[1].FindFloat("tempo", &tempo), kOk);
  EXPECT_FLOAT_EQ(first->Tempo(), 120);
}

TEST(BpmDisplay, WheelDragAndTypedValues) {
  ControlKit kit;
  auto* display = kit.Add(new UIBpmDisplay, PRect(10, 40, 120, 60));
  int changes = 0;
  display->change_function = [&](UIBpmDisplay*) { changes++; };
  EXPECT_STREQ(display->ShownText().Text(), "000.00 BPM");

  struct Wheel {
    float delta, expected;
  };
  // A wheel step adds or takes 1 and then drops the fraction: 121.5 becomes 121 and 119.5 becomes
  // 119.
  for (const Wheel& w : {Wheel{1, 121}, Wheel{-1, 119}}) {
    display->SetValue(120.5f);
    kit.WheelAt(PPoint(20, 50), w.delta);
    EXPECT_FLOAT_EQ(display->Value(), w.expected);
  }
  EXPECT_EQ(changes, 2);

  struct Drag {
    float dy;
    int32_t modifiers;
    float expected;
  };
  // A plain drag moves 0.25 BPM a pixel, so 8 px add 2; with modifier 1 it is 0.05, so 10 px add
  // 0.5.
  for (const Drag& d : {Drag{8, 0, 122}, Drag{10, 1, 120.5f}}) {
    display->SetValue(120);
    DragBy(kit, PPoint(20, 50), d.dy, d.modifiers);
    EXPECT_FLOAT_EQ(display->Value(), d.expected);
  }

  struct Typed {
    const char* text;
    float expected;
  };
  // Results stay within 10 to 360. Text without a number and NaN end at the lower limit instead of
  // keeping the old value, and a unit after the number is ignored.
  for (const Typed& t : {Typed{"400", 360}, Typed{"nan", 10}, Typed{"-inf", 10}, Typed{"x", 10},
                         Typed{"inf", 360}, Typed{"99.5 BPM", 99.5f}}) {
    SCOPED_TRACE(t.text);
    display->SetValue(99.5f);
    kit.edits_shown.clear();
    kit.ScriptTextEdit(t.text, true);
    kit.Click(PPoint(20, 50), 1, 2);
    ASSERT_EQ(kit.edits_shown.size(), 1u);
    EXPECT_EQ(kit.edits_shown[0].text, "99.50");
    EXPECT_FLOAT_EQ(OnLooper(kit.window, [&] { return display->Value(); }), t.expected);
    EXPECT_STREQ(display->ShownText().Text(), display->ValueText().Text());
  }
}

TEST(TempoWidgets, DrawnPngs) {
  ControlKit kit(300, 100);
  auto* control = kit.Add(new UITempoControl("Tempo", 0), PRect(4, 4, 0, 0));
  auto* display = kit.Add(new UIBpmDisplay, PRect(4, 60, 0, 0));
  // Drawn once before the values change, so the second drawing has to replace texts already shown.
  kit.Render();
  display->SetValue(126.32f);
  control->SetTempo(126.32f);
  kit.Render();
  kit.SavePng("tempo_control");
  // The display's text shows light on the dark background.
  const PRect f = display->Frame();
  int light = 0;
  for (int y = int(f.top); y < int(f.bottom); y++)
    for (int x = int(f.left); x < int(f.right); x++)
      if ((kit.Pixel(x, y) & 0xff) > 0x80) light++;
  EXPECT_GT(light, 10);
  const PRect box = control->Box()->Frame();
  EXPECT_GT(box.Width(), 40);
  EXPECT_TRUE(PixelNear(kit.Pixel(2, 90), 0xff202020));
  // The tempo box's own background is no longer the window's.
  EXPECT_FALSE(
      PixelNear(kit.Pixel(int(box.left) + 3, int(box.top + box.Height() / 2)), 0xff202020, 8));
}

TEST(BpmDisplay, RefusedLockDropsTheTypedValueSilently) {
  ControlKit kit;
  auto* display = kit.Add(new UIBpmDisplay, PRect(10, 40, 120, 60));
  display->SetValue(120);
  int changes = 0;
  display->change_function = [&](UIBpmDisplay*) { changes++; };
  // The view lock bound to another thread refuses this one.
  kit.window.Locker().SetOwner(0x7fff0001);
  display->ApplyEditedText("200", true);
  kit.window.Locker().SetOwner(0);
  EXPECT_FLOAT_EQ(display->Value(), 120);
  EXPECT_EQ(changes, 0);
  // The same text is accepted once the lock is free, which shows that the refusal above came from
  // the lock and not from the value.
  display->ApplyEditedText("200", true);
  EXPECT_FLOAT_EQ(display->Value(), 200);
  EXPECT_EQ(changes, 1);
}

namespace {

// Counts the tempo messages delivered to it (user data: an int counter).
bool CountTempoMessage(void* user_data, PMessage* message) {
  void* control = nullptr;
  // The cast is unchecked, so user_data must point to a std::atomic<int>; a plain int won't do.
  if (message->FindPointer("tempocontroller", &control) == kOk && control != nullptr)
    ++*static_cast<std::atomic<int>*>(user_data);
  return true;
}

}  // namespace

TEST(TempoControl, MessagesGoToTheCallbackOrTheTarget) {
  ControlKit kit;
  std::atomic<int> delivered{0};
  auto* with_callback =
      kit.Add(new UITempoControl(PRect(), nullptr, 0, 3, &CountTempoMessage, &delivered));
  TestOwner target;
  auto* with_target = kit.Add(new UITempoControl(nullptr, 0, 4, &target), PRect(0, 60, 0, 0));
  kit.Render();
  with_callback->Box()->ValueChangedByUser();
  with_target->Box()->ValueChangedByUser();
  // A callback or a target takes the place of the owner window, so nothing may arrive here as a
  // second copy.
  const std::vector<PMessage> to_owner = kit.Posted();
  EXPECT_EQ(delivered.load(), 1);
  EXPECT_TRUE(to_owner.empty()) << "neither goes to the owner window";
  const std::vector<PMessage> to_target = target.Messages();
  ASSERT_EQ(to_target.size(), 1u);
  EXPECT_EQ(to_target[0].what, 4u);
}
