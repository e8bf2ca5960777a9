#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Mounts.h"

namespace platform {

enum : uint32_t {
  kWatchCreated = 0x1,        // path
  kWatchDeleted = 0x2,        // path; also the watched folder itself, removed or moved away
  kWatchRenamed = 0x4,        // path (old), new_path
  kWatchAttributes = 0x8,     // path
  kWatchWritten = 0x10,       // path: a file opened for writing was closed
  kWatchOverflow = 0x20,      // path (the watched root): events were lost; read the folder again
  kWatchMountAdded = 0x40,    // path: the new mount point
  kWatchMountRemoved = 0x80,  // path: the mount point that went away
  // Moves between two watches of the program, told by each side: path is
  // where the item was, new_path where it is now.
  kWatchMovedAway = 0x100,  // from this watch into another
  kWatchMovedHere = 0x200,  // into this watch from another
  // path: a folder of the tree whose names changed after the time given to
  // BeginTree and before its own watch was added; read it again.
  kWatchChangedBefore = 0x400,
};

struct WatchEvent {
  uint32_t kind = 0;
  bool folder = false;  // the item is a folder
  std::string path;
  std::string new_path;
  bool watched_root = false;  // the event is of the watched folder itself
  // Moves (renamed, moved away or here): the number the system gives the
  // two halves of one move, the same in every watch that sees it; else 0.
  uint32_t cookie = 0;
};

// A watch of one folder or a whole tree (one system watch per folder, all
// of the process's in one inotify instance), optionally with the mount
// table. Links are never followed into. The halves of a move are paired
// within the watch and, through a table shared by every watch of the
// program, between watches: a move from one watched folder into another is
// told as such on both sides, never as a delete and a create.
// Threads: Watch/WatchMountTable before waiting; Wait (or Take) on one
// thread at a time; Wake from any thread (it makes every later Wait return
// at once).
class FolderWatch {
 public:
  FolderWatch();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // 0 or -errno. A recursive watch also follows folders made later. With
  // `subfolders` (the names of the folder's subfolders, links excluded, from
  // a listing just read) a recursive watch takes those instead of reading
  // the folder again; their own trees are still read.
  int Watch(const std::string& path, bool recursive,
            const std::vector<std::string>* subfolders = nullptr);
  // As Watch, but only the folder itself is watched on return; its
  // subfolders' watches are added by AddTreeSlice, a few at a time, so the
  // thread adding them can let others run in between. A folder of the tree
  // found changed since `changed_since` (the coarse real-time clock's
  // nanoseconds, as file systems stamp times; 0: not checked) when its watch
  // is added is reported as kWatchChangedBefore.
  int BeginTree(const std::string& path, bool recursive,
                const std::vector<std::string>* subfolders, int64_t changed_since);
  // Adds the watches of queued folders until about `budget` items were read
  // (a folder counts one, each of its items one); true while some remain.
  bool AddTreeSlice(std::vector<WatchEvent>* out, int32_t budget);
  bool TreePending() const { return !queued_.empty(); }
  // What arrived so far, without waiting: the count appended (or, when all
  // that was read waits behind half a move, the count read), -ECANCELED
  // after a Wake, or -errno. Halves of moves, and what came after them,
  // wait for Wait.
  // `mounts_changed` as for Take.
  int Poll(std::vector<WatchEvent>* out, bool mounts_changed = false);
  // Watches only the names in the folder (items made, removed, renamed),
  // which costs the same whatever the folder holds; Watch on the same path
  // later adds the items' own changes and the subfolders. 0 or -errno.
  int WatchNames(const std::string& path, bool recursive);
  // Reports mount points that come and go; 0 or -errno.
  int WatchMountTable();

