/*
 * Checks UINumberBox and UIFloatNumberBox from plain storing to full mouse gestures. The first
 * tests set up bare boxes and read back value, label and bound data; the later ones put a box into
 * a ControlKit window through Made, which counts change and commit callbacks. Clicks, holds and
 * wheel turns then run against the window's virtual clock, so repeat times and pauses can be
 * checked exactly. The recurring rule is that a gesture may report several changes but commits
 * once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "framework/app/PDataItem.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/values/UINumberBox.h"

namespace {

// Answers on the window's looper, after everything queued before it.
template <class F>
auto OnLooper(TestWindow& window, F ask) -> decltype(ask()) {
  // The shared pointer keeps the lambda copyable, which a captured promise would not, and keeps
  // the promise alive until the looper has answered.
  auto answer = std::make_shared<std::promise<decltype(ask())>>();
  auto result = answer->get_future();
  window.RunLambda([answer, ask]() { answer->set_value(ask()); });
  return result.get();
}

// A box made the way a builder makes one, counting its change and commit
// calls.
template <class Box, typename T>
struct Made {
  Box* box;
  int changes = 0;
  int commits = 0;
  // Range, steps, format and unit come first because WidestValueText is built from them. The
  // callbacks go in after the initial SetValue, so both counters start at 0 for the test. They
  // capture this, so a Made must stay where it was constructed. It never deletes the box, which is
  // handed to the kit.
  Made(ControlKit& kit, int32_t style, T minimum, T maximum, T quantum, T increment,
       const char* format, const char* unit, T initial, PRect frame = PRect(10, 10, 170, 34)) {
    box = new Box(style);
    box->min = minimum;
    box->max = maximum;
    box->rounding_step = quantum;
    box->increment = increment;
    box->format = format;
    box->unit = unit;
    box->SetLabel(box->WidestValueText(), false);
    box->SetValue(initial);
    box->SetChangeCallback([this](Box*) { changes++; });
    box->SetCommitFunction([this](Box*) { commits++; });
    kit.Add(box, frame);
  }
  PRect Content() const { return box->ContentRect(); }
  // Eight pixels in from the left at half height, well away from the arrows at the right end; a
  // click here opens the text edit.
  PPoint TextPart() const {
    return PPoint(Content().left + 8, Content().top + Content().Height() / 2);
  }
  // Close to the top right corner, so the press lands on the arrow that counts up.
  PPoint UpperArrow() const { return PPoint(Content().right - 4, Content().top + 3); }
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

TEST(NumberBoxes, StoringRoundsClampsAndLabels) {
  StartControlFonts();
  struct Case {
    float min, max, quantum, value, stored;
    const char* format;
    const char* label;
  };
  const Case floats[] = {
      {0, 1000, 0.01f, 119.996f, 120, "%.2f", "120.00"},
      {10, 2000, 1, 5000, 2000, "%.0f", "2000"},
      {2000, 10, 1, 5000, 2000, "%.0f", "2000"},  // either order
      {0, 10, 0, 2.6f, 3, "%.1f", "3.0"},         // quantum 0 counts as 1
      {-5, 5, 1, kNaN, -5, "%.0f", "-5"},         // NaN to the low end
      {-5, 5, 1, kInf, 5, "%.0f", "5"},
      {-5, 5, 1, -kInf, -5, "%.0f", "-5"},
      {-1, 1, 0.5f, -0.2f, 0, "%.1f", "0.0"},  // +0, never -0
  };
  for (const Case& c : floats) {
    UIFloatNumberBox box(0);
    box.min = c.min;
    box.max = c.max;
    box.rounding_step = c.quantum;
    box.format = c.format;
    // No case stores 7, so a bound variable that SetValue failed to write would show.
    float bound = 7;
    box.bound_variable = &bound;
    box.SetValue(c.value);
    EXPECT_FLOAT_EQ(box.Value(), c.stored) << c.value;
    EXPECT_FLOAT_EQ(bound, c.stored);
    EXPECT_STREQ(box.Label(), c.label) << c.value;
    // -0.2 with a step of 0.5 is -0.4 steps, which rounds to a zero that could keep its minus
    // sign. -0 compares equal to 0, so the sign bit is tested by itself.
    if (c.stored == 0) {
      EXPECT_FALSE(std::signbit(box.Value())) << "no -0";
    }
  }
  UINumberBox ints(0);
  ints.min = 10;
  ints.max = 2000;
  ints.SetValue(5000);
  EXPECT_EQ(ints.Value(), 2000);
  ints.rounding_step = 4;
  // With step 4, 1005 is 251.25 steps and goes down to 1004, 1006 is exactly half way and goes up
  // to 1008, and 11 goes up to 12.
  for (auto [value, stored] : {std::pair{1005, 1004}, {1006, 1008}, {11, 12}}) {
    ints.SetValue(value);
    EXPECT_EQ(ints.Value(), stored) << value;
  }
  // A bound data item is written and read back as the value.
  PDataItem item;
  item.SetFloat(0);
  UIFloatNumberBox bound(0);
  bound.max = 10;
  bound.data_item = &item;
  bound.SetValue(4);
  EXPECT_FLOAT_EQ(item.Float(), 4);
  // The item is changed behind the box's back, with no SetValue after it, so Value() has to read
  // the item itself.
  item.SetFloat(6);
  EXPECT_FLOAT_EQ(bound.Value(), 6);
}

TEST(NumberBoxes, UnitsPluralAndCustomTexts) {
  StartControlFonts();
  struct Case {
    int32_t style;
    int32_t value;
    const char* label;
  };
  const Case cases[] = {
      {kNumberBoxPlural, 1, "1 Pixel"},
      {kNumberBoxPlural, 2, "2 Pixels"},
      {kNumberBoxPlural, 0, "0 Pixels"},
      {0, 2, "2 Pixel"},
  };
  for (const Case& c : cases) {
    UINumberBox box(c.style);
    box.max = 10;
    box.unit = "Pixel";
    box.SetValue(c.value);
    EXPECT_STREQ(box.Label(), c.label);
  }
  UIFloatNumberBox real(kNumberBoxPlural);
  real.max = 10;
  real.rounding_step = 0.5f;
  real.format = "%.1f";
  real.unit = "beat";
  real.SetValue(1);
  EXPECT_STREQ(real.Label(), "1.0 beat");
  // The plural follows the number, not its printed digits: 1.0 stays singular and 1.5 takes the s.
  real.SetValue(1.5f);
  EXPECT_STREQ(real.Label(), "1.5 beats");
  EXPECT_STREQ(real.WidestValueText().Text(), "10.0 beats");

  // The custom text goes before the number; a box given only one of the two
  // functions shows its format instead of failing.
  UINumberBox custom(kNumberBoxCustomText);
  custom.max = 100;
  custom.value_to_text = [](int32_t v) { return PString(v == 0 ? "Off " : "On "); };
  custom.SetValue(3);
  EXPECT_STREQ(custom.Label(), "3");
  EXPECT_STREQ(custom.EditText().Text(), "3");
  // With both functions set, the label is the custom text followed by the number, while the edit
  // starts with the custom text alone. Typed text then goes through text_to_value, so "Off"
  // becomes 0 and other text 50.
  custom.text_to_value = [](const PString& text) { return text == "Off" ? 0 : 50; };
  custom.SetValue(3);
  EXPECT_STREQ(custom.Label(), "On 3");
  EXPECT_STREQ(custom.EditText().Text(), "On ");
  custom.ParseText("Off", true);
  EXPECT_EQ(custom.Value(), 0);
  custom.ParseText("anything", true);
  EXPECT_EQ(custom.Value(), 50);
}

TEST(NumberBoxes, IncrementRoundsToTheStepFirst) {
  StartControlFonts();
  UINumberBox box(0);
  box.max = 100;
  box.increment = 5;
  // Before the step, 7 is rounded to 10, a multiple of the increment, although 5 is nearer.
  // Increment therefore ends at 15 and Decrement at 5.
  box.SetValue(7);
  box.Increment();
  EXPECT_EQ(box.Value(), 15);
  box.SetValue(7);
  box.Decrement();
  EXPECT_EQ(box.Value(), 5);
  box.SetValue(0);
  box.Decrement();
  EXPECT_EQ(box.Value(), 0) << "the range holds";
  UINumberBox huge(0);
  huge.min = INT32_MIN;
  huge.max = INT32_MAX;
  huge.increment = 1000;
  // INT32_MAX plus 1000 does not fit into 32 bits, so the step has to stop at the maximum instead
  // of wrapping to a negative value.
  huge.SetValue(INT32_MAX);
  huge.Increment();
  EXPECT_EQ(huge.Value(), INT32_MAX) << "no overflow past the type";
}

TEST(NumberBoxes, TypedEntry) {
  struct Case {
    const char* format;
    const char* text;
    bool confirmed;
    float stored;
    int changes;
  };
  const Case cases[] = {
      {"%.0p", "40", true, 0.4f, 1},   {"%.2f", "12.5", true, 12.5f, 1},
      {"%.2f", "77", false, 0.25f, 0},  // Escape: nothing
      {"%.2f", "", true, 0.25f, 0},    {"%.2f", "abc", true, 0, 1},
      {"%.2f", "nan", true, 0, 1},  // NaN to the low end
      {"%.2f", "inf", true, 100, 1},   {"%.2f", "-inf", true, 0, 1},
  };
  for (const Case& c : cases) {
    // A new kit for each case starts with an empty edits_shown, so the count of one below belongs
    // to this click.
    ControlKit kit;
    Made<UIFloatNumberBox, float> m(kit, 0, 0, 100, 0.01f, 0.01f, c.format, "", 0.25f);
    // The answer is scripted before the click, because the click is what asks for the edit;
    // Posted() afterwards lets the typed value reach the box.
    kit.ScriptTextEdit(c.text, c.confirmed);
    kit.Click(m.TextPart());
    kit.Posted();
    SCOPED_TRACE(c.text);
    ASSERT_EQ(kit.edits_shown.size(), 1u);
    // Index 3 is the conversion letter. Under 'p' the edit works in percent, so 0.25 is offered as
    // "25" and a typed 40 is stored as 0.4.
    EXPECT_EQ(kit.edits_shown[0].text, c.format[3] == 'p' ? "25" : "0.25") << "no unit";
    EXPECT_FLOAT_EQ(m.box->Value(), c.stored);
    EXPECT_EQ(m.changes, c.changes);
    EXPECT_EQ(m.commits, c.changes) << "one commit per typed value";
    EXPECT_EQ(m.box->OffEdgeColor(), UINumberBox::kRestingEdge);
  }
  // An integer box under a percent format truncates; NaN goes to the low end.
  for (auto [text, stored] : {std::pair{"50", 0}, {"250", 2}, {"nan", -3}, {"inf", 9}}) {
    ControlKit kit;
    // "50" percent is 0.5 and is cut to 0, "250" is 2.5 and is cut to 2; nan and inf end at the
    // bounds -3 and 9.
    Made<UINumberBox, int32_t> m(kit, 0, -3, 9, 1, 1, "%.0p", "", 1);
    kit.ScriptTextEdit(text, true);
    kit.Click(m.TextPart());
    kit.Posted();
    EXPECT_EQ(m.box->Value(), stored) << text;
  }
}

TEST(NumberBoxes, TypedValueForABoxThatWentAwayIsDropped) {
  ControlKit kit;
  Made<UINumberBox, int32_t> m(kit, 0, 0, 100, 1, 1, "%d", "", 3);
  int32_t bound = 3;
  m.box->bound_variable = &bound;
  ControlTextEditDone close;
  // Stands in for the text editor: it keeps the done callback and returns true, so the edit counts
  // as open until the test calls close.
  SetControlTextEditFunction(
      [&](UIWindowBase*, const PRect&, const char*, ControlTextEditDone done) {
        close = std::move(done);
        return true;
      });
  kit.Click(m.TextPart());
  ASSERT_TRUE(close);
  ASSERT_TRUE(kit.window.Lock());
  // The box is taken out of the tree and deleted under the window lock while its edit is still
  // open. From here on m.box dangles, and only the counters and the bound variable may be read.
  kit.root->RemoveChild(m.box, false);
  delete m.box;
  kit.window.Unlock();
  // The answer arrives from another thread, after the box is gone; Posted() then runs whatever it
  // queued, so a late store would show in the checks.
  std::thread closer([&] { close(PString("50"), true); });
  closer.join();
  kit.Posted();
  // The edit function is set globally, and the installed lambda refers to the local close, so it
  // must not outlast this test.
  SetControlTextEditFunction(nullptr);
  EXPECT_EQ(m.changes, 0);
  EXPECT_EQ(m.commits, 0);
  EXPECT_EQ(bound, 3);
}

TEST(NumberBoxes, ArrowRepeatOnTheVirtualClockCommitsOnce) {
  for (int32_t style : {0, kNumberBoxContinuous}) {
    ControlKit kit;
    Made<UINumberBox, int32_t> m(kit, style, 0, 1000, 1, 1, "%d", "", 0);
    std::vector<int64_t> step_times;
    int32_t last = 0;
    kit.RunHeld(m.UpperArrow(), 1, [&](int64_t elapsed) {
      // Notes the time once for each unit the value has grown since the last call, so two steps
      // between calls would give two equal times.
      for (; last < m.box->Value(); last++) step_times.push_back(elapsed);
      EXPECT_EQ(m.box->spin_highlight, 1);
      return elapsed < 2300000;
    });
    const int64_t expected[] = {0, 200000, 390000, 570000, 740000, 900000};
    // The waits run 200, 190, ... 50 ms. These 16 waits add up to 2000 ms, so a hold of 2300 ms
    // reaches the shortest wait and leaves further steps to compare from index 17 on.
    ASSERT_GE(step_times.size(), 17u);
    for (size_t i = 0; i < std::size(expected); i++) EXPECT_EQ(step_times[i], expected[i]) << i;
    for (size_t i = 17; i < step_times.size(); i++)
      EXPECT_EQ(step_times[i] - step_times[i - 1], 50000) << "never under 50 ms";
    EXPECT_EQ(m.box->spin_highlight, 0);
    EXPECT_EQ(m.commits, 1) << "one commit per gesture";
    const int steps = int(step_times.size());
    // The continuous box reports one change more than it made steps; the plain box reports one for
    // the whole hold.
    EXPECT_EQ(m.changes, style ? steps + 1 : 1) << "each step only when continuous";
  }
}

TEST(NumberBoxes, VerticalDragInTheTextLook) {
  struct Case {
    bool real;
    const char* format;
    float start;
    float dy;
    int32_t modifiers;
    float expected;
  };
  // Without Shift a pixel is worth a quarter of a shown unit, so 8 pixels make 2. Under a percent
  // format the shown unit is a percent, hence 0.25 to 0.27.
  const Case cases[] = {
      {true, "%.0p", 0.25f, -8, 0, 0.27f},  // 8 px up: 25 + 2 percent
      {false, "%d", 10, -8, 0, 12},         // integer look: +2
      {false, "%d", 10, 9, 0, 7},           // down: floor(10 - 2.25)
      {true, "%.2f", 1, -10, 1, 1.5f},      // Shift: a twentieth per pixel
  };
  for (const Case& c : cases) {
    ControlKit kit;
    const int32_t style = kNumberBoxTextLook | kNumberBoxSystemFont;
    float value = 0;
    int changes = 0, commits = 0;
    PPoint start;
    std::function<void()> hold;
    std::unique_ptr<Made<UIFloatNumberBox, float>> real;
    std::unique_ptr<Made<UINumberBox, int32_t>> integer;
    if (c.real) {
      real = std::make_unique<Made<UIFloatNumberBox, float>>(kit, style, -100.0f, 100.0f, 0.01f,
                                                             1.0f, c.format, "", c.start);
      auto* m = real.get();
      start = PPoint(m->box->Frame().left + 2, m->box->Frame().top + 2);
      // m is captured by value because the pointer's scope ends with this branch, while hold runs
      // after the drag. It copies the results of either box type into the shared variables.
      hold = [&, m] {
        value = m->box->Value();
        changes = m->changes;
        commits = m->commits;
      };
    } else {
      integer = std::make_unique<Made<UINumberBox, int32_t>>(kit, style, -100, 100, 1, 1, c.format,
                                                             "", int32_t(c.start));
      auto* m = integer.get();
      start = PPoint(m->box->Frame().left + 2, m->box->Frame().top + 2);
      hold = [&, m] {
        value = float(m->box->Value());
        changes = m->changes;
        commits = m->commits;
      };
    }
    int call = 0;
    kit.RunHeld(
        start, 1,
        [&](int64_t) {
          // The first call moves the pointer and keeps the button down; the second ends the hold,
          // after the box has had a turn to see the move.
          if (call++ == 0) {
            kit.window.SetPointer(PPoint(start.x, start.y + c.dy), 1);
            return true;
          }
          return false;
        },
        20000, c.modifiers);
    hold();
    EXPECT_NEAR(value, c.expected, 1e-5) << c.format << " " << c.dy;
    EXPECT_GE(changes, 1);
    EXPECT_EQ(commits, 1) << "one commit at the release";
  }
}

namespace {

// Whether some pixel of the rectangle lies near the colour.
bool AnyPixelNear(ControlKit& kit, PRect rect, uint32_t color, int32_t tolerance) {
  // The right and bottom edges are excluded. One matching pixel is enough, since thin text strokes
  // are mostly blended with the background.
  for (int32_t y = int32_t(rect.top); y < int32_t(rect.bottom); y++)
    for (int32_t x = int32_t(rect.left); x < int32_t(rect.right); x++)
      if (PixelNear(kit.Pixel(x, y), color, tolerance)) return true;
  return false;
}

}  // namespace

TEST(NumberBoxes, BothLooksDraw) {
  ControlKit kit(260, 120);
  Made<UINumberBox, int32_t> button(kit, 0, 0, 2000, 1, 1, "%d", "Pixels", 120,
                                    PRect(10, 10, 170, 34));
  Made<UIFloatNumberBox, float> text(kit, kNumberBoxTextLook | kNumberBoxSystemFont, 0, 1, 0.01f,
                                     0.01f, "%.0p", "%", 0.25f, PRect(10, 50, 120, 74));
  Made<UINumberBox, int32_t> hovered(kit, kNumberBoxTextLook, 0, 100, 1, 1, "%d", "", 42,
                                     PRect(10, 84, 120, 108));
  // The hover call is made directly, under the window lock, and before Render, so that the picture
  // holds the hover colour.
  ASSERT_TRUE(kit.window.Lock());
  hovered.box->MouseMoved(PPoint(12, 86), 1, nullptr);
  kit.window.Unlock();
  EXPECT_TRUE(hovered.box->IsHoverMarked());
  EXPECT_STREQ(text.box->Label(), "25 %");
  kit.Render(0xff202020);
  kit.SavePng("number_boxes");

  // The first sample sits on the left edge at half height, the second three pixels inside the top
  // left corner, where the fill shows.
  const PRect r = button.box->ContentRect();
  EXPECT_TRUE(PixelNear(kit.Pixel(int32_t(r.left), int32_t(r.top + r.Height() / 2)),
                        ResolveControlColor(UINumberBox::kRestingEdge)));
  EXPECT_TRUE(
      PixelNear(kit.Pixel(int32_t(r.left) + 3, int32_t(r.top) + 3), ResolveControlColor(0xe80000)));
  // The text look: plain text in the button text colour, no edge or fill;
  // the hovered box in the selection colour.
  const PRect t = text.box->Frame();
  EXPECT_TRUE(AnyPixelNear(kit, t, ResolveControlColor(UINumberBox::kRestingText), 40));
  // Near the bottom right corner the colour given to Render is still there, so the text look
  // painted no fill.
  EXPECT_TRUE(PixelNear(kit.Pixel(int32_t(t.right) - 2, int32_t(t.bottom) - 2), 0xff202020));
  const PRect h = hovered.box->Frame();
  EXPECT_TRUE(AnyPixelNear(kit, h, ResolveControlColor(UINumberBox::kHoverText), 40));
  // Leaving clears the mark.
  ASSERT_TRUE(kit.window.Lock());
  hovered.box->MouseMoved(PPoint(300, 300), 3, nullptr);
  kit.window.Unlock();
  EXPECT_FALSE(hovered.box->IsHoverMarked());
}

TEST(NumberBoxes, WheelCommitsOnceAfterThePause) {
  ControlKit kit;
  Made<UINumberBox, int32_t> m(kit, 0, 0, 10, 1, 2, "%d", "", 3);
  const PPoint inside = m.Content().Center();
  kit.WheelAt(inside, 1);
  EXPECT_EQ(m.box->Value(), 6);  // rounded to the increment (4) first
  EXPECT_EQ(m.box->spin_highlight, 1);
  kit.WheelAt(inside, -1);
  // 6 is already a multiple of 2, so nothing is rounded and one turn back gives 4.
  EXPECT_EQ(m.box->Value(), 4);
  EXPECT_EQ(m.box->spin_highlight, 2);
  EXPECT_EQ(m.changes, 2);
  // A SetValue from code is not reported: changes goes from 2 to 3 by the wheel turn alone.
  m.box->SetValue(0);
  kit.WheelAt(inside, -1);
  EXPECT_EQ(m.box->Value(), 0);
  EXPECT_EQ(m.changes, 3) << "at the minimum still reported";
  // The virtual clock has not been advanced since the turns, so the pause that ends them cannot
  // have passed.
  EXPECT_EQ(OnLooper(kit.window, [&] { return m.commits; }), 0);
  bool committed = false;
  // Moves the clock in steps of 10 ms, up to one second. After each step the looper is asked
  // repeatedly, with a yield between, because it handles the elapsed time on its own thread.
  for (int step = 0; step < 100 && !committed; step++) {
    kit.window.clock.Advance(10000);
    for (int i = 0; i < 200 && !committed; i++) {
      committed = OnLooper(kit.window, [&] { return m.commits > 0; });
      if (!committed) std::this_thread::yield();
    }
  }
  ASSERT_TRUE(committed);
  EXPECT_EQ(OnLooper(kit.window, [&] { return m.commits; }), 1) << "one commit per turn";
  EXPECT_EQ(OnLooper(kit.window, [&] { return m.box->spin_highlight; }), 0);
}

TEST(NumberBoxes, FreeDragWithTheOtherButtons) {
  for (int32_t style : {0, kNumberBoxContinuous, kNumberBoxNoFreeDrag}) {
    ControlKit kit;
    Made<UINumberBox, int32_t> m(kit, style, 0, 1000, 1, 1, "%d", "", 500);
    const PPoint start = m.TextPart();
    // Right 40 px: 0.2 of the range; up 100 px: 0.05; left 300 px: far below.
    const PPoint moves[] = {PPoint(start.x + 40, start.y), PPoint(start.x, start.y - 100),
                            PPoint(start.x - 300, start.y)};
    std::vector<int32_t> values;
    size_t call = 0;
    kit.RunHeld(
        start, 2,
        [&](int64_t) {
          // Each call first records what the previous move led to, so the fourth call takes the
          // third value and then ends the hold.
          if (call > 0) values.push_back(m.box->Value());
          if (call >= std::size(moves)) return false;
          kit.window.SetPointer(moves[call++], 2);
          return true;
        },
        20000);
    SCOPED_TRACE(style);
    if (style == kNumberBoxNoFreeDrag) {
      EXPECT_EQ(m.box->Value(), 500);
      EXPECT_EQ(m.changes, 0);
      EXPECT_EQ(m.commits, 0);
      continue;
    }
    EXPECT_EQ(values, (std::vector<int32_t>{700, 550, 0}));
    EXPECT_EQ(m.box->OffEdgeColor(), UINumberBox::kRestingEdge);
    EXPECT_EQ(m.commits, 1);
    // Three moves give the continuous box four reports, one beyond the moves; the plain box gives
    // one.
    EXPECT_EQ(m.changes, style == kNumberBoxContinuous ? 4 : 1);
    EXPECT_TRUE(kit.edits_shown.empty());
  }
}
