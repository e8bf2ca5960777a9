/*
 * Checks number boxes by setting their public fields and then calling SetValue, which rounds,
 * clamps, rebuilds the label and writes the result to a bound variable or data item. Changes to
 * the fields count from the next call that uses them, so the tests set the range, step, unit and
 * format first. CreateIntNumberBox does the binding and the first clamp in one step. The last test
 * is about the lifetime of what a PBoundValue's function objects capture.
 */
#include <gtest/gtest.h>

#include <memory>

#include "framework/app/PArchivable.h"
#include "framework/app/PDataItem.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/values/UINumberBox.h"
#include "ui/view/UIPreferenceControls.h"

// The label starts as a fixed text that doesn't match the value 0; it follows the value only after
// SetValue.
TEST(NumberBox, StartsAsTheLeastFormDescribes) {
  StartControlFonts();
  UINumberBox box(0);
  EXPECT_EQ(box.min, 0);
  EXPECT_EQ(box.max, 1);
  EXPECT_EQ(box.rounding_step, 1);
  EXPECT_EQ(box.increment, 1);
  EXPECT_EQ(box.IntValue(), 0);
  EXPECT_STREQ(box.format.Text(), "%d");
  EXPECT_STREQ(box.unit.Text(), "");
  EXPECT_STREQ(box.Label(), "100000");
  EXPECT_FALSE(box.HasChangeCallback());
}

// Rounding goes to the nearest step, with halves away from zero: at step 10, 14 gives 10, 15 gives
// 20 and -15 gives -20. Clamping comes second, so a result at the edge of the range need not be a
// multiple of the step.
TEST(NumberBox, SetValueRoundsToTheStepThenClamps) {
  StartControlFonts();
  struct Case {
    int32_t min, max, step, value, expected;
  };
  const Case cases[] = {
      {-100, 100, 10, 14, 10},   {-100, 100, 10, 15, 20}, {-100, 100, 10, -14, -10},
      {-100, 100, 10, -15, -20}, {-100, 100, 0, 37, 37},  // a step of 0 counts as 1
      {-100, 100, 5, 7, 10},  // remainder 2 is not below 5 / 2 rounded down
      {-100, 100, 5, 6, 5},      {0, 100, 1, 250, 100},   {0, 100, 1, -3, 0},
      {10, 2, 1, 0, 2},          {10, 2, 1, 50, 10},  // the range may be reversed
      {0, 95, 10, 96, 95},                            // rounded up to 100, then clamped
  };
  for (const auto& c : cases) {
    UINumberBox box(0);
    box.min = c.min;
    box.max = c.max;
    box.rounding_step = c.step;
    // No case expects 12345, so a missing write to the variable would show.
    int32_t variable = 12345;
    box.bound_variable = &variable;
    box.SetValue(c.value);
    EXPECT_EQ(box.IntValue(), c.expected) << c.value << " step " << c.step;
    EXPECT_EQ(variable, c.expected);
  }
}

TEST(NumberBox, LabelsWithFormatAndUnitAndTheWidestText) {
  StartControlFonts();
  UINumberBox box(0);
  box.min = -5;
  box.max = 100;
  box.unit.SetTo("ms");
  box.SetValue(42);
  // The unit is joined with a space; once it is empty below, the label has no trailing space.
  EXPECT_STREQ(box.Label(), "42 ms");
  EXPECT_STREQ(box.WidestValueText().Text(), "100 ms");
  // The widest text is worked out from the current limits on each call; no SetValue is needed
  // after changing min.
  box.min = -1000;
  EXPECT_STREQ(box.WidestValueText().Text(), "-1000 ms") << "the min's text is longer";
  box.unit.SetTo("");
  box.format.SetTo("%05d");
  box.SetValue(7);
  EXPECT_STREQ(box.Label(), "00007");
  // A stored format that is not one int conversion goes through the value
  // format language and never reaches printf as it stands.
  box.format.SetTo("%s%n");
  box.SetValue(8);
  EXPECT_STRNE(box.Label(), "%s%n");
  UINumberBox quiet(1);
  quiet.max = 10;
  quiet.SetValue(3);
  EXPECT_STREQ(quiet.Label(), "3") << "every style shows its value";
  PDataItem item;
  item.SetInt32(0);
  int notified = 0;
  // A data item is a second target beside the bound variable, and SetValue writes the 4 into it.
  quiet.data_item = &item;
  quiet.SetValue(4);
  EXPECT_EQ(item.Int32(), 4);
  (void)notified;
}

