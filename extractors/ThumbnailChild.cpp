#include "extractors/ThumbnailChild.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "filemanager/model/Extractor.h"
#include "framework/support/FourCC.h"
#include "platform/PlatformThread.h"
#include "platform/ServingChild.h"
#include "platform/UserFolders.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORL_THUMBNAIL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORL_THUMBNAIL_SANITIZED 1
#endif
#endif

namespace {

constexpr const char kThumbnailProgram[] = "quorl-thumbnailer";
// The blob keeps its width in 16 bits.
constexpr int64_t kMostThumbnailWidth = 32767;
constexpr int32_t kMostThumbnailHeight = 4096;
constexpr uint16_t kProtocolVersion = 1;
constexpr uint32_t kRequestTag = ChunkTag("ThRq");
constexpr uint32_t kReplyTag = ChunkTag("ThRp");

#ifdef QUORL_THUMBNAIL_SANITIZED
constexpr int64_t kDeadlineScale = 10;
#else
constexpr int64_t kDeadlineScale = 1;
#endif

constexpr ThumbnailBounds kDefaultBounds = {
    2000 * kDeadlineScale, int64_t(1) << 30, int64_t(128) << 20, 30000, 0,
};

// How long a new child may take to say it is ready, at least: a start on a
// loaded machine is not a file's fault, and the stop is honoured meanwhile.
constexpr int64_t kChildStartMs = 10000 * kDeadlineScale;

// Children kept waiting for work at once: the extraction workers that draw
// at the same time each take one, and as many as this wait for the next.
constexpr size_t kMostIdleChildren = 4;

std::mutex gSettingsMutex;
ThumbnailBounds gBounds = kDefaultBounds;
std::string gProgram;

void Put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; i++) at[i] = uint8_t(value >> (8 * i));
}
uint16_t Get16(const uint8_t* at) {
  return uint16_t(at[0] | (at[1] << 8));
}
uint32_t Get32(const uint8_t* at) {
  return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) |
         (uint32_t(at[3]) << 24);
}

// The largest blob of `height` lines.
uint64_t MostBlobSize(int32_t height) {
  return 8 + uint64_t(kMostThumbnailWidth) * uint64_t(height) * 3;
}

bool IsWholeBlob(const uint8_t* bytes, size_t size, int32_t height) {
  if (!bytes || size < 8 || height < 1 || height > kMostThumbnailHeight) return false;
  uint32_t code;
  uint16_t w, h;
  memcpy(&code, bytes, 4);
  memcpy(&w, bytes + 4, 2);
  memcpy(&h, bytes + 6, 2);
  if (code != FrameworkTag("RGB ") || w < 1 || w > kMostThumbnailWidth || h < 1 || h > height)
    return false;
  return uint64_t(size) == 8 + uint64_t(w) * h * 3;
}

// The one reading of what follows an answer's header (read with
// ReadThumbnailReplyHeader), by the parent reading a child and by
// ReadThumbnailAnswer. The header's status when `body` is exactly what the
// header announced (for a drawing, one whole blob of at most `height`
// lines); -1 for anything else.
int32_t AnswerStatus(const ThumbnailReplyHeader& header, const uint8_t* body, size_t body_size,
                     int32_t height) {
  if (body_size != header.size) return -1;
  if (header.status == kThumbnailDrawn && !IsWholeBlob(body, body_size, height)) return -1;
  return header.status;
}

// One serving child and what the parent knows of it. Owned by the pool while
// it waits, else by the one worker that took it.
struct ServedChild {
  platform::ServingChild process;
  std::string program;
  int64_t memory_bytes = 0;
  int64_t retained_bytes = 0;
  bool ready = false;
  // Its private memory when it said it was ready, before any file.
  int64_t start_data = -1;
  uint32_t serial = 0;
  int64_t files = 0;
  int64_t idle_until = 0;
};

using ChildList = std::vector<std::unique_ptr<ServedChild>>;

