#include "platform/FolderWatch.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/FileSystem.h"
#include "platform/PlatformThread.h"

namespace platform {

namespace {

constexpr uint32_t kNamesMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                IN_EXCL_UNLINK;
// The items' own changes make the system mark every item of the folder it
// holds in memory when the watch is added: for a large folder, far longer
// than the names alone.
constexpr uint32_t kMask = kNamesMask | IN_ATTRIB | IN_CLOSE_WRITE;
// How long the second half of a move may lag behind the first.
constexpr int kMovePairMs = 250;
// Deeper trees are watched down to here only; inotify paths stay short enough.
constexpr int kMaxDepth = 256;

bool Under(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

std::string Join(const std::string& folder, const char* name) {
  std::string p = folder;
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

std::vector<std::string> MountPoints() {
  std::vector<MountEntry> table;
  std::vector<std::string> points;
  if (ReadMountTable(&table) == 0)
    for (auto& e : table) points.push_back(e.mount_point);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

// The halves of the moves every watch of the program has seen lately, by
// the cookie the kernel gives both halves of one rename.
class SharedMoves {
 public:
  static SharedMoves& Get() {
    static SharedMoves* moves = new SharedMoves;  // outlives every watch thread
    return *moves;
  }
  void Left(uint32_t cookie, const std::string& path) { Note(cookie, path, true); }
  void Arrived(uint32_t cookie, const std::string& path) { Note(cookie, path, false); }
  // The other half of a move, when a watch has seen it.
  bool WhereFrom(uint32_t cookie, std::string* path) { return Find(cookie, path, true); }
  bool WhereTo(uint32_t cookie, std::string* path) { return Find(cookie, path, false); }

 private:
  struct Halves {
    std::string from, to;
    std::chrono::steady_clock::time_point seen;
  };
  void Note(uint32_t cookie, const std::string& path, bool from) {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // A half is asked for within moments of the other; old ones go, oldest
    // first (a walk of the whole table at each half would make a mass move
    // quadratic).
    while (!seen_order_.empty() && now - seen_order_.front().second > std::chrono::seconds(10)) {
      auto it = halves_.find(seen_order_.front().first);
      if (it != halves_.end() && it->second.seen == seen_order_.front().second) halves_.erase(it);
      seen_order_.pop_front();
    }
    Halves& h = halves_[cookie];
    (from ? h.from : h.to) = path;
    h.seen = now;
    seen_order_.emplace_back(cookie, now);
  }
  bool Find(uint32_t cookie, std::string* path, bool from) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = halves_.find(cookie);
    if (it == halves_.end()) return false;
    const std::string& half = from ? it->second.from : it->second.to;
    if (half.empty()) return false;
    *path = half;
    return true;
  }
  std::mutex mutex_;
  std::unordered_map<uint32_t, Halves> halves_;
  std::deque<std::pair<uint32_t, std::chrono::steady_clock::time_point>> seen_order_;
};

// The system allows each user a few inotify instances (128 by default)
// across all their programs: a file manager with many tabs and windows,
// beside the desktop's other programs, would run out, and a watch without
// one is silent. So the process has one, and each watch is handed what
// came for its own folders, in its own box, read when it reads. A watch
// whose box fills while it is held back loses what follows (told as lost),
// as it would with an instance of its own; the others go on.
class SharedInotify {
 public:
  struct Event {
    int wd;
    uint32_t mask;
    uint32_t cookie;
    std::string name;
  };

  static SharedInotify& Get() {
    static SharedInotify* shared = new SharedInotify;  // outlives every watch thread
    return *shared;
  }

  // Watches `path` for `owner`, whose box is signalled through `signal` (an
  // eventfd, readable while the box holds something). The descriptor, or
  // -errno. A folder watched already by this owner keeps its descriptor
  // and takes the new mask; one watched by others keeps theirs too.
  int Add(const FolderWatch* owner, int signal, const std::string& path, uint32_t mask) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (fd_ < 0) {
      fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (fd_ < 0) return -errno;
      if (!StartReader()) {
        CloseFd(fd_);
        fd_ = -1;
        return -EAGAIN;
      }
    }
    // The system's mask is every owner's together; each owner is handed
    // only what its own asks for.
    const int wd = inotify_add_watch(fd_, path.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) return -errno;
    std::vector<Owner>& owners = owners_[wd];
    auto it = std::find_if(owners.begin(), owners.end(),
                           [&](const Owner& o) { return o.watch == owner; });
    if (it != owners.end())
      it->mask = mask;
    else
      owners.push_back(Owner{owner, mask});
    boxes_[owner].signal = signal;
    return wd;
  }

  void Remove(const FolderWatch* owner, int wd) {
    std::lock_guard<std::mutex> hold(mutex_);
    RemoveLocked(owner, wd);
  }

  // The owner's watches (every descriptor it was given and still holds)
  // go, and its box.
  void Forget(const FolderWatch* owner, const std::unordered_map<int, std::string>& wds) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& [wd, path] : wds) RemoveLocked(owner, wd);
    boxes_.erase(owner);
  }

