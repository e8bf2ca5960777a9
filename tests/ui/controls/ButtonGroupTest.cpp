/*
 * Measures, places, enables and draws groups of buttons made by GroupOf. UpdateSizeLimits is the
 * pass that styles the buttons, wraps them into rows and sets the group's sizes, so the tests read
 * those results only after it; PlaceButtons and Layout then give the buttons their frames.
 * Expected row sizes are built from the measured size of a real button, so they hold for whatever
 * font is loaded. A group that is only measured is deleted by its test, while placing and drawing
 * use a group added to a ControlKit window, which is locked during changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/text/PFontManager.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/detail/UIButtonGroup.h"
#include "ui/controls/UIButtons.h"

namespace {

constexpr int32_t kSegmentBits = kButtonGroupFirst | kButtonGroupMiddle | kButtonGroupLast;

UIButtonGroup* GroupOf(const std::vector<const char*>& labels, int32_t style, bool exclusive,
                       bool exclusive_flags = false, int32_t h_spacing = 0, int32_t v_spacing = 2,
                       float nominal = 400, bool radio_option = false,
                       bool keep_extra_width = true) {
  // The style value holds the wrap mode, 0 to 3, to which look bits such as kButtonGroupCompact
  // are added. The nominal width is where rows wrap when measuring. The caller has to delete the
  // group or hand it on to a window.
  auto* group = new UIButtonGroup(style, exclusive, exclusive_flags, h_spacing, v_spacing, nominal,
                                  radio_option, keep_extra_width);
  for (const char* label : labels) group->AddChild(new UIButton(label, nullptr, nullptr));
  return group;
}

// The unchecked cast holds because GroupOf adds only UIButtons; the index must be that of an
// existing child.
UIButton* ButtonAt(UIView* group, int32_t i) {
  return static_cast<UIButton*>(group->ChildAt(i));
}

// The preferred size every button of one look takes ("Beta" in the plain look).
void ButtonSize(float* w, float* h) {
  // A lone button would not do: the group's size pass styles the button, and look and padding
  // change its size. Fonts must be running before this is called.
  UIButtonGroup* probe = GroupOf({"Beta"}, 1, false, false, 0, 2, 10000);
  probe->UpdateSizeLimits();
  probe->ChildAt(0)->GetPreferredSize(w, h);
  delete probe;
}

}  // namespace

TEST(ButtonGroup, StylesEveryButtonAtEachSizePass) {
  StartControlFonts();
  struct Case {
    const char* name;
    int32_t count;
    bool exclusive, exclusive_flags, radio_option;
    int32_t behavior_before;  // of every button before the pass
    std::vector<int32_t> behaviors;
    uint32_t radio_flags;  // view flags added to each button
  };
  // The pass drops 0x4 but keeps 0x40, so 0x44 becomes 0x41 for a toggle. The position then adds
  // 0x20000 for the first button, 0x40000 for a middle one and 0x80000 for the last. A single
  // button is both first and last and gets two bits.
  const std::vector<Case> cases = {
      {"single toggle", 1, false, false, false, 0x4, {0x1 | 0x20000 | 0x80000}, 0},
      {"toggle keeps 0x40",
       3,
       false,
       false,
       false,
       0x44,
       {0x41 | 0x20000, 0x41 | 0x40000, 0x41 | 0x80000},
       0},
      {"radio", 3, true, false, false, 0x4, {0x20 | 0x20000, 0x20 | 0x40000, 0x20 | 0x80000}, 0x4},
      {"radio, one level down", 2, true, true, false, 0x4, {0x20 | 0x20000, 0x20 | 0x80000}, 0x504},
      {"radio resetting text",
       2,
       true,
       false,
       true,
       0x4,
       {0x100020 | 0x20000, 0x100020 | 0x80000},
       0x4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> labels(size_t(c.count), "Item");
    UIButtonGroup* group =
        GroupOf(labels, 1, c.exclusive, c.exclusive_flags, 0, 2, 400, c.radio_option);
    for (int32_t i = 0; i < c.count; i++) ButtonAt(group, i)->SetBehavior(c.behavior_before);
    // Twice: styling again must not pile up segment bits.
    group->UpdateSizeLimits();
    group->UpdateSizeLimits();
    for (int32_t i = 0; i < c.count; i++) {
      EXPECT_EQ(ButtonAt(group, i)->Behavior(), c.behaviors[size_t(i)]) << "button " << i;
      // The mask picks out the bits this test is about, so other view flags of a button do not
      // matter.
      EXPECT_EQ(ButtonAt(group, i)->Flags() & 0x504u, c.radio_flags) << "button " << i;
    }
    delete group;
  }
}

TEST(ButtonGroup, LooksAndPadding) {
  StartControlFonts();
  // Plain look, keeping the buttons' own extra width.
  UIButtonGroup* plain = GroupOf({"A", "B"}, 1, true);
  plain->UpdateSizeLimits();
  EXPECT_EQ(ButtonAt(plain, 0)->Kind(), kButtonKindPush);
  // Extra width not kept: half the scaled font size.
  UIButtonGroup* padded = GroupOf({"A", "B"}, 1, true, false, 0, 2, 400, false, false);
  padded->UpdateSizeLimits();
  float plain_w, padded_w;
  ButtonAt(plain, 0)->GetPreferredSize(&plain_w, nullptr);
  ButtonAt(padded, 0)->GetPreferredSize(&padded_w, nullptr);
  EXPECT_LT(padded_w, plain_w);
  // The flat selected-text look.
  UIButtonGroup* flat = GroupOf({"A", "B"}, 1 | kButtonGroupFlatSelected, true);
  flat->UpdateSizeLimits();
  EXPECT_EQ(ButtonAt(flat, 1)->Kind(), kButtonKindFlat | kButtonKindPush);
  EXPECT_EQ(ButtonAt(flat, 1)->OffTextColor(), 0xf30000u);
  // Compact: one default line high.
  UIButtonGroup* compact = GroupOf({"A", "B"}, 1 | kButtonGroupCompact, true);
  compact->UpdateSizeLimits();
  float compact_h;
  ButtonAt(compact, 0)->GetPreferredSize(nullptr, &compact_h);
  EXPECT_EQ(compact_h, PFontManager::LineHeight());
  EXPECT_EQ(compact->MeasuredHeight(), compact_h);
  delete plain;
  delete padded;
  delete flat;
  delete compact;
}

TEST(ButtonGroup, SizePassRowsAndMinimumWidths) {
  StartControlFonts();
  float w, h;
  ButtonSize(&w, &h);
  // The first case expects no wrapping at a width of 10, which says something only if a button is
  // wider than that.
  ASSERT_GT(w, 10);
  struct Case {
    const char* name;
    int32_t style;
    int32_t h_spacing;
    // The wrapping width. With 3w - 1 the limit before the third button is 2w - 1, which the row's
    // 2w exceeds, so the button moves down; with 3w the limit is 2w and it stays. A spacing of 4
    // follows each button, the last included, so two buttons take 2w + 8 and the third needs 3w +
    // 8.
    float nominal;
    int32_t rows;
    float preferred_width;
  };
  // Three alike buttons; a row closes once its width exceeds the wrapping
  // width minus the next button's width.
  const std::vector<Case> cases = {
      {"one row never wraps", 0, 0, 10, 1, 3 * w},
      {"exact fit stays in the row", 1, 0, 3 * w, 1, 3 * w},
      {"one unit short wraps", 1, 0, 3 * w - 1, 2, 2 * w},
      {"each row counts one spacing per button", 2, 4, 3 * w + 8, 1, 3 * w + 12},
      {"spacing pushes the third down", 2, 4, 3 * w + 7, 2, 2 * w + 8},
      {"narrow wraps every button", 2, 0, w, 3, w},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIButtonGroup* group =
        GroupOf({"Beta", "Beta", "Beta"}, c.style, true, false, c.h_spacing, 3, c.nominal);
    group->UpdateSizeLimits();
    // The gap of 3 lies only between rows: three rows take 3h + 6.
    const float height = float(c.rows) * h + float(c.rows - 1) * 3;
    float pw, ph, min_h, max_h;
    group->GetPreferredSize(&pw, &ph);
    group->GetSizeLimits(nullptr, nullptr, &min_h, &max_h);
    EXPECT_EQ(group->MeasuredHeight(), height);
    EXPECT_EQ(ph, height);
    EXPECT_EQ(min_h, height);
    EXPECT_EQ(max_h, height);
    EXPECT_EQ(pw, c.preferred_width);
    delete group;
  }

  // Minimum width by wrap mode, over buttons of different widths.
  std::vector<float> mins;
  float sum = 0, largest = 0;
  {
    UIButtonGroup* probe = GroupOf({"A", "Much longer label", "Mid"}, 0, false);
    probe->UpdateSizeLimits();
    for (int32_t i = 0; i < 3; i++) {
      float m;
      probe->ChildAt(i)->GetSizeLimits(&m, nullptr, nullptr, nullptr);
      sum += m;
      largest = std::max(largest, m);
    }
    delete probe;
  }
  // Indexed by wrap mode: the sum, half the sum rounded down, the widest button, and 1. Minimum
  // widths of 20, 81 and 30 would give 131, 65, 81 and 1.
  const float expected[4] = {sum, std::floor(sum / 2), largest, 1};
  for (int32_t mode = 0; mode < 4; mode++) {
    UIButtonGroup* group =
        GroupOf({"A", "Much longer label", "Mid"}, mode, false, false, 0, 2, 2000);
    group->UpdateSizeLimits();
    float min_w;
    group->GetSizeLimits(&min_w, nullptr, nullptr, nullptr);
    EXPECT_EQ(min_w, expected[mode]) << "wrap mode " << mode;
    delete group;
  }
}

TEST(ButtonGroup, PlacingWrapsWhateverTheModeAndAsksAgain) {
  ControlKit kit(600, 200);
  float w, h;
  ButtonSize(&w, &h);
  UIButtonGroup* group = GroupOf({"Beta", "Beta", "Beta"}, 0, true, false, 5, 3, 1000);
  kit.Add(group, PRect(10, 20, 10 + 3 * w + 15, 20 + h));
  ASSERT_TRUE(kit.window.Lock());
  group->UpdateSizeLimits();
  ASSERT_EQ(group->MeasuredHeight(), h);  // mode 0: one row
  // Wide enough: one row, the spacing after each button, nothing to redo.
  // The first placing sees the buttons' old widths, so place twice.
  group->PlaceButtons(3 * w + 10);
  // Before the third button the row holds 2w + 10, and the limit is 3w + 10 - w, the same, so the
  // button still fits. One unit less, as below, sends it to the second row.
  EXPECT_FALSE(group->PlaceButtons(3 * w + 10));
  EXPECT_EQ(group->ChildAt(0)->Frame().LeftTop(), PPoint(10, 20));
  EXPECT_EQ(group->ChildAt(1)->Frame().left, 10 + w + 5);
  EXPECT_EQ(group->ChildAt(2)->Frame().left, 10 + 2 * (w + 5));
  // Too narrow for the third: it goes to a second row and the group asks to
  // be measured again.
  EXPECT_TRUE(group->Layout(3 * w + 9, h));
  EXPECT_EQ(group->ChildAt(2)->Frame().LeftTop(), PPoint(10, 20 + h + 3));
  kit.window.Unlock();
}

TEST(ButtonGroup, EnablingReachesEveryButtonAndDraws) {
  ControlKit kit(300, 80);
  UIButtonGroup* group = GroupOf({"Folders First", "Last", "Among"}, 1, true);
  kit.Add(group, PRect(10, 10, 290, 40));
  ASSERT_TRUE(kit.window.Lock());
  group->UpdateSizeLimits();
  group->Layout(280, 30);
  // One button is on, so both pictures show the on look beside the off look. The window is
  // unlocked again before it renders.
  ButtonAt(group, 1)->SetValue(1);
  kit.window.Unlock();
  kit.Render();
  kit.SavePng("button_group_enabled");

  ASSERT_TRUE(kit.window.Lock());
  group->SetEnabled(false);
  kit.window.Unlock();
  EXPECT_FALSE(group->IsEnabled());
  for (int32_t i = 0; i < 3; i++) EXPECT_FALSE(group->ChildAt(i)->IsEnabled()) << i;
  kit.Render();
  kit.SavePng("button_group_disabled");
  ASSERT_TRUE(kit.window.Lock());
  group->SetEnabled(true);
  kit.window.Unlock();
  for (int32_t i = 0; i < 3; i++) EXPECT_TRUE(group->ChildAt(i)->IsEnabled()) << i;
}
