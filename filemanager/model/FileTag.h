#pragma once

#include <cstdint>

#include "framework/app/PLock.h"
#include "framework/support/PString.h"

// A real number as an integer tag value: truncated toward zero, held at the
// int64 limits beyond them and 0 for NaN, never an undefined conversion.
inline int64_t TagIntegerFromReal(double d) {
  if (!(d == d)) return 0;
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return int64_t(d);
}

class FileRecord;
class FileHeader;

// Kind word of a tag: type in the low four bits, display unit, flags.
enum : uint16_t {
  kTagTypeMask = 0x000F,
  kTagText = 1,
  kTagInt = 2,
  kTagDouble = 3,
  kTagBlob = 4,

  kTagUnitMask = 0x03F0,
  kUnitNone = 0x000,
  kUnitCount = 0x010,
  kUnitByteSize = 0x020,
  kUnitDate = 0x030,
  kUnitDuration = 0x040,
  kUnitPath = 0x050,
  kUnitResolution = 0x080,
  kUnitDistance = 0x090,
  kUnitFrequency = 0x0C0,
  kUnitBitrate = 0x0D0,
  kUnitRating = 0x320,
  kUnitOnOff = 0x330,

  kTagStale = 0x0400,
  kTagExtracted = 0x0800,
  kTagValueOwned = 0x1000,
  kTagNameOwned = 0x2000,
  kTagOwnershipBits = 0x3000,
  kTagInternal = 0x4000,
  kTagReadOnly = 0x8000,
};

// The one lock of every record's tag list and every tag's value. Workers
// (extraction, folder sizes) write tags while window threads read and edit
// them: whoever walks a list or reads a value holds this lock. It is
// recursive, so a walker may call the locking accessors below.
PLock& FileTagLock();

class FileTagLocker {
 public:
  FileTagLocker() { FileTagLock().Lock(); }
  ~FileTagLocker() { FileTagLock().Unlock(); }
  FileTagLocker(const FileTagLocker&) = delete;
  FileTagLocker& operator=(const FileTagLocker&) = delete;
};

// The text every tag without text of its own points at; never freed.
extern const char kSharedEmptyText[1];

// One named, typed value of a record: a 32-byte cell cut from the owning
// folder's tag pool, never freed on its own. The name and a text or blob
// value either belong to the tag (kTagNameOwned, kTagValueOwned) or point
// into the folder's kept folder.dat bytes.
//
// Read and change the fields only under FileTagLock().
struct FileTag {
  FileRecord* record;
  const char* name;
  union {
    int64_t integer;
    double real;
    const char* text;     // NUL-terminated UTF-8
    const uint8_t* blob;  // int32 length n, then n bytes
    uint64_t bits;        // carried as is for types this model does not know
  } value;
  uint16_t kind;

  int32_t Type() const { return kind & kTagTypeMask; }
  int32_t Unit() const { return kind & kTagUnitMask; }
  // Byte length of a blob value (0 without a block).
  int32_t BlobLength() const;

  // Gives this tag the other's value (see FileTag.cpp). Returns the new kind,
  // or, for a text copied into a text tag, the write-through's 0 or 0xFFFF.
  uint16_t CopyValueFrom(const FileTag& other, bool same_type_only);
  // Same type and same value; two doubles also count as equal when either is
  // not a number. Other types never compare equal.
  bool EqualsValue(const FileTag& other) const;

  // The value as the user sees it, by type, unit and the column's display
  // options (null: the defaults). max_length cuts text values (<= 0: no limit).
  PString FormatValue(const FileHeader* header, int32_t max_length) const;
  // Reads a user's text, applies unit suffixes and stores the value through
  // the write-through of the record. message is empty on success, else says
  // why nothing was stored.
  void ParseValue(const char* text, PString& message);

  // Frees owned name and value storage and marks the tag stale; the name and
  // value become the shared empty text. Caller holds the tag lock.
  void ReleaseStorage();
  // Frees owned value storage only. Caller holds the tag lock.
  void ReleaseValue();
};

static_assert(sizeof(FileTag) == 32, "cut from a pool in 32-byte cells");
