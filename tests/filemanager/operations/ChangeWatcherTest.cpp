#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TempTree.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "framework/app/PClock.h"
#include "framework/app/PThread.h"
#include "platform/PlatformThread.h"
#include "tests/filemanager/operations/HeldWatch.h"
#include "tests/framework/app/Eventually.h"
#include "tests/framework/app/ThreadState.h"

namespace {

// Collects events from a watcher's thread; tests wait for the ones they expect.
struct Recorder {
  struct Event {
    int32_t event;
    std::string first, second;
  };
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<Event> events;

  ChangeWatcher::Callback Callback() {
    return [this](int32_t e, const PString& a, const PString& b) {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back({e, a.Text(), b.Text()});
      cond.notify_all();
    };
  }
  // With the mutex held.
  bool Holds(int32_t event, const std::string& first, const std::string& second = "") const {
    for (const auto& e : events)
      if (e.event == event && e.first == first && (second.empty() || e.second == second))
        return true;
    return false;
  }
  bool WaitFor(int32_t event, const std::string& first, const std::string& second = "") {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs),
                         [&] { return Holds(event, first, second); });
  }
  bool Saw(int32_t event) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& e : events)
      if (e.event == event) return true;
    return false;
  }
};

TEST(ChangeWatchers, ReportsChangesWhileAScriptWorks) {
  TempTree t("watch");
  t.Folder("sub");
  Recorder rec;
  ChangeWatchers set;
  ChangeWatcher* w = set.Watch(t.path().c_str(), true, rec.Callback(), kFolderChangeMask);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(w->RegistrationId(), 0u);

  t.Write("sub/new.txt", "a\n");
  t.Mode("sub/new.txt", 0600);
  t.Rename("sub/new.txt", "moved.txt");
  t.Folder("fresh/inner");
  t.Write("fresh/inner/deep.txt", "b\n");
  t.Remove("moved.txt");
  t.Folder("made");
  EXPECT_TRUE(rec.WaitFor(kChangeCreate, t / "sub/new.txt"));
  EXPECT_TRUE(rec.WaitFor(kChangeUpdateItem, t / "sub/new.txt"));
  EXPECT_TRUE(rec.WaitFor(kChangeAttributes, t / "sub/new.txt"));
  EXPECT_TRUE(rec.WaitFor(kChangeRenameItem, t / "sub/new.txt", t / "moved.txt"));
  EXPECT_TRUE(rec.WaitFor(kChangeMakeFolder, t / "fresh"));
  EXPECT_TRUE(rec.WaitFor(kChangeCreate, t / "fresh/inner/deep.txt"));
  EXPECT_TRUE(rec.WaitFor(kChangeDelete, t / "moved.txt"));
  EXPECT_TRUE(rec.WaitFor(kChangeMakeFolder, t / "made"));
  // Inside the new subfolder, later changes arrive too.
  t.Touch("fresh/inner/later");
  t.Rename("fresh", "renamed");
  t.Remove("made");
  EXPECT_TRUE(rec.WaitFor(kChangeCreate, t / "fresh/inner/later"));
  EXPECT_TRUE(rec.WaitFor(kChangeRenameFolder, t / "fresh", t / "renamed"));
  EXPECT_TRUE(rec.WaitFor(kChangeRemoveFolder, t / "made"));
  t.Remove("renamed/inner/later");
  EXPECT_TRUE(rec.WaitFor(kChangeDelete, t / "renamed/inner/later"));

  set.Unwatch(w);
  set.Unwatch(w);  // already gone: nothing
  EXPECT_EQ(set.CountWatchers(), 0);
}

TEST(ChangeWatchers, MaskFiltersAndNonRecursive) {
  TempTree t("watch");
  t.Folder("sub");
  Recorder rec;
  ChangeWatchers set;
  // Only creations, at the top level only; FREESPACE is never delivered.
  set.Watch(t.path().c_str(), false, rec.Callback(), kChangeCreate | kChangeFreeSpace);
  t.Touch("sub/inner");
  t.Mode("sub", 0600);
  t.Touch("top");
  EXPECT_TRUE(rec.WaitFor(kChangeCreate, t / "top"));
  EXPECT_FALSE(rec.Saw(kChangeAttributes));
  std::lock_guard<std::mutex> lock(rec.mutex);
  for (const auto& e : rec.events) EXPECT_NE(e.first, t / "sub/inner");
}

