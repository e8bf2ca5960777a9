/*
 * Checks the user interface page against the colour manager, theme files and the font settings.
 * Show builds and draws the page in a window that the fixture keeps, so that a test can go on
 * working with its controls under the window's lock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "filemanager/app/Application.h"
#include "filemanager/preferences/detail/UserInterfacePage.h"
#include "graphics/text/PFontManager.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/filemanager/app/HeadlessApp.h"
#include "tests/filemanager/app/HeadlessAppTest.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/menu/UIMenu.h"

namespace {

constexpr uint32_t kBevel = 0x85ffff;

// Gives the index of the first marked menu item, or -1 when none is marked.
int32_t MarkedIndex(UIMenuField* field) {
  for (int32_t i = 0; i < field->Menu()->CountItems(); i++)
    if (field->Menu()->ItemAt(i)->IsMarked()) return i;
  return -1;
}

class UserInterfacePageTest : public HeadlessAppTest {
 protected:
  UserInterfacePage* Show() {
    page_ = static_cast<UserInterfacePage*>(BuildUserInterfacePage(app_.get()));
    window_ = std::make_unique<TestWindow>(720, 900);
    window_->SetRootView(page_, false, true, false);
    // A fatal assertion cannot be used in a function that returns a value, so this one lets the
    // test carry on.
    EXPECT_TRUE(window_->Lock());
    page_->InvalidateLayout();
    window_->Unlock();
    window_->PLooper::Run();
    window_->InvalidateAll();
    window_->Render();
    return page_;
  }

  UserInterfacePage* page_ = nullptr;
};

TEST(ThemeFiles, ExportPathGetsOneExtension) {
  EXPECT_EQ(ThemeExportPath("/t/New Theme"), "/t/New Theme.QuTheme");
  // A path that already ends in the extension is left as it is.
  EXPECT_EQ(ThemeExportPath("/t/Dark.QuTheme"), "/t/Dark.QuTheme");
}

TEST_F(UserInterfacePageTest, ImportedThemeRefreshesTheRows) {
  ColorManager* colours = ColorManager::Instance();
  ASSERT_NE(colours, nullptr);
  // Set before the page is built, so that the rows must pick up 2 while being made.
  colours->SetRoleValue(int32_t(kBevel), 2);
  Show();
  window_->SavePng("user_interface_page");
  ASSERT_TRUE(window_->Lock());
  UIMenuField* bevel = page_->MetricField(kBevel);
  ASSERT_NE(bevel, nullptr);
  EXPECT_EQ(MarkedIndex(bevel), 2);
  EXPECT_STREQ(bevel->Menu()->ItemAt(2)->Label(), "20 %");

  const std::string saved = temp_ / "Mine";
  ASSERT_EQ(page_->ExportTheme(saved.c_str()), kOk);
  ASSERT_TRUE(std::filesystem::exists(saved + ".QuTheme"));
  // Moving away from the exported 2 makes the import visible: without this step the row would show
  // 2 either way.
  colours->SetRoleValue(int32_t(kBevel), 7);
  page_->Refresh();
  EXPECT_EQ(MarkedIndex(bevel), 7);
  // No Refresh follows, so the import has to update the rows itself.
  page_->ImportTheme((saved + ".QuTheme").c_str());
  EXPECT_EQ(colours->RoleValue(int32_t(kBevel)), 2u);
  EXPECT_EQ(MarkedIndex(bevel), 2) << "the rows follow the imported theme";
  window_->Unlock();
}

TEST_F(UserInterfacePageTest, ThirteenPointsStoresOneAndWaitsForARestart) {
  Show();
  ASSERT_TRUE(window_->Lock());
  auto* thirteen = dynamic_cast<UIButton*>(page_->FindView([](UIView* v) {
    auto* b = dynamic_cast<UIButton*>(v);
    return b && std::string(b->Label()) == "13 pt";
  }));
  ASSERT_NE(thirteen, nullptr);
  const float before = PFontManager::LineHeight();
  thirteen->InvokeMouseDown(1);
  // The choice is stored as a difference of 1.0, not as 13, and the line height taken before the
  // click must stay the same.
  EXPECT_EQ(app_->Values().font_size_delta, 1.0f);
  EXPECT_EQ(PFontManager::LineHeight(), before) << "no font changes before the restart";
  window_->Unlock();
}

}  // namespace
