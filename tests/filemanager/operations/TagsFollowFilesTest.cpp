#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "filemanager/model/FolderStore.h"
#include "filemanager/model/ProgramLog.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FolderReading.h"
#include "filemanager/operations/FolderStoreListener.h"
#include "filemanager/operations/OutsideChanges.h"
#include "filemanager/operations/RecycleBin.h"
#include "framework/app/PClock.h"
#include "platform/FileSystem.h"
#include "tests/filemanager/operations/HeldWatch.h"
#include "tests/filemanager/operations/TempTree.h"
#include "tests/platform/SecondVolume.h"

namespace {

enum class Change { kRename, kMove, kMoveAcross, kRenameInPlace, kRenameOutside };

struct Case {
  const char* label;
  Change change;
  bool keep_open;  // the source folder is open in the store meanwhile
};

// The tags of a file follow it through every kind of rename and move (and
// back through undo), read back from disk by a new store each time, in both
// places folder data can live.
class TagsFollowFilesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    t_.Folder("docs");
    t_.Folder("docs/Quorl");
    SetDocumentsFolder(PString(t_.path().c_str()) + "/docs");
    SetQuorlDocumentsFolder((t_ / "docs/Quorl").c_str());
    // A second device for moves that must copy and remove.
    other_volume_ = std::make_unique<SecondVolumeFolder>(t_.path(), "quorl-tags-");
    other_ = other_volume_->path();
  }
  void TearDown() override {
    SetQuorlDocumentsFolder(nullptr);
    SetDocumentsFolder(PString());
    other_volume_.reset();
  }

  std::unique_ptr<FolderStore> NewStore() {
    return std::make_unique<FolderStore>((t_ / "cache").c_str(), GetParam());
  }
  void Tag(FolderStore& store, const std::string& folder, const char* name, int64_t rating) {
    Folder* f = store.OpenFolder(folder.c_str());
    FileRecord* record = f->FindRecord(name);
    if (!record) record = f->AddRecord(name);
    record->SetIntTag("Rating", 0x322, rating);
    record->SetStringTag("Comment", 0, (std::string("note of ") + name).c_str());
    store.ReleaseFolder(f);
  }
  // The file's rating as a fresh store reads it from disk; -1 without one.
  int64_t RatingAfterRestart(const std::string& folder, const char* name,
                             const char* tagged_as = "a.txt") {
    auto store = NewStore();
    Folder* f = store->OpenFolder(folder.c_str());
    FileRecord* record = f->FindRecord(name);
    FileTag* tag = record ? record->FindTag("Rating") : nullptr;
    const int64_t rating = tag ? tag->value.integer : -1;
    FileTag* comment = record ? record->FindTag("Comment") : nullptr;
    if (rating >= 0) {
      EXPECT_STREQ(comment ? comment->value.text : "",
                   (std::string("note of ") + tagged_as).c_str());
    }
    store->ReleaseFolder(f);
    store->Shutdown();
    return rating;
  }

  TempTree t_;
  std::unique_ptr<SecondVolumeFolder> other_volume_;
  std::string other_;
};

TEST_P(TagsFollowFilesTest, TagsFollowTheFileAndComeBackOnUndo) {
  const Case cases[] = {
      {"rename", Change::kRename, false},
      {"rename, folder open", Change::kRename, true},
      {"move", Change::kMove, false},
      {"move, folder open", Change::kMove, true},
      {"move across devices", Change::kMoveAcross, false},
      {"move across devices, folder open", Change::kMoveAcross, true},
      {"rename in place", Change::kRenameInPlace, true},
      {"rename outside the program", Change::kRenameOutside, false},
  };
  std::string not_tried;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + (GetParam() ? ", central" : ", in folder"));
    if (c.change == Change::kMoveAcross && other_.empty()) {
      not_tried += std::string(not_tried.empty() ? "" : ", ") + c.label;
      continue;
    }
    t_.Remove("cache");
    t_.Remove("w");
    t_.Folder("cache");
    t_.Folder("w/src");
    t_.Folder("w/dst");
    if (!other_.empty()) t_.Empty(other_);
    t_.Write("w/src/a.txt", "alpha");
    t_.Write("w/src/b.txt", "beta");
    const std::string src = t_ / "w/src";
    const std::string dst = c.change == Change::kMoveAcross ? other_ : t_ / "w/dst";
    const bool renames = c.change != Change::kMove && c.change != Change::kMoveAcross;
    const std::string new_folder = renames ? src : dst;
    const char* new_name = renames ? "renamed.txt" : "a.txt";
    {
      auto store = NewStore();
      Tag(*store, src, "a.txt", 4);
      Tag(*store, src, "b.txt", 2);
      store->Shutdown();
    }

    FileOperations ops;
    {
      auto store = NewStore();
      FolderStoreListener listener(store.get());
      ops.SetChangeListener(&listener);
      Folder* open = c.keep_open ? store->OpenFolder(src.c_str()) : nullptr;
      FileRecord* shown = open ? open->FindRecord("a.txt") : nullptr;
      const std::string from = src + "/a.txt";
      const char* sources[] = {from.c_str()};
      switch (c.change) {
        case Change::kRename:
        case Change::kRenameInPlace:
          ASSERT_EQ(0, ops.Execute(RENAME_FILES, sources, 1, new_name, MODE_NEW));
          break;
        case Change::kMove:
        case Change::kMoveAcross:
          ASSERT_EQ(0, ops.Execute(MOVE_FILES, sources, 1, dst.c_str(), MODE_NEW));
          break;
        case Change::kRenameOutside: {
          // Seen by a watcher of the folder, which pairs the two names.
          FolderStore* told = store.get();
          ChangeWatcher::SetRenameObserver([told](const PString& a, const PString& b, bool) {
            told->RenameFileRecord(a.Text(), b.Text());
            return true;
          });
          std::mutex mutex;
          std::condition_variable seen;
          bool renamed = false;
          ChangeWatchers watchers;
          watchers.Watch(
              src.c_str(), false,
              [&](int32_t event, const PString&, const PString&) {
                if (!(event & kChangeRenameItem)) return;
                std::lock_guard<std::mutex> lock(mutex);
                renamed = true;
                seen.notify_all();
              },
              kFolderChangeMask);
          ASSERT_EQ(0, rename(from.c_str(), (src + "/" + new_name).c_str()));
          {
            std::unique_lock<std::mutex> lock(mutex);
            // The bound only ends a test that would otherwise hang.
            EXPECT_TRUE(seen.wait_for(lock, std::chrono::seconds(120), [&] { return renamed; }));
          }
          ChangeWatcher::SetRenameObserver(nullptr);
          break;
        }
      }
      // What the browser's in-place rename tells the store afterwards; a
      // second telling changes nothing.
      if (c.change == Change::kRenameInPlace) {
        store->RenameFileRecord(from.c_str(), (src + "/" + new_name).c_str());
        store->RenameFileRecord(from.c_str(), (src + "/" + new_name).c_str());
      }
      if (open) {
        // The open folder's index knows the new name and not the old one.
        EXPECT_EQ(open->FindRecord("a.txt"), nullptr);
        if (renames) {
          EXPECT_EQ(open->FindRecord(new_name), shown);
          EXPECT_TRUE(open->dirty);
        }
        store->ReleaseFolder(open);
      }
      store->Shutdown();
      ops.SetChangeListener(nullptr);
    }
    EXPECT_EQ(4, RatingAfterRestart(new_folder, new_name));
    EXPECT_EQ(-1, RatingAfterRestart(src, "a.txt"));
    EXPECT_EQ(2, RatingAfterRestart(src, "b.txt", "b.txt"));
    // A new file under the old name does not inherit the tags.
    t_.Write("w/src/a.txt", "another");
    EXPECT_EQ(-1, RatingAfterRestart(src, "a.txt"));
    unlink((src + "/a.txt").c_str());

    if (c.change == Change::kRenameOutside) continue;
    {
      auto store = NewStore();
      FolderStoreListener listener(store.get());
      ops.SetChangeListener(&listener);
      PString message;
      EXPECT_EQ(0, ops.Undo(message)) << message.Text();
      store->Shutdown();
      ops.SetChangeListener(nullptr);
    }
    EXPECT_EQ(4, RatingAfterRestart(src, "a.txt"));
    EXPECT_EQ(-1, RatingAfterRestart(new_folder, new_name));
    EXPECT_EQ(2, RatingAfterRestart(src, "b.txt", "b.txt"));
  }
  if (!not_tried.empty())
    GTEST_SKIP() << "not tried: " << not_tried << " (" << other_volume_->why() << ")";
}

