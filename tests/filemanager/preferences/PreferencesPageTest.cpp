/*
 * Builds the preferences page over a headless application, draws it in a test window and checks
 * that the controls and the application's settings agree. Show builds, lays out and renders the
 * page; ListOf, Groups and BoxWithMaximum then pick controls out of the finished view tree.
 * Controls are changed while the window's lock is held, and the effect is read from
 * app_->Values(). Tests of plain settings logic skip the window and call the preference functions
 * or the application directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/preferences/detail/PreferencesPage.h"
#include "filemanager/preferences/PreferencesWindow.h"
#include "framework/app/PMessage.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/filemanager/app/HeadlessApp.h"
#include "tests/filemanager/app/HeadlessAppTest.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIScrolling.h"
#include "ui/controls/UITabView.h"
#include "ui/values/UINumberBox.h"

namespace {

// An application over a fresh data folder, without interface services.
class PreferencesPageTest : public HeadlessAppTest {
 protected:

  // The page in a window of its own, laid out and drawn.
  UIView* Show(TestWindow& window) {
    UIView* page = BuildPreferencesPage(app_.get());
    window.SetRootView(page, false, true, false);
    // The qualified name picks PLooper's own Run, even if a window class overrides it. It has to
    // return before the page can be drawn below.
    window.PLooper::Run();
    window.InvalidateAll();
    window.Render();
    return page;
  }

  // The list is reached through its scroller: the view is found by name and its target is the
  // list. The result is null when no view has that name or when either cast fails.
  static UIListView* ListOf(UIView* page) {
    UIView* scroller = page->FindView([](UIView* v) {
      // Name() may be null, and a std::string must not be built from null, so the pointer is
      // tested first.
      return v->Name() && std::string(v->Name()) == preferences::kScrollerName;
    });
    auto* scroll = dynamic_cast<UIScrollView*>(scroller);
    return scroll ? dynamic_cast<UIListView*>(scroll->Target()) : nullptr;
  }

  // An item without a parent is a group, and the rows below it are passed over. The result keeps
  // the list's order, which lets the tests address a group by its index.
  static std::vector<UIListItem*> Groups(UIListView* list) {
    std::vector<UIListItem*> groups;
    for (int32_t i = 0; i < list->CountItems(); i++)
      if (!list->ItemAt(i)->Parent()) groups.push_back(list->ItemAt(i));
    return groups;
  }

  // The number box whose maximum is `maximum` (each row's is its own).
  static UINumberBox* BoxWithMaximum(UIView* page, int32_t maximum) {
    // The maximum serves as the box's identity, so this works for a value that one box has, such
    // as 2000 for the tab width. The two drag waits share 5000 and have to be gathered another
    // way.
    return dynamic_cast<UINumberBox*>(page->FindView([maximum](UIView* v) {
      auto* box = dynamic_cast<UINumberBox*>(v);
      return box && box->max == maximum;
    }));
  }

};

TEST_F(PreferencesPageTest, DrawsFourGroupsAndClampsTheTabWidth) {
  TestWindow window(720, 900);
  UIView* page = Show(window);
  window.SavePng("preferences_page");
  UIListView* list = ListOf(page);
  ASSERT_NE(list, nullptr);
  std::vector<UIListItem*> groups = Groups(list);
  ASSERT_EQ(groups.size(), 4u);

  ASSERT_TRUE(window.Lock());
  UINumberBox* width = BoxWithMaximum(page, 2000);
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->IntValue(), 320);
  // 5000 lies above the box's maximum of 2000, so 2000 is what must reach the settings, without a
  // separate step to apply it.
  width->ParseText("5000", true);
  window.Unlock();
  EXPECT_EQ(app_->Values().max_tab_width, 2000);
  // Saving into a fresh message shows that the clamped value is also what gets stored, not just
  // what is held in memory.
  PMessage saved(Application::kContextWhat);
  app_->SaveAppSettings(&saved);
  EXPECT_EQ(saved.GetInt32("max_tab_width"), 2000);
}

TEST_F(PreferencesPageTest, DragWaitsShowWholeMillisecondsAndStoreMicroseconds) {
  // The settings hold microseconds and the boxes show milliseconds. 1234567 gives 1234, with the
  // rest cut off and not rounded up; 999 gives 0, which the box raises to its minimum of 100.
  app_->Values().drag_over_folder_wait = 1234567;
  app_->Values().drag_over_menus_wait = 999;
  TestWindow window(720, 900);
  UIView* page = Show(window);
  ASSERT_TRUE(window.Lock());
  std::vector<UINumberBox*> waits;
  page->FindView([&waits](UIView* v) {
    auto* box = dynamic_cast<UINumberBox*>(v);
    if (box && box->max == 5000) waits.push_back(box);
    // Refusing each view keeps the search going through the whole page, so both boxes are
    // collected. The search's own result is not needed.
    return false;
  });
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0]->IntValue(), 1234);
  EXPECT_EQ(std::string(waits[0]->ValueText(waits[0]->IntValue()).Text()), "1234 Milliseconds");
  EXPECT_EQ(waits[1]->IntValue(), 100) << "below the range: the box's minimum";
  // On the way back the number is multiplied by 1000: 250 becomes 250000 and 4999 becomes 4999000.
  waits[0]->ParseText("250", true);
  waits[1]->ParseText("4999", true);
  window.Unlock();
  EXPECT_EQ(app_->Values().drag_over_folder_wait, 250000);
  EXPECT_EQ(app_->Values().drag_over_menus_wait, 4999000);
}

TEST_F(PreferencesPageTest, CollapsedGroupsStayCollapsedInTheNextTab) {
  {
    // This window ends with the block, so the second page can learn about the collapsed group from
    // the settings alone.
    TestWindow window(720, 900);
    UIView* page = Show(window);
    ASSERT_TRUE(window.Lock());
    std::vector<UIListItem*> groups = Groups(ListOf(page));
    ASSERT_EQ(groups.size(), 4u);
    groups[2]->SetExpanded(false);  // "User Interface"
    window.Unlock();
  }
  // A collapsed group is stored as 0 and an expanded one as 1.
  EXPECT_EQ(app_->Values().misc_list_ui_state, 0);
  EXPECT_EQ(app_->Values().misc_list_caching_state, 1);

  TestWindow window(720, 900);
  UIView* page = Show(window);
  window.SavePng("preferences_page_ui_collapsed");
  ASSERT_TRUE(window.Lock());
  std::vector<UIListItem*> groups = Groups(ListOf(page));
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_TRUE(groups[0]->IsExpanded());
  EXPECT_FALSE(groups[2]->IsExpanded());
  // Collapse all reaches every group's setting.
  auto* collapse = dynamic_cast<UIButton*>(page->FindView([](UIView* v) {
    return v->Name() && std::string(v->Name()) == preferences::kCollapseAllName;
  }));
  ASSERT_NE(collapse, nullptr);
  // The collapse goes through the list itself; the button above is checked for being there and is
  // not pressed.
  ListOf(page)->CollapseAll();
  window.Unlock();
  const AppSettings& s = app_->Values();
  EXPECT_EQ(s.misc_list_caching_state + s.misc_list_file_list_state + s.misc_list_ui_state +
                s.misc_list_help_state,
            0);
}

TEST_F(PreferencesPageTest, PopupHelpOffThenLongDelay) {
  app_->Values().pref_help_delay = 1;
  // The choice -1 turns the help off and leaves the stored delay alone. Another choice turns it on
  // and becomes the delay.
  preferences::ApplyPopupHelp(app_.get(), -1, nullptr);
  EXPECT_EQ(app_->Values().pref_enable_help, 0);
  EXPECT_EQ(app_->Values().pref_help_delay, 1) << "the delay is kept";
  EXPECT_EQ(preferences::PopupHelpChoice(app_.get()), -1);
  preferences::ApplyPopupHelp(app_.get(), 2, nullptr);
  EXPECT_EQ(app_->Values().pref_enable_help, 1);
  EXPECT_EQ(app_->Values().pref_help_delay, 2);
  // The choice also takes effect at once for windows: 2 reads back from the static HelpDelay as
  // 1024.
  EXPECT_EQ(UIWindowBase::HelpDelay(), 1024);
  EXPECT_EQ(preferences::PopupHelpChoice(app_.get()), 2);
}

TEST_F(PreferencesPageTest, SoundfontPathLoadsOnlyWhenItChanges) {
  const PString current = app_->Values().gm_soundfont;
  EXPECT_EQ(preferences::ApplySoundfontPath(app_.get(), current, nullptr), "");
  const PString other = (temp_ / "other.sf2").c_str();
  EXPECT_EQ(preferences::ApplySoundfontPath(app_.get(), other, nullptr),
            "Soundfont could not be loaded!");
  EXPECT_EQ(app_->Values().gm_soundfont, other) << "the new path is kept";
  // The file still cannot be loaded, but its path is now the current one, so no load is tried and
  // no failure is told.
  EXPECT_EQ(preferences::ApplySoundfontPath(app_.get(), other, nullptr), "");
}

TEST_F(PreferencesPageTest, VideoToolsFolderFollowsTheSetting) {
  std::filesystem::create_directories(temp_ / "program/bin");
  std::filesystem::create_directories(temp_ / "tools");
  struct Case {
    std::string setting;
    std::string folder;
  };
  // A relative setting is looked up below the program's folder, while an absolute one is taken as
  // it stands. Both folders are created beforehand, since a folder that does not exist is not
  // returned.
  const Case cases[] = {
      {"bin", temp_ / "program/bin"},
      {temp_ / "tools", temp_ / "tools"},
      {"missing", ""},  // PATH
      {"", ""},
  };
  for (const Case& c : cases) {
    app_->Values().ffmpeg_location = c.setting.c_str();
    EXPECT_EQ(std::string(app_->VideoToolsFolder().Text()), c.folder) << c.setting;
  }
}

TEST_F(PreferencesPageTest, SettingsViewIsATabViewWithThePreferencesPage) {
  // The Audio page starts the engine's threads, which outlive the window: the
  // real clock.
  TestWindow window(720, 900, 0, false);
  UIView* view = CreateSettingsView(app_.get());
  auto* tabs = dynamic_cast<UITabView*>(view);
  ASSERT_NE(tabs, nullptr);
  window.SetRootView(view, false, true, false);
  window.PLooper::Run();
  window.InvalidateAll();
  window.Render();
  window.SavePng("settings_tab_view");
  ASSERT_TRUE(window.Lock());
  // The first tab is recognised as the preferences page by the named scroller and list inside it.
  ASSERT_NE(tabs->TabView(0), nullptr);
  EXPECT_NE(ListOf(tabs->TabView(0)), nullptr);
  window.Unlock();
}

}  // namespace
