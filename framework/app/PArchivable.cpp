/*
 * Keeps a list of records that tie names to an object's variables, and uses it to move those
 * variables in and out of three forms: a compact tagged archive, a settings message and a plain
 * message. The Bind calls only append records; a variable gets its default when settings are read
 * or a message is imported. Every form walks the same list in binding order, picking records by
 * kind and type. The list also owns nested data items and registers heap blocks, objects and value
 * checks, so the destructor releases what was registered and leaves bound variables alone.
 */
#include "framework/app/PArchivable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "framework/app/PContext.h"
#include "framework/app/PMessage.h"
#include "framework/storage/PBuffer.h"
#include "platform/FileAccess.h"

// Adds up the bytes, shifting them by 0, 8 and 16 bits in turn, and keeps 24 bits so that the
// result fits above an 8-bit tag in an archive key. "abc" gives 0x636261, and "abcd" adds 0x64 to
// that for 0x6362C5. Distinct names can collide: "dbca" gives the same value as "abcd". Null
// hashes to 0. Changing the sum would stop existing archives from matching their items.
int32_t NameHash(const char* name) {
  uint32_t sum = 0;
  if (name) {
    const auto* b = reinterpret_cast<const uint8_t*>(name);
    for (int32_t i = 0; b[i]; i++) sum += uint32_t(b[i]) << (8 * (i % 3));
  }
  return int32_t(sum & 0xFFFFFF);
}

// Text longer than kNameSize - 1 bytes is cut, and null becomes an empty name, so the stored name
// always ends in a NUL.
void PBoundValue::SetName(const char* text) {
  if (!text) text = "";
  size_t n = strnlen(text, kNameSize - 1);
  memcpy(name, text, n);
  name[n] = 0;
}

// Follows the same cutting rule as SetName, so a default longer than kDefaultTextSize - 1 bytes is
// applied in its shortened form.
void PBoundValue::SetDefaultText(const char* text) {
  if (!text) text = "";
  size_t n = strnlen(text, kDefaultTextSize - 1);
  memcpy(default_text, text, n);
  default_text[n] = 0;
}

namespace {

// The result is 0 for types that are not handled as plain numbers here, doubles among them.
// IsArray relies on that 0 to rule such types out before it divides.
int32_t ElementSize(uint32_t type) {
  switch (type) {
    case kInt8Type:
      return 1;
    case kInt16Type:
      return 2;
    case kInt32Type:
    case kFloatType:
      return 4;
    case kInt64Type:
      return 8;
    default:
      return 0;
  }
}

// The archive tag that an item's type is written with, 0 for types the
// archive form leaves out.
uint8_t ArchiveTagOf(uint32_t type) {
  switch (type) {
    case kInt32Type:
      return kArchiveInt32Tag;
    case kFloatType:
      return kArchiveFloatTag;
    case kCharArrayType:
      return kArchiveCharArrayTag;
    case kPStringType:
      return kArchiveStringTag;
    case kObjectType:
      return kArchiveObjectTag;
    case kBufferType:
      return kArchiveBufferTag;
    default:
      return 0;
  }
}

// The text of a char array of `size` bytes, also when it lacks its NUL.
PString ArrayText(const char* array, int32_t size) {
  PString text;
  if (array && size > 0) text.SetToLength(array, int32_t(strnlen(array, size_t(size))));
  return text;
}

// Copies at most size - 1 bytes so that the NUL always fits: a 4-byte array given "hello" ends up
// holding "hel". Null text empties the array.
void CopyIntoArray(char* array, int32_t size, const char* text) {
  if (!array || size <= 0) return;
  if (!text) text = "";
  size_t n = strnlen(text, size_t(size - 1));
  memcpy(array, text, n);
  array[n] = 0;
}

// Gives each rect of an array its own settings name: "frame" with index 2 becomes "frame_2".
// Reading and writing must both build the name here, or stored rects are no longer found.
PString ElementName(const char* name, int32_t index) {
  return FormatString("%s_%d", name, index);
}

// The variable is kept as a void pointer, so object_is_buffer has to tell which class it was bound
// as; a cast to the other one would be undefined. A null object writes nothing, and
// UnarchiveObject likewise reads nothing for it.
void ArchiveObject(const PBoundValue& item, PBuffer& out) {
  if (!item.variable) return;
  if (item.object_is_buffer)
    static_cast<const PBuffer*>(item.variable)->Archive(out);
  else
    static_cast<const PArchivable*>(item.variable)->Archive(out);
}

void UnarchiveObject(const PBoundValue& item, PBuffer& in) {
  if (!item.variable) return;
  if (item.object_is_buffer)
    static_cast<PBuffer*>(item.variable)->Unarchive(in);
  else
    static_cast<PArchivable*>(item.variable)->Unarchive(in);
}

}  // namespace

