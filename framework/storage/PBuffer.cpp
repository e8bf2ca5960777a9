/*
 * Keeps a block of bytes with one position that serves both writing and reading. Writers store at
 * the position and enlarge the block through Reserve, directly or by way of Grow; readers advance
 * the same position up to the capacity, so a buffer just written has to be rewound before it is
 * read. Saving, archiving and appending take the bytes before the position instead. A borrowed
 * block belongs to someone else: it is not freed, and is exchanged for an own one when it must
 * grow. A write that cannot get room changes nothing and reports nothing, so only the unmoved
 * position shows it.
 */
#include "framework/storage/PBuffer.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "framework/support/FourCC.h"
#include "platform/FileAccess.h"

namespace {

constexpr int32_t kWriterHeadroom = 16384;
// Capacity and position are int32_t, so end offsets are added up in int64_t and held against this
// limit before they are narrowed.
constexpr int64_t kMaxCapacity = std::numeric_limits<int32_t>::max();

// Values are stored little-endian; on a big-endian host the bytes are swapped.
template <typename T>
void StoreLittle(uint8_t* at, T v) {
  // Going through a byte array lets the target be unaligned and treats floating-point values like
  // integers.
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  }
  std::memcpy(at, bytes, sizeof(T));
}

template <typename T>
T LoadLittle(const uint8_t* at) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, at, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  }
  T v;
  std::memcpy(&v, bytes, sizeof(T));
  return v;
}

}  // namespace

PBuffer::PBuffer(int32_t initial_capacity) {
  // At least one byte is allocated, so a null data afterwards means that the allocation failed.
  int32_t size = initial_capacity > 0 ? initial_capacity : 1;
  data = static_cast<uint8_t*>(std::calloc(size_t(size), 1));
  if (data) capacity = size;
}

// Does not copy. The lender's memory must outlive this use, and a write that fits within count
// goes straight into it despite the const, so it must be writable if the buffer is written to.
PBuffer::PBuffer(const void* borrowed_bytes, int32_t count) {
  if (borrowed_bytes && count > 0) {
    data = static_cast<uint8_t*>(const_cast<void*>(borrowed_bytes));
    capacity = count;
    borrowed = 1;
  }
}

// Copies the whole capacity, including what lies past the position. The copy owns its block even
// when the other one borrows.
PBuffer::PBuffer(const PBuffer& other) {
  if (other.data && other.capacity > 0) {
    data = static_cast<uint8_t*>(std::malloc(size_t(other.capacity)));
    if (data) {
      std::memcpy(data, other.data, size_t(other.capacity));
      capacity = other.capacity;
      position = other.position;
    }
  }
}

PBuffer::PBuffer(PBuffer&& other) noexcept {
  if (other.data && other.capacity > 0) {
    data = other.data;
    capacity = other.capacity;
    position = other.position;
    borrowed = other.borrowed;
    // The source gives up the block entirely; otherwise both destructors would free it.
    other.data = nullptr;
    other.capacity = other.position = other.borrowed = 0;
  }
}

PBuffer::PBuffer(const PBuffer& a, const PBuffer& b) : PBuffer(a) {
  // Appending starts at the position taken over from a, so bytes of a beyond its position are
  // overwritten or left behind the new end.
  if (b.capacity > 0) Append(b);
}

PBuffer& PBuffer::operator=(const PBuffer& other) {
  if (this == &other) return *this;
  // The copy is made before the old block is released. If its allocation fails, this buffer ends
  // up empty.
  PBuffer copy(other);
  *this = std::move(copy);
  return *this;
}

PBuffer& PBuffer::operator=(PBuffer&& other) noexcept {
  if (this == &other) return *this;
  Release();
  if (other.data && other.capacity > 0) {
    data = other.data;
    capacity = other.capacity;
    position = other.position;
    borrowed = other.borrowed;
    other.data = nullptr;
    other.capacity = other.position = other.borrowed = 0;
  }
  return *this;
}

PBuffer::~PBuffer() {
  Release();
}

void PBuffer::Release() {
  if (data && capacity > 0 && !borrowed) std::free(data);
  data = nullptr;
  capacity = position = borrowed = 0;
}

int32_t PBuffer::Remaining() const {
  // A position outside the block counts as nothing left, so callers need not check it separately.
  if (!data || position < 0 || position >= capacity) return 0;
  return capacity - position;
}

