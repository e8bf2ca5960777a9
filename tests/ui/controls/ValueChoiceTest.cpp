#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/app/PDataItem.h"
#include "tests/ui/controls/ButtonGroupSupport.h"
#include "ui/controls/UIButtons.h"

namespace {

UIValueChoiceInt32* FolderOrder(int32_t flags = kChoiceMenu | kChoiceButtonsOneRow) {
  auto* control = new UIValueChoiceInt32(kChoiceSingleValue, flags);
  control->SetLabel("Sort folders:");
  control->AddChoice("Folders First", 0)
      ->AddChoice("Folders Last", 1)
      ->AddChoice("Folders Among Files", 2);
  return control;
}

float LabelWidth(UIView* label) {
  float w;
  label->GetPreferredSize(&w, nullptr);
  return w;
}

float GroupWidth(UIValueChoiceInt32* control) {
  float w;
  control->ButtonGroup()->GetPreferredSize(&w, nullptr);
  return w;
}

}  // namespace

// At scale 1 and on a HiDPI screen at scale 2.
TEST(ValueChoice, ShowsTheWidestViewThatFitsBesideTheLabel) {
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    StartControlFonts();
    ScreenScale px(scale);
    ControlKit kit(px.Px(900), px.Px(200));
    px.Apply(kit.window);
    UIValueChoiceInt32* control =
        Place(kit, FolderOrder(), PPoint(px.Px(5.0f), px.Px(5.0f)), px.Px(880.0f));
    ASSERT_NE(control->ButtonGroup(), nullptr);
    ASSERT_NE(control->MenuField(), nullptr);
    ASSERT_NE(control->LabelView(), nullptr);
    EXPECT_EQ(control->CheckBox(), nullptr);
    const float label = LabelWidth(control->LabelView());
    const float group = GroupWidth(control);

    EXPECT_EQ(control->ShownView(), UIValueChoiceInt32::kShownGroup);
    EXPECT_EQ(VisibleContent(control), 1);
    EXPECT_EQ(control->Orientation(), 1);
    kit.Render();
    kit.SavePng(px.PngName("value_choice_wide"));

    // Room below the group's width but above the menu field's minimum.
    Relayout(kit, control, label + group - 1);
    EXPECT_EQ(control->ShownView(), UIValueChoiceInt32::kShownMenu);
    EXPECT_TRUE(control->ButtonGroup()->IsHiddenIn(control));
    EXPECT_EQ(VisibleContent(control), 1);
    kit.Render();
    kit.SavePng(px.PngName("value_choice_menu"));

    // Less than 10 beside the label: the label goes above; nothing fits, and
    // the menu field on screen stays the shown view.
    Relayout(kit, control, px.Px(45.0f));
    EXPECT_EQ(control->Orientation(), 2);
    EXPECT_EQ(control->ShownView(), UIValueChoiceInt32::kShownMenu);
    EXPECT_EQ(VisibleContent(control), 1);
    kit.Render();
    kit.SavePng(px.PngName("value_choice_stacked"));
    // It is still refreshed with the control.
    ASSERT_TRUE(kit.window.Lock());
    control->SetValueQuietly(1);
    kit.window.Unlock();
    EXPECT_EQ(ItemMarks(control), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_STREQ(control->MenuField()->Label(), "Folders Last");

    // Wide again: the label returns beside, the buttons show, one view on screen.
    Relayout(kit, control, px.Px(880.0f));
    EXPECT_EQ(control->Orientation(), 1);
    EXPECT_EQ(control->ShownView(), UIValueChoiceInt32::kShownGroup);
    EXPECT_EQ(VisibleContent(control), 1);
    EXPECT_EQ(ButtonValues(control), (std::vector<int32_t>{0, 1, 0}));
  }
}

