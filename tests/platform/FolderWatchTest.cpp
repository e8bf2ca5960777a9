#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/FolderWatch.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  std::string path;
  Tree() {
    std::string tmpl = TemporaryFolderTemplate("quorl_watch_");
    path = mkdtemp(tmpl.data());
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// Waits (generously) until an event of the kind for the path arrives.
bool WaitFor(platform::FolderWatch& w, std::vector<platform::WatchEvent>& seen, uint32_t kind,
             const std::string& path, const std::string& new_path = "") {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    for (auto& e : seen)
      if (e.kind == kind && e.path == path && (new_path.empty() || e.new_path == new_path))
        return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (w.Wait(&seen) < 0) return false;
  }
}

TEST(FolderWatch, ReportsChangesInATree) {
  Tree t;
  mkdir((t.path + "/sub").c_str(), 0755);
  platform::FolderWatch w;
  ASSERT_EQ(w.Watch(t.path, true), 0);
  std::vector<platform::WatchEvent> seen;

  std::ofstream(t.path + "/sub/a.txt") << "x";
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchCreated, t.path + "/sub/a.txt"));
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchWritten, t.path + "/sub/a.txt"));

  chmod((t.path + "/sub/a.txt").c_str(), 0600);
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchAttributes, t.path + "/sub/a.txt"));

  rename((t.path + "/sub/a.txt").c_str(), (t.path + "/b.txt").c_str());
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchRenamed, t.path + "/sub/a.txt", t.path + "/b.txt"));

  // A new folder is watched too, with what was made in it before its watch.
  ASSERT_TRUE(fs::create_directories(t.path + "/new/deep"));
  ASSERT_TRUE(std::ofstream(t.path + "/new/deep/f"));
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchCreated, t.path + "/new"));
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchCreated, t.path + "/new/deep/f"));
  std::ofstream(t.path + "/new/deep/g") << "y";
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchCreated, t.path + "/new/deep/g"));

  // A renamed folder keeps reporting under its new name.
  rename((t.path + "/new").c_str(), (t.path + "/renamed").c_str());
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchRenamed, t.path + "/new", t.path + "/renamed"));
  unlink((t.path + "/renamed/deep/g").c_str());
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchDeleted, t.path + "/renamed/deep/g"));

  // Moved out of the tree: gone.
  Tree other;
  rename((t.path + "/b.txt").c_str(), (other.path + "/b.txt").c_str());
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchDeleted, t.path + "/b.txt"));
}

// The subfolders named by a listing are watched with their trees; the
// folder itself is not read again, so a folder it does not name stays
// unwatched, and names that would leave the folder are refused.
TEST(FolderWatch, TakesTheSubfoldersFromAListing) {
  Tree t;
  ASSERT_TRUE(fs::create_directories(t.path + "/sub/deep"));
  ASSERT_TRUE(fs::create_directory(t.path + "/unlisted"));
  fs::create_symlink("sub", t.path + "/link");
  platform::FolderWatch w;
  const std::vector<std::string> listed = {"sub", "link", "gone", "..", "sub/deep", ""};
  ASSERT_EQ(w.Watch(t.path, true, &listed), 0);
  EXPECT_EQ(w.WatchCount(), 3);  // the folder, sub, sub/deep

  std::vector<platform::WatchEvent> seen;
  std::ofstream(t.path + "/sub/deep/a.txt") << "x";
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchCreated, t.path + "/sub/deep/a.txt"));
  // Folders made later are still followed.
  mkdir((t.path + "/later").c_str(), 0755);
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchCreated, t.path + "/later"));
  std::ofstream(t.path + "/later/b.txt") << "y";
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchCreated, t.path + "/later/b.txt"));

  platform::FolderWatch whole;
  ASSERT_EQ(whole.Watch(t.path, true), 0);
  EXPECT_EQ(whole.WatchCount(), 5);  // unlisted and later too
}