// Makes the capacity size + extra when size does not fit yet, keeping the contents and turning a
// borrowed block into an own one. On failure the buffer is unchanged.
bool PBuffer::Reserve(int32_t size, int32_t extra) {
  if (size <= capacity && data) return true;
  int64_t wanted = int64_t(size) + int64_t(extra);
  if (wanted <= 0) wanted = 1;
  if (wanted > kMaxCapacity) return false;
  uint8_t* block;
  if (data && !borrowed) {
    // A failed realloc leaves the old block valid, which is why the result goes to a separate
    // variable first.
    block = static_cast<uint8_t*>(std::realloc(data, size_t(wanted)));
    if (!block) return false;
  } else {
    block = static_cast<uint8_t*>(std::malloc(size_t(wanted)));
    if (!block) return false;
    // A borrowed block must not be handed to realloc, so its bytes are copied and the lender's
    // memory is left alone.
    if (data && capacity > 0) std::memcpy(block, data, size_t(capacity));
  }
  int32_t kept = data ? (capacity > 0 ? capacity : 0) : 0;
  // Without a block the old position refers to nothing, and writing starts at the beginning.
  if (!data) position = 0;
  // Fresh bytes read as zero rather than as leftovers of the allocator.
  std::memset(block + kept, 0, size_t(wanted - kept));
  data = block;
  capacity = int32_t(wanted);
  borrowed = 0;
  return true;
}

bool PBuffer::Grow(int32_t needed) {
  if (needed <= capacity && data) return true;
  // Writers take 16384 bytes of headroom; a buffer that keeps growing at
  // least doubles, so a long run of writes costs linear time.
  int64_t target = int64_t(needed) + kWriterHeadroom;
  // Needing 100 bytes with no block yet gives 16484. Needing 16485 next compares 32869 with the
  // doubled 32968 and takes the latter.
  if (data && int64_t(capacity) * 2 > target) target = int64_t(capacity) * 2;
  // Near the limit the headroom shrinks instead of making the write fail.
  if (target > kMaxCapacity) target = kMaxCapacity;
  if (target < needed) return false;
  return Reserve(needed, int32_t(target - needed));
}

// Backs the fixed-size Write methods. The position moves only after the bytes are stored, and it
// may lie inside existing contents, which are then overwritten.
template <typename T>
PBuffer& PBuffer::WriteValue(T v) {
  if (position < 0) return *this;
  int64_t end = int64_t(position) + int64_t(sizeof(T));
  if (end > kMaxCapacity || !Grow(int32_t(end))) return *this;
  StoreLittle<T>(data + position, v);
  position += int32_t(sizeof(T));
  return *this;
}

const uint8_t* PBuffer::Take(int32_t width) {
  if (!data || position < 0 || position >= capacity) return nullptr;
  if (width > capacity - position) {
    // A value cut off by the end uses up the remainder: with 3 bytes left, a 4-byte read gives 0
    // and leaves nothing, so later reads do not start in the middle of a value.
    position = capacity;
    return nullptr;
  }
  const uint8_t* at = data + position;
  position += width;
  return at;
}

// Returns 0 at the end of the data, which looks the same as a stored 0; a caller that must tell
// them apart checks Remaining first, as Unarchive does.
template <typename T>
T PBuffer::ReadValue() {
  const uint8_t* at = Take(int32_t(sizeof(T)));
  return at ? LoadLittle<T>(at) : T(0);
}

PBuffer& PBuffer::WriteInt8(int8_t v) {
  return WriteValue(v);
}
PBuffer& PBuffer::WriteUInt8(uint8_t v) {
  return WriteValue(v);
}
PBuffer& PBuffer::WriteInt16(int16_t v) {
  return WriteValue(v);
}
PBuffer& PBuffer::WriteUInt16(uint16_t v) {
  return WriteValue(v);
}
PBuffer& PBuffer::WriteInt32(int32_t v) {
  return WriteValue(v);
}
PBuffer& PBuffer::WriteUInt32(uint32_t v) {
  return WriteValue(v);
}
PBuffer& PBuffer::WriteInt64(int64_t v) {
  return WriteValue(v);
}
PBuffer& PBuffer::WriteUInt64(uint64_t v) {
  return WriteValue(v);
}
PBuffer& PBuffer::WriteFloat(float v) {
  return WriteValue(v);
}
PBuffer& PBuffer::WriteDouble(double v) {
  return WriteValue(v);
}

