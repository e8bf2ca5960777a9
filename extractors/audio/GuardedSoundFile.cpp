#include "extractors/audio/detail/GuardedSoundFile.h"

#include <stdio.h>

#include <algorithm>
#include <cstring>

namespace {

// Chunk tables are read this far into a file: headers lie before the
// samples, and a table that goes on past this is passed to the library as
// it is (only the sample chunk's length is that large).
constexpr int64_t kHeadBytes = 1 << 20;

// Reads shorter than this come from a block of this size.
constexpr int64_t kBlockBytes = 64 << 10;

uint32_t Little32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t Big32(const uint8_t* p) {
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

// A sample chunk's length word that says "the length is kept elsewhere"
// (the 64-bit size chunk of RF64 and BW64 files).
constexpr int64_t kLengthKeptElsewhere = 0xFFFFFFFF;

bool Is(const uint8_t* p, const char* id) {
  return memcmp(p, id, 4) == 0;
}

}  // namespace

int64_t GuardedSoundFile::Plan(const uint8_t* head, int64_t head_size, int64_t size,
                               std::vector<Patch>* patches) {
  patches->clear();
  if (head_size < 12) return size;
  const bool riff = Is(head, "RIFF") || Is(head, "RIFX") || Is(head, "RF64") || Is(head, "BW64");
  const bool form = Is(head, "FORM");
  if (!riff && !form) return size;
  const bool big = Is(head, "RIFX") || form;
  const char* samples = form ? "SSND" : "data";
  int64_t at = 12;
  while (at + 8 <= head_size) {
    const uint8_t* chunk = head + at;
    const int64_t length = big ? Big32(chunk + 4) : Little32(chunk + 4);
    const int64_t end = at + 8 + length;
    if (Is(chunk, samples)) {
      // The samples may run past the end (a recording cut short), or their
      // length may be a 64-bit one kept elsewhere.
      if (end > size || length == kLengthKeptElsewhere) return size;
    } else if (end > size) {
      return at;  // the view ends before a chunk that claims what is not there
    }
    if (Is(chunk, "LIST")) {
      Patch patch{at, {'J', 'U', 'N', 'K'}};
      patches->push_back(patch);
    }
    at = end + (length & 1);
  }
  return size;
}

GuardedSoundFile::GuardedSoundFile(const char* path) {
  file_ = platform::OpenFile(path, 0);
  if (file_ == platform::kInvalidFile) return;
  const int64_t size = platform::FileSize(file_);
  if (size < 0) {
    platform::CloseFile(file_);
    file_ = platform::kInvalidFile;
    return;
  }
  std::vector<uint8_t> head(size_t(std::min(size, kHeadBytes)));
  const int64_t got =
      head.empty() ? 0 : platform::ReadFileAt(file_, 0, head.data(), int64_t(head.size()));
  length_ = Plan(head.data(), std::max<int64_t>(got, 0), size, &patches_);
}

GuardedSoundFile::~GuardedSoundFile() {
  if (file_ != platform::kInvalidFile) platform::CloseFile(file_);
}

int64_t GuardedSoundFile::Seek(int64_t offset, int whence) {
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : length_;
  if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset))
    return -1;
  const int64_t to = base + offset;
  if (to < 0 || to > length_) return -1;
  position_ = to;
  return to;
}

int64_t GuardedSoundFile::ApplyPatches(const std::vector<Patch>& patches, int64_t at, char* data,
                                       int64_t count) {
  // The first patch that may reach into the bytes: one ending after `at`.
  auto it = std::lower_bound(patches.begin(), patches.end(), at,
                             [](const Patch& p, int64_t from) { return p.at + 4 <= from; });
  int64_t looked = 0;
  for (; it != patches.end() && it->at < at + count; ++it) {
    looked++;
    for (int i = 0; i < 4; i++) {
      const int64_t in = it->at + i - at;
      if (in >= 0 && in < count) data[in] = it->bytes[i];
    }
  }
  return looked;
}

int64_t GuardedSoundFile::Read(void* data, int64_t count) {
  if (count <= 0 || position_ >= length_ || file_ == platform::kInvalidFile) return 0;
  count = std::min(count, length_ - position_);
  char* out = static_cast<char*>(data);
  int64_t got = 0;
  if (count >= kBlockBytes) {
    got = platform::ReadFileAt(file_, position_, out, count);
    if (got <= 0) return 0;
  } else {
    int64_t in_block = position_ - block_at_;
    if (in_block < 0 || in_block + count > int64_t(block_.size())) {
      block_.resize(size_t(std::min(kBlockBytes, length_ - position_)));
      const int64_t read =
          platform::ReadFileAt(file_, position_, block_.data(), int64_t(block_.size()));
      block_.resize(size_t(std::max<int64_t>(read, 0)));
      block_at_ = position_;
      in_block = 0;
    }
    got = std::min(count, int64_t(block_.size()) - in_block);
    if (got <= 0) return 0;
    memcpy(out, block_.data() + in_block, size_t(got));
  }
  ApplyPatches(patches_, position_, out, got);
  position_ += got;
  return got;
}