// True when the size holds at least two whole elements. For an int32, 4 and 7 bytes both round
// down to 4 and count as a single value, while 8 bytes make an array. Types without an element
// size are never arrays.
bool PBoundValue::IsArray() const {
  int32_t element = ElementSize(type);
  if (element == 0) return false;
  return (size / element) * element > element;
}

// Owned blocks go first, then owned objects, then nested items, and the records last because each
// earlier pass still reads them. Within a pass, release follows the order of registration.
PArchivable::~PArchivable() {
  if (!fItems) return;
  int32_t n = fItems->CountItems();
  for (int32_t i = 0; i < n; i++) {
    PBoundValue* item = fItems->ItemAt(i);
    if (item->kind == PBoundValue::kOwnedBlock && item->variable) {
      // The record holds the address of the pointer variable, not the pointer itself, so what gets
      // freed is whatever the variable holds now. It may be reassigned or null after registration,
      // but it must still be readable at this point.
      void** slot = static_cast<void**>(item->variable);
      if (*slot) free(*slot);
    }
  }
  for (int32_t i = 0; i < n; i++) {
    PBoundValue* item = fItems->ItemAt(i);
    if (item->kind == PBoundValue::kOwnedObject && item->variable) {
      PArchivable** slot = static_cast<PArchivable**>(item->variable);
      if (*slot) delete *slot;
    }
  }
  for (int32_t i = 0; i < n; i++) {
    PBoundValue* item = fItems->ItemAt(i);
    if (item->kind == PBoundValue::kNested || item->kind == PBoundValue::kNestedSaved)
      delete static_cast<PDataItem*>(item->variable);
  }
  for (int32_t i = 0; i < n; i++) delete fItems->ItemAt(i);
  delete fItems;
}

// Shared by all the registering calls; the list is created on first use, so a null fItems means
// nothing was ever registered. The returned record lets the caller fill in its default or
// callback. Names are not checked for duplicates, so binding one twice makes two records.
PBoundValue* PArchivable::Append(int32_t kind, uint32_t type, void* variable, int32_t size,
                                 const char* name) {
  if (!fItems) fItems = new TList<PBoundValue>;
  auto* item = new PBoundValue;
  item->kind = kind;
  item->type = type;
  item->variable = variable;
  item->size = size;
  item->SetName(name);
  // Hashes the stored name rather than the argument, so a name that was cut gets the hash of its
  // cut form. Only bound items are looked up by hash.
  if (kind == PBoundValue::kBound) item->name_hash = NameHash(item->name);
  fItems->AddItem(item);
  return item;
}

// Like the other Bind calls, this stores the address and leaves the variable's value untouched.
// The variable must stay valid for as long as the record is used, and size is its full size in
// bytes, which is how an array is recognised.
PBinding PArchivable::BindInt8(int8_t* variable, int32_t size, const char* name, int8_t def) {
  Append(PBoundValue::kBound, kInt8Type, variable, size, name)->default_int = def;
  return {};
}

PBinding PArchivable::BindInt16(int16_t* variable, int32_t size, const char* name, int16_t def) {
  Append(PBoundValue::kBound, kInt16Type, variable, size, name)->default_int = def;
  return {};
}

PBinding PArchivable::BindInt32(int32_t* variable, int32_t size, const char* name, int32_t def) {
  Append(PBoundValue::kBound, kInt32Type, variable, size, name)->default_int = def;
  return {};
}

// The callback runs after a value has been stored from an archive entry or from settings, so it
// can already read the variable itself.
PBinding PArchivable::BindInt32WithCallback(int32_t* variable, int32_t size, const char* name,
                                            int32_t def, std::function<void(int32_t)> change) {
  PBoundValue* item = Append(PBoundValue::kBound, kInt32Type, variable, size, name);
  item->default_int = def;
  item->change = std::move(change);
  return {};
}