  // Reads all the system has queued into the boxes, then hands over the
  // owner's: what came for it up to now. The count, or -errno.
  int Take(const FolderWatch* owner, std::vector<Event>* out) {
    std::lock_guard<std::mutex> hold(mutex_);
    const int r = DrainLocked();
    auto box = boxes_.find(owner);
    if (box == boxes_.end()) return r;
    out->swap(box->second.events);
    box->second.events.clear();
    box->second.lost = false;
    uint64_t count;
    (void)!read(box->second.signal, &count, sizeof count);
    return r < 0 ? r : int(out->size());
  }

 private:
  struct Owner {
    const FolderWatch* watch;
    uint32_t mask;
  };
  struct Box {
    int signal = -1;
    std::vector<Event> events;
    bool lost = false;  // full: what comes is dropped until it is read
  };

  SharedInotify() {
    int queue = 0;
    if (FILE* f = fopen("/proc/sys/fs/inotify/max_queued_events", "re")) {
      if (fscanf(f, "%d", &queue) != 1) queue = 0;
      fclose(f);
    }
    // As much as an instance of its own would hold, within reason.
    if (queue > 0) limit_ = std::min<size_t>(size_t(queue), kMostBoxedEvents);
  }

  // What the system queues for the process is read as it comes, at the
  // process's normal priority, into the boxes: the watches' threads run at
  // the lowest, and a burst in one folder read late would fill the queue
  // the system keeps for the whole process and make every watch lose. So
  // only the box of a watch held back fills. Under mutex_; false when no
  // thread can be made.
  bool StartReader() {
    // A thread that takes no signal: they stay with the threads that wait
    // for them.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    bool started = true;
    try {
      std::thread([this, fd = fd_] { Read(fd); }).detach();
    } catch (const std::system_error&) {
      started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
  }

  // The instance is never closed once read here.
  void Read(int fd) {
    PlatformSetThreadName("watch queue");
    // It has the priority of the thread that added the first watch: one
    // registering a watch, at the normal priority. Where that was lower,
    // it is raised back where the system lets it.
    PlatformSetThreadNice(PlatformProcessNice());
    for (;;) {
      struct pollfd readable = {fd, POLLIN, 0};
      if (poll(&readable, 1, -1) < 0) continue;  // interrupted
      std::lock_guard<std::mutex> hold(mutex_);
      DrainLocked();
    }
  }

  void RemoveLocked(const FolderWatch* owner, int wd) {
    auto it = owners_.find(wd);
    if (it == owners_.end()) return;  // gone already (its folder went)
    std::vector<Owner>& owners = it->second;
    owners.erase(std::remove_if(owners.begin(), owners.end(),
                                [&](const Owner& o) { return o.watch == owner; }),
                 owners.end());
    if (!owners.empty()) return;
    owners_.erase(it);
    inotify_rm_watch(fd_, wd);
  }

  void Signal(Box& box) {
    uint64_t one = 1;
    if (box.signal >= 0) (void)!write(box.signal, &one, sizeof one);
  }

  void Put(Box& box, const struct inotify_event& ev) {
    if (box.lost) return;
    if (box.events.size() >= limit_) {
      box.events.push_back(Event{-1, IN_Q_OVERFLOW, 0, {}});
      box.lost = true;
      return;
    }
    const char* name = ev.len ? ev.name : "";
    // The system folds a change into the one queued just before it when
    // they are alike; so does a box.
    if (!box.events.empty()) {
      const Event& last = box.events.back();
      if (last.wd == ev.wd && last.mask == ev.mask && last.cookie == ev.cookie && last.name == name)
        return;
    }
    if (box.events.empty()) Signal(box);
    box.events.push_back(Event{ev.wd, ev.mask, ev.cookie, name});
  }

  int DrainLocked() {
    if (fd_ < 0) return 0;
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN ? 0 : -errno;
      }
      for (ssize_t pos = 0; pos < n;) {
        const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + pos);
        pos += ssize_t(sizeof(struct inotify_event) + ev->len);
        if (ev->mask & IN_Q_OVERFLOW) {
          // The process's queue overflowed: every watch may have lost.
          for (auto& [owner, box] : boxes_) {
            if (!box.events.empty() && (box.events.back().mask & IN_Q_OVERFLOW)) continue;
            if (box.events.empty()) Signal(box);
            box.events.push_back(Event{-1, IN_Q_OVERFLOW, 0, {}});
          }
          continue;
        }
        auto it = owners_.find(ev->wd);
        if (it == owners_.end()) continue;  // dropped meanwhile
        for (const Owner& o : it->second) {
          if (!(ev->mask & ((o.mask & IN_ALL_EVENTS) | IN_IGNORED | IN_UNMOUNT))) continue;
          auto box = boxes_.find(o.watch);
          if (box != boxes_.end()) Put(box->second, *ev);
        }
        // The system ended the watch (its folder went): for every owner.
        if (ev->mask & IN_IGNORED) owners_.erase(it);
      }
    }
  }

  // Each event kept costs about 48 bytes and its name.
  static constexpr size_t kMostBoxedEvents = size_t(1) << 20;

  std::mutex mutex_;
  int fd_ = -1;
  size_t limit_ = 16384;
  std::unordered_map<int, std::vector<Owner>> owners_;  // by watch descriptor
  std::unordered_map<const FolderWatch*, Box> boxes_;
};

}  // namespace