TEST(ValueChoice, HidingFormHidesTheLabelWhenRoomRunsOut) {
  ControlKit kit(900, 200);
  auto* control = new UIValueChoiceHiding(kChoiceSingleValue, kChoiceMenu | kChoiceButtonsOneRow);
  control->SetLabel("Sort folders:");
  control->AddChoices("Folders First|0|Folders Last|1|Folders Among Files|2");
  Place(kit, control, PPoint(5, 5), 880);
  ASSERT_NE(control->LabelView(), nullptr);
  EXPECT_EQ(control->ShownView(), UIValueChoiceHiding::kShownGroup);
  // Buttons carry the control and their index instead of a message.
  auto* second = static_cast<UIButton*>(control->ButtonGroup()->ChildAt(1));
  EXPECT_EQ(second->Message(), nullptr);
  EXPECT_EQ(second->UserData(), control);
  EXPECT_EQ(second->tag, 1);

  Relayout(kit, control, 45);
  EXPECT_TRUE(control->LabelView()->IsHiddenIn(control));
  EXPECT_EQ(control->Orientation(), 1);
  EXPECT_EQ(VisibleContent(control), 1);
  Relayout(kit, control, 880);
  EXPECT_FALSE(control->LabelView()->IsHiddenIn(control));
  EXPECT_EQ(control->ShownView(), UIValueChoiceHiding::kShownGroup);

  // A click on a button sets the value through the tag.
  kit.Click(Centre(control->ButtonGroup()->ChildAt(2)));
  EXPECT_EQ(control->Value(), 2);
  EXPECT_EQ(ButtonValues(control), (std::vector<int32_t>{0, 0, 1}));
}

TEST(ValueChoice, MarksFollowTheValue) {
  ControlKit kit(900, 300);
  struct Case {
    const char* name;
    int32_t kind;
    int32_t value;
    std::vector<int32_t> marks;
    const char* menu_label;
  };
  const std::vector<Case> cases = {
      {"single value", kChoiceSingleValue, 2, {0, 1, 0}, "Two"},
      {"value among none", kChoiceSingleValue, 7, {0, 0, 0}, "Select"},
      {"bit flags 5", kChoiceBitFlags, 5, {1, 0, 1}, "Select"},
      {"bit flags none", kChoiceBitFlags, 0, {0, 0, 0}, "Select"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Buttons and the menu in two controls, so both are shown.
    auto* buttons = new UIValueChoiceInt32(c.kind, kChoiceButtonsOneRow);
    auto* menu = new UIValueChoiceInt32(c.kind, kChoiceMenu);
    for (auto* control : {buttons, menu}) {
      control->AddChoice("One", 1)->AddChoice("Two", 2)->AddChoice("Four", 4);
      control->SetValueQuietly(c.value);
    }
    Place(kit, buttons, PPoint(5, 5), 400);
    Place(kit, menu, PPoint(5, 60), 400);
    EXPECT_EQ(ButtonValues(buttons), c.marks);
    EXPECT_EQ(ItemMarks(menu), c.marks);
    EXPECT_STREQ(menu->MenuField()->Label(), c.menu_label);
    ASSERT_TRUE(kit.window.Lock());
    kit.root->RemoveAllChildren(false, true);
    kit.window.Unlock();
  }
}

TEST(ValueChoice, UserChoicesByKind) {
  ControlKit kit(900, 300);
  // Kind 3 over 1, 2 and 4 from 5: the second button on gives 7; the third
  // menu item then gives 3.
  auto* bits = new UIValueChoiceInt32(kChoiceBitFlags, kChoiceButtonsOneRow);
  bits->AddChoice("One", 1)->AddChoice("Two", 2)->AddChoice("Four", 4);
  bits->SetValueQuietly(5);
  Place(kit, bits, PPoint(5, 5), 400);
  kit.Click(Centre(bits->ButtonGroup()->ChildAt(1)));
  EXPECT_EQ(bits->Value(), 7);
  EXPECT_EQ(ButtonValues(bits), (std::vector<int32_t>{1, 1, 1}));
  kit.Click(Centre(bits->ButtonGroup()->ChildAt(0)));
  EXPECT_EQ(bits->Value(), 6);

  auto* bit_menu = new UIValueChoiceInt32(kChoiceBitFlags, kChoiceMenu);
  bit_menu->AddChoice("One", 1)->AddChoice("Two", 2)->AddChoice("Four", 4);
  bit_menu->SetValueQuietly(7);
  Place(kit, bit_menu, PPoint(5, 40), 400);
  kit.ChooseIndex(2);
  kit.Click(MenuPoint(bit_menu->MenuField()));
  EXPECT_EQ(bit_menu->Value(), 3);
  EXPECT_EQ(ItemMarks(bit_menu), (std::vector<int32_t>{1, 1, 0}));

  // Kind 1 with a single choice of 8: a toggle, on sets 8, off sets 0.
  auto* single = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceButtonsOneRow);
  single->AddChoice("Eight", 8);
  Place(kit, single, PPoint(5, 80), 400);
  UIView* eight = single->ButtonGroup()->ChildAt(0);
  kit.Click(Centre(eight));
  EXPECT_EQ(single->Value(), 8);
  kit.Click(Centre(eight));
  EXPECT_EQ(single->Value(), 0);

  // Kind 2: each choice keeps its own flag; the value is untouched.
  auto* flags = new UIValueChoiceInt32(kChoiceFlagEach, kChoiceButtonsOneRow);
  flags->AddChoice("A", 1)->AddChoice("B", 2);
  Place(kit, flags, PPoint(5, 120), 400);
  kit.Click(Centre(flags->ButtonGroup()->ChildAt(1)));
  EXPECT_FALSE(flags->ChoiceAt(0)->flag);
  EXPECT_TRUE(flags->ChoiceAt(1)->flag);
  EXPECT_EQ(flags->Value(), 0);

  // Kind 1 menu: the chosen item's value.
  auto* menu = FolderOrder(kChoiceMenu);
  Place(kit, menu, PPoint(5, 160), 400);
  kit.ChooseLabel("Folders Among Files");
  kit.Click(MenuPoint(menu->MenuField()));
  EXPECT_EQ(menu->Value(), 2);
  EXPECT_STREQ(menu->MenuField()->Label(), "Folders Among Files");
  kit.Render();
  kit.SavePng("value_choice_kinds");
}