PBinding PArchivable::BindInt64(int64_t* variable, int32_t size, const char* name, int64_t def) {
  Append(PBoundValue::kBound, kInt64Type, variable, size, name)->default_int = def;
  return {};
}

PBinding PArchivable::BindFloat(float* variable, int32_t size, const char* name, float def) {
  Append(PBoundValue::kBound, kFloatType, variable, size, name)->default_float = def;
  return {};
}

PBinding PArchivable::BindDouble(double* variable, int32_t size, const char* name, int64_t word) {
  Append(PBoundValue::kBound, kDoubleType, variable, size, name)->default_int = word;
  return {};
}

// Binds a pointer to text rather than the text. Loading puts a strdup copy into the pointer, so
// the block has to be released with free, not delete.
PBinding PArchivable::BindCString(char** variable, int32_t size, const char* name,
                                  const char* def) {
  Append(PBoundValue::kBound, kStringType, variable, size, name)->SetDefaultText(def);
  return {};
}

PBinding PArchivable::BindCharArray(char* variable, int32_t size, const char* name,
                                    const char* def) {
  Append(PBoundValue::kBound, kCharArrayType, variable, size, name)->SetDefaultText(def);
  return {};
}

PBinding PArchivable::BindString(PString* variable, int32_t size, const char* name,
                                 const char* def) {
  Append(PBoundValue::kBound, kPStringType, variable, size, name)->SetDefaultText(def);
  return {};
}

PBinding PArchivable::BindRect(PRect* variable, int32_t size, const char* name, const PRect& def) {
  Append(PBoundValue::kBound, kRectType, variable, size, name)->default_rect = def;
  return {};
}

PBinding PArchivable::BindObject(PArchivable* object, int32_t size, const char* name,
                                 int64_t word) {
  Append(PBoundValue::kBound, kObjectType, object, size, name)->default_int = word;
  return {};
}

// Sets object_is_buffer so that ArchiveObject and UnarchiveObject cast back to PBuffer. With the
// object type the buffer goes into both the archive and the settings, whereas BindBuffer's type
// reaches the archive only.
PBinding PArchivable::BindObject(PBuffer* object, int32_t size, const char* name, int64_t word) {
  PBoundValue* item = Append(PBoundValue::kBound, kObjectType, object, size, name);
  item->default_int = word;
  item->object_is_buffer = true;
  return {};
}

PBinding PArchivable::BindBuffer(PBuffer* buffer, int32_t size, const char* name, int64_t word) {
  PBoundValue* item = Append(PBoundValue::kBound, kBufferType, buffer, size, name);
  item->default_int = word;
  item->object_is_buffer = true;
  return {};
}

// Records of this kind take a place in the list, but the archive, settings and message loops pass
// over them, so the variable is neither saved nor loaded.
PBinding PArchivable::DeclareValue(uint32_t type, void* variable, int32_t size, const char* name) {
  Append(PBoundValue::kDeclared, type, variable, size, name);
  return {};
}

PBinding PArchivable::DeclareValueWithFunction(uint32_t type, void* variable, int32_t size,
                                               const char* name, std::function<void()> function) {
  Append(PBoundValue::kDeclaredWithFunction, type, variable, size, name)->extra =
      std::move(function);
  return {};
}

// Registers a variable whose block the destructor passes to free, so the block must come from
// malloc or a relative of it; objects made with new belong in AutoDelete.
PBinding PArchivable::AutoFree(void** pointer_variable) {
  Append(PBoundValue::kOwnedBlock, 0, pointer_variable, 0, nullptr);
  return {};
}

PBinding PArchivable::AutoDelete(PArchivable** object_variable) {
  Append(PBoundValue::kOwnedObject, 0, object_variable, 0, nullptr);
  return {};
}

PBinding PArchivable::AddCheck(const char* name, std::function<bool()> check) {
  Append(PBoundValue::kCheck, 0, nullptr, 0, name)->check = std::move(check);
  return {};
}

// --- Nested data items ---