PBuffer& PBuffer::WriteText(const char* text) {
  // Null is stored as a lone terminator and so reads back as an empty text.
  if (!text) return WriteUInt8(0);
  size_t n = std::strlen(text);
  if (n + 1 > size_t(kMaxCapacity)) return *this;
  // The terminator is written too, because ReadString finds the end of the text by it.
  return WriteBytes(text, int32_t(n + 1));
}

PBuffer& PBuffer::WriteBytes(const void* bytes, int32_t count) {
  if (count <= 0 || !bytes || position < 0) return *this;
  int64_t end = int64_t(position) + count;
  if (end > kMaxCapacity || !Grow(int32_t(end))) return *this;
  // The ranges may overlap, hence memmove. Bytes taken from this very block are usable only if
  // Grow did not move it, which is why WriteSubBuffer copies first in that case.
  std::memmove(data + position, bytes, size_t(count));
  position += count;
  return *this;
}

PBuffer& PBuffer::WriteSubBuffer(const PBuffer& other) {
  // Fixed before the count is written, since that write moves the position when other is this
  // buffer. Five written bytes become 4 + 5 = 9 here.
  int32_t count = other.data && other.position > 0 ? other.position : 0;
  if (count > other.capacity) count = other.capacity;
  WriteInt32(count);
  if (count > 0) {
    if (&other == this) {
      // Copy first: the block may move while it grows.
      PBuffer copy(*this);
      WriteBytes(copy.data, count);
    } else {
      WriteBytes(other.data, count);
    }
  }
  return *this;
}

PBuffer& PBuffer::ReadInt8(int8_t& v) {
  v = ReadValue<int8_t>();
  return *this;
}
PBuffer& PBuffer::ReadUInt8(uint8_t& v) {
  v = ReadValue<uint8_t>();
  return *this;
}
PBuffer& PBuffer::ReadInt16(int16_t& v) {
  v = ReadValue<int16_t>();
  return *this;
}
PBuffer& PBuffer::ReadUInt16(uint16_t& v) {
  v = ReadValue<uint16_t>();
  return *this;
}
PBuffer& PBuffer::ReadInt32(int32_t& v) {
  v = ReadValue<int32_t>();
  return *this;
}
PBuffer& PBuffer::ReadUInt32(uint32_t& v) {
  v = ReadValue<uint32_t>();
  return *this;
}
PBuffer& PBuffer::ReadInt64(int64_t& v) {
  v = ReadValue<int64_t>();
  return *this;
}
PBuffer& PBuffer::ReadUInt64(uint64_t& v) {
  v = ReadValue<uint64_t>();
  return *this;
}
PBuffer& PBuffer::ReadFloat(float& v) {
  v = ReadValue<float>();
  return *this;
}
PBuffer& PBuffer::ReadDouble(double& v) {
  v = ReadValue<double>();
  return *this;
}

PBuffer& PBuffer::ReadPointer(void*& v) {
  // The stored form takes 8 bytes whatever the size of a pointer on the host.
  v = reinterpret_cast<void*>(uintptr_t(ReadValue<uint64_t>()));
  return *this;
}

int8_t PBuffer::ReadInt8() {
  return ReadValue<int8_t>();
}
uint8_t PBuffer::ReadUInt8() {
  return ReadValue<uint8_t>();
}
int16_t PBuffer::ReadInt16() {
  return ReadValue<int16_t>();
}
uint16_t PBuffer::ReadUInt16() {
  return ReadValue<uint16_t>();
}
int32_t PBuffer::ReadInt32() {
  return ReadValue<int32_t>();
}
uint32_t PBuffer::ReadUInt32() {
  return ReadValue<uint32_t>();
}
int64_t PBuffer::ReadInt64() {
  return ReadValue<int64_t>();
}
uint64_t PBuffer::ReadUInt64() {
  return ReadValue<uint64_t>();
}
float PBuffer::ReadFloat() {
  return ReadValue<float>();
}
double PBuffer::ReadDouble() {
  return ReadValue<double>();
}

PBuffer& PBuffer::ReadString(char* out, int32_t size) {
  if (!out || size <= 0) {
    // Still consume the text so the stream stays in step.
    if (Remaining() > 0) {
      const uint8_t* start = data + position;
      const void* nul = std::memchr(start, 0, size_t(capacity - position));
      position = nul ? int32_t(static_cast<const uint8_t*>(nul) - data) + 1 : capacity;
    }
    return *this;
  }
  out[0] = 0;
  if (Remaining() <= 0) return *this;
  const uint8_t* start = data + position;
  int32_t left = capacity - position;
  const void* nul = std::memchr(start, 0, size_t(left));
  int32_t length = nul ? int32_t(static_cast<const uint8_t*>(nul) - start) : left;
  // One byte of size is kept for the terminator: "hello" into a size of 4 gives "hel".
  int32_t copy = length < size - 1 ? length : size - 1;
  std::memcpy(out, start, size_t(copy));
  out[copy] = 0;
  // The whole text is consumed even when it was cut, so "hello" advances 6 bytes. Without a
  // terminator the rest of the block counts as the text.
  position = nul ? position + length + 1 : capacity;
  return *this;
}

