#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "filemanager/browser/detail/ColumnCells.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/SizeText.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "filemanager/operations/FolderReading.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "filemanager/operations/OutsideChanges.h"
#include "platform/ChildProcess.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/operations/HeldWatch.h"
#include "tests/framework/app/Eventually.h"
#include "ui/controls/UIButtons.h"
#include "ui/window/UIEvents.h"

namespace {

namespace fs = std::filesystem;

// The rows of a tab each time they are rebuilt, to wait on.
class RowsWatch {
 public:
  void Attach(BrowserKit& kit) {
    kit.browser->SetRowsRebuilt([this, &kit](TabInfo* tab) {
      std::set<std::string> names;
      for (const std::string& n : kit.RowNames(tab)) names.insert(n);
      std::lock_guard<std::mutex> lock(mutex_);
      rows_ = names;
      rebuilt_++;
      changed_.notify_all();
    });
  }
  // Waits until the rows are `wanted` (the watch events arrive on their
  // own time; the bound only ends a test that would otherwise hang).
  bool WaitFor(const std::set<std::string>& wanted) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return rows_ == wanted; });
  }
  std::set<std::string> Rows() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_;
  }
  int32_t Rebuilt() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rebuilt_;
  }
  bool WaitForRebuildAfter(int32_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return rebuilt_ > seen; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> rows_;
  int32_t rebuilt_ = 0;
};

// A row's pop-up help closes when the rows under it change: when the folder
// changes outside the program, and when Backspace leaves for the parent.
TEST(ChangeEvents, PopUpHelpClosesWhenTheRowsChange) {
  BrowserTemp folder;
  folder.Fill("first", 1);
  folder.Folder("sub");
  folder.Fill("sub/inner", 1);
  RowsWatch watch;  // outlives the window, whose looper reports to it
  BrowserKit kit;
  watch.Attach(kit);
  kit.browser->OpenFolder(PString((folder / "sub").c_str()), true);
  kit.Build();
  kit.RunLooper();
  ASSERT_TRUE(watch.WaitFor({"inner"}));
  kit.window.SetHelpMode(2, nullptr, nullptr);
  // Help over the first row, as resting the pointer there shows it.
  auto show_help = [&] {
    kit.OnLooper([&] {
      FileRowList* rows = kit.browser->RowsOf(kit.Tab(0));
      const PRect row = rows->RowFrame(0);
      kit.window.ShowHelp(rows->RowAt(0)->name, PPoint(row.left + 10, row.top + 2), rows);
    });
    return kit.window.IsHelpShown();
  };
  ASSERT_TRUE(show_help());
  folder.Fill("sub/made", 1);
  ASSERT_TRUE(watch.WaitFor({"inner", "made"}));
  EXPECT_FALSE(kit.window.IsHelpShown());
  ASSERT_TRUE(show_help());
  kit.OnLooper([&] { kit.browser->HandleKey(kKeyBackspace, 0, 8, ""); });
  ASSERT_TRUE(watch.WaitFor({"first", "sub"}));
  EXPECT_FALSE(kit.window.IsHelpShown());
}

TEST(ChangeEvents, FileOperationsOutsideTheProgramUpdateTheRows) {
  BrowserTemp folder;
  folder.Fill("first", 10);
  RowsWatch watch;  // outlives the window, whose looper reports to it
  BrowserKit kit;
  watch.Attach(kit);
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  kit.RunLooper();
  ASSERT_TRUE(watch.WaitFor({"first"}));

  folder.Fill("touched", 0);
  EXPECT_TRUE(watch.WaitFor({"first", "touched"}));
  fs::create_directory(folder / "made");
  EXPECT_TRUE(watch.WaitFor({"first", "touched", "made"}));
  fs::rename(folder / "touched", folder / "moved");
  EXPECT_TRUE(watch.WaitFor({"first", "moved", "made"}));
  fs::remove(folder / "first");
  EXPECT_TRUE(watch.WaitFor({"moved", "made"})) << watch.Rows().size();
}

// Shows `path` in the kit's window, its rows reported to `watch`, and runs
// the window's looper.
void ShowFolder(BrowserKit& kit, RowsWatch& watch, const std::string& path) {
  watch.Attach(kit);
  kit.browser->OpenFolder(PString(path.c_str()), true);
  kit.Build();
  kit.RunLooper();
}

