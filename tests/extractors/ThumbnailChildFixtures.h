#pragma once

// What the tests of the thumbnail child share: bounds for one test, the
// shapes that held a worker for minutes, the children this process runs,
// the child program spoken to directly, the bytes of its answers, and a
// stop raised while a child works.

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ExtractorFixtures.h"
#include "HostileImages.h"
#include "extractors/SvgExtractors.h"
#include "extractors/ThumbnailChild.h"
#include "framework/support/FourCC.h"
#include "platform/ServingChild.h"
#include "tests/framework/app/Eventually.h"

namespace thumbnail_child_fixtures {

// The bounds for one test, and the defaults again after it.
class Bounds {
 public:
  explicit Bounds(const ThumbnailBounds& bounds) { SetThumbnailBounds(bounds); }
  explicit Bounds(int64_t deadline_ms,
                  int64_t memory_bytes = DefaultThumbnailBounds().memory_bytes) {
    ThumbnailBounds bounds = DefaultThumbnailBounds();
    bounds.deadline_ms = deadline_ms;
    bounds.memory_bytes = memory_bytes;
    SetThumbnailBounds(bounds);
  }
  ~Bounds() { SetThumbnailBounds(DefaultThumbnailBounds()); }
};

// Far beyond any file here, on any machine: only a stop ends a run sooner.
constexpr int64_t kNoDeadline = 10 * 60 * 1000;

// Text of `letters` letters in one element: the drawing library's work grows
// with the square of the glyphs (10,000 took seconds, 30,000 minutes).
inline std::string LongText(int letters) {
  std::string text =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">"
      "<text font-size=\"2\">";
  for (int i = 0; i < letters; i++) text += char('a' + i % 26);
  return text + "</text></svg>";
}

// A small square and a picture of `side` × `side` RGBA pixels (1.6 GB at
// 20,000, in 2 MB) as a data: address.
inline std::string EmbeddedPicture(uint32_t side) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">"
         "<rect width=\"40\" height=\"30\" fill=\"red\"/><image width=\"400\" height=\"300\" "
         "href=\"data:image/png;base64," +
         Base64(hostile::FlatPng(side, side, 8, 6)) + "\"/></svg>";
}

// An ordinary drawing of `w` × `h`.
inline std::string Drawing(int w, int h, const char* colour) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
         std::to_string(h) + "\"><circle cx=\"" + std::to_string(w / 2) + "\" cy=\"" +
         std::to_string(h / 2) + "\" r=\"" + std::to_string(h / 3) + "\" fill=\"" + colour +
         "\"/></svg>";
}

inline std::string FolderOf(const FixtureFolder& folder) {
  std::string path = folder.Sub("");
  path.pop_back();
  return path;
}

// What /proc/<pid>/stat tells of a process.
struct ProcessInfo {
  std::string name;  // its first 15 characters
  char state = 0;
  pid_t parent = 0;
  unsigned long long start_ticks = 0;  // when it started, since boot
};

// False when there is no such process.
inline bool ProcessStat(pid_t pid, ProcessInfo* info) {
  char path[64], line[1024] = {};
  snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  FILE* file = fopen(path, "r");
  if (!file) return false;
  const size_t n = fread(line, 1, sizeof line - 1, file);
  fclose(file);
  line[n] = 0;
  // pid (name) state ppid ..., the name as the process set it, spaces and
  // parentheses included; then the start the 22nd field.
  const char* open = strchr(line, '(');
  const char* close = strrchr(line, ')');
  if (!open || !close || close < open) return false;
  info->name.assign(open + 1, close);
  int parent = 0;
  if (sscanf(close + 1,
             " %c %d %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
             &info->state, &parent, &info->start_ticks) != 3)
    return false;
  info->parent = pid_t(parent);
  return true;
}

// When the process started; 0 when there is none.
inline unsigned long long ProcessStart(pid_t pid) {
  ProcessInfo info;
  return ProcessStat(pid, &info) ? info.start_ticks : 0;
}

// True when the process started at `start_ticks` runs no more: gone, or
// ended and waiting to be collected by whoever took it over.
inline bool ProcessEnded(pid_t pid, unsigned long long start_ticks) {
  ProcessInfo info;
  return !ProcessStat(pid, &info) || info.start_ticks != start_ticks || info.state == 'Z' ||
         info.state == 'X';
}