PBoundValue* PArchivable::FindNestedRecord(const char* name) const {
  if (!fItems) return nullptr;
  // A null name matches the first nested record that holds an item. Otherwise the whole name must
  // be equal, and since stored names are cut, a name has to fit in kNameSize - 1 bytes to be found
  // again.
  return fItems->FindIf([name](PBoundValue* item) {
    if (item->kind != PBoundValue::kNested && item->kind != PBoundValue::kNestedSaved) return false;
    if (!name) return item->variable != nullptr;
    return strcmp(item->name, name) == 0;
  });
}

// Takes ownership of data. An existing record of that name is reused, keeping its place and its
// kind, so saved counts only when the record is new; this is why Unarchive can pass 0 without
// turning a saved item into an unsaved one.
void PArchivable::AddNestedItem(PDataItem* data, const char* name, uint8_t saved) {
  if (PBoundValue* existing = FindNestedRecord(name)) {
    // Adding the same item again must not delete it, as the record would then point at freed
    // memory.
    if (existing->variable != data) delete static_cast<PDataItem*>(existing->variable);
    existing->variable = data;
    return;
  }
  Append(saved ? PBoundValue::kNestedSaved : PBoundValue::kNested, 0, data, 0, name);
}

PDataItem* PArchivable::FindNested(const char* name) const {
  PBoundValue* record = FindNestedRecord(name);
  return record ? static_cast<PDataItem*>(record->variable) : nullptr;
}

// The default and the saved flag matter only when the item is created; an item already there is
// returned as it is, whatever type it holds. The list keeps ownership, so the pointer is good
// until the item is replaced or removed.
PDataItem* PArchivable::FindOrAddInt32(const char* name, int32_t def, uint8_t saved) {
  if (PDataItem* item = FindNested(name)) return item;
  auto* item = new PDataItem(def);
  AddNestedItem(item, name, saved);
  return item;
}

PDataItem* PArchivable::FindOrAddFloat(const char* name, float def, uint8_t saved) {
  if (PDataItem* item = FindNested(name)) return item;
  auto* item = new PDataItem(def);
  AddNestedItem(item, name, saved);
  return item;
}

PDataItem* PArchivable::FindOrAddString(const char* name, const PString& def, uint8_t saved) {
  if (PDataItem* item = FindNested(name)) return item;
  auto* item = new PDataItem(def);
  AddNestedItem(item, name, saved);
  return item;
}

void PArchivable::RemoveNested(const char* name) {
  PBoundValue* record = FindNestedRecord(name);
  if (!record) return;
  // The record leaves the list before it is deleted, so the list never holds a dangling pointer.
  fItems->RemoveItem(record);
  delete static_cast<PDataItem*>(record->variable);
  delete record;
}

// --- Archive form ---

void PArchivable::Archive(PBuffer& out) const {
  // The layout is a nested count, the flattened items each followed by its name, an entry count,
  // the keyed entries, and a closing int32 of 0. Unarchive reads in exactly this order, so a
  // change here needs its match there.
  if (!fItems) return;
  int32_t nested = fItems->CountIf([](PBoundValue* item) {
    return item->kind == PBoundValue::kNested || item->kind == PBoundValue::kNestedSaved;
  });
  out.WriteInt32(nested);
  fItems->ForEach([&out](PBoundValue* item) {
    if (item->kind != PBoundValue::kNested && item->kind != PBoundValue::kNestedSaved) return;
    static_cast<const PDataItem*>(item->variable)->Flatten(out);
    out.WriteText(item->name);
  });
  // This test has to agree with the ones in the loop below, as the reader trusts the count to know
  // where the entries stop.
  int32_t entries = fItems->CountIf([](PBoundValue* item) {
    return item->kind == PBoundValue::kBound && ArchiveTagOf(item->type) != 0;
  });
  out.WriteInt32(entries);
  fItems->ForEach([&out](PBoundValue* item) {
    if (item->kind != PBoundValue::kBound) return;
    uint8_t tag = ArchiveTagOf(item->type);
    if (tag == 0) return;
    // The hash fills the upper 24 bits and the tag the lower 8. The name "ab" hashes to 0x6261, so
    // its key is 0x00626100 with the tag in the last byte; ReadEntry takes it apart with & 0xFF
    // and >> 8.
    out.WriteUInt32((uint32_t(item->name_hash) << 8) | tag);
    switch (item->type) {
      case kInt32Type: {
        int32_t v = 0;
        // A variable declared smaller than 4 bytes is archived as 0, but four bytes are still
        // written so that the reader stays in step. Of an array, only the first element goes out.
        if (item->size >= 4) memcpy(&v, item->variable, 4);
        out.WriteInt32(v);
        break;
      }
      case kFloatType: {
        float v = 0;
        if (item->size >= 4) memcpy(&v, item->variable, 4);
        out.WriteFloat(v);
        break;
      }
      case kCharArrayType:
        out.WriteString(ArrayText(static_cast<const char*>(item->variable), item->size));
        break;
      case kPStringType:
        out.WriteString(*static_cast<const PString*>(item->variable));
        break;
      case kObjectType:
      case kBufferType:
        ArchiveObject(*item, out);
        break;
      default:
        break;
    }
  });
  out.WriteInt32(0);
}

