/*
 * Reads a chunked audio file into a tree of chunks, places the chunks again whenever one is added,
 * and writes changed headers and data back. OpenHandle comes first, then Parse, whose
 * ReadContainer and ReadChunk call each other down the nested lists and hand each chunk to the
 * subclass hooks. The list gives file order, parent pointers give nesting, and owned_ keeps the
 * chunks alive. Layout turns sizes into positions and marks what moved, which FlushChunks later
 * writes. Small helpers for byte order, 80-bit floats and format names serve both directions.
 */
#include "extractors/audio/AudioChunks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "framework/storage/FileHelpers.h"

namespace {

// A chunk's data is loaded into memory only up to this size; bigger chunks
// are read from the file on demand.
constexpr int64_t kMaxLoadedChunk = 16 * 1024 * 1024;
// Nested lists deeper than this are not followed.
constexpr int32_t kMaxDepth = 8;
// A file of tiny chunks stops parsing here rather than growing without end.
constexpr int32_t kMaxChunks = 65536;

}  // namespace

// Compares exactly four bytes, since the stored id has no terminating NUL; the text passed in must
// have at least four readable bytes.
bool AudioChunk::IdIs(const char* four) const {
  return std::memcmp(id, four, 4) == 0;
}
bool AudioChunk::FormIs(const char* four) const {
  return std::memcmp(form_type, four, 4) == 0;
}

ChunkList::ChunkList(int32_t capacity) {
  items_.reserve(capacity <= 0 ? 20 : capacity);
}

void ChunkList::Reserve() {
  // By 512 entries, or by half the list once that is more: a file of many
  // chunks is not copied over again every 512 of them.
  if (items_.size() == items_.capacity())
    items_.reserve(items_.capacity() + std::max<size_t>(512, items_.capacity() / 2));
}

void ChunkList::Add(AudioChunk* chunk) {
  Reserve();
  items_.push_back(chunk);
}

void ChunkList::Insert(int32_t index, AudioChunk* chunk) {
  index = std::clamp(index, 0, Count());
  Reserve();
  items_.insert(items_.begin() + index, chunk);
}

AudioChunk* ChunkList::At(int32_t index) const {
  return index < 0 || index >= Count() ? nullptr : items_[size_t(index)];
}

// Compares pointers, not contents, so two chunks with the same id stay distinct.
int32_t ChunkList::IndexOf(const AudioChunk* chunk) const {
  for (int32_t i = 0; i < Count(); i++)
    if (items_[size_t(i)] == chunk) return i;
  return -1;
}

// An absent chunk gives index -1, for which RemoveAt finds nothing and returns null, so no
// separate check is needed.
bool ChunkList::Remove(const AudioChunk* chunk) {
  return RemoveAt(IndexOf(chunk)) != nullptr;
}

// Takes the pointer out of the list without freeing the chunk; in a ChunkFile it lives on in
// owned_.
AudioChunk* ChunkList::RemoveAt(int32_t index) {
  AudioChunk* chunk = At(index);
  if (chunk) items_.erase(items_.begin() + index);
  return chunk;
}

const char* AudioFormatWord(int32_t format_type) {
  switch (format_type) {
    case kFormatPcm:
      return "PCM";
    case kFormatFloat:
      return "float";
    case kFormatULaw:
      return "u-law";
    case kFormatALaw:
      return "a-law";
    case kFormatAdpcm:
      return "ADPCM";
    default:
      return "unknown";
  }
}

const char* ChannelWord(int32_t channels) {
  switch (channels) {
    case 1:
      return "mono";
    case 2:
      return "stereo";
    case 3:
      return "3-channel";
    case 4:
      return "4-channel";
    default:
      return ">4-channel";
  }
}

std::string DescribeAudioFormat(const char* kind, const AudioFormat& format) {
  char text[128];
  std::snprintf(text, sizeof text, "%s %s %d-bit %s @ %d Hz", kind, ChannelWord(format.channels),
                format.bits_per_sample, AudioFormatWord(format.format_type), format.sample_rate);
  return text;
}

uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint16_t Swap16(uint16_t v) {
  return uint16_t((v >> 8) | (v << 8));
}

// Both bytes of a pair are read before either is stored, which is what lets source and target be
// the same buffer. An odd last byte is left alone: with 5 bytes, two words are swapped and
// target[4] is not written.
void Swap16Buffer(const void* source, void* target, int64_t byte_count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* t = static_cast<uint8_t*>(target);
  for (int64_t i = 0; i + 1 < byte_count; i += 2) {
    uint8_t a = s[i], b = s[i + 1];
    t[i] = b;
    t[i + 1] = a;
  }
}

// The number depends on the machine's byte order, so compare it only with codes made the same way.
// The text needs at least four readable bytes.
uint32_t FourCharCode(const char* text) {
  uint32_t code = 0;
  std::memcpy(&code, text, 4);
  return code;
}

// The input is big-endian: a sign bit, a 15-bit exponent biased by 16383, and a 64-bit mantissa
// with an explicit integer bit.
double ExtendedToDouble(const uint8_t b[10]) {
  int32_t exponent = ((b[0] & 0x7F) << 8) | b[1];
  uint32_t hi = (uint32_t(b[2]) << 24) | (uint32_t(b[3]) << 16) | (uint32_t(b[4]) << 8) | b[5];
  uint32_t lo = (uint32_t(b[6]) << 24) | (uint32_t(b[7]) << 16) | (uint32_t(b[8]) << 8) | b[9];
  double value;
  if (exponent == 0 && hi == 0 && lo == 0) {
    value = 0;
  } else if (exponent == 0x7FFF) {
    // The mantissa is not looked at here, so NaN patterns come out as infinity too.
    value = HUGE_VAL;
  } else {
    // The top bit of hi stands for 2^(exponent - 16383), so its lowest bit is 31 places further
    // down, hence 16414, and lo lies 32 below that. For 44100 the exponent is 0x400E (16398) and
    // hi is 0xAC440000; scaling by 2^-16 gives 0xAC44, which is 44100.
    value = std::ldexp(double(hi), exponent - 16414) + std::ldexp(double(lo), exponent - 16446);
  }
  return (b[0] & 0x80) ? -value : value;
}

void DoubleToExtended(double value, uint8_t b[10]) {
  std::memset(b, 0, 10);
  // All ten bytes are already zero, which is how zero is encoded; a negative zero loses its sign.
  if (value == 0) return;
  int32_t sign = value < 0 ? 0x8000 : 0;
  int exponent = 0;
  double m = std::frexp(std::fabs(value), &exponent);
  uint32_t word, hi = 0, lo = 0;
  // Infinities and NaN end up here as well, and are written as the largest exponent with a zero
  // mantissa.
  if (exponent > 16384 || !std::isfinite(value)) {
    word = uint32_t(sign | 0x7FFF);
  } else {
    // frexp returns a fraction in 0.5..1 rather than 1..2, so the bias is one less than 16383.
    // 44100 is 0.6729 * 2^16, giving 16 + 16382 = 16398, or 0x400E.
    int32_t biased = exponent + 16382;
    if (biased < 0) {
      m = std::ldexp(m, biased);
      biased = 0;
    }
    word = uint32_t(biased | sign);
    // The fraction is at least 0.5, so after scaling by 2^32 the integer bit lands in the top bit
    // of hi; what is left below the point supplies lo.
    double scaled = std::ldexp(m, 32);
    double high = std::floor(scaled);
    hi = uint32_t(high);
    lo = uint32_t(std::floor(std::ldexp(scaled - high, 32)));
  }
  b[0] = uint8_t(word >> 8);
  b[1] = uint8_t(word);
  for (int i = 0; i < 4; i++) {
    b[2 + i] = uint8_t(hi >> (24 - 8 * i));
    b[6 + i] = uint8_t(lo >> (24 - 8 * i));
  }
}

