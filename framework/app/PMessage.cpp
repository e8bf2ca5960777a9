/*
 * Keeps a message's items in one ordered vector of plain structs and does by hand the ownership
 * work those structs don't do for themselves. Adding goes through AddItem and replacing through
 * ReplaceItem; both use StoreData to copy the bytes in place, or to the heap when they exceed 16.
 * Lookups go through FindItemPosition, which counts matches of name and type, and the typed
 * families are thin layers that fix a type code and a width. Pointers handed out by lookups lead
 * into the message's own storage, so they hold only until the items change. The Set functions
 * secure the new value first, then remove the name and append.
 */
#include "framework/app/PMessage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "framework/storage/PBuffer.h"

namespace {

// Room for the first eight items without the vector moving its elements.
constexpr size_t kInitialRoom = 8;

// The comparison is exact and case-sensitive. A null name counts as the empty name, which matches
// how StoreName stores null.
bool NameMatches(const MessageItem& item, const char* name) {
  return std::strcmp(item.name, name ? name : "") == 0;
}

void StoreName(MessageItem& item, const char* name) {
  // Clearing all 32 bytes first provides the final NUL for a name of any length and leaves no
  // stray bytes behind a short one.
  std::memset(item.name, 0, sizeof item.name);
  if (!name) return;
  size_t n = std::strlen(name);
  // A 40-byte name keeps its first 31 bytes; the last byte stays NUL so that strcmp stops inside
  // the array.
  if (n > sizeof item.name - 1) n = sizeof item.name - 1;
  std::memcpy(item.name, name, n);
}

}  // namespace

// The sum wraps modulo 2^32. For "abcde" the full word is 0x64636261 and the leftover byte is
// 0x65, which gives 0x646362C6.
uint32_t StringHash(const char* text) {
  if (!text) return 0;
  uint32_t sum = 0;
  size_t n = std::strlen(text);
  // Unsigned bytes keep characters above 127 from being sign-extended when they are widened to 32
  // bits.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  // Words are put together by shifts rather than read through a cast pointer, so the result
  // depends neither on the host's byte order nor on the text's alignment.
  for (; i + 4 <= n; i += 4)
    sum += uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
           uint32_t(bytes[i + 3]) << 24;
  uint32_t last = 0;
  // At most three bytes are left and i still stands at the first of them; when the length is a
  // multiple of four this adds nothing.
  for (size_t k = 0; i + k < n; ++k) last |= uint32_t(bytes[i + k]) << (8 * k);
  return sum + last;
}

// Gives the same value as StringHash for the same C text, so hashes from either can be compared.
// Bytes after a NUL inside the string don't count.
uint32_t PString::Hash() const {
  return StringHash(Text());
}

PMessage::PMessage() {
  items_.reserve(kInitialRoom);
}

PMessage::PMessage(uint32_t what_code) : what(what_code) {
  items_.reserve(kInitialRoom);
}

PMessage::PMessage(const PMessage& other) {
  CopyFrom(other);
}

PMessage& PMessage::operator=(const PMessage& other) {
  if (this == &other) return *this;
  // The other message may live inside one of our items: copy it first.
  PMessage copy(other);
  // Our old items can go now because everything needed from the other message is already in the
  // copy.
  MakeEmpty();
  what = copy.what;
  function = std::move(copy.function);
  callback = copy.callback;
  user_data = copy.user_data;
  target = copy.target;
  // The swap passes ownership of the heap blocks to this message and leaves the copy an empty
  // list, so its destructor frees nothing that we now hold.
  items_.swap(copy.items_);
  return *this;
}

PMessage::~PMessage() {
  MakeEmpty();
}

// Makes a deep copy, nested messages included. It appends to items_ without releasing anything, so
// it must run on a message that has no items, as in the copy constructor.
void PMessage::CopyFrom(const PMessage& other) {
  what = other.what;
  function = other.function;
  callback = other.callback;
  user_data = other.user_data;
  target = other.target;
  items_.reserve(other.items_.empty() ? 1 : other.items_.size());
  for (const MessageItem& source : other.items_) {
    // The struct copy brings along name, type, size and inline bytes, but also the source's data
    // pointer. That pointer must be replaced below, or two messages would free the same block.
    MessageItem item = source;
    if (source.type == kMessageType) {
      // The copy constructor calls CopyFrom again for the nested message, so any depth of nesting
      // is copied.
      item.data = source.data ? new PMessage(*static_cast<PMessage*>(source.data)) : nullptr;
    } else if (source.data) {
      // Only items with a heap block get here; inline ones are complete after the struct copy. One
      // byte is requested for size 0 because malloc(0) may return null, which would look like a
      // failure.
      item.data = std::malloc(source.size ? source.size : 1);
      if (!item.data) throw std::bad_alloc();
      std::memcpy(item.data, source.data, source.size);
    }
    items_.push_back(item);
  }
}

