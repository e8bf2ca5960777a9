#include "filemanager/operations/ChangeWatcher.h"

#include <errno.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "framework/app/PClock.h"
#include "framework/app/PThread.h"
#include "platform/FileSystem.h"
#include "platform/FolderWatch.h"

namespace {

// Items read between two offers of the processor while a tree's watches are
// added: a few milliseconds' work at most.
constexpr int32_t kTreeSliceItems = 2048;

std::atomic<uint32_t> gNextRegistration{1};

int32_t EventOf(const platform::WatchEvent& e) {
  switch (e.kind) {
    case platform::kWatchCreated:
      return e.folder ? kChangeMakeFolder : kChangeCreate;
    case platform::kWatchDeleted:
      return e.folder ? kChangeRemoveFolder : kChangeDelete;
    case platform::kWatchRenamed:
      return e.folder ? kChangeRenameFolder : kChangeRenameItem;
    // A move between two watches is, for each, an item gone or come.
    case platform::kWatchMovedAway:
      return e.folder ? kChangeRemoveFolder : kChangeDelete;
    case platform::kWatchMovedHere:
      return e.folder ? kChangeMakeFolder : kChangeCreate;
    case platform::kWatchAttributes:
      return kChangeAttributes;
    case platform::kWatchWritten:
      return kChangeUpdateItem;
    case platform::kWatchOverflow:
    case platform::kWatchChangedBefore:
      return kChangeUpdateFolder;
    case platform::kWatchMountAdded:
      return kChangeDriveAdded;
    case platform::kWatchMountRemoved:
      return kChangeDriveRemoved;
    default:
      return 0;
  }
}

}  // namespace

PString TrashFilesFolder() {
  std::string p = platform::UserDataFolder() + "/Trash/files";
  return PString(p.c_str());
}

// Serves every watcher of the process. One thread waits on all the watches;
// when one has something, that thread hands the waiting to another (an idle
// one, else one made now) before it steps the watcher, so a callback that
// blocks holds back its own watcher only. A thread that finds another one
// waiting lingers a moment for the next hand-off, then ends; the last ends
// with the last watcher.
class ChangeWatchHub {
 public:
  static ChangeWatchHub& Get() {
    static ChangeWatchHub* hub = new ChangeWatchHub;  // outlives every serving thread
    return *hub;
  }