ChunkFile::ChunkFile(bool big_endian, const char* main_form_id) : big_endian_(big_endian) {
  (void)main_form_id;
}

// Only the handle is closed here. The subclass part is already destroyed, so ResetReferences,
// which CloseAndClear calls, could not be reached.
ChunkFile::~ChunkFile() {
  if (file_ != platform::kInvalidFile) platform::CloseFile(file_);
}

// The list, the four named pointers and whatever the subclass has noted all point into owned_, so
// they are dropped together; one left behind would dangle.
void ChunkFile::CloseAndClear() {
  if (file_ != platform::kInvalidFile) platform::CloseFile(file_);
  file_ = platform::kInvalidFile;
  list_.Clear();
  owned_.clear();
  root_ = main_ = info_ = junk_ = nullptr;
  ResetReferences();
}

// Leaves the object empty even when it fails. A file being created keeps file_size_ at 0; the
// other modes take the size that Parse later uses to cut oversized chunks.
bool ChunkFile::OpenHandle(const char* path, int32_t mode) {
  CloseAndClear();
  mode_ = mode;
  file_size_ = 0;
  if (!path) return false;
  int32_t flags = mode == 1 ? platform::kOpenCreate : mode == 2 ? platform::kOpenReadWrite : 0;
  file_ = OpenFileUTF8(path, flags);
  if (file_ == platform::kInvalidFile) return false;
  if (mode != 1) file_size_ = std::max<int64_t>(0, platform::FileSize(file_));
  return true;
}

// Loads in machine order and swaps only for big-endian files, which gives the right value on a
// little-endian machine. The memcpy allows any alignment.
uint32_t ChunkFile::GetU32(const uint8_t* p) const {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return big_endian_ ? Swap32(v) : v;
}

uint16_t ChunkFile::GetU16(const uint8_t* p) const {
  uint16_t v = 0;
  std::memcpy(&v, p, 2);
  return big_endian_ ? Swap16(v) : v;
}

void ChunkFile::PutU32(uint8_t* p, uint32_t v) const {
  if (big_endian_) v = Swap32(v);
  std::memcpy(p, &v, 4);
}

void ChunkFile::PutU16(uint8_t* p, uint16_t v) const {
  if (big_endian_) v = Swap16(v);
  std::memcpy(p, &v, 2);
}

const uint8_t* ChunkFile::ChunkData(const AudioChunk* c) const {
  return c && c->HasData() ? c->data.data() : nullptr;
}

int64_t ChunkFile::TotalSize() const {
  return root_ ? root_->size : 0;
}

int32_t ChunkFile::FindChunk(const char* id) const {
  for (int32_t i = 0; i < list_.Count(); i++)
    if (list_.At(i)->IdIs(id)) return i;
  return -1;
}

// The buffer must hold the chunk's whole size; a short read counts as failure.
int32_t ChunkFile::ReadChunkData(int32_t index, void* buffer) {
  AudioChunk* c = list_.At(index);
  if (!c || !buffer || file_ == platform::kInvalidFile) return -1;
  return platform::ReadFileAt(file_, c->position, buffer, c->size) == c->size ? 0 : -1;
}

// Index 0 is refused because the root stands for the whole file and has no header in it.
// Containers get a 12-byte header that includes the form type, and any data passed for them is
// ignored, since their content is their child chunks.
int32_t ChunkFile::WriteChunk(int32_t index, const void* data) {
  AudioChunk* c = list_.At(index);
  if (!c || index == 0 || file_ == platform::kInvalidFile || mode_ == 0) return -1;
  uint8_t header[12];
  std::memcpy(header, c->id, 4);
  PutU32(header + 4, uint32_t(c->size));
  int64_t count = 8;
  if (IsContainerId(c->id)) {
    std::memcpy(header + 8, c->form_type, 4);
    count = 12;
  }
  if (platform::WriteFileAt(file_, c->position - 8, header, count) != count) return -1;
  c->header_dirty = 0;
  if (data && !IsContainerId(c->id) &&
      platform::WriteFileAt(file_, c->position, data, c->size) != c->size)
    return -1;
  return 0;
}