// Two files that swap names through one multiple rename swap their tags
// too: also in a folder shown, in one tab or two, whose watches tell the
// three renames of the swap (through a third name) after the operation
// told them, as a watch lagging behind does. Read back after a restart.
TEST_P(TagsFollowFilesTest, SwappedNamesSwapTags) {
  for (const int tabs : {0, 1, 2}) {
    SCOPED_TRACE(std::to_string(tabs) + " tabs show the folder");
    t_.Remove("cache");
    t_.Remove("w");
    t_.Folder("cache");
    t_.Folder("w/src");
    t_.Write("w/src/a.txt", "alpha");
    t_.Write("w/src/b.txt", "beta");
    const std::string src = t_ / "w/src";
    {
      auto store = NewStore();
      Tag(*store, src, "a.txt", 4);
      Tag(*store, src, "b.txt", 2);
      store->Shutdown();
    }
    {
      auto store = NewStore();
      FolderStoreListener listener(store.get());
      FileOperations ops;
      ops.SetChangeListener(&listener);
      FollowOutsideChanges(store.get());
      Folder* shown = tabs > 0 ? store->OpenFolder(src.c_str()) : nullptr;
      FileEntryArray entries;
      if (shown) {
        ASSERT_EQ(ReadFolderForTab(*store, nullptr, shown, entries, false), kOk);
      }
      std::vector<std::unique_ptr<WatchTold>> told;
      ChangeWatchers watchers;
      for (int i = 0; i < tabs; i++) {
        told.push_back(std::make_unique<WatchTold>(true));
        watchers.Watch(src.c_str(), true, told.back()->Callback(), kFolderChangeMask);
      }
      // Held until the operation is done.
      t_.Write("w/src/gate", "");
      for (auto& watch : told) watch->WaitUntilHeld();
      TOwnedList<PString> sources, names;
      sources.AddItem(new PString((src + "/a.txt").c_str()));
      sources.AddItem(new PString((src + "/b.txt").c_str()));
      names.AddItem(new PString("b.txt"));
      names.AddItem(new PString("a.txt"));
      ASSERT_EQ(0, ops.RenameMultiple(sources, names));
      ops.SetChangeListener(nullptr);
      // Made after the renames: once told, they were told before it.
      t_.Write("w/src/mark", "");
      for (auto& watch : told) {
        watch->Let();
        watch->WaitFor(kChangeCreate, src + "/mark");
      }
      FollowOutsideChanges(nullptr);
      if (shown) store->ReleaseFolder(shown);
      store->Shutdown();
    }
    EXPECT_EQ(4, RatingAfterRestart(src, "b.txt", "a.txt"));
    EXPECT_EQ(2, RatingAfterRestart(src, "a.txt", "b.txt"));
  }
}

// A delete drops the file's record: a file made later under its name starts
// without tags.
TEST_P(TagsFollowFilesTest, DeleteDropsTheRecord) {
  t_.Remove("cache");
  t_.Remove("w");
  t_.Folder("cache");
  t_.Folder("w/src");
  t_.Write("w/src/a.txt", "alpha");
  const std::string src = t_ / "w/src";
  {
    auto store = NewStore();
    Tag(*store, src, "a.txt", 4);
    store->Shutdown();
  }
  {
    auto store = NewStore();
    FolderStoreListener listener(store.get());
    FileOperations ops;
    ops.SetChangeListener(&listener);
    const std::string path = src + "/a.txt";
    const char* sources[] = {path.c_str()};
    ASSERT_EQ(0, ops.Execute(DELETE_PERMANENTLY_FILES, sources, 1, "", MODE_NEW));
    store->Shutdown();
  }
  t_.Write("w/src/a.txt", "new");
  EXPECT_EQ(-1, RatingAfterRestart(src, "a.txt"));
}

// Another program moves tagged files from one watched folder into another
// (two tabs showing A and B), and one out to a folder nobody watches: the
// moved records follow their files into B, the one gone leaves A's data,
// and a new file written later under an old name in A has no tags. Read
// back by a fresh store from disk.
TEST_P(TagsFollowFilesTest, MovesByOtherProgramsBetweenWatchedFoldersKeepTags) {
  t_.Folder("cache");
  t_.Folder("w/a");
  t_.Folder("w/b");
  t_.Folder("w/elsewhere");
  const std::string a = t_ / "w/a", b = t_ / "w/b";
  constexpr int kMoved = 20;
  auto name = [](int i) { return "f" + std::to_string(i) + ".txt"; };
  {
    auto store = NewStore();
    for (int i = 0; i <= kMoved; i++) {
      t_.Write("w/a/" + name(i), "x");
      Tag(*store, a, name(i).c_str(), 1 + i % 5);
    }
    store->Shutdown();
  }
  {
    auto store = NewStore();
    FollowOutsideChanges(store.get());
    std::mutex mutex;
    std::condition_variable seen;
    int arrived = 0, left = 0;
    ChangeWatchers watchers;
    auto count = [&](int* n, int32_t kind) {
      // The moved files only, not the folder data the store writes there.
      return [&, n, kind](int32_t event, const PString& path, const PString&) {
        if (!(event & kind) || !path.EndsWithText(".txt")) return;
        std::lock_guard<std::mutex> lock(mutex);
        ++*n;
        seen.notify_all();
      };
    };
    watchers.Watch(a.c_str(), false, count(&left, kChangeDelete), kFolderChangeMask);
    watchers.Watch(b.c_str(), false, count(&arrived, kChangeCreate), kFolderChangeMask);
    for (int i = 0; i < kMoved; i++)
      ASSERT_EQ(0, rename((a + "/" + name(i)).c_str(), (b + "/" + name(i)).c_str()));
    ASSERT_EQ(0, rename((a + "/" + name(kMoved)).c_str(), (t_ / "w/elsewhere/gone.txt").c_str()));
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The bound only ends a test that would otherwise hang.
      EXPECT_TRUE(seen.wait_for(lock, std::chrono::seconds(120),
                                [&] { return arrived == kMoved && left == kMoved + 1; }));
    }
    FollowOutsideChanges(nullptr);
    store->Shutdown();
  }
  for (int i = 0; i < kMoved; i++) {
    EXPECT_EQ(RatingAfterRestart(b, name(i).c_str(), name(i).c_str()), 1 + i % 5) << name(i);
    t_.Write("w/a/" + name(i), "new");
    EXPECT_EQ(RatingAfterRestart(a, name(i).c_str(), name(i).c_str()), -1) << name(i);
  }
  t_.Write("w/a/" + name(kMoved), "new");
  EXPECT_EQ(RatingAfterRestart(a, name(kMoved).c_str(), name(kMoved).c_str()), -1);
}

