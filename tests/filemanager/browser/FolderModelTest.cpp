#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "filemanager/browser/FolderModel.h"
#include "filemanager/browser/UIFileBrowser.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UINameCell.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "filemanager/operations/OutsideChanges.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/operations/TempTrash.h"
#include "tests/framework/app/Eventually.h"
#include "ui/controls/UIListView.h"

namespace {

// The file operations the file list starts, for one test: the
// process-wide services are left as the test found them however it ends,
// so later tests never meet a pointer to these.
struct TestOperations {
  FileOperations operations;
  LocalFileListServices services;
  TestOperations() { services->operations = &operations; }
};

}  // namespace

namespace {

namespace fs = std::filesystem;

// Whether `condition`, read on the kit's looper, comes true.
template <typename Condition>
bool OnLooperEventually(BrowserKit& kit, Condition condition) {
  return Eventually(
      [&] {
        bool met = false;
        kit.OnLooper([&] { met = condition(); });
        return met;
      },
      kWaitLimitMs);
}

// Shows `path` in two tabs of the kit's window, built; the two tabs.
std::array<TabInfo*, 2> ShowInTwoTabs(BrowserKit& kit, const std::string& path) {
  kit.browser->OpenFolder(PString(path.c_str()), true);
  kit.browser->OpenFolder(PString(path.c_str()), true);
  kit.Build();
  return {kit.Tab(0), kit.Tab(1)};
}

bool HasRow(BrowserKit& kit, TabInfo* tab, const std::string& name) {
  const std::vector<std::string> names = kit.RowNames(tab);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A rename in place in a very large folder renames the row and its record
// and reads the folder no more: not for the rename, not when the watcher
// reports it back. A file made afterwards marks when the watch's reports
// of the rename were handled (a watch reports in order).
TEST(FolderModel, ARenameInPlaceReadsAHugeFolderNoMore) {
  constexpr int32_t kCount = 100000;
  BrowserTemp folder;
  char name[32];
  for (int32_t i = 0; i < kCount; i++) {
    snprintf(name, sizeof name, "f%06d", i);
    const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  TestOperations test_operations;
  {
    BrowserKit kit;
    // Read whole at once, so the only reading is the one the test starts.
    kit.browser->SetFirstRowsMinimum(std::numeric_limits<int32_t>::max());
    kit.browser->OpenFolder(PString(folder.path().c_str()), true);
    kit.Build();
    TabInfo* tab = kit.Tab(0);
    kit.RunLooper();
    Folder* shown = nullptr;
    FileRecord* record = nullptr;
    kit.OnLooper([&] {
      shown = kit.browser->PanelOf(tab)->CurrentFolder();
      FileEntry* entry = kit.browser->PanelOf(tab)->FindEntry("f000000");
      record = entry ? entry->record : nullptr;
    });
    ASSERT_NE(record, nullptr);
    const FolderListingCount reads(folder.path().c_str());
    kit.OnLooper([&] { RenameInPlace(kit, tab, "f000000", "renamed"); });
    ASSERT_TRUE(fs::exists(folder / "renamed"));
    kit.OnLooper([&] {
      // In place: the first row, which the next sort moves.
      EXPECT_STREQ(kit.browser->RowsOf(tab)->RowAt(0)->name, "renamed");
      EXPECT_EQ(shown->FindRecord("renamed"), record);
      EXPECT_EQ(shown->FindRecord("f000000"), nullptr);
    });
    const int fd = ::open((folder / "marker").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(OnLooperEventually(kit, [&] { return HasRow(kit, tab, "marker"); }));
    EXPECT_EQ(reads.Reads(), 0u) << "the folder was read again";
    kit.OnLooper([&] {
      EXPECT_EQ(kit.browser->RowsOf(tab)->CountRows(), kCount + 1);
      EXPECT_FALSE(HasRow(kit, tab, "f000000"));
    });
  }
  GetFileListServices() = FileListServices();
}

// Two tabs of one window show a folder, and the tree its subfolders: a
// rename by another program, one in place in a tab, a new folder made in a
// tab, and the records found again after lost watch events each reach both
// tabs and the tree through the folder's one model.
TEST(FolderModel, EveryChangeReachesEveryViewOfTheFolder) {
  BrowserTemp root;
  root.Folder("p/a");
  root.Fill("p/t.txt", 3);
  const std::string p = root / "p";
  TestOperations test_operations;
  {
    std::atomic<int32_t> rebuilt[2] = {0, 0};
    std::atomic<int32_t> tree_rebuilt{0};
    BrowserKit kit;
    // The store's records follow what the watchers see, as in the program.
    FollowOutsideChanges(kit.store.get());
    const std::array<TabInfo*, 2> tabs = ShowInTwoTabs(kit, p);
    ASSERT_NE(tabs[0], tabs[1]);
    TabInfo* current = kit.browser->CurrentTab();
    ASSERT_TRUE(current == tabs[0] || current == tabs[1]);
    UIFileBrowser* tree = kit.browser->TreePanel();
    ASSERT_NE(tree, nullptr);
    tree->RevealPath(PString(p.c_str()), false, true);
    ASSERT_NE(tree->FindRow(PString((root / "p/a").c_str())), nullptr);
    kit.browser->SetRowsRebuilt([&](TabInfo* tab) {
      for (int i = 0; i < 2; i++)
        if (tab == tabs[i]) rebuilt[i]++;
    });
    tree->rebuilt = [&] { tree_rebuilt++; };
    ASSERT_EQ(FolderModel::Find(PString(p.c_str()))->CountViews(), 2);
    kit.RunLooper();
    // Both tabs show `name` and not `gone`, and so does the tree when
    // `folder`.
    auto everywhere = [&](const std::string& name, const std::string& gone, bool folder) {
      return OnLooperEventually(kit, [&] {
        for (TabInfo* tab : tabs)
          if (!HasRow(kit, tab, name) || HasRow(kit, tab, gone)) return false;
        return !folder || (tree->FindRow(PString((root / ("p/" + name)).c_str())) &&
                           !tree->FindRow(PString((root / ("p/" + gone)).c_str())));
      });
    };

    // Another program renames a subfolder.
    fs::rename(root / "p/a", root / "p/b");
    EXPECT_TRUE(everywhere("b", "a", true));

    // A rename in place in the shown tab: both tabs show it at once, the
    // tree once it read the folder again.
    const int32_t tree_before = tree_rebuilt.load();
    kit.OnLooper([&] {
      RenameInPlace(kit, current, "b", "c");
      for (TabInfo* tab : tabs) EXPECT_TRUE(HasRow(kit, tab, "c"));
    });
    EXPECT_TRUE(fs::exists(root / "p/c"));
    EXPECT_TRUE(everywhere("c", "b", true));
    EXPECT_GT(tree_rebuilt.load(), tree_before);

    // A new folder made in the shown tab: both tabs show it at once, the
    // tree once it read the folder again.
    const int32_t tree_before_made = tree_rebuilt.load();
    kit.OnLooper([&] {
      kit.browser->CreateNewFolder(current);
      kit.window.CancelNativeTextEdit();  // the name editor it opened
      for (TabInfo* tab : tabs) EXPECT_TRUE(HasRow(kit, tab, "New Folder"));
    });
    EXPECT_TRUE(fs::is_directory(root / "p/New Folder"));
    EXPECT_TRUE(everywhere("New Folder", "b", true));
    EXPECT_GT(tree_rebuilt.load(), tree_before_made);

    // Records found again after lost watch events: the tag a file had
    // under its old name, renamed by another program while the store did
    // not follow, is its own again in both tabs once the records are
    // checked.
    Folder* shown = kit.store->OpenFolder(p.c_str());
    ASSERT_NE(shown, nullptr);
    kit.OnLooper([&] {
      FileEntry* entry = kit.browser->PanelOf(tabs[0])->FindEntry("t.txt");
      ASSERT_TRUE(entry && entry->record);
      entry->record->SetIntTag("Rating", 0x322, 4);
    });
    FollowOutsideChanges(nullptr);
    fs::rename(root / "p/t.txt", root / "p/u.txt");
    EXPECT_TRUE(everywhere("u.txt", "t.txt", false));
    const int32_t before[2] = {rebuilt[0].load(), rebuilt[1].load()};
    const int32_t tree_before_check = tree_rebuilt.load();
    kit.store->ReconcileOpenFolders(nullptr, 0);
    EXPECT_TRUE(Eventually(
        [&] {
          return rebuilt[0].load() > before[0] && rebuilt[1].load() > before[1] &&
                 tree_rebuilt.load() > tree_before_check;
        },
        kWaitLimitMs));
    kit.OnLooper([&] {
      for (TabInfo* tab : tabs) {
        FileEntry* entry = kit.browser->PanelOf(tab)->FindEntry("u.txt");
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->record, nullptr);
        EXPECT_EQ(entry->record->name, PString("u.txt"));
        FileTag* rating = entry->record->FindTag("Rating");
        EXPECT_EQ(rating ? rating->value.integer : -1, 4);
      }
    });
    kit.store->ReleaseFolder(shown);
    FollowOutsideChanges(nullptr);
    kit.OnLooper([&] {
      kit.browser->SetRowsRebuilt(nullptr);
      tree->rebuilt = nullptr;
    });
  }
  GetFileListServices() = FileListServices();
}

}  // namespace

namespace {

// The program's own removal of a subfolder of a folder shown in two tabs
// and the tree — trashed, deleted, or moved elsewhere through the file
// operations — reaches each view once, from the operation: the rows lose
// it once, the tree loses it, and the watches' reports of it change
// nothing more. The folder is read no more, also when each watch tells,
// between the removal and its report of it, that the subfolder changed
// before its own watch came (as a watch completed while the removal was
// under way does): that report neither reads the folder for the subfolder
// nor takes the place of the removal awaited from the other watch. A
// rename by another program afterwards marks when the watches' reports of
// the removal were handled (a watch reports in order).
TEST(FolderModel, TheProgramsOwnRemovalReachesEveryViewOnceWithoutARead) {
  struct Case {
    const char* what;
    int32_t kind;
  };
  const Case cases[] = {{"trashed", DELETE_FILES_MOVE_TO_TRASH},
                        {"deleted", DELETE_PERMANENTLY_FILES},
                        {"moved elsewhere", MOVE_FILES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Inside the test's own trash's volume, so a trashed item goes there.
    TempTrash trash;
    ASSERT_TRUE(trash.Moved());
    BrowserTemp root(trash.Root());
    root.Folder("p/sub");
    root.Folder("p/keep");
    root.Fill("p/t.txt", 3);
    root.Fill("p/u.txt", 4);
    root.Folder("elsewhere");
    const std::string p = root / "p";
    TestOperations test_operations;
    FileOperations& operations = test_operations.operations;
    std::atomic<int32_t> rebuilt[2] = {0, 0};
    std::atomic<int32_t> tree_rebuilt{0};
    BrowserKit kit;
    const std::array<TabInfo*, 2> tabs = ShowInTwoTabs(kit, p);
    UIFileBrowser* tree = kit.browser->TreePanel();
    ASSERT_NE(tree, nullptr);
    tree->RevealPath(PString(p.c_str()), false, true);
    const PString sub((root / "p/sub").c_str());
    ASSERT_NE(tree->FindRow(sub), nullptr);
    kit.browser->SetRowsRebuilt([&](TabInfo* tab) {
      for (int i = 0; i < 2; i++)
        if (tab == tabs[i]) rebuilt[i]++;
    });
    tree->rebuilt = [&] { tree_rebuilt++; };
    kit.RunLooper();
    // Every watch of the folder is in place: the subfolders' watches are
    // added once the rows were shown.
    kit.OnLooper([&] {
      for (TabInfo* tab : tabs) ASSERT_TRUE(HasRow(kit, tab, "sub"));
    });
    kit.OnLooper([] {});
    kit.OnLooper([] {});
    std::array<ChangeWatcher*, 2> watches{};
    kit.OnLooper([&] {
      for (size_t i = 0; i < 2; i++) watches[i] = static_cast<ChangeWatcher*>(tabs[i]->watch);
    });
    for (ChangeWatcher* watch : watches) {
      ASSERT_NE(watch, nullptr);
      watch->WaitUntilCompleted();
    }
    const FolderListingCount reads(p.c_str());
    const int32_t before[2] = {rebuilt[0].load(), rebuilt[1].load()};
    const int32_t tree_before = tree_rebuilt.load();

    kit.OnLooper([&] {
      const char* source = sub.Text();
      if (c.kind == DELETE_FILES_MOVE_TO_TRASH)
        EXPECT_EQ(operations.MoveToTrash(&source, 1), kOk);
      else if (c.kind == MOVE_FILES)
        EXPECT_EQ(
            operations.Execute(MOVE_FILES, &source, 1, (root / "elsewhere").c_str(), MODE_NEW),
            kOk);
      else
        EXPECT_EQ(operations.Execute(c.kind, &source, 1, p.c_str(), MODE_NEW), kOk);
      // Before the watches' reports of the removal: each watch tells that
      // the subfolder changed before its own watch came.
      for (ChangeWatcher* watch : watches) watch->OnChange(kChangeUpdateFolder, sub, PString());
    });
    ASSERT_FALSE(fs::exists(root / "p/sub"));
    EXPECT_TRUE(OnLooperEventually(kit, [&] {
      return !HasRow(kit, tabs[0], "sub") && !HasRow(kit, tabs[1], "sub") && !tree->FindRow(sub);
    }));
    EXPECT_GT(tree_rebuilt.load(), tree_before);

    fs::rename(root / "p/t.txt", root / "p/v.txt");
    EXPECT_TRUE(OnLooperEventually(
        kit, [&] { return HasRow(kit, tabs[0], "v.txt") && HasRow(kit, tabs[1], "v.txt"); }));
    // A reading asked for by a report before the rename's runs before this.
    kit.OnLooper([] {});
    EXPECT_EQ(reads.Reads(), 0u) << "the folder was read again";
    for (int i = 0; i < 2; i++)
      EXPECT_EQ(rebuilt[i].load() - before[i], 2) << "tab " << i << ": the removal and the rename";
    kit.OnLooper([&] {
      for (TabInfo* tab : tabs) {
        std::vector<std::string> names = kit.RowNames(tab);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"keep", "u.txt", "v.txt"}));
      }
      kit.browser->SetRowsRebuilt(nullptr);
      tree->rebuilt = nullptr;
    });
    if (c.kind == MOVE_FILES) {
      EXPECT_TRUE(fs::is_directory(root / "elsewhere/sub"));
    }
  }
}

}  // namespace

