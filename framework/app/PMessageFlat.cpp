// The flat 'PMSG' form of a message: magic, total size, what code, the items
// (data size, type, name length L, name with NUL and filler, data with
// filler), and a terminating 0 word; every part aligned to 4 bytes.
#include <cstring>
#include <limits>

#include "framework/app/PMessage.h"

namespace {

constexpr uint32_t kMagic = FrameworkTag("PMSG");
constexpr uint32_t kSwappedMagic = 0x47534D50u;  // the magic written in the other byte order
// Nested messages deeper than this are skipped: the reader's stack stays small
// whatever the bytes say.
constexpr int kMaxDepth = 64;

int64_t RoundUp4(int64_t n) {
  return (n + 3) & ~int64_t(3);
}

int64_t NameField(const char* name) {
  return RoundUp4(int64_t(std::strlen(name)) + 1);
}

uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

uint32_t LoadWord(const uint8_t* at, bool swap) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return swap ? Swap32(v) : v;
}

void StoreWord(uint8_t* at, uint32_t v) {
  std::memcpy(at, &v, 4);
}

int64_t SizeOf(const PMessage& message);

int64_t ItemDataSize(const MessageItem& item) {
  if (item.type == kMessageType)
    return item.data ? SizeOf(*static_cast<const PMessage*>(item.data)) : 16;
  return item.size;
}

int64_t SizeOf(const PMessage& message) {
  int64_t size = 16;
  for (int32_t i = 0; i < message.CountItems(); ++i) {
    const MessageItem& item = message.ItemAt(i);
    size += 12 + NameField(item.name) + RoundUp4(ItemDataSize(item));
  }
  return size;
}

// Writes the block at `out`, which has room for SizeOf(message) bytes;
// returns the bytes written.
int64_t WriteBlock(const PMessage& message, uint8_t* out, uint32_t total) {
  StoreWord(out, kMagic);
  StoreWord(out + 4, total);
  StoreWord(out + 8, message.what);
  int64_t pos = 12;
  for (int32_t i = 0; i < message.CountItems(); ++i) {
    const MessageItem& item = message.ItemAt(i);
    int64_t data_size = ItemDataSize(item);
    int64_t name_field = NameField(item.name);
    StoreWord(out + pos, uint32_t(data_size));
    StoreWord(out + pos + 4, item.type);
    StoreWord(out + pos + 8, uint32_t(name_field));
    pos += 12;
    size_t name_length = std::strlen(item.name);
    std::memcpy(out + pos, item.name, name_length);
    std::memset(out + pos + name_length, 0, size_t(name_field) - name_length);
    pos += name_field;
    if (item.type == kMessageType) {
      if (item.data) {
        WriteBlock(*static_cast<const PMessage*>(item.data), out + pos, uint32_t(data_size));
      } else {
        PMessage empty;
        WriteBlock(empty, out + pos, uint32_t(data_size));
      }
    } else if (data_size > 0) {
      std::memcpy(out + pos, item.Bytes(), size_t(data_size));
    }
    int64_t padded = RoundUp4(data_size);
    std::memset(out + pos + data_size, 0, size_t(padded - data_size));
    pos += padded;
  }
  StoreWord(out + pos, 0);
  return pos + 4;
}

// Width of the values a type's data is swapped in; 0 when it is not swapped.
int SwapWidth(uint32_t type) {
  switch (type) {
    case kInt16Type:
    case kUInt16Type:
      return 2;
    case kInt32Type:
    case kUInt32Type:
    case kFloatType:
    case kPointType:
    case kRectType:
      return 4;
    case kInt64Type:
    case kUInt64Type:
    case kDoubleType:
    case kOffsetType:
      return 8;
    default:
      return 0;
  }
}

void SwapUnits(uint8_t* data, uint32_t size, int width) {
  for (uint32_t at = 0; at + uint32_t(width) <= size; at += uint32_t(width))
    for (int i = 0; i < width / 2; ++i) std::swap(data[at + i], data[at + width - 1 - i]);
}

}  // namespace

// Reads one block into a message; every read is checked against `end`.
struct FlatReader {
  static status_t Read(PMessage& message, const uint8_t* bytes, int64_t size, int depth) {
    message.MakeEmpty();
    if (!bytes || size < 12) return kError;
    uint32_t magic;
    std::memcpy(&magic, bytes, 4);
    bool swap;
    if (magic == kMagic)
      swap = false;
    else if (magic == kSwappedMagic)
      swap = true;
    else
      return kError;
    message.what = LoadWord(bytes + 8, swap);
    int64_t end = size;
    // The block's own total size also bounds it, when it is plausible.
    int64_t total = LoadWord(bytes + 4, swap);
    if (total >= 12 && total < end) end = total;

    std::vector<uint8_t> scratch;
    int64_t pos = 12;
    while (pos + 4 <= end) {
      uint32_t data_size = LoadWord(bytes + pos, swap);
      // 0 ends the block only at its very end: an empty item elsewhere is a
      // real item (an empty 'PBUF', say) and the items after it follow.
      if (data_size == 0 && pos + 4 == end) break;
      if (end - pos < 12) break;
      uint32_t type = LoadWord(bytes + pos + 4, swap);
      int64_t name_field = LoadWord(bytes + pos + 8, swap);
      int64_t name_at = pos + 12;
      if (name_field < 1 || name_field > end - name_at) break;
      const char* name = reinterpret_cast<const char*>(bytes + name_at);
      if (!std::memchr(name, 0, size_t(name_field))) break;
      int64_t data_at = name_at + name_field;
      if (int64_t(data_size) > end - data_at) break;  // runs past the block: stop here
      const uint8_t* data = bytes + data_at;
      if (type == kMessageType) {
        if (depth < kMaxDepth) {
          auto* nested = new PMessage();
          if (Read(*nested, data, data_size, depth + 1) == kOk)
            message.AddItem(name, kMessageType, -1, 0, nested);
          else
            delete nested;
        }
      } else {
        int width = swap ? SwapWidth(type) : 0;
        if (width) {
          scratch.assign(data, data + data_size);
          SwapUnits(scratch.data(), data_size, width);
          data = scratch.data();
        }
        message.AddItem(name, type, -1, int32_t(data_size), data);
      }
      pos = data_at + RoundUp4(data_size);
    }
    return kOk;
  }
};

int32_t PMessage::FlattenedSize() const {
  int64_t size = SizeOf(*this);
  return size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                    : int32_t(size);
}

status_t PMessage::Flatten(void* buffer, int32_t capacity) const {
  int64_t room = capacity & ~int32_t(3);
  if (!buffer || room < 12) return kError;
  int64_t size = SizeOf(*this);
  if (room < size || size > std::numeric_limits<int32_t>::max()) return kError;
  // The block's own size, not the room: bytes after it are not the block's.
  WriteBlock(*this, static_cast<uint8_t*>(buffer), uint32_t(size));
  return kOk;
}

status_t PMessage::Unflatten(const void* bytes, int32_t size) {
  return FlatReader::Read(*this, static_cast<const uint8_t*>(bytes), size, 0);
}

bool PMessage::IsWholeFlat(const void* bytes, int64_t size) {
  if (!bytes || size < 12) return false;
  const auto* at = static_cast<const uint8_t*>(bytes);
  uint32_t magic;
  std::memcpy(&magic, at, 4);
  if (magic != kMagic && magic != kSwappedMagic) return false;
  return int64_t(LoadWord(at + 4, magic == kSwappedMagic)) == size;
}