// A folder watched for its names only reports items made, removed and
// renamed; watched again in full it keeps its descriptor and adds the
// items' own changes and the listed subfolders. A wake that was cleared
// ends no wait.
TEST(FolderWatch, NamesFirstThenInFull) {
  Tree t;
  mkdir((t.path + "/sub").c_str(), 0755);
  std::ofstream(t.path + "/a.txt") << "x";
  platform::FolderWatch w;
  ASSERT_EQ(w.WatchNames(t.path, true), 0);
  EXPECT_EQ(w.WatchCount(), 1);
  std::vector<platform::WatchEvent> seen;
  chmod((t.path + "/a.txt").c_str(), 0600);
  std::ofstream(t.path + "/b.txt") << "y";
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchCreated, t.path + "/b.txt"));
  for (const auto& e : seen) EXPECT_NE(e.kind, platform::kWatchAttributes) << e.path;

  const std::vector<std::string> listed = {"sub"};
  ASSERT_EQ(w.Watch(t.path, true, &listed), 0);
  EXPECT_EQ(w.WatchCount(), 2);  // the folder (the same descriptor) and sub
  w.Wake();
  w.ClearWake();
  chmod((t.path + "/a.txt").c_str(), 0644);
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchAttributes, t.path + "/a.txt"));
  std::ofstream(t.path + "/sub/c.txt") << "z";
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchCreated, t.path + "/sub/c.txt"));
}

// Waits as WaitFor does, with the watch woken after a minute so that an
// event that never comes ends the wait.
bool WaitBounded(platform::FolderWatch& w, std::vector<platform::WatchEvent>& seen, uint32_t kind,
                 const std::string& path) {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread waker([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!done_changed.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) w.Wake();
  });
  const bool found = WaitFor(w, seen, kind, path);
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  done_changed.notify_all();
  waker.join();
  return found;
}

// A tree's watches come a slice at a time: a folder renamed while its
// watch is still to come is watched where it went, with what it holds.
TEST(FolderWatch, AFolderRenamedBeforeItsWatchIsWatchedWhereItWent) {
  Tree t;
  ASSERT_TRUE(fs::create_directories(t.path + "/sub/deep"));
  platform::FolderWatch w;
  const std::vector<std::string> listed = {"sub"};
  ASSERT_EQ(w.BeginTree(t.path, true, &listed, 0), 0);
  EXPECT_EQ(w.WatchCount(), 1);  // the folder alone so far
  EXPECT_TRUE(w.TreePending());
  ASSERT_EQ(rename((t.path + "/sub").c_str(), (t.path + "/moved").c_str()), 0);
  std::vector<platform::WatchEvent> seen;
  EXPECT_TRUE(WaitFor(w, seen, platform::kWatchRenamed, t.path + "/sub", t.path + "/moved"));
  while (w.AddTreeSlice(&seen, 1)) {
  }
  EXPECT_EQ(w.WatchCount(), 3);  // the folder, moved, moved/deep
  std::ofstream(t.path + "/moved/deep/a.txt") << "x";
  EXPECT_TRUE(WaitBounded(w, seen, platform::kWatchCreated, t.path + "/moved/deep/a.txt"));
}