// The first tab's folder and the window's last word, read on its looper.
std::pair<std::string, std::string> PlaceAndWord(BrowserKit& kit) {
  std::pair<std::string, std::string> read;
  kit.OnLooper([&] {
    read.first = kit.Tab(0)->path.Text();
    read.second = kit.browser->LastMessage().Text();
  });
  return read;
}

// The shown folder removed with its contents: the tab goes to the nearest
// folder above it that is still there and says why; one removed or moved
// away silently (empty, or moved whole) is found also when the window is
// used again.
TEST(ChangeEvents, AShownFolderThatGoesLeavesForItsParent) {
  BrowserTemp folder;
  folder.Folder("a/b/c");
  folder.Fill("a/b/c/inside", 10);
  folder.Fill("a/kept", 1);
  RowsWatch watch;  // outlives the window, whose looper reports to it
  BrowserKit kit;
  ShowFolder(kit, watch, folder / "a/b/c");
  ASSERT_TRUE(watch.WaitFor({"inside"}));
  // The folder and its parent go before the first event (the parent is moved
  // out, then removed with its contents), so the tab must pass over both: a
  // removal level by level could leave it on the parent before that goes too.
  fs::rename(folder / "a/b", folder / "gone");
  fs::remove_all(folder / "gone");
  EXPECT_TRUE(watch.WaitFor({"kept"}));
  std::string path, message;
  std::tie(path, message) = PlaceAndWord(kit);
  EXPECT_EQ(path, folder / "a");
  EXPECT_NE(message.find(folder / "a/b/c"), std::string::npos) << message;

  // Moved away whole.
  folder.Folder("a/d");
  kit.OnLooper(
      [&] { kit.browser->NavigateTab(kit.Tab(0), PString((folder / "a/d").c_str()), true); });
  fs::rename(folder / "a/d", folder / "d2");
  // The window looks when it is used again. The old folder's watch may have
  // seen the move and left first: either way the tab ends on the parent.
  bool moved = false;
  kit.OnLooper([&] {
    kit.browser->LeaveMissingFolder(kit.Tab(0));
    path = kit.Tab(0)->path.Text();
  });
  EXPECT_EQ(path, folder / "a");
  // A folder that is there stays.
  kit.OnLooper([&] { moved = kit.browser->LeaveMissingFolder(kit.Tab(0)); });
  EXPECT_FALSE(moved);
}

// A shown folder removed empty, or moved away whole, changes nothing inside
// it: the watch of the folder itself tells, and the tab leaves for the
// parent and says why while the window is in use.
TEST(ChangeEvents, AShownFolderRemovedEmptyOrMovedWholeLeavesForItsParent) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved away whole" : "removed empty");
    BrowserTemp folder;
    folder.Folder("a/shown");
    folder.Fill("a/kept", 1);
    folder.Fill("a/shown/x", 1);
    RowsWatch watch;  // outlives the window, whose looper reports to it
    BrowserKit kit;
    ShowFolder(kit, watch, folder / "a/shown");
    ASSERT_TRUE(watch.WaitFor({"x"}));
    // The watch is there once the removal of its only item shows.
    fs::remove(folder / "a/shown/x");
    ASSERT_TRUE(watch.WaitFor({}));
    if (moved)
      fs::rename(folder / "a/shown", folder / "elsewhere");
    else
      fs::remove(folder / "a/shown");
    EXPECT_TRUE(watch.WaitFor({"kept"}));
    const auto [path, message] = PlaceAndWord(kit);
    EXPECT_EQ(path, folder / "a");
    EXPECT_NE(message.find(folder / "a/shown"), std::string::npos) << message;
  }
}