// The children that wait for work. A child is ended (killed and reaped) by
// dropping it, always outside the lock. A thread of the pool's ends the ones
// idle past their time; it runs only while some wait.
class ChildPool {
 public:
  // A waiting child of this program and memory, or null.
  std::unique_ptr<ServedChild> Take(const std::string& program, int64_t memory_bytes,
                                    int64_t retained_bytes) {
    ChildList dead;
    std::unique_ptr<ServedChild> found;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = idle_.size(); i-- > 0 && !found;) {
        ServedChild& child = *idle_[i];
        if (child.program != program || child.memory_bytes != memory_bytes ||
            child.retained_bytes != retained_bytes)
          continue;
        // One that said something since its answer, or ended, is not to be
        // trusted with a file.
        if (child.process.Quiet())
          found = std::move(idle_[i]);
        else
          dead.push_back(std::move(idle_[i]));
        idle_.erase(idle_.begin() + ptrdiff_t(i));
      }
    }
    return found;
  }

  void Give(std::unique_ptr<ServedChild> child, int64_t idle_ms) {
    child->idle_until = platform::MonotonicMilliseconds() + idle_ms;
    ChildList surplus;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      idle_.push_back(std::move(child));
      while (idle_.size() > kMostIdleChildren) {
        surplus.push_back(std::move(idle_.front()));
        idle_.erase(idle_.begin());
      }
      if (watching_) {
        changed_.notify_all();
      } else {
        watching_ = true;
        try {
          std::thread([this] {
            PlatformSetThreadName("thumbnail_idle");
            Watch();
          }).detach();
        } catch (...) {
          // No watcher: the children wait until they are taken or ended.
          watching_ = false;
        }
      }
    }
  }

  void EndIdle() {
    ChildList ended;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended.swap(idle_);
      changed_.notify_all();
    }
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!idle_.empty()) {
      const int64_t now = platform::MonotonicMilliseconds();
      int64_t next = INT64_MAX;
      ChildList ended;
      for (size_t i = idle_.size(); i-- > 0;) {
        if (idle_[i]->idle_until <= now) {
          ended.push_back(std::move(idle_[i]));
          idle_.erase(idle_.begin() + ptrdiff_t(i));
        } else {
          next = std::min(next, idle_[i]->idle_until);
        }
      }
      if (!ended.empty()) {
        lock.unlock();
        ended.clear();
        lock.lock();
        continue;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(next - now));
    }
    watching_ = false;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  ChildList idle_;  // the most recently given last
  bool watching_ = false;
};

// Made on first use and never destroyed: a worker may give a child back
// while the program ends. At the end, the waiting children are ended; a
// busy one reads the end of its socket with the program's.
ChildPool& Pool() {
  static ChildPool* pool = [] {
    ChildPool* made = new ChildPool;
    std::atexit(EndThumbnailChildren);
    return made;
  }();
  return *pool;
}

struct Served {
  int32_t result;
  bool keep;  // the child may serve another file
};

// What a child that did not answer as it should leaves of the file.
int32_t Ended(ServedChild& child, platform::ServingWait wait, int64_t deadline,
              const uint8_t* stop) {
  using platform::ServingWait;
  switch (wait) {
    case ServingWait::kDone:
    case ServingWait::kStopped:
      return -1;
    case ServingWait::kTimedOut:
      return kExtractCutOff;
    case ServingWait::kClosed:
      break;
  }
  const platform::ServingEnd end = child.process.Collect(deadline, stop);
  if (end.stopped) return -1;
  if (end.timed_out) return kExtractCutOff;
  if (end.exited && (end.exit_code == kThumbnailUsage || end.exit_code == kThumbnailNoLimits))
    return -1;
  // Any other end is the file's doing: an exit the program does not make
  // (a library's, a sanitizer's) is a crash.
  return kExtractCutOff;
}