// The watched folder itself going is reported as its removal, which nothing
// inside it says when it was empty or moved whole: removed with what it
// holds, renamed away, or removed empty, watched in full or for its names.
// A subfolder's end is told once, by the folder holding it.
TEST(FolderWatch, ReportsTheWatchedFolderGoing) {
  struct Case {
    const char* what;
    bool names_only;
    std::function<void(const std::string& tree)> change;  // done in the tree, to "shown"
  } const cases[] = {
      {"removed with its contents", false,
       [](const std::string& tree) { EXPECT_EQ(fs::remove_all(tree + "/shown"), 2u); }},
      {"renamed away", false,
       [](const std::string& tree) {
         std::error_code ec;
         fs::rename(tree + "/shown", tree + "/elsewhere", ec);
         ASSERT_FALSE(ec) << ec.message();
       }},
      {"removed empty, names watched", true,
       [](const std::string& tree) {
         ASSERT_TRUE(fs::remove(tree + "/shown/sub"));
         ASSERT_TRUE(fs::remove(tree + "/shown"));
       }},
      {"renamed away, names watched", true,
       [](const std::string& tree) {
         std::error_code ec;
         fs::rename(tree + "/shown", tree + "/elsewhere", ec);
         ASSERT_FALSE(ec) << ec.message();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    const std::string shown = t.path + "/shown";
    ASSERT_TRUE(fs::create_directories(shown + "/sub"));
    platform::FolderWatch w;
    ASSERT_EQ(c.names_only ? w.WatchNames(shown, true) : w.Watch(shown, true), 0);
    std::vector<platform::WatchEvent> seen;
    c.change(t.path);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(WaitBounded(w, seen, platform::kWatchDeleted, shown));
    int sub_ends = 0;
    for (const auto& e : seen) {
      if (e.path == shown) {
        EXPECT_TRUE(e.folder);
      }
      if (e.kind == platform::kWatchDeleted && e.path == shown + "/sub") sub_ends++;
    }
    EXPECT_LE(sub_ends, 1);
  }
}

// Half of a move waits a moment for its other half; what happens meanwhile
// is told after it, in the order it happened. A name moved out of the
// watched folder (where nothing watches) and made again at once, or a
// folder moved away and its name then taken by a file moved in, is gone
// before it is new, never new and then gone.
TEST(FolderWatch, WhatHappensWhileHalfAMoveWaitsIsToldAfterIt) {
  struct Case {
    const char* what;
    bool folder;
  } const cases[] = {{"a file made again", false}, {"a folder, its name taken by a move", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t, away;
    const std::string x = t.path + "/x";
    if (c.folder)
      ASSERT_TRUE(fs::create_directory(x));
    else
      ASSERT_TRUE(std::ofstream(x) << "old");
    ASSERT_TRUE(std::ofstream(away.path + "/incoming") << "new");
    platform::FolderWatch w;
    ASSERT_EQ(w.Watch(t.path, true), 0);
    std::error_code ec;
    fs::rename(x, away.path + "/x", ec);
    ASSERT_FALSE(ec) << ec.message();
    if (c.folder) {
      fs::rename(away.path + "/incoming", x, ec);
      ASSERT_FALSE(ec) << ec.message();
    } else {
      ASSERT_TRUE(std::ofstream(x) << "new");
    }
    std::vector<platform::WatchEvent> seen;
    ASSERT_TRUE(WaitFor(w, seen, platform::kWatchCreated, x));
    ASSERT_TRUE(WaitFor(w, seen, platform::kWatchDeleted, x));
    std::vector<uint32_t> kinds;
    for (const auto& e : seen)
      if (e.path == x && (e.kind == platform::kWatchCreated || e.kind == platform::kWatchDeleted))
        kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{platform::kWatchDeleted, platform::kWatchCreated}));
  }
}

TEST(FolderWatch, WakeEndsAWait) {
  Tree t;
  platform::FolderWatch w;
  ASSERT_EQ(w.Watch(t.path, false), 0);
  std::thread waiter([&] {
    std::vector<platform::WatchEvent> seen;
    int r;
    while ((r = w.Wait(&seen)) >= 0) {
    }
    EXPECT_EQ(r, -ECANCELED);
  });
  w.Wake();
  waiter.join();
}

int InotifyInstancesHeld() {
  int held = 0;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec).string() == "anon_inode:inotify") held++;
  }
  return held;
}

// The system gives each user a few inotify instances across all their
// programs; a window per folder, tabs and trees take more watches than
// that, and every one still tells its changes. The process holds one.
TEST(FolderWatch, MoreWatchesThanTheSystemGivesInstancesEachTellTheirChanges) {
  int instances = 128;  // the system's default, where the limit cannot be read
  std::ifstream("/proc/sys/fs/inotify/max_user_instances") >> instances;
  // Past the limit where it is low; where it is high, as many watches as
  // many tabs make, and still one instance.
  Tree t;
  const int count = std::min(std::max(instances, 1), 256) + 8;
  std::vector<std::unique_ptr<platform::FolderWatch>> watches;
  for (int i = 0; i < count; i++) {
    const std::string folder = t.path + "/" + std::to_string(i);
    ASSERT_TRUE(fs::create_directory(folder));
    watches.push_back(std::make_unique<platform::FolderWatch>());
    ASSERT_EQ(watches.back()->Watch(folder, false), 0) << "watch " << i << " of " << count;
  }
  EXPECT_EQ(InotifyInstancesHeld(), 1);
  for (int i = 0; i < count; i++)
    ASSERT_TRUE(std::ofstream(t.path + "/" + std::to_string(i) + "/f"));
  for (int i = 0; i < count; i++) {
    std::vector<platform::WatchEvent> seen;
    EXPECT_TRUE(WaitBounded(*watches[size_t(i)], seen, platform::kWatchCreated,
                            t.path + "/" + std::to_string(i) + "/f"))
        << "watch " << i;
  }
}