int32_t ChunkFile::FlushChunks() {
  if (file_ == platform::kInvalidFile || mode_ == 0) return -1;
  int32_t result = 0;
  for (int32_t i = 1; i < list_.Count(); i++) {
    AudioChunk* c = list_.At(i);
    if (c->header_dirty && WriteChunk(i, nullptr) != 0) result = -1;
    if (c->data_dirty && c->HasData() && !IsContainerId(c->id)) {
      // DataLength leaves out the hidden NUL, so that byte never reaches the file.
      int64_t count = std::min(c->size, c->DataLength());
      if (platform::WriteFileAt(file_, c->position, c->data.data(), count) != count) result = -1;
      c->data_dirty = 0;
    }
  }
  return result;
}

AudioChunk* ChunkFile::Append(const char* id, const char* form_type, int64_t size,
                              AudioChunk* parent) {
  auto chunk = std::make_unique<AudioChunk>();
  std::memcpy(chunk->id, id, 4);
  if (form_type) std::memcpy(chunk->form_type, form_type, 4);
  chunk->size = size;
  chunk->parent = parent;
  chunk->depth = parent ? parent->depth + 1 : 0;
  owned_.push_back(std::move(chunk));
  return owned_.back().get();
}

AudioChunk* ChunkFile::AddChunk(const char* id, const char* form_type, int64_t size,
                                AudioChunk* parent, int32_t data_kind, const void* data,
                                AudioChunk* successor) {
  if (!id || size < 0) return nullptr;
  int32_t count = list_.Count();
  int32_t index = count;
  // Finds the end of the parent's children: once a direct child has been seen, the first shallower
  // chunk marks the place, unless the successor comes earlier. With FILE(0), FORM(1), COMM(2),
  // SSND(2), a new child of FORM meets no shallower chunk and goes to index 4, the end. A parent
  // without children gets it directly behind itself.
  if (parent) {
    int32_t parent_index = list_.IndexOf(parent);
    int32_t sibling_depth = -1;
    bool stopped = false;
    for (int32_t i = 0; i < count; i++) {
      AudioChunk* c = list_.At(i);
      if (c == successor) {
        index = i;
        stopped = true;
        break;
      }
      if (sibling_depth >= 0 && c->depth < sibling_depth) {
        index = i;
        stopped = true;
        break;
      }
      if (c->parent == parent) sibling_depth = c->depth;
    }
    if (!stopped) index = sibling_depth < 0 && parent_index >= 0 ? parent_index + 1 : count;
  }
  // Only appends are safe on an existing file: anything inserted before
  // another chunk would move data this object never loaded.
  if (mode_ == 2 && index < count) return nullptr;
  AudioChunk* chunk = Append(id, form_type, size, parent);
  chunk->data_kind = data_kind;
  if (data && !IsContainerId(id)) {
    chunk->data.assign(size_t(size) + 1, 0);
    std::memcpy(chunk->data.data(), data, size_t(size));
  }
  list_.Insert(index, chunk);
  // A new chunk starts at position 0, which no laid-out chunk can have, so the layout marks its
  // header dirty once it is reachable from the root.
  if (root_) Layout(root_);
  return chunk;
}

// A parent other than the root must already have its right position, and its own size is not
// updated: only its descendants are, and the byte count of its children is returned.
int64_t ChunkFile::Layout(AudioChunk* parent) {
  if (!parent) return 0;
  // Every chunk's children in list order, gathered in one pass: a pass over
  // the whole list for each container costs a file of many lists the
  // square of its chunks.
  std::unordered_map<const AudioChunk*, std::vector<AudioChunk*>> children;
  for (int32_t i = 0; i < list_.Count(); i++) {
    AudioChunk* c = list_.At(i);
    if (c->parent) children[c->parent].push_back(c);
  }
  visits_ += list_.Count();
  return LayoutChildren(parent, children);
}