  void Join(ChangeWatcher* w) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      watchers_.push_back(w);
      w->joined_ = true;
      if (threads_ == 0 && StartThread()) threads_++;
    }
    set_.Wake();
  }

  // Returns once no step of the watcher runs, nor will.
  void Leave(ChangeWatcher* w) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (w->joined_) {
        watchers_.erase(std::find(watchers_.begin(), watchers_.end(), w));
        w->joined_ = false;
      }
      if (!w->OnOwnThread()) served_.wait(lock, [w] { return !w->busy_; });
    }
    set_.Wake();
  }

  // The waiting thread looks at the watchers again.
  void Wake() { set_.Wake(); }

 private:
  // Long enough for the next hand-off of a burst of events or of a tree's
  // slices; short beside the time a program sits at rest.
  static constexpr auto kLinger = std::chrono::milliseconds(100);

  static int32_t ThreadMain(void*) {
    // A large tree's watches are added in slices just as its window shows
    // its first rows and is clicked: at the lowest priority they take the
    // processor the window's threads leave, not a share of it. Lowered only
    // now, so that the thread that made it need not wait for it to begin.
    SetCurrentThreadPriority(kLowestPriority);
    Get().Serve();
    return 0;
  }

  // Under mutex_.
  bool StartThread() {
    PThread thread("watcher window", &ChangeWatchHub::ThreadMain, kNormalPriority, nullptr);
    return thread.Resume() == kOk;  // runs on once the object goes
  }

  void Serve() {
    std::vector<ChangeWatcher*> polled;
    std::vector<int> ready, mounts;
    std::vector<platform::WatchEvent> events;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (waiting_) {
        idle_++;
        const bool handed = handoff_.wait_for(lock, kLinger, [this] { return !waiting_; });
        idle_--;
        if (!handed) {
          threads_--;
          return;
        }
      }
      if (watchers_.empty()) {
        threads_--;
        return;
      }
      waiting_ = true;
      polled.clear();
      set_.Clear();
      for (ChangeWatcher* w : watchers_) {
        if (w->busy_) continue;
        bool now = false;
        platform::FolderWatch* watch = w->Tidy(&now);
        if (!watch) continue;
        set_.Add(*watch, now || w->mounts_changed_);
        polled.push_back(w);
      }
      lock.unlock();
      ready.clear();
      mounts.clear();
      const int r = set_.Wait(&ready, &mounts);
      lock.lock();
      waiting_ = false;
      // The system tells a change of the mount table to the first poll
      // only: kept for the watcher's next step, picked now or later.
      for (int index : mounts) {
        ChangeWatcher* w = polled[size_t(index)];
        if (std::find(watchers_.begin(), watchers_.end(), w) != watchers_.end())
          w->mounts_changed_ = true;
      }
      // One watcher a hand-off: another ready now is the next waiter's.
      ChangeWatcher* picked = nullptr;
      for (int index : ready) {
        ChangeWatcher* w = polled[size_t(index)];
        auto it = std::find(watchers_.begin(), watchers_.end(), w);
        if (it == watchers_.end() || w->busy_) continue;  // left meanwhile
        picked = w;
        // To the back: the watchers take turns when several are ready.
        watchers_.erase(it);
        watchers_.push_back(w);
        break;
      }
      if (!picked) {
        if (r < 0) {
          // The wait itself failed (out of memory for its list): nothing
          // is lost by trying again a moment later.
          lock.unlock();
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          lock.lock();
        }
        continue;
      }
      picked->busy_ = true;
      const bool mounts_changed = picked->mounts_changed_;
      picked->mounts_changed_ = false;
      if (idle_ > 0)
        handoff_.notify_one();
      else if (StartThread())
        threads_++;
      lock.unlock();
      picked->server_ = CurrentThreadId();
      picked->Step(&events, mounts_changed);
      picked->server_ = 0;
      bool self_delete;
      {
        std::lock_guard<std::mutex> hold(picked->mutex_);
        self_delete = picked->self_delete_;
      }
      lock.lock();
      picked->busy_ = false;
      if (self_delete && picked->joined_) {
        watchers_.erase(std::find(watchers_.begin(), watchers_.end(), picked));
        picked->joined_ = false;
      }
      served_.notify_all();
      if (self_delete) {
        // Unwatched from its own callback: nobody else may free it.
        lock.unlock();
        delete picked;
        lock.lock();
      }
      set_.Wake();  // the waiting thread takes the watcher back
    }
  }

  std::mutex mutex_;
  std::condition_variable handoff_;  // an idle thread waits to be the waiting one
  std::condition_variable served_;   // a step ended
  std::vector<ChangeWatcher*> watchers_;
  platform::FolderWatchSet set_;  // the waiting thread's; Wake from any
  int32_t threads_ = 0;
  int32_t idle_ = 0;
  bool waiting_ = false;
};

ChangeWatcher::ChangeWatcher() = default;

ChangeWatcher::~ChangeWatcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cond_.notify_all();
  // A callback in flight finishes before anything here is freed.
  ChangeWatchHub::Get().Leave(this);
  delete current_;
  for (auto* w : retired_) delete w;
}

bool ChangeWatcher::OnOwnThread() const {
  return server_.load() == CurrentThreadId();
}

void ChangeWatcher::FinishCompletion(platform::FolderWatch* watch) {
  if (slicing_ && slicing_ != watch) slicing_ = nullptr;  // replaced meanwhile
  if (slicing_ == watch && watch->TreePending()) return;
  slicing_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!completing_) return;
    completing_ = false;
  }
  cond_.notify_all();
}

platform::FolderWatch* ChangeWatcher::Tidy(bool* now) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto* w : retired_) delete w;
  retired_.clear();
  if (stopping_ || !current_) return nullptr;
  *now = slicing_ == current_ && current_->TreePending();
  return current_;
}

