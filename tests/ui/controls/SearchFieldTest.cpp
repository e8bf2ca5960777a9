// The search field: its strip of icon, text field and reset button, and the
// filter it keeps on its list as keys are typed into the window's overlay.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/app/PMessage.h"
#include "tests/ui/controls/ListTestSupport.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UISearchField.h"
#include "ui/controls/UITextField.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UINativeEdit.h"

using Strings = std::vector<std::string>;

namespace {

// An empty list also gives true, so both uses are followed by a check of the labels or of how many
// rows are shown.
bool AllExpanded(UIListView* list) {
  for (int32_t i = 0; i < list->CountItems(); i++)
    if (!list->ItemAt(i)->IsExpanded()) return false;
  return true;
}

// A search field 300 wide at (10, 8), laid out as a row box.
UISearchField* AddSearch(ControlKit& kit, UIListView* list) {
  // The rectangle is only a placeholder one unit high. The height that counts comes from
  // GetPreferredSize below, once the field is in the window. If the lock fails, the field is
  // returned at its placeholder size.
  auto* search = kit.Add(new UISearchField(list), PRect(10, 8, 310, 9));
  if (!kit.window.Lock()) return search;
  // The limits are brought up to date before the preferred height is read. ResizeTo and Layout
  // then get the same 300 by h, so the frame and the strip inside it agree.
  search->UpdateSizeLimits();
  float w = 0, h = 0;
  search->GetPreferredSize(&w, &h);
  search->ResizeTo(300, h, false);
  search->Layout(300, h);
  kit.window.Unlock();
  return search;
}

// A search field above a small tree in the kit's window.
struct SearchScene {
  // The list is built first because the search field takes a pointer to it. The tree has seven
  // rows: Documents holds Work, which holds "ABC report" and "notes"; Music holds "abc song";
  // Photos stands alone. Work and Music start collapsed, so a filter that expands rows makes a
  // visible difference.
  SearchScene() {
    list = kit.Add(new UIListView(0), PRect(10, 40, 310, 230));
    EXPECT_TRUE(kit.window.Lock());
    docs = list->AddTextItem("Documents", -1, nullptr, nullptr);
    work = list->AddTextItem("Work", -1, docs, nullptr);
    list->AddTextItem("ABC report", -1, work, nullptr);
    list->AddTextItem("notes", -1, work, nullptr);
    music = list->AddTextItem("Music", -1, nullptr, nullptr);
    list->AddTextItem("abc song", -1, music, nullptr);
    list->AddTextItem("Photos", -1, nullptr, nullptr);
    list->SetItemExpanded(work, false);
    list->SetItemExpanded(music, false);
    kit.window.Unlock();
    search = AddSearch(kit, list);
  }
  // Type and Key need the native edit that this click opens, so a test calls it before either of
  // them.
  void OpenEdit() {
    const PRect box = search->TextField()->TextBox();
    kit.Click(PPoint(box.left + 4, box.top + 3));
  }
  // One key at a time, each let through the looper before the next.
  void Type(const char* text) {
    // The edit is fetched anew for each character, and the shared pointer keeps it alive while
    // Posted runs. A failed ASSERT_NE leaves only this helper, not the test that called it.
    for (const char* c = text; *c; c++) {
      std::shared_ptr<UINativeEdit> edit = kit.window.NativeEditControl();
      ASSERT_NE(edit, nullptr);
      edit->TextInput(std::string(1, *c).c_str());
      kit.Posted();
    }
  }
  void Key(int32_t key) {
    std::shared_ptr<UINativeEdit> edit = kit.window.NativeEditControl();
    ASSERT_NE(edit, nullptr);
    edit->KeyDown(key, key, 0);
    kit.Posted();
  }
  ControlKit kit{320, 240};
  UIListView* list = nullptr;
  UISearchField* search = nullptr;
  UIListItem *docs = nullptr, *work = nullptr, *music = nullptr;
};

}  // namespace