// Two watches of one folder (two tabs of it) share the system's watch of
// it: each is told only what it asked for, and one going leaves the other
// watching.
TEST(FolderWatch, TwoWatchesOfOneFolderEachTellWhatTheyAskedFor) {
  Tree t;
  ASSERT_TRUE(std::ofstream(t.path + "/a") << "a");
  auto full = std::make_unique<platform::FolderWatch>();
  platform::FolderWatch names;
  ASSERT_EQ(names.WatchNames(t.path, false), 0);
  ASSERT_EQ(full->Watch(t.path, false), 0);
  ASSERT_EQ(chmod((t.path + "/a").c_str(), 0600), 0);
  ASSERT_TRUE(std::ofstream(t.path + "/b"));
  std::vector<platform::WatchEvent> seen_full, seen_names;
  EXPECT_TRUE(WaitBounded(*full, seen_full, platform::kWatchAttributes, t.path + "/a"));
  EXPECT_TRUE(WaitBounded(*full, seen_full, platform::kWatchCreated, t.path + "/b"));
  EXPECT_TRUE(WaitBounded(names, seen_names, platform::kWatchCreated, t.path + "/b"));
  for (const auto& e : seen_names)
    EXPECT_TRUE(e.kind == platform::kWatchCreated) << e.kind << " " << e.path;
  full.reset();
  ASSERT_TRUE(std::ofstream(t.path + "/c"));
  EXPECT_TRUE(WaitBounded(names, seen_names, platform::kWatchCreated, t.path + "/c"));
}

// A watch not read for a while (its thread held by a slow callback) loses
// what comes after its queue is full, and is told so; another watch read
// meanwhile loses nothing. Afterwards the held one tells changes again.
TEST(FolderWatch, AWatchNotReadLosesItsOwnEventsOnly) {
  int queue = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
  if (queue <= 0 || queue > 1000000)
    GTEST_SKIP() << "the watch queue holds " << queue << " events here";
  Tree held_tree, read_tree;
  platform::FolderWatch held, read;
  ASSERT_EQ(held.Watch(held_tree.path, false), 0);
  ASSERT_EQ(read.Watch(read_tree.path, false), 0);
  const std::string gates[] = {held_tree.path + "/gate1", held_tree.path + "/gate2"};
  for (const std::string& gate : gates) ASSERT_TRUE(std::ofstream(gate));
  // In rounds, each ended by a change the read watch waits for: what the
  // system queues for the process stays far below its own limit.
  std::vector<platform::WatchEvent> seen_read;
  const int rounds = queue / 1000 + 2;
  for (int round = 0, i = 0; round < rounds; round++) {
    // Alternate files: the system folds a change into the one queued just
    // before it when they are alike.
    for (int end = i + 1000; i < end; i++) chmod(gates[i % 2].c_str(), (i / 2) % 2 ? 0600 : 0644);
    const std::string mark = read_tree.path + "/" + std::to_string(round);
    ASSERT_TRUE(std::ofstream(mark));
    ASSERT_TRUE(WaitBounded(read, seen_read, platform::kWatchCreated, mark));
  }
  for (const auto& e : seen_read) EXPECT_NE(e.kind, platform::kWatchOverflow);
  std::vector<platform::WatchEvent> seen_held;
  EXPECT_TRUE(WaitBounded(held, seen_held, platform::kWatchOverflow, held_tree.path));
  ASSERT_TRUE(std::ofstream(held_tree.path + "/after"));
  EXPECT_TRUE(WaitBounded(held, seen_held, platform::kWatchCreated, held_tree.path + "/after"));
}

TEST(FolderWatch, MissingFolderFails) {
  platform::FolderWatch w;
  EXPECT_LT(w.Watch("/no/such/folder", true), 0);
}

}  // namespace
