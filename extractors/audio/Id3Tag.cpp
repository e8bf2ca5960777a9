/*
 * Reads, edits and rewrites the ID3v2 tag at the front of an audio file, for versions 3 and 4.
 * Loading checks the ten-byte header first, then cuts the tag into frames that own their bytes:
 * either all of them, or just the ids a caller asks for, in which case the tag is marked partial
 * and cannot be saved. The setters replace one frame's bytes, and the content parsers strip the
 * per-frame extras before splitting a frame into fields. Saving builds a new tag in memory and
 * puts it in front of the audio, whose start is found from the header still in the file.
 */
#include "extractors/audio/Id3Tag.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/FileAccess.h"

namespace {

// The position in this table is the genre number, so the order is fixed: "Blues" is 0 and "Rock"
// is 17. An entry inserted in the middle would rename every genre after it.
const char* const kGenres[] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Sound Track",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "Alternative Rock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethic",
    "Gothic",
    "Dark Wave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop-Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock n' Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychadelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A Capella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore Techno",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian rock",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "Jpop",
    "Synthpop",
    "Abstract",
    "Art Rock",
    "Baroque",
    "Bhangra",
    "Big beat",
    "Breakbeat",
    "Chillout",
    "Downtempo",
    "Dub",
    "EBM",
    "Eclectic",
    "Electro",
    "Electroclash",
    "Emo",
    "Experimental",
    "Garage",
    "Global",
    "IDM",
    "Illbient",
    "Industro-Goth",
    "Jam Band",
    "Krautrock",
    "Leftfield",
    "Lounge",
    "Math Rock",
    "New Romantic",
    "Nu-Breakz",
    "Post-Punk",
    "Post-Rock",
    "Psytrance",
    "Shoegaze",
    "Space Rock",
    "Trop Rock",
    "World Music",
    "Neoclassical",
    "Audiobook",
    "Audio theatre",
    "Neue Deutsche Welle",
    "Podcast",
    "Indie-Rock",
    "G-Funk",
    "Dubstep",
    "Garage Rock",
    "Psybient",
};
// Derived from the table, so the range check in Id3GenreName follows when entries are appended.
constexpr int32_t kGenreCount = int32_t(sizeof kGenres / sizeof kGenres[0]);

// Acted on for version 3, where the whole tag is undone before frames are cut; in version 4 each
// frame's own format flag decides, in FramePayload.
constexpr uint8_t kFlagUnsynchronised = 0x80;
constexpr uint8_t kFlagExtendedHeader = 0x40;
// Counts in version 4, where it adds ten bytes after the tag that the size field leaves out.
constexpr uint8_t kFlagFooter = 0x10;
// Frame sizes of version 4 are syncsafe: 28 bits.
constexpr int64_t kMaxFrameBytes = (int64_t(1) << 28) - 1;

// Whole-tag unsynchronisation turns every FF 00 into FF.
std::vector<uint8_t> RemoveUnsynchronisation(const uint8_t* p, int64_t n) {
  std::vector<uint8_t> out;
  // The result is never longer than the input, so one reservation is enough.
  out.reserve(size_t(n));
  for (int64_t i = 0; i < n; i++) {
    out.push_back(p[i]);
    // The zero is stepped over without being examined again, so FF 00 00 becomes FF 00 and not FF.
    // An FF in the last place has no follower and is kept.
    if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00) i++;
  }
  return out;
}

// Picks the length by the size of the code point: 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
// Surrogates are not checked for here; TextToUtf8 has joined or replaced them before it calls.
void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(char(c));
  } else if (c < 0x800) {
    out->push_back(char(0xC0 | (c >> 6)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(char(0xE0 | (c >> 12)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (c >> 18)));
    out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  }
}

// The header at the start of the file and where its audio begins.
bool ReadHeaderFrom(platform::FileHandle file, Id3Header* header, int64_t* audio_offset) {
  uint8_t bytes[10];
  if (platform::ReadFileAt(file, 0, bytes, 10) != 10) return false;
  if (!Id3Tag::ParseHeader(bytes, 10, header)) return false;
  // The offset is optional: loaders that need just the header pass null.
  if (audio_offset) *audio_offset = Id3Tag::TagLength(*header);
  return true;
}

}  // namespace

// There is no bounds check, so the caller must know that offset + count lies inside the buffer.
// With a count above 4 the leading bytes would be shifted out of the result.
uint32_t ReadBigEndian(const uint8_t* bytes, int32_t count, int64_t offset) {
  uint32_t v = 0;
  for (int32_t i = 0; i < count; i++) v = (v << 8) | bytes[offset + i];
  return v;
}

void ToBigEndianBytes(uint32_t value, uint8_t out[4]) {
  out[0] = uint8_t(value >> 24);
  out[1] = uint8_t(value >> 16);
  out[2] = uint8_t(value >> 8);
  out[3] = uint8_t(value);
}

