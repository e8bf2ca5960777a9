/*
 * Checks the shortcut table, then the page built from it: the list must hold one item per table
 * row, with the keys in bold. There is no application fixture here, so the test starts the fonts
 * and the colour manager itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "filemanager/preferences/detail/ShortcutsPage.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"

TEST(ShortcutsPage, RowsInOrderWithBoldKeys) {
  StartTestFonts();
  ColorManager::Init(nullptr, nullptr);
  ASSERT_EQ(kShortcutRowCount, 34);  // the table without the desktop shell's menu row
  EXPECT_STREQ(kShortcutRows[0].description, "Open new window");
  EXPECT_STREQ(kShortcutRows[kShortcutRowCount - 1].description, "Add/remove headers");
  for (int i = 0; i < kShortcutRowCount; i++)
    EXPECT_EQ(std::string(kShortcutRows[i].description).find("Explorer"), std::string::npos);
  {
    // The window lives in an inner block so that it is gone before the colour manager is shut
    // down.
    TestWindow window(720, 600);
    UIView* page = BuildShortcutsPage();
    window.SetRootView(page, false, true, false);
    ASSERT_TRUE(window.Lock());
    page->InvalidateLayout();
    window.Unlock();
    window.PLooper::Run();
    window.InvalidateAll();
    window.Render();
    window.SavePng("shortcuts_page");
    ASSERT_TRUE(window.Lock());
    auto* list = dynamic_cast<UIListView*>(
        page->FindView([](UIView* v) { return dynamic_cast<UIListView*>(v) != nullptr; }));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->CountItems(), kShortcutRowCount);
    UIView* row = list->ItemAt(0)->ContentView();
    ASSERT_EQ(row->CountChildren(), 2);
    // The row's second child holds the keys; its text still carries the bold markup.
    auto* keys = dynamic_cast<UILabel*>(row->ChildAt(1));
    ASSERT_NE(keys, nullptr);
    EXPECT_STREQ(keys->Text(), "[b]Ctrl-O[/b]");
    window.Unlock();
  }
  ColorManager::Shutdown(nullptr);
}