TEST(SearchField, IsAStripOfIconFieldAndResetButton) {
  SearchScene s;
  UISearchField* search = s.search;
  EXPECT_EQ(search->Orientation(), 1);
  EXPECT_EQ(search->Flags(), 0x48u);
  // An assertion that ends the test, since the next three lines index the children.
  ASSERT_EQ(search->CountChildren(), 3);
  EXPECT_EQ(search->ChildAt(0), search->IconLabel());
  EXPECT_EQ(search->ChildAt(1), search->TextField());
  EXPECT_EQ(search->ChildAt(2), search->ResetButton());
  EXPECT_STREQ(search->IconLabel()->Text(), "['sear']");
  UITextField* field = search->TextField();
  EXPECT_EQ(field->FieldFlags(), 0xe3);
  EXPECT_STREQ(field->Text().Text(), "");
  EXPECT_STREQ(field->HelpText(), "Search by text");
  EXPECT_STREQ(search->ResetButton()->HelpText(), "Reset search");
  float min_w, max_w, min_h, max_h;
  field->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  EXPECT_EQ(min_w, 80);
  EXPECT_EQ(max_w, 2000);
  // The three stand side by side, left to right.
  EXPECT_LT(search->IconLabel()->Frame().right, field->Frame().left + 1);
  // The added 1 lets a right edge equal the neighbour's left edge, while an overlap of a whole
  // unit fails.
  EXPECT_LT(field->Frame().right, search->ResetButton()->Frame().left + 1);
  s.kit.Render(0xff808080);
  s.kit.SavePng("search_field");
}

TEST(SearchField, EveryKeyFiltersTheListAndExpandsIt) {
  SearchScene s;
  s.OpenEdit();
  s.Type("a");
  // No Return has been sent yet, so the filter follows the text while the entry is still open.
  EXPECT_STREQ(s.list->FilterText(), "a");
  s.Type("bc");
  EXPECT_STREQ(s.list->FilterText(), "abc");
  EXPECT_TRUE(AllExpanded(s.list)) << "a non-empty filter expands every row";
  // Documents, Work and Music do not contain "abc" but stay as ancestors of rows that do. "notes"
  // and "Photos" go, and "ABC report" shows that case is ignored.
  EXPECT_EQ(ShownLabels(s.list), (Strings{"Documents", "Work", "ABC report", "Music", "abc song"}));

  // Deleting every character clears the filter without collapsing.
  for (int i = 0; i < 3; i++) s.Key(kKeyBackspace);
  EXPECT_STREQ(s.list->FilterText(), "");
  EXPECT_TRUE(AllExpanded(s.list));
  EXPECT_EQ(ShownLabels(s.list).size(), 7u);
  s.Key(kKeyEscape);
}

TEST(SearchField, ResetEmptiesTheFieldAndShowsTheRowsAgain) {
  SearchScene s;
  s.OpenEdit();
  s.Type("abc");
  // Return commits the entry, so the field's own text holds "abc" before the reset is tried.
  s.Key(kKeyReturn);
  EXPECT_STREQ(s.search->TextField()->Text().Text(), "abc");
  ASSERT_TRUE(s.kit.window.Lock());
  s.list->SetItemExpanded(s.work, false);  // a collapsed ancestor still hides its rows
  s.kit.window.Unlock();
  const PRect reset = s.search->ResetButton()->Frame();
  s.kit.Click(PPoint((reset.left + reset.right) / 2, (reset.top + reset.bottom) / 2));
  s.kit.Posted();
  EXPECT_STREQ(s.search->TextField()->Text().Text(), "");
  EXPECT_STREQ(s.list->FilterText(), "");
  // Five of the seven rows: the two below Work are hidden because it was collapsed by hand, while
  // Music is still open from the filter.
  EXPECT_EQ(ShownLabels(s.list), (Strings{"Documents", "Work", "Music", "abc song", "Photos"}));
}

TEST(SearchField, FiltersWhenTheWindowLockIsBoundToTheLooper) {
  SearchScene s;
  s.OpenEdit();
  // The lock belongs to the looper thread while the keys arrive, so filtering has to work under
  // that ownership. The owner goes back to 0 before the test thread checks the list.
  s.kit.window.SetLockOwner(s.kit.window.ThreadId());
  s.Type("song");
  s.kit.window.SetLockOwner(0);
  EXPECT_STREQ(s.list->FilterText(), "song");
  EXPECT_EQ(ShownLabels(s.list), (Strings{"Music", "abc song"}));
  s.Key(kKeyEscape);
}

TEST(SearchField, AListOutsideAWindowIsLeftAlone) {
  ControlKit kit{320, 120};
  UIListView detached(0);
  detached.AddTextItem("alpha", -1, nullptr, nullptr);
  UISearchField* search = AddSearch(kit, &detached);
  const PRect box = search->TextField()->TextBox();
  kit.Click(PPoint(box.left + 4, box.top + 3));
  std::shared_ptr<UINativeEdit> edit = kit.window.NativeEditControl();
  ASSERT_NE(edit, nullptr);
  edit->TextInput("zz");
  kit.Posted();
  // "zz" does not occur in "alpha", so a filter that did reach this list would hide its one row.
  EXPECT_STREQ(detached.FilterText(), "");
  EXPECT_TRUE(detached.ItemAt(0)->IsShown());
  edit->KeyDown(kKeyEscape, 27, 0);
  kit.Posted();
}