// The children of this process running the thumbnail program.
inline std::vector<pid_t> ThumbnailChildren() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = pid_t(atoi(entry->d_name));
    ProcessInfo info;
    if (pid > 0 && ProcessStat(pid, &info) && info.parent == getpid() &&
        info.name.rfind("quorl-thumbnai", 0) == 0)
      found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// A descriptor closed with its holder; -1 when it could not be made.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits up to `ms` for one of `fds` to be ready; poll's count of them.
inline int PollWithin(pollfd* fds, nfds_t count, int ms) {
  int ready;
  while ((ready = poll(fds, count, ms)) < 0 && errno == EINTR) {
  }
  return ready;
}

inline bool Readable(int fd, int ms) {
  pollfd ready{fd, POLLIN, 0};
  return fd >= 0 && PollWithin(&ready, 1, ms) > 0 && (ready.revents & POLLIN);
}

// Readable once a reading of the file was let go: the last descriptor of
// one opening of it for reading closed. The extractor opens a file only to
// pass it on to the child, which closes it once it holds its bytes, before
// it draws them; so this tells that the child works on the file. Nothing
// else may read the file meanwhile.
class ReadingClosed {
 public:
  explicit ReadingClosed(const std::string& path)
      : events_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (events_.get() >= 0 && inotify_add_watch(events_.get(), path.c_str(), IN_CLOSE_NOWRITE) < 0)
      events_ = Descriptor();
  }
  int fd() const { return events_.get(); }
  // True when the events read now tell such a close.
  bool Seen() const {
    alignas(inotify_event) char events[4096];
    const ssize_t size = events_.get() >= 0 ? read(events_.get(), events, sizeof events) : -1;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->mask & IN_CLOSE_NOWRITE) return true;
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
    return false;
  }

 private:
  Descriptor events_;
};

// Raised by one thread, waited for by another.
class Signal {
 public:
  Signal() : fd_(eventfd(0, EFD_CLOEXEC)) {}
  void Raise() { eventfd_write(fd_.get(), 1); }
  bool RaisedWithin(int ms) const { return Readable(fd_.get(), ms); }
  int fd() const { return fd_.get(); }

 private:
  Descriptor fd_;
};

// The only thumbnail child of this process; -1 when there is none or more.
inline pid_t OnlyThumbnailChild() {
  const std::vector<pid_t> children = ThumbnailChildren();
  return children.size() == 1 ? children[0] : -1;
}

// The same file in this process as the child draws it.
inline bool DrawnHere(int32_t kind, const std::string& path, int32_t height, Blob* blob) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (kind == kThumbnailSvg)
    return DrawSvgThumbnail(bytes.c_str(), bytes.size(), height, &blob->data, &blob->size) == 0;
  return ImageThumbnailFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                 height, &blob->data, &blob->size, nullptr) == 0;
}

inline bool SameBlob(const Blob& a, const Blob& b) {
  return a.data && b.data && a.size == b.size && memcmp(a.data, b.data, size_t(a.size)) == 0;
}

// The thumbnail program started and spoken to here, one request at a time,
// as the extractors do, with no deadline but the tests' limit.
class DirectChild {
 public:
  // Started with `args`; true once it said it is ready.
  bool Start(const std::vector<std::string>& args) {
    if (process.Start(ThumbnailProgramPath(), args) != 0) return false;
    uint8_t bytes[kThumbnailReplyHeaderSize];
    ThumbnailReplyHeader header;
    return Receive(bytes, sizeof bytes) &&
           ReadThumbnailReplyHeader(bytes, sizeof bytes, 0, 1, &header);
  }

  // Sends a request as it is and the file; the answer's status, or -1 when
  // no whole answer came (the child ended, or its answer was not read).
  int32_t Ask(const uint8_t (&request)[kThumbnailRequestSize], uint32_t serial, int32_t height,
              const std::string& path, Blob* blob) {
    if (process.Send(request, sizeof request, path) != platform::ServingSend::kSent) return -1;
    std::vector<uint8_t> answer(kThumbnailReplyHeaderSize);
    ThumbnailReplyHeader header;
    if (!Receive(answer.data(), answer.size()) ||
        !ReadThumbnailReplyHeader(answer.data(), answer.size(), serial, height, &header))
      return -1;
    answer.resize(kThumbnailReplyHeaderSize + header.size);
    if (header.size > 0 && !Receive(answer.data() + kThumbnailReplyHeaderSize, header.size))
      return -1;
    int32_t status = -1;
    if (ReadThumbnailAnswer(answer.data(), answer.size(), serial, height, &status, &blob->data,
                            &blob->size) != 0)
      return -1;
    return status;
  }