TEST(ValueChoice, YesNoCheckBox) {
  ControlKit kit(400, 100);
  UIValueChoiceInt32* control = CreateYesNoControl("Show hidden files", "Lists dot files too");
  EXPECT_STREQ(control->HelpText(), "Lists dot files too");
  Place(kit, control, PPoint(5, 5), 380);
  ASSERT_NE(control->CheckBox(), nullptr);
  EXPECT_EQ(control->LabelView(), nullptr);
  EXPECT_EQ(control->ButtonGroup(), nullptr);
  EXPECT_EQ(control->MenuField(), nullptr);
  EXPECT_EQ(control->ShownView(), UIValueChoiceInt32::kShownCheckBox);
  EXPECT_STREQ(control->CheckBox()->Label(), "Show hidden files");

  const std::vector<std::pair<int32_t, int32_t>> shown = {{0, 0}, {1, 1}, {5, 1}};
  for (const auto& [value, on] : shown) {
    ASSERT_TRUE(kit.window.Lock());
    control->SetValueQuietly(value);
    kit.window.Unlock();
    EXPECT_EQ(control->CheckBox()->Value(), on) << "value " << value;
  }
  ASSERT_TRUE(kit.window.Lock());
  control->SetValueQuietly(0);
  kit.window.Unlock();
  kit.Click(Centre(control->CheckBox()));
  EXPECT_EQ(control->Value(), 1);
  kit.Render();
  kit.SavePng("value_choice_yes_no");
  kit.Click(Centre(control->CheckBox()));
  EXPECT_EQ(control->Value(), 0);

  // A null label counts as empty.
  UIValueChoiceInt32* unnamed = CreateYesNoControl(nullptr, nullptr);
  Place(kit, unnamed, PPoint(5, 50), 380);
  ASSERT_NE(unnamed->CheckBox(), nullptr);
  EXPECT_STREQ(unnamed->CheckBox()->Label(), "");
}

