#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "filemanager/app/TabSetList.h"
#include "filemanager/browser/detail/PopoverMenus.h"
#include "graphics/text/PStyledText.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/browser/CommandsTestKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UIScrolling.h"
#include "ui/controls/UITextField.h"
#include "ui/menu/UIMenu.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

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
  EXPECT_NE(k.kit.browser->LastMessage().Length(), 0);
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
  ASSERT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 1);
  EXPECT_EQ(std::string(k.kit.Tab(0)->path.Text()), b.path());
  EXPECT_EQ(k.kit.browser->Tabs().name, PString("Other"));
  ApplyTabSet(k.kit.browser.get(), *saved);
  EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 2);
  EXPECT_EQ(k.kit.browser->TabBar()->CountTabs(), 2);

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
  EXPECT_EQ(k.kit.browser->Tabs().folder_name_only, 1);
  SetFolderNameOnly(k.kit.browser.get(), false);
  EXPECT_EQ(k.kit.browser->Tabs().folder_name_only, 0);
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
  EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), 2);
  OpenFavourite(k.kit.browser.get(), PString(a.path().c_str()), true);
  ASSERT_EQ(k.host.opened.size(), 1u);
  // A drag resting on a row for "drag_over_menus_wait" opens it too.
  UIButton* row =
      FindView<UIButton>(many.get(), [&](UIButton* b) { return b->drag_hover_action != nullptr; });
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->drag_hover_delay, 500000);
  const int32_t tabs = k.kit.browser->Tabs().tabs.CountItems();
  k.kit.RunLooper();
  const int sleepers = k.kit.window.clock.Sleepers();
  k.kit.OnLooper([&] { row->drag_hover_action(row); });
  k.kit.OnLooper([] {});
  EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), tabs + 1);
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

// The top bar's buttons clicked in the window: the pop-over, anchored below
// its button, with the button on while it shows.
struct TopBarKit : MenusKit {
  explicit TopBarKit(const std::string& data) : MenusKit(data) { host.shared = &kit.favourites; }
  // The top-bar button by its place (0 tab sets, 1 folder tree, 2 favourites).
  UIButton* TopButton(int32_t index) {
    UIView* bar = kit.browser->RootView()->FindChildByName("topbuttons");
    return bar ? dynamic_cast<UIButton*>(bar->ChildAt(index)) : nullptr;
  }
  // A press and release at the view's centre, as the window routes them.
  void ClickOn(UIView* view) {
    kit.OnLooper([&] {
      kit.window.Render();
      const PRect f = view->Frame();
      const PPoint centre((f.left + f.right) / 2, (f.top + f.bottom) / 2);
      kit.window.SetPointer(centre, 1);
      kit.window.RouteMouseMoved(centre, nullptr);
      kit.window.RouteMouseDown(centre, 0, 1, 1);
      kit.window.SetPointer(centre, 0);
      kit.window.RouteMouseUp(centre);
    });
    kit.OnLooper([] {});  // what the click posted
  }
  // The view of the top layer; null without layers.
  UIView* TopLayerView() {
    UIView* view = nullptr;
    kit.OnLooper([&] {
      if (UIWindowBase::LayerRecord* top = kit.window.TopLayer()) view = top->view;
    });
    return view;
  }
  int32_t Layers() {
    int32_t count = 0;
    kit.OnLooper([&] { count = kit.window.CountLayers(); });
    return count;
  }
  template <typename T>
  T* InTopLayer(const std::function<bool(T*)>& match) {
    UIView* top = TopLayerView();
    return top ? FindView<T>(top, match) : nullptr;
  }
  UIButton* LabelledButton(const std::string& label) {
    return InTopLayer<UIButton>([&](UIButton* b) { return label == b->Label(); });
  }
};

