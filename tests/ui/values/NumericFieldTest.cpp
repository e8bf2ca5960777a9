/*
 * Checks UINumericField, the number box for unsigned 32-bit values, mainly at the ends of its
 * range, where plain arithmetic would wrap. Field sets a box up in a ControlKit window and counts
 * its change and commit callbacks. Values are then stored, stepped, typed through ApplyText,
 * dragged or repeated by a held arrow, and the tests compare the resulting value, label and
 * counts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/ui/support/ControlKit.h"
#include "ui/values/UINumberBox.h"

namespace {

// A field made the way the date editor makes one, counting its callbacks.
struct Field {
  UINumericField* box;
  int changes = 0;
  int commits = 0;
  // The widest text is taken once range, format and unit are set, since it depends on them. The
  // callbacks follow the initial SetValue, so storing it is not counted.
  Field(ControlKit& kit, int32_t style, uint32_t minimum, uint32_t maximum, uint32_t step,
        const char* format, const char* unit, uint32_t initial) {
    box = new UINumericField(style);
    box->min = minimum;
    box->max = maximum;
    box->rounding_step = step;
    box->increment = 1;
    box->format = format;
    box->unit = unit;
    box->SetLabel(box->WidestValueText(), false);
    box->SetValue(initial);
    box->SetChangeCallback([this](UINumericField*) { changes++; });
    box->SetCommitFunction([this](UINumericField*) { commits++; });
    kit.Add(box, PRect(10, 10, 170, 34));
  }
  PRect Content() const { return box->ContentRect(); }
  PPoint UpperArrow() const { return PPoint(Content().right - 4, Content().top + 3); }
};

}  // namespace

// Storing rounds to the step, clamps into the range (either order) and
// labels; the ends saturate instead of wrapping.
TEST(NumericField, StoringRoundsClampsAndSaturates) {
  ControlKit kit;
  struct Case {
    uint32_t min, max, step, initial;
    int32_t steps;  // arrow steps after storing (negative: down)
    uint32_t expected;
    const char* what;
  };
  // With step 5 the turning point lies between 11 and 12, not at 12.5, so 12 goes up to 15
  // although 10 is nearer.
  const Case cases[] = {
      {0, 100, 5, 11, 0, 10, "11 rounds down to 10"},
      {0, 100, 5, 12, 0, 15, "12 rounds up to 15"},
      {10, 0, 1, 50, 0, 10, "reversed bounds clamp to 0..10"},
      {10, 0, 1, 5, 0, 5, "inside reversed bounds"},
      {0, 59, 1, 0, -1, 0, "a step below 0 stays at 0"},
      {0, 59, 1, 59, 1, 59, "a step above the maximum stays"},
      {5, 59, 1, 5, -3, 5, "stops at a minimum above 0"},
      {0, UINT32_MAX, 1, UINT32_MAX, 1, UINT32_MAX, "the top of 32 bits never wraps"},
      {0, UINT32_MAX, 1, 0, -1, 0, "nor the bottom"},
  };
  for (const Case& c : cases) {
    Field f(kit, 0, c.min, c.max, c.step, "%d", "", c.initial);
    // The sign of steps selects the loop: a positive count enters this one, a negative count the
    // next, and 0 neither.
    for (int32_t i = 0; i < c.steps; i++) f.box->StepUp();
    for (int32_t i = 0; i > c.steps; i--) f.box->StepDown();
    EXPECT_EQ(f.box->Value(), c.expected) << c.what;
  }
  uint32_t bound = 0;
  Field f(kit, 0, 0, UINT32_MAX, 1, "%d", "", 0);
  f.box->bound_variable = &bound;
  // 3000000000 lies above INT32_MAX, so read as signed it would print as -1294967296 under "%d".
  f.box->SetValue(3000000000u);
  EXPECT_EQ(bound, 3000000000u);
  EXPECT_STREQ(f.box->Label(), "3000000000") << "printed unsigned";
}

TEST(NumericField, LabelsPercentAndPluralUnits) {
  ControlKit kit;
  Field percent(kit, 0, 0, 10, 1, "%.0p", "", 1);
  // The percent format shows the value times 100, so a stored 1 reads "100".
  EXPECT_STREQ(percent.box->Label(), "100");
  Field files(kit, kNumberBoxPlural, 0, 10, 1, "%d", "file", 0);
  const char* expected[] = {"0 files", "1 file", "2 files"};
  for (uint32_t v = 0; v < 3; v++) {
    files.box->SetValue(v);
    EXPECT_STREQ(files.box->Label(), expected[v]);
  }
  EXPECT_STREQ(files.box->WidestValueText().Text(), "10 files");
}

// Typed text is read in 64 bits and saturated before the clamp.
TEST(NumericField, TypedEntry) {
  struct Case {
    const char* format;
    const char* text;
    uint32_t min, max;
    uint32_t expected;
  };
  // Percent entries are divided by 100 and cut: 150 gives 1 and 50 gives 0. Wrapped to 32 bits, -5
  // would become a huge number and end at 59, and 4294967296 would become 0; saturating first
  // gives 0 and UINT32_MAX. "abc" counts as 0 and is raised to the minimum 2.
  const Case cases[] = {
      {"%.0p", "150", 0, 10, 1},          {"%.0p", "50", 0, 10, 0},
      {"%d", "-5", 3, 59, 3},             {"%d", "-5", 0, 59, 0},
      {"%d", "5000000000", 0, 59, 59},    {"%d", "4294967295", 0, UINT32_MAX, UINT32_MAX},
      {"%d", "4294967296", 0, UINT32_MAX, UINT32_MAX},
      {"%d", "abc", 2, 9, 2},
  };
  for (const Case& c : cases) {
    ControlKit kit;
    Field f(kit, 0, c.min, c.max, 1, c.format, "", c.min);
    f.box->ApplyText(PString(c.text), true);
    EXPECT_EQ(f.box->Value(), c.expected) << c.format << " " << c.text;
    // The box starts at its minimum, so "-5" leaves the value as it was, and a confirmed entry is
    // still reported and committed.
    EXPECT_EQ(f.changes, 1);
    EXPECT_EQ(f.commits, 1);
  }
  ControlKit kit;
  Field f(kit, 0, 0, 59, 1, "%d", "", 7);
  f.box->ApplyText(PString("30"), false);
  f.box->ApplyText(PString(""), true);
  EXPECT_EQ(f.box->Value(), 7u) << "cancelled or empty: unchanged";
  EXPECT_EQ(f.changes, 0);
}

// Dragging the text look up 10 pixels raises the value by 2.
TEST(NumericField, VerticalDrag) {
  ControlKit kit;
  Field f(kit, kNumberBoxTextLook | kNumberBoxSystemFont, 0, 100, 1, "%d", "", 10);
  const PPoint start(f.box->Frame().left + 2, f.box->Frame().top + 2);
  int call = 0;
  kit.RunHeld(
      start, 1,
      [&](int64_t) {
        if (call++ == 0) {
          // At a quarter of a unit per pixel the drag reaches 12.5, which is stored as 12.
          kit.window.SetPointer(PPoint(start.x, start.y - 10), 1);
          return true;
        }
        return false;
      },
      20000);
  EXPECT_EQ(f.box->Value(), 12u);
  EXPECT_EQ(f.commits, 1);
}

// Holding an arrow steps at once, then after 200, 190, ... down to 50 ms.
TEST(NumericField, ArrowRepeatOnTheVirtualClock) {
  ControlKit kit;
  Field f(kit, 0, 0, 1000, 1, "%d", "", 0);
  std::vector<int64_t> step_times;
  uint32_t last = 0;
  kit.RunHeld(f.UpperArrow(), 1, [&](int64_t elapsed) {
    for (; last < f.box->Value(); last++) step_times.push_back(elapsed);
    return elapsed < 2300000;
  });
  const int64_t expected[] = {0, 200000, 390000, 570000, 740000, 900000};
  // The shortest wait is reached at 2000 ms, with the 17th step, so holding for 2300 ms leaves
  // later steps to compare.
  ASSERT_GE(step_times.size(), 17u);
  for (size_t i = 0; i < std::size(expected); i++) EXPECT_EQ(step_times[i], expected[i]) << i;
  for (size_t i = 17; i < step_times.size(); i++)
    EXPECT_EQ(step_times[i] - step_times[i - 1], 50000) << "never under 50 ms";
  EXPECT_EQ(f.commits, 1);
}