TEST(ValueChoice, ChangeFunctionCounts) {
  ControlKit kit(600, 100);
  UIValueChoiceInt32* control = FolderOrder(kChoiceButtonsOneRow);
  std::vector<bool> calls;
  control->SetChangeCallback([&](UIValueChoiceInt32* c, bool flag) {
    EXPECT_EQ(c, control);
    calls.push_back(flag);
  });
  Place(kit, control, PPoint(5, 5), 580);
  ASSERT_TRUE(kit.window.Lock());
  control->SetValueQuietly(1);
  control->SetValueQuietly(2);
  EXPECT_TRUE(calls.empty());
  control->SetValue(1);
  EXPECT_EQ(calls, std::vector<bool>{false});
  control->SetValue(1);  // the same value still counts
  EXPECT_EQ(calls.size(), 2u);
  kit.window.Unlock();
  kit.Click(Centre(control->ButtonGroup()->ChildAt(2)));
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(control->Value(), 2);

  // A replaced function is never called again; an empty one leaves none.
  int32_t second = 0;
  control->SetChangeCallback([&](UIValueChoiceInt32*, bool) { second++; });
  ASSERT_TRUE(kit.window.Lock());
  control->SetValue(0);
  control->SetChangeCallback(nullptr);
  control->SetValue(1);
  kit.window.Unlock();
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(second, 1);
}

TEST(ValueChoice, ChangeFunctionMayDeleteTheControl) {
  // In a window: the page is rebuilt from the change function.
  {
    ControlKit kit(600, 100);
    UIValueChoiceInt32* control = FolderOrder(kChoiceButtonsOneRow | kChoiceMenu);
    control->SetChangeCallback(
        [&kit](UIValueChoiceInt32* c, bool) { kit.root->DeleteChild(c, false); });
    Place(kit, control, PPoint(5, 5), 580);
    kit.Click(Centre(control->ButtonGroup()->ChildAt(1)));
    EXPECT_EQ(kit.root->CountChildren(), 0);
  }
  // Outside any window.
  int32_t variable = 0;
  auto* loose = FolderOrder();
  loose->BindVariable(&variable);
  loose->SetChangeCallback([](UIValueChoiceInt32* c, bool) { delete c; });
  loose->SetValue(2);
  EXPECT_EQ(variable, 2);
}

TEST(ValueChoice, BindingsAndWhereTheValueComesFrom) {
  // Value(): the primary item, else the observed item, else the variable,
  // else the control's own value.
  int32_t variable = 1;
  PDataItem observed(int32_t(2));
  PDataItem primary(int32_t(3));
  auto* control = FolderOrder();
  EXPECT_EQ(control->Value(), 0);
  control->BindVariable(&variable);
  EXPECT_EQ(control->Value(), 1);
  control->BindDataItem(&observed);
  EXPECT_EQ(control->Value(), 2);
  control->SetPrimaryDataItem(&primary);
  EXPECT_EQ(control->Value(), 3);

  // The user's setter writes every binding.
  control->SetValue(2);
  EXPECT_EQ(primary.Int32(), 2);
  EXPECT_EQ(observed.Int32(), 2);
  EXPECT_EQ(variable, 2);

  // The quiet setter stops at the observed item: the variable and the own
  // value keep what they had, yet Value() answers the new value.
  control->SetPrimaryDataItem(nullptr);
  control->SetValueQuietly(1);
  EXPECT_EQ(observed.Int32(), 1);
  EXPECT_EQ(variable, 2);
  EXPECT_EQ(control->Value(), 1);

  // Labels and values.
  EXPECT_STREQ(control->ValueLabel(), "Folders Last");
  EXPECT_STREQ(control->LabelForValue(2), "Folders Among Files");
  EXPECT_EQ(control->LabelForValue(9), nullptr);
  EXPECT_EQ(control->ValueForLabel("Folders First"), 0);
  EXPECT_EQ(control->ValueForLabel(PString("folders first")), -1);

  // A second item replaces the first as the observed one, and destruction
  // leaves no observer behind.
  PDataItem other(int32_t(0));
  EXPECT_EQ(observed.CountObservers(), 1);
  control->BindDataItem(&other);
  EXPECT_EQ(observed.CountObservers(), 0);
  EXPECT_EQ(other.CountObservers(), 1);
  delete control;
  EXPECT_EQ(other.CountObservers(), 0);
  other.SetInt32(2);  // no dangling observer to call
}