// The watcher's thread (which adds a large tree's watches in slices while
// the window shows its first rows) runs at the lowest priority, as the
// kernel tells from the thread that delivers the events.
TEST(ChangeWatchers, TheWatchersThreadRunsAtTheLowestPriority) {
  TempTree t("watch");
  std::atomic<int> nice{-100};
  ChangeWatchers set;
  set.Watch(
      t.path().c_str(), false,
      [&nice](int32_t, const PString&, const PString&) { nice = ThreadNice(CurrentThreadId()); },
      kChangeCreate);
  t.Touch("made");
  ASSERT_TRUE(Eventually([&] { return nice.load() != -100; }, kWaitLimitMs));
  EXPECT_EQ(nice.load(), std::min(19, PlatformProcessNice() + PriorityToNice(kLowestPriority)));
}

// Registering again (a new mask) while the watcher's thread delivers events;
// run under ThreadSanitizer (make tsan) this shows the mask is read safely.
TEST(ChangeWatchers, RegisteringAgainWhileEventsAreDelivered) {
  TempTree t("watch");
  Recorder rec;
  ChangeWatchers set;
  ChangeWatcher* watcher = set.Watch(t.path().c_str(), false, rec.Callback(), kChangeCreate);
  ASSERT_NE(nullptr, watcher);
  // Events are delivered on the watcher's thread while this thread
  // registers again and again.
  std::thread writer([&] {
    for (int i = 0; i < 3000; i++) t.Write("f" + std::to_string(i), "");
  });
  // A bounded number of registrations: each makes a watch instance that the
  // watcher's thread frees only when it next wakes, and instances are few
  // per user (128 by default, shared with every test running at once).
  for (int i = 0; i < 48; i++)
    watcher->Register(t.path().c_str(), false,
                      i % 2 ? kChangeCreate : kChangeCreate | kChangeDelete);
  writer.join();
  watcher->Register(t.path().c_str(), false, kChangeCreate);
  t.Write("last", "");
  EXPECT_TRUE(rec.WaitFor(kChangeCreate, t / "last"));
}

// A folder about to be read is watched for its names first: items made,
// renamed and removed are reported at once (and a folder made meanwhile
// is followed); the items' own changes and the listed subfolders only once
// the watcher's thread completed the registration.
TEST(ChangeWatchers, NamesFirstThenTheRestOnTheWatchersThread) {
  TempTree t("watch");
  t.Folder("sub");
  t.Write("old.txt", "a");
  t.Write("keep.txt", "b");
  Recorder rec;
  ChangeWatchers set;
  ChangeWatcher* w = set.WatchNames(t.path().c_str(), true, rec.Callback(), kFolderChangeMask);
  ASSERT_NE(w->RegistrationId(), 0u);
  t.Mode("old.txt", 0600);
  t.Touch("made.txt");
  t.Rename("old.txt", "new.txt");
  t.Remove("keep.txt");
  t.Folder("fresh");
  EXPECT_TRUE(rec.WaitFor(kChangeCreate, t / "made.txt"));
  EXPECT_TRUE(rec.WaitFor(kChangeRenameItem, t / "old.txt", t / "new.txt"));
  EXPECT_TRUE(rec.WaitFor(kChangeDelete, t / "keep.txt"));
  EXPECT_TRUE(rec.WaitFor(kChangeMakeFolder, t / "fresh"));
  EXPECT_FALSE(rec.Saw(kChangeAttributes));  // reported in order: none came first
  t.Touch("fresh/inside");
  EXPECT_TRUE(rec.WaitFor(kChangeCreate, t / "fresh/inside"));

  const std::vector<std::string> listed = {"sub"};
  w->CompleteRegistration(&listed);
  w->WaitUntilCompleted();
  t.Touch("sub/deeper");
  t.Mode("new.txt", 0644);
  EXPECT_TRUE(rec.WaitFor(kChangeCreate, t / "sub/deeper"));
  EXPECT_TRUE(rec.WaitFor(kChangeAttributes, t / "new.txt"));
  w->CompleteRegistration(&listed);  // completed already: nothing to do
  w->WaitUntilCompleted();
  set.Unwatch(w);
  EXPECT_EQ(set.CountWatchers(), 0);

  // A folder that cannot be watched gives a silent watcher; completing it
  // does nothing.
  ChangeWatcher* missing =
      set.WatchNames((t / "no/such").c_str(), true, rec.Callback(), kFolderChangeMask);
  EXPECT_EQ(missing->RegistrationId(), 0u);
  missing->CompleteRegistration(nullptr);
  missing->WaitUntilCompleted();
}