  int32_t Draw(int32_t kind, const std::string& path, int32_t height, Blob* blob) {
    uint8_t request[kThumbnailRequestSize];
    const uint32_t serial = ++serial_;
    WriteThumbnailRequest({kind, serial, height}, request);
    return Ask(request, serial, height, path, blob);
  }

  platform::ServingChild process;

 private:
  bool Receive(void* bytes, size_t size) {
    return process.Receive(bytes, size, platform::MonotonicMilliseconds() + kWaitLimitMs,
                           nullptr) == platform::ServingWait::kDone;
  }

  uint32_t serial_ = 0;
};

// A reply header as the child writes it.
inline std::string ReplyHeader(int32_t status, uint32_t serial, uint32_t size) {
  uint8_t bytes[kThumbnailReplyHeaderSize];
  WriteThumbnailReplyHeader({status, serial, size}, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A blob of `w` × `h`: its code, int16 width and height, then `pixels`
// bytes, by default as many as the size holds.
inline std::string RgbBlob(uint16_t w, uint16_t h, std::optional<size_t> pixels = std::nullopt,
                           uint32_t code = FrameworkTag("RGB ")) {
  std::string blob(8 + pixels.value_or(size_t(w) * h * 3), '\x7f');
  memcpy(blob.data(), &code, 4);
  memcpy(blob.data() + 4, &w, 2);
  memcpy(blob.data() + 6, &h, 2);
  return blob;
}

struct StoppedRun {
  // The child that took the file.
  pid_t child = -1;
  // It read the file whole and let it go to draw it (its descriptor of the
  // file closed), and the call had not returned when the stop was raised.
  bool worked = false;
  // The call returned after the stop, within the tests' limit.
  bool returned = false;
  // Ended and collected: no process of its number is left.
  bool child_gone = false;
};

// Draws the ordinary SVG file `ordinary` so that a ready child waits in the
// pool, then runs `extract(stop)` on a thread of its own: it takes that
// child, and the stop is raised once the child works on the file `path`
// (it read it whole and draws it), after `meanwhile(child)`. Nothing but
// the child may read `path` meanwhile. A call that ignores the stop fails
// the run and has its child killed here, so that it returns rather than
// hangs.
template <typename Extract, typename Meanwhile>
StoppedRun StopWhileTheChildWorks(const std::string& ordinary, const std::string& path,
                                  Extract extract, Meanwhile meanwhile) {
  StoppedRun run;
  EndThumbnailChildren();
  {
    Blob blob;
    if (ExtractSvgThumbnail(ordinary.c_str(), &blob.data, &blob.size, nullptr) != 0) return run;
  }
  run.child = OnlyThumbnailChild();
  const ReadingClosed drawing(path);
  Signal returned;
  if (run.child <= 0 || drawing.fd() < 0 || returned.fd() < 0) return run;
  uint8_t stop = 0;
  std::thread worker([&] {
    extract(&stop);
    returned.Raise();
  });
  pollfd ready[2] = {{drawing.fd(), POLLIN, 0}, {returned.fd(), POLLIN, 0}};
  const bool working = PollWithin(ready, 2, kWaitLimitMs) > 0 && drawing.Seen();
  meanwhile(run.child);
  run.worked = working && !returned.RaisedWithin(0);
  __atomic_store_n(&stop, uint8_t(1), __ATOMIC_RELEASE);
  run.returned = returned.RaisedWithin(kWaitLimitMs);
  if (!run.returned) kill(run.child, SIGKILL);
  worker.join();
  run.child_gone = kill(run.child, 0) != 0;
  return run;
}

template <typename Extract>
StoppedRun StopWhileTheChildWorks(const std::string& ordinary, const std::string& path,
                                  Extract extract) {
  return StopWhileTheChildWorks(ordinary, path, extract, [](pid_t) {});
}

}  // namespace thumbnail_child_fixtures