void ChangeWatcher::Step(std::vector<platform::WatchEvent>* events_out, bool mounts_changed) {
  std::vector<platform::WatchEvent>& events = *events_out;
  platform::FolderWatch* watch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || !current_) return;
    watch = current_;
    if (timed_ != registration_id_.load()) {
      // A new watch lost nothing before it began.
      timed_ = registration_id_.load();
      complete_until_ = installed_at_;
      behind_ = false;
    }
  }
  events.clear();
  int r;
  // The last slice's reports are told before a waiter hears the
  // completion is done.
  bool finished = false;
  if (slicing_ == watch && watch->TreePending()) {
    // A slice of the tree's watches, then what came meanwhile; the
    // processor is offered to the window's threads before the next.
    watch->AddTreeSlice(&events, kTreeSliceItems);
    r = watch->Poll(&events, mounts_changed);
    finished = !watch->TreePending();
    sched_yield();
  } else {
    if (slicing_) FinishCompletion(watch);  // the watch was replaced while sliced
    r = watch->Take(&events, mounts_changed);
    if (r == 0 && events.empty()) return;  // nothing yet, or half a move waits
  }
  // A read takes all that is queued: with no loss in it, nothing was lost
  // up to now.
  const int64_t read_at = CurrentClock().SystemTime();
  if (r == -ECANCELED) {
    // Woken for a registration to complete (else to stop, or for a new
    // registration, which the next step takes).
    if (finished) FinishCompletion(watch);  // before the next one is taken
    finished = false;
    std::unique_ptr<Completion> completion;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || current_ != watch) return;
      completion = std::move(completion_);
      completing_ = completion != nullptr;
    }
    watch->ClearWake();
    if (completion) {
      if (watch->BeginTree(completion->path, completion->recursive,
                           completion->listed ? &completion->subfolders : nullptr,
                           completion->since) == 0 &&
          watch->TreePending())
        slicing_ = watch;
      else
        FinishCompletion(watch);
    }
    if (events.empty()) return;
  }
  const bool told = Tell(watch, events);
  if (finished) FinishCompletion(watch);
  if (!told) return;
  if (behind_)
    CatchUp(watch);
  else if (r >= 0)
    complete_until_ = read_at;
  if (r < 0 && r != -ECANCELED) {
    // The watch broke: stay silent until registered again.
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_ == watch) {
      retired_.push_back(current_);
      current_ = nullptr;
      registration_id_ = 0;
    }
  }
}

namespace {

std::mutex& RenameObserverMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const ChangeWatcher::RenameObserver>& RenameObserverSlot() {
  static std::shared_ptr<const ChangeWatcher::RenameObserver> observer;
  return observer;
}

}  // namespace

std::shared_ptr<const ChangeWatcher::GoneObserver>& GoneObserverSlot() {
  static std::shared_ptr<const ChangeWatcher::GoneObserver> observer;
  return observer;
}

std::shared_ptr<const ChangeWatcher::ArrivalObserver>& ArrivalObserverSlot() {
  static std::shared_ptr<const ChangeWatcher::ArrivalObserver> observer;
  return observer;
}

std::shared_ptr<const ChangeWatcher::OverflowObserver>& OverflowObserverSlot() {
  static std::shared_ptr<const ChangeWatcher::OverflowObserver> observer;
  return observer;
}

void ChangeWatcher::SetRenameObserver(RenameObserver observer) {
  std::lock_guard<std::mutex> lock(RenameObserverMutex());
  RenameObserverSlot() =
      observer ? std::make_shared<const RenameObserver>(std::move(observer)) : nullptr;
}

void ChangeWatcher::SetGoneObserver(GoneObserver observer) {
  std::lock_guard<std::mutex> lock(RenameObserverMutex());
  GoneObserverSlot() =
      observer ? std::make_shared<const GoneObserver>(std::move(observer)) : nullptr;
}

void ChangeWatcher::SetArrivalObserver(ArrivalObserver observer) {
  std::lock_guard<std::mutex> lock(RenameObserverMutex());
  ArrivalObserverSlot() =
      observer ? std::make_shared<const ArrivalObserver>(std::move(observer)) : nullptr;
}

void ChangeWatcher::SetOverflowObserver(OverflowObserver observer) {
  std::lock_guard<std::mutex> lock(RenameObserverMutex());
  OverflowObserverSlot() =
      observer ? std::make_shared<const OverflowObserver>(std::move(observer)) : nullptr;
}

