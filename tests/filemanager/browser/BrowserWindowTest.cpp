#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/detail/ColumnCells.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/filelist/UINameCell.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "graphics/text/PStyledText.h"
#include "platform/Mounts.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/operations/TempTrash.h"
#include "tests/framework/app/Eventually.h"
#include "tests/framework/app/JoinOnExit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIImageView.h"
#include "ui/controls/UIPanels.h"
#include "ui/menu/UIMenu.h"
#include "ui/view/UIFontTextHooks.h"

namespace {

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder))
    names.insert(item.path().filename().string());
  return names;
}

TEST(BrowserWindow, AFolderTabShowsItsListingAsPlainRowsAndCountsIt) {
  BrowserTemp folder;
  folder.Fill("a.bin", 1000);
  folder.Fill("b [b]bold ['file'].txt", 1000);
  BrowserKit kit;
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  ASSERT_EQ(kit.browser->Tabs().tabs.CountItems(), 1);
  TabInfo* tab = kit.Tab(0);
  const std::vector<std::string> rows = kit.RowNames(tab);
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), Listing(folder.path()));
  EXPECT_EQ(rows.size(), 2u);
  // Every row in view is drawn: the window is tall enough for both.
  EXPECT_EQ(kit.browser->RowsOf(tab)->NamesInView(), rows);
  EXPECT_STREQ(kit.browser->StatusLabelOf(tab)->Text(), "2 ['file']= 2,000 B");
  kit.window.SavePng("BrowserWindow_FolderTab");
  EXPECT_EQ(kit.browser->TabBar()->CountTabs(), 1);
  EXPECT_EQ(kit.browser->TabBar()->CurrentIndex(), 0);
}

TEST(BrowserWindow, StatusTexts) {
  FileHeader bytes;
  bytes.info_kind = kHeaderSize;
  bytes.size_format = 4;
  bytes.use_commas = 1;
  bytes.bytes_suffix = 1;
  struct Case {
    int32_t files, folders;
    uint64_t total;
    const char* text;
  };
  const Case cases[] = {
      {2, 1, 2000, "2 ['file']+ 1 ['fold']= 2,000 B"},
      {2, 0, 2000, "2 ['file']= 2,000 B"},
      {0, 3, 0, "3 ['fold']= 0 B"},
      {0, 0, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(BrowserWindow::StatusText(c.files, c.folders, c.total, &bytes).Text(), c.text)
        << c.files << " " << c.folders;
}

TEST(BrowserWindow, SelectedRowsAreCountedInTheSelectionColour) {
  BrowserTemp folder;
  folder.Fill("one", 1000);
  folder.Fill("two", 1000);
  folder.Folder("sub");
  BrowserKit kit;
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  TabInfo* tab = kit.Tab(0);
  FileRowList* rows = kit.browser->RowsOf(tab);
  for (int32_t i = 0; i < rows->CountRows(); i++)
    rows->RowAt(i)->flags |= FileRowList::kRowSelected;
  kit.browser->UpdateStatusCounts(tab);
  UILabel* status = kit.browser->StatusLabelOf(tab);
  EXPECT_STREQ(status->Text(), "2 ['file']+ 1 ['fold']= 2,000 B");
  EXPECT_EQ(status->TextColorValue(), BrowserWindow::kSelectionActiveColor);
  rows->SelectOnly(-1);
  EXPECT_EQ(status->TextColorValue(), BrowserWindow::kLabelColor);
}

// The panel shows the tab's columns over one row per entry: a cell view
// where the column has one (sizes), plain text elsewhere (names). A rescan
// frees the entries the rows pointed into; the new rows point back into
// the new ones.
TEST(BrowserWindow, FilePanelRowsHoldACellPerColumnAndFollowARescan) {
  BrowserTemp folder;
  folder.Fill("one", 1000);
  folder.Folder("sub");
  BrowserKit kit;
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  TabInfo* tab = kit.Tab(0);
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    FileRowList* rows = kit.browser->RowsOf(tab);
    const HeaderList& headers = tab->settings.headers;
    ASSERT_EQ(rows->Header()->CountColumns(), headers.CountItems());
    ASSERT_EQ(rows->CountRows(), 2);
    for (int32_t i = 0; i < rows->CountRows(); i++) {
      FileEntry* entry = rows->RowAt(i);
      UIEditorPanel* row = rows->RowViewAt(i);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->Entry(), entry);
      EXPECT_EQ(entry->row_view, row);
      EXPECT_EQ(rows->RowOf(entry), i);
      ASSERT_EQ(row->EntryCount(), headers.CountItems());
      for (int32_t c = 0; c < row->EntryCount(); c++) {
        const UIEditorPanel::RowEntry& cell = row->EntryAt(c);
        EXPECT_EQ(cell.header, headers.ItemAt(c));
        if (headers.ItemAt(c)->info_kind == kHeaderName) {
          auto* name = dynamic_cast<UINameCell*>(cell.view);
          ASSERT_NE(name, nullptr);
          EXPECT_EQ(name->Entry(), entry);
        } else if (headers.ItemAt(c)->info_kind == kHeaderSize) {
          EXPECT_NE(cell.view, nullptr);
        }
      }
    }
    // Selection lives in the entries' flags, as the status counts read it.
    rows->SelectOnly(1);
    EXPECT_TRUE(rows->RowAt(1)->flags & FileRowList::kRowSelected);
    EXPECT_TRUE(rows->RowViewAt(1)->IsSelected());
    EXPECT_FALSE(rows->RowViewAt(0)->IsSelected());
    rows->SelectOnly(-1);
    // A rename in place shows at once.
    FileEntry* first = rows->RowAt(0);
    const std::string old_name = first->name.c_str();
    first->SetName("renamed");
    rows->UpdateEntry(first);
    UIEditorPanel* renamed = rows->RowViewAt(0);
    ASSERT_NE(renamed, nullptr);
    ASSERT_EQ(renamed->EntryCount(), headers.CountItems());
    for (int32_t c = 0; c < renamed->EntryCount(); c++)
      if (headers.ItemAt(c)->info_kind == kHeaderName) {
        EXPECT_STREQ(static_cast<UINameCell*>(renamed->EntryAt(c).view)->Entry()->name, "renamed");
      }
    first->SetName(old_name.c_str());
    rows->UpdateEntry(first);
    kit.browser->RefreshTab(tab, true, true);
  }
}