// With "Read folder sizes" on, the folders of the list are walked: their
// sizes reach the Size column and the status line's total.
TEST(ChangeEvents, FolderSizesReachTheListAndTheStatusLine) {
  BrowserTemp folder;
  folder.Folder("a/deeper");
  folder.Fill("a/deeper/x", 1000);
  folder.Fill("a/y", 234);
  folder.Folder("b");
  folder.Fill("b/z", 5);
  BrowserKit kit;
  FolderSettings reading;
  reading.CopyFrom(DefaultFolderSettings());
  reading.headers.FindSizeHeader()->read_folder_sizes = 1;
  SetDefaultFolderSettings(reading);
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  kit.RunLooper();
  auto size_of = [&](const char* name) {
    uint64_t size = kSizeNotCounted;
    kit.OnLooper([&] {
      if (FileEntry* entry = kit.Tab(0)->FindEntry(name)) size = entry->size & ~kSizeCachedBit;
    });
    return size;
  };
  // The reference: du's apparent size, each folder's own entry included.
  auto du = [&](const char* name) {
    platform::CapturedProcess run;
    std::string output;
    if (run.Start(platform::FindProgram("du"), {"-sb", folder / name}) != 0) return uint64_t(0);
    run.Finish(-1, output);
    return uint64_t(std::strtoull(output.c_str(), nullptr, 10));
  };
  const uint64_t a = du("a"), b = du("b");
  ASSERT_GT(a, 1234u);
  EXPECT_TRUE(Eventually([&] { return size_of("a") == a && size_of("b") == b; }, 120000))
      << size_of("a") << " " << size_of("b");
  std::string status;
  auto status_text = [&] {
    kit.OnLooper([&] {
      UILabel* label = kit.browser->StatusLabelOf(kit.Tab(0));
      status = label ? label->Text() : "";
    });
    return status;
  };
  const std::string total = std::string(FormatFileSize(a + b, 4, 1, 1).Text());
  EXPECT_TRUE(Eventually([&] { return status_text() == "2 ['fold']= " + total; }, 120000))
      << status << " against " << total;
}

// Items made, renamed and removed right after the folder was read (before
// its rows are made and its watch completed) still reach the rows; so do
// changes once the watch is complete.
TEST(ChangeEvents, ChangesJustAfterTheFolderWasReadAreNotMissed) {
  BrowserTemp folder;
  folder.Fill("first", 10);
  folder.Fill("second", 10);
  folder.Folder("sub");
  RowsWatch watch;  // outlives the window, whose looper reports to it
  BrowserKit kit;
  watch.Attach(kit);
  int32_t listings = 0;
  kit.browser->SetFolderListed([&](TabInfo*) {
    if (listings++) return;
    folder.Fill("late", 0);
    fs::rename(folder / "first", folder / "renamed");
    fs::remove(folder / "second");
  });
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  kit.RunLooper();
  EXPECT_TRUE(watch.WaitFor({"renamed", "late", "sub"})) << watch.Rows().size();
  static_cast<ChangeWatcher*>(kit.Tab(0)->watch)->WaitUntilCompleted();
  folder.Fill("later", 0);
  EXPECT_TRUE(watch.WaitFor({"renamed", "late", "sub", "later"}));
}

TEST(ChangeEvents, AChangeInASiblingWithALongerNameIsNotApplied) {
  BrowserTemp root;
  root.Folder("music");
  root.Folder("music2");
  int32_t rebuilt = 0;  // outlives the window, whose looper counts into it
  BrowserKit kit;
  kit.browser->OpenFolder(PString((root / "music").c_str()), true);
  kit.Build();
  TabInfo* tab = kit.Tab(0);
  kit.browser->SetRowsRebuilt([&](TabInfo*) { rebuilt++; });
  kit.RunLooper();
  // Straight from a watcher's point of view: a path beside the tab's.
  kit.browser->HandleChangeEvent(tab, 2, PString((root / "music2/x").c_str()), PString());
  kit.browser->HandleChangeEvent(tab, 2, PString((root / "music/x").c_str()), PString());
  kit.OnLooper([] {});  // the posted events were handled, one refresh each at most
  kit.OnLooper([] {});
  EXPECT_EQ(rebuilt, 1);
}

}  // namespace

