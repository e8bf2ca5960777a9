#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/support/PString.h"
#include "framework/support/TList.h"

class ChangeWatchHub;
namespace platform {
class FolderWatch;
struct WatchEvent;
}  // namespace platform

// Change events; the values are those the rest of the program stores and
// compares.
enum : int32_t {
  kChangeRenameItem = 0x1,
  kChangeCreate = 0x2,
  kChangeDelete = 0x4,
  kChangeMakeFolder = 0x8,
  kChangeRemoveFolder = 0x10,
  kChangeMediaInserted = 0x20,
  kChangeMediaRemoved = 0x40,
  kChangeDriveRemoved = 0x80,
  kChangeDriveAdded = 0x100,
  kChangeNetShare = 0x200,
  kChangeNetUnshare = 0x400,
  kChangeAttributes = 0x800,
  kChangeUpdateFolder = 0x1000,
  kChangeUpdateItem = 0x2000,
  kChangeServerDisconnect = 0x4000,
  kChangeUpdateImage = 0x8000,
  kChangeDriveAddGui = 0x10000,
  kChangeRenameFolder = 0x20000,
  kChangeFreeSpace = 0x40000,
};
// What a browser tab watches, and what its drive watcher watches.
constexpr int32_t kFolderChangeMask = 522271;  // 0x7F81F
constexpr int32_t kDriveChangeMask = 480;      // 0x1E0
// Never delivered, whatever the mask.
constexpr int32_t kUndeliveredChanges = 0xC05C000;

// Watches one folder (or tree, or the drives) and calls its callback with
// the event and the paths concerned (UTF-8; the second only for renames, the
// new path). Every watcher of the process is served by one thread, "watcher
// window", that waits on all of them; while a callback runs, another thread
// of that name waits for the other watchers, so a callback that blocks holds
// back its own watcher only. One watcher's events come one at a time and in
// order. Destroying a watcher waits for a callback of it in flight, so no
// callback runs after the destructor returns. Owned by a ChangeWatchers set.
class ChangeWatcher {
 public:
  using Callback = std::function<void(int32_t event, const PString& first, const PString& second)>;

  ChangeWatcher();
  virtual ~ChangeWatcher();
  ChangeWatcher(const ChangeWatcher&) = delete;
  ChangeWatcher& operator=(const ChangeWatcher&) = delete;

  // Starts watching (replacing an earlier registration). Null = the user's
  // home folder (top level only); "#trash" = the trash's files folder. With
  // only drive events in the mask, just the mount table is watched. A path
  // that cannot be watched leaves the watcher silent (registration id 0).
  // `subfolders`: the folder's subfolder names from a listing just read,
  // so that a recursive watch need not read a large folder a second time.
  void Register(const char* path, bool recursive, int32_t mask,
                const std::vector<std::string>* subfolders = nullptr);
  // As Register for a folder's path, but only the names in the folder are
  // watched on return, which is quick for any folder: a folder about to be
  // listed is watched before it is read, so that no item made, removed or
  // renamed meanwhile goes unseen. CompleteRegistration adds the rest.
  void RegisterNames(const char* path, bool recursive, int32_t mask);
  // Has the watcher's thread add what RegisterNames left out (the items'
  // own changes, the subfolders; `subfolders` as for Register) while the
  // caller goes on. The subfolders' watches come in slices, with the events
  // that arrived meanwhile delivered and the processor offered to other
  // threads between them; a subfolder whose names changed after
  // RegisterNames and before its own watch is told as kChangeUpdateFolder
  // of its path. Without an earlier RegisterNames, nothing.
  void CompleteRegistration(const std::vector<std::string>* subfolders);
  // Returns once no completion is waiting or being made.
  void WaitUntilCompleted();
  // Calls the callback, when there is one.
  virtual void OnChange(int32_t event, const PString& first, const PString& second);

  // Told of every rename a watcher could pair (the old and the new path),
  // on the watcher's thread, before its own callback: the folder store's
  // records follow renames made outside the program. A rename is told as
  // it came once, by the first watcher to read it, however many watch its
  // folders (two tabs of one folder, a tab of its parent), and no watcher
  // goes past it until it was told; read behind a loss, it is told by each
  // watcher that reads it so, and once one of them answers that the check
  // after the loss judges it, no watcher that reads it as it came tells it
  // again (it would undo what the check put right). Null stops it.
  // `behind`: read after the watch lost events and before the overflow
  // observer is told of that loss, so that the disk may already show what
  // happened after it (a swap of two names through a third shows as the
  // names swapped, not as three renames in turn). Returns, for a rename
  // read behind, whether what follows the loss judges it; false leaves it
  // to a watcher that reads it as it came. Not asked otherwise.
  using RenameObserver = std::function<bool(const PString& from, const PString& to, bool behind)>;
  static void SetRenameObserver(RenameObserver observer);
  // Told, likewise, of every item a watcher saw go with no move of it seen
  // (deleted, or moved where no watcher of the program looks): the folder
  // store's record of it goes, so no later item of that name takes its tags.
  // `behind` as for renames.
  using GoneObserver = std::function<void(const PString& path, bool behind)>;
  static void SetGoneObserver(GoneObserver observer);
  // Told, likewise, of every item a watcher saw made (or moved in from
  // where no watcher of the program looks); `behind` as for renames.
  using ArrivalObserver = std::function<void(const PString& path, bool behind)>;
  static void SetArrivalObserver(ArrivalObserver observer);
  // Told when a watch lost events (the watched root's path): what it did
  // not tell must be read from the disk. Told once the events read after
  // the loss are told (the queue found empty), just before the loss is
  // delivered to the callback as kChangeUpdateFolder. `complete_until`: the
  // last moment (the framework clock's system time) the watch was known to
  // have lost nothing, when it last found its queue read to the end with no
  // loss in it; what was in the watched folders then was current.
  using OverflowObserver = std::function<void(const PString& root, int64_t complete_until)>;
  static void SetOverflowObserver(OverflowObserver observer);
  // For tests: called on a watcher's thread as soon as it reads that its
  // watch lost events, before anything read after the loss is told, so that
  // a test may change files just then. Null stops it.
  using LossHook = std::function<void(const PString& root)>;
  static void SetLossHookForTesting(LossHook hook);