TEST(BrowserWindow, SpecialLocations) {
  TempTrash trash;  // "#trash" lists a bin of its own, not the machine's
  struct Case {
    const char* path;
    bool opens;
    const char* title;
  };
  const Case cases[] = {
      {"#drives", true, "Mounted Drives"},
      {"#system", true, "Special Folders"},
      {"#lastclosed", true, "Last Closed Tabs"},
      {"#favourite", true, "Favourites"},
      {"#trash", true, "Recycle Bin"},
      {"#settings", true, "Settings"},
      {"#search", false, ""},
      {"#nothing", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    BrowserKit kit;
    kit.Build();
    kit.browser->OpenFolder(PString(c.path), true);
    EXPECT_EQ(kit.browser->TabBar()->CountTabs(), c.opens ? 1 : 0);
    EXPECT_EQ(kit.browser->Tabs().tabs.CountItems(), c.opens ? 1 : 0);
    if (c.opens) {
      EXPECT_STREQ(kit.browser->TabBar()->ItemAt(0)->title.Text(), c.title);
      // Keyed by the code, not by the tab.
      EXPECT_EQ(kit.browser->TabBar()->TabAt(0),
                reinterpret_cast<void*>(SpecialLocationIndex(c.path)));
      EXPECT_FALSE(kit.browser->HasTab(kit.Tab(0)));
    } else {
      EXPECT_STREQ(kit.browser->LastMessage().Text(), "The folder is not available!");
    }
  }
}

TEST(BrowserWindow, NavigationKeepsABackHistoryAndStopsAtTheRoot) {
  BrowserTemp folder;
  folder.Folder("inner/deeper");
  BrowserKit kit;
  kit.Build();
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  TabInfo* tab = kit.Tab(0);
  EXPECT_FALSE(kit.browser->BackButtonOf(tab)->IsEnabled());
  kit.browser->NavigateTab(tab, PString((folder / "inner").c_str()), true);
  kit.browser->NavigateTab(tab, PString((folder / "inner/deeper").c_str()), true);
  EXPECT_STREQ(tab->path.Text(), (folder / "inner/deeper").c_str());
  EXPECT_TRUE(kit.browser->BackButtonOf(tab)->IsEnabled());
  EXPECT_STREQ(kit.browser->TabBar()->ItemAt(0)->title.Text(), tab->path.Text());
  // The same path again changes nothing, not even the history.
  kit.browser->NavigateTab(tab, tab->path, true);
  EXPECT_EQ(tab->history.CountItems(), 2);
  kit.browser->GoBack(tab);
  EXPECT_STREQ(tab->path.Text(), (folder / "inner").c_str());
  kit.browser->GoBack(tab);
  EXPECT_STREQ(tab->path.Text(), folder.path().c_str());
  kit.browser->GoBack(tab);  // empty history: nothing
  EXPECT_STREQ(tab->path.Text(), folder.path().c_str());
  EXPECT_EQ(kit.RowNames(tab), std::vector<std::string>{"inner"});

  kit.browser->NavigateTab(tab, PString("/"), true);
  EXPECT_FALSE(kit.browser->ParentButtonOf(tab)->IsEnabled());
  EXPECT_EQ(kit.browser->PathComponentsOf(tab), std::vector<std::string>{"/"});
  kit.browser->NavigateTab(tab, PString((folder / "missing").c_str()), true);
  EXPECT_STREQ(kit.browser->LastMessage().Text(), "Error opening folder");
  EXPECT_STREQ(tab->path.Text(), "/");
}

TEST(BrowserWindow, PathComponentsFollowTheRoot) {
  BrowserTemp folder;
  folder.Folder("x [b]y");
  BrowserKit kit;
  kit.Build();
  kit.browser->OpenFolder(PString((folder / "x [b]y").c_str()), true);
  const std::vector<std::string> parts = kit.browser->PathComponentsOf(kit.Tab(0));
  ASSERT_GE(parts.size(), 3u);
  EXPECT_EQ(parts.front(), "/");
  // The name is drawn as it is: its brackets are escaped, not markup.
  EXPECT_EQ(parts.back(), EscapeRichText("x [b]y").Text());
}

TEST(BrowserWindow, FreeNumberTakesTheLowestUnusedBit) {
  UITabBar bar(0xF7);
  for (int32_t number : {1, 2, 8})
    bar.AddTab(PString("t"), nullptr, reinterpret_cast<void*>(intptr_t(number + 100)), false, false,
               320, number, true);
  EXPECT_EQ(bar.FreeNumber(), 4);
  UITabBar full(0xF7);
  for (int32_t k = 0; k < 32; k++)
    full.AddTab(PString("t"), nullptr, reinterpret_cast<void*>(intptr_t(k + 100)), false, false,
                320, int32_t(uint32_t(1) << k), true);
  EXPECT_EQ(full.FreeNumber(), 1);
}

// A tab is never wider than the widest a tab may be, also once its parent
// button came, its title changed or titles show names only and then whole
// paths again: a long path's title is shortened inside it instead, so the
// tabs beside it stay in the bar.
TEST(BrowserWindow, ATabKeepsToTheWidestTabWidth) {
  InstallFontTextHooks();  // titles are measured
  BrowserTemp folder;
  const std::string name = "a folder whose name alone is wider than the widest tab may be";
  folder.Folder(name);
  BrowserKit kit;
  kit.Build();
  kit.browser->OpenFolder(PString((folder / name).c_str()), true);
  UITabBar* bar = kit.browser->TabBar();
  ASSERT_EQ(bar->CountTabs(), 1);
  const float widest = 320;  // without a setting of the window's
  auto width = [&] { return bar->ItemAt(0)->button->Frame().Width(); };
  EXPECT_GT(width(), 0.0f);
  EXPECT_LE(width(), widest) << "opened";
  bar->SetTabState(bar->ItemAt(0)->key, false);
  EXPECT_LE(width(), widest) << "without its parent button";
  bar->SetTabTitle(bar->ItemAt(0)->key, PString((folder / (name + "/" + name)).c_str()));
  EXPECT_LE(width(), widest) << "a longer title";
  bar->SetShowFullPaths(false);
  bar->SetShowFullPaths(true);
  EXPECT_LE(width(), widest) << "whole paths shown again";
}

TEST(BrowserWindow, LayersStayInTheirTabPastThe32ndTab) {
  BrowserTemp folder;
  constexpr int32_t kTabs = 40;
  for (int32_t i = 0; i < kTabs; i++) folder.Folder("f" + std::to_string(i));
  BrowserKit kit;
  kit.Build();
  for (int32_t i = 0; i < kTabs; i++)
    kit.browser->OpenFolder(PString((folder / ("f" + std::to_string(i))).c_str()), true);
  UITabBar* bar = kit.browser->TabBar();
  ASSERT_EQ(bar->CountTabs(), kTabs);
  // Past the 32nd tab the numbers repeat: the first and the 33rd share one.
  ASSERT_EQ(bar->ItemAt(32)->number, bar->ItemAt(0)->number);

  // A layer (a notice, a help bubble) added in each tab shows only there.
  std::vector<UIWindowBase::LayerRecord*> layers;
  for (int32_t i = 0; i < kTabs; i++) {
    bar->SelectTab(i);
    PPoint at(10, 10);
    auto* panel = new UIBackgroundPanel(0xff000000);
    panel->SetFrameDirect(PRect(0, 0, 20, 20));
    layers.push_back(kit.window.AddLayer(panel, at, 1, 0, 0x780, false, kit.window.LayerMask(), 0));
    ASSERT_NE(layers.back(), nullptr);
  }
  for (int32_t selected : {0, 5, 31, 32, 39}) {
    bar->SelectTab(selected);
    for (int32_t i = 0; i < kTabs; i++)
      EXPECT_EQ(kit.window.IsLayerInView(layers[size_t(i)]), i == selected)
          << "tab " << selected << ", layer of tab " << i;
  }
  // A tab opened after one closed never takes over the closed tab's layers.
  kit.browser->CloseTab(kTabs - 1, bar->TabAt(kTabs - 1), true);
  kit.browser->OpenFolder(PString((folder / "f39").c_str()), true);
  ASSERT_EQ(bar->CountTabs(), kTabs);
  bar->SelectTab(kTabs - 1);
  for (int32_t i = 0; i < kTabs; i++) EXPECT_FALSE(kit.window.IsLayerInView(layers[size_t(i)]));
}

// The drives tab lists what the mount table holds: one row per local file
// system whose mount point is a folder.
TEST(BrowserWindow, DrivesTabFollowsTheMountTable) {
  BrowserTemp folder;
  for (const char* name : {"disk", "My Stick", "ram", "share", "bind"}) folder.Folder(name);
  const std::string base = folder.path();
  struct Case {
    const char* line;  // devno, root, mount point below base, type
    const char* row;   // the row it gives, or null
  };
  const Case cases[] = {
      {"250:91 / /disk rw - ext4 /dev/quorl-none-1", "disk"},
      {"250:92 / /My\\040Stick rw - vfat /dev/quorl-none-2", "My Stick"},
      {"0:93 / /ram rw - tmpfs tmpfs", nullptr},                   // holds no user files
      {"0:94 / /share rw - nfs4 server:/export", nullptr},         // a network place
      {"250:91 /sub /bind rw - ext4 /dev/quorl-none-1", nullptr},  // the disk again
      {"250:95 / /missing rw - ext4 /dev/quorl-none-3", nullptr},  // no such folder
  };
  std::string table;
  std::set<std::string> expected;
  int32_t id = 30;
  for (const Case& c : cases) {
    std::string line = c.line;
    const size_t point = line.find(" /", line.find(' ') + 1) + 1;  // after the root field
    const size_t slash = line.find('/', point);
    line.insert(slash, base);
    table += std::to_string(id) + " 1 " + line + " rw\n";
    id++;
    if (c.row) expected.insert(c.row);
  }
  table += "not a mount line\n";
  const std::string table_path = folder / "mountinfo";
  std::ofstream(table_path) << table;

  platform::SetMountTablePath(table_path);
  BrowserKit kit;
  kit.environment.network_lister = [](FileEntryArray*, const std::atomic<bool>*) {};
  kit.browser = std::make_unique<BrowserWindow>(kit.environment);
  kit.browser->SetWindow(&kit.window);
  kit.Build();
  kit.browser->OpenFolder(PString("#drives"), true);
  const std::vector<std::string> rows = kit.RowNames(kit.Tab(0));
  platform::SetMountTablePath("");
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), expected);
  EXPECT_EQ(rows.size(), expected.size());
}