// Tags belong to a name in its folder. Another program's safe save (the old
// file deleted, a new one written at once) keeps the name's tags, which then
// follow the file when it moves; a name whose file is gone for longer than
// the store holds it loses them, and a file made there later, or moved
// from there, starts without.
TEST_P(TagsFollowFilesTest, ANameKeepsItsTagsOnlyWhenItsFileIsReplacedAtOnce) {
  struct Case {
    const char* label;
    int gap_ms;  // between the delete and the new file
    bool kept;
  };
  const Case cases[] = {
      {"replaced after half a second", 500, true},
      {"made again after three seconds", 3000, false},
  };
  static_assert(FolderStore::kGoneHoldMs > 500 && FolderStore::kGoneHoldMs < 3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The store tells how long a record was gone by the framework's clock;
    // the gap passes on a virtual one.
    PVirtualClock clock;
    PScopedClock installed(&clock);
    t_.Remove("cache");
    t_.Remove("w");
    for (const char* rel : {"cache", "w/a", "w/b"}) t_.Folder(rel);
    const std::string a = t_ / "w/a", b = t_ / "w/b";
    t_.Write("w/a/x.txt", "old");
    {
      auto store = NewStore();
      Tag(*store, a, "x.txt", 4);
      store->Shutdown();
    }
    {
      auto store = NewStore();
      FollowOutsideChanges(store.get());
      WatchTold in_a, in_b;
      ChangeWatchers watchers;
      watchers.Watch(a.c_str(), false, in_a.Callback(), kFolderChangeMask);
      watchers.Watch(b.c_str(), false, in_b.Callback(), kFolderChangeMask);
      ASSERT_EQ(0, unlink((a + "/x.txt").c_str()));
      in_a.WaitFor(kChangeDelete, a + "/x.txt");
      clock.Advance(int64_t(c.gap_ms) * 1000);
      t_.Write("w/a/x.txt", "new");
      in_a.WaitFor(kChangeCreate, a + "/x.txt");
      Folder* shown = store->OpenFolder(a.c_str());
      FileRecord* record = shown->FindRecord("x.txt");
      FileTag* rating = record ? record->FindTag("Rating") : nullptr;
      EXPECT_EQ(rating ? rating->value.integer : -1, c.kept ? 4 : -1);
      store->ReleaseFolder(shown);
      ASSERT_EQ(0, rename((a + "/x.txt").c_str(), (b + "/y.txt").c_str()));
      in_b.WaitFor(kChangeCreate, b + "/y.txt");
      FollowOutsideChanges(nullptr);
      store->Shutdown();
    }
    EXPECT_EQ(RatingAfterRestart(b, "y.txt", "x.txt"), c.kept ? 4 : -1);
    EXPECT_EQ(RatingAfterRestart(a, "x.txt", "x.txt"), -1);
  }
}

// Another program moves more files out of a folder shown than a watch's
// queue holds (its events overflow): the records are checked against the
// disk. Those of files now in another folder shown follow them there (found
// by inode), those of files moved where nothing is shown go, and new files
// written later under the old names have no tags. Read back from disk.
TEST_P(TagsFollowFilesTest, AMoveOfMoreFilesThanTheWatchQueueHoldsKeepsEveryTag) {
  int queue = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
  if (queue <= 0 || queue > 200000)
    GTEST_SKIP() << "the watch queue holds " << queue << " events here";
  // More than the queue holds on both sides, and some out of sight.
  const int into_shown = queue + 2000, out_of_sight = 1000;
  const int files = into_shown + out_of_sight;
  t_.Remove("cache");
  t_.Remove("w");
  for (const char* rel : {"cache", "w/a", "w/b", "w/elsewhere"}) t_.Folder(rel);
  const std::string a = t_ / "w/a", b = t_ / "w/b";
  auto name = [](int i) { return "f" + std::to_string(i) + ".txt"; };
  for (int i = 0; i < files; i++) t_.Write("w/a/" + name(i), std::to_string(i));
  {
    auto store = NewStore();
    // Both folders shown: listed and joined to their records, as a tab does.
    Folder* shown_a = store->OpenFolder(a.c_str());
    Folder* shown_b = store->OpenFolder(b.c_str());
    FileEntryArray entries_a, entries_b;
    ASSERT_EQ(ReadFolderForTab(*store, nullptr, shown_a, entries_a, false), kOk);
    ASSERT_EQ(ReadFolderForTab(*store, nullptr, shown_b, entries_b, false), kOk);
    for (int i = 0; i < files; i++) {
      FileRecord* record = shown_a->FindRecord(name(i).c_str());
      ASSERT_NE(record, nullptr) << name(i);
      record->SetIntTag("Rating", 0x322, 1 + i % 5);
    }
    FollowOutsideChanges(store.get());
    WatchTold in_a(true), in_b(true);
    ChangeWatchers watchers;
    watchers.Watch(a.c_str(), false, in_a.Callback(), kFolderChangeMask);
    watchers.Watch(b.c_str(), false, in_b.Callback(), kFolderChangeMask);
    // Each watcher held in its first callback, so that the system's queue
    // overflows for certain.
    t_.Write("w/a/gate", "");
    t_.Write("w/b/gate", "");
    in_a.WaitUntilHeld();
    in_b.WaitUntilHeld();
    for (int i = 0; i < files; i++) {
      const std::string to = i < into_shown ? b + "/" + name(i) : t_ / ("w/elsewhere/" + name(i));
      ASSERT_EQ(0, rename((a + "/" + name(i)).c_str(), to.c_str()));
    }
    in_a.Let();
    in_b.Let();
    in_a.WaitFor(kChangeUpdateFolder);
    in_b.WaitFor(kChangeUpdateFolder);
    store->ReleaseFolder(shown_a);
    store->ReleaseFolder(shown_b);
    FollowOutsideChanges(nullptr);
    store->Shutdown();
  }
  {
    auto store = NewStore();
    Folder* folder_b = store->OpenFolder(b.c_str());
    int kept = 0;
    for (int i = 0; i < into_shown; i++) {
      FileRecord* record = folder_b->FindRecord(name(i).c_str());
      FileTag* rating = record ? record->FindTag("Rating") : nullptr;
      if (rating && rating->value.integer == 1 + i % 5) kept++;
    }
    EXPECT_EQ(kept, into_shown);
    store->ReleaseFolder(folder_b);
    Folder* folder_a = store->OpenFolder(a.c_str());
    EXPECT_EQ(folder_a->CountRecords(), 0);
    store->ReleaseFolder(folder_a);
    store->Shutdown();
  }
  // New files under old names, of both kinds of move.
  for (int i = into_shown - 50; i < into_shown + 50; i++) t_.Write("w/a/" + name(i), "new");
  for (int i = into_shown - 50; i < into_shown + 50; i++)
    EXPECT_EQ(RatingAfterRestart(a, name(i).c_str()), -1) << name(i);
}