namespace {

// The moves the rename observer was told of as they came, or read behind a
// loss and judged by what follows it, by the number the system gives one
// move in every watch that sees it: another watch of the same folder (a
// second tab of it, a tab of its parent) tells the same move again, maybe
// after later ones, and a record following it twice would undo them (names
// swapped through a third swapped back). Claimed and followed under one
// lock, so no watch goes past a move before its record followed it. A
// watch tells what it reads within moments of the others; a move is
// remembered far longer, within a bound.
class ClaimedMoves {
 public:
  static ClaimedMoves& Get() {
    static ClaimedMoves* claimed = new ClaimedMoves;  // outlives every watcher thread
    return *claimed;
  }
  std::mutex& Mutex() { return mutex_; }
  // True the first time; under Mutex().
  bool Claim(uint32_t cookie) {
    const auto now = std::chrono::steady_clock::now();
    while (!order_.empty() && (order_.size() >= kMostKept || now - order_.front().second > kKept)) {
      // Claimed again since: a later entry of the order stands for it.
      auto at = cookies_.find(order_.front().first);
      if (at != cookies_.end() && at->second == order_.front().second) cookies_.erase(at);
      order_.pop_front();
    }
    if (!cookies_.emplace(cookie, now).second) return false;
    order_.emplace_back(cookie, now);
    return true;
  }
  // The move is free to claim again; under Mutex().
  void Release(uint32_t cookie) { cookies_.erase(cookie); }

 private:
  static constexpr auto kKept = std::chrono::minutes(1);
  static constexpr size_t kMostKept = 1 << 17;
  std::mutex mutex_;
  std::unordered_map<uint32_t, std::chrono::steady_clock::time_point> cookies_;
  std::deque<std::pair<uint32_t, std::chrono::steady_clock::time_point>> order_;
};

}  // namespace

void ChangeWatcher::TellObservers(const platform::WatchEvent& e, bool behind) {
  std::shared_ptr<const RenameObserver> renamed;
  std::shared_ptr<const GoneObserver> gone;
  std::shared_ptr<const ArrivalObserver> arrived;
  {
    std::lock_guard<std::mutex> lock(RenameObserverMutex());
    renamed = RenameObserverSlot();
    gone = GoneObserverSlot();
    arrived = ArrivalObserverSlot();
  }
  if (e.path.empty()) return;
  if (e.kind == platform::kWatchCreated && arrived && !e.watched_root)
    (*arrived)(PString(e.path.c_str()), behind);
  const bool moved = e.kind == platform::kWatchRenamed || e.kind == platform::kWatchMovedAway ||
                     e.kind == platform::kWatchMovedHere;
  if (moved && renamed && !e.new_path.empty()) {
    const PString from(e.path.c_str()), to(e.new_path.c_str());
    // Read after a loss, a move is judged by the disk (its record goes
    // only to its file), so it is told however often it is read. Judged
    // so, it stays claimed: a watch that lost nothing but lags reads it
    // later, maybe after the check of the disk that follows the loss put
    // the records right, and following it then would undo that. Where
    // nothing judges it (a folder the check does not look at), the move
    // is left to such a watch.
    if (e.cookie == 0) {
      (*renamed)(from, to, behind);
    } else {
      ClaimedMoves& claimed = ClaimedMoves::Get();
      std::lock_guard<std::mutex> hold(claimed.Mutex());
      if (claimed.Claim(e.cookie)) {
        if (!(*renamed)(from, to, behind) && behind) claimed.Release(e.cookie);
      } else if (behind) {
        (*renamed)(from, to, behind);
      }
    }
  }
  // The watched folder itself may only have moved: its parent tells.
  if (e.kind == platform::kWatchDeleted && gone && !e.watched_root)
    (*gone)(PString(e.path.c_str()), behind);
}

namespace {

// Reads of what is still queued before a loss is told: a watch that never
// finds its queue empty (another program busy in it) tells the loss anyway.
constexpr int kMostCatchUpReads = 64;

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

ChangeWatcher::LossHook& LossHookSlot() {
  static ChangeWatcher::LossHook hook;
  return hook;
}

}  // namespace

void ChangeWatcher::SetLossHookForTesting(LossHook hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  LossHookSlot() = std::move(hook);
}