  uint32_t RegistrationId() const { return registration_id_.load(); }

 private:
  friend class ChangeWatchers;
  friend class ChangeWatchHub;
  // What RegisterNames left for the watcher's thread.
  struct Completion {
    std::string path;
    bool recursive = false;
    bool listed = false;  // `subfolders` came from a listing
    std::vector<std::string> subfolders;
    int64_t since = 0;  // when the names' watch began (platform::CoarseNowNanos)
  };

  void Install(platform::FolderWatch* watch, int32_t mask);
  // Frees the replaced watches; the watch to wait on (null: none), and in
  // `now` whether a step is due without waiting. While no step runs.
  platform::FolderWatch* Tidy(bool* now);
  // What the watch has now (events, a completion asked for, a slice of a
  // tree's watches) is done and told; never waits for the watch. On one
  // serving thread at a time.
  // `mounts_changed`: as for FolderWatch::Take.
  void Step(std::vector<platform::WatchEvent>* events, bool mounts_changed);
  // Ends the completion once the watch's tree is all added (or the watch
  // was replaced), and wakes who waits for it. On the serving thread.
  void FinishCompletion(platform::FolderWatch* watch);
  void Deliver(int32_t event, const char* first, const char* second);
  // The observers and the callback, event by event; a loss only marks the
  // watcher behind. False when the watch was replaced or is stopping.
  bool Tell(platform::FolderWatch* watch, const std::vector<platform::WatchEvent>& events);
  // Once behind: what is queued still is read and told, then the loss.
  void CatchUp(platform::FolderWatch* watch);
  // The rename, gone and arrival observers, before the event is delivered.
  static void TellObservers(const platform::WatchEvent& e, bool behind);
  // True on the thread running this watcher's step (its callback).
  bool OnOwnThread() const;

  std::atomic<uint32_t> registration_id_{0};
  Callback callback_;
  std::atomic<int32_t> mask_{0};    // set by Register, read by the serving thread
  std::atomic<int32_t> server_{0};  // the thread running a step of it; 0: none
  // Guarded by the hub's lock: served by the hub, a step running.
  bool joined_ = false;
  bool busy_ = false;
  bool mounts_changed_ = false;  // seen by the hub's wait, not yet told
  std::mutex mutex_;
  std::condition_variable cond_;
  bool stopping_ = false;
  bool self_delete_ = false;
  platform::FolderWatch* current_ = nullptr;     // guarded by mutex_
  std::string names_path_;                       // guarded by mutex_: of RegisterNames
  bool names_recursive_ = false;                 // guarded by mutex_
  int64_t names_since_ = 0;                      // guarded by mutex_
  std::unique_ptr<Completion> completion_;       // guarded by mutex_
  bool completing_ = false;                      // guarded by mutex_
  platform::FolderWatch* slicing_ = nullptr;     // the watch whose tree is being added
  std::vector<platform::FolderWatch*> retired_;  // guarded by mutex_: replaced, freed by Tidy
  // Steps only: a loss read and not yet told (the root it names), and the
  // last moment the watch was known to have lost nothing.
  bool behind_ = false;
  std::string lost_root_;
  int64_t complete_until_ = 0;
  uint32_t timed_ = 0;        // the registration complete_until_ is of
  int64_t installed_at_ = 0;  // guarded by mutex_: when current_ was set
};

// The watchers of one owner (a browser window, the file index).
class ChangeWatchers {
 public:
  ChangeWatchers() = default;
  ~ChangeWatchers();
  ChangeWatchers(const ChangeWatchers&) = delete;
  ChangeWatchers& operator=(const ChangeWatchers&) = delete;

  // Returns once the watch is registered: what happens from then on is told.
  ChangeWatcher* Watch(const char* path, bool recursive, ChangeWatcher::Callback callback,
                       int32_t mask, const std::vector<std::string>* subfolders = nullptr);
  // Returns once the names in the folder are watched (see
  // ChangeWatcher::RegisterNames).
  ChangeWatcher* WatchNames(const char* path, bool recursive, ChangeWatcher::Callback callback,
                            int32_t mask);
  // Stops and deletes the watcher; one not in the set is left alone.
  void Unwatch(ChangeWatcher* watcher);
  int32_t CountWatchers();

 private:
  static void Destroy(ChangeWatcher* watcher);
  static ChangeWatcher* StartWatcher(ChangeWatcher::Callback callback);
  void Add(ChangeWatcher* watcher);
  std::mutex mutex_;
  TList<ChangeWatcher> watchers_;
};

// "CREATE DELETE " for 0x6: the name of each set bit followed by a blank.
PString ChangeEventName(int32_t mask);
// "SHCNE_RENAMEITEM" for 0x1; empty for a value that is no single event.
PString ChangeEventConstantName(int32_t value);
// The folder that holds the trash's files ($XDG_DATA_HOME/Trash/files).
PString TrashFilesFolder();