// The menu of a path component lists the folders beside it, marked by kind;
// choosing one opens it in the tab with a history entry.
TEST(BrowserWindow, APathComponentMenuListsItsSiblings) {
  BrowserTemp folder;
  folder.Folder("parent/alpha");
  folder.Folder("parent/.secret");
  folder.Folder("parent/x [b]y");
  folder.Fill("parent/file.txt", 1);
  const std::string parent = folder / "parent";
  BrowserKit kit;
  kit.browser->OpenFolder(PString((folder / "parent/alpha").c_str()), true);
  kit.Build();  // lays the component buttons out
  TabInfo* tab = kit.Tab(0);

  std::vector<BrowserWindow::SiblingEntry> entries;
  ASSERT_EQ(kit.browser->SiblingEntries(tab->path, &entries), kOk);
  struct Expected {
    const char* label;
    const char* name;
  };
  const Expected expected[] = {
      {".secret (hidden)", ".secret"},
      {"alpha", "alpha"},
      {"x [b]y", "x [b]y"},  // drawn as it is: menu labels are plain text
  };
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); i++) {
    EXPECT_STREQ(entries[i].label.Text(), expected[i].label) << i;
    EXPECT_EQ(std::string(entries[i].target.Text()), parent + "/" + expected[i].name) << i;
  }

  // The menu shows those entries at the last component; the choice opens.
  std::vector<std::string> shown;
  UIMenu::SetPopUpFunction([&](UIWindowBase*, PPoint, UIMenu* menu, void*) {
    for (int32_t i = 0; i < menu->CountItems(); i++) shown.push_back(menu->ItemAt(i)->Label());
    return menu->FindItem("x [b]y")->command_id;
  });
  const std::vector<UIButton*> buttons = kit.browser->PathButtonsOf(tab);
  ASSERT_FALSE(buttons.empty());
  // A right click on the last component ("alpha").
  const PRect frame = buttons.back()->Frame();
  const PPoint centre((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
  buttons.back()->MouseDown(centre, 2, 1, 0);
  buttons.back()->MouseUp(centre);
  UIMenu::SetPopUpFunction(nullptr);
  EXPECT_EQ(shown.size(), std::size(expected));
  EXPECT_EQ(std::string(tab->path.Text()), parent + "/x [b]y");
  EXPECT_EQ(tab->history.CountItems(), 1);

  // A parent that cannot be listed gives an error and no menu.
  bool popped = false;
  UIMenu::SetPopUpFunction([&](UIWindowBase*, PPoint, UIMenu*, void*) {
    popped = true;
    return 0;
  });
  kit.browser->ShowSiblingMenu(tab, PString((folder / "gone/child").c_str()), buttons.back());
  UIMenu::SetPopUpFunction(nullptr);
  EXPECT_FALSE(popped);
  EXPECT_STREQ(kit.browser->LastMessage().Text(), "Error getting folder list!");
  EXPECT_NE(kit.browser->SiblingEntries(PString((folder / "gone/child").c_str()), &entries), kOk);
}

// The menu of "/" lists the mounted drives, then the network places.
TEST(BrowserWindow, TheRootComponentMenuListsDrivesThenPlaces) {
  BrowserTemp folder;
  folder.Folder("disk");
  const std::string table_path = folder / "mountinfo";
  std::ofstream(table_path) << "30 1 250:91 / " << folder.path()
                            << "/disk rw - ext4 /dev/quorl-none-1 rw\n";
  platform::SetMountTablePath(table_path);
  BrowserKit kit;
  kit.environment.network_lister = [](FileEntryArray* entries, const std::atomic<bool>*) {
    FileEntry* place = entries->AppendEntry();
    place->SetDisplayNameAndPath("export on server", "/net/server/export");
  };
  kit.browser = std::make_unique<BrowserWindow>(kit.environment);
  kit.browser->SetWindow(&kit.window);
  std::vector<BrowserWindow::SiblingEntry> entries;
  const status_t status = kit.browser->SiblingEntries(PString("/"), &entries);
  platform::SetMountTablePath("");
  ASSERT_EQ(status, kOk);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries[0].label.Text(), "disk");
  EXPECT_EQ(std::string(entries[0].target.Text()), folder / "disk");
  EXPECT_EQ(entries[1].target.Length(), 0) << "a separator";
  EXPECT_STREQ(entries[2].label.Text(), "/net/server/export");
  EXPECT_STREQ(entries[2].target.Text(), "/net/server/export");
}