// Reads the value of one entry into the kind-2 item it names, or skips it.
// False when the entry can be neither read nor skipped.
bool PArchivable::ReadEntry(PBuffer& in, uint32_t key, int32_t* search_start) {
  uint8_t tag = uint8_t(key & 0xFF);
  int32_t hash = int32_t(key >> 8);
  // Needs a non-null fItems, which Unarchive checks before it calls this.
  int32_t n = fItems->CountItems();
  // From the item after the last one found, round to the start. An entry
  // whose tag does not fit the named item's type is not read into it: that
  // would read the wrong number of bytes and lose every entry behind it.
  PBoundValue* found = nullptr;
  int32_t found_index = -1;
  for (int32_t step = 0; step < n; step++) {
    // With five items and a start of 4, the order is 4, 0, 1, 2, 3. Entries in binding order are
    // thus found at the first bound item that fits, and two items with the same hash and tag are
    // filled in turn instead of the first one twice.
    int32_t i = (*search_start + step) % n;
    PBoundValue* item = fItems->ItemAt(i);
    if (item->kind == PBoundValue::kBound && item->name_hash == hash &&
        ArchiveTagOf(item->type) == tag) {
      found = item;
      found_index = i;
      break;
    }
  }
  if (found) {
    *search_start = (found_index + 1) % n;
    // Taken before the read moves the position. A char array whose entry starts at the end of the
    // data becomes empty instead of being read.
    bool at_end = in.Position() >= in.Capacity();
    switch (found->type) {
      case kInt32Type: {
        int32_t v = in.ReadInt32();
        if (found->size >= 4) memcpy(found->variable, &v, 4);
        if (found->change) found->change(v);
        break;
      }
      case kFloatType: {
        float v = in.ReadFloat();
        if (found->size >= 4) memcpy(found->variable, &v, 4);
        break;
      }
      case kCharArrayType: {
        char* array = static_cast<char*>(found->variable);
        if (at_end) {
          if (found->size > 0) array[0] = 0;
        } else if (found->size > 0) {
          in.ReadString(array, found->size);
        } else {
          // With no room to store the text it is still read, into a scratch string, to bring the
          // position to the next key.
          PString skipped;
          in.ReadString(skipped);
        }
        break;
      }
      case kPStringType:
        in.ReadStringInto(*static_cast<PString*>(found->variable));
        break;
      case kObjectType:
      case kBufferType:
        UnarchiveObject(*found, in);
        break;
      default:
        break;
    }
    return true;
  }
  switch (tag) {
    case kArchiveFloatTag:
    case kArchiveInt32Tag:
      // Both tags stand for a four-byte value, so one int32 read steps over either.
      in.ReadInt32();
      return true;
    case kArchiveCharArrayTag:
    case kArchiveStringTag:
      if (in.Position() < in.Capacity()) {
        PString skipped;
        in.ReadString(skipped);
      }
      return true;
    default:
      // Objects and buffers carry no length of their own.
      return false;
  }
}

