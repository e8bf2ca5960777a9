/*
 * Checks how a menu field derives its label from its menu and flags, and what a press on it does.
 * The label tests wrap a menu in a field, call UpdateLabel and compare the text without a window,
 * so they start the fonts themselves. The interaction tests work through a ControlKit: the choice
 * is set first, then a click shows the menu, applies the choice and returns, after which marks,
 * label, recorded showings and posted messages can be compared. Menus are handed to their fields
 * and never deleted here.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/app/PMessage.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/menu/UIMenu.h"

namespace {

// Builds a menu in which "-" stands for a separator. Each item carries the message code 'item',
// which the posting test looks for, and an item is marked when its label equals `marked`; with
// null none is.
UIMenu* MenuOf(std::initializer_list<const char*> labels, const char* marked = nullptr) {
  auto* menu = new UIMenu();
  for (const char* label : labels) {
    if (std::string(label) == "-") {
      menu->AddSeparator();
      continue;
    }
    auto* item = UIMenuItem::UIMenuItemWhat(label, 0x6974656d);  // 'item'
    if (marked && std::string(label) == marked) item->SetMarked(true);
    menu->AddItem(item);
  }
  return menu;
}

const PRect kFrame(10, 10, 250, 34);

}  // namespace

TEST(MenuField, LabelRules) {
  StartControlFonts();
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<const char*> items;
    std::vector<const char*> marked;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"marked item", 3, {"Low", "Mid", "High"}, {"Mid"}, "Mid"},
      {"nothing marked", 3, {"Low", "Mid"}, {}, "Select"},
      {"marked list", 0x1000, {"A", "B", "C"}, {"A", "C"}, "A, C"},
      {"marked list, none", 0x1000, {"A", "B", "C"}, {}, "Select"},
      {"counted leading", 0x6000, {"x", "y", "-", "z"}, {}, "(2) x, y"},
      {"counted, separator first", 0x6000, {"-", "z"}, {}, "<none>"},
      {"leading, separator first", 0x2000, {"-", "z"}, {}, ""},
      {"leading without separator", 0x2000, {"p", "q"}, {}, "p, q"},
  };
  for (const Case& c : cases) {
    auto* menu = new UIMenu();
    for (const char* label : c.items) {
      if (std::string(label) == "-") {
        menu->AddSeparator();
        continue;
      }
      auto* item = new UIMenuItem(label);
      for (const char* m : c.marked)
        if (std::string(m) == label) item->SetMarked(true);
      menu->AddItem(item);
    }
    std::unique_ptr<UIMenuField> field(UIMenuField::UIMenuFieldWithMenu(menu, c.flags));
    field->UpdateLabel();
    EXPECT_STREQ(field->LabelText(), c.expected) << c.name;
  }
}

TEST(MenuField, ByteLimits) {
  StartControlFonts();
  // Leading items stop after the label that takes the text past 200 bytes.
  {
    auto* menu = new UIMenu();
    const std::string label(60, 'w');
    // Ten labels joined in full would take 60 + 9 * 62 = 618 bytes, so the limit has to cut in.
    for (int i = 0; i < 10; i++) menu->AddItem(new UIMenuItem(label.c_str()));
    std::unique_ptr<UIMenuField> field(UIMenuField::UIMenuFieldWithMenu(menu, 0x2000));
    field->UpdateLabel();
    // 60, then 62 each: 60 + 62 + 62 + 62 = 246 > 200 after the fourth.
    EXPECT_EQ(std::string(field->LabelText()).size(), 246u);
  }
  // The marked list stops at 4095 bytes, between characters.
  {
    auto* menu = new UIMenu();
    std::string label;
    // Each label is 666 bytes. Six of them with their separators take 4006, and the next separator
    // makes 4008, which leaves 87 bytes. That is an odd number, so a cut at exactly 4095 would
    // split a two-byte character.
    for (int i = 0; i < 333; i++) label += "\xc3\xa9";  // é, two bytes each
    for (int i = 0; i < 20; i++) {
      auto* item = new UIMenuItem(label.c_str());
      item->SetMarked(true);
      menu->AddItem(item);
    }
    std::unique_ptr<UIMenuField> field(UIMenuField::UIMenuFieldWithMenu(menu, 0x1000));
    field->UpdateLabel();
    const std::string text = field->LabelText();
    EXPECT_LE(text.size(), 4095u);
    EXPECT_GT(text.size(), 4000u);
    // The text ends on a whole character.
    EXPECT_NE(uint8_t(text.back()), 0xc3);
  }
}

TEST(MenuField, Latin1FixUp) {
  struct Case {
    std::string in, out;
  };
  // A lone byte such as AE gains a C2 in front, which is the UTF-8 form of the same Latin-1
  // character. Text that already holds the pair comes back unchanged, so bytes cannot be judged
  // one at a time.
  const Case cases[] = {
      {"\xae", "\xc2\xae"},
      {"\xc2\xae", "\xc2\xae"},
      {"a\xb2 b\xa9", "a\xc2\xb2 b\xc2\xa9"},
      // Valid UTF-8 holding those bytes as continuation bytes passes unchanged:
      // é (C3 A9), î (C3 AE), ò (C3 B2).
      {"caf\xc3\xa9 \xc3\xae \xc3\xb2", "caf\xc3\xa9 \xc3\xae \xc3\xb2"},
      // Other invalid bytes are copied as they are.
      {"\xff\xae", "\xff\xc2\xae"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string(UIMenuField::FixLatin1Bytes(c.in.c_str()).Text()), c.out);
  // The label rules apply it.
  StartControlFonts();
  auto* menu = new UIMenu();
  auto* item = new UIMenuItem("\xae");
  item->SetMarked(true);
  menu->AddItem(item);
  std::unique_ptr<UIMenuField> field(UIMenuField::UIMenuFieldWithMenu(menu, 1));
  field->UpdateLabel();
  EXPECT_EQ(std::string(field->LabelText()), "\xc2\xae");
}

TEST(MenuField, TruncateToWidth) {
  StartControlFonts();
  PStyledText style("", nullptr, 0);
  // Measures with the style's own font, so the widths below follow whatever face is loaded instead
  // of fixed pixel counts.
  auto width = [&](const char* text) {
    int32_t w = 0, h = 0;
    PFontManager::MeasureString(text, int32_t(strlen(text)), style.Font(), &w, &h);
    return w;
  };
  // Room for three letters and the dots, not four.
  const int32_t room = width("abc...") + 1;
  // Guards the premise: if four letters and the dots also fitted, the expected text would be wrong
  // for this font.
  ASSERT_GT(width("abcd..."), room);
  EXPECT_STREQ(UIMenuField::TruncateToWidth(&style, "abcdef", room, false).Text(), "abc...");
  const int32_t room_end = width("...def") + 1;
  ASSERT_GT(width("...cdef"), room_end);
  // With true as the last argument the text is cut at the front and the dots lead.
  EXPECT_STREQ(UIMenuField::TruncateToWidth(&style, "abcdef", room_end, true).Text(), "...def");
  EXPECT_STREQ(UIMenuField::TruncateToWidth(&style, "abc", 1000, false).Text(), "abc");
  // Cuts never split a character.
  const std::string accents = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  for (int32_t w = 0; w < 80; w += 3) {
    const std::string cut = UIMenuField::TruncateToWidth(&style, accents.c_str(), w, false).Text();
    const std::string end = UIMenuField::TruncateToWidth(&style, accents.c_str(), w, true).Text();
    if (cut == accents) continue;  // it fits whole
    ASSERT_EQ(cut.substr(cut.size() - 3), "...") << w;
    // Whole two-byte characters add an even number of bytes and the dots add three, so an odd size
    // means that no character was split; two characters give 4 + 3 = 7. The dots stay even at
    // width 0.
    EXPECT_EQ(cut.size() % 2, 1u) << w;  // whole two-byte characters and the dots
    ASSERT_EQ(end.substr(0, 3), "...") << w;
    EXPECT_EQ(end.size() % 2, 1u) << w;
  }
}

TEST(MenuField, ChoosingMarksAndRelabels) {
  ControlKit kit;
  UIMenu* menu = MenuOf({"Low", "Mid", "High"}, "Mid");
  auto* field = kit.Add(new UIMenuField("Level", "", 60, menu, 3, UIMenuField::ItemFunction()),
                        PRect(10, 100, 250, 124));
  EXPECT_STREQ(field->LabelText(), "Mid");
  const PRect box = field->ContentRect();
  const PPoint inside(box.left + 20, box.top + 5);
  // First showing: the native menu has no rectangles yet, so no offset.
  kit.ChooseLabel("High");
  kit.Click(inside);
  ASSERT_EQ(kit.menus_shown.size(), 1u);
  EXPECT_EQ(kit.menus_shown[0].point, PPoint(box.left, box.top));
  EXPECT_STREQ(field->LabelText(), "High");
  // Choosing moves the mark, so the item that was marked before loses it.
  EXPECT_FALSE(menu->ItemAt(1)->IsMarked());
  EXPECT_TRUE(menu->ItemAt(2)->IsMarked());
  // The chosen item's message goes to the owner window.
  auto posted = kit.Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(WhatText(posted[0].what), "item");
  // Next time the menu opens with the marked item (High, third row) over
  // the field.
  kit.DismissMenu();
  kit.Click(inside);
  ASSERT_EQ(kit.menus_shown.size(), 2u);
  // High is at index 2, so the menu opens two row heights above the box to bring that row level
  // with the field.
  EXPECT_EQ(kit.menus_shown[1].point.y, box.top - 2 * kit.menu_row_height);
}

TEST(MenuField, PressOutsideTheBoxDoesNotOpen) {
  ControlKit kit;
  auto* field = kit.Add(
      new UIMenuField("Caption", "Value", 80, MenuOf({"a", "b"}), 3, UIMenuField::ItemFunction()),
      kFrame);
  kit.Click(PPoint(kFrame.left + 5, kFrame.top + 5));  // the caption column
  EXPECT_TRUE(kit.menus_shown.empty());
  (void)field;
  // Adding 4 to the flags makes the caption open the menu too: this click is also five pixels in
  // from the frame's corner, where the first field ignored it.
  auto* whole = kit.Add(new UIMenuField("Caption", "Value", 80, MenuOf({"a", "b"}), 3 | 4,
                                        UIMenuField::ItemFunction()),
                        PRect(10, 50, 250, 74));
  (void)whole;
  kit.Click(PPoint(15, 55));
  EXPECT_EQ(kit.menus_shown.size(), 1u);
}

TEST(MenuField, ToggleListAndSubmenuMarks) {
  ControlKit kit;
  // 0x800 toggles; 0x1000 relists.
  UIMenu* menu = MenuOf({"A", "B", "C"}, "A");
  auto* field = kit.Add(
      new UIMenuField(nullptr, "", -1, menu, 0x800 | 0x1000, UIMenuField::ItemFunction()), kFrame);
  const PPoint inside = field->ContentRect().Center();
  // Marks start as A; choosing C adds it to give "A, C", and choosing A again removes it and
  // leaves "C".
  kit.ChooseLabel("C");
  kit.Click(inside);
  EXPECT_STREQ(field->LabelText(), "A, C");
  kit.ChooseLabel("A");
  kit.Click(inside);
  EXPECT_STREQ(field->LabelText(), "C");
  // 0x1000 alone changes no marks.
  UIMenu* plain = MenuOf({"A", "B", "C"}, "A");
  auto* list = kit.Add(new UIMenuField(nullptr, "", -1, plain, 0x1000, UIMenuField::ItemFunction()),
                       PRect(10, 50, 250, 74));
  list->UpdateLabel();
  kit.ChooseLabel("B");
  kit.Click(list->ContentRect().Center());
  EXPECT_FALSE(plain->ItemAt(1)->IsMarked());
  EXPECT_STREQ(list->LabelText(), "A");

  // 0x8000 marks within the chosen item's own menu only.
  auto* top = MenuOf({"One", "Two"}, "One");
  auto* sub = MenuOf({"x", "y"}, "x");
  top->AddSubmenu("More", sub);
  auto* nested = kit.Add(new UIMenuField(nullptr, "", -1, top, 0x8000, UIMenuField::ItemFunction()),
                         PRect(10, 90, 250, 114));
  // The chooser answers in the menu it is shown; pick "y" by choosing in the
  // submenu directly through an item function of the test.
  UIMenuItem* y = sub->ItemAt(1);
  // Static so that the lambda below can read it without a capture. The pop-up function answers
  // with a command id, which lets the test name an item inside the submenu directly.
  static UIMenuItem* pick;
  pick = y;
  UIMenu::SetPopUpFunction([](UIWindowBase*, PPoint, UIMenu*, void*) { return pick->command_id; });
  kit.Click(nested->ContentRect().Center());
  EXPECT_TRUE(y->IsMarked());
  EXPECT_FALSE(sub->ItemAt(0)->IsMarked());
  EXPECT_TRUE(top->ItemAt(0)->IsMarked());  // the other menu keeps its mark
}

TEST(MenuField, ItemFunctionTakesTheChoiceInsteadOfTheMessage) {
  ControlKit kit;
  std::string chosen;
  auto* field =
      kit.Add(new UIMenuField(nullptr, "", -1, MenuOf({"a", "b"}), 0,
                              [&](UIMenuField*, UIMenuItem* item) { chosen = item->Label(); }),
              kFrame);
  kit.ChooseIndex(1);
  kit.Click(field->ContentRect().Center());
  EXPECT_EQ(chosen, "b");
  // The function replaces the message, so nothing may reach the owner window.
  EXPECT_TRUE(kit.Posted().empty());
}

TEST(MenuField, OpeningFunctionRunsBeforeEveryShowing) {
  ControlKit kit;
  auto* field =
      kit.Add(new UIMenuField(nullptr, "", -1, nullptr, 0, UIMenuField::ItemFunction()), kFrame);
  int openings = 0;
  field->opening_function = [&](UIMenu* menu) {
    openings++;
    // The same menu can come back on the next showing; without this the second one would still
    // list "entry 1".
    menu->RemoveAllItems();
    menu->AddItem(new UIMenuItem(("entry " + std::to_string(openings)).c_str()));
  };
  kit.Click(field->ContentRect().Center());
  kit.Click(field->ContentRect().Center());
  ASSERT_EQ(kit.menus_shown.size(), 2u);
  EXPECT_EQ(kit.menus_shown[1].labels, std::vector<std::string>({"entry 2"}));
}

TEST(MenuField, Snapshot) {
  ControlKit kit(300, 90);
  kit.Add(new UIMenuField("Sort", "Name", 50, MenuOf({"Name", "Size"}, "Name"), 3,
                          UIMenuField::ItemFunction()),
          PRect(10, 10, 250, 34));
  auto* disabled = kit.Add(
      new UIMenuField("View", "Icons", 50, MenuOf({"Icons"}), 3, UIMenuField::ItemFunction()),
      PRect(10, 50, 250, 74));
  disabled->SetEnabled(false);
  kit.Render();
  // The picture is only saved, not compared. What the test asserts is that the content box starts
  // at or beyond the 50 pixels of the caption column.
  kit.SavePng("menu_fields");
  // The box starts after the caption column.
  float caption = 0;
  disabled->GetContentBox(&caption, nullptr, nullptr, nullptr);
  EXPECT_GE(caption, 50);
}