namespace {

// A folder-size result as the worker hands it over, for a list sorted by
// Size and for one sorted by Name.
TEST(ChangeEvents, ASizeResultSortsAgainOnlyAListSortedBySize) {
  for (const bool by_size : {true, false}) {
    SCOPED_TRACE(by_size);
    BrowserTemp folder;
    folder.Folder("big");
    folder.Folder("small");
    BrowserKit kit;
    kit.browser->OpenFolder(PString(folder.path().c_str()), true);
    kit.Build();
    TabInfo* tab = kit.Tab(0);
    for (int32_t i = 0; i < tab->settings.headers.CountItems(); i++) {
      FileHeader* header = tab->settings.headers.ItemAt(i);
      header->sort = 0;
      if (header->info_kind == (by_size ? kHeaderSize : kHeaderName)) header->sort = 2;
    }
    kit.browser->RefreshTab(tab, false, false);
    int32_t rebuilt = 0;
    kit.browser->SetRowsRebuilt([&](TabInfo*) { rebuilt++; });
    FolderPanel* listing = kit.browser->PanelOf(tab);
    listing->ApplySizes(listing->CurrentFolder(), listing->Generation(), PString("small"), 10, 10,
                        1, 0, listing->Link()->stale_marks.load());
    listing->ApplySizes(listing->CurrentFolder(), listing->Generation(), PString("big"), 5000, 5000,
                        3, 0, listing->Link()->stale_marks.load());
    EXPECT_EQ(rebuilt, by_size ? 2 : 0);
    if (by_size) {
      EXPECT_EQ(kit.RowNames(tab), (std::vector<std::string>{"big", "small"}));
    }
  }
}

}  // namespace

namespace {

// A burst of changes while the tab moves to a subfolder and back: the rows
// end up as the folder's listing, whatever the order things arrived in.
TEST(ChangeEvents, ABurstWhileNavigatingEndsWithTheListing) {
  BrowserTemp folder;
  folder.Folder("sub");
  RowsWatch watch;  // outlives the window, whose looper reports to it
  BrowserKit kit;
  watch.Attach(kit);
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  kit.RunLooper();
  TabInfo* tab = kit.Tab(0);
  std::set<std::string> expected = {"sub"};
  for (int32_t i = 0; i < 100; i++) {
    const std::string name = "file" + std::to_string(i);
    folder.Fill(name, size_t(i));
    expected.insert(name);
    if (i % 25 == 0) {
      kit.window.RunLambda([&kit, tab, &folder] {
        kit.browser->NavigateTab(tab, PString((folder / "sub").c_str()), true);
      });
      kit.window.RunLambda([&kit, tab] { kit.browser->GoBack(tab); });
    }
  }
  kit.OnLooper([] {});
  // A last change brings a refresh after every navigation has run.
  folder.Fill("last", 1);
  expected.insert("last");
  EXPECT_TRUE(watch.WaitFor(expected)) << watch.Rows().size();
}

}  // namespace

#include "filemanager/browser/detail/ShareReader.h"
#include "filemanager/model/FileEntryArray.h"
#include "tests/framework/app/Eventually.h"

namespace {

// Network places come from the window's one share reader and join the
// local drives of every "#drives" tab.
TEST(ChangeEvents, NetworkPlacesJoinTheDrivesTabsThroughOneReader) {
  std::atomic<int32_t> listings{0};
  RowsWatch watch;  // outlives the window, whose looper reports to it
  BrowserKit kit;
  kit.environment.network_lister = [&](FileEntryArray* entries, const std::atomic<bool>*) {
    FileEntry* place = entries->AppendEntry();
    place->SetDisplayNameAndPath("export on server", "/net/server/export");
    place->flags = kEntryFolder | kEntryDrive | kEntryNetworkDrive;
    listings++;
  };
  kit.browser = std::make_unique<BrowserWindow>(kit.environment);
  kit.browser->SetWindow(&kit.window);
  watch.Attach(kit);
  kit.Build();
  kit.RunLooper();
  kit.OnLooper([&] {
    kit.browser->OpenFolder(PString("#drives"), true);
    kit.browser->OpenFolder(PString("#drives"), true);
  });
  // Both tabs end with the place after their local drives.
  for (int32_t n = 0; n < 2; n++) {
    for (;;) {
      const int32_t seen = watch.Rebuilt();
      std::vector<std::string> rows;
      kit.OnLooper([&] { rows = kit.RowNames(kit.Tab(n)); });
      if (std::find(rows.begin(), rows.end(), "export on server") != rows.end()) break;
      ASSERT_TRUE(watch.WaitForRebuildAfter(seen)) << n;
    }
  }
  ShareReader* reader = nullptr;
  kit.OnLooper([&] { reader = kit.browser->Shares(); });
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(listings.load(), 2);
  // With its queue empty the reader's thread ends (an idle window holds
  // none); the next "#drives" tab starts another.
  ASSERT_TRUE(Eventually([&] { return !reader->IsRunning(); }, kWaitLimitMs));
  kit.OnLooper([&] { kit.browser->OpenFolder(PString("#drives"), true); });
  for (;;) {
    const int32_t seen = watch.Rebuilt();
    std::vector<std::string> rows;
    kit.OnLooper([&] { rows = kit.RowNames(kit.Tab(2)); });
    if (std::find(rows.begin(), rows.end(), "export on server") != rows.end()) break;
    ASSERT_TRUE(watch.WaitForRebuildAfter(seen));
  }
  EXPECT_EQ(listings.load(), 3);
  EXPECT_TRUE(reader->Stop());
}

}  // namespace