// Writes four 4-byte fields and then the bytes before the position, so a buffer holding 10 written
// bytes takes 26. Unarchive reads the fields in this same order, so both must change together.
void PBuffer::Archive(PBuffer& out) const {
  out.WriteInt32(int32_t(FrameworkTag("PBuf")));
  out.WriteInt32(capacity);
  out.WriteInt32(position);
  out.WriteInt32(borrowed);
  if (data && capacity > 0 && position > 0 && out.position >= 0) {
    // The position field above is stored as it is, while the bytes are limited to what the block
    // holds.
    int32_t count = position <= capacity ? position : capacity;
    int64_t end = int64_t(out.position) + count;
    if (end > kMaxCapacity || !out.Reserve(int32_t(end), 0)) return;
    std::memmove(out.data + out.position, data, size_t(count));
    out.position += count;
  }
}

status_t PBuffer::Unarchive(PBuffer& in) {
  if (in.Remaining() <= 0) return kError;
  if (uint32_t(in.ReadInt32()) != FrameworkTag("PBuf")) return kError;
  // Released only once the tag matches, so input of another kind leaves the old contents alone,
  // though the input's position has already moved.
  Release();
  in.ReadInt32();  // the archived capacity: the block is sized by the count
  int32_t count = in.ReadInt32();
  in.ReadInt32();  // the archived borrowed flag: the bytes are always our own now
  // A count that runs past the input takes only the bytes that are there.
  if (count < 0) count = 0;
  // Limited before the allocation, so a huge count in the input cannot ask for more memory than
  // the input itself holds.
  if (count > in.Remaining()) count = in.Remaining();
  int32_t size = count > 0 ? count : 1;
  data = static_cast<uint8_t*>(std::calloc(size_t(size), 1));
  if (!data) return kError;
  capacity = size;
  if (count > 0) {
    std::memcpy(data, in.data + in.position, size_t(count));
    in.position += count;
  }
  // Leaves the buffer as if the bytes had just been written; a reader has to set the position to 0
  // first.
  position = count;
  return kOk;
}

// Counterpart of WriteSubBuffer. The bytes land at other's position, not at its start, and both
// positions advance. The count is consumed even when nothing is copied.
void PBuffer::ReadSubBuffer(PBuffer& other) {
  int32_t count = ReadInt32();
  if (count <= 0 || &other == this || other.position < 0) return;
  if (count > Remaining()) count = Remaining();
  if (count <= 0) return;
  int64_t end = int64_t(other.position) + count;
  if (end > kMaxCapacity || !other.Reserve(int32_t(end), 0)) return;
  std::memcpy(other.data + other.position, data + position, size_t(count));
  other.position += count;
  position += count;
}

// Takes other from its start to its position and leaves that position alone, whereas CopyRestTo
// takes what follows the position and consumes it.
void PBuffer::Append(const PBuffer& other) {
  if (other.capacity <= 0 || !other.data || position < 0) return;
  int32_t count = other.position < other.capacity ? other.position : other.capacity;
  if (count <= 0) {
    // Appending nothing to a buffer without a block still gives it one byte of storage.
    if (!data) Reserve(1, 0);
    return;
  }
  // Copy first when appending a buffer to itself: the block may move.
  PBuffer source = &other == this ? PBuffer(other) : PBuffer(other.data, count);
  int64_t end = int64_t(position) + count;
  // Grows to the exact size without headroom, so many small appends may reallocate each time.
  if (end > kMaxCapacity || !Reserve(int32_t(end), 0)) return;
  std::memmove(data + position, source.data, size_t(count));
  position += count;
}

void PBuffer::CopyRestTo(PBuffer& other) {
  CopyBytesTo(other, Remaining());
}

void PBuffer::CopyBytesTo(PBuffer& other, int32_t count) {
  if (count <= 0 || Remaining() <= 0 || &other == this || other.position < 0) return;
  if (count > Remaining()) count = Remaining();
  int64_t end = int64_t(other.position) + count;
  if (end > kMaxCapacity || !other.Reserve(int32_t(end), 0)) return;
  std::memcpy(other.data + other.position, data + position, size_t(count));
  other.position += count;
  position += count;
}

