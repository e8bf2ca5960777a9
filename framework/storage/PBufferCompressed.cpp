// Compressed blocks of a PBuffer: tag, plain size, packed size, then a zlib
// stream (two-byte header, deflate data, Adler-32).
#include <zlib.h>

#include <cstring>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {

constexpr uint32_t kDefaultTag = FrameworkTag("enc0");
constexpr int32_t kHeaderSize = 12;
// The first two words of an 'enc0' stream are stored XOR-ed with these, so a
// block is not recognisable as a zlib stream at a glance.
constexpr uint32_t kMask1 = 0x5A17C3E9u;
constexpr uint32_t kMask2 = 0x93D2486Bu;
// Deflate cannot expand data by more than about 1032:1; a plain size beyond
// that for the packed size is garbage and must not cost an allocation.
constexpr int64_t kMaxRatio = 1040;

uint32_t LoadWord(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void StoreWord(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
  at[2] = uint8_t(v >> 16);
  at[3] = uint8_t(v >> 24);
}

}  // namespace

void PBuffer::WriteCompressed(PBuffer& destination, int32_t tag) const {
  int32_t plain = position > 0 ? (position < capacity ? position : capacity) : 0;
  if (plain > 0 && !data) plain = 0;
  uLong bound = compressBound(uLong(plain));
  if (bound > uLong(0x7FFFFFFF - kHeaderSize)) return;
  if (!destination.Reserve(int32_t(bound) + kHeaderSize, 0)) return;
  uint32_t written_tag = tag ? uint32_t(tag) : kDefaultTag;
  destination.position = 0;
  destination.WriteUInt32(written_tag).WriteInt32(0).WriteInt32(0);
  uLongf packed = bound;
  static const Bytef kNothing = 0;
  int result = compress2(destination.data + kHeaderSize, &packed, plain > 0 ? data : &kNothing,
                         uLong(plain), Z_DEFAULT_COMPRESSION);
  if (result != Z_OK) {
    // Cannot happen for want of room; leave an empty destination rather than
    // a block whose sizes lie.
    destination.position = 0;
    return;
  }
  destination.position = kHeaderSize + int32_t(packed);
  StoreWord(destination.data + 4, uint32_t(plain));
  StoreWord(destination.data + 8, uint32_t(packed));
  if (!tag && packed >= 8) {
    uint8_t* stream = destination.data + kHeaderSize;
    StoreWord(stream, LoadWord(stream) ^ kMask1);
    StoreWord(stream + 4, LoadWord(stream + 4) ^ kMask2);
  }
}

PBuffer PBuffer::Compressed() const {
  PBuffer block;
  WriteCompressed(block, 0);
  return block;
}

status_t PBuffer::ReadCompressed(PBuffer& source, bool skip_tag) {
  uint32_t tag = skip_tag ? 0 : source.ReadUInt32();
  int32_t plain = source.ReadInt32();
  int32_t packed = source.ReadInt32();
  int32_t left = source.Remaining();
  if (packed <= 0 || packed > left || plain < 0 || int64_t(plain) > int64_t(packed) * kMaxRatio) {
    // A block that runs past the source (a truncated one) is refused whole.
    if (left > 0) source.position = source.capacity;
    return kError;
  }
  const uint8_t* stream = source.data + source.position;
  source.position += packed;
  // The masked words are unmasked in a copy: the source stays as it was, so
  // the same block reads again.
  uint8_t head[8];
  const uint8_t* input = stream;
  PBuffer unmasked;
  if (tag == kDefaultTag) {
    if (packed < 8) return kError;
    unmasked = PBuffer(packed);
    if (!unmasked.data) return kError;
    std::memcpy(unmasked.data, stream, size_t(packed));
    StoreWord(head, LoadWord(stream) ^ kMask1);
    StoreWord(head + 4, LoadWord(stream + 4) ^ kMask2);
    std::memcpy(unmasked.data, head, 8);
    input = unmasked.data;
  }
  // Inflate into a block of its own so a failure leaves this buffer as it was.
  PBuffer out(plain);
  if (!out.data) return kError;
  uLongf produced = uLongf(plain);
  int result = uncompress(out.data, &produced, input, uLong(packed));
  if (result != Z_OK || produced != uLongf(plain)) return kError;
  if (borrowed) Release();  // never write into bytes we do not own
  if (!Reserve(plain, 0)) return kError;
  if (plain > 0) std::memcpy(data, out.data, size_t(plain));
  position = 0;
  return kOk;
}

PBuffer PBuffer::Decompressed() const {
  PBuffer source(data, position > 0 ? position : capacity);
  PBuffer plain;
  if (plain.ReadCompressed(source, false) != kOk) return PBuffer();
  return plain;
}
