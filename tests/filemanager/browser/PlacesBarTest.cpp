/*
 * Checks the menu of places that a browser window offers, first as a view on its own and then as
 * the pop-over of the tab bar's add-tab button. The first test never attaches the menu to a
 * window: it finds buttons by label, calls their handlers directly, and reads the outcome from the
 * browser's tab list and tab paths. The second calls the tab bar's handler and follows the
 * window's layer count up by one and back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/platform/ScopedVariable.h"
#include "ui/controls/UIButtons.h"
#include "ui/view/UIView.h"

namespace {

// Looks at direct children only and keeps their order, so the label list built from the result
// also checks the order of the entries.
std::vector<UIButton*> Buttons(UIView* bar) {
  std::vector<UIButton*> out;
  for (int32_t i = 0; i < bar->CountChildren(); i++)
    if (auto* b = dynamic_cast<UIButton*>(bar->ChildAt(i))) out.push_back(b);
  return out;
}

// Matches the whole label, icon prefix included, and returns null when no button carries it.
UIButton* Find(UIView* bar, const std::string& label) {
  for (UIButton* b : Buttons(bar))
    if (label == b->Label()) return b;
  return nullptr;
}

TEST(PlacesBar, OffersThePlacesInOrderAndOpensThemInNewTabs) {
  BrowserTemp home;
  home.Folder("Papers");
  home.Folder("config");
  // $HOME is written literally, so the Documents place depends on both variables set below and
  // comes out as home/Papers. The temporary stream closes at the end of the statement, so the text
  // is on disk before the menu is built.
  std::ofstream(home / "config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  ScopedVariable set_home("HOME", home.path());
  ScopedVariable set_config("XDG_CONFIG_HOME", home / "config");
  BrowserKit kit;
  kit.Build();
  // The caller owns the menu. It is declared after the kit, so it is destroyed before the browser
  // its handlers work on.
  std::unique_ptr<UIView> bar(kit.browser->BuildPlacesMenu());
  std::vector<std::string> labels;
  for (UIButton* b : Buttons(bar.get())) labels.emplace_back(b->Label());
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "['docu'] User Documents", "['hdsk'] Mounted Drives",
                        "['dele'] Recycle Bin", "['hear'] Favourites", "['hist'] Last Closed Tabs",
                        "['Wind'] Special Folders", "Enter path...", "Settings..."}));

  UIButton* documents = Find(bar.get(), "['docu'] User Documents");
  documents->click_function(documents);
  ASSERT_EQ(kit.browser->Tabs().tabs.CountItems(), 1);
  EXPECT_STREQ(kit.Tab(0)->path.Text(), (home / "Papers").c_str());

  UIButton* drives = Find(bar.get(), "['hdsk'] Mounted Drives");
  drives->click_function(drives);
  ASSERT_EQ(kit.browser->Tabs().tabs.CountItems(), 2);
  EXPECT_STREQ(kit.Tab(1)->path.Text(), "#drives");
  // The new tab also becomes the current one, index 1 of two.
  EXPECT_EQ(kit.browser->TabBar()->CurrentIndex(), 1);

  // A drag resting on a place opens it too.
  UIButton* trash = Find(bar.get(), "['dele'] Recycle Bin");
  EXPECT_GT(trash->drag_hover_delay, 0);
  // Called directly, so the test need not wait for the delay.
  trash->drag_hover_action(trash);
  ASSERT_EQ(kit.browser->Tabs().tabs.CountItems(), 3);
  EXPECT_STREQ(kit.Tab(2)->path.Text(), "#trash");

  bool asked = false;
  kit.browser->SetEnterPath([&] { asked = true; });
  UIButton* enter = Find(bar.get(), "Enter path...");
  enter->click_function(enter);
  EXPECT_TRUE(asked);
}

}  // namespace

namespace {

// The add-tab button shows the places as a pop-over; its secondary button
// opens the default new-tab folder instead.
TEST(PlacesBar, TheAddTabButtonShowsThePlaces) {
  BrowserTemp folder;
  BrowserKit kit;
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  const int32_t layers = kit.window.CountLayers();
  kit.browser->TabBar()->new_tab_handler(kit.browser->TabBar(),
                                         kit.browser->TabBar()->NewTabButton(), 1, 0);
  EXPECT_EQ(kit.window.CountLayers(), layers + 1);
  UIWindowBase::LayerRecord* layer = kit.window.TopLayer();
  ASSERT_NE(layer, nullptr);
  const PRect frame = layer->view->Frame();
  const PRect button = kit.browser->TabBar()->NewTabButton()->Frame();
  // The pop-over need only touch a strip around the button's lower edge. For a button with left
  // 100, right 120 and bottom 30, that strip runs from 60 to 160 across and from 29 to 70 down.
  EXPECT_TRUE(frame
                  .Intersection(PRect(button.left - 40, button.bottom - 1, button.right + 40,
                                      button.bottom + 40))
                  .IsValid());
  kit.window.InvalidateAll();
  kit.window.Render();
  EXPECT_TRUE(kit.window.IsLayerInView(layer));
  kit.window.SavePng("PlacesBar_PopOver");
  kit.window.CloseTransientLayer();
  EXPECT_EQ(kit.window.CountLayers(), layers);
}

}  // namespace