TEST(PopoverMenus, TabSetsButtonOpensASetAndSavesTheTabsAsANewOne) {
  BrowserTemp data, a, b, c;
  {
    // A set saved earlier, as the first start saves the plug-in folders.
    TabSetList earlier{PString(data.path().c_str())};
    auto* pair = new TabSet("Pair");
    pair->AddTab(a.path().c_str());
    pair->AddTab(b.path().c_str());
    ASSERT_EQ(earlier.Save(pair), kOk);
  }
  TopBarKit k(data.path());
  k.host.sets.Load();
  k.kit.browser->OpenFolder(PString(c.path().c_str()), true);
  k.kit.Build();
  k.kit.RunLooper();
  UIButton* sets = k.TopButton(0);
  ASSERT_NE(sets, nullptr);
  EXPECT_EQ(sets->drag_hover_delay, 500000) << "a drag resting on it fires it";
  const int32_t base = k.Layers();

  k.ClickOn(sets);
  ASSERT_EQ(k.Layers(), base + 1);
  ASSERT_NE(k.InTopLayer<UILabel>([](UILabel* l) { return l->Text() == std::string("Tab Sets"); }),
            nullptr);
  EXPECT_EQ(sets->Value(), 1) << "on while its menu shows";
  EXPECT_GE(k.TopLayerView()->Frame().top, sets->Frame().bottom) << "anchored below the button";
  k.kit.OnLooper([&] { k.kit.window.Render(); });
  k.kit.window.SavePng("tab-sets-popover");

  // Choosing the set opens its tabs in place of the window's.
  UIButton* pair = k.LabelledButton("Pair");
  ASSERT_NE(pair, nullptr);
  k.ClickOn(pair);
  std::vector<std::string> paths;
  k.kit.OnLooper([&] {
    for (int32_t i = 0; i < k.kit.browser->Tabs().tabs.CountItems(); i++)
      paths.emplace_back(k.kit.Tab(i)->path.Text());
  });
  EXPECT_EQ(paths, (Names{a.path(), b.path()}));

  // Closed from outside, the button goes off.
  k.kit.OnLooper([&] { k.kit.window.CloseTransientLayer(); });
  EXPECT_EQ(k.Layers(), base);
  EXPECT_EQ(sets->Value(), 0);

  // "Save tabs as..." -> "New tabs preset...": a name typed in the notice.
  k.ClickOn(sets);
  UIMenuField* save = k.InTopLayer<UIMenuField>([](UIMenuField*) { return true; });
  ASSERT_NE(save, nullptr);
  Names offered;
  UIMenu::SetPopUpFunction([&](UIWindowBase*, PPoint, UIMenu* menu, void*) -> int32_t {
    for (int32_t i = 0; i < menu->CountItems(); i++) offered.emplace_back(menu->ItemAt(i)->Label());
    for (int32_t i = 0; i < menu->CountItems(); i++)
      if (std::string(menu->ItemAt(i)->Label()) == "New tabs preset...")
        return menu->ItemAt(i)->command_id;
    return 0;
  });
  k.ClickOn(save);
  UIMenu::SetPopUpFunction(nullptr);
  EXPECT_TRUE(Has(offered, "Pair"));
  ASSERT_EQ(k.Layers(), base + 2) << "the name notice over the menu";
  UITextField* name = k.InTopLayer<UITextField>([](UITextField*) { return true; });
  ASSERT_NE(name, nullptr);
  k.kit.OnLooper([&] { name->SetString(PString("Evening")); });
  UIButton* store = k.LabelledButton("Save");
  ASSERT_NE(store, nullptr);
  k.ClickOn(store);
  EXPECT_EQ(k.Layers(), base) << "the notice and the menu close";
  EXPECT_EQ(sets->Value(), 0);

  // The next start lists it, with the window's tabs.
  TabSetList next{PString(data.path().c_str())};
  next.Load();
  Names listed;
  for (const PString& n : next.Names()) listed.emplace_back(n.Text());
  EXPECT_TRUE(Has(listed, "Evening"));
  std::unique_ptr<TabSet> evening(next.CopyOf(PString("Evening")));
  ASSERT_TRUE(evening);
  ASSERT_EQ(evening->tabs.CountItems(), 2);
  EXPECT_EQ(std::string(evening->tabs.ItemAt(1)->path.Text()), b.path());

  // A drag that rests on the button shows the menu as a click does.
  k.kit.OnLooper([&] { sets->drag_hover_action(sets); });
  EXPECT_EQ(k.Layers(), base + 1);
  EXPECT_EQ(sets->Value(), 1);
}

TEST(PopoverMenus, FavouritesButtonAddsTheCurrentFolderThatTheFavouritesListThenShows) {
  BrowserTemp data, a;
  TopBarKit k(data.path());
  k.kit.browser->OpenFolder(PString(a.path().c_str()), true);
  k.kit.Build();
  k.kit.RunLooper();
  UIButton* heart = k.TopButton(2);
  ASSERT_NE(heart, nullptr);
  EXPECT_EQ(heart->drag_hover_delay, 500000);
  const int32_t tabs = k.kit.browser->Tabs().tabs.CountItems();
  const int32_t base = k.Layers();

  k.ClickOn(heart);
  ASSERT_EQ(k.Layers(), base + 1) << "a pop-over, not a tab";
  EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), tabs);
  EXPECT_NE(
      k.InTopLayer<UILabel>([](UILabel* l) { return l->Text() == std::string("Favourites"); }),
      nullptr);
  EXPECT_EQ(heart->Value(), 1);
  k.kit.OnLooper([&] { k.kit.window.Render(); });
  k.kit.window.SavePng("favourites-popover");
  UIButton* add = k.LabelledButton("Add current tab folder");
  ASSERT_NE(add, nullptr);
  k.ClickOn(add);
  EXPECT_EQ(k.Layers(), base);
  EXPECT_EQ(heart->Value(), 0);
  EXPECT_TRUE(fs::exists(data / "Settings/favourites"));

  // The "#favourite" location, opened from its own entry, lists it.
  bool listed = false;
  k.kit.OnLooper([&] {
    k.kit.browser->OpenFolder(PString("#favourite"), true);
    listed = k.kit.browser->CurrentTab()->FindEntry(a.path().c_str()) != nullptr;
  });
  EXPECT_TRUE(listed);

  // Now the menu lists it and offers to remove it again.
  k.ClickOn(heart);
  EXPECT_NE(k.LabelledButton(a.path()), nullptr);
  EXPECT_EQ(k.LabelledButton("Add current tab folder"), nullptr) << "a special tab is current";
}