// The type decides how the data is freed: nested messages come from new, other blocks from malloc.
// An item's type must therefore not change while it still holds data. Null data is fine in both
// branches.
void PMessage::ReleaseItem(MessageItem& item) {
  if (item.type == kMessageType)
    delete static_cast<PMessage*>(item.data);
  else
    std::free(item.data);
  // With the pointer cleared, a second release does nothing.
  item.data = nullptr;
}

// MessageItem has no destructor, so clear() alone would lose the heap blocks. Only the items go;
// what, function, callback, user_data and target stay as they were.
void PMessage::MakeEmpty() {
  for (MessageItem& item : items_) ReleaseItem(item);
  items_.clear();
}

// Fills in all of an item except its name. The old data pointer is overwritten and not freed, so
// the item must be new or already released.
void PMessage::StoreData(MessageItem& item, uint32_t type, int32_t size, const void* data) {
  item.type = type;
  item.data = nullptr;
  std::memset(item.inline_data, 0, sizeof item.inline_data);
  if (type == kMessageType) {
    item.size = 1000;
    // The pointer itself is kept and the size argument ignored. From here on the item owns the
    // message and ReleaseItem deletes it, so the caller must have made it with new and must not
    // delete it.
    item.data = const_cast<void*>(data);
    return;
  }
  // This has to come before the casts to unsigned types below, where a negative size would turn
  // into a huge one.
  if (size < 0) size = 0;
  // A text item always holds its NUL: those read from outside may lack it,
  // and FindString hands out a C text that must end within the item.
  std::vector<char> terminated;
  if (type == kStringType && size > 0 && data) {
    const char* text = static_cast<const char*>(data);
    // The last byte is tested first because it is the usual place of the NUL; the whole text is
    // searched only if that fails. "abc" with size 3 becomes four bytes, while "ab", NUL, "c" with
    // size 4 is stored as given.
    if (text[size - 1] != '\0' && !std::memchr(text, 0, size_t(size))) {
      terminated.assign(text, text + size);
      // At the largest int32_t the size can't grow by one, so the last character gives way to the
      // NUL instead.
      if (size < std::numeric_limits<int32_t>::max()) {
        terminated.push_back('\0');
        ++size;
      } else {
        terminated.back() = '\0';
      }
      // The vector is declared outside this block because data now points into it until the bytes
      // are copied below.
      data = terminated.data();
    }
  }
  item.size = uint32_t(size);
  // 16 bytes still fit inline and 17 go to the heap. With data left null, Bytes() returns the
  // inline array, which was zeroed above, so a text item of size 0 reads as an empty C text.
  if (size <= MessageItem::kInlineSize) {
    if (size > 0 && data) std::memcpy(item.inline_data, data, size_t(size));
    return;
  }
  item.data = std::malloc(size_t(size));
  if (!item.data) throw std::bad_alloc();
  // Null data with a positive size gives an item of that many zero bytes, as the inline case does
  // too.
  if (data)
    std::memcpy(item.data, data, size_t(size));
  else
    std::memset(item.data, 0, size_t(size));
}

// The item is complete before the vector is touched, so data may point into an existing item even
// though the insertion can move or reallocate the elements.
void PMessage::AddItem(const char* name, uint32_t type, int32_t index, int32_t size,
                       const void* data) {
  MessageItem item;
  StoreName(item, name);
  StoreData(item, type, size, data);
  size_t at = items_.size();
  if (index >= 0) {
    int32_t seen = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
      // The stored name is compared, already cut to 31 bytes. seen advances only on a match of
      // both type and name: with three items a, b, a of one type, adding "a" at index 1 inserts at
      // position 2, and at index 5 it appends.
      if (items_[i].type == type && NameMatches(items_[i], item.name) && seen++ == index) {
        at = i;
        break;
      }
    }
  }
  items_.insert(items_.begin() + std::ptrdiff_t(at), item);
}