  // Blocks until events arrive and appends them (returns their count, 0 is
  // possible), or until Wake: then -ECANCELED. Other failures: -errno.
  int Wait(std::vector<WatchEvent>* out);
  void Wake();
  // Ends the effect of the Wakes so far: Wait blocks again.
  void ClearWake();
  // What one Wait would return, without blocking, for a thread that waits on
  // many watches (FolderWatchSet): -ECANCELED after a Wake, -errno, else the
  // count appended. 0 with nothing appended while nothing came, or while
  // half a move waits for its other half and nothing came before it; what
  // was read after that half is kept for a later call, so events come out
  // in the order they happened.
  // `mounts_changed`: the set saw the mount table change for this watch
  // (the system tells that once, to whoever polls first).
  int Take(std::vector<WatchEvent>* out, bool mounts_changed = false);
  // Tells every half of a move still waiting alone now, at its place, and
  // appends all that was held; the count appended. For a watch catching up
  // after a loss: what it read before the loss is told is told with it.
  int Settle(std::vector<WatchEvent>* out);

  int WatchCount() const { return int(paths_.size()); }

 private:
  friend class FolderWatchSet;
  struct Pending {
    uint32_t cookie;
    bool folder;
    std::string path;
    bool arrived = false;  // the second half (moved to), its first not seen here
    size_t slot = 0;       // its place in held_, an event of kind 0 until told
  };

  void SetRoot(const std::string& path, bool recursive);
  int AddOne(const std::string& path, uint32_t mask);
  void AddTree(const std::string& path, std::vector<WatchEvent>* found, int depth);
  // Adds one queued folder's watch and queues its subfolders; the items read.
  // `out` (may be null) takes the folder when it changed before its watch.
  int32_t AddQueued(std::vector<WatchEvent>* out);
  void DropTree(const std::string& path);
  void RenameTree(const std::string& from, const std::string& to);
  // Reads what the system queued for this watch into held_; the events read.
  int ReadEvents();
  // Tells every waiting half alone, each at its place in held_.
  void FlushPending();
  // Moves what held_ holds before the first half still waiting to `out`;
  // the count moved.
  int HandSettled(std::vector<WatchEvent>* out);
  void CheckMounts(std::vector<WatchEvent>* out);

  int events_fd_ = -1;  // readable while the shared instance holds events for this watch
  int wake_fd_ = -1;
  int mount_fd_ = -1;
  bool recursive_ = false;
  std::string root_;
  std::unordered_map<int, std::string> paths_;  // watch descriptor -> folder path
  std::vector<Pending> pending_;                // moves whose other half has not come yet
  std::vector<std::string> mounts_;             // mount points last seen
  struct Queued {
    std::string path;
    int depth;
  };
  std::vector<Queued> queued_;  // folders of the tree whose watch is still to come
  int64_t changed_since_ = 0;
  // Read and not yet told, in the order it happened: what came after half
  // of a move waits for that half to be paired or told alone.
  std::vector<WatchEvent> held_;
  int64_t pair_due_ = 0;  // steady nanoseconds: when a waiting half is told alone
};

// Waits on several watches at once, on one thread. Add copies what it needs
// from a watch, so a watch may be destroyed (by whoever then calls Wake)
// while Wait runs. Add and Wait on one thread; Wake from any.
class FolderWatchSet {
 public:
  FolderWatchSet();
  ~FolderWatchSet();
  FolderWatchSet(const FolderWatchSet&) = delete;
  FolderWatchSet& operator=(const FolderWatchSet&) = delete;

  // Forgets the watches added.
  void Clear();
  // Adds a watch; `ready` makes Wait return at once with it among the ready.
  void Add(const FolderWatch& watch, bool ready = false);
  // Blocks until one of the watches has something for Take (events, its
  // Wake, a half of a move due), or until Wake (then `ready` may stay
  // empty); `ready` gets the indices of the watches that have, `mounts`
  // those of them whose mount table changed. 0 or -errno.
  int Wait(std::vector<int>* ready, std::vector<int>* mounts);
  void Wake();

 private:
  struct Descriptor {
    int fd;
    short events;
    int watch;
  };
  std::vector<Descriptor> fds_;
  std::vector<int> ready_now_;
  // Watches with half a move waiting, and when it is told alone (steady
  // nanoseconds).
  std::vector<std::pair<int, int64_t>> dues_;
  int count_ = 0;
  int wake_fd_ = -1;
};

// Now on the clock file systems stamp times with (coarse real time), in
// nanoseconds since 1970.
int64_t CoarseNowNanos();

}  // namespace platform