// Spreads 28 bits over four bytes of seven bits each, so no byte has its top bit set: 257 (binary
// 10 0000001) becomes 0x0201. Bits above the 28th are dropped silently, which is why Save checks
// sizes before serializing.
uint32_t SyncsafeEncode(uint32_t value) {
  return (value & 0x7F) | ((value >> 7) & 0x7F) << 8 | ((value >> 14) & 0x7F) << 16 |
         ((value >> 21) & 0x7F) << 24;
}

// The reverse of SyncsafeEncode: 0x0201 gives 2 * 128 + 1 = 257. The top bit of each byte is
// ignored, so the result stays below 2^28 and fits an int32_t without turning negative.
uint32_t SyncsafeDecode(uint32_t value) {
  return ((value >> 24) & 0x7F) << 21 | ((value >> 16) & 0x7F) << 14 | ((value >> 8) & 0x7F) << 7 |
         (value & 0x7F);
}

// Null for a number outside the table, negative ones included; GenreText relies on this to fall
// back to the original text.
const char* Id3GenreName(int32_t number) {
  return number >= 0 && number < kGenreCount ? kGenres[number] : nullptr;
}

const char* Id3Tag::GenreName(int32_t number) {
  return Id3GenreName(number);
}

// On failure the header is left untouched. Success says nothing about the version: callers that go
// on to read frames must check VersionIndex, while a caller that needs the tag's length can do
// without.
bool Id3Tag::ParseHeader(const uint8_t* bytes, int64_t length, Id3Header* header) {
  if (!bytes || length < 10 || !HasMagic(bytes)) return false;
  header->version = bytes[3];
  header->revision = bytes[4];
  header->flags = bytes[5];
  // Counts the bytes after these ten, with padding but without a footer.
  header->size = int32_t(SyncsafeDecode(ReadBigEndian(bytes, 4, 6)));
  // Stays zero until a loader has read the extended header's own size.
  header->extended_size = 0;
  return true;
}

// Zero means that frames of this version cannot be read. The other two values tell ParseFrame how
// a frame's size is stored: 1 for a plain number, 2 for a syncsafe one.
int32_t Id3Tag::VersionIndex(const Id3Header& header) {
  return header.version == 3 ? 1 : header.version == 4 ? 2 : 0;
}

// The distance from the start of the file to the audio: a size field of 257 gives 267, or 277 for
// a version 4 tag with a footer.
int64_t Id3Tag::TagLength(const Id3Header& header) {
  return 10 + int64_t(header.size) + (header.version == 4 && (header.flags & kFlagFooter) ? 10 : 0);
}

bool Id3Tag::ReadHeader(const char* path, Id3Header* header, int64_t* audio_offset) {
  const platform::FileHandle file = platform::OpenFile(path, 0);
  if (file == platform::kInvalidFile) return false;
  const bool ok = ReadHeaderFrom(file, header, audio_offset);
  platform::CloseFile(file);
  return ok;
}

// The handle stays open and remains the caller's, unlike in the overload that takes a path.
bool Id3Tag::ReadHeader(platform::FileHandle file, Id3Header* header, int64_t* audio_offset) {
  return ReadHeaderFrom(file, header, audio_offset);
}

namespace {

// The whole tag of a file whose header has been read.
std::unique_ptr<Id3Tag> LoadWhole(platform::FileHandle file, const Id3Header& header) {
  // A file shorter than its tag gives what it holds.
  const int64_t available = std::max<int64_t>(0, platform::FileSize(file) - 10);
  // Sized by the smaller of the header's claim and the file's content, so a wrong size field
  // cannot cause a huge allocation. A tag claiming 1000 bytes in a 300-byte file gives 10 + 290.
  std::vector<uint8_t> bytes(10 + size_t(std::min<int64_t>(header.size, available)));
  const int64_t got = platform::ReadFileAt(file, 0, bytes.data(), int64_t(bytes.size()));
  return got >= 10 ? Id3Tag::LoadFromBuffer(bytes.data(), got) : nullptr;
}

// A file's bytes read in blocks: the headers of neighbouring frames cost one
// read between them, and a frame passed over costs none.
class BlockReader {
 public:
  // The file is borrowed and must outlive the reader; nothing at or after `end` is handed out.
  BlockReader(platform::FileHandle file, int64_t end) : file_(file), end_(end) {}
  // The n bytes at the offset; null when the file holds fewer there.
  const uint8_t* At(int64_t offset, int64_t n) {
    // Compared by subtraction, so a large n cannot overflow the sum. A returned pointer holds
    // until the next call, which may refill the buffer and move it.
    if (offset < 0 || n < 0 || n > end_ - offset) return nullptr;
    if (offset >= at_ && offset + n <= at_ + int64_t(bytes_.size()))
      return bytes_.data() + (offset - at_);
    // Small requests grow to a block and larger ones are read whole, both cut at the end: ten
    // bytes at offset 0 of a 100000-byte file read 8192.
    const int64_t want = std::min(std::max(n, kBlock), end_ - offset);
    bytes_.resize(size_t(want));
    const int64_t got = platform::ReadFileAt(file_, offset, bytes_.data(), want);
    at_ = offset;
    // After a short or failed read the buffer shrinks to what arrived, so a later call cannot take
    // stale bytes for a hit.
    bytes_.resize(size_t(std::max<int64_t>(got, 0)));
    return got >= n ? bytes_.data() : nullptr;
  }

