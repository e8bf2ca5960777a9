/*
 * Drives two controls that show entries as buttons and checks their geometry, selection, posted
 * messages and handling of labels. The clicking tests put the control into a ControlKit at a known
 * frame, aim at points worked out from cell width, gap and marker width, and then read back the
 * selection and, in some, the messages or menus. The measuring and label tests build the controls
 * on the stack with no window. Where an entry has a data pointer it points into g_data, so that a
 * stored or posted pointer tells which entry it belongs to.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/app/PMessage.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"

namespace {

constexpr uint32_t kSelect = 0x73656c65;   // 'sele'
constexpr uint32_t kRelease = 0x72656c65;  // 'rele'

// Only the addresses matter; the values are never read. Twenty elements also serve the case with
// 30 entries, which wraps round with i % 20.
int g_data[20];

}  // namespace

TEST(ButtonList, SixteenEntriesDrawTwentyFourPixelCells) {
  struct Case {
    int32_t entries, cell_width, gap;
  };
  // Eight entries still get the constructed width of 60 and gap of 10, which is 8 × 70 = 560
  // pixels. With more entries both shrink to stay near that total: 9 × (56 + 6) = 558, 10 × (53 +
  // 3) = 560. At 16 the cells are 24 wide without a gap, and 30 entries get the same.
  const Case cases[] = {{8, 60, 10}, {9, 56, 6},  {10, 53, 3}, {11, 50, 1}, {12, 45, 1},
                        {13, 41, 1}, {14, 37, 1}, {15, 35, 0}, {16, 24, 0}, {30, 24, 0}};
  for (const Case& c : cases) {
    ControlKit kit(1200, 60);
    auto* list = kit.Add(new UIButtonList(false, true, false, 60, 30, nullptr, nullptr, 10),
                         PRect(0, 10, 1200, 40));
    for (int i = 0; i < c.entries; i++) list->AddItem("C", &g_data[i % 20], 0, false);
    kit.Render(0xff000000);
    EXPECT_EQ(list->CellWidth(), c.cell_width) << c.entries;
    EXPECT_EQ(list->Gap(), c.gap) << c.entries;
    if (c.entries == 16) {
      kit.SavePng("button_list_16");
      // Cells of 24 pixels side by side: an edge every 24 pixels.
      for (int i = 0; i < 16; i++) {
        // x = i × 24 is the first column of cell i and five pixels on is its face, so i = 2
        // compares x 48 with x 53.
        EXPECT_NE(kit.Pixel(i * 24, 20), kit.Pixel(i * 24 + 5, 20)) << i;
        EXPECT_TRUE(PixelNear(kit.Pixel(i * 24 + 5, 20), 0xffeeeeee, 1)) << i;
      }
    }
  }
}

TEST(ButtonList, PreferredSize) {
  StartControlFonts();
  UIButtonList plain(false, true, false, 40, 20, nullptr, nullptr, 4);
  UIButtonList insert(true, true, false, 40, 20, nullptr, nullptr, 4);
  for (int i = 0; i < 3; i++) {
    plain.AddItem("x", nullptr, 0, false);
    insert.AddItem("x", nullptr, 0, false);
  }
  float w, h;
  plain.ComputePreferredSize();
  plain.GetPreferredSize(&w, &h);
  // Without insert mode an entry takes its cell and one gap, and the gap after the last entry
  // counts too: 3 × 44 = 132.
  EXPECT_EQ(w, 3 * (40 + 4));
  EXPECT_EQ(h, 20);
  insert.ComputePreferredSize();
  insert.GetPreferredSize(&w, &h);
  // In insert mode an entry takes a 12-pixel marker and a gap on both sides of its cell, and one
  // more marker closes the row: 3 × 60 + 12 = 192.
  EXPECT_EQ(w, (40 + 2 * 4 + 12) * 3 + 12);
}

TEST(ButtonList, SelectionWithoutInsertMode) {
  ControlKit kit;
  PMessage select(kSelect);
  auto* list = kit.Add(new UIButtonList(false, true, false, 40, 20, &select, nullptr, 10),
                       PRect(10, 10, 200, 30));
  for (int i = 0; i < 3; i++)
    list->AddItem(("e" + std::to_string(i)).c_str(), &g_data[i], 0, false);
  // The stride is 40 + 10 = 50 and the frame starts at 10, so the second cell covers x 60 to 100
  // and the click lands at 65.
  kit.Click(PPoint(10 + 50 + 5, 15));  // second cell
  EXPECT_EQ(list->Selected(), 1);
  kit.Click(PPoint(10 + 45, 15));  // the gap after the first cell: nothing
  EXPECT_EQ(list->Selected(), 1);
  kit.Click(PPoint(10 + 50 + 5, 15));  // again: selects nothing
  EXPECT_EQ(list->Selected(), -1);
  // A select message was passed in, but with the third constructor argument false and no insert
  // mode these clicks post nothing.
  EXPECT_TRUE(kit.Posted().empty());
  // No menu on the right button without insert mode.
  kit.Click(PPoint(15, 15), 2);
  EXPECT_TRUE(kit.menus_shown.empty());
}

TEST(ButtonList, MarksModePostsEveryClick) {
  ControlKit kit;
  PMessage select(kSelect);
  PMessage release(kRelease);
  auto* list = kit.Add(new UIButtonList(false, true, true, 40, 20, &select, &release, 10),
                       PRect(10, 10, 200, 30));
  list->AddItem("a", &g_data[0], 0, false);
  list->AddItem("b", &g_data[1], 0, true);
  // Entry 1 starts marked through the last argument of AddItem. The first click clears the mark,
  // which is why the first message says enabled is false, and the second click sets it again.
  kit.Click(PPoint(65, 15));
  kit.Click(PPoint(65, 15));
  EXPECT_TRUE(list->IsMarked(1));
  EXPECT_FALSE(list->IsMarked(0));
  const auto posted = kit.Posted();
  // A click posts the select message and then the release message, so index 2 is the select of the
  // second click.
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(WhatText(posted[0].what), "sele");
  EXPECT_EQ(posted[0].GetPointer("dataptr"), &g_data[1]);
  EXPECT_STREQ(posted[0].GetString("label"), "b");
  EXPECT_FALSE(posted[0].GetBool("enabled"));
  EXPECT_EQ(WhatText(posted[1].what), "rele");
  EXPECT_EQ(WhatText(posted[2].what), "sele");
}

TEST(ButtonList, InsertModeGapsAndRemoveChord) {
  ControlKit kit;
  PMessage select(kSelect);
  // Stride 40 + 2 × 10 + 12 = 72: marker 0..12, cell 22..62.
  auto* list = kit.Add(new UIButtonList(true, true, false, 40, 20, &select, nullptr, 10),
                       PRect(0, 10, 400, 30));
  for (int i = 0; i < 3; i++) list->AddItem("c", &g_data[i], 0, false);
  kit.Click(PPoint(72 + 30, 15));  // entry 1
  EXPECT_EQ(list->Selected(), 1);
  EXPECT_FALSE(list->IsGapSelected());
  kit.Click(PPoint(72 + 30, 15));  // again: nothing selected
  EXPECT_EQ(list->Selected(), -1);
  kit.Click(PPoint(72 + 5, 10 + 2));  // marker column but outside the square
  EXPECT_EQ(list->Selected(), -1);
  // Gap i lies before entry i, so Selected() is 1 for the gap as well as for the entry; only
  // IsGapSelected() tells them apart.
  kit.Click(PPoint(72 + 5, 10 + 10));  // the marker square before entry 1
  EXPECT_EQ(list->Selected(), 1);
  EXPECT_TRUE(list->IsGapSelected());
  // Gaps are numbered from 0 up to the entry count. With three entries the last marker starts at 3
  // × 72 = 216 and has index 3.
  kit.Click(PPoint(3 * 72 + 5, 20));  // the final marker
  EXPECT_EQ(list->Selected(), 3);
  EXPECT_TRUE(list->IsGapSelected());
  // Insert at the selected gap; the gap selection moves one further.
  list->SetOrInsertItem("new", &g_data[9], 0, false);
  EXPECT_EQ(list->CountItems(), 4);
  EXPECT_STREQ(list->ItemLabel(3), "new");
  EXPECT_EQ(list->Selected(), 4);

  // The right button on an entry keeps it selected and offers "Remove Chord".
  kit.Click(PPoint(30, 15));  // entry 0
  // The answer has to be set up first, because the menu has already been shown and the entry
  // removed when the right click returns.
  kit.ChooseLabel("Remove Chord");
  kit.Click(PPoint(30, 15), 2);
  ASSERT_EQ(kit.menus_shown.size(), 1u);
  EXPECT_EQ(kit.menus_shown[0].labels, std::vector<std::string>({"Remove Chord"}));
  EXPECT_EQ(list->CountItems(), 3);
  EXPECT_EQ(list->Selected(), -1);
  EXPECT_EQ(list->ItemData(0), &g_data[1]);
  // Dismissed: the entry stays, selected.
  kit.DismissMenu();
  kit.Click(PPoint(30, 15), 2);
  EXPECT_EQ(list->CountItems(), 3);
  EXPECT_EQ(list->Selected(), 0);
}

TEST(ButtonList, LabelsAreCopied) {
  StartControlFonts();
  UIButtonList list(false, true, false, 40, 20, nullptr, nullptr, 4);
  UIButtonFlowList flow(false, false, 40, 20, nullptr, nullptr, 4);
  {
    // The string is overwritten and then destroyed before the labels are read, so a control that
    // had kept the c_str() pointer would read a dead buffer.
    std::string label = "Cmaj7";
    list.AddItem(label.c_str(), nullptr, 0, false);
    flow.AddItem(label.c_str(), nullptr, 0, false);
    label.assign("overwritten and much longer than before");
  }
  EXPECT_STREQ(list.ItemLabel(0), "Cmaj7");
  EXPECT_STREQ(flow.ItemLabel(0), "Cmaj7");
  EXPECT_EQ(list.ItemLabel(5), nullptr);
}

TEST(ButtonFlowList, InsertModeWithoutEntriesShowsOnlyThePlus) {
  ControlKit kit;
  auto* flow = kit.Add(new UIButtonFlowList(true, false, 50, 24, nullptr, nullptr, 6),
                       PRect(0, 0, 300, 100));
  EXPECT_EQ(flow->CountChildren(), 1);
  ASSERT_NE(flow->TrailingGapButton(), nullptr);
  EXPECT_STREQ(flow->TrailingGapButton()->Label(), "+");
  EXPECT_STREQ(flow->TrailingGapButton()->Name(), "insert");
}

TEST(ButtonFlowList, SelectingMarkingAndRemoving) {
  ControlKit kit(400, 200);
  PMessage select(kSelect);
  auto* flow = kit.Add(new UIButtonFlowList(true, false, 50, 24, &select, nullptr, 6),
                       PRect(0, 0, 400, 200));
  for (int i = 0; i < 8; i++)
    flow->AddItem(("c" + std::to_string(i)).c_str(), &g_data[i], 0, false);
  EXPECT_EQ(flow->CountChildren(), 17);  // 8 entries, 8 gaps, the trailing "+"
  // The clicks below aim at the centres of button frames, so the layout must have run first.
  kit.window.PerformLayout();
  // Rows wrap: some entry sits lower than the first.
  EXPECT_GT(flow->EntryButton(7)->Frame().top, flow->EntryButton(0)->Frame().top);
  UIButton* second = flow->EntryButton(1);
  kit.Click(second->Frame().Center());
  kit.Posted();
  EXPECT_EQ(flow->Selected(), 1);
  EXPECT_TRUE(flow->IsMarked(1));
  EXPECT_EQ(flow->EntryButton(1)->Value(), 1);
  auto posted = kit.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].GetPointer("dataptr"), &g_data[1]);
  // A gap button selects the gap and turns the entries off.
  kit.Click(flow->GapButton(3)->Frame().Center());
  kit.Posted();
  // Entries and gaps share the one selected index, so choosing gap 3 has to switch off the button
  // of entry 1.
  EXPECT_EQ(flow->Selected(), 3);
  EXPECT_TRUE(flow->IsGapSelected());
  EXPECT_EQ(flow->EntryButton(1)->Value(), 0);
  EXPECT_EQ(flow->GapButton(3)->Value(), 1);
  // "Remove Chord" on entry 5 deletes it with both of its buttons.
  UIButton* doomed = flow->EntryButton(5);
  // Once the entry is removed these two pointers are only values to look up with IndexOfChild and
  // must not be dereferenced.
  UIButton* doomed_gap = flow->GapButton(5);
  kit.ChooseLabel("Remove Chord");
  kit.Click(doomed->Frame().Center(), 2);
  kit.Posted();
  EXPECT_EQ(flow->CountItems(), 7);
  EXPECT_EQ(flow->CountChildren(), 15);
  EXPECT_LT(flow->IndexOfChild(doomed), 0);
  EXPECT_LT(flow->IndexOfChild(doomed_gap), 0);
  EXPECT_EQ(flow->Selected(), -1);
  EXPECT_EQ(flow->ItemData(5), &g_data[6]);
  kit.Render();
  kit.SavePng("button_flow_list");
}