// The replaced item keeps its position in the list. For a nested message the pointer is taken over
// on both paths, found or not.
void PMessage::ReplaceItem(const char* name, uint32_t type, int32_t index, int32_t size,
                           const void* data) {
  int32_t at = FindItemPosition(name, type, index);
  if (at < 0) {
    // With nothing to replace, the value is appended whatever index was asked for.
    AddItem(name, type, -1, size, data);
    return;
  }
  MessageItem& item = items_[size_t(at)];
  // The new data may be the old item's own bytes: store before releasing.
  MessageItem fresh;
  std::memcpy(fresh.name, item.name, sizeof fresh.name);
  StoreData(fresh, type, size, data);
  ReleaseItem(item);
  // The struct assignment hands the new heap block to the slot; fresh has no destructor, so
  // nothing is freed twice.
  item = fresh;
}

// The index counts matches, not positions. With items "a" int32, "a" string, "a" int32, index 1
// gives position 2 for kInt32Type but position 1 for kAnyType. The answer is -1 for a negative
// index or too few matches.
int32_t PMessage::FindItemPosition(const char* name, uint32_t type, int32_t index) const {
  if (index < 0) return -1;
  int32_t seen = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    const MessageItem& item = items_[i];
    if ((type == kAnyType || item.type == type) && NameMatches(item, name) && seen++ == index)
      return int32_t(i);
  }
  return -1;
}

// The result points into the vector, so adding or removing items can make it invalid.
const MessageItem* PMessage::FindItem(const char* name, uint32_t type, int32_t index) const {
  int32_t at = FindItemPosition(name, type, index);
  return at < 0 ? nullptr : &items_[size_t(at)];
}

// Either output may be null, and on failure both are left untouched. The data is borrowed, not
// copied; small data lies inside the vector element and moves with it. For a nested message the
// pointer is the PMessage object and the size is the fixed value set by StoreData.
status_t PMessage::FindData(const char* name, uint32_t type, const void** data, int32_t* size,
                            int32_t index) const {
  const MessageItem* item = FindItem(name, type, index);
  if (!item) return kError;
  if (data) *data = item->Bytes();
  if (size) *size = int32_t(item->size);
  return kOk;
}

int32_t PMessage::CountName(const char* name) const {
  int32_t n = 0;
  for (const MessageItem& item : items_)
    if (NameMatches(item, name)) ++n;
  return n;
}

status_t PMessage::RemoveData(const char* name, uint32_t type, int32_t index) {
  int32_t at = FindItemPosition(name, type, index);
  if (at >= 0) {
    // The block must be freed before erase drops the only pointer to it. Later items of the same
    // name and type then move down by one index.
    ReleaseItem(items_[size_t(at)]);
    items_.erase(items_.begin() + at);
  }
  return kError;
}

// Removes items of every type under the name, closing the gaps in a single pass that keeps the
// order. Removing a from a, b, a, c moves b to position 0 and c to 1, then cuts the list to 2.
status_t PMessage::RemoveName(const char* name) {
  size_t kept = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (NameMatches(items_[i], name))
      ReleaseItem(items_[i]);
    else
      items_[kept++] = items_[i];
  }
  // The slots cut off here hold released items or stale copies of moved ones. They must be dropped
  // without ReleaseItem, since a moved item's data now belongs to its new slot.
  items_.resize(kept);
  return kError;
}

PMessage& PMessage::AddData(const char* name, uint32_t type, const void* data, int32_t size) {
  if (type == kMessageType) {
    // Nested messages are stored as copies.
    AddItem(name, type, -1, 0, data ? new PMessage(*static_cast<const PMessage*>(data)) : nullptr);
    return *this;
  }
  AddItem(name, type, -1, size, data);
  return *this;
}

PMessage& PMessage::ReplaceData(const char* name, uint32_t type, const void* data, int32_t size,
                                int32_t index) {
  if (type == kMessageType) {
    // The copy is made before ReplaceItem runs, so data may be the very message that is being
    // replaced.
    ReplaceItem(name, type, index, 0,
                data ? new PMessage(*static_cast<const PMessage*>(data)) : nullptr);
    return *this;
  }
  ReplaceItem(name, type, index, size, data);
  return *this;
}