TEST(BrowserWindow, TabsReorderedInTheBarReorderTheTabSet) {
  BrowserTemp a, b, c;
  BrowserKit kit;
  kit.Build();
  for (const BrowserTemp* t : {&a, &b, &c})
    kit.browser->OpenFolder(PString(t->path().c_str()), false);
  kit.browser->OpenFolder(PString("#drives"), false);
  UITabBar* bar = kit.browser->TabBar();
  bar->MoveTab(2, 0);
  bar->reorder_handler(bar);
  ASSERT_EQ(kit.browser->Tabs().tabs.CountItems(), 4);
  for (int32_t i = 0; i < 4; i++) EXPECT_EQ(BrowserWindow::KeyOf(kit.Tab(i)), bar->TabAt(i)) << i;
  EXPECT_STREQ(kit.Tab(0)->path.Text(), c.path().c_str());
  EXPECT_STREQ(kit.Tab(1)->path.Text(), a.path().c_str());
}

TEST(BrowserWindow, DraggingATabPastTheMiddleOfItsNeighbourSwapsThem) {
  BrowserTemp a, b, c;
  BrowserKit kit;
  kit.Build();
  for (const BrowserTemp* t : {&a, &b, &c})
    kit.browser->OpenFolder(PString(t->path().c_str()), false);
  kit.window.Render();
  UITabBar* bar = kit.browser->TabBar();
  const PRect first = bar->ButtonAt(0)->Frame();
  const PRect second = bar->ButtonAt(1)->Frame();
  const float middle = (first.left + second.right) * 0.5f;
  // The second tab is pressed, moved just short of the middle, then past it.
  kit.window.ScriptPointer({{PPoint(second.left + 5, 5), 1},
                            {PPoint(middle + 2, 5), 1},
                            {PPoint(middle - 2, 5), 1},
                            {PPoint(first.left + 1, 5), 1},
                            {PPoint(first.left + 1, 5), 0}});
  // The drag polls the pointer on the window's virtual clock.
  std::atomic<bool> done{false};
  std::thread dragger([&] {
    bar->DragTab(bar->ButtonAt(1), PPoint(second.left + 5, 5));
    done = true;
  });
  JoinOnExit joined(dragger, [&] {
    while (!done) {
      kit.window.clock.Advance(20000);
      kit.window.clock.WaitForDueSleepers();
    }
  });
  // Meanwhile a faded picture of the tab follows the pointer at the bar's
  // top; it is gone after the release.
  std::vector<float> picture_x;
  while (!done) {
    if (!kit.window.clock.WaitForSleepers(1, 20)) continue;
    if (kit.window.CountLayers() == 1) {
      PPoint at;
      float opacity = 0;
      UIView* view =
          kit.window.LayerGeometry(kit.window.LayerAt(0), &at, &opacity, nullptr, nullptr);
      // A picture of the button's size.
      ASSERT_NE(dynamic_cast<UIImageView*>(view), nullptr);
      // It holds the button as drawn: 32-bit pixels, not all blank.
      const PBitmap* shown = static_cast<UIImageView*>(view)->DisplayBitmap();
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->bytes_per_pixel, 4);
      bool drawn = false;
      for (int32_t y = 0; y < shown->height && !drawn; y++)
        for (int32_t x = 0; x < shown->width && !drawn; x++) drawn = shown->PixelAt(x, y) != 0;
      EXPECT_TRUE(drawn);
      EXPECT_FLOAT_EQ(view->Frame().Width(), second.Width());
      EXPECT_FLOAT_EQ(view->Frame().Height(), second.Height());
      EXPECT_FLOAT_EQ(opacity, UITabBar::kDragSnapshotOpacity);
      EXPECT_EQ(at.y, bar->Frame().top);
      picture_x.push_back(at.x);
    }
    kit.window.clock.Advance(20000);
    kit.window.clock.WaitForDueSleepers();
  }
  dragger.join();
  EXPECT_EQ(kit.window.CountLayers(), 0);
  ASSERT_FALSE(picture_x.empty());
  EXPECT_FLOAT_EQ(picture_x.back(), first.left + 1 - 5);
  bar->reorder_handler(bar);
  EXPECT_STREQ(kit.Tab(0)->path.Text(), b.path().c_str());
  EXPECT_STREQ(kit.Tab(1)->path.Text(), a.path().c_str());
  EXPECT_STREQ(kit.Tab(2)->path.Text(), c.path().c_str());
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(bar->TabAt(i), BrowserWindow::KeyOf(kit.Tab(i))) << i;
}