TEST(NumberBox, SecondChangeCallbackReplacesTheFirst) {
  StartControlFonts();
  UINumberBox box(0);
  int first = 0, second = 0;
  // There is one callback slot: a new function pushes out the old one, and null empties it, after
  // which a user change calls nothing.
  box.SetChangeCallback([&](UINumberBox*) { first++; });
  box.ValueChangedByUser();
  box.SetChangeCallback([&](UINumberBox* b) {
    EXPECT_EQ(b, &box);
    second++;
  });
  box.ValueChangedByUser();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  box.SetChangeCallback(nullptr);
  box.ValueChangedByUser();
  EXPECT_EQ(second, 1);
}

TEST(CreateIntNumberBox, BindsClampsAndMeasuresOnTheWidestText) {
  StartControlFonts();
  {
    // 250 lies above the range, so creation alone clamps it to 100 and stores that in the caller's
    // variable.
    int32_t variable = 250;
    std::unique_ptr<UINumberBox> box(
        CreateIntNumberBox(&variable, 0, 100, 1, 1, "%d", nullptr, "The volume"));
    EXPECT_EQ(variable, 100) << "written back at once";
    EXPECT_EQ(box->IntValue(), 100);
    EXPECT_STREQ(box->Label(), "100");
    EXPECT_STREQ(box->HelpText(), "The volume");
    float min_w, max_w, min_h, max_h;
    box->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
    float w, h;
    box->GetPreferredSize(&w, &h);
    // Minimum and maximum height both equal the preferred height, so the box cannot stretch
    // vertically.
    EXPECT_EQ(min_h, h) << "the height follows the preferred height";
    EXPECT_EQ(max_h, h);
  }
  {
    int32_t variable = 0;
    std::unique_ptr<UINumberBox> box(CreateIntNumberBox(&variable, 10, 2, 1, 1, "%d", "", ""));
    EXPECT_EQ(variable, 2) << "the reversed range is 2 to 10";
  }
  {
    // With no variable to read, the label shows the longer limit text, "-1000 px" rather than "50
    // px", until the first SetValue.
    std::unique_ptr<UINumberBox> box(
        CreateIntNumberBox(nullptr, -1000, 50, 1, 5, "%d", "px", nullptr));
    EXPECT_STREQ(box->Label(), "-1000 px") << "without a variable: the widest text";
    EXPECT_EQ(box->increment, 5);
    box->SetValue(20);
    EXPECT_STREQ(box->Label(), "20 px");
  }
}

TEST(BoundValue, ReleasingEmptyAndFilledFunctionObjects) {
  auto empty = std::make_unique<PBoundValue>();
  empty.reset();  // nothing but the record goes
  auto shared = std::make_shared<int>(0);
  // The weak pointer watches without owning. The test and the three captures make four owners;
  // resetting shared leaves three, and destroying the record must drop them all.
  std::weak_ptr<int> watch = shared;
  auto filled = std::make_unique<PBoundValue>();
  filled->check = [shared] { return true; };
  filled->extra = [shared] {};
  filled->change = [shared](int32_t) {};
  shared.reset();
  EXPECT_FALSE(watch.expired());
  filled.reset();
  EXPECT_TRUE(watch.expired()) << "every function object let go of its target";
}