 private:
  static constexpr int64_t kBlock = 8192;
  platform::FileHandle file_;
  int64_t end_;
  int64_t at_ = 0;
  std::vector<uint8_t> bytes_;
};

// Ids already found are passed over, so the first frame with an id wins. An id listed twice takes
// the first two such frames. Exactly four bytes are compared.
int32_t WantedIndex(const char* id, const char* const* ids, int32_t count,
                    const std::vector<bool>& found) {
  for (int32_t i = 0; i < count; i++)
    if (!found[size_t(i)] && memcmp(id, ids[i], 4) == 0) return i;
  return -1;
}

}  // namespace

std::unique_ptr<Id3Tag> Id3Tag::Load(const char* path) {
  const platform::FileHandle file = platform::OpenFile(path, 0);
  if (file == platform::kInvalidFile) return nullptr;
  Id3Header header;
  std::unique_ptr<Id3Tag> tag;
  // The size limit is tested before LoadWhole allocates anything for the body.
  if (ReadHeaderFrom(file, &header, nullptr) && VersionIndex(header) != 0 &&
      header.size <= kMaxTagBytes)
    tag = LoadWhole(file, header);
  platform::CloseFile(file);
  return tag;
}

// Null means no readable tag; a tag without any of the wanted frames comes back with an empty
// frame list. Frames keep their order in the file, not that of `ids`, and the handle stays open
// for the caller.
std::unique_ptr<Id3Tag> Id3Tag::LoadFrames(platform::FileHandle file, const char* const* ids,
                                           int32_t count) {
  const int64_t total = platform::FileSize(file);
  if (total < 10 || count < 0 || (count > 0 && !ids)) return nullptr;
  BlockReader reader(file, total);
  Id3Header header;
  const uint8_t* head = reader.At(0, 10);
  if (!head || !ParseHeader(head, 10, &header)) return nullptr;
  const int32_t index = VersionIndex(header);
  if (index == 0 || header.size > kMaxTagBytes) return nullptr;
  std::vector<bool> found(size_t(count), false);
  std::unique_ptr<Id3Tag> tag;
  if (header.version == 3 && (header.flags & kFlagUnsynchronised)) {
    // Frame sizes count the bytes with FF 00 undone: no frame can be
    // found without reading the ones before it.
    tag = LoadWhole(file, header);
    if (!tag) return nullptr;
    std::vector<std::unique_ptr<Id3Frame>> kept;
    for (auto& frame : tag->frames_) {
      const int32_t i = WantedIndex(frame->id, ids, count, found);
      if (i < 0) continue;
      found[size_t(i)] = true;
      kept.push_back(std::move(frame));
    }
    tag->frames_ = std::move(kept);
    // The raw area still holds the frames just dropped, so it goes too.
    tag->area_.clear();
    tag->partial_ = true;
    return tag;
  }
  tag = std::make_unique<Id3Tag>();
  tag->header_ = header;
  tag->partial_ = true;
  // The bounds Load reads within: the tag, or as much of it as the file holds.
  const int64_t end = 10 + std::min<int64_t>(header.size, total - 10);
  // Offsets here count from the start of the file, so the first frame or the extended header lies
  // at 10.
  int64_t at = 10;
  if ((header.flags & kFlagExtendedHeader) && end - 10 >= 4) {
    const uint8_t* p = reader.At(10, 4);
    if (!p) return tag;
    const uint32_t raw = ReadBigEndian(p, 4, 0);
    // Version 3 counts the bytes after the size field, version 4 the whole.
    const int64_t skip = header.version == 3 ? 4 + int64_t(raw) : int64_t(SyncsafeDecode(raw));
    // Held between the four bytes just read and the rest of the tag. A version 3 field of 6 gives
    // 4 + 6 = 10, so the frames start at 20; in version 4 the same field gives 6, and they start
    // at 16.
    const int64_t extended = std::min<int64_t>(std::max<int64_t>(skip, 4), end - 10);
    tag->header_.extended_size = int32_t(extended);
    at += extended;
  }
  // Ends as soon as every wanted id has been found, so the rest of the tag is not read.
  for (int32_t remaining = count; remaining > 0 && at + 10 <= end;) {
    const uint8_t* p = reader.At(at, 10);
    // Four zero bytes in place of an id mark the padding after the last frame.
    if (!p || (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)) break;
    const uint32_t raw = ReadBigEndian(p, 4, 4);
    const int64_t size = index == 2 ? int64_t(SyncsafeDecode(raw)) : int64_t(raw);
    // A frame that claims more than the tag has left ends the walk, and those found so far are
    // kept. The size is held in 64 bits, so a version 3 value above 2^31 does not turn negative.
    if (size > end - at - 10) break;
    const int32_t wanted = WantedIndex(reinterpret_cast<const char*>(p), ids, count, found);
    if (wanted >= 0) {
      // The frame is requested again from its header, since ParseFrame needs both parts in one
      // piece. This call may move the buffer, so `p` must not be used after it.
      const uint8_t* bytes = reader.At(at, 10 + size);
      auto frame = bytes ? ParseFrame(bytes, 10 + size, 0, index) : nullptr;
      if (!frame) break;
      found[size_t(wanted)] = true;
      remaining--;
      tag->frames_.push_back(std::move(frame));
    }
    at += 10 + size;
  }
  return tag;
}