TEST(BrowserWindow, ClosingATabRemembersItsFolderButNotALocation) {
  BrowserTemp folder;
  BrowserKit kit;
  kit.Build();
  for (int32_t i = 0; i < 30; i++) kit.last_closed.Add(PString(FormatString("/old/%d", i).Text()));
  kit.browser->OpenFolder(PString("#drives"), true);
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  UITabBar* bar = kit.browser->TabBar();
  // The close button: the handler, then the bar removes the button.
  bar->close_handler(bar, 0);
  bar->RemoveTab(0);
  EXPECT_EQ(kit.last_closed.Count(), 30);
  EXPECT_STREQ(kit.last_closed.Paths().front().Text(), "/old/0");
  bar->close_handler(bar, 0);
  bar->RemoveTab(0);
  EXPECT_EQ(kit.last_closed.Count(), 30);
  EXPECT_STREQ(kit.last_closed.Paths().front().Text(), folder.path().c_str());
  EXPECT_STREQ(kit.last_closed.Paths().back().Text(), "/old/28");
  EXPECT_EQ(bar->CountTabs(), 0);
  EXPECT_EQ(kit.browser->Tabs().tabs.CountItems(), 0);
}

TEST(BrowserWindow, ClosingTabsSelectsTheirNeighbour) {
  BrowserTemp a, b, c;
  BrowserKit kit;
  kit.Build();
  for (const BrowserTemp* t : {&a, &b, &c})
    kit.browser->OpenFolder(PString(t->path().c_str()), true);
  UITabBar* bar = kit.browser->TabBar();
  EXPECT_EQ(bar->CurrentIndex(), 2);
  kit.browser->CloseTab(2, bar->TabAt(2), true);
  EXPECT_EQ(bar->CurrentIndex(), 1);
  bar->SelectTab(0);
  kit.browser->CloseTab(0, bar->TabAt(0), true);
  EXPECT_EQ(bar->CurrentIndex(), 0);
  EXPECT_STREQ(kit.browser->CurrentTab()->path.Text(), b.path().c_str());
  kit.browser->CloseTab(0, bar->TabAt(0), true);
  EXPECT_EQ(bar->CurrentIndex(), -1);
}

TEST(BrowserWindow, PathsBelongToAFolderOnlyAtASeparator) {
  struct Case {
    const char* changed;
    const char* folder;
    bool below;
  };
  const Case cases[] = {
      {"/home/me/music", "/home/me/music", true},
      {"/home/me/music/x", "/home/me/music", true},
      {"/home/me/music2/x", "/home/me/music", false},
      {"/home/me/musi", "/home/me/music", false},
      {"/x", "/", true},
      {"", "/home", false},
      {"/home/me", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathIsAtOrBelow(PString(c.changed), PString(c.folder)), c.below)
        << c.changed << " in " << c.folder;
}

}  // namespace

namespace {

TEST(BrowserWindow, TheTrashTabListsATemporaryTrash) {
  TempTrash trash;
  ASSERT_TRUE(trash.Moved());
  BrowserKit kit;
  kit.Build();
  kit.browser->OpenFolder(PString("#trash"), true);
  ASSERT_EQ(kit.browser->Tabs().tabs.CountItems(), 1);
  const std::vector<std::string> rows = kit.RowNames(kit.Tab(0));
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()),
            (std::set<std::string>{"a.txt", "Folder"}));
  // A location's tab has no navigation bar, so no status line.
  EXPECT_EQ(kit.browser->StatusLabelOf(kit.Tab(0)), nullptr);
}

}  // namespace