namespace {

// Events handed straight to the window, as its watches hand them over, on
// the window's virtual clock.
class EventKit {
 public:
  EventKit() {
    folder.Folder("sub/deeper");
    folder.Fill("a.txt", 1);
    folder.Fill("b.txt", 1);
    kit.browser->OpenFolder(PString(folder.path().c_str()), true);
    kit.Build();
    tab = kit.Tab(0);
    kit.browser->SetRowsRebuilt([this](TabInfo*) { rebuilt++; });
    kit.RunLooper();
  }
  // Delivers one event and answers how many times the rows were rebuilt.
  int32_t Deliver(int32_t event, const std::string& first, const std::string& second = "") {
    rebuilt = 0;
    kit.browser->HandleChangeEvent(tab, event, PString((folder / first).c_str()),
                                   PString(second.empty() ? "" : (folder / second).c_str()));
    kit.OnLooper([] {});  // the event
    kit.OnLooper([] {});  // the refresh it asked for
    return rebuilt;
  }

  BrowserTemp folder;
  // Counted on the looper, read and reset on the test's thread: the tab's
  // own watcher may rebuild the rows at any time, not only within OnLooper.
  // Outlives the window.
  std::atomic<int32_t> rebuilt{0};
  BrowserKit kit;
  TabInfo* tab = nullptr;
};

TEST(ChangeEvents, TheWindowsOwnChangesAreDroppedUntilTheirDeadline) {
  EventKit e;
  const PString made((e.folder / "made").c_str());
  e.kit.browser->AddExpectedChange(e.tab, 2000000, kChangeMakeFolder, made);
  e.kit.window.clock.Advance(1000000);
  EXPECT_EQ(e.Deliver(kChangeMakeFolder, "made"), 0);
  // Matched once: the same event again is applied.
  EXPECT_EQ(e.Deliver(kChangeMakeFolder, "made"), 1);
  e.kit.browser->AddExpectedChange(nullptr, 2000000, kChangeMakeFolder, PString());
  e.kit.window.clock.Advance(3000000);
  EXPECT_EQ(e.Deliver(kChangeMakeFolder, "late"), 1);
}

// An item-updated event reads the item's attributes again, but only while
// a timeout armed by an undo runs; its row is not rebuilt for it.
TEST(ChangeEvents, AnItemUpdateReadsTheAttributesDuringTheArmedTimeout) {
  EventKit e;
  auto flags = [&] {
    uint32_t value = 0;
    e.kit.OnLooper([&] {
      for (int32_t i = 0; i < e.tab->shown.CountItems(); i++)
        if (std::string(e.tab->shown.ItemAt(i)->name) == "a.txt")
          value = e.tab->shown.ItemAt(i)->flags;
    });
    return value;
  };
  ASSERT_EQ(flags() & kEntryReadOnly, 0u);
  ASSERT_EQ(chmod((e.folder / "a.txt").c_str(), 0444), 0);
  EXPECT_EQ(e.Deliver(kChangeUpdateItem, "a.txt"), 0);
  EXPECT_EQ(flags() & kEntryReadOnly, 0u);  // no timeout armed: dropped
  e.kit.browser->SetTimeout(2000000);
  EXPECT_EQ(e.Deliver(kChangeUpdateItem, "a.txt"), 0);
  EXPECT_EQ(flags() & kEntryReadOnly, uint32_t(kEntryReadOnly));
  ASSERT_EQ(chmod((e.folder / "a.txt").c_str(), 0644), 0);
  e.kit.window.clock.Advance(2500000);
  EXPECT_EQ(e.Deliver(kChangeUpdateItem, "a.txt"), 0);
  EXPECT_EQ(flags() & kEntryReadOnly, uint32_t(kEntryReadOnly));  // timed out
}

// In a large folder a new item is read alone and merged, not the whole
// folder listed again; a name that is gone again by then adds nothing.
TEST(ChangeEvents, ALargeFolderTakesANewItemWithoutAListing) {
  BrowserTemp folder;
  for (int i = 0; i < 5000; i++) folder.Fill("f" + std::to_string(i), 0);
  BrowserKit kit;
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  TabInfo* tab = kit.Tab(0);
  kit.RunLooper();
  folder.Fill("new.txt", 7);
  folder.Folder("new folder");
  for (const char* name : {"new.txt", "new folder", "gone", "new.txt"})
    kit.browser->HandleChangeEvent(
        tab, std::string(name) == "new folder" ? kChangeMakeFolder : kChangeCreate,
        PString((folder / name).c_str()), PString());
  kit.OnLooper([] {});  // the events
  kit.OnLooper([] {});  // the merge they asked for
  kit.OnLooper([&] {
    FileRowList* rows = kit.browser->RowsOf(tab);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->CountRows(), 5002);
    int32_t found = 0;
    for (int32_t i = 0; i < rows->CountRows(); i++) {
      const std::string name = rows->RowAt(i)->name.c_str();
      if (name == "new.txt") {
        found++;
        EXPECT_EQ(rows->RowAt(i)->size, 7u);
      }
      if (name == "new folder") found++;
      EXPECT_NE(name, "gone");
    }
    EXPECT_EQ(found, 2);
  });
}