// The subfolders' watches come after the names', in slices: whatever
// changed inside a subfolder before its own watch is told as that folder
// to be read again (those left alone are not), and once complete every
// folder of the tree reports live.
TEST(ChangeWatchers, ASubfolderChangedBeforeItsWatchIsToldToBeReadAgain) {
  TempTree t("watch");
  for (const char* folder : {"a", "b", "quiet", "deep/x/y"}) t.Folder(folder);
  t.Write("b/old", "x");
  t.Write("deep/x/y/f", "x");
  // More items than one slice reads, so that the tree takes several.
  constexpr int kMany = 300;
  for (int i = 0; i < kMany; i++) {
    const std::string folder = "many/f" + std::to_string(i);
    t.Folder(folder);
    for (int j = 0; j < 10; j++) t.Write(folder + "/" + std::to_string(j), "");
  }
  // Every folder dated an hour back: changed only by what comes below.
  const auto hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& e : std::filesystem::recursive_directory_iterator(t.path()))
    if (e.is_directory()) std::filesystem::last_write_time(e.path(), hour_ago);

  Recorder rec;
  ChangeWatchers set;
  ChangeWatcher* w = set.WatchNames(t.path().c_str(), true, rec.Callback(), kFolderChangeMask);
  ASSERT_NE(w->RegistrationId(), 0u);
  const std::string last = "many/f" + std::to_string(kMany - 1);
  t.Touch("a/new");
  t.Remove("b/old");
  t.Rename("deep/x/y/f", "deep/x/y/g");
  t.Touch(last + "/new");
  const std::vector<std::string> listed = {"a", "b", "quiet", "deep", "many"};
  w->CompleteRegistration(&listed);
  w->WaitUntilCompleted();

  // Told by the time the completion is done, the last slice's as well:
  // a waiter may take the tree as whole at once.
  {
    std::lock_guard<std::mutex> lock(rec.mutex);
    for (const std::string changed : {"a", "b", "deep/x/y", last.c_str()})
      EXPECT_TRUE(rec.Holds(kChangeUpdateFolder, t / changed)) << changed;
    for (const auto& e : rec.events)
      if (e.event == kChangeUpdateFolder) {
        for (const std::string quiet : {"quiet", "deep", "deep/x", "many", "many/f0"})
          EXPECT_NE(e.first, t / quiet) << "left alone, yet told to be read again";
      }
  }
  t.Touch("quiet/live");
  t.Touch(last + "/live");
  t.Touch("deep/x/y/live");
  EXPECT_TRUE(rec.WaitFor(kChangeCreate, t / "quiet/live"));
  EXPECT_TRUE(rec.WaitFor(kChangeCreate, t / last + "/live"));
  EXPECT_TRUE(rec.WaitFor(kChangeCreate, t / "deep/x/y/live"));
}

// Watchers that go while their thread completes the registration (run
// under the sanitizers).
TEST(ChangeWatchers, UnwatchedWhileTheRegistrationIsCompleted) {
  TempTree t("watch");
  for (int i = 0; i < 20; i++) t.Folder("sub" + std::to_string(i));
  std::vector<std::string> listed;
  for (int i = 0; i < 20; i++) listed.push_back("sub" + std::to_string(i));
  Recorder rec;
  ChangeWatchers set;
  for (int round = 0; round < 8; round++) {
    ChangeWatcher* w = set.WatchNames(t.path().c_str(), true, rec.Callback(), kFolderChangeMask);
    w->CompleteRegistration(&listed);
    if (round % 2) w->Register(t.path().c_str(), false, kChangeCreate);  // replaced meanwhile
    set.Unwatch(w);
  }
  EXPECT_EQ(set.CountWatchers(), 0);
}

TEST(ChangeWatchers, UnparsablePathGivesASilentWatcher) {
  Recorder rec;
  ChangeWatchers set;
  ChangeWatcher* w = set.Watch("/no/such/folder/anywhere", true, rec.Callback(), kFolderChangeMask);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->RegistrationId(), 0u);
  EXPECT_EQ(set.CountWatchers(), 1);
}

