/*
 * Drives number fields of 64-bit integers and doubles by typing, arrows, wheel and drag, then
 * checks the value, the label, the bound variable and how often a change was reported. Field puts
 * one control into a ControlKit window and installs its counting callback last, after the limits,
 * the binding and the first value. Input posted to the looper is waited for with Posted, or with
 * OnLooper, which queues a question behind earlier work. Timed behaviour runs on the window's
 * virtual clock, so the expected times are exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/text/PFontManager.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UISettingNumberField.h"
#include "ui/values/UINumberBox.h"

namespace {

// 160 wide and 24 high. The default places used for clicks, arrows and drags are derived from the
// box this gives.
const PRect kFrame(10, 10, 170, 34);

// Answers on the window's looper, after everything queued before it.
template <class F>
auto OnLooper(TestWindow& window, F ask) -> decltype(ask()) {
  // A promise cannot be copied, so it sits behind a shared pointer that the lambda can copy. The
  // caller blocks in get until the looper has answered, so calling this on the looper itself would
  // wait for ever. The question must return a value, which is why callers with nothing to ask
  // return true.
  auto answer = std::make_shared<std::promise<decltype(ask())>>();
  auto result = answer->get_future();
  window.RunLambda([answer, ask]() { answer->set_value(ask()); });
  return result.get();
}

// A field made the way a creator makes one: limits, format and unit set
// directly, the widest text as label, the variable bound and shown, then
// the changed function (which counts its calls).
template <typename T>
struct Field {
  UISettingNumberField<T>* field = nullptr;
  // The field keeps the address of this variable and the callback captures this, so a Field must
  // stay where it was built for as long as its control can be used.
  T variable = 0;
  int changes = 0;
  std::vector<T> seen;  // the value each changed call saw

  Field(ControlKit& kit, T minimum, T maximum, T step, T increment, const char* format,
        const char* unit, T initial, PRect frame = kFrame) {
    field = new UISettingNumberField<T>(0);
    // The limits, format and unit come before WidestValueText, which builds its text from them,
    // and before SetValue, which clamps to the limits.
    field->minimum = minimum;
    field->maximum = maximum;
    field->step = step;
    field->increment = increment;
    field->format = format;
    field->unit = unit;
    field->SetLabel(field->WidestValueText(), false);
    variable = initial;
    // Binding comes before SetValue so that a clamped value is also written back: an initial 0
    // with a minimum of 64 leaves 64 in the variable.
    field->bound = &variable;
    field->SetValue(variable);
    field->SetChangedFunction([this](UISettingNumberField<T>* f) {
      changes++;
      seen.push_back(f->Value());
    });
    kit.Add(field, frame);
  }
  // Read from the control at each call, so none of these points may be asked for once the field
  // has been deleted.
  PRect Box() const { return field->ContentRect(); }
  PPoint TextPart() const { return PPoint(Box().left + 8, Box().top + Box().Height() / 2); }
  // Three units in from the top and from the bottom, so that in a box 24 high the two points fall
  // well inside the upper and the lower half.
  PPoint UpperArrow() const { return PPoint(Box().right - 4, Box().top + 3); }
  PPoint LowerArrow() const { return PPoint(Box().right - 4, Box().bottom - 3); }
};

}  // namespace

TEST(SettingNumberField, ConstructionAndTheCreatorsSequence) {
  UISettingInt64Field bare(0);
  EXPECT_EQ(bare.Kind(), kButtonKindSpinField);
  EXPECT_EQ(bare.Behavior(), kButtonBoxSpansFrame);
  EXPECT_EQ(bare.Flags() & 0x40000u, 0u) << "the minimum width does not follow the label";
  EXPECT_NE(bare.Flags() & 0x80000u, 0u);
  EXPECT_STREQ(bare.Label(), "100000");
  EXPECT_EQ(bare.OffEdgeColor(), UISettingInt64Field::kRestingEdge);
  EXPECT_EQ(bare.Value(), 0);
  EXPECT_EQ(bare.minimum, 0);
  EXPECT_EQ(bare.maximum, 1);
  EXPECT_STREQ(bare.format.Text(), "%d");
  UISettingDoubleField unformatted(0);
  unformatted.SetValue(0.75);
  EXPECT_EQ(unformatted.Value(), 1.0) << "rounded to the step 1";

  ControlKit kit;
  Field<int64_t> lines(kit, 64, 512, 1, 10, "%d", "lines", 0);
  EXPECT_STREQ(lines.field->Label(), "64 lines");
  EXPECT_EQ(lines.variable, 64) << "the bound variable is written";
  EXPECT_EQ(lines.changes, 0) << "SetValue never reports";

  // The minimum is above the maximum here. The limits still work as a range from 0 to 100, so 150
  // becomes 100 and -3 becomes 0.
  Field<double> reversed(kit, 100, 0, 1, 1, "%.0f", "", 150, PRect(10, 40, 170, 64));
  EXPECT_EQ(reversed.field->Value(), 100);
  reversed.field->SetValue(-3);
  EXPECT_EQ(reversed.field->Value(), 0);
  EXPECT_STREQ(reversed.field->Label(), "0");

  // The minimum can be the widest text: "-100" is wider than the "5" of the maximum.
  Field<int64_t> widest(kit, -100, 5, 1, 1, "%d", "", 0, PRect(10, 70, 170, 94));
  EXPECT_STREQ(widest.field->WidestValueText().Text(), "-100");
}

TEST(SettingNumberField, StepsRoundToTheIncrementFirst) {
  const int64_t top = std::numeric_limits<int64_t>::max();
  const int64_t bottom = std::numeric_limits<int64_t>::min();
  // With an increment of 10, 7 is rounded to 10 and then moved, giving 20 or 0. Near the top end,
  // 9223372036854775804 rounds to ...800, and adding 10 would give ...810, past the largest value
  // ...807, so the result must stop at the end instead of wrapping round.
  struct Case {
    int64_t minimum, maximum, increment, start;
    bool up;
    int64_t expected;
  } cases[] = {
      {0, 100, 10, 7, true, 20},
      {0, 100, 10, 7, false, 0},
      {0, 100, 10, 95, true, 100},            // clamped
      {bottom, top, 10, top - 3, true, top},  // past the 64-bit end: stops there
      {bottom, top, 10, bottom + 3, false, bottom},
  };
  for (const Case& c : cases) {
    // The field is in no window: stepping and updating the label work without one.
    UISettingInt64Field field(0);
    field.minimum = c.minimum;
    field.maximum = c.maximum;
    field.increment = c.increment;
    // The label is compared with every digit of the value, up to the 64-bit ends.
    field.format = "%lld";
    field.SetValue(c.start);
    if (c.up)
      field.StepUp();
    else
      field.StepDown();
    EXPECT_EQ(field.Value(), c.expected) << c.start << (c.up ? " up" : " down");
    EXPECT_STREQ(field.Label(), std::to_string(c.expected).c_str());
  }
}

TEST(SettingNumberField, TypedEntryThroughTheOverlay) {
  // Fractions are cut towards zero, so 1.9 gives 1 and -1.9 gives -1. 16777217 is 2^24 + 1, the
  // first whole number a float cannot hold.
  struct IntCase {
    const char* format;
    const char* text;
    bool commit;
    int64_t expected;
    int changes;
  } int_cases[] = {
      {"%d", "1.9", true, 1, 1},
      {"%d", "-1.9", true, -1, 1},
      {"%d", "16777217", true, 16777217, 1},  // every integer, not its float
      {"%d", " 42 ", true, 42, 1},
      {"%d", "12abc", true, 5, 0},  // refused: the value stays, nothing reported
      {"%d", "", true, 5, 0},
      {"%d", "77", false, 5, 0},   // Escape
      {"%.0p", "50", true, 0, 1},  // 0.5 truncated
  };
  for (const IntCase& c : int_cases) {
    ControlKit kit;
    Field<int64_t> f(kit, -100, 100000000, 1, 1, c.format, "units", 5);
    // The answer is scripted before the click, because the click is what opens the entry.
    kit.ScriptTextEdit(c.text, c.commit);
    kit.Click(f.TextPart());
    kit.Posted();
    SCOPED_TRACE(c.text);
    ASSERT_EQ(kit.edits_shown.size(), 1u);
    // The second character of the format tells the two kinds apart. The p format shows the value
    // times 100, so 5 is offered as "500", and a typed 50 is read back as 0.5. The unit is part of
    // the label but not of the text to edit.
    EXPECT_EQ(kit.edits_shown[0].text, c.format[1] == 'd' ? "5" : "500") << "no unit";
    EXPECT_EQ(f.field->Value(), c.expected);
    // Checked for refused and cancelled entries too: the variable keeps its 5 along with the
    // field.
    EXPECT_EQ(f.variable, c.expected);
    EXPECT_EQ(f.changes, c.changes);
    EXPECT_EQ(f.field->OffEdgeColor(), UISettingInt64Field::kRestingEdge);
  }

  struct DoubleCase {
    const char* format;
    double step;
    const char* text;
    double expected;
    int changes;
  } double_cases[] = {
      {"%.2f", 0.01, "0.1", 0.1, 1},  // the double 0.1, not the float's 0.100000001
      {"%.0p", 0.01, "50", 0.5, 1},
      {"%.3f", 0.001, "0.25x", 0.75, 0},
      {"%.3f", 0.001, "1e400", 0.75, 0},
  };
  // The comparison below is exact, so rounding to the step must not disturb the typed value.
  // "1e400" is beyond the range of a double and is refused just like the trailing x, with no
  // change reported.
  for (const DoubleCase& c : double_cases) {
    ControlKit kit;
    Field<double> f(kit, 0, 1, c.step, c.step, c.format, "", 0.75);
    kit.ScriptTextEdit(c.text, true);
    kit.Click(f.TextPart(), 1, 2);  // any number of clicks opens the entry
    kit.Posted();
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f.field->Value(), c.expected);
    EXPECT_EQ(f.changes, c.changes);
  }
}

TEST(SettingNumberField, TypedValueIsSetOnTheLooperBeforeItIsReported) {
  ControlKit kit;
  Field<double> f(kit, 0, 100, 0.5, 1, "%.1f", "s", 10);
  // An overlay that stays open: the test closes it later from a thread of
  // its own, as the main thread would.
  ControlTextEditDone close;
  uint32_t edge_while_open = 0;
  PRect rect;
  std::string shown;
  SetControlTextEditFunction(
      [&](UIWindowBase*, const PRect& r, const char* text, ControlTextEditDone done) {
        // The colour is taken inside the callback because it lasts only while the entry is being
        // opened; after the click the edge is at rest again.
        edge_while_open = f.field->OffEdgeColor();
        rect = r;
        shown = text;
        // Keeping the callback and returning true leaves the entry open until the test calls
        // close.
        close = std::move(done);
        return true;
      });
  kit.Click(f.TextPart());
  EXPECT_EQ(edge_while_open, UISettingDoubleField::kActiveEdge);
  EXPECT_EQ(f.field->OffEdgeColor(), UISettingDoubleField::kRestingEdge)
      << "back to rest once the overlay is open";
  EXPECT_EQ(shown, "10.0");
  // The frame less 2 pixels at top and bottom, or the text height + 4 when
  // that is taller, centred.
  const PRect frame = f.field->Frame();
  // The frame is 24 high, which leaves 20 after the margins. A text height of up to 16 therefore
  // takes the first branch below.
  const float wanted = PFontManager::TextHeight(nullptr) + 4;
  EXPECT_EQ(rect.left, frame.left);
  EXPECT_EQ(rect.right, frame.right);
  if (frame.Height() - 4 >= wanted) {
    EXPECT_EQ(rect.top, frame.top + 2);
    EXPECT_EQ(rect.bottom, frame.bottom - 2);
  } else {
    EXPECT_EQ(rect.Height(), wanted);
  }
  ASSERT_TRUE(close);

  const std::thread::id looper = OnLooper(kit.window, [] { return std::this_thread::get_id(); });
  std::thread::id reported_on;
  // This replaces the callback that Field installed, so f.changes no longer counts and f.seen is
  // filled here instead.
  f.field->SetChangedFunction([&](UISettingDoubleField* field) {
    reported_on = std::this_thread::get_id();
    f.seen.push_back(field->Value());
  });
  // The entry is closed from a thread that is neither the looper nor the test's own. Joining it
  // first makes sure its result has been handed over before Posted waits for the looper.
  std::thread closer([&] { close(PString("42.5"), true); });
  closer.join();
  kit.Posted();
  EXPECT_EQ(f.field->Value(), 42.5);
  ASSERT_EQ(f.seen.size(), 1u);
  EXPECT_EQ(f.seen[0], 42.5) << "reported after it was set";
  EXPECT_EQ(reported_on, looper);
}

TEST(SettingNumberField, TypedValueForAFieldThatWentAwayIsDropped) {
  ControlKit kit;
  Field<int64_t> f(kit, 0, 100, 1, 1, "%d", "", 3);
  ControlTextEditDone close;
  SetControlTextEditFunction(
      [&](UIWindowBase*, const PRect&, const char*, ControlTextEditDone done) {
        close = std::move(done);
        return true;
      });
  kit.Click(f.TextPart());
  ASSERT_TRUE(close);
  // The field is taken out and deleted under the window lock while the entry is still open. From
  // here on f.field dangles, and only the members of f itself may be read.
  ASSERT_TRUE(kit.window.Lock());
  kit.root->RemoveChild(f.field, false);
  delete f.field;
  kit.window.Unlock();
  // 50 is within the limits, so only the missing field keeps it from being set and reported.
  close(PString("50"), true);
  kit.Posted();
  EXPECT_EQ(f.changes, 0);
  EXPECT_EQ(f.variable, 3);
}

TEST(SettingNumberField, ArrowRepeatOnTheVirtualClock) {
  ControlKit kit;
  Field<int64_t> f(kit, 0, 1000, 1, 1, "%d", "", 0);
  std::vector<int64_t> step_times;
  int64_t last = 0;
  kit.RunHeld(f.UpperArrow(), 1, [&](int64_t elapsed) {
    // The value starts at 0 and moves by 1, so it is also the number of steps taken. Each poll
    // notes the elapsed time once for each step since the last poll.
    for (; last < f.field->Value(); last++) step_times.push_back(elapsed);
    EXPECT_EQ(f.field->spin_highlight, 1);
    // The arrow is held for 2.3 seconds, past the last listed step at 2.05 seconds, so that some
    // steps at the steady rate follow.
    return elapsed < 2300000;
  });
  // At once, then after 200, 190, 180 ... ms; from the sixteenth step on
  // every 50 ms.
  const int64_t expected[] = {0,       200000,  390000,  570000,  740000,  900000,
                              1050000, 1190000, 1320000, 1440000, 1550000, 1650000,
                              1740000, 1820000, 1890000, 1950000, 2000000, 2050000};
  // Ends the test when there are too few steps, since the loop below indexes that many entries.
  ASSERT_GE(step_times.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); i++) EXPECT_EQ(step_times[i], expected[i]) << i;
  for (size_t i = std::size(expected); i < step_times.size(); i++)
    EXPECT_EQ(step_times[i] - step_times[i - 1], 50000) << i;
  EXPECT_EQ(f.field->spin_highlight, 0);
  EXPECT_EQ(f.changes, 1) << "one report, at the release";
  EXPECT_EQ(f.seen[0], f.field->Value());
}

TEST(SettingNumberField, ArrowReleaseReportsOnlyAChange) {
  struct Case {
    int64_t start;
    bool upper;
    int64_t expected;
    int changes;
  } cases[] = {
      {10, true, 10, 0},  // at the limit: nothing changed, nothing reported
      {0, false, 0, 0},
      {5, false, 4, 1},  // one step at once; released before the second
      {5, true, 6, 1},
  };
  for (const Case& c : cases) {
    ControlKit kit;
    Field<int64_t> f(kit, 0, 10, 1, 1, "%d", "", c.start);
    // The second step would come after 200 ms. Releasing at 100 ms leaves exactly the one made at
    // the press.
    kit.RunHeld(
        c.upper ? f.UpperArrow() : f.LowerArrow(), 1,
        [&](int64_t elapsed) {
          // The highlight is 1 for the upper arrow and 2 for the lower one, and it is lit even at
          // a limit where the value cannot move.
          EXPECT_EQ(f.field->spin_highlight, c.upper ? 1 : 2);
          return elapsed < 100000;
        },
        100000);  // coarse clock steps: only the release matters here
    EXPECT_EQ(f.field->Value(), c.expected) << c.start;
    EXPECT_EQ(f.changes, c.changes) << c.start;
    EXPECT_EQ(f.field->spin_highlight, 0);
  }
}

TEST(SettingNumberField, QuickClickOnAnArrowStepsOnce) {
  ControlKit kit;
  Field<double> f(kit, 0, 10, 0.5, 0.5, "%.1f", "", 2);
  // The button is up again by the time the press reaches the field.
  kit.window.SetPointer(f.LowerArrow(), 0);
  // No release is sent in this test. The field has to see from the pointer state that the button
  // is already up, and then step, report and put the arrow out within the press: 2 - 0.5 = 1.5.
  kit.window.RouteMouseDown(f.LowerArrow(), 0, 1, 1);
  EXPECT_EQ(f.field->Value(), 1.5);
  EXPECT_EQ(f.changes, 1);
  EXPECT_EQ(f.field->spin_highlight, 0);
}

TEST(SettingNumberField, WheelStepsReportAndLightTheArrowBriefly) {
  ControlKit kit;
  Field<int64_t> f(kit, 0, 10, 1, 2, "%d", "", 3);
  const PPoint inside = f.Box().Center();
  // Only the sign of the delta counts: 3 takes 4 to 6, the same single increment as 1 would.
  struct Step {
    float delta;
    int64_t expected;
    int32_t highlight;
  } steps[] = {
      {1, 6, 1},              // 3 is first rounded to the increment: 4
      {-1, 4, 2}, {0, 4, 2},  // no step, the last arrow stays lit, still reported
      {3, 6, 1},  {1, 8, 1}, {1, 10, 1}, {1, 10, 1},  // at the limit: reported all the same
  };
  int expected_changes = 0;
  for (const Step& s : steps) {
    kit.WheelAt(inside, s.delta);
    EXPECT_EQ(f.field->Value(), s.expected) << s.delta;
    EXPECT_EQ(f.field->spin_highlight, s.highlight) << s.delta;
    // Exactly one more report for each event, including those that leave the value as it was.
    EXPECT_EQ(f.changes, ++expected_changes);
  }
  kit.WheelAt(PPoint(300, 200), 1);  // outside the field
  EXPECT_EQ(f.changes, expected_changes);

  // The looper is not held up: the arrow goes out on a looper timer once
  // 50 ms have passed on the virtual clock.
  EXPECT_EQ(OnLooper(kit.window, [&] { return f.field->spin_highlight; }), 1);
  kit.window.clock.Advance(40000);
  EXPECT_EQ(OnLooper(kit.window, [&] { return f.field->spin_highlight; }), 1);
  int64_t waited = 40000;
  bool out = false;
  // The looper needs real time to notice that the virtual clock has moved, so after each 10 ms the
  // test asks up to 200 times, yielding in between. The limit of 100 rounds makes an arrow that
  // never goes out a failure, not a hang.
  for (int step = 0; step < 100 && !out; step++) {
    kit.window.clock.Advance(10000);
    waited += 10000;
    for (int i = 0; i < 200 && !out; i++) {
      out = OnLooper(kit.window, [&] { return f.field->spin_highlight == 0; });
      if (!out) std::this_thread::yield();
    }
  }
  EXPECT_TRUE(out);
  EXPECT_GE(waited, 50000);
}

TEST(SettingNumberField, WheelTimerOfARemovedFieldDoesNothing) {
  ControlKit kit;
  Field<double> f(kit, 0, 10, 1, 1, "%.0f", "", 5);
  // This leaves the 50 ms timer of the arrow pending when the field is deleted below.
  kit.WheelAt(f.Box().Center(), 1);
  ASSERT_TRUE(kit.window.Lock());
  kit.root->RemoveChild(f.field, false);
  delete f.field;
  kit.window.Unlock();
  // Let the timer fire; the looper must survive it.
  for (int step = 0; step < 50; step++) {
    // Fifty rounds of 10 ms go well past the timer's 50 ms. The question in each round returns
    // only if the looper is still running.
    kit.window.clock.Advance(10000);
    OnLooper(kit.window, [] { return true; });
  }
  SUCCEED();
}

TEST(SettingNumberField, DragWithAnyButtonButTheLeftOne) {
  ControlKit kit;
  Field<int64_t> f(kit, 0, 1000, 1, 1, "%d", "", 500);
  const PPoint start = f.TextPart();
  // Right 40 px: 0.2 of the range; up 100 px: 0.05; left 300 px: far below.
  const PPoint moves[] = {PPoint(start.x + 40, start.y), PPoint(start.x, start.y - 100),
                          PPoint(start.x + 2, start.y + 1), PPoint(start.x - 300, start.y)};
  // Each move is measured from the press point and the starting 500, not from the move before. One
  // pixel across is worth 0.005 of the range, so 40 px add 200, 2 px add 10 and -300 px would
  // subtract 1500, which is clamped to 0. One pixel up is worth 0.0005, so 100 px add 50.
  const int64_t expected[] = {700, 550, 510, 0};
  std::vector<int64_t> values;
  size_t call = 0;
  kit.RunHeld(
      start, 2,
      [&](int64_t) {
        EXPECT_EQ(f.field->OffEdgeColor(), UISettingInt64Field::kActiveEdge);
        // Each poll first records what the previous move led to and then sets the next one. The
        // first poll has nothing to record; the fifth records the last value and releases the
        // button.
        if (call > 0) values.push_back(f.field->Value());
        if (call >= std::size(moves)) return false;
        kit.window.SetPointer(moves[call++], 2);
        return true;
      },
      20000);
  EXPECT_EQ(values, std::vector<int64_t>(std::begin(expected), std::end(expected)));
  EXPECT_TRUE(kit.edits_shown.empty()) << "no text entry";
  EXPECT_EQ(f.field->OffEdgeColor(), UISettingInt64Field::kRestingEdge);
  EXPECT_EQ(f.changes, 1) << "reported once, at the release";
  EXPECT_EQ(f.variable, 0);
}

TEST(SettingNumberField, LargeIntegerDragKeepsEveryDigit) {
  ControlKit kit;
  // A range of 2^40: a float would keep only 24 bits of these values.
  Field<int64_t> f(kit, 0, int64_t(1) << 40, 1, 1, "%lld", "", (int64_t(1) << 39) + 1);
  const PPoint start = f.TextPart();
  std::vector<int64_t> values;
  size_t call = 0;
  kit.RunHeld(
      start, 2,
      [&](int64_t) {
        // The same order as in the drag above: the second poll reads the effect of 1 px to the
        // right before moving to 1 px up, and the third reads that. The second value again counts
        // from the start, not from the first value.
        if (call == 1) values.push_back(f.field->Value());
        if (call == 0) kit.window.SetPointer(PPoint(start.x + 1, start.y), 2);
        if (call == 1) kit.window.SetPointer(PPoint(start.x, start.y - 1), 2);
        if (call == 2) values.push_back(f.field->Value());
        return ++call < 3;
      },
      20000);
  // start + 0.005 × 2^40 = 549755813889 + 5497558138.88, truncated; then
  // start + 0.0005 × 2^40.
  EXPECT_EQ(values, (std::vector<int64_t>{555253372027, 550305569702}));
}

TEST(SettingNumberField, ReleaseOnlyPutsTheArrowOut) {
  ControlKit kit;
  Field<int64_t> f(kit, 0, 10, 1, 1, "%d", "", 5);
  auto* box = kit.Add(new UINumberBox(0), PRect(10, 50, 170, 74));
  // Both controls are called through their common base, so the same release rule is checked for
  // the setting field and for the plain number box.
  for (UIButton* button : {static_cast<UIButton*>(f.field), static_cast<UIButton*>(box)}) {
    ASSERT_TRUE(kit.window.Lock());
    // The log is emptied first, so that an invalidation found below can only come from this
    // release.
    kit.window.ClearLogs();
    button->MouseUp(PPoint());
    EXPECT_TRUE(kit.window.invalidations.empty()) << "nothing lit, nothing redrawn";
    // The highlight is set by hand because no press comes before this release. That also means the
    // value and the change count must stay untouched.
    button->spin_highlight = 2;
    button->MouseUp(PPoint());
    EXPECT_EQ(button->spin_highlight, 0);
    EXPECT_FALSE(kit.window.invalidations.empty());
    kit.window.Unlock();
  }
  EXPECT_EQ(f.changes, 0);
  EXPECT_EQ(f.field->Value(), 5);
}

TEST(SettingNumberField, DrawsValuesUnitsArrowsAndEdges) {
  ControlKit kit(240, 150);
  // The initial 0 is below the minimum and shows as 64.
  Field<int64_t> lines(kit, 64, 512, 1, 10, "%d", "lines", 0, PRect(10, 10, 170, 34));
  Field<double> percent(kit, 0, 1, 0.001, 0.01, "%.1p", "%", 0.256, PRect(10, 44, 170, 68));
  Field<double> automatic(kit, -5000, 5000, 0.01, 1, "%.Af", "Hz", 99.5, PRect(10, 78, 170, 102));
  Field<int64_t> active(kit, 0, 100, 1, 1, "%d", "ms", 25, PRect(10, 112, 170, 136));
  EXPECT_STREQ(lines.field->Label(), "64 lines");
  EXPECT_STREQ(percent.field->Label(), "25.6 %");
  EXPECT_STREQ(automatic.field->Label(), "99.50 Hz");
  // The states are set directly, without pointer or clock, so that a single picture holds both lit
  // arrows and an active edge.
  percent.field->spin_highlight = 1;
  automatic.field->spin_highlight = 2;
  active.field->SetColors(UISettingInt64Field::kActiveEdge, 1, 0);
  kit.Render();
  kit.SavePng("setting_number_fields");

  // Samples the edge halfway down, away from the corners.
  const auto left_edge = [&](UIButton* field) {
    const PRect r = field->ContentRect();
    return kit.Pixel(int32_t(r.left), int32_t(r.top + r.Height() / 2));
  };
  EXPECT_TRUE(PixelNear(left_edge(lines.field), ResolveControlColor(0xec0000)));
  EXPECT_TRUE(PixelNear(left_edge(active.field), ResolveControlColor(0xed0000)));
  // Inside, the text field's background.
  const PRect r = lines.field->ContentRect();
  // Three pixels in from the corner lies past the edge and before the text.
  EXPECT_TRUE(
      PixelNear(kit.Pixel(int32_t(r.left) + 3, int32_t(r.top) + 3), ResolveControlColor(0xe80000)));
  // The lit upper arrow in the selection colour; the lower one is not.
  const PRect p = percent.field->ContentRect();
  // For a box 24 high, x0 is 19 left of the right edge and mid is 10 below the top. The first
  // sample lies in the upper arrow and the second, 3 pixels lower, in the unlit one, so the test
  // fails if the highlight spreads to both.
  const float x0 = p.right - (p.Height() - 4) + 1;
  const float mid = p.top + std::floor(p.Height() * 0.5f) - 2;
  const uint32_t selection = ResolveControlColor(0xc00000);
  EXPECT_TRUE(PixelNear(kit.Pixel(int32_t(x0) + 3, int32_t(mid)), selection, 8));
  EXPECT_FALSE(PixelNear(kit.Pixel(int32_t(x0) + 3, int32_t(mid) + 3), selection, 8));
}