namespace {

// What the program's file operations put into a folder shown in two tabs —
// a copy, a link, an item moved in — is read alone into each tab, and the
// watches' reports of it change nothing more; the folder is not read again.
TEST(FolderModel, WhatTheProgramPutsIntoAFolderIsReadAlone) {
  struct Case {
    const char* what;
    int32_t kind;
  };
  const Case cases[] = {
      {"copied", COPY_FILES}, {"linked", SOFT_LINK_FILES}, {"moved in", MOVE_FILES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BrowserTemp root;
    root.Folder("p");
    root.Folder("from");
    root.Fill("p/t.txt", 3);
    root.Fill("from/new.txt", 5);
    const std::string p = root / "p";
    TestOperations test_operations;
    FileOperations& operations = test_operations.operations;
    BrowserKit kit;
    const std::array<TabInfo*, 2> tabs = ShowInTwoTabs(kit, p);
    kit.RunLooper();
    kit.OnLooper([&] {
      for (TabInfo* tab : tabs) ASSERT_TRUE(HasRow(kit, tab, "t.txt"));
    });
    const FolderListingCount reads(p.c_str());
    kit.OnLooper([&] {
      const std::string source = root / "from/new.txt";
      const char* sources[] = {source.c_str()};
      EXPECT_EQ(operations.Execute(c.kind, sources, 1, p.c_str(), MODE_NEW), kOk);
    });
    ASSERT_TRUE(fs::exists(fs::symlink_status(root / "p/new.txt")));
    EXPECT_TRUE(OnLooperEventually(
        kit, [&] { return HasRow(kit, tabs[0], "new.txt") && HasRow(kit, tabs[1], "new.txt"); }));
    // Another program's rename after it: the watches' reports of the new
    // item were handled before this shows.
    fs::rename(root / "p/t.txt", root / "p/v.txt");
    EXPECT_TRUE(OnLooperEventually(
        kit, [&] { return HasRow(kit, tabs[0], "v.txt") && HasRow(kit, tabs[1], "v.txt"); }));
    EXPECT_EQ(reads.Reads(), 0u) << "the folder was read again";
    kit.OnLooper([&] {
      for (TabInfo* tab : tabs) {
        std::vector<std::string> names = kit.RowNames(tab);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"new.txt", "v.txt"}));
      }
    });
  }
}

}  // namespace