int64_t ChunkFile::LayoutChildren(
    AudioChunk* parent,
    const std::unordered_map<const AudioChunk*, std::vector<AudioChunk*>>& children) {
  bool is_root = parent == root_;
  // The root has neither header nor form type, so -4 makes the sum below 8, the data offset of the
  // first chunk in the file. A container at 8 puts its first child at 20: 4 bytes of form type,
  // then an 8-byte header.
  if (is_root) parent->position = -4;
  int64_t offset = parent->position + 12;
  const auto found = children.find(parent);
  if (found != children.end()) {
    for (AudioChunk* c : found->second) {
      visits_++;
      if (c->position != offset) {
        c->position = offset;
        c->header_dirty = 1;
      }
      if (IsContainerId(c->id)) {
        // The 4 added bytes are the form type, which a container's size includes.
        int64_t size = LayoutChildren(c, children) + 4;
        if (c->size != size) {
          c->size = size;
          c->header_dirty = 1;
        }
        offset += 8 + size;
      } else {
        // An odd chunk is followed by a pad byte its size does not count.
        offset += 8 + c->size + (c->size & 1);
      }
    }
  }
  // offset already points past the header of a chunk that would come next, so the starting 12 is
  // taken off again. For the root this leaves the length of the whole file.
  int64_t total = offset - parent->position - 12;
  if (is_root) {
    parent->position = 0;
    parent->size = total;
  }
  return total;
}

bool ChunkFile::Parse() {
  ForgetNth();
  root_ = Append("FILE", "FILE", 0, nullptr);
  list_.Add(root_);
  parsing_ = true;
  parse_block_.clear();
  int64_t end = ReadContainer(root_, 0, false);
  parsing_ = false;
  // Writes may follow: nothing read for the parse is kept.
  parse_block_ = std::vector<uint8_t>();
  if (end < 0 || !main_) return false;
  // Positions and sizes come from the layout, not from the file.
  for (int32_t i = 0; i < list_.Count(); i++) list_.At(i)->header_dirty = 0;
  Layout(root_);
  // The layout marks each header it moves or resizes; clearing the marks keeps merely opening a
  // file from scheduling writes.
  for (int32_t i = 0; i < list_.Count(); i++) list_.At(i)->header_dirty = 0;
  return true;
}

// Keeps the handle and mode but frees every chunk, so AudioChunk pointers obtained earlier are
// invalid afterwards.
void ChunkFile::Reparse() {
  ForgetNth();
  list_.Clear();
  owned_.clear();
  root_ = main_ = info_ = junk_ = nullptr;
  ResetReferences();
  if (file_ != platform::kInvalidFile) {
    file_size_ = std::max<int64_t>(0, platform::FileSize(file_));
    Parse();
  }
}

int64_t ChunkFile::ReadParsed(int64_t offset, void* buffer, int64_t count) {
  constexpr int64_t kParseBlock = 64 << 10;
  if (count >= kParseBlock || offset < 0) return platform::ReadFileAt(file_, offset, buffer, count);
  int64_t in_block = offset - parse_block_at_;
  // The new block starts at the requested offset, and count is below the block size, so a request
  // crossing the old block's end fits whole. Near the end of the file the block is shorter and
  // fewer bytes are returned, which is why callers compare with the full count.
  if (in_block < 0 || in_block + count > int64_t(parse_block_.size())) {
    parse_block_.resize(size_t(kParseBlock));
    const int64_t got = platform::ReadFileAt(file_, offset, parse_block_.data(), kParseBlock);
    parse_block_.resize(size_t(std::max<int64_t>(got, 0)));
    parse_block_at_ = offset;
    in_block = 0;
  }
  const int64_t n = std::min(count, int64_t(parse_block_.size()) - in_block);
  if (n <= 0) return 0;
  std::memcpy(buffer, parse_block_.data() + in_block, size_t(n));
  return n;
}