// Merges into what is already there: nested items are added or replaced by name, and bound items
// without an entry keep their values. Nothing is rolled back, so after kError the items read so
// far stay changed. A buffer already at its end returns kOk and changes nothing.
status_t PArchivable::Unarchive(PBuffer& in) {
  if (in.Position() < in.Capacity()) {
    int32_t nested = in.ReadInt32();
    for (int32_t i = 0; i < nested; i++) {
      auto* item = new PDataItem;
      PString name;
      status_t status = item->Unflatten(in, &name);
      // In the current form the name follows the item, as Archive writes it. For the older form no
      // separate name is read, and the one Unflatten was given to fill is used. Either way
      // AddNestedItem takes the item over; only the failure path deletes it here.
      if (status == kOk) {
        in.ReadString(name);
        AddNestedItem(item, name.Text(), 0);
      } else if (status == PDataItem::kOlderForm) {
        AddNestedItem(item, name.Text(), 0);
      } else {
        delete item;
        return kError;
      }
    }
  }
  if (in.Position() >= in.Capacity()) return kOk;
  int32_t count = in.ReadInt32();
  if (count > 0) {
    // Entries need a list to be matched against. Nested items just read count as well, so a list
    // holding only those passes, and its unmatched entries are skipped where their tag allows.
    if (!fItems || fItems->CountItems() == 0) return kError;
    int32_t search_start = 0;
    for (int32_t i = 0; i < count; i++) {
      // When the data ends before count entries are read, the key becomes 0, and 0 is not a tag
      // that ReadEntry can skip. A key of all ones ends the entries early.
      uint32_t key = in.Position() < in.Capacity() ? in.ReadUInt32() : 0;
      if (key == 0xFFFFFFFFu) break;
      if (!ReadEntry(in, key, &search_start)) return kError;
    }
  }
  // Consumes the closing 0 from Archive. For an object archived inside another, this leaves the
  // position at the outer object's next entry.
  if (in.Position() < in.Capacity()) in.ReadInt32();
  return kOk;
}

// --- Settings form ---

void PArchivable::WriteSettings(PContext* context) const {
  if (context) WriteSettingsTo(*context->SettingsMessage());
}

void PArchivable::ReadSettings(PContext* context) {
  if (context) ReadSettingsFrom(*context->SettingsMessage());
}

// Writes one item and is also used by ReadSettingsFrom to store a default. Each path removes the
// name before adding it, so repeated saves replace the value instead of piling up.
void PArchivable::WriteItemSetting(PMessage& settings, const PBoundValue& item) const {
  const char* name = item.name;
  if (item.kind == PBoundValue::kNestedSaved) {
    PBuffer flat;
    if (item.variable) static_cast<const PDataItem*>(item.variable)->Flatten(flat);
    settings.RemoveName(name);
    settings.AddBuffer(name, flat);
    return;
  }
  if (item.kind != PBoundValue::kBound) return;
  switch (item.type) {
    case kInt8Type:
    case kInt16Type:
    case kInt32Type:
    case kInt64Type:
      settings.RemoveName(name);
      if (item.IsArray()) {
        // Arrays are stored as raw bytes in the machine's own byte order, single values under
        // their own type; ReadSettingsFrom makes the same split through IsArray.
        PBuffer bytes;
        bytes.WriteBytes(item.variable, item.size);
        settings.AddBuffer(name, bytes);
      } else if (item.type == kInt8Type) {
        settings.AddInt8(name, *static_cast<const int8_t*>(item.variable));
      } else if (item.type == kInt16Type) {
        settings.AddInt16(name, *static_cast<const int16_t*>(item.variable));
      } else if (item.type == kInt32Type) {
        settings.AddInt32(name, *static_cast<const int32_t*>(item.variable));
      } else {
        settings.AddInt64(name, *static_cast<const int64_t*>(item.variable));
      }
      break;
    case kFloatType:
      settings.RemoveName(name);
      settings.AddFloat(name, *static_cast<const float*>(item.variable));
      break;
    case kStringType:
      settings.RemoveName(name);
      settings.AddString(name, *static_cast<char* const*>(item.variable));
      break;
    case kCharArrayType:
      settings.RemoveName(name);
      settings.AddString(name, ArrayText(static_cast<const char*>(item.variable), item.size));
      break;
    case kPStringType:
      settings.RemoveName(name);
      settings.AddString(name, *static_cast<const PString*>(item.variable));
      break;
    case kRectType:
      // A rect takes 16 bytes, so a size of 48 writes three settings, numbered 0 to 2.
      for (int32_t j = 0; j < item.size / 16; j++) {
        PString element = ElementName(name, j);
        settings.RemoveName(element.Text());
        settings.AddRect(element.Text(), static_cast<const PRect*>(item.variable)[j]);
      }
      break;
    case kObjectType: {
      PBuffer archived;
      archived.Reserve(1024, 0);
      ArchiveObject(item, archived);
      settings.RemoveName(name);
      settings.AddBuffer(name, archived);
      break;
    }
    default:
      break;  // doubles and buffers are not saved
  }
}