namespace {

// 40 tabs of 200 pixels; the right scroll button held for 300 ms on the
// virtual clock, then released.
TEST(BrowserWindow, AHeldScrollButtonScrollsEightPixelsAStepAndCoasts) {
  StartTestFonts();
  TestWindow window(1000, 40);
  auto* bar = new UITabBar(0xF7);
  window.SetRootView(bar, false, true, false);
  for (int32_t i = 0; i < 40; i++)
    bar->AddTab(PString("a title long enough to be cut at the widest a tab may be"), nullptr,
                reinterpret_cast<void*>(intptr_t(i + 100)), false, false, 200, 1, true);
  bar->InvalidateLayout();
  window.Render();
  ASSERT_EQ(bar->ButtonAt(0)->Frame().Width(), 200);
  auto held = [&](bool left, int64_t hold) {
    const PPoint at(10, 10);
    window.SetPointer(at, 1);
    const int64_t start = window.clock.SystemTime();
    std::atomic<bool> done{false};
    std::thread scroller([&] {
      bar->ScrollTabs(left);
      done = true;
    });
    while (!done) {
      if (!window.clock.WaitForSleepers(1, 20)) continue;
      if (window.clock.SystemTime() - start >= hold) window.SetPointer(at, 0);
      window.clock.Advance(10000);
      window.clock.WaitForDueSleepers();
    }
    scroller.join();
  };
  held(false, 300000);
  // 30 steps of 8 pixels, then 60 pixels of coasting.
  EXPECT_NEAR(bar->ScrollOffset(), -300, 8);
  held(true, 300000);
  EXPECT_EQ(bar->ScrollOffset(), 0);  // never beyond the first tab
  // Held long enough, the strip stops where the last tab meets its right edge.
  held(false, 20000000);
  // (the strip ends where the new-tab button begins)
  EXPECT_NEAR(bar->ButtonAt(39)->Frame().right, bar->ScrollButtonFrame().left, 1);
  window.SetRootView(new UIView(0, nullptr, 0, 0), false, true, false);
}

}  // namespace

namespace {

// A double click opens a folder row in its tab, a drive row in a new tab;
// what the opening needs is taken from the row before the looper moves on.
TEST(BrowserWindow, ADoubleClickedFolderRowOpens) {
  BrowserTemp folder;
  folder.Folder("inner");
  folder.Fill("file.txt", 3);
  BrowserKit kit;
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.browser->OpenFolder(PString("#drives"), false);
  kit.Build();
  kit.RunLooper();
  auto double_click = [&](int32_t tab_index, const char* name) {
    // Rows are clicked where they are shown: on the tab in front.
    kit.OnLooper([&] {
      kit.browser->TabBar()->SelectTab(tab_index);
      kit.window.Render();
    });
    kit.OnLooper([&] {
      FileRowList* rows = kit.browser->RowsOf(kit.Tab(tab_index));
      for (int32_t i = 0; i < rows->CountRows(); i++) {
        if (strcmp(rows->RowAt(i)->name, name) != 0) continue;
        const PRect f = rows->RowFrame(i);
        const PPoint point(f.left + 10, (f.top + f.bottom) / 2);
        rows->MouseDown(point, 1, 2, 0);
      }
    });
    kit.OnLooper([] {});  // the opening, posted by the click
  };
  double_click(0, "file.txt");  // a file: not opened here
  kit.OnLooper([&] { EXPECT_STREQ(kit.Tab(0)->path.Text(), folder.path().c_str()); });
  double_click(0, "inner");
  kit.OnLooper([&] {
    EXPECT_STREQ(kit.Tab(0)->path.Text(), (folder / "inner").c_str());
    EXPECT_EQ(kit.Tab(0)->history.CountItems(), 1);
  });
  std::string drive;
  kit.OnLooper([&] {
    FileRowList* rows = kit.browser->RowsOf(kit.Tab(1));
    ASSERT_GT(rows->CountRows(), 0);
    drive = rows->RowAt(0)->name;
  });
  double_click(1, drive.c_str());
  kit.OnLooper([&] {
    ASSERT_EQ(kit.browser->Tabs().tabs.CountItems(), 3);
    EXPECT_EQ(kit.Tab(2)->path.Text()[0], '/');
    EXPECT_EQ(kit.browser->TabBar()->CurrentIndex(), 2);
  });
}

}  // namespace

namespace {

// Waits until the status of a tab listed by names is in (read on a thread
// of its own) and the whole sort that follows it, posted after, has run.
void WaitForStatusAndWholeSort(BrowserKit& kit, TabInfo* tab) {
  ASSERT_TRUE(Eventually(
      [&] {
        bool pending = true;
        kit.OnLooper([&] { pending = kit.browser->StatusPending(tab); });
        return !pending;
      },
      kWaitLimitMs));
  kit.OnLooper([] {});
}

// A large folder is drawn with only its first screenful sorted (the rows
// the whole sort puts first); once they were drawn, the whole list is
// sorted on the looper.
TEST(BrowserWindow, LargeFolderShowsItsFirstRowsBeforeTheWholeSort) {
  BrowserTemp folder;
  const int32_t count = BrowserWindow::kFirstRowsSortMin + 1;
  char name[32];
  // Made in an order that is not sorted either way round (the even names,
  // then the odd ones): a file system may list in the order of making or
  // the reverse (tmpfs lists the newest first), and the listing must come
  // back unsorted on every one.
  for (const int32_t parity : {0, 1}) {
    for (int32_t i = parity; i < count; i += 2) {
      snprintf(name, sizeof name, "f%06d", i);
      folder.Fill(name, 0);
    }
  }
  BrowserKit kit;
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  TabInfo* tab = kit.Tab(0);
  std::vector<std::string> names = kit.RowNames(tab);
  ASSERT_EQ(names.size(), size_t(count));
  for (size_t i = 0; i < BrowserWindow::kFirstSortedRows; i++) {
    snprintf(name, sizeof name, "f%06zu", i);
    ASSERT_EQ(names[i], name) << i;
  }
  EXPECT_FALSE(std::is_sorted(names.begin(), names.end()));

  kit.RunLooper();
  WaitForStatusAndWholeSort(kit, tab);  // posted as the rows were drawn
  kit.OnLooper([&] {
    names = kit.RowNames(tab);
    EXPECT_EQ(names.size(), size_t(count));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  });
}

}  // namespace