int64_t ChunkFile::ReadContainer(AudioChunk* parent, int64_t offset, bool load_all) {
  uint8_t header[12];
  if (ReadParsed(offset, header, 12) != 12) return -1;
  int64_t size = GetU32(header + 4);
  size += size & 1;
  int64_t data_position = offset + 8;
  // Keeps room for the form type and cuts a size that runs past the file: in a 100-byte file, a
  // container at offset 0 claiming 500 bytes gets 92.
  size = std::clamp<int64_t>(size, 4, std::max<int64_t>(4, file_size_ - data_position));
  if (header[8] == 'I' && std::memcmp(header, "LIST", 4) == 0 &&
      std::memcmp(header + 8, "INFO", 4) == 0)
    load_all = true;
  AudioChunk* c = Append(reinterpret_cast<const char*>(header),
                         reinterpret_cast<const char*>(header + 8), 4, parent);
  c->position = data_position;
  list_.Add(c);
  NoteContainer(c);
  // The hook must have recognised the outermost container by now; otherwise parsing ends before
  // any child is read.
  if (!main_) return -1;
  int64_t end = data_position + size;
  int64_t cursor = data_position + 4;
  while (cursor + 8 <= end && list_.Count() < kMaxChunks) {
    int64_t next = ReadChunk(c, cursor, load_all);
    // A failed child returns -1, which ends this container's loop but keeps the chunks read so
    // far.
    if (next <= cursor) break;
    cursor = next;
  }
  c->size = size;
  return end;
}

int64_t ChunkFile::ReadChunk(AudioChunk* parent, int64_t offset, bool load_all) {
  uint8_t header[8];
  if (ReadParsed(offset, header, 8) != 8) return -1;
  const char* id = reinterpret_cast<const char*>(header);
  if (std::memcmp(id, "LIST", 4) == 0) {
    // The -1 also stops the enclosing list, so whatever follows the too-deep list inside it is not
    // read.
    if (parent->depth >= kMaxDepth) return -1;
    return ReadContainer(parent, offset, load_all);
  }
  int64_t size = GetU32(header + 4);
  int64_t data_position = offset + 8;
  AudioChunk* c = Append(id, nullptr, size, parent);
  c->position = data_position;
  // The position is set before this because KeptSize receives the chunk. Without a kept size the
  // value stays huge and is cut to the rest of the file below.
  if (size == 0xFFFFFFFF) {
    const int64_t kept = KeptSize(c);
    if (kept >= 0) size = kept;
  }
  // Rounding comes before the cut, so a 5-byte chunk normally counts as 6, but stays 5 when the
  // file ends without the pad byte.
  size += size & 1;
  // A size running past the end of the file is cut to what the file holds.
  size = std::min(size, std::max<int64_t>(0, file_size_ - data_position));
  c->size = size;
  list_.Add(c);
  bool always = NoteChunk(c);
  bool junk = c->IdIs("JUNK");
  if ((always || load_all) && !junk && size <= kMaxLoadedChunk) {
    c->data.assign(size_t(size) + 1, 0);
    // A short read drops the data altogether, so HasData never reports a partly filled chunk.
    if (ReadParsed(data_position, c->data.data(), size) != size) c->data.clear();
  }
  return data_position + size;
}

int32_t ChunkFile::ReadFrameSpan(int64_t start, int64_t end, int32_t frame_size, void* buffer,
                                 int32_t* frames, int32_t* position) {
  if (!frames) return -1;
  int32_t wanted = *frames;
  *frames = 0;
  if (!buffer || wanted < 0 || mode_ == 1 || start < 0 || frame_size <= 0 || start >= end)
    return -1;
  // The product is taken in 64 bits so a large frame count cannot overflow. With 4-byte frames, 5
  // wanted and 10 bytes left, 10 bytes are read and 2 frames reported; the 2 spare bytes are in
  // the buffer but not counted.
  int64_t count = std::min(int64_t(wanted) * frame_size, end - start);
  int64_t got = count > 0 ? platform::ReadFileAt(file_, start, buffer, count) : 0;
  if (got <= 0) return -1;
  *frames = int32_t(got / frame_size);
  *position += *frames;
  return 0;
}