TEST(ChangeEvents, EventsFilteredBeforeTheTabIsTouched) {
  EventKit e;
  EXPECT_EQ(e.Deliver(kChangeFreeSpace | kChangeCreate, "a.txt"), 0);
  EXPECT_EQ(e.Deliver(kChangeUpdateItem, "a.txt"), 0);  // no timeout armed
  EXPECT_EQ(e.Deliver(kChangeCreate, "new.txt"), 1);
  EXPECT_EQ(e.Deliver(kChangeUpdateFolder, ""), 1);
}

// A change further down, or a subfolder to be read again because it changed
// before its watch came, counts that subfolder's size again and lists
// nothing.
TEST(ChangeEvents, AChangeFurtherDownMarksOnlyThatSubfolderStale) {
  const struct {
    int32_t event;
    const char* path;
  } cases[] = {
      {kChangeCreate, "sub/deeper/x.txt"},
      {kChangeUpdateFolder, "sub"},
      {kChangeUpdateFolder, "sub/deeper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EventKit e;
    FileEntry* sub = nullptr;
    // The size the test sets is its own: the folder-size reader is stopped
    // first, and a result it posted before the stop is handled before the set.
    e.kit.OnLooper([&] { e.kit.browser->PanelOf(e.tab)->Stop(); });
    e.kit.OnLooper([&] {
      sub = e.kit.browser->PanelOf(e.tab)->FindEntry("sub");
      sub->size = 4096;
    });
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(e.Deliver(c.event, c.path), 0);
    uint64_t size = 0;
    e.kit.OnLooper([&] { size = e.kit.browser->PanelOf(e.tab)->FindEntry("sub")->size; });
    EXPECT_EQ(size, 4096 | kSizeCachedBit);
  }
}

TEST(ChangeEvents, ARenamedItemKeepsItsPlace) {
  EventKit e;
  std::vector<std::string> before, after;
  e.kit.OnLooper([&] { before = e.kit.RowNames(e.tab); });
  EXPECT_EQ(e.Deliver(kChangeRenameItem, "a.txt", "z.txt"), 1);
  e.kit.OnLooper([&] { after = e.kit.RowNames(e.tab); });
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); i++)
    EXPECT_EQ(after[i], before[i] == "a.txt" ? "z.txt" : before[i]);
}

}  // namespace