void PArchivable::WriteSettingsTo(PMessage& settings) const {
  if (!fItems) return;
  fItems->ForEach([&](PBoundValue* item) { WriteItemSetting(settings, *item); });
}

// Fills the bound variables from settings. Missing numbers, texts and rects get their default,
// which is also written back, so settings must be writable. Missing integer arrays and objects
// keep the values they had.
void PArchivable::ReadSettingsFrom(PMessage& settings) {
  if (!fItems) return;
  for (int32_t i = 0; i < fItems->CountItems(); i++) {
    PBoundValue& item = *fItems->ItemAt(i);
    if (item.kind != PBoundValue::kBound) continue;
    const char* name = item.name;
    switch (item.type) {
      case kInt8Type:
      case kInt16Type:
      case kInt32Type:
      case kInt64Type:
      case kFloatType:
        if (item.IsArray() && item.type != kFloatType) {
          PBuffer stored;
          if (settings.FindBuffer(name, &stored) == kOk) {
            // The buffer's position serves as its length here, and the shorter side wins: 12
            // stored bytes for a 20-byte int32 array set the first three elements and leave the
            // last two alone.
            int32_t n = stored.position < item.size ? stored.position : item.size;
            if (n > 0) memcpy(item.variable, stored.data, size_t(n));
          }
        } else {
          const MessageItem* found = settings.FindItem(name, item.type);
          int32_t width = ElementSize(item.type);
          // A stored value narrower than the variable counts as missing, since copying the full
          // width would read past its end.
          if (found && int32_t(found->size) >= width) {
            memcpy(item.variable, found->Bytes(), size_t(width));
          } else {
            switch (item.type) {
              case kInt8Type:
                *static_cast<int8_t*>(item.variable) = int8_t(item.default_int);
                break;
              case kInt16Type:
                *static_cast<int16_t*>(item.variable) = int16_t(item.default_int);
                break;
              case kInt32Type:
                *static_cast<int32_t*>(item.variable) = int32_t(item.default_int);
                break;
              case kInt64Type:
                *static_cast<int64_t*>(item.variable) = item.default_int;
                break;
              default:
                *static_cast<float*>(item.variable) = item.default_float;
                break;
            }
            WriteItemSetting(settings, item);
          }
        }
        // Runs for stored and default values alike, once the variable is set; for an array it
        // passes the first element.
        if (item.type == kInt32Type && item.change) {
          int32_t first = 0;
          if (item.size >= 4) memcpy(&first, item.variable, 4);
          item.change(first);
        }
        break;
      case kStringType:
      case kCharArrayType:
      case kPStringType: {
        const char* text = nullptr;
        if (settings.FindString(name, &text) != kOk) {
          settings.RemoveName(name);
          settings.AddString(name, item.default_text);
          text = item.default_text;
        }
        // The text belongs to the settings or to the record, so each branch makes its own copy.
        if (item.type == kStringType)
          *static_cast<char**>(item.variable) = strdup(text);
        else if (item.type == kCharArrayType)
          CopyIntoArray(static_cast<char*>(item.variable), item.size, text);
        else
          *static_cast<PString*>(item.variable) = text;
        break;
      }
      case kRectType:
        for (int32_t j = 0; j < item.size / 16; j++) {
          PString element = ElementName(name, j);
          PRect* rect = static_cast<PRect*>(item.variable) + j;
          if (settings.FindRect(element.Text(), rect) != kOk) {
            *rect = item.default_rect;
            settings.RemoveName(element.Text());
            settings.AddRect(element.Text(), *rect);
          }
        }
        break;
      case kObjectType: {
        PBuffer stored;
        if (item.variable && settings.FindBuffer(name, &stored) == kOk) {
          // The position found here marks the end of the data, so it is put back to 0 for reading;
          // otherwise Unarchive would see an exhausted buffer and load nothing.
          stored.position = 0;
          UnarchiveObject(item, stored);
        }
        break;
      }
      default:
        break;
    }
  }
}