TEST(ChangeWatchers, TrashWatcherSeesTheTrashFilesFolder) {
  TempTree t("xdg");
  const char* old = getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", t.path().c_str(), 1);
  Recorder rec;
  {
    ChangeWatchers set;
    ChangeWatcher* w = set.Watch("#trash", true, rec.Callback(), kFolderChangeMask);
    EXPECT_NE(w->RegistrationId(), 0u);
    EXPECT_EQ(TrashFilesFolder(), PString((t / "Trash/files").c_str()));
    t.Write("Trash/files/thrown.txt", "x");
    EXPECT_TRUE(rec.WaitFor(kChangeCreate, t / "Trash/files/thrown.txt"));
  }
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

TEST(ChangeWatchers, DestroyingWaitsForACallbackInFlight) {
  TempTree t("watch");
  std::atomic<bool> in_callback{false};
  std::atomic<bool> deleting{false};
  std::atomic<bool> finished{false};
  auto* set = new ChangeWatchers;
  set->Watch(
      t.path().c_str(), false,
      [&](int32_t, const PString&, const PString&) {
        if (in_callback.exchange(true)) return;
        in_callback.notify_all();
        // Still running once the destructor has begun: a destructor that
        // did not wait would return before this ends.
        deleting.wait(false);
        for (int i = 0; i < 10000; ++i) std::this_thread::yield();
        finished = true;
      },
      kFolderChangeMask);
  t.Write("poke", "x");
  in_callback.wait(false);
  deleting = true;
  deleting.notify_all();
  delete set;
  // The destructor returned only after the callback had run to its end.
  EXPECT_TRUE(finished.load());
}

TEST(ChangeWatchers, UnwatchFromItsOwnCallback) {
  TempTree t("watch");
  ChangeWatchers set;
  std::atomic<ChangeWatcher*> self{nullptr};
  std::atomic<bool> done{false};
  ChangeWatcher* w = set.Watch(
      t.path().c_str(), false,
      [&](int32_t, const PString&, const PString&) {
        if (done.load()) return;
        // Unwatch may free this closure: reach `done` through a local.
        std::atomic<bool>& finished = done;
        set.Unwatch(self.load());
        finished = true;
        finished.notify_all();
      },
      kFolderChangeMask);
  self = w;
  t.Write("poke", "x");
  done.wait(false);
  EXPECT_EQ(set.CountWatchers(), 0);
}

TEST(ChangeWatchers, CallbackThatUnwatchesWhileTheSetIsDestroyed) {
  TempTree t("watch");
  auto* set = new ChangeWatchers;
  std::atomic<bool> in_callback{false};
  std::atomic<bool> deleting{false};
  std::atomic<ChangeWatcher*> self{nullptr};
  ChangeWatcher* w = set->Watch(
      t.path().c_str(), false,
      [&](int32_t, const PString&, const PString&) {
        if (in_callback.exchange(true)) return;
        in_callback.notify_all();
        deleting.wait(false);  // unwatch while the set is being destroyed
        set->Unwatch(self.load());
      },
      kFolderChangeMask);
  self = w;
  t.Write("poke", "x");
  in_callback.wait(false);
  deleting = true;
  deleting.notify_all();
  delete set;  // must not hang
  SUCCEED();
}

// Several watches of the process share one thread at rest, yet each tells
// its own folder's events, in the order they happened, interleaved with the
// others' changes; one watch that unwatches itself from its callback leaves
// the others going.
TEST(ChangeWatchers, WatchesShareOneThreadAndEachKeepsItsOwnOrder) {
  TempTree t("watch_shared");
  const char* const folders[] = {"a", "b", "c", "d"};
  for (const char* f : folders) t.Folder(f);
  t.Folder("quits");
  constexpr int32_t kMask = kChangeMakeFolder | kChangeRenameFolder | kChangeRemoveFolder;
  // Before the set: callbacks may run until it is gone.
  Recorder rec[4];
  std::atomic<int> quitter_calls{0};
  std::atomic<ChangeWatcher*> quitter{nullptr};
  ChangeWatchers set;
  for (int i = 0; i < 4; i++) set.Watch((t / folders[i]).c_str(), false, rec[i].Callback(), kMask);
  quitter = set.Watch(
      (t / "quits").c_str(), false,
      [&](int32_t, const PString&, const PString&) {
        quitter_calls++;
        set.Unwatch(quitter.load());
      },
      kMask);
  EXPECT_TRUE(Eventually([] { return CountThreadsNamed("watcher window") == 1; }, kWaitLimitMs))
      << CountThreadsNamed("watcher window") << " watcher threads for five watches";

  t.Folder("quits/once");
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; round++) {
    const std::string made = "m" + std::to_string(round), moved = "n" + std::to_string(round);
    for (const char* f : folders) t.Folder(std::string(f) + "/" + made);
    t.Folder("quits/again" + std::to_string(round));
    for (const char* f : folders) t.Rename(std::string(f) + "/" + made, std::string(f) + "/" + moved);
    for (const char* f : folders) ASSERT_EQ(0, rmdir((t / f + "/" + moved).c_str()));
  }
  for (int i = 0; i < 4; i++) {
    const std::string root = t / folders[i];
    const std::string last = root + "/n" + std::to_string(kRounds - 1);
    ASSERT_TRUE(rec[i].WaitFor(kChangeRemoveFolder, last)) << root;
    std::vector<std::string> expected, seen;
    for (int round = 0; round < kRounds; round++) {
      const std::string made = root + "/m" + std::to_string(round);
      const std::string moved = root + "/n" + std::to_string(round);
      expected.push_back("MKDIR " + made);
      expected.push_back("RENAMEFOLDER " + made + " " + moved);
      expected.push_back("RMDIR " + moved);
    }
    std::lock_guard<std::mutex> lock(rec[i].mutex);
    for (const auto& e : rec[i].events)
      seen.push_back(ChangeEventName(e.event).Text() + e.first + (e.second.empty() ? "" : " ") +
                     e.second);
    EXPECT_EQ(seen, expected) << root;
  }
  ASSERT_TRUE(Eventually([&] { return set.CountWatchers() == 4; }, kWaitLimitMs));
  EXPECT_EQ(quitter_calls.load(), 1) << "told again after it unwatched itself";
}