namespace {

// A row's pop-up help goes when the rows under the pointer change (an item
// deleted or made by another program): it would name another row.
TEST(ChangeEvents, ChangedRowsCloseTheRowsHelp) {
  EventKit e;
  e.kit.OnLooper([&] {
    e.kit.window.SetHelpMode(2, nullptr, nullptr);
    e.kit.window.ShowHelp("a.txt, 1 byte", PPoint(40, 120), nullptr);
  });
  bool shown = false;
  e.kit.OnLooper([&] { shown = e.kit.window.IsHelpShown(); });
  ASSERT_TRUE(shown);
  std::filesystem::remove(e.folder / "a.txt");
  // The tab's own watcher may see the delete too: one rebuild or two.
  EXPECT_GE(e.Deliver(kChangeDelete, "a.txt"), 1);
  e.kit.OnLooper([&] { shown = e.kit.window.IsHelpShown(); });
  EXPECT_FALSE(shown);
}

}  // namespace

namespace {

// Another program moves tagged files from a folder shown elsewhere into the
// tab's folder while the first folder's watch loses its events: the tab's
// rows come at once, without the tags, which are found again only once the
// lost events are checked. The rows show them then, with no reading of the
// folder asked for.
TEST(ChangeEvents, RowsShowTheTagsThatFollowedTheirFilesAfterLostEvents) {
  constexpr int kFiles = 6;
  BrowserTemp folder;
  folder.Folder("a");
  folder.Folder("b");
  auto name = [](int i) { return "f" + std::to_string(i); };
  for (int i = 0; i < kFiles; i++) folder.Fill("a/" + name(i), size_t(i + 1));
  BrowserKit kit;
  FolderSettings with_comment;
  with_comment.CopyFrom(DefaultFolderSettings());
  FileHeader* comment = with_comment.headers.AddHeader(kHeaderTag, "Comment", 0, false);
  ASSERT_NE(comment, nullptr);
  SetDefaultFolderSettings(with_comment);
  // The first folder shown elsewhere: read, joined to its records, tagged.
  Folder* shown_a = kit.store->OpenFolder((folder / "a").c_str());
  FileEntryArray entries_a;
  ASSERT_EQ(ReadFolderForTab(*kit.store, nullptr, shown_a, entries_a, false), kOk);
  for (int i = 0; i < kFiles; i++)
    shown_a->FindRecord(name(i).c_str())->SetStringTag("Comment", 0, ("note " + name(i)).c_str());
  RowsWatch watch;  // outlives the window, whose looper reports to it
  watch.Attach(kit);
  kit.browser->OpenFolder(PString((folder / "b").c_str()), true);
  kit.Build();
  kit.RunLooper();
  ASSERT_TRUE(watch.WaitFor({}));
  FollowOutsideChanges(kit.store.get());
  LostWatchEvents lost;
  const std::string why = lost.Hold(folder / "a");
  if (!why.empty()) {
    FollowOutsideChanges(nullptr);
    kit.store->ReleaseFolder(shown_a);
    GTEST_SKIP() << why;
  }
  std::set<std::string> moved;
  for (int i = 0; i < kFiles; i++) {
    std::filesystem::rename(folder / ("a/" + name(i)), folder / ("b/" + name(i)));
    moved.insert(name(i));
  }
  EXPECT_TRUE(watch.WaitFor(moved));
  auto comments = [&] {
    std::vector<std::string> texts;
    kit.OnLooper([&] {
      FileRowList* rows = kit.browser->RowsOf(kit.Tab(0));
      for (int32_t r = 0; rows && r < rows->CountRows(); r++) {
        const FileEntry* entry = rows->RowAt(r);
        texts.push_back(std::string(entry->name) + ": " + MakeColumnCell(*entry, *comment).text.Text());
      }
    });
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  std::vector<std::string> untagged, tagged;
  for (int i = 0; i < kFiles; i++) {
    untagged.push_back(name(i) + ": ");
    tagged.push_back(name(i) + ": note " + name(i));
  }
  EXPECT_EQ(comments(), untagged);
  const int32_t rebuilt = watch.Rebuilt();
  lost.Let();
  // What the check handed the window has run once the looper serves this.
  EXPECT_EQ(comments(), tagged);
  EXPECT_GT(watch.Rebuilt(), rebuilt);
  FollowOutsideChanges(nullptr);
  kit.store->ReleaseFolder(shown_a);
}

}  // namespace
