#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/support/Status.h"

class PDataItem;
class PString;
struct PRect;

// Growable byte buffer and the serialisation stream of every binary format.
//
// Writers and readers share one cursor, `position`. Values are little-endian,
// unaligned and unpadded. Readers are bounded by `capacity` (the bytes held),
// not by what was written: a field that does not fit reads as zero, so a
// record read past the end of an older, shorter file takes its defaults.
// Bytes between the written content and the capacity read as zero.
//
// One thread uses a buffer at a time.
class PBuffer {
 public:
  PBuffer() = default;
  explicit PBuffer(int32_t initial_capacity);
  // A read-only view over bytes the caller keeps alive; never freed here.
  PBuffer(const void* borrowed_bytes, int32_t count);
  PBuffer(const PBuffer& other);
  PBuffer(PBuffer&& other) noexcept;
  // a's content followed by b's bytes 0 .. b.position-1.
  PBuffer(const PBuffer& a, const PBuffer& b);
  PBuffer& operator=(const PBuffer& other);
  PBuffer& operator=(PBuffer&& other) noexcept;

  virtual ~PBuffer();
  // Nested form: 'PBuf', capacity, count, borrowed flag, then count bytes.
  virtual void Archive(PBuffer& out) const;
  virtual status_t Unarchive(PBuffer& in);

  uint8_t* Data() const { return data; }
  int32_t Capacity() const { return capacity; }
  int32_t Position() const { return position; }
  void SetPosition(int32_t p) { position = p; }
  // Bytes a reader may still take from the position.
  int32_t Remaining() const;

  // Makes room for `size` bytes; when it must grow, the capacity becomes
  // size + extra. False (and the buffer unchanged) when memory runs out or
  // the size does not fit an int32.
  bool Reserve(int32_t size, int32_t extra);

  PBuffer& WriteInt8(int8_t v);
  PBuffer& WriteUInt8(uint8_t v);
  PBuffer& WriteInt16(int16_t v);
  PBuffer& WriteUInt16(uint16_t v);
  PBuffer& WriteInt32(int32_t v);
  PBuffer& WriteUInt32(uint32_t v);
  PBuffer& WriteInt64(int64_t v);
  PBuffer& WriteUInt64(uint64_t v);
  PBuffer& WriteFloat(float v);
  PBuffer& WriteDouble(double v);
  PBuffer& WriteText(const char* text);  // bytes and NUL; null writes just the NUL
  PBuffer& WriteString(const PString& text);
  PBuffer& WriteRect(const PRect& rect);
  PBuffer& WriteBytes(const void* bytes, int32_t count);
  PBuffer& WriteSubBuffer(const PBuffer& other);  // int32 count, then the bytes

  PBuffer& ReadInt8(int8_t& v);
  PBuffer& ReadUInt8(uint8_t& v);
  PBuffer& ReadInt16(int16_t& v);
  PBuffer& ReadUInt16(uint16_t& v);
  PBuffer& ReadInt32(int32_t& v);
  PBuffer& ReadUInt32(uint32_t& v);
  PBuffer& ReadInt64(int64_t& v);
  PBuffer& ReadUInt64(uint64_t& v);
  PBuffer& ReadPointer(void*& v);
  PBuffer& ReadFloat(float& v);
  PBuffer& ReadDouble(double& v);
  PBuffer& ReadRect(PRect& rect);
  int8_t ReadInt8();
  uint8_t ReadUInt8();
  int16_t ReadInt16();
  uint16_t ReadUInt16();
  int32_t ReadInt32();
  uint32_t ReadUInt32();
  int64_t ReadInt64();
  uint64_t ReadUInt64();
  float ReadFloat();
  double ReadDouble();

  // Text up to its NUL (or up to the capacity when the NUL is missing).
  PBuffer& ReadString(PString& text);
  PString ReadString();
  void ReadStringInto(PString& text);
  // At most size - 1 bytes into out, NUL-terminated; the position still moves
  // past the whole text.
  PBuffer& ReadString(char* out, int32_t size);

  PBuffer& operator>>(int8_t& v) { return ReadInt8(v); }
  PBuffer& operator>>(uint8_t& v) { return ReadUInt8(v); }
  PBuffer& operator>>(int16_t& v) { return ReadInt16(v); }
  PBuffer& operator>>(uint16_t& v) { return ReadUInt16(v); }
  PBuffer& operator>>(int32_t& v) { return ReadInt32(v); }
  PBuffer& operator>>(uint32_t& v) { return ReadUInt32(v); }
  PBuffer& operator>>(int64_t& v) { return ReadInt64(v); }
  PBuffer& operator>>(uint64_t& v) { return ReadUInt64(v); }
  PBuffer& operator>>(void*& v) { return ReadPointer(v); }
  PBuffer& operator>>(PString& text) { return ReadString(text); }

  // Reads an int32 count and that many bytes into other at other's position.
  void ReadSubBuffer(PBuffer& other);
  // Appends other's bytes 0 .. other.position-1 at the position.
  void Append(const PBuffer& other);
  void CopyRestTo(PBuffer& other);
  void CopyBytesTo(PBuffer& other, int32_t count);

  bool operator==(const PBuffer& other) const;
  bool operator!=(const PBuffer& other) const { return !(*this == other); }
  bool operator<(const PBuffer& other) const;

  uint8_t ByteAt(int32_t index) const;

  // Loads a whole file: capacity becomes the file's size (plus one with
  // nul_terminate, the extra byte 0), position 0. 0 or -1; on -1 the buffer
  // is unchanged.
  status_t ReadFromFile(const char* path, bool nul_terminate = false);
  status_t ReadFromFile(const PString& path, bool nul_terminate = false);
  // Writes bytes 0 .. position-1, replacing the file only once all of them
  // are safely on disk. 0 or -1.
  status_t WriteToFile(const char* path) const;
  status_t WriteToFile(const PString& path) const;

  void DumpAsCArray(const char* name, int32_t per_line) const;

  // Compressed blocks: 'enc0' (or a given tag), plain size, packed size, zlib stream.
  void WriteCompressed(PBuffer& destination, int32_t tag = 0) const;
  PBuffer Compressed() const;
  status_t ReadCompressed(PBuffer& source, bool skip_tag = false);
  // The counterpart of Compressed: the inflated bytes of the one block at
  // offset 0, positioned at 0. An empty buffer when the block does not read.
  PBuffer Decompressed() const;

  // A data item in its flat 'Data' form, at the cursor.
  void WriteDataItem(const PDataItem& item);
  status_t ReadDataItem(PDataItem& item);

  uint8_t* data = nullptr;
  int32_t capacity = 0;
  int32_t position = 0;
  int32_t borrowed = 0;

 private:
  void Release();
  bool Grow(int32_t needed);
  // The readable bytes of a field of `width` at the position; null (and the
  // position at the capacity when the field straddles it) when it does not fit.
  const uint8_t* Take(int32_t width);
  template <typename T>
  PBuffer& WriteValue(T v);
  template <typename T>
  T ReadValue();
};