// A callback that blocks holds back its own watch only: a watch already
// there and one added while the first is held tell their changes meanwhile,
// and once it is let go the held one tells what it queued, and the process
// is back to one watcher thread.
TEST(ChangeWatchers, ACallbackThatBlocksHoldsBackItsOwnWatchOnly) {
  TempTree t("watch_held");
  for (const char* f : {"held", "other", "later"}) t.Folder(f);
  WatchTold held(true);
  Recorder other, later;
  ChangeWatchers set;
  set.Watch((t / "held").c_str(), false, held.Callback(), kChangeCreate);
  set.Watch((t / "other").c_str(), false, other.Callback(), kChangeCreate);
  t.Touch("held/gate");
  held.WaitUntilHeld();
  t.Touch("held/queued");
  t.Touch("other/first");
  EXPECT_TRUE(other.WaitFor(kChangeCreate, t / "other/first"));
  set.Watch((t / "later").c_str(), false, later.Callback(), kChangeCreate);
  t.Touch("later/made");
  EXPECT_TRUE(later.WaitFor(kChangeCreate, t / "later/made"));
  t.Touch("other/second");
  EXPECT_TRUE(other.WaitFor(kChangeCreate, t / "other/second"));
  held.Let();
  held.WaitFor(kChangeCreate, t / "held/queued");
  EXPECT_TRUE(Eventually([] { return CountThreadsNamed("watcher window") == 1; }, kWaitLimitMs))
      << CountThreadsNamed("watcher window") << " watcher threads at rest";
}