// --- Message export and import ---

void PArchivable::ExportToMessage(PMessage& message) const {
  if (!fItems) return;
  fItems->ForEach([&message](PBoundValue* item) {
    if (item->kind != PBoundValue::kBound) return;
    const char* name = item->name;
    // Runs before the type is looked at, so a bound item whose type has no case below has its name
    // cleared from the message and nothing added.
    message.RemoveName(name);
    switch (item->type) {
      case kInt8Type:
        message.AddInt8(name, *static_cast<const int8_t*>(item->variable));
        break;
      case kInt16Type:
        message.AddInt16(name, *static_cast<const int16_t*>(item->variable));
        break;
      case kInt32Type:
        message.AddInt32(name, *static_cast<const int32_t*>(item->variable));
        break;
      case kFloatType:
        message.AddFloat(name, *static_cast<const float*>(item->variable));
        break;
      case kStringType:
        message.AddString(name, *static_cast<char* const*>(item->variable));
        break;
      case kCharArrayType:
        message.AddString(name, ArrayText(static_cast<const char*>(item->variable), item->size));
        break;
      case kPStringType:
        message.AddString(name, *static_cast<const PString*>(item->variable));
        break;
      default:
        break;
    }
  });
}

// Works like ReadSettingsFrom, except that the message is const: defaults go into the variables
// but are not stored back. Int64, rect, object, double and buffer items are left as they are.
void PArchivable::ImportFromMessage(const PMessage& message) {
  if (!fItems) return;
  for (int32_t i = 0; i < fItems->CountItems(); i++) {
    PBoundValue& item = *fItems->ItemAt(i);
    if (item.kind != PBoundValue::kBound) continue;
    const char* name = item.name;
    switch (item.type) {
      case kInt8Type:
      case kInt16Type:
      case kInt32Type:
      case kFloatType: {
        int32_t width = ElementSize(item.type);
        bool array = item.type == kFloatType ? item.size >= 8 : item.IsArray();
        if (array) {
          PBuffer stored;
          if (message.FindBuffer(name, &stored) == kOk) {
            // Copies no more than both sides hold; an array missing from the message keeps its
            // contents, as the default applies to single values only.
            int32_t n = stored.position < item.size ? stored.position : item.size;
            if (n > 0) memcpy(item.variable, stored.data, size_t(n));
          }
          break;
        }
        const MessageItem* found = message.FindItem(name, item.type);
        if (found && int32_t(found->size) >= width) {
          memcpy(item.variable, found->Bytes(), size_t(width));
          break;
        }
        int32_t value = int32_t(item.default_int);
        switch (item.type) {
          case kInt8Type:
            *static_cast<int8_t*>(item.variable) = int8_t(item.default_int);
            break;
          case kInt16Type:
            *static_cast<int16_t*>(item.variable) = int16_t(item.default_int);
            break;
          case kInt32Type:
            *static_cast<int32_t*>(item.variable) = value;
            break;
          default:
            *static_cast<float*>(item.variable) = item.default_float;
            break;
        }
        if (item.type != kFloatType && item.change) item.change(value);
        break;
      }
      case kStringType:
      case kCharArrayType:
      case kPStringType: {
        const char* text = nullptr;
        if (message.FindString(name, &text) != kOk) text = item.default_text;
        if (item.type == kStringType)
          *static_cast<char**>(item.variable) = strdup(text);
        else if (item.type == kCharArrayType)
          CopyIntoArray(static_cast<char*>(item.variable), item.size, text);
        else
          *static_cast<PString*>(item.variable) = text;
        break;
      }
      default:
        break;
    }
  }
}

// Runs every registered check and reports each one that returns false to the debug output. A
// failure neither stops the loop nor reaches the caller, and a record with an empty function is
// passed over.
void PArchivable::CheckValues() const {
  if (!fItems) return;
  fItems->ForEach([](PBoundValue* item) {
    if (item->kind != PBoundValue::kCheck || !item->check) return;
    if (item->check()) return;
    char line[128];
    snprintf(line, sizeof line, "Bad value for data %s:\n", item->name);
    platform::DebugOutput(line);
  });
}
