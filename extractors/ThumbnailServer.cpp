// The child's side of the thumbnail protocol (ThumbnailChild.h): the program
// quorl-thumbnailer runs ThumbnailChildMain.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "extractors/ImageExtractors.h"
#include "extractors/SvgExtractors.h"
#include "extractors/ThumbnailChild.h"
#include "filemanager/model/Extractor.h"
#include "graphics/codecs/ImageDecoding.h"
#include "platform/ChildProcess.h"
#include "platform/FileAccess.h"
#include "platform/ServingChild.h"

namespace {

// The memory a child may be given, in MiB (64 GiB).
constexpr int64_t kMostChildMemoryMib = int64_t(1) << 16;

// A number of the child's arguments: digits only, `least` to `most`.
bool ParseChildCount(const char* text, int64_t least, int64_t most, int64_t* count) {
  if (!text || !*text || strlen(text) > 9) return false;
  int64_t value = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  if (value < least || value > most) return false;
  *count = value;
  return true;
}

// The whole file, up to `most` bytes; false past that or on an error.
bool ReadRequestedFile(platform::FileHandle file, int64_t most, std::vector<uint8_t>* bytes) {
  // A file larger than that is refused before a byte of it is read: reading
  // it up to the bound first took the file's whole time on a loaded machine.
  // The bound below still holds for a file that grows meanwhile.
  if (platform::FileSize(file) > most) return false;
  constexpr int64_t kChunk = int64_t(1) << 20;
  for (;;) {
    const size_t had = bytes->size();
    const int64_t want = std::min<int64_t>(kChunk, most + 1 - int64_t(had));
    if (want <= 0) return false;
    bytes->resize(had + size_t(want));
    const int64_t got = platform::ReadFileAt(file, int64_t(had), bytes->data() + had, want);
    if (got < 0) return false;
    bytes->resize(had + size_t(got));
    if (got < want) return true;
  }
}

// One request's drawing: a status of the protocol, and the blob when drawn.
int32_t DrawRequested(const ThumbnailRequest& request, platform::FileHandle file, void** blob,
                      int32_t* size) {
  std::vector<uint8_t> bytes;
  const bool read = ReadRequestedFile(file, kMaxImageFileBytes, &bytes);
  platform::CloseFile(file);
  if (!read) return kThumbnailRefused;
  int32_t result;
  if (request.kind == kThumbnailSvg) {
    // The SVG readers are given text that ends in a NUL past its length.
    bytes.push_back(0);
    result = DrawSvgThumbnail(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1,
                              request.height, blob, size);
  } else {
    result =
        ImageThumbnailFromBytes(bytes.data(), bytes.size(), request.height, blob, size, nullptr);
  }
  if (result == kExtractCutOff) return kThumbnailOverBound;
  return result == 0 ? kThumbnailDrawn : kThumbnailRefused;
}

}  // namespace

int ThumbnailChildMain(int argc, const char* const* argv) {
  int64_t memory_mib = 0, retained_mib = 0;
  if (argc != 4 || strcmp(argv[1], "serve") != 0 ||
      !ParseChildCount(argv[2], 1, kMostChildMemoryMib, &memory_mib) ||
      !ParseChildCount(argv[3], 0, kMostChildMemoryMib, &retained_mib))
    return kThumbnailUsage;
  const int socket = platform::kServingSocket;
  // The watching thread's stack is counted in what the child holds at its
  // start; the hard limit leaves each file its budget on top of what the
  // child may keep between files (the parent replaces it past that).
  if (!platform::EndWhenPeerCloses(socket) ||
      !platform::LimitOwnMemoryGrowth((memory_mib + retained_mib) << 20))
    return kThumbnailNoLimits;
  uint8_t header[kThumbnailReplyHeaderSize];
  WriteThumbnailReplyHeader({kThumbnailReady, 0, 0}, header);
  if (!platform::SendWhole(socket, header, sizeof header)) return 0;
  for (;;) {
    uint8_t bytes[kThumbnailRequestSize];
    int file = -1;
    const int got = platform::ReceiveWithDescriptor(socket, bytes, sizeof bytes, &file);
    // The parent closed its end: no more work.
    if (got == 0) return 0;
    ThumbnailRequest request;
    if (got < 0 || !ReadThumbnailRequest(bytes, sizeof bytes, &request)) {
      if (file >= 0) platform::CloseFile(file);
      return kThumbnailUsage;
    }
    if (!platform::LimitMemoryGrowthFromNow(memory_mib << 20)) {
      platform::CloseFile(file);
      return kThumbnailNoLimits;
    }
    void* blob = nullptr;
    int32_t size = 0;
    const int32_t status = DrawRequested(request, file, &blob, &size);
    if (status != kThumbnailDrawn) size = 0;
    WriteThumbnailReplyHeader({status, request.serial, uint32_t(size)}, header);
    const bool sent = platform::SendWhole(socket, header, sizeof header) &&
                      (size == 0 || platform::SendWhole(socket, blob, size_t(size)));
    free(blob);
    if (!sent) return 0;
  }
}