FolderWatch::FolderWatch() {
  events_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

FolderWatch::~FolderWatch() {
  SharedInotify::Get().Forget(this, paths_);
  CloseFd(events_fd_);
  CloseFd(wake_fd_);
  CloseFd(mount_fd_);
}

int FolderWatch::AddOne(const std::string& path, uint32_t mask) {
  const int wd = SharedInotify::Get().Add(this, events_fd_, path, mask);
  if (wd < 0) return wd;
  paths_[wd] = path;
  return wd;
}

namespace {

// Hands each item of the open folder `fd` (at `path`) to `take`, with its
// path and whether it is a folder (links are not followed); the items read.
template <typename Take>
int32_t ForEachItem(int fd, const std::string& path, Take take) {
  FolderReader reader(fd);
  const char* name;
  size_t len;
  uint8_t type;
  int32_t read = 0;
  while (reader.Next(&name, &len, &type) > 0) {
    ++read;
    bool is_folder = type == kEntryDir;
    if (type == kEntryUnknown) {
      FileStat st;
      is_folder = StatAt(fd, name, &st) == 0 && (st.mode & 0170000) == 0040000;
    }
    take(Join(path, name), is_folder);
  }
  return read;
}

}  // namespace

void FolderWatch::AddTree(const std::string& path, std::vector<WatchEvent>* found, int depth) {
  if (AddOne(path, kMask) < 0 || depth >= kMaxDepth) return;
  int fd = OpenFolder(path.c_str());
  if (fd < 0) return;
  std::vector<std::string> folders;
  ForEachItem(fd, path, [&](std::string child, bool is_folder) {
    // Items that appeared in a new folder before its watch existed.
    if (found) found->push_back(WatchEvent{kWatchCreated, is_folder, child, {}});
    if (is_folder) folders.push_back(std::move(child));
  });
  CloseFd(fd);
  for (const auto& f : folders) AddTree(f, found, depth + 1);
}

void FolderWatch::DropTree(const std::string& path) {
  for (auto it = paths_.begin(); it != paths_.end();) {
    if (it->second == path || Under(it->second, path)) {
      SharedInotify::Get().Remove(this, it->first);
      it = paths_.erase(it);
    } else {
      ++it;
    }
  }
}

void FolderWatch::RenameTree(const std::string& from, const std::string& to) {
  auto rename = [&](std::string& p) {
    if (p == from)
      p = to;
    else if (Under(p, from))
      p = to + p.substr(from.size());
  };
  for (auto& [wd, p] : paths_) rename(p);
  // Folders whose watch is still to come are found where they went.
  for (Queued& q : queued_) rename(q.path);
}

void FolderWatch::SetRoot(const std::string& path, bool recursive) {
  root_ = path;
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  recursive_ = recursive;
}

int FolderWatch::WatchNames(const std::string& path, bool recursive) {
  if (events_fd_ < 0 || wake_fd_ < 0) return -EMFILE;
  SetRoot(path, recursive);
  int r = AddOne(root_, kNamesMask);
  return r < 0 ? r : 0;
}

int FolderWatch::Watch(const std::string& path, bool recursive,
                       const std::vector<std::string>* subfolders) {
  const int r = BeginTree(path, recursive, subfolders, 0);
  while (r == 0 && AddTreeSlice(nullptr, INT32_MAX)) {
  }
  return r;
}

int FolderWatch::BeginTree(const std::string& path, bool recursive,
                           const std::vector<std::string>* subfolders, int64_t changed_since) {
  if (events_fd_ < 0 || wake_fd_ < 0) return -EMFILE;
  SetRoot(path, recursive);
  queued_.clear();
  changed_since_ = changed_since;
  const int r = AddOne(root_, kMask);
  if (r < 0) return r;
  if (!recursive) return 0;
  if (!subfolders) {
    // The folder itself is read again for its subfolders (its own watch
    // is in place: counted as already added).
    queued_.push_back(Queued{root_, 0});
    return 0;
  }
  for (const auto& name : *subfolders) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      continue;
    queued_.push_back(Queued{Join(root_, name.c_str()), 1});
  }
  // Taken from the back: the listing's first names first.
  std::reverse(queued_.begin(), queued_.end());
  return 0;
}