namespace {

// A folder of `count` files with sizes 1..count in a scrambled order, named
// so that a sort by name and one by size differ.
std::string SizedFiles(const BrowserTemp& folder, int32_t count) {
  char name[32];
  for (int32_t i = 0; i < count; i++) {
    snprintf(name, sizeof name, "f%04d", i);
    folder.Fill(name, size_t((i * 37) % count + 1));
  }
  folder.Folder("sub");
  // Written a minute ago: a subfolder written in the clock tick its watch
  // begins in is read again at once (it may have changed in between), and
  // that read would wait behind a status read a test holds.
  const std::string sub = folder.path() + "/sub";
  const struct timespec earlier[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, sub.c_str(), earlier, 0), 0);
  return folder.path();
}

FileHeader* HeaderOfKind(TabInfo* tab, uint8_t kind) {
  for (int32_t i = 0; i < tab->settings.headers.CountItems(); i++)
    if (tab->settings.headers.ItemAt(i)->info_kind == kind) return tab->settings.headers.ItemAt(i);
  return nullptr;
}

// The entry as a full listing reads it now.
FileEntry Fresh(const std::string& folder, const char* name) {
  FileEntry fresh{};
  EXPECT_EQ(StatFileEntry(folder.c_str(), name, &fresh, false), kOk) << name;
  return fresh;
}

// A large folder (the threshold lowered) is first drawn from its names: the
// first rows sorted as the whole sort sorts them, their other cells and the
// status line's sums empty, no record made. Once the rows were drawn the
// status comes in on the looper: sizes and dates as the files have them, an
// item deleted between the passes gone, the status line summed, a sort by
// size right, and the records, kept in the folder's data, hold the sizes
// and dates of the files, read back from disk by a new store.
TEST(BrowserWindow, LargeFolderIsDrawnFromItsNamesThenGetsItsStatus) {
  BrowserTemp folder;
  constexpr int32_t kCount = 400;
  const std::string path = SizedFiles(folder, kCount);
  BrowserKit kit;
  kit.browser->SetFirstRowsMinimum(300);
  kit.browser->OpenFolder(PString(path.c_str()), true);
  kit.Build();
  kit.window.SavePng("BrowserWindow_NamesFirst");
  TabInfo* tab = kit.Tab(0);
  ASSERT_TRUE(kit.browser->StatusPending(tab));
  const std::vector<std::string> first = kit.RowNames(tab);
  ASSERT_EQ(first.size(), size_t(kCount + 1));
  FileRowList* rows = kit.browser->RowsOf(tab);
  const FileHeader* size_header = HeaderOfKind(tab, kHeaderSize);
  ASSERT_NE(size_header, nullptr);
  for (int32_t i = 0; i < rows->CountRows(); i++) {
    const FileEntry* entry = rows->RowAt(i);
    ASSERT_TRUE(entry->flags & kEntryStatusPending) << entry->name.c_str();
    EXPECT_EQ(MakeColumnCell(*entry, *size_header).text, "") << entry->name.c_str();
  }
  EXPECT_STREQ(kit.browser->StatusLabelOf(tab)->Text(), "");
  Folder* data = kit.browser->PanelOf(tab)->CurrentFolder();
  EXPECT_EQ(data->CountRecords(), 0);
  ASSERT_EQ(unlink((folder / "f0005").c_str()), 0);

  kit.RunLooper();
  WaitForStatusAndWholeSort(kit, tab);
  uint64_t total = 0;
  kit.OnLooper([&] {
    EXPECT_FALSE(kit.browser->StatusPending(tab));
    const std::vector<std::string> names = kit.RowNames(tab);
    ASSERT_EQ(names.size(), size_t(kCount));
    // The first rows drawn lead the whole sort (the deleted item aside).
    std::vector<std::string> kept = first;
    kept.erase(std::remove(kept.begin(), kept.end(), "f0005"), kept.end());
    EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + BrowserWindow::kFirstSortedRows - 1,
                           names.begin()));
    EXPECT_EQ(std::count(names.begin(), names.end(), "f0005"), 0);
    for (int32_t i = 0; i < rows->CountRows(); i++) {
      FileEntry* entry = rows->RowAt(i);
      EXPECT_EQ(entry->flags & kEntryStatusPending, 0u);
      const FileEntry fresh = Fresh(path, entry->name);
      EXPECT_EQ(entry->flags, fresh.flags) << entry->name.c_str();
      EXPECT_EQ(entry->modified, fresh.modified) << entry->name.c_str();
      if (entry->flags & kEntryFolder) {
        // The subfolder's walk may have counted it by now.
        if (entry->size < kSizeNotApplicable) total += entry->size & ~kSizeCachedBit;
        continue;
      }
      EXPECT_EQ(entry->size, fresh.size) << entry->name.c_str();
      EXPECT_EQ(MakeColumnCell(*entry, *size_header).text,
                MakeColumnCell(fresh, *size_header).text);
      total += entry->size;
      ASSERT_NE(entry->record, nullptr) << entry->name.c_str();
      EXPECT_EQ(entry->record->recorded_size, fresh.size);
      EXPECT_EQ(entry->record->recorded_modified, fresh.modified);
      entry->record->SetIntTag("Rating", 0x322, 3);
    }
    EXPECT_EQ(PString(kit.browser->StatusLabelOf(tab)->Text()),
              BrowserWindow::StatusText(kCount - 1, 1, total, size_header));
    EXPECT_EQ(data->FindRecord("f0005"), nullptr);

    HeaderOfKind(tab, kHeaderName)->sort = 0;
    HeaderOfKind(tab, kHeaderSize)->sort = 1;
    kit.browser->RefreshTab(tab, false, false);
    uint64_t last = 0;
    for (int32_t i = 0; i < rows->CountRows(); i++) {
      const FileEntry* entry = rows->RowAt(i);
      if (entry->flags & kEntryFolder) continue;
      EXPECT_GE(entry->size, last) << entry->name.c_str();
      last = entry->size;
    }
    EXPECT_EQ(last, uint64_t(kCount));
    kit.store->SaveAll();
  });

  FolderStore again(kit.cache.path().c_str(), true);
  Folder* read = again.OpenFolder(path.c_str());
  ASSERT_NE(read, nullptr);
  int32_t checked = 0;
  for (int32_t i = 0; i < kCount; i++) {
    char name[32];
    snprintf(name, sizeof name, "f%04d", i);
    FileRecord* record = read->FindRecord(name);
    if (i == 5) {
      EXPECT_EQ(record, nullptr);
      continue;
    }
    ASSERT_NE(record, nullptr) << name;
    const FileEntry fresh = Fresh(path, name);
    EXPECT_EQ(record->recorded_size, fresh.size) << name;
    EXPECT_EQ(record->recorded_modified, fresh.modified) << name;
    EXPECT_NE(record->recorded_modified, 0u) << name;
    checked++;
  }
  EXPECT_EQ(checked, kCount - 1);
  again.ReleaseFolder(read);
}