// The buffer may be longer or shorter than the tag: bytes after the tag are ignored, and a tag cut
// short gives the frames that are complete.
std::unique_ptr<Id3Tag> Id3Tag::LoadFromBuffer(const uint8_t* bytes, int64_t length) {
  Id3Header header;
  if (!ParseHeader(bytes, length, &header)) return nullptr;
  const int32_t index = VersionIndex(header);
  if (index == 0) return nullptr;
  auto tag = std::make_unique<Id3Tag>();
  tag->header_ = header;
  const int64_t end = std::min<int64_t>(length, 10 + int64_t(header.size));
  std::vector<uint8_t> body(bytes + 10, bytes + std::max<int64_t>(10, end));
  // Must come before the extended header and the frames are read, because their sizes count the
  // bytes after this step.
  if (header.version == 3 && (header.flags & kFlagUnsynchronised))
    body = RemoveUnsynchronisation(body.data(), int64_t(body.size()));
  int64_t start = 0;
  if ((header.flags & kFlagExtendedHeader) && body.size() >= 4) {
    const uint32_t raw = ReadBigEndian(body.data(), 4, 0);
    // Version 3 counts the bytes after the size field, version 4 the whole.
    const int64_t skip = header.version == 3 ? 4 + int64_t(raw) : int64_t(SyncsafeDecode(raw));
    // Clamped so that a wrong size can neither start the frames inside the size field nor beyond
    // the body; in the latter case the tag simply has no frames.
    start = std::min<int64_t>(std::max<int64_t>(skip, 4), int64_t(body.size()));
    tag->header_.extended_size = int32_t(start);
  }
  tag->area_.assign(body.begin() + start, body.end());
  const int64_t area_length = int64_t(tag->area_.size());
  int64_t offset = 0;
  while (offset < area_length) {
    auto frame = ParseFrame(tag->area_.data(), area_length, offset, index);
    // Padding, a leftover shorter than a frame header and an oversized frame all end the list
    // here; the frames before them stay.
    if (!frame) break;
    // Advance before the move below, which leaves `frame` null.
    offset += 10 + frame->size;
    tag->frames_.push_back(std::move(frame));
  }
  return tag;
}

// Returns null for padding as well as for a frame that does not fit, so callers treat both as the
// end of the frames. The offset counts from the start of `area`, which is the whole tag body in
// LoadFromBuffer and a single frame in LoadFrames.
std::unique_ptr<Id3Frame> Id3Tag::ParseFrame(const uint8_t* area, int64_t area_length,
                                             int64_t offset, int32_t version_index) {
  if (!area || offset < 0 || offset + 10 > area_length) return nullptr;
  const uint8_t* p = area + offset;
  if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) return nullptr;
  const uint32_t raw = ReadBigEndian(p, 4, 4);
  // The encodings agree up to 127 and part after that: the bytes 00 00 02 01 mean 257 in version 4
  // and 513 in version 3.
  const int64_t size = version_index == 2 ? int64_t(SyncsafeDecode(raw)) : int64_t(raw);
  if (size > area_length - offset - 10) return nullptr;
  auto frame = std::make_unique<Id3Frame>();
  memcpy(frame->id, p, 4);
  // Fits, because both loaders pass an area bounded by the tag's 28-bit size.
  frame->size = int32_t(size);
  frame->flags[0] = p[8];
  frame->flags[1] = p[9];
  // Kept with the frame because the format flag bits lie in different places in the two versions,
  // and FramePayload sees the frame without its tag.
  frame->version = version_index == 2 ? 4 : 3;
  // A copy, so the frame stays valid when the area or the reader's buffer goes away.
  frame->data.assign(p + 10, p + 10 + size);
  return frame;
}