// Shared reader of the fixed-width types. v is written only when an item is found, and a null v
// merely tests for existence.
template <typename T>
status_t PMessage::FindValue(const char* name, uint32_t type, T* v, int32_t index) const {
  const MessageItem* item = FindItem(name, type, index);
  if (!item) return kError;
  if (v) {
    // At most the type's width; a shorter item fills the rest with zeros.
    T value{};
    size_t n = item->size < sizeof(T) ? item->size : sizeof(T);
    std::memcpy(&value, item->Bytes(), n);
    *v = value;
  }
  return kOk;
}

template <typename T>
T PMessage::GetValue(const char* name, uint32_t type, int32_t index, T fallback) const {
  // FindValue leaves v alone when nothing matches, so the fallback survives and the status can be
  // ignored.
  T v = fallback;
  FindValue(name, type, &v, index);
  return v;
}

// Only an item of the requested type counts as present. If "x" holds a string, asking for an int32
// with fallback 5 removes the string, stores 5 and returns 5.
template <typename T>
T PMessage::GetOrSetValue(const char* name, uint32_t type, T fallback) {
  T v;
  if (FindValue(name, type, &v, 0) == kOk) return v;
  RemoveName(name);
  AddItem(name, type, -1, int32_t(sizeof(T)), &fallback);
  return fallback;
}

// Typed families.
PMessage& PMessage::AddRect(const char* name, const PRect& v, int32_t index) {
  // The four floats are stored in the order left, top, right, bottom, which FindRect and
  // PrintToString rely on. Their 16 bytes just fit inline.
  float f[4] = {v.left, v.top, v.right, v.bottom};
  AddItem(name, kRectType, index, 16, f);
  return *this;
}
status_t PMessage::FindRect(const char* name, PRect* v, int32_t index) const {
  float f[4];
  const MessageItem* item = FindItem(name, kRectType, index);
  if (!item) return kError;
  // An item shorter than 16 bytes leaves its missing coordinates at 0; one of 8 bytes supplies
  // only left and top.
  std::memset(f, 0, sizeof f);
  std::memcpy(f, item->Bytes(), item->size < 16 ? item->size : 16);
  if (v) *v = PRect(f[0], f[1], f[2], f[3]);
  return kOk;
}
// A missing item gives the same zero rectangle as a stored one; FindRect tells the two apart.
PRect PMessage::GetRect(const char* name, int32_t index) const {
  PRect r(0, 0, 0, 0);
  FindRect(name, &r, index);
  return r;
}
PMessage& PMessage::ReplaceRect(const char* name, const PRect& v, int32_t index) {
  float f[4] = {v.left, v.top, v.right, v.bottom};
  ReplaceItem(name, kRectType, index, 16, f);
  return *this;
}

PMessage& PMessage::AddPoint(const char* name, const PPoint& v, int32_t index) {
  // Stored as x, then y; the readers depend on this order.
  float f[2] = {v.x, v.y};
  AddItem(name, kPointType, index, 8, f);
  return *this;
}
status_t PMessage::FindPoint(const char* name, PPoint* v, int32_t index) const {
  float f[2] = {0, 0};
  const MessageItem* item = FindItem(name, kPointType, index);
  if (!item) return kError;
  std::memcpy(f, item->Bytes(), item->size < 8 ? item->size : 8);
  if (v) *v = PPoint(f[0], f[1]);
  return kOk;
}
PPoint PMessage::GetPoint(const char* name, int32_t index) const {
  PPoint p(0, 0);
  FindPoint(name, &p, index);
  return p;
}
PMessage& PMessage::ReplacePoint(const char* name, const PPoint& v, int32_t index) {
  float f[2] = {v.x, v.y};
  ReplaceItem(name, kPointType, index, 8, f);
  return *this;
}