// A file's birth time as the file system gives it, in the framework's
// system time; false where the file system keeps none.
bool BirthTime(const std::string& path, int64_t* born) {
  platform::FileStat st;
  if (platform::StatAt(platform::kCurrentFolder, path.c_str(), &st) != 0 || !st.has_birth)
    return false;
  *born = kUnixEpochIn1601 + st.birth.seconds * 1000000 + st.birth.nanoseconds / 1000;
  return true;
}

// A record stays with its file, not its name, after a watch lost its
// events. Another program moves tagged files out of a folder shown, some
// into another folder shown and some where nothing is shown, and new files
// come under the moved names. The moved files keep their tags where they
// are shown, and the new files under their old names start without; under
// the name of a file found nowhere, the new file keeps the name's tags only
// when it was made within two seconds of when the old one was last seen (a
// safe save), however late the lost events are checked. Read back from
// disk after a restart.
TEST_P(TagsFollowFilesTest, AfterLostEventsARecordStaysWithItsFile) {
  struct Case {
    const char* label;
    // When the new files were made, after the old ones were last seen.
    int64_t made_after_seen;
    bool kept;
  };
  const Case cases[] = {
      {"made before the old ones were last seen, renamed over them", -1000000, true},
      {"made half a second after", 500000, true},
      {"made three seconds after", 3000000, false},
  };
  static_assert(FolderStore::kGoneHoldMs > 500 && FolderStore::kGoneHoldMs < 3000);
  constexpr int kEach = 8;
  auto name = [](int i) { return "f" + std::to_string(i) + ".txt"; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* rel : {"cache", "w"}) t_.Remove(rel);
    for (const char* rel : {"cache", "w/a", "w/b", "w/c", "w/new"}) t_.Folder(rel);
    const std::string a = t_ / "w/a", b = t_ / "w/b";
    for (int i = 0; i < 2 * kEach; i++) t_.Write("w/a/" + name(i), "old " + std::to_string(i));
    {
      auto store = NewStore();
      for (int i = 0; i < 2 * kEach; i++) Tag(*store, a, name(i).c_str(), 1 + i % 5);
      store->Shutdown();
    }
    // The new files, made aside now and renamed in later, keep the birth
    // times the file system gave them; the store sees the old files on a
    // clock set against those, so that every new file counts as made at
    // least (or at most, within the hold) that long after.
    int64_t first = INT64_MAX, last = INT64_MIN;
    for (int i = 0; i < 2 * kEach; i++) {
      t_.Write("w/new/" + name(i), "new");
      int64_t born;
      if (!BirthTime(t_ / ("w/new/" + name(i)), &born))
        GTEST_SKIP() << "the file system of " << t_.path() << " keeps no birth times";
      first = std::min(first, born);
      last = std::max(last, born);
    }
    const bool within = c.made_after_seen < int64_t(FolderStore::kGoneHoldMs) * 1000;
    PVirtualClock clock((within ? last : first) - c.made_after_seen);
    PScopedClock installed(&clock);
    {
      ShownWhileEventsAreLost session(NewStore());
      const std::string why = session.Show(a, {a, b});
      if (!why.empty()) GTEST_SKIP() << why;
      for (int i = 0; i < 2 * kEach; i++) {
        const std::string old_path = a + "/" + name(i);
        const std::string to = (i < kEach ? b : t_ / "w/c") + "/" + name(i);
        ASSERT_EQ(0, rename(old_path.c_str(), to.c_str()));
        ASSERT_EQ(0, rename((t_ / ("w/new/" + name(i))).c_str(), old_path.c_str()));
      }
      // The check runs late, long past the hold, on the store's clock.
      clock.Advance(int64_t(FolderStore::kGoneHoldMs) * 10000);
      session.End();
    }
    for (int i = 0; i < 2 * kEach; i++) {
      const std::string named = name(i);
      const char* n = named.c_str();
      if (i < kEach) {
        EXPECT_EQ(RatingAfterRestart(b, n, n), 1 + i % 5) << n;
        EXPECT_EQ(RatingAfterRestart(a, n, n), -1) << n;
      } else {
        EXPECT_EQ(RatingAfterRestart(a, n, n), c.kept ? 1 + i % 5 : -1) << n;
      }
    }
  }
}

// A file given the inode number of a deleted one (the file system hands a
// freed number out again at once) is another file: after a watch lost the
// delete, it does not take the deleted file's tags. Read back after a
// restart.
TEST_P(TagsFollowFilesTest, AFileGivenAFreedInodeNumberStartsWithoutTags) {
  constexpr int kFiles = 40;
  for (const char* rel : {"cache", "w/a", "w/b"}) t_.Folder(rel);
  const std::string a = t_ / "w/a", b = t_ / "w/b";
  auto name = [](const char* stem, int i) { return stem + std::to_string(i); };
  for (int i = 0; i < kFiles; i++) t_.Write("w/a/" + name("old", i), "");
  {
    auto store = NewStore();
    for (int i = 0; i < kFiles; i++) Tag(*store, a, name("old", i).c_str(), 1 + i % 5);
    store->Shutdown();
  }
  {
    ShownWhileEventsAreLost session(NewStore());
    const std::string why = session.Show(a, {a, b});
    if (!why.empty()) GTEST_SKIP() << why;
    std::set<ino_t> freed;
    for (int i = 0; i < kFiles; i++) {
      const std::string path = a + "/" + name("old", i);
      struct stat st;
      ASSERT_EQ(0, stat(path.c_str(), &st));
      freed.insert(st.st_ino);
      ASSERT_EQ(0, unlink(path.c_str()));
    }
    int reused = 0;
    for (int i = 0; i < kFiles; i++) {
      t_.Write("w/b/" + name("new", i), "");
      struct stat st;
      ASSERT_EQ(0, stat((b + "/" + name("new", i)).c_str(), &st));
      reused += int(freed.count(st.st_ino));
    }
    if (reused == 0)
      GTEST_SKIP() << "the file system of " << t_.path()
                   << " gave no new file a freed inode number";
    session.End();
  }
  for (int i = 0; i < kFiles; i++)
    EXPECT_EQ(RatingAfterRestart(b, name("new", i).c_str()), -1) << name("new", i);
}