int32_t FolderWatch::AddQueued(std::vector<WatchEvent>* out) {
  Queued folder = std::move(queued_.back());
  queued_.pop_back();
  if (folder.depth > 0 && AddOne(folder.path, kMask) < 0) return 1;
  if (folder.depth >= kMaxDepth) return 1;
  const int fd = OpenFolder(folder.path.c_str());
  if (fd < 0) return 1;
  if (out && changed_since_ > 0 && folder.depth > 0) {
    // Names made, removed or renamed before the watch was added are told by
    // the folder's time alone: it is read again where it changed since.
    FileStat st;
    if (StatFd(fd, &st) == 0 &&
        st.modified.seconds * 1'000'000'000 + st.modified.nanoseconds >= changed_since_)
      out->push_back(WatchEvent{kWatchChangedBefore, true, folder.path, {}});
  }
  const int32_t read = ForEachItem(fd, folder.path, [&](std::string child, bool is_folder) {
    if (is_folder) queued_.push_back(Queued{std::move(child), folder.depth + 1});
  });
  CloseFd(fd);
  return 1 + read;
}

bool FolderWatch::AddTreeSlice(std::vector<WatchEvent>* out, int32_t budget) {
  int32_t spent = 0;
  while (!queued_.empty() && spent < budget) spent += AddQueued(out);
  return !queued_.empty();
}

int FolderWatch::Poll(std::vector<WatchEvent>* out, bool mounts_changed) {
  if (events_fd_ < 0 || wake_fd_ < 0) return -EBADF;
  // What Take kept comes first; what waits behind half a move stays.
  if (mounts_changed && mount_fd_ >= 0) CheckMounts(&held_);
  struct pollfd wake = {wake_fd_, POLLIN, 0};
  const int r = poll(&wake, 1, 0);
  if (r < 0) {
    const int error = errno;
    const int handed = HandSettled(out);
    return error == EINTR ? handed : -error;
  }
  if (wake.revents) {
    const int handed = HandSettled(out);
    return handed ? handed : -ECANCELED;
  }
  // The shared instance may hold ours unread whoever polled it.
  const int n = ReadEvents();
  const int handed = HandSettled(out);
  if (n < 0) return n;
  return std::max(handed, n);
}

int64_t CoarseNowNanos() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int FolderWatch::WatchMountTable() {
  if (mount_fd_ >= 0) return 0;
  mount_fd_ = OpenMountTableMonitor();
  if (mount_fd_ < 0) return mount_fd_;
  mounts_ = MountPoints();
  return 0;
}

void FolderWatch::Wake() {
  uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof one);
}