PMessage& PMessage::AddString(const char* name, const char* text, int32_t index) {
  if (!text) text = "";
  // The size includes the NUL, so an empty text takes one byte. A text of 15 characters is the
  // longest that stays inline.
  AddItem(name, kStringType, index, int32_t(std::strlen(text) + 1), text);
  return *this;
}
PMessage& PMessage::AddString(const char* name, const PString& text, int32_t index) {
  AddItem(name, kStringType, index, text.Length() + 1, text.Text());
  return *this;
}
// A short text lies inside the vector element itself, so even adding an unrelated item can move it
// and leave this pointer dangling.
status_t PMessage::FindString(const char* name, const char** text, int32_t index) const {
  const MessageItem* item = FindItem(name, kStringType, index);
  if (!item) return kError;
  if (text) *text = static_cast<const char*>(item->Bytes());
  return kOk;
}
status_t PMessage::FindString(const char* name, PString* text, int32_t index) const {
  const MessageItem* item = FindItem(name, kStringType, index);
  if (!item) return kError;
  // Items read from outside may lack their NUL: never read past the size.
  if (text) text->SetToLength(static_cast<const char*>(item->Bytes()), int32_t(item->size));
  return kOk;
}
// Null means there is no such item; a stored empty text gives a pointer to "".
const char* PMessage::GetString(const char* name, int32_t index) const {
  const char* text = nullptr;
  FindString(name, &text, index);
  return text;
}
PMessage& PMessage::ReplaceString(const char* name, const char* text, int32_t index) {
  if (!text) text = "";
  ReplaceItem(name, kStringType, index, int32_t(std::strlen(text) + 1), text);
  return *this;
}
PMessage& PMessage::ReplaceString(const char* name, const PString& text, int32_t index) {
  ReplaceItem(name, kStringType, index, text.Length() + 1, text.Text());
  return *this;
}
PMessage& PMessage::SetString(const char* name, const char* text) {
  // The text may be one of the items about to go.
  PString copy(text);
  RemoveName(name);
  return AddString(name, copy);
}
PMessage& PMessage::SetString(const char* name, const PString& text) {
  PString copy(text);
  // This drops items of every type under the name. The new text goes to the end of the list,
  // unlike ReplaceString, which keeps the position.
  RemoveName(name);
  return AddString(name, copy);
}
// The result points at the stored text, not at default_text. An existing string wins even when it
// is empty.
const char* PMessage::GetOrSetString(const char* name, const char* default_text) {
  if (const char* text = GetString(name, 0)) return text;
  // Without a default nothing is changed, so items of other types under this name stay.
  if (!default_text) return nullptr;
  // default_text may lie in an item of another type under the same name, which RemoveName is about
  // to free.
  PString copy(default_text);
  RemoveName(name);
  AddString(name, copy);
  return GetString(name, 0);
}

PMessage& PMessage::AddInt8(const char* name, int8_t v, int32_t index) {
  // The size given in each typed adder must equal the width of the value, since StoreData copies
  // that many bytes from its address.
  AddItem(name, kInt8Type, index, 1, &v);
  return *this;
}
status_t PMessage::FindInt8(const char* name, int8_t* v, int32_t index) const {
  return FindValue(name, kInt8Type, v, index);
}
PMessage& PMessage::ReplaceInt8(const char* name, int8_t v, int32_t index) {
  ReplaceItem(name, kInt8Type, index, 1, &v);
  return *this;
}

PMessage& PMessage::AddInt16(const char* name, int16_t v, int32_t index) {
  AddItem(name, kInt16Type, index, 2, &v);
  return *this;
}
status_t PMessage::FindInt16(const char* name, int16_t* v, int32_t index) const {
  return FindValue(name, kInt16Type, v, index);
}
int16_t PMessage::GetInt16(const char* name, int32_t index) const {
  // The type is spelled out because it would otherwise be deduced from the fallback alone, and a
  // plain 0 is an int. A missing item reads as 0, just like a stored 0.
  return GetValue<int16_t>(name, kInt16Type, index, 0);
}
PMessage& PMessage::ReplaceInt16(const char* name, int16_t v, int32_t index) {
  ReplaceItem(name, kInt16Type, index, 2, &v);
  return *this;
}

PMessage& PMessage::AddInt32(const char* name, int32_t v, int32_t index) {
  AddItem(name, kInt32Type, index, 4, &v);
  return *this;
}
status_t PMessage::FindInt32(const char* name, int32_t* v, int32_t index) const {
  return FindValue(name, kInt32Type, v, index);
}
int32_t PMessage::GetInt32(const char* name, int32_t index) const {
  return GetValue<int32_t>(name, kInt32Type, index, 0);
}
PMessage& PMessage::ReplaceInt32(const char* name, int32_t v, int32_t index) {
  ReplaceItem(name, kInt32Type, index, 4, &v);
  return *this;
}
PMessage& PMessage::SetInt32(const char* name, int32_t v) {
  // Other types under the name go too, so a value can change its type here.
  RemoveName(name);
  return AddInt32(name, v);
}
int32_t PMessage::GetOrSetInt32(const char* name, int32_t default_value) {
  return GetOrSetValue<int32_t>(name, kInt32Type, default_value);
}