TEST(ValueChoice, AnItemWrittenOnAnotherThreadRefreshesOnTheLooper) {
  PDataItem item(int32_t(0));  // outlives the control
  ControlKit kit(600, 100);
  UIValueChoiceInt32* control = FolderOrder(kChoiceButtonsOneRow);
  control->BindDataItem(&item);
  Place(kit, control, PPoint(5, 5), 580);
  EXPECT_EQ(ButtonValues(control), (std::vector<int32_t>{1, 0, 0}));

  // On the thread that holds the window, the refresh comes at once.
  ASSERT_TRUE(kit.window.Lock());
  item.SetInt32(1);
  EXPECT_EQ(ButtonValues(control), (std::vector<int32_t>{0, 1, 0}));
  // Another thread writes while this one holds the window: the buttons must
  // not change under the lock's holder.
  std::thread writer([&item] { item.SetInt32(2); });
  writer.join();
  EXPECT_EQ(ButtonValues(control), (std::vector<int32_t>{0, 1, 0}));
  kit.window.Unlock();
  kit.Posted();  // the looper has run what was queued
  EXPECT_EQ(ButtonValues(control), (std::vector<int32_t>{0, 0, 1}));

  // The user's setter called where the window refuses its lock (bound to
  // the looper): the refresh after the change function runs on the looper.
  int32_t changes = 0;
  control->SetChangeCallback([&](UIValueChoiceInt32*, bool) { changes++; });
  control->BindDataItem(nullptr);  // no observer to refresh on its own
  kit.window.SetLockOwner(kit.window.ThreadId());
  control->SetValue(0);
  kit.Posted();
  kit.window.SetLockOwner(0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ButtonValues(control), (std::vector<int32_t>{1, 0, 0}));
  control->BindDataItem(&item);

  // A refresh queued for a control deleted before it runs does nothing.
  ASSERT_TRUE(kit.window.Lock());
  std::thread late([&item] { item.SetInt32(0); });
  late.join();
  kit.root->DeleteChild(control, false);
  kit.window.Unlock();
  kit.Posted();
}

TEST(ValueChoice, EnablingReachesEveryContentView) {
  ControlKit kit(900, 200);
  UIValueChoiceInt32* control = Place(kit, FolderOrder(), PPoint(5, 5), 880);
  const float narrow = LabelWidth(control->LabelView()) + GroupWidth(control) - 1;
  Relayout(kit, control, narrow);
  ASSERT_EQ(control->ShownView(), UIValueChoiceInt32::kShownMenu);
  ASSERT_TRUE(kit.window.Lock());
  control->SetEnabled(false);
  kit.window.Unlock();
  EXPECT_FALSE(control->MenuField()->IsEnabled());
  // The hidden group follows too, and stays disabled once shown.
  EXPECT_FALSE(control->ButtonGroup()->IsEnabled());
  Relayout(kit, control, 880);
  ASSERT_EQ(control->ShownView(), UIValueChoiceInt32::kShownGroup);
  EXPECT_FALSE(control->ButtonGroup()->IsEnabled());
  EXPECT_FALSE(control->ButtonGroup()->ChildAt(0)->IsEnabled());
  kit.Render();
  kit.SavePng("value_choice_disabled");

  // A rebuild (a new layout of the control) makes its views disabled too.
  ASSERT_TRUE(kit.window.Lock());
  control->RemoveAllChoices();
  control->AddChoice("Only", 0)->AddChoice("Two", 1);
  UIView::InvalidateLayout(control, 0, PPoint());
  kit.window.Unlock();
  Relayout(kit, control, 880);
  EXPECT_EQ(control->ButtonGroup()->CountChildren(), 2);
  EXPECT_FALSE(control->ButtonGroup()->IsEnabled());
  EXPECT_FALSE(control->MenuField()->IsEnabled());
  ASSERT_TRUE(kit.window.Lock());
  control->SetEnabled(true);
  kit.window.Unlock();
  EXPECT_TRUE(control->ButtonGroup()->ChildAt(1)->IsEnabled());
  EXPECT_TRUE(control->MenuField()->IsEnabled());
}