// Compares whole blocks and ignores the positions: the same written bytes in blocks of different
// capacity are not equal. Two empty buffers are.
bool PBuffer::operator==(const PBuffer& other) const {
  bool empty = !data || capacity < 1;
  bool other_empty = !other.data || other.capacity < 1;
  if (empty || other_empty) return empty && other_empty;
  return capacity == other.capacity && std::memcmp(data, other.data, size_t(capacity)) == 0;
}

bool PBuffer::operator<(const PBuffer& other) const {
  bool empty = !data || capacity < 1;
  bool other_empty = !other.data || other.capacity < 1;
  if (empty) return !other_empty;
  if (other_empty) return false;
  // Capacity decides before content, so a 2-byte block sorts ahead of any 3-byte one; this is not
  // dictionary order.
  if (capacity != other.capacity) return capacity < other.capacity;
  return std::memcmp(data, other.data, size_t(capacity)) < 0;
}

// An index outside the block is moved to the nearest end: in a block of 4, index 9 gives byte 3
// and -1 gives byte 0.
uint8_t PBuffer::ByteAt(int32_t index) const {
  if (!data) return 0;
  if (capacity < 1 || index < 0) return data[0];
  if (index >= capacity) return data[capacity - 1];
  return data[index];
}

// Reads into a new block and replaces the old one only after the read succeeds, so a failure keeps
// the earlier contents.
status_t PBuffer::ReadFromFile(const char* path, bool nul_terminate) {
  bool is_directory = false;
  platform::FileHandle file = platform::OpenFile(path, 0, &is_directory);
  if (file == platform::kInvalidFile) return kError;
  int64_t size = platform::FileSize(file);
  // The optional terminator counts as part of the capacity: a 10-byte file then gives 11.
  int64_t room = size + (nul_terminate ? 1 : 0);
  if (size < 0 || room > kMaxCapacity) {
    platform::CloseFile(file);
    return kError;
  }
  // The readable limit is exactly what the file holds: a reused, larger
  // buffer must not show its old bytes past the file's end.
  int32_t block_size = room > 0 ? int32_t(room) : 1;
  auto* block = static_cast<uint8_t*>(std::calloc(size_t(block_size), 1));
  if (!block) {
    platform::CloseFile(file);
    return kError;
  }
  int64_t got = platform::ReadFile(file, block, size);
  platform::CloseFile(file);
  if (got < 0) {
    std::free(block);
    return kError;
  }
  Release();
  data = block;
  // A file that shrank while being read holds only what was read.
  capacity = int32_t(got + (nul_terminate ? 1 : 0));
  // An empty file keeps one zero byte, because Release frees only a block with a capacity above 0.
  if (capacity < 1) capacity = 1;
  if (nul_terminate) data[got] = 0;
  // Ready for reading from the start. WriteToFile would save nothing at this point, as it goes by
  // the position.
  position = 0;
  borrowed = 0;
  return kOk;
}

// Saves the bytes before the position, not the whole capacity; at position 0 the result is an
// empty file, for which no block is needed.
status_t PBuffer::WriteToFile(const char* path) const {
  int32_t count = position > 0 ? position : 0;
  if (count > capacity) count = capacity;
  if (count > 0 && !data) return kError;
  return platform::WriteFileReplacing(path, data, count) ? kOk : kError;
}

void PBuffer::DumpAsCArray(const char* name, int32_t per_line) const {
  if (per_line < 1) per_line = 1;
  int32_t count = position > 0 ? (position < capacity ? position : capacity) : 0;
  char line[16];
  std::string header =
      std::string("uint8 ") + (name ? name : "") + "[" + std::to_string(count) + "]={\n";
  platform::DebugOutput(header.c_str());
  int32_t i = 0;
  while (i < count) {
    platform::DebugOutput("\t");
    std::string text;
    int32_t end = i + per_line < count ? i + per_line : count;
    for (; i < end; ++i) {
      std::snprintf(line, sizeof line, "0x%02X", unsigned(data[i]));
      text += line;
      // The comma is left out only after the very last byte, so a row that is followed by another
      // still ends in one.
      if (i != count - 1) text += ",";
    }
    text += "\n";
    platform::DebugOutput(text.c_str());
  }
  platform::DebugOutput("};\n");
}