// Gives the first frame with the id. The tag still owns it, and the pointer survives frames being
// appended, since the list holds pointers and not the frames themselves.
const Id3Frame* Id3Tag::Find(const Id3Tag* tag, const char id[4]) {
  if (!tag) return nullptr;
  for (const auto& f : tag->frames_)
    if (memcmp(f->id, id, 4) == 0) return f.get();
  return nullptr;
}

const Id3Frame* Id3Tag::GetYear(const Id3Tag* tag) {
  if (!tag) return nullptr;
  // In order of preference: the first id present wins, whatever its place in the tag. A version 4
  // tag with both TYER and TDRC answers with TDRC, a version 3 tag with TYER.
  static const char kVersion4[][5] = {"TDRC", "TDOR", "TORY", "TYER"};
  static const char kOlder[][5] = {"TYER", "TORY", "TDRC"};
  if (tag->header_.version == 4) {
    for (const char* id : kVersion4)
      if (const Id3Frame* f = Find(tag, id)) return f;
  } else {
    for (const char* id : kOlder)
      if (const Id3Frame* f = Find(tag, id)) return f;
  }
  return nullptr;
}

void Id3Tag::SetYear(std::string_view text, uint8_t encoding, Id3Tag* tag) {
  if (!tag) return;
  if (tag->header_.version != 4) {
    SetText("TYER", text, encoding, tag);
    return;
  }
  // Version 4 keeps the year in TDRC, so TYER frames are dropped to leave no second, outdated
  // year. Pointers to those frames, as Find returns them, become invalid.
  SetText("TDRC", text, encoding, tag);
  auto& frames = tag->frames_;
  frames.erase(std::remove_if(frames.begin(), frames.end(),
                              [](const auto& f) { return memcmp(f->id, "TYER", 4) == 0; }),
               frames.end());
}

// With duplicate ids the first frame is the one reused; the others stay as they are. A new frame
// goes to the end and has no content until Refill gives it some.
Id3Frame* Id3Tag::FindOrAppend(Id3Tag* tag, const char id[4]) {
  for (auto& f : tag->frames_)
    if (memcmp(f->id, id, 4) == 0) return f.get();
  auto frame = std::make_unique<Id3Frame>();
  memcpy(frame->id, id, 4);
  frame->version = tag->header_.version == 4 ? 4 : 3;
  tag->frames_.push_back(std::move(frame));
  return tag->frames_.back().get();
}

void Id3Tag::Refill(Id3Frame* frame, std::vector<uint8_t> data) {
  frame->data = std::move(data);
  // Size and data must agree: Serialize writes the length from one and the bytes from the other.
  frame->size = int32_t(frame->data.size());
  // The status flags stay; the format flags (compression, encryption,
  // grouping, unsynchronisation, data length) described the old bytes.
  frame->flags[1] = 0;
}

// The text must already be in the given encoding, as nothing is converted and no terminator is
// added. "Hi" with encoding 3 is stored as 03 48 69, three bytes.
void Id3Tag::SetText(const char id[4], std::string_view text, uint8_t encoding, Id3Tag* tag) {
  if (!tag) return;
  std::vector<uint8_t> data;
  data.reserve(text.size() + 1);
  data.push_back(encoding);
  data.insert(data.end(), text.begin(), text.end());
  Refill(FindOrAppend(tag, id), std::move(data));
}

// Builds the encoding byte, the language, an empty description and then the text: "Hi" as UTF-8
// takes 4 + 1 + 2 = 7 bytes. The first COMM frame is overwritten, whatever its language or
// description was.
void Id3Tag::SetComment(std::string_view text, uint8_t encoding, Id3Tag* tag) {
  if (!tag) return;
  std::vector<uint8_t> data = {encoding, 'e', 'n', 'g'};
  // The empty short description with the terminator of its encoding.
  if (encoding == kId3Utf16)
    data.insert(data.end(), {0xFF, 0xFE, 0, 0});
  else if (encoding == kId3Utf16BigEndian)
    data.insert(data.end(), {0, 0});
  else
    data.push_back(0);
  data.insert(data.end(), text.begin(), text.end());
  Refill(FindOrAppend(tag, "COMM"), std::move(data));
}

// Goes by the file name alone. Everything but a lower-case "png" ending gives JPEG, including a
// null path and a name without a dot.
const char* Id3Tag::PictureMimeType(const char* path) {
  const char* dot = path ? strrchr(path, '.') : nullptr;
  return dot && strcmp(dot + 1, "png") == 0 ? "image/png" : "image/jpeg";
}

