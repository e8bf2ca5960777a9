#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "filemanager/app/TabSetList.h"
#include "filemanager/browser/PopoverMenus.h"
#include "graphics/text/PStyledText.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/browser/CommandsTestKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UILists.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UIScrolling.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The recording host with the application's lists in a data folder.
class ListsHost : public RecordingHost {
 public:
  explicit ListsHost(const std::string& data) : sets(PString(data.c_str())), data_(data) {}
  TabSetList* TabSets() override { return &sets; }
  FolderPathList* Favourites() override { return &favourites; }
  void FavouritesChanged() override {
    fs::create_directories(data_ + "/Settings");
    favourites.SaveFile(PString((data_ + "/Settings/favourites").c_str()));
  }
  TabSetList sets;
  FolderPathList favourites;

 private:
  std::string data_;
};

struct MenusKit {
  explicit MenusKit(const std::string& data) : host(data) {
    kit.environment.commands = &host;
    kit.browser = std::make_unique<BrowserWindow>(kit.environment);
    kit.browser->SetWindow(&kit.window);
  }
  ListsHost host;
  BrowserKit kit;
};

// Every text of the views of a menu, depth first.
void Texts(UIView* view, Names* out) {
  if (auto* label = dynamic_cast<UILabel*>(view)) out->emplace_back(label->Text());
  if (auto* button = dynamic_cast<UIButton*>(view)) out->emplace_back(button->Label());
  for (int32_t i = 0; i < view->CountChildren(); i++) Texts(view->ChildAt(i), out);
  if (auto* list = dynamic_cast<UIListView*>(view))
    for (int32_t i = 0; i < list->CountItems(); i++)
      if (UIView* row = list->ItemAt(i)->ContentView()) Texts(row, out);
}