PMessage& PMessage::AddInt64(const char* name, int64_t v, int32_t index) {
  AddItem(name, kInt64Type, index, 8, &v);
  return *this;
}
status_t PMessage::FindInt64(const char* name, int64_t* v, int32_t index) const {
  return FindValue(name, kInt64Type, v, index);
}
int64_t PMessage::GetInt64(const char* name, int32_t index) const {
  return GetValue<int64_t>(name, kInt64Type, index, 0);
}
PMessage& PMessage::ReplaceInt64(const char* name, int64_t v, int32_t index) {
  ReplaceItem(name, kInt64Type, index, 8, &v);
  return *this;
}
PMessage& PMessage::SetInt64(const char* name, int64_t v) {
  RemoveName(name);
  return AddInt64(name, v);
}
int64_t PMessage::GetOrSetInt64(const char* name, int64_t default_value) {
  return GetOrSetValue<int64_t>(name, kInt64Type, default_value);
}

PMessage& PMessage::AddBool(const char* name, bool v, int32_t index) {
  // Stored as one byte of 0 or 1, whatever the size of bool is on the platform.
  uint8_t b = v ? 1 : 0;
  AddItem(name, kBoolType, index, 1, &b);
  return *this;
}
status_t PMessage::FindBool(const char* name, bool* v, int32_t index) const {
  // The byte is read as a number first, because copying a value other than 0 or 1 into a bool is
  // undefined. A stored 2 reads as true.
  uint8_t b = 0;
  status_t r = FindValue(name, kBoolType, &b, index);
  if (r == kOk && v) *v = b != 0;
  return r;
}
bool PMessage::GetBool(const char* name, int32_t index) const {
  bool v = false;
  FindBool(name, &v, index);
  return v;
}
PMessage& PMessage::ReplaceBool(const char* name, bool v, int32_t index) {
  uint8_t b = v ? 1 : 0;
  ReplaceItem(name, kBoolType, index, 1, &b);
  return *this;
}

PMessage& PMessage::AddFloat(const char* name, float v, int32_t index) {
  AddItem(name, kFloatType, index, 4, &v);
  return *this;
}
status_t PMessage::FindFloat(const char* name, float* v, int32_t index) const {
  return FindValue(name, kFloatType, v, index);
}
float PMessage::GetFloat(const char* name, int32_t index) const {
  return GetValue<float>(name, kFloatType, index, 0.0f);
}
PMessage& PMessage::ReplaceFloat(const char* name, float v, int32_t index) {
  ReplaceItem(name, kFloatType, index, 4, &v);
  return *this;
}
PMessage& PMessage::SetFloat(const char* name, float v) {
  RemoveName(name);
  return AddFloat(name, v);
}
float PMessage::GetOrSetFloat(const char* name, float default_value) {
  return GetOrSetValue<float>(name, kFloatType, default_value);
}

PMessage& PMessage::AddDouble(const char* name, double v, int32_t index) {
  AddItem(name, kDoubleType, index, 8, &v);
  return *this;
}
status_t PMessage::FindDouble(const char* name, double* v, int32_t index) const {
  return FindValue(name, kDoubleType, v, index);
}
double PMessage::GetDouble(const char* name, int32_t index) const {
  return GetValue<double>(name, kDoubleType, index, 0.0);
}
PMessage& PMessage::ReplaceDouble(const char* name, double v, int32_t index) {
  ReplaceItem(name, kDoubleType, index, 8, &v);
  return *this;
}