// Two favourites of one name are two rows of the Favourites tab: the one
// removed with the heart menu's row leaves the tab at its refresh, the
// other stays, and one added later comes as a row of its own.
TEST(PopoverMenus, FavouritesOfOneNameLeaveTheFavouritesTabOneByOne) {
  BrowserTemp data, places;
  for (const char* folder : {"x/docs", "y/docs", "z/docs"}) places.Folder(folder);
  const std::string x = places / "x/docs", y = places / "y/docs", z = places / "z/docs";
  TopBarKit k(data.path());
  k.kit.favourites.Add(PString(x.c_str()));
  k.kit.favourites.Add(PString(y.c_str()));
  k.kit.browser->OpenFolder(PString("#favourite"), true);
  k.kit.Build();
  k.kit.RunLooper();
  TabInfo* tab = k.kit.browser->CurrentTab();
  ASSERT_NE(tab, nullptr);
  ASSERT_EQ(std::string(tab->path.Text()), "#favourite");
  // The rows shown, by the folders they open.
  auto rows = [&] {
    std::vector<std::string> shown;
    k.kit.OnLooper([&] {
      for (int32_t i = 0; i < tab->shown.CountItems(); i++) {
        const FileEntry* entry = tab->shown.ItemAt(i);
        shown.push_back(entry->extra_path ? entry->extra_path : entry->name);
      }
    });
    std::sort(shown.begin(), shown.end());
    return shown;
  };
  auto refresh = [&] { k.kit.OnLooper([&] { k.kit.browser->RefreshTab(tab, true, true); }); };
  EXPECT_EQ(rows(), (std::vector<std::string>{x, y}));

  k.ClickOn(k.TopButton(2));
  UIButton* open_x = k.LabelledButton(x);
  ASSERT_NE(open_x, nullptr);
  UIView* row = open_x->Parent();
  ASSERT_NE(row, nullptr);
  UIButton* remove = FindView<UIButton>(row, [&](UIButton* b) { return b != open_x; });
  ASSERT_NE(remove, nullptr);
  k.ClickOn(remove);
  EXPECT_FALSE(k.kit.favourites.Contains(PString(x.c_str())));
  k.kit.OnLooper([&] { k.kit.window.CloseTransientLayer(); });

  refresh();
  EXPECT_EQ(rows(), std::vector<std::string>{y});
  refresh();
  EXPECT_EQ(rows(), std::vector<std::string>{y});
  k.kit.favourites.Add(PString(z.c_str()));
  refresh();
  EXPECT_EQ(rows(), (std::vector<std::string>{y, z}));
}

}  // namespace

namespace {

// The scrolling lists of the two pop-overs are as high as the rows they
// show: a list measured only from its rows had no height before its rows
// were placed, and the pop-over showed a sliver no favourite could be
// clicked in.
TEST(PopoverMenus, ScrollingListsShowTheirRows) {
  BrowserTemp data, a;
  TopBarKit k(data.path());
  for (int i = 0; i < 11; i++) {
    auto* set = new TabSet(("Set" + std::to_string(i)).c_str());
    set->AddTab(a.path().c_str());
    ASSERT_EQ(k.host.sets.Save(set), kOk);
  }
  k.kit.favourites.Add(PString(a.path().c_str()));
  k.kit.browser->OpenFolder(PString(a.path().c_str()), true);
  k.kit.Build();
  k.kit.RunLooper();
  for (int32_t place : {0, 2}) {
    SCOPED_TRACE(place);
    k.kit.OnLooper([&] { k.kit.window.CloseTransientLayer(); });
    k.ClickOn(k.TopButton(place));
    UIButton* row = k.LabelledButton(place == 0 ? "Set0" : a.path());
    ASSERT_NE(row, nullptr);
    UIScrollView* scroller = k.InTopLayer<UIScrollView>([](UIScrollView*) { return true; });
    ASSERT_NE(scroller, nullptr);
    k.kit.OnLooper([&] {
      k.kit.window.Render();
      EXPECT_GE(scroller->Frame().Height(), row->Frame().Height());
      EXPECT_TRUE(scroller->Frame().Contains(row->Frame().Center()));
    });
  }
  // A click on the favourite's row opens it in a new tab.
  const int32_t tabs = k.kit.browser->Tabs().tabs.CountItems();
  k.ClickOn(k.LabelledButton(a.path()));
  EXPECT_EQ(k.kit.browser->Tabs().tabs.CountItems(), tabs + 1);
}

}  // namespace