// `begun`: when the worker asked for the file, before a child was started
// for it if one was.
Served Serve(ServedChild& child, int32_t kind, const char* path, int32_t height,
             const ThumbnailBounds& bounds, int64_t begun, const uint8_t* stop, void** blob,
             int32_t* blob_size) {
  using platform::ServingWait;
  uint8_t bytes[kThumbnailReplyHeaderSize];
  ThumbnailReplyHeader header;
  // The file's time counts from the worker's asking, a child's start
  // included, as a worker sees it; a start slow enough to take half of it
  // (a loaded machine, not the file) leaves the file half from then.
  int64_t deadline = begun + bounds.deadline_ms;
  if (!child.ready) {
    // A child that does not start is the program's fault, not the file's.
    if (child.process.Receive(bytes, sizeof bytes,
                              begun + std::max(bounds.deadline_ms, kChildStartMs),
                              stop) != ServingWait::kDone ||
        !ReadThumbnailReplyHeader(bytes, sizeof bytes, 0, height, &header))
      return {-1, false};
    deadline = std::max(deadline, platform::MonotonicMilliseconds() + bounds.deadline_ms / 2);
    child.ready = true;
    child.start_data = child.process.DataMemory();
    if (child.start_data < 0) return {-1, false};
  }
  const ThumbnailRequest request = {kind, ++child.serial, height};
  uint8_t request_bytes[kThumbnailRequestSize];
  WriteThumbnailRequest(request, request_bytes);
  switch (child.process.Send(request_bytes, sizeof request_bytes, path)) {
    case platform::ServingSend::kSent:
      break;
    case platform::ServingSend::kNotSent:
      return {-1, true};
    case platform::ServingSend::kChildGone:
      return {-1, false};
  }
  ServingWait wait = child.process.Receive(bytes, sizeof bytes, deadline, stop);
  if (wait != ServingWait::kDone) return {Ended(child, wait, deadline, stop), false};
  // The header first, for the size of what follows it.
  if (!ReadThumbnailReplyHeader(bytes, sizeof bytes, request.serial, height, &header))
    return {-1, false};
  uint8_t* body = nullptr;
  if (header.size > 0) {
    body = static_cast<uint8_t*>(malloc(header.size));
    // Without room for the blob its bytes cannot be read past.
    if (!body) return {-1, false};
    wait = child.process.Receive(body, header.size, deadline, stop);
    if (wait != ServingWait::kDone) {
      free(body);
      return {Ended(child, wait, deadline, stop), false};
    }
  }
  // Exactly the answer the header announced, and nothing after it.
  const int32_t status = AnswerStatus(header, body, header.size, height);
  const bool quiet = child.process.Quiet();
  if (status == kThumbnailDrawn && quiet) {
    *blob = body;
    *blob_size = int32_t(header.size);
    return {0, true};
  }
  free(body);
  if (status == kThumbnailRefused) return {-1, quiet};
  if (status == kThumbnailOverBound) return {kExtractCutOff, quiet};
  return {-1, false};
}

std::string MebibyteCount(int64_t bytes) {
  return std::to_string(std::max<int64_t>(bytes >> 20, 0));
}

}  // namespace

ThumbnailBounds DefaultThumbnailBounds() {
  return kDefaultBounds;
}

void SetThumbnailBounds(const ThumbnailBounds& bounds) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gBounds = bounds;
}

ThumbnailBounds CurrentThumbnailBounds() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return gBounds;
}

std::string ThumbnailProgramPath() {
  {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    if (!gProgram.empty()) return gProgram;
  }
  const std::string self = platform::ExecutablePath();
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return std::string();
  return self.substr(0, slash + 1) + kThumbnailProgram;
}

void SetThumbnailProgramPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gProgram = path;
}

void WriteThumbnailRequest(const ThumbnailRequest& request, uint8_t bytes[kThumbnailRequestSize]) {
  Put32(bytes, kRequestTag);
  Put16(bytes + 4, kProtocolVersion);
  Put16(bytes + 6, uint16_t(request.kind));
  Put32(bytes + 8, request.serial);
  Put32(bytes + 12, uint32_t(request.height));
}

bool ReadThumbnailRequest(const uint8_t* bytes, size_t size, ThumbnailRequest* request) {
  if (!bytes || size != kThumbnailRequestSize || Get32(bytes) != kRequestTag ||
      Get16(bytes + 4) != kProtocolVersion)
    return false;
  const int32_t kind = Get16(bytes + 6);
  const uint32_t serial = Get32(bytes + 8);
  const uint32_t height = Get32(bytes + 12);
  if ((kind != kThumbnailSvg && kind != kThumbnailImage) || serial == 0 || height < 1 ||
      height > uint32_t(kMostThumbnailHeight))
    return false;
  *request = {kind, serial, int32_t(height)};
  return true;
}