// A drive mounted and unmounted is told to the drives' watch while other
// watches share its thread (the system tells a change of the mount table
// once, to whichever wait sees it first). Needs the right to mount.
TEST(ChangeWatchers, DrivesComeAndGoBesideOtherWatches) {
  TempTree t("watch_drives");
  t.Folder("point");
  Recorder drives, folder;
  ChangeWatchers set;
  set.Watch(t.path().c_str(), false, folder.Callback(), kChangeCreate);
  set.Watch(nullptr, false, drives.Callback(), kDriveChangeMask);
  const std::string point = t / "point";
  if (mount("quorl-test", point.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount here: " << strerror(errno);
  t.Touch("beside");
  EXPECT_TRUE(folder.WaitFor(kChangeCreate, t / "beside"));
  EXPECT_TRUE(drives.WaitFor(kChangeDriveAdded, point));
  ASSERT_EQ(0, umount(point.c_str()));
  EXPECT_TRUE(drives.WaitFor(kChangeDriveRemoved, point));
}

// After a watch lost events, what it reads after the loss is told as read
// behind it, and the loss itself only then, with the last moment the watch
// knew it had lost nothing (when it last read its queue whole: just before
// it was held back here); what it reads afterwards is told as current. A
// file moved where nothing watches is half a move that waits for its other
// half: it, and the rename read after it, are still told behind the loss.
TEST(ChangeWatchers, ALossIsToldAfterWhatWasReadBehindIt) {
  TempTree t("watch_loss");
  TempTree away("watch_loss_away");
  const std::string folder = t.path();
  t.Write("x", "");
  t.Write("z", "");
  t.Write("m", "");
  PVirtualClock clock;
  PScopedClock installed(&clock);
  const int64_t held_at = clock.SystemTime();
  struct Told {
    std::string what;
    bool behind;
    int64_t complete_until;
  };
  std::mutex mutex;
  std::vector<Told> told;
  auto note = [&](const std::string& what, bool behind, int64_t until) {
    std::lock_guard<std::mutex> lock(mutex);
    told.push_back({what, behind, until});
  };
  ChangeWatcher::SetRenameObserver([&](const PString& from, const PString& to, bool behind) {
    note(std::string("rename ") + from.Text() + " " + to.Text(), behind, 0);
    return true;
  });
  ChangeWatcher::SetGoneObserver([&](const PString& path, bool behind) {
    note(std::string("gone ") + path.Text(), behind, 0);
  });
  ChangeWatcher::SetOverflowObserver([&](const PString& root, int64_t until) {
    note(std::string("lost ") + root.Text(), false, until);
  });
  ChangeWatcher::SetLossHookForTesting([&](const PString&) {
    rename((folder + "/m").c_str(), (away / "m").c_str());
    rename((folder + "/x").c_str(), (folder + "/y").c_str());
  });
  {
    LostWatchEvents lost;
    const std::string why = lost.Hold(folder);
    if (why.empty()) {
      // The loss, long after the watch last read its queue whole.
      clock.Advance(int64_t(10) * 1000000);
      lost.Let();
      ASSERT_EQ(0, rename((folder + "/z").c_str(), (folder + "/w").c_str()));
      lost.WaitFor(kChangeRenameItem, folder + "/z");
    }
    ChangeWatcher::SetLossHookForTesting(nullptr);
    ChangeWatcher::SetRenameObserver(nullptr);
    ChangeWatcher::SetGoneObserver(nullptr);
    ChangeWatcher::SetOverflowObserver(nullptr);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  std::lock_guard<std::mutex> lock(mutex);
  const std::vector<Told>& checked = told;
  ASSERT_EQ(checked.size(), 4u);
  EXPECT_EQ(checked[0].what, "gone " + folder + "/m");
  EXPECT_TRUE(checked[0].behind);
  EXPECT_EQ(checked[1].what, "rename " + folder + "/x " + folder + "/y");
  EXPECT_TRUE(checked[1].behind);
  EXPECT_EQ(checked[2].what, "lost " + folder);
  EXPECT_EQ(checked[2].complete_until, held_at);
  EXPECT_EQ(checked[3].what, "rename " + folder + "/z " + folder + "/w");
  EXPECT_FALSE(checked[3].behind);
}

TEST(ChangeEventName, Texts) {
  EXPECT_EQ(ChangeEventName(0x6), PString("CREATE DELETE "));
  EXPECT_EQ(ChangeEventName(0x40000 | 0x1), PString("RENAMEITEM FREESPACE "));
  EXPECT_EQ(ChangeEventName(0), PString(""));
  EXPECT_EQ(ChangeEventConstantName(0x1), PString("SHCNE_RENAMEITEM"));
  EXPECT_EQ(ChangeEventConstantName(0x20000), PString("SHCNE_RENAMEFOLDER"));
  EXPECT_EQ(ChangeEventConstantName(0x8000), PString(""));
  EXPECT_EQ(ChangeEventConstantName(0x3), PString(""));
}

}  // namespace
