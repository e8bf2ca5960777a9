#include "extractors/ThumbnailChild.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extractors/ImageExtractors.h"
#include "extractors/SvgExtractors.h"
#include "filemanager/model/Extractor.h"
#include "framework/support/FourCC.h"
#include "graphics/codecs/ImageDecoding.h"
#include "platform/ChildProcess.h"
#include "platform/FileAccess.h"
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
// The memory a child may be given, in MiB (64 GiB).
constexpr int64_t kMostMemoryMib = int64_t(1) << 16;

#ifdef QUORL_THUMBNAIL_SANITIZED
constexpr int64_t kDeadlineScale = 10;
#else
constexpr int64_t kDeadlineScale = 1;
#endif

constexpr int64_t kDefaultDeadlineMs = 2000 * kDeadlineScale;
constexpr int64_t kDefaultMemoryBytes = int64_t(1) << 30;

std::atomic<int64_t> gDeadlineMs{kDefaultDeadlineMs};
std::atomic<int64_t> gMemoryBytes{kDefaultMemoryBytes};

// A number of the child's arguments: digits only, 1 to `most`.
bool ParseCount(const char* text, int64_t most, int64_t* count) {
  if (!text || !*text || strlen(text) > 9) return false;
  int64_t value = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  if (value < 1 || value > most) return false;
  *count = value;
  return true;
}

// Standard input whole, up to `most` bytes; false past that or on an error.
bool ReadStandardInput(int64_t most, std::vector<uint8_t>* bytes) {
  constexpr int64_t kChunk = int64_t(1) << 20;
  for (;;) {
    const size_t had = bytes->size();
    const int64_t want = std::min<int64_t>(kChunk, most + 1 - int64_t(had));
    if (want <= 0) return false;
    bytes->resize(had + size_t(want));
    const int64_t got = platform::ReadFile(0, bytes->data() + had, want);
    if (got < 0) return false;
    bytes->resize(had + size_t(got));
    if (got < want) return true;
  }
}

}  // namespace

ThumbnailBounds DefaultThumbnailBounds() {
  return {kDefaultDeadlineMs, kDefaultMemoryBytes};
}

void SetThumbnailBounds(const ThumbnailBounds& bounds) {
  gDeadlineMs = bounds.deadline_ms;
  gMemoryBytes = bounds.memory_bytes;
}

ThumbnailBounds CurrentThumbnailBounds() {
  return {gDeadlineMs.load(), gMemoryBytes.load()};
}

std::string ThumbnailProgramPath() {
  const std::string self = platform::ExecutablePath();
  const size_t slash = self.rfind('/');
  if (slash == std::string::npos) return std::string();
  return self.substr(0, slash + 1) + kThumbnailProgram;
}

int32_t ReadThumbnailReply(const uint8_t* bytes, size_t size, int32_t height, void** blob,
                           int32_t* blob_size) {
  if (!bytes || size < 8 || height < 1 || height > kMostThumbnailHeight) return -1;
  uint32_t code;
  uint16_t w, h;
  memcpy(&code, bytes, 4);
  memcpy(&w, bytes + 4, 2);
  memcpy(&h, bytes + 6, 2);
  if (code != FrameworkTag("RGB ") || w < 1 || w > kMostThumbnailWidth || h < 1 || h > height)
    return -1;
  if (uint64_t(size) != 8 + uint64_t(w) * h * 3) return -1;
  void* copy = malloc(size);
  if (!copy) return -1;
  memcpy(copy, bytes, size);
  *blob = copy;
  *blob_size = int32_t(size);
  return 0;
}

int32_t ThumbnailInChild(const char* kind, const char* path, int32_t height, void** blob,
                         int32_t* blob_size, const uint8_t* stop) {
  if (!kind || !path || height < 1 || height > kMostThumbnailHeight) return -1;
  if (stop && __atomic_load_n(stop, __ATOMIC_ACQUIRE)) return -1;
  const ThumbnailBounds bounds = CurrentThumbnailBounds();
  std::string reply;
  const size_t most = size_t(8 + kMostThumbnailWidth * height * 3);
  const platform::BoundedRun run =
      platform::RunBounded(ThumbnailProgramPath(),
                           {kind, std::to_string(height),
                            std::to_string(std::max<int64_t>(bounds.memory_bytes >> 20, 1))},
                           path, bounds.deadline_ms, most, stop, reply);
  using platform::BoundedEnding;
  switch (run.ending) {
    case BoundedEnding::kExited:
      if (run.exit_code == kThumbnailDrawn)
        return ReadThumbnailReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(),
                                  height, blob, blob_size);
      if (run.exit_code == kThumbnailRefused || run.exit_code == kThumbnailUsage ||
          run.exit_code == kThumbnailNoLimits)
        return -1;
      // Any other end is the file's doing: an exit the program does not
      // make (a library's, a sanitizer's) is a crash.
      return kExtractCutOff;
    case BoundedEnding::kSignalled:
    case BoundedEnding::kTimedOut:
      return kExtractCutOff;
    case BoundedEnding::kStopped:
    case BoundedEnding::kOutputTooLarge:
    case BoundedEnding::kLost:
    case BoundedEnding::kNotStarted:
      return -1;
  }
  return -1;
}

int ThumbnailChildMain(int argc, const char* const* argv) {
  int64_t height = 0, memory_mib = 0;
  if (argc != 4 || !ParseCount(argv[2], kMostThumbnailHeight, &height) ||
      !ParseCount(argv[3], kMostMemoryMib, &memory_mib))
    return kThumbnailUsage;
  const bool svg = strcmp(argv[1], "svg") == 0;
  if (!svg && strcmp(argv[1], "image") != 0) return kThumbnailUsage;
  const int answer = platform::TakeOverStandardOutput();
  if (answer < 0 || !platform::LimitOwnMemoryGrowth(memory_mib << 20)) return kThumbnailNoLimits;
  std::vector<uint8_t> bytes;
  if (!ReadStandardInput(kMaxImageFileBytes, &bytes)) return kThumbnailRefused;
  // The SVG readers are given text that ends in a NUL past its length.
  if (svg) bytes.push_back(0);
  void* blob = nullptr;
  int32_t size = 0;
  const int32_t result = svg ? DrawSvgThumbnail(reinterpret_cast<const char*>(bytes.data()),
                                                bytes.size() - 1, int32_t(height), &blob, &size)
                             : ImageThumbnailFromBytes(bytes.data(), bytes.size(), int32_t(height),
                                                       &blob, &size, nullptr);
  if (result == kExtractCutOff) return kThumbnailOverBound;
  if (result != 0) return kThumbnailRefused;
  const bool written = platform::WriteFile(answer, blob, size) == size;
  free(blob);
  platform::CloseFile(answer);
  return written ? kThumbnailDrawn : kThumbnailRefused;
}
