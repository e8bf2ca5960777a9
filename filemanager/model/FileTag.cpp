/*
 * Keeps the typed values of file records: releases them, compares them and copies them from tag to
 * tag, turning a number into text where the target holds text. One shared lock guards the values,
 * and two bits of the kind word tell whether name and value are heap blocks to free. A copy into a
 * text tag goes through the record's writer, while other copies store the value here and then
 * report the change to the record.
 */
#include "filemanager/model/FileTag.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "filemanager/model/FileRecord.h"

const char kSharedEmptyText[1] = {0};

namespace {
// A blob tag made without data (a column of blob kind) points here.
const uint8_t kEmptyBlob[4] = {0, 0, 0, 0};

// A null block or a negative length still gives an owned block, four bytes long with length 0. A
// length of 3 allocates 7 bytes.
uint8_t* CopyBlob(const uint8_t* block) {
  int32_t n = 0;
  if (block) memcpy(&n, block, 4);
  if (n < 0) n = 0;
  auto* copy = static_cast<uint8_t*>(malloc(size_t(n) + 4));
  memcpy(copy, &n, 4);
  if (n) memcpy(copy + 4, block + 4, size_t(n));
  return copy;
}
}  // namespace

PLock& FileTagLock() {
  static PLock lock("file_tags");
  return lock;
}

int32_t FileTag::BlobLength() const {
  if (Type() != kTagBlob || value.blob == nullptr) return 0;
  int32_t n;
  memcpy(&n, value.blob, 4);
  return n < 0 ? 0 : n;
}

void FileTag::ReleaseValue() {
  if (kind & kTagValueOwned) {
    // Text and blob pointers share the union's storage, so freeing through value.text serves both.
    if (Type() == kTagText || Type() == kTagBlob) free(const_cast<char*>(value.text));
    kind &= uint16_t(~kTagValueOwned);
  }
  if (Type() == kTagText)
    value.text = kSharedEmptyText;
  else if (Type() == kTagBlob)
    value.blob = kEmptyBlob;
}

void FileTag::ReleaseStorage() {
  ReleaseValue();
  if (kind & kTagNameOwned) free(const_cast<char*>(name));
  name = kSharedEmptyText;
  kind = uint16_t((kind & ~kTagNameOwned) | kTagStale);
}

bool FileTag::EqualsValue(const FileTag& other) const {
  FileTagLocker lock;
  if (Type() != other.Type()) return false;
  switch (Type()) {
    case kTagInt:
      return value.integer == other.value.integer;
    case kTagDouble:
      return value.real == other.value.real || std::isnan(value.real) ||
             std::isnan(other.value.real);
    case kTagText:
      return strcmp(value.text ? value.text : "", other.value.text ? other.value.text : "") == 0;
    default:
      return false;
  }
}

uint16_t FileTag::CopyValueFrom(const FileTag& other, bool same_type_only) {
  // In a self-copy, releasing this tag's value would free the source before it is read.
  if (&other == this) return kind;
  FileTagLock().Lock();
  const uint16_t other_kind = other.kind;
  const int32_t other_type = other_kind & kTagTypeMask;
  if (same_type_only && other_type != Type()) {
    FileTagLock().Unlock();
    return other_kind;
  }
  if (Type() == kTagText) {
    // The tag takes the other's unit and flags but keeps its own ownership bits, because
    // value.text still holds its old text here.
    if (other_type != kTagText)
      kind = uint16_t((other_kind & ~(kTagStale | kTagTypeMask | kTagOwnershipBits)) |
                      (kind & kTagOwnershipBits) | kTagText);
    // A number becomes its text; a blob has none to give and leaves the text.
    PString text;
    bool has_text = true;
    if (other_type == kTagText)
      text = other.value.text;
    else if (other_type == kTagInt || other_type == kTagDouble)
      text = other.FormatValue(nullptr, 0);
    else
      has_text = false;
    FileTagLock().Unlock();
    if (!has_text) return kind;
    // The metadata writer runs outside the lock; the store takes it again.
    int32_t result = record ? record->WriteTagString(this, text.Text()) : 0;
    return uint16_t(result);
  }
  ReleaseValue();
  uint16_t owned = 0;
  if (other_type == kTagText) {
    value.text = strdup(other.value.text ? other.value.text : "");
    owned = kTagValueOwned;
  } else if (other_type == kTagBlob) {
    value.blob = CopyBlob(other.value.blob);
    owned = kTagValueOwned;
  } else {
    value.bits = other.value.bits;
  }
  // The name was not copied, so its ownership bit stays this tag's own. Value ownership follows
  // the copy made above, and a number ends up owning nothing.
  kind = uint16_t((other_kind & ~kTagOwnershipBits) | (kind & kTagNameOwned) | owned);
  if (record) record->MarkItemChanged(name, (kind & kTagExtracted) != 0);
  uint16_t result = kind;
  FileTagLock().Unlock();
  return result;
}
