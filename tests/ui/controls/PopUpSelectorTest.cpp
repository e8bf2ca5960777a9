/*
 * Checks how a pop-up selector turns values, items and user input into a selection, a label and
 * notices. The tests up to the format checks call the selector directly and need StartControlFonts
 * before the first selector is constructed. Those after them put it into a ControlKit, which plays
 * presses, wheel turns, menu choices and typed text against a virtual clock. Answers to a menu or
 * text edit are scripted before the press that opens it, and the tests then read back the value,
 * the label and what the kit recorded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/app/PMessage.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/menu/UIMenu.h"

namespace {

// 200 by 24 pixels. TypedValues depends on these numbers, because it expects the text edit at this
// frame inset by 2.
const PRect kFrame(10, 10, 210, 34);

// Copies the item texts in index order, so a whole list can be compared in one expectation.
std::vector<std::string> Texts(const UIPopUpSelector& s) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < s.CountItems(); i++) out.push_back(s.ItemAt(i).text);
  return out;
}

}  // namespace

TEST(PopUpSelector, IntegerRangeAndLabels) {
  StartControlFonts();
  struct Case {
    bool show_sign;
    int32_t start;
    int steps_up;
    int32_t expected;
    const char* label;
  };
  // The range is 0 to 10 with a step of 3, so 9 + 3 = 12 is held at 10 and 1 - 3 = -2 at 0. With
  // show_sign set, zero is also written with a plus.
  const Case cases[] = {
      {false, 9, 1, 10, "Gain: 10"}, {true, 9, 1, 10, "Gain: +10"},
      {false, 1, -1, 0, "Gain: 0"},  {false, 0, -2, 0, "Gain: 0"},  // clamped at the minimum
      {true, 3, -1, 0, "Gain: +0"},
  };
  for (const Case& c : cases) {
    UIPopUpSelector selector("Gain", "G", nullptr, 0, nullptr);
    selector.SetIntRange(0, 10, 3, c.show_sign);
    selector.SetIntValue(c.start);
    // The sign of steps_up picks the direction and its magnitude the number of steps.
    for (int i = 0; i < std::abs(c.steps_up); i++)
      c.steps_up > 0 ? selector.StepUp() : selector.StepDown();
    EXPECT_EQ(selector.IntValue(), c.expected);
    EXPECT_STREQ(selector.Label(), c.label);
  }
}

TEST(PopUpSelector, IntegerItemsMatchValues) {
  StartControlFonts();
  UIPopUpSelector selector("Rate", "R", nullptr, 0, nullptr);
  selector.SetIntRange(0, 20, 1, false);
  selector.AddIntItem("ten", 10);
  selector.SetIntValue(10);
  EXPECT_EQ(selector.SelectedIndex(), 0);
  EXPECT_STREQ(selector.Label(), "Rate: ten");
  // 7 lies in the range but matches no item, so the index becomes -1 and the label falls back to
  // the number. The value is not pulled to the item 10, in contrast to NearestItem, where the
  // choices are added without a range.
  selector.SetIntValue(7);
  EXPECT_EQ(selector.SelectedIndex(), -1);
  EXPECT_STREQ(selector.Label(), "Rate: 7");
}

TEST(PopUpSelector, NearestItem) {
  StartControlFonts();
  struct Case {
    int32_t value, index;
  };
  // Ties go to the earlier item: 15 is as far from 10 as from 20 and selects index 1, and 5
  // selects index 0. Values beyond either end select the end item.
  const Case cases[] = {{12, 1}, {15, 1}, {20, 2}, {-100, 0}, {1000, 2}, {5, 0}};
  for (const Case& c : cases) {
    UIPopUpSelector selector("Step", "S", nullptr, 0, nullptr);
    selector.AddIntChoice("zero", 0, nullptr);
    selector.AddIntChoice("ten", 10, "10!");
    selector.AddIntChoice("twenty", 20, nullptr);
    selector.SetIntValue(c.value);
    EXPECT_EQ(selector.SelectedIndex(), c.index) << c.value;
  }
  UIPopUpSelector labelled("Step", "S", nullptr, 0, nullptr);
  labelled.AddIntChoice("ten", 10, "10!");
  labelled.SetIntValue(10);
  // The third argument of AddIntChoice replaces the item text in the label, so "10!" appears
  // instead of "ten".
  EXPECT_STREQ(labelled.Label(), "Step: 10!");
  // With no items, item 0 is selected.
  UIPopUpSelector empty("Step", "S", nullptr, 0, nullptr);
  empty.SelectNearestFloat(3);
  // The list is still empty here, so an index of 0 does not prove that an item exists.
  EXPECT_EQ(empty.SelectedIndex(), 0);
}

TEST(PopUpSelector, SteppingSkipsSeparators) {
  StartControlFonts();
  UIPopUpSelector selector("Pick", "P", nullptr, 0, nullptr);
  selector.AddIntChoice("first", 1, nullptr);
  selector.AddIntChoice("-", 0, nullptr);
  selector.AddIntChoice("third", 3, nullptr);
  selector.SetIntValue(3);
  // The steps below are only meaningful from the last item, so the test stops here if the start is
  // wrong.
  ASSERT_EQ(selector.SelectedIndex(), 2);
  selector.StepUp();  // without 0x100, up goes toward the start
  EXPECT_EQ(selector.SelectedIndex(), 0);
  // Already at the first item: another step up neither wraps round nor clears the selection.
  selector.StepUp();
  EXPECT_EQ(selector.SelectedIndex(), 0);
  EXPECT_STREQ(selector.Label(), "Pick: first");
  // Passes over the separator at index 1 and goes straight from 0 to 2.
  selector.StepDown();
  EXPECT_EQ(selector.SelectedIndex(), 2);
}

TEST(PopUpSelector, NoteNames) {
  StartControlFonts();
  UIPopUpSelector selector("Note", "N", nullptr, 0, nullptr);
  selector.FillNoteNames(60, 62, 0);
  // Both ends of the range are included, so 60 to 62 gives three items.
  EXPECT_EQ(Texts(selector), std::vector<std::string>({"C4", "C#4/Db4", "D4"}));
  EXPECT_EQ(selector.ItemAt(1).int_value, 61);
  EXPECT_EQ(selector.ValueKind(), 3);
  EXPECT_TRUE(selector.SelectorFlags() & kSelectorAscending);
  struct Case {
    int32_t note, accidentals;
    const char* name;
  };
  // The octave is note / 12 - 1 and the remainder picks the name: 127 / 12 = 10 remainder 7, which
  // gives G9. Accidentals 0 writes both spellings, 1 the sharp and 2 the flat. Notes outside 0 to
  // 127 take the name of the nearer end.
  const Case cases[] = {{0, 0, "C-1"},  {3, 0, "D#-1/Eb-1"}, {3, 1, "D#-1"},
                        {3, 2, "Eb-1"}, {127, 0, "G9"},      {-5, 0, "C-1"},
                        {500, 0, "G9"}, {61, 2, "Db4"},      {70, 0, "A#4/Bb4"}};
  for (const Case& c : cases)
    EXPECT_STREQ(UIPopUpSelector::NoteName(c.note, c.accidentals).Text(), c.name) << c.note;
  // Ranges outside 0 to 127 are clamped.
  selector.FillNoteNames(-10, 300, 1);
  EXPECT_EQ(selector.CountItems(), 128);
  // Shows that filling replaces the old list. Appending to the three earlier items would reach the
  // limit of 128 at note 124, and the last text would be E9.
  EXPECT_EQ(Texts(selector).back(), "G9");
}

TEST(PopUpSelector, CapacityAndNumerals) {
  StartControlFonts();
  UIPopUpSelector selector("Many", "M", nullptr, 0, nullptr);
  for (int i = 0; i < 128; i++) EXPECT_TRUE(selector.AddIntItem("x", i));
  // A full list refuses the item by returning false, and the count stays at 128.
  EXPECT_FALSE(selector.AddIntItem("one too many", 128));
  EXPECT_EQ(selector.CountItems(), 128);
  selector.ClearItems();
  selector.AddFlatRomanDegrees(40);
  // Twelve degrees with a flat and a plain entry each make 24, although 40 was passed.
  EXPECT_EQ(selector.CountItems(), 24);
  EXPECT_STREQ(selector.ItemAt(0).text, "bI");
  // The two values checked fit -(degree + 1) for a plain degree and 100 less for a flat one: XII
  // gives -13 and bI gives -2 - 100 = -102.
  EXPECT_EQ(selector.ItemAt(0).int_value, -102);
  EXPECT_STREQ(selector.ItemAt(23).text, "XII");
  EXPECT_EQ(selector.ItemAt(23).int_value, -13);
  selector.ClearItems();
  selector.AddPitchClassNames(0);
  EXPECT_STREQ(selector.ItemAt(1).text, "C#/Db");
  EXPECT_STREQ(selector.ItemAt(2).text, "D");
  // Long texts are cut to 127 bytes.
  const std::string longer(300, 'a');
  // The twelve pitch class names fill indices 0 to 11, so this text lands at index 12.
  selector.AddIntItem(longer.c_str(), 1);
  EXPECT_EQ(std::string(selector.ItemAt(12).text).size(), 127u);
}

TEST(PopUpSelector, CallerFormats) {
  struct IntCase {
    const char* format;
    int64_t value;
    const char* expected;
  };
  // A format is used only if it holds exactly one integer conversion; width, sign, length modifier
  // and "%%" are kept. The others give the plain number, because handing them to printf with a
  // single integer would be undefined: "%s" would read the value as a pointer, and "%d %d" would
  // read an argument that was never passed.
  const IntCase ints[] = {
      {"%d dB", 5, "5 dB"}, {"%+d", 5, "+5"},       {"%lld", 7, "7"},          {"%hd%%", 9, "9%"},
      {"%s", 3, "3"},       {"%d %d", 3, "3"},      {"no conversion", 4, "4"}, {"%f", 2, "2"},
      {"%x", 255, "ff"},    {"%5d|", 42, "   42|"},
  };
  for (const IntCase& c : ints)
    EXPECT_STREQ(UIPopUpSelector::FormatInt(c.format, c.value).Text(), c.expected) << c.format;
  struct FloatCase {
    const char* format;
    double value;
    const char* expected;
  };
  // The same rule for doubles. "%d" expects an int and "%Lf" a long double, so both fall back to
  // the plain number, as does the empty format.
  const FloatCase floats[] = {
      {"%.2f", 1.5, "1.50"}, {"%g Hz", 440, "440 Hz"}, {"%d", 2.5, "2.5"}, {"%s", 1, "1"},
      {"", 0.25, "0.25"},    {"%.1f %.1f", 1, "1"},    {"%Lf", 1, "1"},
  };
  for (const FloatCase& c : floats)
    EXPECT_STREQ(UIPopUpSelector::FormatFloat(c.format, c.value).Text(), c.expected) << c.format;
  StartControlFonts();
  // With this flag the second argument is the format for the whole label, so no caption is put in
  // front of it.
  UIPopUpSelector selector("Gain", "%d dB", nullptr, kSelectorShortCaptionFormat, nullptr);
  selector.SetIntRange(-10, 10, 1, false);
  selector.SetIntValue(-3);
  EXPECT_STREQ(selector.Label(), "-3 dB");
  UIPopUpSelector floats_selector("Freq", "F", nullptr, 0, nullptr);
  floats_selector.SetFloatRange(0, 1000, 0.5f, "%.1f", false);
  floats_selector.SetFloatValue(12.25f);
  // 12.25 is exact in binary, so "%.1f" meets a true tie and rounds to the even digit, 12.2. The
  // value is also not snapped to the step of 0.5, which would have shown 12.0 or 12.5.
  EXPECT_STREQ(floats_selector.Label(), "Freq: 12.2");
}

TEST(PopUpSelector, ArrowRepeatOnTheVirtualClock) {
  ControlKit kit;
  auto* selector =
      kit.Add(new UIPopUpSelector("Count", "C", nullptr, kSelectorArrows, nullptr), kFrame);
  selector->SetIntRange(0, 1000, 1, false);
  selector->SetIntValue(0);
  const PRect box = selector->ContentRect();
  const PPoint upper(box.right - 5, box.top + 2);
  std::vector<int64_t> step_times;
  int32_t last = 0;
  // RunHeld keeps the button down as long as the function returns true, here for 1.5 s in
  // microseconds. The function samples the value as time passes.
  kit.RunHeld(upper, 1, [&](int64_t elapsed) {
    const int32_t value = selector->IntValue();
    if (value != last) {
      // Records one time per unit gained, so two steps between two samples would show up as two
      // equal times.
      for (int32_t v = last; v < value; v++) step_times.push_back(elapsed);
      last = value;
    }
    EXPECT_EQ(selector->spin_highlight, 1);
    return elapsed < 1500000;
  });
  ASSERT_GE(step_times.size(), 8u);
  // The first step comes at once, then after 400, 200, 190, 180 ms ...
  const int64_t expected[] = {0, 400000, 600000, 790000, 970000, 1140000, 1300000, 1450000};
  for (size_t i = 0; i < 8; i++) EXPECT_EQ(step_times[i], expected[i]) << i;
  EXPECT_EQ(selector->spin_highlight, 0);
}

TEST(PopUpSelector, LowerArrowStepsDownAndNotifiesOnce) {
  ControlKit kit;
  // The callback is a plain function pointer, so its lambda cannot capture a local variable. A
  // static keeps its value between runs in one process, hence the reset below.
  static int calls;
  calls = 0;
  auto* selector = kit.Add(new UIPopUpSelector(
                               "Count", "C", nullptr, kSelectorArrows,
                               +[](UIPopUpSelector*, int32_t argument) { calls++; }),
                           kFrame);
  selector->SetIntRange(0, 100, 1, false);
  // The hold produces about 50 steps, so a much lower start would reach the minimum early and
  // leave too few changes to time.
  selector->SetIntValue(50);
  const PRect box = selector->ContentRect();
  std::vector<int64_t> times;
  int32_t last = 50;
  kit.RunHeld(PPoint(box.right - 5, box.bottom - 2), 1, [&](int64_t elapsed) {
    if (selector->IntValue() != last) {
      times.push_back(elapsed);
      last = selector->IntValue();
    }
    EXPECT_EQ(selector->spin_highlight, 2);
    return elapsed < 4000000;
  });
  // After the waits shrink to 50 ms, steps come every 50 ms.
  ASSERT_GT(times.size(), 40u);
  // The waits fall from 200 to 50 ms in 10 ms steps, so the gaps are constant from index 16 on.
  // Starting at 20 leaves a small margin.
  for (size_t i = 20; i + 1 < times.size(); i++) EXPECT_EQ(times[i + 1] - times[i], 50000);
  // The callback runs once for the whole hold, not once per step.
  EXPECT_EQ(calls, 1);
  EXPECT_LT(selector->IntValue(), 50);
}

TEST(PopUpSelector, WheelSteps) {
  ControlKit kit;
  int changes = 0;
  // This factory takes a callable that may capture, so a local counter is enough here.
  auto* selector = kit.Add(UIPopUpSelector::UIPopUpSelectorWithFunction(
                               "Wheel", "W", nullptr, 0, [&](UIPopUpSelector*) { changes++; }),
                           kFrame);
  selector->SetIntRange(0, 10, 1, false);
  selector->SetIntValue(5);
  const PPoint inside = selector->ContentRect().Center();
  kit.WheelAt(inside, 1);
  EXPECT_EQ(selector->IntValue(), 6);
  EXPECT_EQ(selector->spin_highlight, 1);
  kit.WheelAt(inside, -1);
  EXPECT_EQ(selector->IntValue(), 5);
  kit.WheelAt(inside, 0);  // no step, but still a notice
  EXPECT_EQ(selector->IntValue(), 5);
  EXPECT_EQ(changes, 3);
  // The point lies outside the frame, so neither a step nor a notice follows.
  kit.WheelAt(PPoint(500, 500), 1);
  EXPECT_EQ(changes, 3);
}

TEST(PopUpSelector, ItemMenuBuildsHeadingsAndSeparators) {
  ControlKit kit;
  auto* selector =
      kit.Add(new UIPopUpSelector("Mode", "M", nullptr, kSelectorClickOpensItems, nullptr), kFrame);
  selector->AddIntChoice("-Group", 0, nullptr);
  selector->AddIntChoice("one", 1, nullptr);
  selector->AddIntChoice("-", 0, nullptr);
  selector->AddIntChoice("two", 2, nullptr);
  selector->SetIntValue(2);
  PMessage message(0x73656c21);  // 'sel!'
  selector->SetMessage(&message);
  kit.ChooseLabel("one");
  kit.Click(selector->ContentRect().Center());
  ASSERT_EQ(kit.menus_shown.size(), 1u);
  const auto& shown = kit.menus_shown[0];
  // A leading dash followed by text becomes a disabled heading without the dash, while a lone dash
  // stays a separator. Both keep their place in the list, so "two" is still at index 3.
  EXPECT_EQ(shown.labels, std::vector<std::string>({"Group", "one", "-", "two"}));
  EXPECT_FALSE(shown.enabled[0]);
  EXPECT_TRUE(shown.marked[3]);
  EXPECT_EQ(selector->SelectedIndex(), 1);
  EXPECT_EQ(selector->IntValue(), 1);
  EXPECT_STREQ(selector->Label(), "Mode: one");
  auto posted = kit.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(WhatText(posted[0].what), "sel!");
}

TEST(PopUpSelector, MenuChoiceCallsBackAfterAPause) {
  ControlKit kit;
  static int32_t argument;
  argument = -1;
  auto* menu = new UIMenu();
  menu->AddItem(new UIMenuItem("Red"));
  menu->AddItem(new UIMenuItem("Green"));
  auto* selector =
      kit.Add(new UIPopUpSelector(
                  "Colour", "Col", menu, 0, +[](UIPopUpSelector*, int32_t a) { argument = a; }),
              kFrame);
  kit.ChooseIndex(1);
  // The secondary button opens the free menu; the callback waits 100 ms.
  const int64_t start = kit.window.clock.SystemTime();
  // Returning false at the first sample releases the button at once, so the time measured below
  // comes from the pause and not from a long press.
  kit.RunHeld(selector->ContentRect().Center(), 2, [](int64_t) { return false; });
  EXPECT_EQ(argument, 1);
  EXPECT_GE(kit.window.clock.SystemTime() - start, 100000);
  // The control shows the short caption here, while the menu entries carry the long one.
  EXPECT_STREQ(selector->Label(), "Col: Green");
  EXPECT_EQ(selector->MenuIndex(), 1);
  // The entries were prefixed with the caption once.
  EXPECT_STREQ(menu->ItemAt(0)->Label(), "Colour: Red");
  EXPECT_TRUE(menu->ItemAt(1)->IsMarked());
}

TEST(PopUpSelector, TypedValues) {
  struct Case {
    const char* typed;
    bool commit;
    int32_t expected;
  };
  // Typed numbers follow the C prefixes: "0x10" is hexadecimal 16 and "010" octal 8. An empty
  // commit and a cancelled edit both leave the old value 5.
  const Case cases[] = {
      {"0x10", true, 16}, {"010", true, 8}, {"42", true, 42}, {"", true, 5}, {"99", false, 5}};
  for (const Case& c : cases) {
    // A new kit for each row keeps edits_shown at one entry.
    ControlKit kit;
    auto* selector = kit.Add(new UIPopUpSelector("Value", "V", nullptr, 0, nullptr), kFrame);
    selector->SetIntRange(0, 100, 1, false);
    selector->SetIntValue(5);
    kit.ScriptTextEdit(c.typed, c.commit);
    kit.Click(selector->ContentRect().Center());
    ASSERT_EQ(kit.edits_shown.size(), 1u);
    // The edit opens with the whole label, caption included, and not just the number.
    EXPECT_EQ(kit.edits_shown[0].text, "Value: 5");
    EXPECT_EQ(kit.edits_shown[0].rect, PRect(12, 12, 208, 32));
    EXPECT_EQ(selector->IntValue(), c.expected) << c.typed;
  }
}

TEST(PopUpSelector, Snapshot) {
  ControlKit kit(240, 80);
  auto* a = kit.Add(new UIPopUpSelector("Octave", "O", nullptr, kSelectorArrows, nullptr),
                    PRect(10, 10, 220, 34));
  a->SetIntRange(-2, 8, 1, true);
  a->SetIntValue(3);
  // Set directly, so the highlighted arrow is drawn without simulating a held press.
  a->spin_highlight = 1;
  auto* b = kit.Add(new UIPopUpSelector("Note", "N", nullptr, kSelectorArrows, nullptr),
                    PRect(10, 44, 220, 68));
  b->FillNoteNames(60, 72, 0);
  b->SetIntValue(61);
  kit.Render();
  // The picture is only saved for viewing; the label below is the one thing this test asserts.
  kit.SavePng("popup_selectors");
  EXPECT_STREQ(b->Label(), "Note: C#4/Db4");
}