void Id3Tag::SetPicture(const uint8_t* bytes, const char* mime_type, int64_t length, Id3Tag* tag) {
  if (!tag || length < 0 || (length > 0 && !bytes) || !mime_type) return;
  std::vector<uint8_t> data = {0};
  data.insert(data.end(), mime_type, mime_type + strlen(mime_type));
  // Ends the MIME type, then gives picture type 3 (front cover) and an empty description. One zero
  // ends the description because the encoding byte above is 0, a single-byte encoding.
  data.insert(data.end(), {0, 3, 0});
  data.insert(data.end(), bytes, bytes + length);
  Refill(FindOrAppend(tag, "APIC"), std::move(data));
}

bool Id3Tag::SetPictureFromFile(const char* image_path, Id3Tag* tag) {
  const platform::FileHandle file = platform::OpenFile(image_path, 0);
  if (file == platform::kInvalidFile) return false;
  const int64_t size = platform::FileSize(file);
  // The limit is checked before the buffer is sized from the file.
  bool ok = size >= 0 && size <= kMaxTagBytes;
  std::vector<uint8_t> bytes;
  if (ok) {
    bytes.resize(size_t(size));
    // A short read counts as failure, and the tag keeps the picture it had.
    ok = platform::ReadFileAt(file, 0, bytes.data(), size) == size;
  }
  platform::CloseFile(file);
  if (ok) SetPicture(bytes.data(), PictureMimeType(image_path), size, tag);
  return ok;
}

// Strips what the format flags put before the content, in the order it is stored: group id first,
// then data length, and last the unsynchronisation of what remains. A version 4 frame of 10 bytes
// with flags 0x41 loses 1 + 4 and gives 5. On failure `payload` is not changed.
bool Id3Tag::FramePayload(const Id3Frame* frame, std::vector<uint8_t>* payload) {
  if (!frame) return false;
  const uint8_t format = frame->flags[1];
  const uint8_t* p = frame->data.data();
  int64_t n = int64_t(frame->data.size());
  if (frame->version == 4) {
    if (format & 0x0C) return false;  // compressed or encrypted
    if (format & 0x40) {              // group id
      if (n < 1) return false;
      p++, n--;
    }
    if (format & 0x01) {  // data length indicator
      if (n < 4) return false;
      // The stored length is skipped and not compared with the data.
      p += 4, n -= 4;
    }
    if (format & 0x02) {
      *payload = RemoveUnsynchronisation(p, n);
      return true;
    }
  } else {
    // Version 3 has its own bit positions and no unsynchronisation per frame; LoadFromBuffer has
    // undone that for the whole tag.
    if (format & 0xC0) return false;  // compressed or encrypted
    if (format & 0x20) {              // group id
      if (n < 1) return false;
      p++, n--;
    }
  }
  payload->assign(p, p + n);
  return true;
}

std::unique_ptr<Id3TextContent> Id3Tag::ParseTextContent(const Id3Frame* frame) {
  std::vector<uint8_t> data;
  if (!FramePayload(frame, &data) || data.empty()) return nullptr;
  auto view = std::make_unique<Id3TextContent>();
  view->encoding = data[0];
  // Counts the text bytes alone, without the encoding byte and without the zeros appended below.
  view->length = int32_t(data.size() - 1);
  view->text.assign(data.begin() + 1, data.end());
  // Lets a reader that looks for a terminator stop inside the buffer, whether the characters are
  // one or two bytes wide.
  view->text.insert(view->text.end(), 4, 0);
  return view;
}

std::unique_ptr<Id3CommentContent> Id3Tag::ParseCommentContent(const Id3Frame* frame) {
  std::vector<uint8_t> data;
  if (!FramePayload(frame, &data) || data.size() < 4) return nullptr;
  auto view = std::make_unique<Id3CommentContent>();
  view->encoding = data[0];
  memcpy(view->language, &data[1], 3);
  // The body still begins with the short description and its terminator; splitting them off is
  // left to the user of the result.
  view->body.assign(data.begin() + 4, data.end());
  // Three zeros hold an aligned two-byte terminator for even and odd lengths alike: after 5 bytes,
  // positions 6 and 7 are zero.
  view->body.insert(view->body.end(), 3, 0);
  return view;
}