// While the status of a large folder's items is read, the window is free: a
// click on a row selects it and the row is drawn selected, with the read
// held mid-way. Once the status is in, the row is still selected and the
// status line sums it.
TEST(BrowserWindow, AClickIsAnsweredWhileTheStatusIsRead) {
  BrowserTemp folder;
  const std::string path = SizedFiles(folder, 400);
  BrowserKit kit;
  kit.browser->SetFirstRowsMinimum(300);
  kit.browser->OpenFolder(PString(path.c_str()), true);
  kit.Build();
  TabInfo* tab = kit.Tab(0);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> reading{false};
  kit.browser->PanelOf(tab)->Link()->before_status_read = [&reading, released] {
    reading.store(true);
    released.wait();
  };
  // Let go of the read on every way out, before the kit waits for it.
  struct Release {
    std::promise<void>& promise;
    bool done = false;
    void Now() {
      if (!done) promise.set_value();
      done = true;
    }
    ~Release() { Now(); }
  } let_go{release};
  kit.RunLooper();
  ASSERT_TRUE(Eventually([&] { return reading.load(); }, kWaitLimitMs));

  FileRowList* rows = kit.browser->RowsOf(tab);
  constexpr int32_t kRow = 3;
  PRect row;
  std::vector<uint32_t> before;
  std::string name;
  // The pixels along the row's middle line.
  auto line = [&] {
    std::vector<uint32_t> pixels;
    const int32_t y = int32_t((row.top + row.bottom) / 2);
    for (int32_t x = int32_t(row.left); x < int32_t(row.right); x++)
      pixels.push_back(kit.window.Pixel(x, y));
    return pixels;
  };
  kit.OnLooper([&] {
    kit.window.Render();
    row = rows->RowFrame(kRow);
    before = line();
    name = rows->RowAt(kRow)->name.c_str();
  });
  kit.OnLooper([&] {
    ASSERT_TRUE(kit.browser->StatusPending(tab));
    const PPoint centre(std::floor(row.left + 40), std::floor((row.top + row.bottom) / 2));
    kit.window.SetPointer(centre, 0);
    kit.window.RouteMouseDown(centre, 0, 1, 1);  // the left button
    kit.window.RouteMouseUp(centre);
    kit.window.Render();
    EXPECT_TRUE(kit.browser->StatusPending(tab));
    EXPECT_TRUE(rows->RowAt(kRow)->flags & FileRowList::kRowSelected);
    EXPECT_EQ(rows->CountSelected(), 1);
    // Drawn selected: most of the row's background changed.
    const std::vector<uint32_t> after = line();
    ASSERT_EQ(after.size(), before.size());
    size_t changed = 0;
    for (size_t i = 0; i < after.size(); i++) changed += after[i] != before[i];
    EXPECT_GT(changed, after.size() / 2);
  });
  kit.window.SavePng("BrowserWindow_ClickWhileStatusRead");

  let_go.Now();
  WaitForStatusAndWholeSort(kit, tab);
  kit.OnLooper([&] {
    kit.window.Render();
    FileEntry* entry = kit.browser->PanelOf(tab)->FindEntry(name.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->flags & FileRowList::kRowSelected);
    EXPECT_EQ(rows->CountSelected(), 1);
    EXPECT_EQ(PString(kit.browser->StatusLabelOf(tab)->Text()),
              BrowserWindow::StatusText(1, 0, Fresh(path, name.c_str()).size,
                                        HeaderOfKind(tab, kHeaderSize)));
  });
}

// What acts on the rows before the posted status came in (here a command on
// the selection, as a key or a menu runs it) reads the status first; the
// selection made on the rows drawn from names stays.
TEST(BrowserWindow, ACommandBeforeTheStatusCameInReadsItFirst) {
  BrowserTemp folder;
  const std::string path = SizedFiles(folder, 350);
  BrowserKit kit;
  kit.browser->SetFirstRowsMinimum(300);
  kit.browser->OpenFolder(PString(path.c_str()), true);
  kit.Build();
  TabInfo* tab = kit.Tab(0);
  ASSERT_TRUE(kit.browser->StatusPending(tab));
  FileRowList* rows = kit.browser->RowsOf(tab);
  FileEntry* picked = nullptr;
  for (int32_t i = 0; i < rows->CountRows() && !picked; i++)
    if (!(rows->RowAt(i)->flags & kEntryFolder)) picked = rows->RowAt(i);
  ASSERT_NE(picked, nullptr);
  picked->flags |= FileRowList::kRowSelected;
  const SelectionCounts counts = CountSelection(kit.browser.get(), tab);
  EXPECT_FALSE(kit.browser->StatusPending(tab));
  EXPECT_EQ(counts.files, 1);
  EXPECT_EQ(counts.size, Fresh(path, picked->name).size);
  EXPECT_TRUE(picked->flags & FileRowList::kRowSelected);
  EXPECT_EQ(PString(kit.browser->StatusLabelOf(tab)->Text()),
            BrowserWindow::StatusText(1, 0, counts.size, HeaderOfKind(tab, kHeaderSize)));
}

}  // namespace
