#pragma once

// Watches held back by a test, so that the system queues (or drops) what
// happens meanwhile.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "filemanager/model/FileEntryArray.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/operations/ChangeWatcher.h"
#include "filemanager/operations/FolderReading.h"
#include "filemanager/operations/OutsideChanges.h"
#include "framework/app/PClock.h"
#include "tests/filemanager/operations/TempTree.h"

// What a watcher of a folder shown told a test, and a gate that holds the
// watcher's thread in its first callback (the system queues its events
// meanwhile).
class WatchTold {
 public:
  explicit WatchTold(bool hold = false) : held_(hold) {}
  ChangeWatcher::Callback Callback() {
    return [this](int32_t event, const PString& path, const PString&) {
      std::unique_lock<std::mutex> lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
      events_.emplace_back(event, path.Text());
      changed_.notify_all();
    };
  }
  // Returns once the watcher's thread waits at the gate: the system queues
  // what happens from now on until Let.
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(300), [&] { return entered_; }));
  }
  void Let() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until the watcher told of the event (kind) at path, or of any
  // event of that kind with an empty path.
  void WaitFor(int32_t kind, const std::string& path = "") {
    std::unique_lock<std::mutex> lock(mutex_);
    // The bound only ends a test that would otherwise hang.
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(300),
                                  [&] {
                                    for (const auto& [event, at] : events_)
                                      if ((event & kind) && (path.empty() || at == path))
                                        return true;
                                    return false;
                                  }))
        << "no event " << kind << " " << path;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int32_t, std::string>> events_;
  bool held_;
  bool entered_ = false;
};

// A watch of a folder shown that loses what happens next: its thread is
// held in its first callback while changes of two files of its own fill the
// system's queue past what it keeps.
class LostWatchEvents {
 public:
  ~LostWatchEvents() { told_.Let(); }
  // Empty once held and filled; otherwise why the queue cannot be filled here.
  // With `busy` (a subfolder's name), the watch takes in the subfolders and
  // the changes that fill its queue are made in that one.
  std::string Hold(const std::string& folder, const std::string& busy = "") {
    int queue = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
    if (queue <= 0 || queue > 1000000)
      return "the watch queue holds " + std::to_string(queue) + " events here";
    watchers_.Watch(folder.c_str(), !busy.empty(), told_.Callback(), kFolderChangeMask);
    const std::string gated = busy.empty() ? folder : folder + "/" + busy;
    const std::string gates[] = {gated + "/.gate1", gated + "/.gate2"};
    for (const std::string& gate : gates) std::ofstream(gate) << "";
    told_.WaitUntilHeld();
    // In rounds, each ended by a file made in a folder of its own that a
    // watch of its own waits for: what the system queued for the whole
    // process before it has been read by then, so only this watch's queue
    // fills, never the process's (every watch would lose then, on a busy
    // machine).
    TempTree pace("held_pace");
    WatchTold paced;
    ChangeWatcher* pacing =
        watchers_.Watch(pace.path().c_str(), false, paced.Callback(), kChangeCreate);
    for (int i = 0, round = 0; i <= queue + 1000; round++) {
      // Alternate files: the system folds a change into the one queued just
      // before it when they are alike.
      for (const int end = std::min(i + 1000, queue + 1001); i < end; i++)
        chmod(gates[i % 2].c_str(), (i / 2) % 2 ? 0600 : 0644);
      pace.Write(std::to_string(round), "");
      paced.WaitFor(kChangeCreate, pace / std::to_string(round));
    }
    watchers_.Unwatch(pacing);
    return "";
  }
  // Lets the watch go; returns once it told of the lost events (the store
  // has checked the open folders by then).
  void Let() {
    told_.Let();
    told_.WaitFor(kChangeUpdateFolder);
  }
  // Waits until the watch told of the event (kind) at path.
  void WaitFor(int32_t kind, const std::string& path) { told_.WaitFor(kind, path); }

 private:
  WatchTold told_{true};
  ChangeWatchers watchers_;
};

// The store follows what the watchers see while it lives.
struct Following {
  explicit Following(FolderStore* store) { FollowOutsideChanges(store); }
  ~Following() { FollowOutsideChanges(nullptr); }
};

// A store following the watchers, with folders shown (read and joined to
// their records, as tabs do) while the watch of one of them loses what
// happens next.
class ShownWhileEventsAreLost {
 public:
  explicit ShownWhileEventsAreLost(std::unique_ptr<FolderStore> store)
      : store_(std::move(store)), following_(store_.get()) {}
  ~ShownWhileEventsAreLost() {
    for (Folder* folder : shown_) store_->ReleaseFolder(folder);
  }
  // Empty once shown, with `lost_in`'s events lost from now on; otherwise
  // why they cannot be lost here. `meanwhile` runs between the listings and
  // the loss (the folders shown for a while).
  // `busy` as for LostWatchEvents::Hold.
  std::string Show(const std::string& lost_in, std::initializer_list<std::string> folders,
                   const std::function<void()>& meanwhile = nullptr, const std::string& busy = "") {
    for (const std::string& path : folders) {
      shown_.push_back(store_->OpenFolder(path.c_str()));
      listings_.push_back(std::make_unique<FileEntryArray>());
      EXPECT_EQ(ReadFolderForTab(*store_, nullptr, shown_.back(), *listings_.back(), false), kOk)
          << path;
    }
    if (meanwhile) meanwhile();
    return lost_.Hold(lost_in, busy);
  }
  // Lets the watch go and waits until it told of the lost events (the store
  // has checked its open folders by then).
  void CatchUp() { lost_.Let(); }
  void WaitFor(int32_t kind, const std::string& path) { lost_.WaitFor(kind, path); }
  // Lets the watch go (the store checks its open folders), then the
  // program ends.
  void End() {
    lost_.Let();
    for (Folder* folder : shown_) store_->ReleaseFolder(folder);
    shown_.clear();
    store_->Shutdown();
  }

 private:
  std::unique_ptr<FolderStore> store_;
  Following following_;
  LostWatchEvents lost_;
  std::vector<Folder*> shown_;
  std::vector<std::unique_ptr<FileEntryArray>> listings_;
};

// The framework's system time of a real moment some seconds from now.
inline int64_t RealTimeIn(int64_t seconds) {
  return kUnixEpochIn1601 + (int64_t(time(nullptr)) + seconds) * 1000000;
}