bool ChangeWatcher::Tell(platform::FolderWatch* watch,
                         const std::vector<platform::WatchEvent>& events) {
  for (const auto& e : events) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_ || current_ != watch) return false;
    }
    if (e.kind == platform::kWatchOverflow) {
      // Told once what was read after it is told: the check of the disk
      // that follows then sees all of it, and its answer stands.
      if (!behind_) {
        behind_ = true;
        lost_root_ = e.path;
        LossHook hook;
        {
          std::lock_guard<std::mutex> lock(HookMutex());
          hook = LossHookSlot();
        }
        if (hook) hook(PString(e.path.c_str()));
      }
      continue;
    }
    TellObservers(e, behind_);
    // Each side of a move between two watches tells its own path only.
    if (e.kind == platform::kWatchMovedHere)
      Deliver(EventOf(e), e.new_path.c_str(), "");
    else if (e.kind == platform::kWatchMovedAway)
      Deliver(EventOf(e), e.path.c_str(), "");
    else
      Deliver(EventOf(e), e.path.c_str(), e.new_path.c_str());
  }
  return true;
}

void ChangeWatcher::CatchUp(platform::FolderWatch* watch) {
  std::vector<platform::WatchEvent> events;
  int64_t caught_up = 0;
  for (int read = 0; read < kMostCatchUpReads; read++) {
    events.clear();
    caught_up = CurrentClock().SystemTime();
    // A wake (-ECANCELED) is left for the loop's next wait.
    if (watch->Poll(&events) <= 0) break;
    if (!Tell(watch, events)) return;
  }
  // What waits behind half a move was read before the loss is told: it is
  // told now, read behind the loss, the halves alone.
  events.clear();
  if (watch->Settle(&events) > 0 && !Tell(watch, events)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || current_ != watch) return;
  }
  std::shared_ptr<const OverflowObserver> overflowed;
  {
    std::lock_guard<std::mutex> lock(RenameObserverMutex());
    overflowed = OverflowObserverSlot();
  }
  if (overflowed && !lost_root_.empty())
    (*overflowed)(PString(lost_root_.c_str()), complete_until_);
  behind_ = false;
  complete_until_ = caught_up;
  Deliver(kChangeUpdateFolder, lost_root_.c_str(), "");
}

void ChangeWatcher::Deliver(int32_t event, const char* first, const char* second) {
  if (!event || !(event & mask_.load()) || (event & kUndeliveredChanges)) return;
  OnChange(event, PString(first), PString(second));
}

void ChangeWatcher::OnChange(int32_t event, const PString& first, const PString& second) {
  if (callback_) callback_(event, first, second);
}

void ChangeWatcher::Register(const char* path, bool recursive, int32_t mask,
                             const std::vector<std::string>* subfolders) {
  auto* watch = new platform::FolderWatch;
  std::string folder;
  bool ok = true;
  if (!path) {
    // The whole shell namespace has no counterpart here; the user's home
    // folder is where desktop-wide changes land, and a recursive watch of
    // all of it would cost a watch per folder for nothing.
    folder = platform::HomeFolder();
    recursive = false;
  } else if (strcmp(path, "#trash") == 0) {
    folder = TrashFilesFolder().Text();
    platform::MakeFolders(folder.c_str(), 0700);
  } else {
    folder = path;
  }
  const bool folder_events = (mask & ~kDriveChangeMask) != 0;
  if (folder_events) ok = watch->Watch(folder, recursive, path ? subfolders : nullptr) == 0;
  if (ok && (mask & kDriveChangeMask)) ok = watch->WatchMountTable() == 0;
  if (!folder_events && !(mask & kDriveChangeMask)) ok = false;
  if (!ok) {
    delete watch;
    watch = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    names_path_.clear();
    completion_.reset();
  }
  Install(watch, mask);
}

void ChangeWatcher::RegisterNames(const char* path, bool recursive, int32_t mask) {
  auto* watch = new platform::FolderWatch;
  const bool folder_events = (mask & ~kDriveChangeMask) != 0;
  const int64_t since = platform::CoarseNowNanos();
  bool ok = path && path[0] && folder_events && watch->WatchNames(path, recursive) == 0;
  if (ok && (mask & kDriveChangeMask)) ok = watch->WatchMountTable() == 0;
  if (!ok) {
    delete watch;
    watch = nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    names_path_ = ok ? path : "";
    names_recursive_ = recursive;
    names_since_ = since;
    completion_.reset();
  }
  Install(watch, mask);
}