// Other programs' safe saves (a new file renamed over the old one, as
// `sed -i` and `rsync` do; the old file deleted and a new one written)
// while the watch of the folder shown loses its events keep the names'
// tags, as they do when it loses nothing: the folder's records were known
// to be current until the watch last lost nothing, however long the folder
// was shown before. Files made long after that moment start without them.
// Read back after a restart.
TEST_P(TagsFollowFilesTest, ASafeSaveWhileEventsAreLostKeepsTheTags) {
  struct Case {
    const char* label;
    // The store's clock when the folder is listed, against the real one by
    // which the files are made; it shows the folder for a minute (its
    // clock's) before the watch loses the events.
    int64_t listed_at;
    bool kept;
  };
  const Case cases[] = {
      {"the watch complete until after the saves", -30, true},
      {"the watch complete until a minute before", -120, false},
  };
  const char* const kSaved[] = {"renamed_over.txt", "written_again.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* rel : {"cache", "w"}) t_.Remove(rel);
    for (const char* rel : {"cache", "w/a"}) t_.Folder(rel);
    const std::string a = t_ / "w/a";
    for (const char* name : {"renamed_over.txt", "written_again.txt", "untouched.txt"})
      t_.Write(std::string("w/a/") + name, "old");
    {
      auto store = NewStore();
      for (const char* name : {"renamed_over.txt", "written_again.txt", "untouched.txt"})
        Tag(*store, a, name, 3);
      store->Shutdown();
    }
    PVirtualClock clock(RealTimeIn(c.listed_at));
    PScopedClock installed(&clock);
    {
      ShownWhileEventsAreLost session(NewStore());
      const std::string why = session.Show(a, {a}, [&] { clock.Advance(int64_t(60) * 1000000); });
      if (!why.empty()) GTEST_SKIP() << why;
      t_.Write("w/a/.renamed_over.txt.tmp", "new");
      ASSERT_EQ(0,
                rename((a + "/.renamed_over.txt.tmp").c_str(), (a + "/renamed_over.txt").c_str()));
      ASSERT_EQ(0, unlink((a + "/written_again.txt").c_str()));
      t_.Write("w/a/written_again.txt", "new");
      session.End();
    }
    for (const char* name : kSaved)
      EXPECT_EQ(RatingAfterRestart(a, name, name), c.kept ? 3 : -1) << name;
    EXPECT_EQ(RatingAfterRestart(a, "untouched.txt", "untouched.txt"), 3);
  }
}

// Tagged files moved where nothing is shown while the watch loses its
// events: once the loss is read, their records are held as gone, and a new
// file under an old name takes one only when it came within two seconds of
// when the old file was last known there, not of when the loss was read.
// Read back after a restart.
TEST_P(TagsFollowFilesTest, ANewFileUnderTheNameOfOneThatLeftUnseenTakesItsTagsOnlyAtOnce) {
  struct Case {
    const char* label;
    int64_t caught_up_ms;  // after the watch lost nothing for the last time
    int64_t made_ms;       // after that
    bool kept;
  };
  const Case cases[] = {
      {"caught up after 4 s, new files half a second later", 4000, 500, false},
      {"caught up after half a second, new files half a second later", 500, 500, true},
  };
  static_assert(FolderStore::kGoneHoldMs > 1000 && FolderStore::kGoneHoldMs < 4500);
  constexpr int kFiles = 6;
  auto name = [](int i) { return "m" + std::to_string(i) + ".txt"; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* rel : {"cache", "w"}) t_.Remove(rel);
    for (const char* rel : {"cache", "w/a", "w/elsewhere"}) t_.Folder(rel);
    const std::string a = t_ / "w/a";
    for (int i = 0; i < kFiles; i++) t_.Write("w/a/" + name(i), "old");
    {
      auto store = NewStore();
      for (int i = 0; i < kFiles; i++) Tag(*store, a, name(i).c_str(), 1 + i % 5);
      store->Shutdown();
    }
    PVirtualClock clock;
    PScopedClock installed(&clock);
    {
      ShownWhileEventsAreLost session(NewStore());
      const std::string why = session.Show(a, {a});
      if (!why.empty()) GTEST_SKIP() << why;
      for (int i = 0; i < kFiles; i++)
        ASSERT_EQ(0,
                  rename((a + "/" + name(i)).c_str(), (t_ / ("w/elsewhere/" + name(i))).c_str()));
      clock.Advance(c.caught_up_ms * 1000);
      session.CatchUp();
      clock.Advance(c.made_ms * 1000);
      for (int i = 0; i < kFiles; i++) t_.Write("w/a/" + name(i), "new");
      for (int i = 0; i < kFiles; i++) session.WaitFor(kChangeCreate, a + "/" + name(i));
      session.End();
    }
    for (int i = 0; i < kFiles; i++)
      EXPECT_EQ(RatingAfterRestart(a, name(i).c_str(), name(i).c_str()), c.kept ? 1 + i % 5 : -1)
          << name(i);
  }
}

// Pairs of names swapped by another program through a third name: each
// file keeps its own tags under its new name, whether the watch loses
// nothing (the three renames followed in turn) or the swaps come just as a
// watch that lost events reads again (the renames read after the loss are
// not replayed over what the check of the disk found). Read back after a
// restart.
TEST_P(TagsFollowFilesTest, SwappedNamesKeepTheirFilesTagsAlsoAfterLostEvents) {
  constexpr int kPairs = 8;
  const std::string a = t_ / "w/a";
  auto name = [](int i, char side) { return "p" + std::to_string(i) + side; };
  auto swap_all = [&] {
    for (int i = 0; i < kPairs; i++) {
      const std::string pa = a + "/" + name(i, 'a'), pb = a + "/" + name(i, 'b');
      const std::string between = a + "/" + name(i, 't');
      EXPECT_EQ(0, rename(pa.c_str(), between.c_str()));
      EXPECT_EQ(0, rename(pb.c_str(), pa.c_str()));
      EXPECT_EQ(0, rename(between.c_str(), pb.c_str()));
    }
  };
  const std::string last_rename = a + "/" + name(kPairs - 1, 't');
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "just as the watch reads again after losing events"
                      : "while the watch loses nothing");
    for (const char* rel : {"cache", "w"}) t_.Remove(rel);
    for (const char* rel : {"cache", "w/a"}) t_.Folder(rel);
    for (int i = 0; i < kPairs; i++)
      for (char side : {'a', 'b'}) t_.Write("w/a/" + name(i, side), name(i, side));
    {
      auto store = NewStore();
      for (int i = 0; i < kPairs; i++) {
        Tag(*store, a, name(i, 'a').c_str(), 1);
        Tag(*store, a, name(i, 'b').c_str(), 2);
      }
      store->Shutdown();
    }
    if (lost) {
      bool swapped = false;
      struct Unhook {
        ~Unhook() { ChangeWatcher::SetLossHookForTesting(nullptr); }
      } unhook;
      ChangeWatcher::SetLossHookForTesting([&](const PString&) {
        if (!swapped) swap_all();
        swapped = true;
      });
      ShownWhileEventsAreLost session(NewStore());
      const std::string why = session.Show(a, {a});
      if (!why.empty()) GTEST_SKIP() << why;
      session.CatchUp();
      session.WaitFor(kChangeRenameItem, last_rename);
      session.End();
      ASSERT_TRUE(swapped);
    } else {
      auto store = NewStore();
      Following following(store.get());
      Folder* shown = store->OpenFolder(a.c_str());
      FileEntryArray entries;
      ASSERT_EQ(ReadFolderForTab(*store, nullptr, shown, entries, false), kOk);
      WatchTold told;
      ChangeWatchers watchers;
      watchers.Watch(a.c_str(), false, told.Callback(), kFolderChangeMask);
      swap_all();
      told.WaitFor(kChangeRenameItem, last_rename);
      store->ReleaseFolder(shown);
      store->Shutdown();
    }
    for (int i = 0; i < kPairs; i++) {
      const std::string pa = name(i, 'a'), pb = name(i, 'b');
      EXPECT_EQ(RatingAfterRestart(a, pa.c_str(), pb.c_str()), 2) << pa;
      EXPECT_EQ(RatingAfterRestart(a, pb.c_str(), pa.c_str()), 1) << pb;
    }
  }
}