void FolderWatch::ClearWake() {
  uint64_t count;
  if (wake_fd_ >= 0) (void)!read(wake_fd_, &count, sizeof count);
}

void FolderWatch::FlushPending() {
  SharedMoves& moves = SharedMoves::Get();
  // A loss read while halves waited comes before them: their other halves
  // may be among what was lost, so they are told as read behind it.
  const auto first_half =
      std::find_if(held_.begin(), held_.end(), [](const WatchEvent& e) { return e.kind == 0; });
  const auto loss = std::find_if(first_half, held_.end(),
                                 [](const WatchEvent& e) { return e.kind == kWatchOverflow; });
  if (loss != held_.end()) std::rotate(first_half, loss, loss + 1);
  // Each waiting half is told at its own place among what was read after
  // it: a name moved away and then made again is gone before it is new.
  std::vector<WatchEvent> settled;
  settled.reserve(held_.size());
  size_t next = 0;  // the first pending half not yet told
  for (WatchEvent& e : held_) {
    if (e.kind != 0) {
      settled.push_back(std::move(e));
      continue;
    }
    if (next >= pending_.size()) continue;  // no half of ours holds the place
    Pending& p = pending_[next++];
    std::string other;
    if (p.arrived) {
      // From a place no watch of ours saw, or from another watch.
      if (moves.WhereFrom(p.cookie, &other))
        settled.push_back(
            WatchEvent{kWatchMovedHere, p.folder, std::move(other), p.path, false, p.cookie});
      else
        settled.push_back(WatchEvent{kWatchCreated, p.folder, p.path, {}});
      if (p.folder && recursive_) AddTree(p.path, &settled, 1);
      continue;
    }
    // Out of the watched tree: into another watch, or for us gone.
    if (p.folder) DropTree(p.path);
    if (moves.WhereTo(p.cookie, &other))
      settled.push_back(WatchEvent{kWatchMovedAway, p.folder, std::move(p.path), std::move(other),
                                   false, p.cookie});
    else
      settled.push_back(WatchEvent{kWatchDeleted, p.folder, std::move(p.path), {}});
  }
  held_ = std::move(settled);
  pending_.clear();
}

int FolderWatch::HandSettled(std::vector<WatchEvent>* out) {
  size_t n = 0;
  while (n < held_.size() && held_[n].kind != 0) n++;
  std::move(held_.begin(), held_.begin() + ptrdiff_t(n), std::back_inserter(*out));
  held_.erase(held_.begin(), held_.begin() + ptrdiff_t(n));
  for (Pending& p : pending_) p.slot -= n;
  return int(n);
}

int FolderWatch::Settle(std::vector<WatchEvent>* out) {
  if (!pending_.empty()) FlushPending();
  pair_due_ = 0;
  return HandSettled(out);
}

