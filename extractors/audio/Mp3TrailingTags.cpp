#include "extractors/audio/Mp3TrailingTags.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "extractors/audio/Id3Tag.h"

namespace {

// APE tags larger than ID3v2 tags may be are refused.
constexpr int64_t kMostApeTagBytes = Id3Tag::kMaxTagBytes;

// Bytes of a file or of memory, read at offsets through one block: an APE
// tag's items are walked a few bytes at a time.
class TailReader {
 public:
  TailReader(const uint8_t* bytes, int64_t size)
      : bytes_(bytes), size_(std::max<int64_t>(0, size)) {}
  explicit TailReader(platform::FileHandle file)
      : file_(file), size_(std::max<int64_t>(0, platform::FileSize(file))) {}

  int64_t Size() const { return size_; }

  // True when all `count` bytes at `at` were there.
  bool Read(int64_t at, uint8_t* out, int64_t count) {
    if (at < 0 || count < 0 || count > size_ - at) return false;
    if (bytes_) {
      memcpy(out, bytes_ + at, size_t(count));
      return true;
    }
    if (count > kBlock) return platform::ReadFileAt(file_, at, out, count) == count;
    if (at < block_at_ || at + count > block_at_ + int64_t(block_.size())) {
      const int64_t want = std::min(kBlock, size_ - at);
      block_.resize(size_t(want));
      const int64_t got = platform::ReadFileAt(file_, at, block_.data(), want);
      block_.resize(size_t(std::max<int64_t>(got, 0)));
      block_at_ = at;
      if (got < count) return false;
    }
    memcpy(out, block_.data() + (at - block_at_), size_t(count));
    return true;
  }