std::unique_ptr<Id3PictureContent> Id3Tag::ParsePictureContent(const Id3Frame* frame) {
  std::vector<uint8_t> data;
  if (!FramePayload(frame, &data) || data.empty()) return nullptr;
  auto view = std::make_unique<Id3PictureContent>();
  const size_t n = data.size();
  view->encoding = data[0];
  size_t pos = 1;
  size_t m = 0;
  while (pos < n && data[pos] != 0) {
    // A longer MIME type is cut to fit, with the last byte left free, but `pos` runs on to the
    // real terminator so that the following fields are still found.
    if (m < sizeof view->mime_type - 1) view->mime_type[m++] = char(data[pos]);
    pos++;
  }
  pos++;  // the MIME type's terminator
  if (pos >= n) return nullptr;
  view->picture_type = data[pos++];
  // In the 16-bit encodings the description ends with two zero bytes. It is searched in steps of
  // two from its start, because a single zero is part of a character there: "A" is 41 00 in
  // little-endian order.
  const bool wide = view->encoding == kId3Utf16 || view->encoding == kId3Utf16BigEndian;
  size_t end = pos;
  if (wide) {
    while (end + 1 < n && (data[end] || data[end + 1])) end += 2;
    // Without a terminator there is no telling where the picture starts, so the frame is refused.
    if (end + 1 >= n) return nullptr;
    view->description.assign(data.begin() + pos, data.begin() + end);
    end += 2;
  } else {
    while (end < n && data[end]) end++;
    if (end >= n) return nullptr;
    view->description.assign(data.begin() + pos, data.begin() + end);
    end += 1;
  }
  // Everything after the description is the image; it may be empty.
  view->picture.assign(data.begin() + end, data.end());
  return view;
}

// Looks at the first letter alone, so every id that starts with "A" counts as 3, not just APIC.
int32_t Id3Tag::FrameKind(const char id[4]) {
  return id[0] == 'T' ? 1 : id[0] == 'C' ? 2 : id[0] == 'A' ? 3 : 0;
}

// Each frame counts with its ten header bytes, and padding is left out: frames of 5 and 20 bytes
// give 45. A null tag gives 0.
int64_t Id3Tag::FramesSize(const Id3Tag* tag) {
  int64_t total = 0;
  if (tag)
    for (const auto& f : tag->frames_) total += 10 + f->size;
  return total;
}

// Replaces a reference such as "(17)" by its name, here "Rock", and drops any text around it.
// Without a bracketed part, or with a number outside the table such as "(255)", the text is copied
// unchanged.
void Id3Tag::GenreText(std::string* destination, const char* text) {
  if (!text || !destination) return;
  const char* open = strchr(text, '(');
  const char* close = open ? strchr(open + 1, ')') : nullptr;
  if (close) {
    // Read as a decimal number the way atoi does: digits after an optional
    // sign, 0 when there are none. Long digit runs are out of range anyway.
    std::string inner(open + 1, close);
    const char* p = inner.c_str();
    while (*p == ' ' || *p == '\t') p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t number = 0;
    // Stops after at most six significant digits, so the number cannot overflow and is already far
    // beyond the table.
    for (; *p >= '0' && *p <= '9' && number < 100000; p++) number = number * 10 + (*p - '0');
    if (negative) number = -number;
    if (const char* name =
            Id3GenreName(number >= INT32_MIN && number <= INT32_MAX ? int32_t(number) : -1)) {
      *destination = name;
      return;
    }
  }
  *destination = text;
}

std::string Id3Tag::TextToUtf8(uint8_t encoding, const uint8_t* bytes, int64_t length) {
  std::string out;
  if (!bytes || length <= 0) return out;
  if (encoding == kId3Utf16 || encoding == kId3Utf16BigEndian) {
    // A byte order mark overrides the order implied by the encoding and is not copied to the
    // output. Without one, kId3Utf16 is read as little-endian.
    bool big = encoding == kId3Utf16BigEndian;
    int64_t i = 0;
    if (length >= 2 && HasByteOrderMark(bytes)) {
      big = bytes[0] == 0xFE;
      i = 2;
    }
    auto unit = [&](int64_t k) {
      return big ? uint32_t(bytes[k] << 8 | bytes[k + 1]) : uint32_t(bytes[k + 1] << 8 | bytes[k]);
    };
    // A single byte left over at the end is ignored.
    for (; i + 1 < length; i += 2) {
      uint32_t c = unit(i);
      if (c == 0) break;
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < length) {
        const uint32_t low = unit(i + 2);
        if (low >= 0xDC00 && low < 0xE000) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
          // step of `i` keeps the low half from being read again.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        } else {
          // Only the high half is replaced; the unit after it is read on its own in the next round
          // and is not lost.
          c = 0xFFFD;
        }
      } else if (c >= 0xD800 && c < 0xE000) {
        c = 0xFFFD;
      }
      AppendUtf8(&out, c);
    }
    return out;
  }
  // Stops at the first zero byte. UTF-8 is passed through unchecked, while in the other encodings
  // each byte is taken as a code point of the same value, so E9 becomes C3 A9.
  for (int64_t i = 0; i < length && bytes[i]; i++) {
    if (encoding == kId3Utf8)
      out.push_back(char(bytes[i]));
    else
      AppendUtf8(&out, bytes[i]);
  }
  return out;
}