PMessage& PMessage::AddPointer(const char* name, const void* v, int32_t index) {
  // The address is widened to 64 bits so that the item has 8 bytes in 32-bit builds too. Only the
  // address is kept; the object behind it is neither copied nor owned.
  uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(v));
  AddItem(name, kPointerType, index, 8, &bits);
  return *this;
}
status_t PMessage::FindPointer(const char* name, void** v, int32_t index) const {
  uint64_t bits = 0;
  status_t r = FindValue(name, kPointerType, &bits, index);
  if (r == kOk && v) *v = reinterpret_cast<void*>(uintptr_t(bits));
  return r;
}
void* PMessage::GetPointer(const char* name, int32_t index) const {
  // Null is returned both for a missing item and for a stored null pointer.
  void* v = nullptr;
  FindPointer(name, &v, index);
  return v;
}
PMessage& PMessage::ReplacePointer(const char* name, const void* v, int32_t index) {
  uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(v));
  ReplaceItem(name, kPointerType, index, 8, &bits);
  return *this;
}

PMessage& PMessage::AddMessage(const char* name, const PMessage& v, int32_t index) {
  // The copy is finished before AddItem changes the list, so a message can even be added to
  // itself: the item then holds its state from before the call.
  AddItem(name, kMessageType, index, 0, new PMessage(v));
  return *this;
}
status_t PMessage::FindMessage(const char* name, PMessage* v, int32_t index) const {
  const MessageItem* item = FindItem(name, kMessageType, index);
  // An item whose nested message is null counts as not found.
  if (!item || !item->data) return kError;
  if (v) *v = *static_cast<const PMessage*>(item->data);
  return kOk;
}
// The item keeps ownership: the caller may change the message in place but must not delete it. It
// has its own heap object, so the pointer survives a move of the vector's elements, but not
// removal or replacement of the item.
PMessage* PMessage::GetMessage(const char* name, int32_t index) const {
  const MessageItem* item = FindItem(name, kMessageType, index);
  return item ? static_cast<PMessage*>(item->data) : nullptr;
}
PMessage& PMessage::ReplaceMessage(const char* name, const PMessage& v, int32_t index) {
  ReplaceItem(name, kMessageType, index, 0, new PMessage(v));
  return *this;
}
PMessage& PMessage::SetMessage(const char* name, const PMessage& v) {
  auto* copy = new PMessage(v);  // v may be one of the items about to go
  RemoveName(name);
  AddItem(name, kMessageType, -1, 0, copy);
  return *this;
}

PMessage& PMessage::AddColor(const char* name, uint32_t v, int32_t index) {
  AddItem(name, kColorType, index, 4, &v);
  return *this;
}
status_t PMessage::FindColor(const char* name, uint32_t* v, int32_t index) const {
  return FindValue(name, kColorType, v, index);
}
PMessage& PMessage::ReplaceColor(const char* name, uint32_t v, int32_t index) {
  ReplaceItem(name, kColorType, index, 4, &v);
  return *this;
}

namespace {
// Limits the count to what the buffer can hold: with capacity 100, position 120 gives 100, and a
// zero or negative position gives 0.
int32_t WrittenBytes(const PBuffer& buffer) {
  if (!buffer.data || buffer.position <= 0) return 0;
  return buffer.position < buffer.capacity ? buffer.position : buffer.capacity;
}
}  // namespace

PMessage& PMessage::AddBuffer(const char* name, const PBuffer& buffer, int32_t index) {
  // Only the written bytes are copied. The capacity isn't kept, so a buffer of 4096 bytes at
  // position 10 becomes a 10-byte item.
  AddItem(name, kBufferType, index, WrittenBytes(buffer), buffer.data);
  return *this;
}
status_t PMessage::FindBuffer(const char* name, PBuffer* buffer, int32_t index) const {
  const MessageItem* item = FindItem(name, kBufferType, index);
  if (!item) return kError;
  // A null buffer asks only whether the item exists.
  if (!buffer) return kOk;
  if (item->size == 0) {
    *buffer = PBuffer();
    return kOk;
  }
  // The bytes are gathered in a separate buffer, so the caller's buffer stays unchanged if the
  // allocation fails.
  PBuffer copy(int32_t(item->size));
  if (!copy.data) return kError;
  std::memcpy(copy.data, item->Bytes(), item->size);
  // The position is set behind the last byte because AddBuffer takes it as the length; storing the
  // result again gives the same item.
  copy.position = int32_t(item->size);
  *buffer = std::move(copy);
  return kOk;
}
PMessage& PMessage::SetBuffer(const char* name, const PBuffer& buffer) {
  PBuffer copy(buffer);  // the bytes may be one of the items about to go
  RemoveName(name);
  return AddBuffer(name, copy);
}