 private:
  static constexpr int64_t kBlock = 64 << 10;
  const uint8_t* bytes_ = nullptr;
  platform::FileHandle file_ = platform::kInvalidFile;
  int64_t size_ = 0;
  std::vector<uint8_t> block_;
  int64_t block_at_ = 0;
};

uint32_t Le32(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// What one kind of tag makes of the bytes that end at `end`, none of which
// lies before `floor` (the audio's start).
enum class Found { kNone, kTag, kDamaged };
struct Step {
  Found found = Found::kNone;
  int64_t start = 0;  // of the tag, for kTag
};
constexpr Step kNoTag = {Found::kNone, 0};
constexpr Step kDamagedTag = {Found::kDamaged, 0};

constexpr uint32_t kApeHasHeader = 1u << 31;
constexpr uint32_t kApeIsHeader = 1u << 29;
constexpr int64_t kApeFooterBytes = 32;
// An item's value size and flags, a key of at least two characters and its
// terminator.
constexpr int64_t kApeSmallestItem = 8 + 2 + 1;
constexpr int64_t kApeLongestKey = 255;

// The footer (and header) of an APE tag: "APETAGEX", version, the bytes of
// the items and the footer, the item count, flags, 8 reserved bytes; the
// items between hold a value size, flags, a key of printable ASCII ending
// in a zero byte, and the value. The items must fill the tag exactly: a
// size that lies shows as an item that does not fit.
Step ApeTag(TailReader& r, int64_t floor, int64_t end) {
  uint8_t footer[kApeFooterBytes];
  if (end - floor < kApeFooterBytes || !r.Read(end - kApeFooterBytes, footer, kApeFooterBytes) ||
      memcmp(footer, "APETAGEX", 8) != 0)
    return kNoTag;
  const uint32_t version = Le32(footer + 8);
  const int64_t size = Le32(footer + 12);
  const int64_t count = Le32(footer + 16);
  const uint32_t flags = Le32(footer + 20);
  if ((version != 1000 && version != 2000) || (flags & kApeIsHeader) || size < kApeFooterBytes ||
      size > kMostApeTagBytes)
    return kDamagedTag;
  // Version 1 has no header, whatever its flags say.
  const bool has_header = version == 2000 && (flags & kApeHasHeader);
  const int64_t total = size + (has_header ? kApeFooterBytes : 0);
  if (total > end - floor) return kDamagedTag;
  const int64_t start = end - total;
  if (has_header) {
    uint8_t header[kApeFooterBytes];
    if (!r.Read(start, header, kApeFooterBytes) || memcmp(header, "APETAGEX", 8) != 0 ||
        Le32(header + 8) != version || Le32(header + 12) != size || Le32(header + 16) != count ||
        !(Le32(header + 20) & kApeIsHeader))
      return kDamagedTag;
  }
  const int64_t items_end = end - kApeFooterBytes;
  int64_t at = items_end - (size - kApeFooterBytes);
  if (count > (size - kApeFooterBytes) / kApeSmallestItem) return kDamagedTag;
  uint8_t item[8 + kApeLongestKey + 1];
  for (int64_t i = 0; i < count; i++) {
    const int64_t remaining = items_end - at;
    const int64_t head = std::min<int64_t>(remaining, sizeof item);
    if (remaining < kApeSmallestItem || !r.Read(at, item, head)) return kDamagedTag;
    const int64_t value = Le32(item);
    int64_t key = 0;
    while (8 + key < head && item[8 + key] >= 0x20 && item[8 + key] <= 0x7E) key++;
    if (8 + key >= head || item[8 + key] != 0 || key < 2 || key > kApeLongestKey ||
        value > remaining - 8 - key - 1)
      return kDamagedTag;
    at += 8 + key + 1 + value;
  }
  if (at != items_end) return kDamagedTag;
  return {Found::kTag, start};
}

// "LYRICSBEGIN", fields, the size of all that in six decimal digits, and
// "LYRICS200".
Step Lyrics3Version2(TailReader& r, int64_t floor, int64_t end) {
  constexpr int64_t kTrailer = 6 + 9;
  uint8_t trailer[kTrailer];
  if (end - floor < kTrailer || !r.Read(end - kTrailer, trailer, kTrailer) ||
      memcmp(trailer + 6, "LYRICS200", 9) != 0)
    return kNoTag;
  int64_t size = 0;
  for (int i = 0; i < 6; i++) {
    if (trailer[i] < '0' || trailer[i] > '9') return kDamagedTag;
    size = size * 10 + (trailer[i] - '0');
  }
  if (size < 11 || size > end - floor - kTrailer) return kDamagedTag;
  const int64_t start = end - kTrailer - size;
  uint8_t begin[11];
  if (!r.Read(start, begin, 11) || memcmp(begin, "LYRICSBEGIN", 11) != 0) return kDamagedTag;
  return {Found::kTag, start};
}

// "LYRICSBEGIN", at most 5100 bytes of lyrics, "LYRICSEND": no size, so the
// block begins at the last "LYRICSBEGIN" within reach.
Step Lyrics3Version1(TailReader& r, int64_t floor, int64_t end) {
  constexpr int64_t kLongestLyrics = 5100;
  uint8_t trailer[9];
  if (end - floor < 11 + 9 || !r.Read(end - 9, trailer, 9) || memcmp(trailer, "LYRICSEND", 9) != 0)
    return kNoTag;
  const int64_t from = std::max(floor, end - 9 - kLongestLyrics - 11);
  std::vector<uint8_t> window(size_t(end - 9 - from));
  if (!r.Read(from, window.data(), int64_t(window.size()))) return kDamagedTag;
  for (int64_t i = int64_t(window.size()) - 11; i >= 0; i--)
    if (memcmp(window.data() + i, "LYRICSBEGIN", 11) == 0) return {Found::kTag, from + i};
  return kDamagedTag;
}

// An ID3v2.4 tag placed after the audio ends in a footer, "3DI", that
// repeats its header's version, flags and size.
Step Id3v2WithFooter(TailReader& r, int64_t floor, int64_t end) {
  constexpr int64_t kFooter = 10;
  uint8_t footer[kFooter];
  if (end - floor < 2 * kFooter || !r.Read(end - kFooter, footer, kFooter) ||
      memcmp(footer, "3DI", 3) != 0)
    return kNoTag;
  constexpr uint8_t kFooterFlag = 0x10;
  if (footer[3] != 4 || footer[4] == 0xFF || !(footer[5] & kFooterFlag) ||
      ((footer[6] | footer[7] | footer[8] | footer[9]) & 0x80))
    return kDamagedTag;
  const int64_t size = int64_t(footer[6]) << 21 | int64_t(footer[7]) << 14 |
                       int64_t(footer[8]) << 7 | int64_t(footer[9]);
  if (size > end - floor - 2 * kFooter) return kDamagedTag;
  const int64_t start = end - 2 * kFooter - size;
  uint8_t header[kFooter];
  if (!r.Read(start, header, kFooter) || memcmp(header, "ID3", 3) != 0 ||
      memcmp(header + 3, footer + 3, kFooter - 3) != 0)
    return kDamagedTag;
  return {Found::kTag, start};
}

// "TAG" and 125 bytes of fields: the weakest marker, so looked for last.
Step Id3v1(TailReader& r, int64_t floor, int64_t end) {
  constexpr int64_t kTag = 128;
  uint8_t marker[3];
  if (end - floor < kTag || !r.Read(end - kTag, marker, 3) || memcmp(marker, "TAG", 3) != 0)
    return kNoTag;
  return {Found::kTag, end - kTag};
}

Mp3AudioEnd FindEnd(TailReader& r, int64_t audio_start) {
  Mp3AudioEnd out;
  out.end = r.Size();
  const int64_t floor = std::clamp<int64_t>(audio_start, 0, out.end);
  static Step (*const kReaders[])(TailReader&, int64_t, int64_t) = {
      ApeTag, Lyrics3Version2, Lyrics3Version1, Id3v2WithFooter, Id3v1};
  for (int32_t tags = 0;; tags++) {
    Step step;
    for (auto* read : kReaders) {
      step = read(r, floor, out.end);
      if (step.found != Found::kNone) break;
    }
    if (step.found == Found::kNone) return out;
    if (step.found == Found::kDamaged || tags == kMp3MaxTrailingTags) {
      out.damaged = true;
      return out;
    }
    out.end = step.start;
  }
}

}  // namespace

Mp3AudioEnd FindMp3AudioEnd(const uint8_t* bytes, int64_t size, int64_t audio_start) {
  TailReader r(bytes, bytes ? size : 0);
  return FindEnd(r, audio_start);
}

Mp3AudioEnd FindMp3AudioEnd(platform::FileHandle file, int64_t audio_start) {
  TailReader r(file);
  return FindEnd(r, audio_start);
}