namespace {

// Another program moves an item between the shown folder and one of its
// subfolders, which the folder's one watch sees whole: the item leaves the
// rows (never renamed to a path inside the subfolder), or comes into them.
TEST(FolderModel, AnItemMovedBetweenTheFolderAndASubfolderLeavesOrComes) {
  BrowserTemp root;
  root.Folder("p/sub");
  root.Fill("p/x.txt", 3);
  root.Fill("p/sub/y.txt", 4);
  const std::string p = root / "p";
  BrowserKit kit;
  kit.browser->OpenFolder(PString(p.c_str()), true);
  kit.Build();
  TabInfo* tab = kit.Tab(0);
  kit.RunLooper();
  auto rows = [&] {
    std::vector<std::string> names;
    kit.OnLooper([&] { names = kit.RowNames(tab); });
    std::sort(names.begin(), names.end());
    return names;
  };
  auto shows = [&](const std::vector<std::string>& names) {
    return Eventually([&] { return rows() == names; }, kWaitLimitMs);
  };
  ASSERT_TRUE(shows({"sub", "x.txt"}));
  // The subfolders' watches are added once the rows were shown.
  kit.OnLooper([] {});
  kit.OnLooper([] {});
  ChangeWatcher* watch = nullptr;
  kit.OnLooper([&] { watch = static_cast<ChangeWatcher*>(tab->watch); });
  ASSERT_NE(watch, nullptr);
  watch->WaitUntilCompleted();

  fs::rename(root / "p/x.txt", root / "p/sub/x.txt");
  EXPECT_TRUE(shows({"sub"})) << ::testing::PrintToString(rows());

  fs::rename(root / "p/sub/y.txt", root / "p/y.txt");
  EXPECT_TRUE(shows({"sub", "y.txt"})) << ::testing::PrintToString(rows());
}

}  // namespace