// The pointer leads into the item, so it must not be used after the items change.
status_t PMessage::GetRaw(const char* name, const void** data, int32_t* size) const {
  return FindData(name, kRawType, data, size, 0);
}
PMessage& PMessage::SetRaw(const char* name, const void* data, int32_t size) {
  // data may come from GetRaw on this same name, so it is copied before RemoveName frees it.
  std::vector<uint8_t> copy;
  if (data && size > 0)
    copy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  RemoveName(name);
  // Null data with a positive size stores that many zeros: size 20 gives 20 zero bytes. A negative
  // size is brought to 0 by StoreData.
  AddItem(name, kRawType, -1, size, copy.empty() ? nullptr : copy.data());
  return *this;
}

PString PMessage::PrintToString(int32_t level) const {
  // Bytes below 32 show as a dash, so 0x41420001 prints as AB--. This also keeps a zero byte from
  // ending the type text early.
  auto letter = [](uint32_t c) { return char(c < 32 ? '-' : c); };
  PString text = FormatString("PMessage(0x%p): what=0x%X ('%c%c%c%c'), %d data items:\n",
                              static_cast<const void*>(this), unsigned(what),
                              letter((what >> 24) & 0xFF), letter((what >> 16) & 0xFF),
                              letter((what >> 8) & 0xFF), letter(what & 0xFF), int(items_.size()));
  for (const MessageItem& item : items_) {
    for (int32_t i = 0; i < level; ++i) text.AppendText("   ");
    char type[5] = {letter((item.type >> 24) & 0xFF), letter((item.type >> 16) & 0xFF),
                    letter((item.type >> 8) & 0xFF), letter(item.type & 0xFF), 0};
    text.Append(FormatString("  \"%s\", type=%s, size=%d, data=", item.name, type, int(item.size)));
    const void* bytes = item.Bytes();
    // The argument supplies both the type to read and the zeros that remain where the item is
    // shorter than that type.
    auto get = [&](auto v) {
      std::memcpy(&v, bytes, item.size < sizeof v ? item.size : sizeof v);
      return v;
    };
    switch (item.type) {
      case kMessageType:
        if (item.data)
          text.Append(static_cast<const PMessage*>(item.data)->PrintToString(level + 1));
        else
          text.AppendText("(none)\n");
        // The nested text already ends with a newline, so the one at the end of the loop is
        // skipped.
        continue;
      case kStringType: {
        PString s;
        s.SetToLength(static_cast<const char*>(bytes), int32_t(item.size));
        text.Append(FormatString("\"%s\"", s.Text()));
        break;
      }
      case kInt8Type:
        text.Append(FormatString("%d", int(get(int8_t(0)))));
        break;
      case kBoolType:
        text.AppendText(get(uint8_t(0)) ? "true" : "false");
        break;
      case kInt16Type:
        text.Append(FormatString("%d", int(get(int16_t(0)))));
        break;
      case kInt32Type:
        text.Append(FormatString("%d", int(get(int32_t(0)))));
        break;
      case kInt64Type:
        text.Append(FormatString("%lld", (long long)get(int64_t(0))));
        break;
      case kFloatType:
        text.Append(FormatString("%g", double(get(0.0f))));
        break;
      case kDoubleType:
        text.Append(FormatString("%g", get(0.0)));
        break;
      case kColorType:
        text.Append(FormatString("0x%08X", unsigned(get(uint32_t(0)))));
        break;
      case kPointerType:
        text.Append(FormatString("0x%llx", (unsigned long long)get(uint64_t(0))));
        break;
      case kPointType: {
        // Starting from zeros gives a short item the same values here as in FindPoint.
        float f[2] = {0, 0};
        std::memcpy(f, bytes, item.size < 8 ? item.size : 8);
        text.Append(FormatString("(%g, %g)", double(f[0]), double(f[1])));
        break;
      }
      case kRectType: {
        float f[4] = {0, 0, 0, 0};
        std::memcpy(f, bytes, item.size < 16 ? item.size : 16);
        text.Append(FormatString("(%g, %g, %g, %g)", double(f[0]), double(f[1]), double(f[2]),
                                 double(f[3])));
        break;
      }
      // Types without a case of their own, such as buffers and raw data, show only their size.
      default:
        text.Append(FormatString("%u bytes", unsigned(item.size)));
        break;
    }
    text.AppendText("\n");
  }
  return text;
}