int FolderWatch::ReadEvents() {
  std::vector<WatchEvent>* out = &held_;
  std::vector<SharedInotify::Event> events;
  const int count = SharedInotify::Get().Take(this, &events);
  for (SharedInotify::Event& ev : events) {
    if (ev.mask & IN_Q_OVERFLOW) {
      out->push_back(WatchEvent{kWatchOverflow, true, root_, {}});
      continue;
    }
    auto it = paths_.find(ev.wd);
    if (ev.mask & IN_IGNORED) {
      if (it != paths_.end()) paths_.erase(it);
      continue;
    }
    if (it == paths_.end()) continue;
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // The watched folder itself went (removed, or moved: nothing is at
      // its path any more), which nothing inside it says when it was
      // empty or moved whole. A subfolder's end is told by the folder
      // holding it.
      if (it->second == root_) out->push_back(WatchEvent{kWatchDeleted, true, root_, {}, true});
      continue;
    }
    if (ev.name.empty()) continue;
    const bool folder = (ev.mask & IN_ISDIR) != 0;
    std::string path = Join(it->second, ev.name.c_str());
    if (ev.mask & IN_MOVED_FROM) {
      SharedMoves::Get().Left(ev.cookie, path);
      // Its place among the events, kept until the other half comes or
      // the wait for it ends.
      out->push_back(WatchEvent{});
      pending_.push_back(Pending{ev.cookie, folder, std::move(path), false, out->size() - 1});
    } else if (ev.mask & IN_MOVED_TO) {
      auto p = std::find_if(pending_.begin(), pending_.end(),
                            [&](const Pending& q) { return q.cookie == ev.cookie && !q.arrived; });
      if (p != pending_.end()) {
        if (folder) RenameTree(p->path, path);
        (*out)[p->slot] = WatchEvent{kWatchRenamed, folder, p->path, path, false, ev.cookie};
        pending_.erase(p);
      } else {
        // The first half may be another watch's, told a moment later:
        // this half waits for it as a first half waits for its second.
        SharedMoves::Get().Arrived(ev.cookie, path);
        out->push_back(WatchEvent{});
        pending_.push_back(Pending{ev.cookie, folder, std::move(path), true, out->size() - 1});
      }
    } else if (ev.mask & IN_CREATE) {
      out->push_back(WatchEvent{kWatchCreated, folder, path, {}});
      if (folder && recursive_) AddTree(path, out, 1);
    } else if (ev.mask & IN_DELETE) {
      out->push_back(WatchEvent{kWatchDeleted, folder, std::move(path), {}});
    } else if (ev.mask & IN_ATTRIB) {
      out->push_back(WatchEvent{kWatchAttributes, folder, std::move(path), {}});
    } else if (ev.mask & IN_CLOSE_WRITE) {
      out->push_back(WatchEvent{kWatchWritten, folder, std::move(path), {}});
    }
  }
  return count;
}

void FolderWatch::CheckMounts(std::vector<WatchEvent>* out) {
  std::vector<std::string> now = MountPoints();
  for (const auto& m : now)
    if (!std::binary_search(mounts_.begin(), mounts_.end(), m))
      out->push_back(WatchEvent{kWatchMountAdded, true, m, {}});
  for (const auto& m : mounts_)
    if (!std::binary_search(now.begin(), now.end(), m))
      out->push_back(WatchEvent{kWatchMountRemoved, true, m, {}});
  mounts_ = std::move(now);
}

namespace {

int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kMovePairNs = int64_t(kMovePairMs) * 1'000'000;

}  // namespace