// Writes version 4 tags as version 4 and all others as version 3. Sizes must fit 28 bits, which
// Save makes sure of before calling.
std::vector<uint8_t> Id3Tag::Serialize() const {
  const bool v4 = header_.version == 4;
  std::vector<uint8_t> out(10);
  memcpy(out.data(), "ID3", 3);
  out[3] = v4 ? 4 : 3;
  out[4] = 0;
  // No flags, because the output has no extended header, no footer and no whole-tag
  // unsynchronisation. Frames that carry their own format flags are written with them and with
  // their bytes as stored.
  out[5] = 0;
  // The size leaves out these ten bytes but includes the padding.
  ToBigEndianBytes(SyncsafeEncode(uint32_t(FramesSize(this) + kPadding)), &out[6]);
  for (const auto& f : frames_) {
    uint8_t head[10];
    memcpy(head, f->id, 4);
    ToBigEndianBytes(v4 ? SyncsafeEncode(uint32_t(f->size)) : uint32_t(f->size), head + 4);
    head[8] = f->flags[0];
    head[9] = f->flags[1];
    out.insert(out.end(), head, head + 10);
    out.insert(out.end(), f->data.begin(), f->data.end());
  }
  // The zeros after the last frame are what ends the walk when the tag is loaded again.
  out.resize(out.size() + kPadding, 0);
  return out;
}

namespace {

// Writes `head` and then the file's bytes from `from` to its end into a new
// file that replaces it. The file must be open for update: a file the user
// may not write is refused even where its folder would allow the rename.
int32_t RewriteFile(const char* path, const std::vector<uint8_t>& head, int64_t from) {
  const platform::FileHandle source = platform::OpenFile(path, platform::kOpenReadWrite);
  if (source == platform::kInvalidFile) return -1;
  const int64_t size = platform::FileSize(source);
  bool ok = size >= 0;
  std::string message;
  if (ok)
    ok = platform::WriteFileReplacingWith(
        path,
        [&](platform::FileHandle out) {
          if (platform::WriteFile(out, head.data(), int64_t(head.size())) != int64_t(head.size()))
            return false;
          std::vector<uint8_t> buffer(1 << 20);
          // An offset at or past the end copies nothing, so a file shorter than its tag ends up
          // with just `head`.
          for (int64_t at = from; at < size;) {
            const int64_t want = std::min<int64_t>(int64_t(buffer.size()), size - at);
            const int64_t got = platform::ReadFileAt(source, at, buffer.data(), want);
            // A short read or write makes the callback fail instead of going on with a gap in the
            // audio.
            if (got != want || platform::WriteFile(out, buffer.data(), got) != got) return false;
            at += got;
          }
          return true;
        },
        &message);
  // Closed after the replacement, since the callback above reads the audio from this handle.
  platform::CloseFile(source);
  if (!message.empty()) platform::DebugOutput((message + ": " + path + "\n").c_str());
  return ok ? 0 : -1;
}

}  // namespace

// Returns 0 on success, -2 for a null tag and -1 for every other failure. The file must already
// begin with a tag header, as the position of its audio comes from there.
int32_t Id3Tag::Save(const char* path, Id3Tag* tag) {
  if (!tag) return -2;
  // Written back, a tag read in part would lose every frame it left out.
  if (tag->partial_) return -1;
  for (const auto& f : tag->frames_)
    if (f->size > kMaxFrameBytes) return -1;
  // The whole tag's size is stored in 28 bits as well, so the sum must fit even when each frame
  // does.
  if (FramesSize(tag) + kPadding > kMaxFrameBytes) return -1;
  // Where the audio starts is read again from the file itself.
  Id3Header old;
  int64_t audio_offset = 0;
  if (!ReadHeader(path, &old, &audio_offset)) return -1;
  std::vector<uint8_t> head = tag->Serialize();
  if (RewriteFile(path, head, audio_offset) != 0) return -1;
  // Now that the file is written, the header in memory is brought in line with what Serialize put
  // there. After a failure it keeps its old values.
  tag->header_.version = tag->header_.version == 4 ? 4 : 3;
  tag->header_.revision = 0;
  tag->header_.flags = 0;
  tag->header_.extended_size = 0;
  tag->header_.size = int32_t(head.size() - 10);
  return 0;
}

// Rewrites the file with nothing in front of the audio. The version is not checked, so a tag whose
// frames cannot be read here can still be removed by its length.
int32_t Id3Tag::Remove(const char* path) {
  Id3Header header;
  int64_t audio_offset = 0;
  if (!ReadHeader(path, &header, &audio_offset)) return -1;
  return RewriteFile(path, {}, audio_offset);
}