void WriteThumbnailReplyHeader(const ThumbnailReplyHeader& header,
                               uint8_t bytes[kThumbnailReplyHeaderSize]) {
  Put32(bytes, kReplyTag);
  Put16(bytes + 4, kProtocolVersion);
  Put16(bytes + 6, uint16_t(header.status));
  Put32(bytes + 8, header.serial);
  Put32(bytes + 12, header.size);
}

bool ReadThumbnailReplyHeader(const uint8_t* bytes, size_t size, uint32_t serial, int32_t height,
                              ThumbnailReplyHeader* header) {
  if (!bytes || size != kThumbnailReplyHeaderSize || Get32(bytes) != kReplyTag ||
      Get16(bytes + 4) != kProtocolVersion || Get32(bytes + 8) != serial || height < 1 ||
      height > kMostThumbnailHeight)
    return false;
  const int32_t status = Get16(bytes + 6);
  const uint32_t follows = Get32(bytes + 12);
  bool known;
  if (serial == 0)
    known = status == kThumbnailReady && follows == 0;
  else if (status == kThumbnailDrawn)
    known = follows > 8 && follows <= MostBlobSize(height);
  else
    known = (status == kThumbnailRefused || status == kThumbnailOverBound) && follows == 0;
  if (!known) return false;
  *header = {status, serial, follows};
  return true;
}

int32_t ReadThumbnailReply(const uint8_t* bytes, size_t size, int32_t height, void** blob,
                           int32_t* blob_size) {
  if (!IsWholeBlob(bytes, size, height)) return -1;
  void* copy = malloc(size);
  if (!copy) return -1;
  memcpy(copy, bytes, size);
  *blob = copy;
  *blob_size = int32_t(size);
  return 0;
}

int32_t ReadThumbnailAnswer(const uint8_t* bytes, size_t size, uint32_t serial, int32_t height,
                            int32_t* status, void** blob, int32_t* blob_size) {
  if (!bytes || size < kThumbnailReplyHeaderSize) return -1;
  ThumbnailReplyHeader header;
  if (!ReadThumbnailReplyHeader(bytes, kThumbnailReplyHeaderSize, serial, height, &header))
    return -1;
  const uint8_t* body = bytes + kThumbnailReplyHeaderSize;
  const size_t body_size = size - kThumbnailReplyHeaderSize;
  const int32_t read = AnswerStatus(header, body, body_size, height);
  if (read < 0 || (read == kThumbnailDrawn &&
                   ReadThumbnailReply(body, body_size, height, blob, blob_size) != 0))
    return -1;
  *status = read;
  return 0;
}

int32_t ThumbnailInChild(int32_t kind, const char* path, int32_t height, void** blob,
                         int32_t* blob_size, const uint8_t* stop) {
  if ((kind != kThumbnailSvg && kind != kThumbnailImage) || !path || height < 1 ||
      height > kMostThumbnailHeight)
    return -1;
  if (stop && __atomic_load_n(stop, __ATOMIC_ACQUIRE)) return -1;
  const int64_t begun = platform::MonotonicMilliseconds();
  const ThumbnailBounds bounds = CurrentThumbnailBounds();
  const std::string program = ThumbnailProgramPath();
  std::unique_ptr<ServedChild> child =
      Pool().Take(program, bounds.memory_bytes, bounds.retained_bytes);
  if (!child) {
    child = std::make_unique<ServedChild>();
    child->program = program;
    child->memory_bytes = bounds.memory_bytes;
    child->retained_bytes = bounds.retained_bytes;
    if (child->process.Start(program, {"serve", MebibyteCount(bounds.memory_bytes),
                                       MebibyteCount(bounds.retained_bytes)}) != 0)
      return -1;
  }
  const Served served = Serve(*child, kind, path, height, bounds, begun, stop, blob, blob_size);
  if (!served.keep) return served.result;
  // A child that kept more of what its files took than it may, or served its
  // count, makes room for a new one.
  child->files++;
  const int64_t data = child->process.DataMemory();
  if (data < 0 || data - child->start_data > bounds.retained_bytes ||
      (bounds.most_files > 0 && child->files >= bounds.most_files))
    return served.result;
  Pool().Give(std::move(child), bounds.idle_ms);
  return served.result;
}

void EndThumbnailChildren() {
  Pool().EndIdle();
}