void ChangeWatcher::CompleteRegistration(const std::vector<std::string>* subfolders) {
  auto completion = std::make_unique<Completion>();
  completion->listed = subfolders != nullptr;
  if (subfolders) completion->subfolders = *subfolders;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!current_ || names_path_.empty()) return;
  completion->path = names_path_;
  completion->recursive = names_recursive_;
  completion->since = names_since_;
  names_path_.clear();
  completion_ = std::move(completion);
  current_->Wake();
}

void ChangeWatcher::WaitUntilCompleted() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [this] { return stopping_ || (!completion_ && !completing_); });
}

void ChangeWatcher::Install(platform::FolderWatch* watch, int32_t mask) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    mask_.store(mask);
    if (current_) {
      current_->Wake();
      retired_.push_back(current_);
    }
    current_ = watch;
    installed_at_ = CurrentClock().SystemTime();
    registration_id_ = watch ? gNextRegistration.fetch_add(1) : 0;
  }
  cond_.notify_all();
  ChangeWatchHub::Get().Wake();
}

ChangeWatcher* ChangeWatchers::StartWatcher(ChangeWatcher::Callback callback) {
  auto* w = new ChangeWatcher;
  w->callback_ = std::move(callback);
  return w;
}

void ChangeWatchers::Add(ChangeWatcher* watcher) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watchers_.AddItem(watcher);
  }
  ChangeWatchHub::Get().Join(watcher);
}

ChangeWatcher* ChangeWatchers::Watch(const char* path, bool recursive,
                                     ChangeWatcher::Callback callback, int32_t mask,
                                     const std::vector<std::string>* subfolders) {
  ChangeWatcher* w = StartWatcher(std::move(callback));
  w->Register(path, recursive, mask, subfolders);
  Add(w);
  return w;
}

ChangeWatcher* ChangeWatchers::WatchNames(const char* path, bool recursive,
                                          ChangeWatcher::Callback callback, int32_t mask) {
  ChangeWatcher* w = StartWatcher(std::move(callback));
  w->RegisterNames(path, recursive, mask);
  Add(w);
  return w;
}

void ChangeWatchers::Destroy(ChangeWatcher* w) {
  if (w->OnOwnThread()) {
    std::lock_guard<std::mutex> lock(w->mutex_);
    w->self_delete_ = true;
    w->stopping_ = true;
    return;
  }
  delete w;
}

void ChangeWatchers::Unwatch(ChangeWatcher* watcher) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!watchers_.HasItem(watcher)) return;
    watchers_.RemoveItem(watcher);
  }
  Destroy(watcher);
}

int32_t ChangeWatchers::CountWatchers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return watchers_.CountItems();
}

ChangeWatchers::~ChangeWatchers() {
  // Taken out of the set first: a callback that unwatches while its watcher
  // is being joined must find the set free, not wait on it.
  TList<ChangeWatcher> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    doomed = watchers_;
    watchers_.MakeEmpty();
  }
  for (int32_t i = 0; i < doomed.CountItems(); ++i) Destroy(doomed.ItemAt(i));
}

namespace {
const char* const kEventNames[19] = {
    "RENAMEITEM",    "CREATE",       "DELETE",       "MKDIR",      "RMDIR",
    "MEDIAINSERTED", "MEDIAREMOVED", "DRIVEREMOVED", "DRIVEADD",   "NETSHARE",
    "NETUNSHARE",    "ATTRIBUTES",   "UPDATEDIR",    "UPDATEITEM", "SERVERDISCONNECT",
    "UPDATEIMAGE",   "DRIVEADDGUI",  "RENAMEFOLDER", "FREESPACE"};
}  // namespace

PString ChangeEventName(int32_t mask) {
  PString text;
  for (int bit = 0; bit < 19; ++bit) {
    if (mask & (1 << bit)) {
      text += kEventNames[bit];
      text += " ";
    }
  }
  return text;
}

PString ChangeEventConstantName(int32_t value) {
  for (int bit = 0; bit < 19; ++bit) {
    // The published table has no constant for 0x8000.
    if (value == (1 << bit) && bit != 15)
      return PString((std::string("SHCNE_") + kEventNames[bit]).c_str());
  }
  return PString();
}