bool Has(const Names& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

template <typename T>
T* FindView(UIView* view, const std::function<bool(T*)>& match) {
  if (auto* typed = dynamic_cast<T*>(view); typed && match(typed)) return typed;
  for (int32_t i = 0; i < view->CountChildren(); i++)
    if (T* found = FindView<T>(view->ChildAt(i), match)) return found;
  return nullptr;
}

TEST(PopoverMenus, TabSetsAreSavedAppliedAndDeleted) {
  BrowserTemp data, a, b;
  MenusKit k(data.path());
  k.kit.browser->OpenFolder(PString(a.path().c_str()), true);
  k.kit.browser->OpenFolder(PString("#drives"), true);
  k.kit.Build();

  std::unique_ptr<UIView> empty(BuildTabSetsMenu(k.kit.browser.get()));
  Names texts;
  Texts(empty.get(), &texts);
  EXPECT_TRUE(Has(texts, "(No tab sets found)"));
  EXPECT_TRUE(Has(texts, "Save tabs as..."));

  // The application refuses names that would be no file; the window says so.
  EXPECT_NE(SaveTabsAs(k.kit.browser.get(), PString(".hidden")), kOk);
  EXPECT_NE(k.kit.browser->last_message.Length(), 0);
  EXPECT_EQ(k.host.sets.Count(), 0);
  ASSERT_EQ(SaveTabsAs(k.kit.browser.get(), PString("Work")), kOk);
  EXPECT_TRUE(fs::exists(data / "TabSets/Work.tabs"));
  std::unique_ptr<TabSet> saved(k.host.sets.CopyOf(PString("Work")));
  ASSERT_TRUE(saved);
  EXPECT_EQ(TabSetHelpText(*saved),
            PString("[b]Work[/b]\n   ") + PString(a.path().c_str()) + "\n   Mounted Drives\n");

  // Applying another set replaces the tabs.
  TabSet other("Other");
  other.AddTab(b.path().c_str());
  ApplyTabSet(k.kit.browser.get(), other);
  ASSERT_EQ(k.kit.browser->tab_set.tabs.CountItems(), 1);
  EXPECT_EQ(std::string(k.kit.Tab(0)->path.Text()), b.path());
  EXPECT_EQ(k.kit.browser->tab_set.name, PString("Other"));
  ApplyTabSet(k.kit.browser.get(), *saved);
  EXPECT_EQ(k.kit.browser->tab_set.tabs.CountItems(), 2);
  EXPECT_EQ(k.kit.browser->tab_bar->CountTabs(), 2);

  // Ten sets stay in the menu; the eleventh puts them in "tabscroller".
  for (int i = 1; i < 10; i++)
    SaveTabsAs(k.kit.browser.get(), PString(("Set" + std::to_string(i)).c_str()));
  std::unique_ptr<UIView> ten(BuildTabSetsMenu(k.kit.browser.get()));
  EXPECT_EQ(FindView<UIScrollView>(ten.get(), [](UIScrollView*) { return true; }), nullptr);
  SaveTabsAs(k.kit.browser.get(), PString("Set10"));
  std::unique_ptr<UIView> eleven(BuildTabSetsMenu(k.kit.browser.get()));
  EXPECT_NE(FindView<UIScrollView>(eleven.get(), [](UIScrollView*) { return true; }), nullptr);

  // No keeps the set; Yes deletes its file.
  k.host.answer = false;
  bool deleted = false;
  DeleteTabSetAsked(k.kit.browser.get(), PString("Work"), [&] { deleted = true; });
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(fs::exists(data / "TabSets/Work.tabs"));
  k.host.answer = true;
  DeleteTabSetAsked(k.kit.browser.get(), PString("Work"), [&] { deleted = true; });
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(fs::exists(data / "TabSets/Work.tabs"));
  EXPECT_EQ(k.host.questions.back().second, "Really delete tab set \"Work\"? ");

  // "Display folder name only" switches the titles at once.
  SetFolderNameOnly(k.kit.browser.get(), true);
  EXPECT_EQ(k.kit.browser->tab_set.folder_name_only, 1);
  SetFolderNameOnly(k.kit.browser.get(), false);
  EXPECT_EQ(k.kit.browser->tab_set.folder_name_only, 0);
}

TEST(PopoverMenus, FavouritesOpenRemoveAndToggle) {
  BrowserTemp data, a;
  MenusKit k(data.path());
  k.kit.browser->OpenFolder(PString(a.path().c_str()), true);
  k.kit.Build();
  std::unique_ptr<UIView> empty(BuildFavouritesMenu(k.kit.browser.get()));
  Names texts;
  Texts(empty.get(), &texts);
  EXPECT_TRUE(Has(texts, "(No favourite folders found)"));
  EXPECT_TRUE(Has(texts, "Add current tab folder"));

  ToggleCurrentFavourite(k.kit.browser.get());
  EXPECT_TRUE(k.host.favourites.Contains(PString(a.path().c_str())));
  std::ifstream saved(data / "Settings/favourites");
  std::string line;
  std::getline(saved, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  EXPECT_EQ(line, a.path());
  EXPECT_EQ(FavouriteToggleLabel(k.kit.browser.get()), PString("Remove current tab folder"));

  // Twenty favourites: the list is fifteen rows high and scrolls.
  for (int i = 0; i < 19; i++) k.host.favourites.Add(PString(("/fav" + std::to_string(i)).c_str()));
  std::unique_ptr<UIView> many(BuildFavouritesMenu(k.kit.browser.get()));
  UIListView* list = FindView<UIListView>(many.get(), [](UIListView*) { return true; });
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->CountItems(), 20);
  EXPECT_NE(FindView<UIScrollView>(many.get(), [](UIScrollView*) { return true; }), nullptr);
  EXPECT_EQ(FavouriteHelpText(PString("/a[b]")),
            PString("[b]") + EscapeRichText("/a[b]") + "[/b]\n\nCtrl-click to open a new window");

  // A plain click opens a tab, Ctrl a window; "#drives" has no toggle.
  OpenFavourite(k.kit.browser.get(), PString(a.path().c_str()), false);
  EXPECT_EQ(k.kit.browser->tab_set.tabs.CountItems(), 2);
  OpenFavourite(k.kit.browser.get(), PString(a.path().c_str()), true);
  ASSERT_EQ(k.host.opened.size(), 1u);
  // A drag resting on a row for "drag_over_menus_wait" opens it too.
  UIButton* row =
      FindView<UIButton>(many.get(), [&](UIButton* b) { return b->drag_hover_action != nullptr; });
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->drag_hover_delay, 500000);
  const int32_t tabs = k.kit.browser->tab_set.tabs.CountItems();
  k.kit.RunLooper();
  const int sleepers = k.kit.window.clock.Sleepers();
  k.kit.OnLooper([&] { row->drag_hover_action(row); });
  k.kit.OnLooper([] {});
  EXPECT_EQ(k.kit.browser->tab_set.tabs.CountItems(), tabs + 1);
  // The menu closes 200 ms later (virtual clock): the waiting thread ends.
  ASSERT_TRUE(k.kit.window.clock.WaitForSleepers(sleepers + 1));
  k.kit.window.clock.Advance(200000);
  ASSERT_TRUE(k.kit.window.clock.WaitForDueSleepers());
  k.kit.OnLooper([] {});
  k.kit.OnLooper([&] { RemoveFavouriteFolder(k.kit.browser.get(), PString(a.path().c_str())); });
  EXPECT_FALSE(k.host.favourites.Contains(PString(a.path().c_str())));
  PString label("?");
  k.kit.OnLooper([&] {
    k.kit.browser->OpenFolder(PString("#drives"), true);
    label = FavouriteToggleLabel(k.kit.browser.get());
  });
  EXPECT_EQ(label, PString());
}

}  // namespace