// Another program's renames (the real `mv`) in a folder shown in two tabs,
// each with a watch of its own as the browser starts it: of the folder, or
// of its parent (a tab's watch takes in the subfolders). One watch lags
// behind the other (its thread kept from running, as on a busy machine)
// and tells the renames after the other told them all: the store follows
// each rename once, so two names swapped through a third keep their own
// files' tags. Read back after a restart.
TEST_P(TagsFollowFilesTest, RenamesSeenByTwoTabsAreFollowedOnce) {
  struct Case {
    const char* label;
    const char* lagging;  // the folder the lagging tab shows
  };
  const Case cases[] = {
      {"two tabs of the folder", "w/a"},
      {"a tab of the folder and one of its parent", "w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* rel : {"cache", "w"}) t_.Remove(rel);
    for (const char* rel : {"cache", "w/a"}) t_.Folder(rel);
    const std::string a = t_ / "w/a";
    t_.Write("w/a/x.txt", "x");
    t_.Write("w/a/y.txt", "y");
    {
      auto store = NewStore();
      Tag(*store, a, "x.txt", 4);
      Tag(*store, a, "y.txt", 2);
      store->Shutdown();
    }
    {
      auto store = NewStore();
      FollowOutsideChanges(store.get());
      Folder* shown = store->OpenFolder(a.c_str());
      FileEntryArray entries;
      ASSERT_EQ(ReadFolderForTab(*store, nullptr, shown, entries, false), kOk);
      WatchTold ahead, lagging(true);
      ChangeWatchers watchers;
      watchers.Watch(a.c_str(), true, ahead.Callback(), kFolderChangeMask);
      watchers.Watch((t_ / c.lagging).c_str(), true, lagging.Callback(), kFolderChangeMask);
      t_.Write("w/a/gate", "");
      lagging.WaitUntilHeld();
      const std::pair<const char*, const char*> renames[] = {
          {"x.txt", "t.txt"}, {"y.txt", "x.txt"}, {"t.txt", "y.txt"}};
      for (const auto& [from, to] : renames) {
        t_.Run({"mv", a + "/" + from, a + "/" + to});
        ASSERT_EQ(0, access((a + "/" + to).c_str(), F_OK)) << "mv " << from << " " << to;
      }
      ahead.WaitFor(kChangeRenameItem, a + "/t.txt");
      lagging.Let();
      lagging.WaitFor(kChangeRenameItem, a + "/t.txt");
      FollowOutsideChanges(nullptr);
      store->ReleaseFolder(shown);
      store->Shutdown();
    }
    EXPECT_EQ(RatingAfterRestart(a, "x.txt", "y.txt"), 2);
    EXPECT_EQ(RatingAfterRestart(a, "y.txt", "x.txt"), 4);
    EXPECT_EQ(RatingAfterRestart(a, "t.txt"), -1);
  }
}

// Another program's swap of two names through a third, seen by two tabs:
// one of a folder above, whose watch loses events (a busy folder beside
// fills its queue) and reads the swap after the loss, and one whose watch
// lags behind (its thread kept from running) but loses nothing and reads
// the swap only after the check of the disk that follows the loss. Where
// the swapped folder is shown, that check put its records right and the
// lagging watch does not follow the renames once more; where it is not
// (the lagging tab shows its parent), the check looks only at folders
// shown and the lagging watch's renames are what moves the records. Each
// file keeps its own tags either way. Read back after a restart.
TEST_P(TagsFollowFilesTest, ARenameReadAfterALossIsFollowedOnceByALaggingWatch) {
  struct Case {
    const char* label;
    const char* lagging;  // the folder the lagging tab shows
  };
  const Case cases[] = {
      {"the swapped folder shown", "w/a"},
      {"only its parent shown", "w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* rel : {"cache", "w", "busy"}) t_.Remove(rel);
    for (const char* rel : {"cache", "w/a", "busy"}) t_.Folder(rel);
    const std::string a = t_ / "w/a", shown = t_ / c.lagging;
    t_.Write("w/a/x.txt", "x");
    t_.Write("w/a/y.txt", "y");
    {
      auto store = NewStore();
      Tag(*store, a, "x.txt", 4);
      Tag(*store, a, "y.txt", 2);
      store->Shutdown();
    }
    bool swapped = false;
    struct Unhook {
      ~Unhook() { ChangeWatcher::SetLossHookForTesting(nullptr); }
    } unhook;
    ChangeWatcher::SetLossHookForTesting([&](const PString&) {
      if (swapped) return;
      swapped = true;
      const std::pair<const char*, const char*> renames[] = {
          {"x.txt", "t.txt"}, {"y.txt", "x.txt"}, {"t.txt", "y.txt"}};
      for (const auto& [from, to] : renames)
        EXPECT_EQ(0, rename((a + "/" + from).c_str(), (a + "/" + to).c_str())) << from;
    });
    {
      ShownWhileEventsAreLost session(NewStore());
      WatchTold lagging(true);
      ChangeWatchers watchers;  // gone before the session stops following
      const std::string why = session.Show(
          t_.path(), {shown},
          [&] {
            watchers.Watch(shown.c_str(), true, lagging.Callback(), kFolderChangeMask);
            t_.Write("w/a/gate", "");
            lagging.WaitUntilHeld();
          },
          "busy");
      if (!why.empty()) GTEST_SKIP() << why;
      session.CatchUp();
      ASSERT_TRUE(swapped);
      lagging.Let();
      lagging.WaitFor(kChangeRenameItem, a + "/t.txt");
      session.End();
    }
    EXPECT_EQ(RatingAfterRestart(a, "x.txt", "y.txt"), 2);
    EXPECT_EQ(RatingAfterRestart(a, "y.txt", "x.txt"), 4);
    EXPECT_EQ(RatingAfterRestart(a, "t.txt"), -1);
  }
}

// The program's own rename (as F2 and the rename command make it) or move
// through the file operations, in folders shown, seen by their watches
// before the operation's step tells the store (its thread kept from running
// on a busy machine between the two): the file keeps its tags, and a file
// made at once at the old name takes none, as when the step tells first.
// Read back after a restart.
TEST_P(TagsFollowFilesTest, TheProgramsOwnRenameToldFirstByAWatchKeepsTheTags) {
  struct Case {
    const char* label;
    bool move;
  };
  const Case cases[] = {{"renamed in its folder", false},
                        {"moved into another folder shown", true}};
  // The step's telling waits until the watches told the store what they
  // saw of the rename.
  class TellsLate : public FileChangeListener {
   public:
    TellsLate(FolderStore* store, std::function<void()> wait) : store_(store), wait_(wait) {}
    void PathMoved(const char* old_path, const char* new_path) override {
      wait_();
      store_.PathMoved(old_path, new_path);
    }
    void PathRemoved(const char* path) override { store_.PathRemoved(path); }

   private:
    FolderStoreListener store_;
    std::function<void()> wait_;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + (GetParam() ? ", central" : ", in folder"));
    // No time passes on the store's clock: the new file comes at once.
    PVirtualClock clock;
    PScopedClock installed(&clock);
    for (const char* rel : {"cache", "w"}) t_.Remove(rel);
    for (const char* rel : {"cache", "w/a", "w/b"}) t_.Folder(rel);
    const std::string a = t_ / "w/a", b = t_ / "w/b";
    t_.Write("w/a/x.txt", "x");
    {
      auto store = NewStore();
      Tag(*store, a, "x.txt", 4);
      store->Shutdown();
    }
    const std::string from = a + "/x.txt", to = c.move ? b + "/x.txt" : a + "/y.txt";
    {
      auto store = NewStore();
      FollowOutsideChanges(store.get());
      Folder* shown[] = {store->OpenFolder(a.c_str()), store->OpenFolder(b.c_str())};
      FileEntryArray entries[2];
      for (int i = 0; i < 2; i++)
        ASSERT_EQ(ReadFolderForTab(*store, nullptr, shown[i], entries[i], false), kOk);
      WatchTold in_a, in_b;
      ChangeWatchers watchers;
      watchers.Watch(a.c_str(), true, in_a.Callback(), kFolderChangeMask);
      watchers.Watch(b.c_str(), true, in_b.Callback(), kFolderChangeMask);
      TellsLate late(store.get(), [&] {
        // A move between two watches is, for each, an item gone or come.
        if (c.move) {
          in_a.WaitFor(kChangeDelete, from);
          in_b.WaitFor(kChangeCreate, to);
        } else {
          in_a.WaitFor(kChangeRenameItem, from);
        }
      });
      FileOperations ops;
      ops.SetChangeListener(&late);
      const char* sources[] = {from.c_str()};
      if (c.move) {
        ASSERT_EQ(0, ops.Execute(MOVE_FILES, sources, 1, b.c_str(), MODE_NEW));
      } else {
        ASSERT_EQ(0, ops.Execute(RENAME_FILES, sources, 1, "y.txt", MODE_NEW));
        // What the rename command and the name editor tell the store next.
        store->RenameFileRecord(from.c_str(), to.c_str());
      }
      ops.SetChangeListener(nullptr);
      t_.Write("w/a/x.txt", "new");
      in_a.WaitFor(kChangeCreate, from);
      FollowOutsideChanges(nullptr);
      for (Folder* folder : shown) store->ReleaseFolder(folder);
      store->Shutdown();
    }
    EXPECT_EQ(RatingAfterRestart(c.move ? b : a, c.move ? "x.txt" : "y.txt", "x.txt"), 4);
    EXPECT_EQ(RatingAfterRestart(a, "x.txt"), -1);
  }
}

// A small ext4 file system made with 128-byte inodes, which keep no birth
// time, on a file of the tree, mounted for a test through a loop device and
// unmounted at its end.
class ExtWithoutBirthTimes {
 public:
  explicit ExtWithoutBirthTimes(const TempTree& t) : t_(t) {}
  ~ExtWithoutBirthTimes() {
    if (mounted_.empty()) return;
    t_.Run({"umount", mounted_});
    // Still busy: detached now, freed once nothing uses it.
    struct stat here, parent;
    if (stat(mounted_.c_str(), &here) == 0 && stat((mounted_ + "/..").c_str(), &parent) == 0 &&
        here.st_dev != parent.st_dev)
      t_.Run({"umount", "-l", mounted_});
  }
  // Empty once mounted at `at` (a folder of the tree); otherwise why not.
  std::string Mount(const std::string& at) {
    if (geteuid() != 0) return "mounting a file system needs root";
    for (const char* tool : {"mkfs.ext4", "mount", "umount"})
      if (platform::FindProgram(tool).empty()) return std::string("no ") + tool + " here";
    const std::string image = t_ / "ext.img";
    t_.Write(image, "");
    if (truncate(image.c_str(), 32 << 20) != 0) return "no room for the file system's image";
    t_.Run({"mkfs.ext4", "-q", "-F", "-I", "128", image});
    t_.Folder(at);
    t_.Run({"mount", "-o", "loop", image, at});
    struct stat here, parent;
    if (stat(at.c_str(), &here) != 0 || stat((at + "/..").c_str(), &parent) != 0 ||
        here.st_dev == parent.st_dev)
      return "no loop device could be set up and mounted here";
    mounted_ = at;
    t_.Write(at + "/probe", "");
    platform::FileStat st;
    if (platform::StatAt(platform::kCurrentFolder, (at + "/probe").c_str(), &st) != 0 ||
        st.has_birth)
      return "the file system made keeps birth times";
    unlink((at + "/probe").c_str());
    return "";
  }

 private:
  const TempTree& t_;
  std::string mounted_;
};

// Files told apart where the file system gives no birth time, after a watch
// lost events: tagged files deleted and new ones of the same size and date
// (as `cp -p` makes them) given their freed inode numbers start without
// their tags, in another folder shown or under the same name; files moved
// between folders shown keep theirs (the inode generation tells). The same
// on the usual file system, by birth times. Read back after a restart.
TEST_P(TagsFollowFilesTest, FilesOfFreedInodeNumbersAreToldApartWithoutBirthTimes) {
  constexpr int kEach = 12;
  auto name = [](const char* stem, int i) { return stem + std::to_string(i); };
  // A date of the files long before the test, kept by the new ones.
  const struct timespec kept_date[2] = {{1748736000, 0}, {1748736000, 0}};
  auto write_dated = [&](const std::string& path) {
    t_.Write(path, "thirteen byte");
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), kept_date, 0)) << path;
  };
  for (const char* where : {"usual", "ext4 without birth times"}) {
    SCOPED_TRACE(where);
    const bool ext = where[0] == 'e';
    ExtWithoutBirthTimes fs(t_);
    for (const char* rel : {"cache", "w"}) t_.Remove(rel);
    t_.Folder("cache");
    const std::string root = t_ / "w";
    if (ext) {
      const std::string why = fs.Mount(root);
      if (!why.empty()) {
        std::cout << "[  SKIPPED ] on ext4 without birth times: " << why << "\n";
        continue;
      }
    }
    for (const char* rel : {"w/a", "w/b"}) t_.Folder(rel);
    const std::string a = root + "/a", b = root + "/b";
    for (const char* stem : {"old", "moved", "again"})
      for (int i = 0; i < kEach; i++) write_dated(a + "/" + name(stem, i));
    {
      auto store = NewStore();
      for (const char* stem : {"old", "moved", "again"})
        for (int i = 0; i < kEach; i++) Tag(*store, a, name(stem, i).c_str(), 1 + i % 5);
      store->Shutdown();
    }
    // Long after the watch last lost nothing by the store's clock, so that
    // no new file counts as a safe save.
    PVirtualClock clock(RealTimeIn(-60));
    PScopedClock installed(&clock);
    std::set<ino_t> freed;
    int reused = 0;
    {
      ShownWhileEventsAreLost session(NewStore());
      const std::string why = session.Show(a, {a, b});
      if (!why.empty()) GTEST_SKIP() << why;
      auto inode = [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
      };
      for (int i = 0; i < kEach; i++) {
        const std::string old_path = a + "/" + name("old", i);
        freed.insert(inode(old_path));
        ASSERT_EQ(0, unlink(old_path.c_str()));
      }
      for (int i = 0; i < kEach; i++) {
        write_dated(b + "/" + name("new", i));
        reused += int(freed.count(inode(b + "/" + name("new", i))));
      }
      for (int i = 0; i < kEach; i++) {
        const std::string again = a + "/" + name("again", i);
        const ino_t before = inode(again);
        ASSERT_EQ(0, unlink(again.c_str()));
        write_dated(again);
        reused += int(inode(again) == before);
      }
      for (int i = 0; i < kEach; i++)
        ASSERT_EQ(
            0, rename((a + "/" + name("moved", i)).c_str(), (b + "/" + name("moved", i)).c_str()));
      session.End();
    }
    std::cout << "[          ] " << where << ": " << reused << " of " << 2 * kEach
              << " new files were given a freed inode number\n";
    for (int i = 0; i < kEach; i++) {
      EXPECT_EQ(RatingAfterRestart(b, name("new", i).c_str()), -1) << name("new", i);
      EXPECT_EQ(RatingAfterRestart(a, name("again", i).c_str()), -1) << name("again", i);
      EXPECT_EQ(RatingAfterRestart(b, name("moved", i).c_str(), name("moved", i).c_str()),
                1 + i % 5)
          << name("moved", i);
    }
  }
}