int FolderWatch::Take(std::vector<WatchEvent>* out, bool mounts_changed) {
  if (events_fd_ < 0 || wake_fd_ < 0) return -EBADF;
  auto hand = [&](int result) {
    const int count = HandSettled(out);
    return result == 0 ? count : result;
  };
  struct pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {mount_fd_, POLLPRI, 0}};
  const int nfds = mount_fd_ >= 0 ? 2 : 1;
  int r = poll(fds, nfds, 0);
  if (r < 0) {
    if (errno != EINTR) return hand(-errno);
    r = 0;
  }
  // Read before a wake is answered: the poll took the mount table's news,
  // which the system tells only once.
  if (nfds == 2 && (mounts_changed || (fds[1].revents & (POLLPRI | POLLERR)))) CheckMounts(&held_);
  if (fds[0].revents) return hand(-ECANCELED);
  // The shared instance may hold ours unread whoever polled it.
  const int n = ReadEvents();
  if (n < 0) return hand(n);
  if (!pending_.empty()) {
    // As Wait: the other half gets a moment after the last thing that came.
    // What came before the waiting half is told meanwhile.
    const int64_t now = SteadyNanos();
    if (r > 0 || n > 0 || pair_due_ == 0) pair_due_ = now + kMovePairNs;
    if (now < pair_due_) return hand(0);
    FlushPending();
  }
  pair_due_ = 0;
  return hand(0);
}

FolderWatchSet::FolderWatchSet() {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

FolderWatchSet::~FolderWatchSet() {
  CloseFd(wake_fd_);
}

void FolderWatchSet::Clear() {
  fds_.clear();
  ready_now_.clear();
  dues_.clear();
  count_ = 0;
}

void FolderWatchSet::Add(const FolderWatch& watch, bool ready) {
  const int index = count_++;
  if (ready) ready_now_.push_back(index);
  if (watch.wake_fd_ >= 0) fds_.push_back({watch.wake_fd_, POLLIN, index});
  if (watch.events_fd_ >= 0) fds_.push_back({watch.events_fd_, POLLIN, index});
  if (watch.mount_fd_ >= 0) fds_.push_back({watch.mount_fd_, POLLPRI, index});
  if (!watch.pending_.empty()) {
    dues_.emplace_back(index, watch.pair_due_ ? watch.pair_due_ : SteadyNanos() + kMovePairNs);
  }
}

int FolderWatchSet::Wait(std::vector<int>* ready, std::vector<int>* mounts) {
  std::vector<struct pollfd> fds;
  fds.reserve(fds_.size() + 1);
  fds.push_back({wake_fd_, POLLIN, 0});
  for (const Descriptor& d : fds_) fds.push_back({d.fd, d.events, 0});
  std::vector<bool> marked(size_t(count_), false);
  auto mark = [&](int index) {
    if (!marked[size_t(index)]) ready->push_back(index);
    marked[size_t(index)] = true;
  };
  for (int index : ready_now_) mark(index);
  for (;;) {
    int timeout = -1;
    if (!ready->empty()) {
      timeout = 0;
    } else if (!dues_.empty()) {
      int64_t first = dues_[0].second;
      for (const auto& due : dues_) first = std::min(first, due.second);
      const int64_t left = first - SteadyNanos();
      timeout = left <= 0 ? 0 : int((left + 999'999) / 1'000'000);
    }
    const int r = poll(fds.data(), nfds_t(fds.size()), timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    for (size_t i = 1; i < fds.size(); i++) {
      if (!fds[i].revents) continue;
      mark(fds_[i - 1].watch);
      if (fds_[i - 1].events == POLLPRI) mounts->push_back(fds_[i - 1].watch);
    }
    // A half of a move come due: its watch tells it alone now.
    const int64_t now = SteadyNanos();
    for (const auto& due : dues_)
      if (now >= due.second) mark(due.first);
    if (fds[0].revents) {
      uint64_t count;
      (void)!read(wake_fd_, &count, sizeof count);
      return 0;
    }
    if (!ready->empty()) return 0;
  }
}

void FolderWatchSet::Wake() {
  uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof one);
}

int FolderWatch::Wait(std::vector<WatchEvent>* out) {
  if (events_fd_ < 0 || wake_fd_ < 0) return -EBADF;
  // One watch in a set of its own: the waiting and the pairing of moves stay
  // in one place, shared with the threads that wait on many.
  FolderWatchSet set;
  std::vector<int> ready, mounts;
  for (;;) {
    set.Clear();
    set.Add(*this);
    ready.clear();
    mounts.clear();
    if (const int r = set.Wait(&ready, &mounts); r < 0) return r;
    if (const int r = Take(out, !mounts.empty()); r != 0) return r;
  }
}

}  // namespace platform