TEST(ValueChoice, MenuLabelsAndChangedChoices) {
  ControlKit kit(600, 200);
  UIValueChoiceInt32* control = FolderOrder(kChoiceMenu);
  control->SetMenuLabel(PString("Choose an order"));
  Place(kit, control, PPoint(5, 5), 580);
  EXPECT_STREQ(control->MenuField()->Label(), "Choose an order");
  // Forgotten after that first refresh.
  ASSERT_TRUE(kit.window.Lock());
  control->SetValueQuietly(1);
  EXPECT_STREQ(control->MenuField()->Label(), "Folders Last");
  // Shown now: set at once.
  control->SetMenuLabel(PString("Custom"));
  EXPECT_STREQ(control->MenuField()->Label(), "Custom");

  // Changed choices rebuild the items at the next refresh, without a new
  // build; a choice made from an item of the old list is ignored.
  control->RemoveAllChoices();
  control->AddChoice("Up", 5)->AddChoice("Down", 6);
  EXPECT_TRUE(control->ChoicesChanged());
  control->SetValueQuietly(6);
  kit.window.Unlock();
  EXPECT_FALSE(control->ChoicesChanged());
  ASSERT_EQ(control->MenuField()->Menu()->CountItems(), 2);
  EXPECT_STREQ(control->MenuField()->Menu()->ItemAt(1)->Label(), "Down");
  EXPECT_EQ(ItemMarks(control), (std::vector<int32_t>{0, 1}));
  kit.ChooseLabel("Up");
  kit.Click(MenuPoint(control->MenuField()));
  EXPECT_EQ(control->Value(), 5);
}

TEST(ValueChoice, ParsesChoiceText) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::pair<std::string, int32_t>> choices;
  };
  const std::vector<Case> cases = {
      {"hex and octal", "a|0x10|b|010", {{"a", 16}, {"b", 8}}},
      {"decimal", "Low|1|High|2", {{"Low", 1}, {"High", 2}}},
      {"trailing label ignored", "Low|1|High", {{"Low", 1}}},
      {"negative and empty label", "|-3|x|7", {{"", -3}, {"x", 7}}},
      {"no bar", "Lonely", {}},
      {"null", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIValueChoiceInt32 control;
    control.AddChoices(c.text);
    EXPECT_TRUE(control.ChoicesChanged());
    ASSERT_EQ(control.CountChoices(), int32_t(c.choices.size()));
    for (size_t i = 0; i < c.choices.size(); i++) {
      EXPECT_STREQ(control.ChoiceAt(int32_t(i))->label.Text(), c.choices[i].first.c_str());
      EXPECT_EQ(control.ChoiceAt(int32_t(i))->value, c.choices[i].second);
      EXPECT_FALSE(control.ChoiceAt(int32_t(i))->flag);
    }
  }
}

TEST(ValueChoice, UnsignedInstanceKeepsTheTopBit) {
  PDataItem item(uint32_t(0));  // outlives the control
  ControlKit kit(600, 100);
  auto* control = new UIValueChoiceUInt32(kChoiceSingleValue, kChoiceButtonsOneRow | 0x400);
  control->AddChoice("Original", 1)->AddChoice("Settings", 0)->AddChoice("Custom:", 0x80000000u);
  control->BindDataItem(&item);
  Place(kit, control, PPoint(5, 5), 580);
  EXPECT_TRUE(control->ButtonGroup()->Style() & kButtonGroupFlatSelected);
  kit.Click(Centre(control->ButtonGroup()->ChildAt(2)));
  EXPECT_EQ(item.UInt32(), 0x80000000u);
  EXPECT_EQ(control->Value(), 0x80000000u);
  EXPECT_EQ(ButtonValues(control), (std::vector<int32_t>{0, 0, 1}));
}