// Links of one file are one file under several names, each name with its
// own record: after a watch lost their moves, each name keeps its own tags,
// and a link that stayed does not take those of one that went where
// nothing is shown. Read back after a restart.
TEST_P(TagsFollowFilesTest, EachLinkOfAFileKeepsItsOwnTags) {
  struct Expected {
    const char* folder;
    const char* name;
    int64_t rating;  // -1: none
    const char* tagged_as;
  };
  struct Case {
    const char* label;
    bool first_tagged;  // h1 (h2 always is)
    std::vector<std::pair<const char*, const char*>> moves;
    std::vector<Expected> expected;
  };
  const Case cases[] = {
      {"both moved together",
       true,
       {{"w/a/h1", "w/b/h1"}, {"w/a/h2", "w/b/h2"}},
       {{"w/b", "h1", 1, "h1"}, {"w/b", "h2", 2, "h2"}}},
      {"the tagged one moved out of sight, the other stays",
       false,
       {{"w/a/h2", "w/c/h2"}},
       {{"w/a", "h1", -1, "h1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* rel : {"cache", "w"}) t_.Remove(rel);
    for (const char* rel : {"cache", "w/a", "w/b", "w/c"}) t_.Folder(rel);
    const std::string a = t_ / "w/a", b = t_ / "w/b";
    t_.Write("w/a/h1", "one file");
    ASSERT_EQ(0, link((a + "/h1").c_str(), (a + "/h2").c_str()));
    {
      auto store = NewStore();
      if (c.first_tagged) Tag(*store, a, "h1", 1);
      Tag(*store, a, "h2", 2);
      store->Shutdown();
    }
    {
      ShownWhileEventsAreLost session(NewStore());
      const std::string why = session.Show(a, {a, b});
      if (!why.empty()) GTEST_SKIP() << why;
      for (const auto& [from, to] : c.moves)
        ASSERT_EQ(0, rename((t_ / from).c_str(), (t_ / to).c_str()));
      session.End();
    }
    for (const Expected& e : c.expected)
      EXPECT_EQ(RatingAfterRestart(t_ / e.folder, e.name, e.tagged_as), e.rating) << e.name;
  }
}

// A file moved to the trash and brought back by undo has its tags again,
// also when the program stopped between the two. While it lies in the trash
// its record is kept in the cache folder, never in the trash itself; once
// the trash is emptied, nothing of it is kept.
TEST_P(TagsFollowFilesTest, TagsComeBackFromTheTrash) {
  platform::TrashPlaces places;
  places.uid = getuid();
  places.data_home = t_ / "data";
  places.mount_points = {t_.path()};
  SetRecycleBinPlaces(&places);
  const std::string src = t_ / "w/src";
  const std::string trash_files = t_ / "data/Trash/files";
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restart while in the trash" : "one run");
    for (const char* rel : {"cache", "w", "data"}) t_.Remove(rel);
    for (const char* rel : {"cache", "w/src", "data"}) t_.Folder(rel);
    t_.Write("w/src/a.txt", "alpha");
    t_.Write("w/src/b.txt", "beta");
    {
      auto store = NewStore();
      Tag(*store, src, "a.txt", 4);
      Tag(*store, src, "b.txt", 2);
      store->Shutdown();
    }
    FileOperations ops;
    auto store = NewStore();
    auto listener = std::make_unique<FolderStoreListener>(store.get());
    ops.SetChangeListener(listener.get());
    const std::string from = src + "/a.txt";
    const char* sources[] = {from.c_str()};
    ASSERT_EQ(0, ops.Execute(DELETE_FILES_MOVE_TO_TRASH, sources, 1, "", MODE_NEW));
    ASSERT_NE(0, access(from.c_str(), F_OK));
    if (restart) {
      store->Shutdown();
      store = NewStore();
      listener = std::make_unique<FolderStoreListener>(store.get());
      ops.SetChangeListener(listener.get());
    }
    // The trash holds the file and nothing the store wrote.
    EXPECT_EQ("a.txt\n", t_.Listing(trash_files));
    PString message;
    EXPECT_EQ(0, ops.Undo(message)) << message.Text();
    store->Shutdown();
    ops.SetChangeListener(nullptr);
    EXPECT_EQ(0, access(from.c_str(), F_OK));
    EXPECT_EQ(4, RatingAfterRestart(src, "a.txt"));
    EXPECT_EQ(2, RatingAfterRestart(src, "b.txt", "b.txt"));
    EXPECT_NE(0, access((t_ / "cache/trashed.dat").c_str(), F_OK));
  }

  // A folder brings back its own tags and those of what it holds.
  {
    t_.Folder("w/src/sub");
    t_.Write("w/src/sub/c.txt", "x\n");
    const std::string sub = src + "/sub";
    {
      auto store = NewStore();
      Tag(*store, src, "sub", 5);
      Tag(*store, sub, "c.txt", 1);
      store->Shutdown();
    }
    FileOperations ops;
    const char* sources[] = {sub.c_str()};
    for (int step = 0; step < 2; step++) {
      auto store = NewStore();
      FolderStoreListener listener(store.get());
      ops.SetChangeListener(&listener);
      PString message;
      if (step == 0)
        ASSERT_EQ(0, ops.Execute(DELETE_FILES_MOVE_TO_TRASH, sources, 1, "", MODE_NEW));
      else
        EXPECT_EQ(0, ops.Undo(message)) << message.Text();
      store->Shutdown();
      ops.SetChangeListener(nullptr);
    }
    EXPECT_EQ(5, RatingAfterRestart(src, "sub", "sub"));
    EXPECT_EQ(1, RatingAfterRestart(sub, "c.txt", "c.txt"));
    t_.Remove("w/src/sub");
  }

  // Trashed, then the trash emptied (by this program or any other): the kept
  // record goes, and a new file under the old name starts without tags.
  {
    FileOperations ops;
    auto store = NewStore();
    FolderStoreListener listener(store.get());
    ops.SetChangeListener(&listener);
    const std::string from = src + "/a.txt";
    const char* sources[] = {from.c_str()};
    ASSERT_EQ(0, ops.Execute(DELETE_FILES_MOVE_TO_TRASH, sources, 1, "", MODE_NEW));
    store->Shutdown();
    ops.SetChangeListener(nullptr);
  }
  EXPECT_EQ(0, access((t_ / "cache/trashed.dat").c_str(), F_OK));
  EXPECT_EQ(kOk, EmptyRecycleBin(nullptr));
  NewStore()->Shutdown();
  EXPECT_NE(0, access((t_ / "cache/trashed.dat").c_str(), F_OK));
  t_.Write("w/src/a.txt", "another");
  EXPECT_EQ(-1, RatingAfterRestart(src, "a.txt"));
  EXPECT_EQ(2, RatingAfterRestart(src, "b.txt", "b.txt"));
  SetRecycleBinPlaces(nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothModes, TagsFollowFilesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Central" : "InFolder"; });

}  // namespace
