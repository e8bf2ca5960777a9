/*
 * Keeps one typed value in a 64-bit field that holds either the bits of a number or pointer, or
 * the address of an owned text, an owned structure or a variable elsewhere. The type code decides
 * which of these applies, so code and field must change together; copying and release rely on the
 * pair to know what to duplicate or free. Number and pointer setters compare and write bytes in
 * place, then call the observers on a change. Observer records belong to the item alone: they are
 * neither copied nor flattened, and they survive assignment and Unflatten.
 */
#include "framework/app/PDataItem.h"

#include <utility>

#include "framework/app/PContext.h"
#include "framework/storage/PBuffer.h"

namespace {

// The bytes go to the start of the field and the rest stays 0; T may have at most 8 bytes. On a
// little-endian machine int32 -1 becomes 0x00000000FFFFFFFF, so Int64 reads it as 4294967295.
template <typename T>
uint64_t Bits(T v) {
  uint64_t bits = 0;
  memcpy(&bits, &v, sizeof(T));
  return bits;
}

uint64_t PointerBits(const void* p) {
  return uint64_t(uintptr_t(p));
}

}  // namespace

PDataItem::PDataItem() = default;
PDataItem::PDataItem(int32_t v) : fType(kInt32Type), fValue(Bits(v)) {}
PDataItem::PDataItem(uint32_t v) : fType(kUInt32Type), fValue(v) {}
PDataItem::PDataItem(int64_t v) : fType(kInt64Type), fValue(Bits(v)) {}
PDataItem::PDataItem(uint64_t v) : fType(kUInt64Type), fValue(v) {}
// Widened with its sign, unlike the int32 form: -1 fills all eight bytes and reads as -1 through
// Int64 too.
PDataItem::PDataItem(int8_t v) : fType(kInt8Type), fValue(uint64_t(int64_t(v))) {}
PDataItem::PDataItem(uint8_t v) : fType(kInt8Type), fValue(v) {}
PDataItem::PDataItem(float v) : fType(kFloatType), fValue(Bits(v)) {}
PDataItem::PDataItem(const PString& text)
    : fType(kPStringType), fValue(PointerBits(new PString(text))) {}
PDataItem::PDataItem(const char* text)
    : fType(kPStringType), fValue(PointerBits(new PString(text))) {}
PDataItem::PDataItem(void* pointer) : fType(kPointerType), fValue(PointerBits(pointer)) {}
PDataItem::PDataItem(int32_t* variable)
    : fType(kInt32Type | kByReference), fValue(PointerBits(variable)) {}
PDataItem::PDataItem(uint32_t* variable)
    : fType(kUInt32Type | kByReference), fValue(PointerBits(variable)) {}
PDataItem::PDataItem(int64_t* variable)
    : fType(kInt64Type | kByReference), fValue(PointerBits(variable)) {}
PDataItem::PDataItem(uint64_t* variable)
    : fType(kUInt64Type | kByReference), fValue(PointerBits(variable)) {}
PDataItem::PDataItem(int8_t* variable)
    : fType(kInt8Type | kByReference), fValue(PointerBits(variable)) {}
PDataItem::PDataItem(uint8_t* variable)
    : fType(kInt8Type | kByReference), fValue(PointerBits(variable)) {}
PDataItem::PDataItem(float* variable)
    : fType(kFloatType | kByReference), fValue(PointerBits(variable)) {}
PDataItem::PDataItem(PString* variable)
    : fType(kPStringType | kByReference), fValue(PointerBits(variable)) {}
PDataItem::PDataItem(void** variable)
    : fType(kPointerType | kByReference), fValue(PointerBits(variable)) {}

// The copy is owned although the code carries kByReference; the bit makes Storage answer the copy
// rather than the field. A negative size counts as 0, and a null structure gives zeroed bytes.
PDataItem::PDataItem(const void* structure, int32_t size) : fType(kStructureType | kByReference) {
  if (size < 0) size = 0;
  uint8_t* copy = new uint8_t[size_t(size > 0 ? size : 1)];
  if (size > 0 && structure)
    memcpy(copy, structure, size_t(size));
  else if (size > 0)
    memset(copy, 0, size_t(size));
  fValue = PointerBits(copy);
  fSize = size;
}

PDataItem::PDataItem(Lambda function) : fType(kLambdaType), fFunction(std::move(function)) {}

PDataItem::PDataItem(const PDataItem& other) {
  CopyValue(other);
}

// Takes over the other item's type and binding instead of writing through a bound variable. The
// item's own observers are not notified.
PDataItem& PDataItem::operator=(const PDataItem& other) {
  if (this != &other) {
    ReleaseValue();
    CopyValue(other);
  }
  return *this;
}

PDataItem::~PDataItem() {
  delete fObservers;
  ReleaseValue();
}

// Expects that nothing is owned here yet. Owned texts and structures are duplicated; copies of a
// bound item share its variable.
void PDataItem::CopyValue(const PDataItem& other) {
  fType = other.fType;
  fSize = other.fSize;
  fFunction = other.fFunction;
  if (fType == kPStringType) {
    auto* text = reinterpret_cast<const PString*>(uintptr_t(other.fValue));
    fValue = PointerBits(new PString(text ? *text : PString()));
  } else if (fType == (kStructureType | kByReference)) {
    uint8_t* copy = new uint8_t[size_t(fSize > 0 ? fSize : 1)];
    if (fSize > 0)
      memcpy(copy, reinterpret_cast<const void*>(uintptr_t(other.fValue)), size_t(fSize));
    fValue = PointerBits(copy);
  } else {
    fValue = other.fValue;
  }
}

// Only these two exact codes own memory; a bound text has bit 31 set and is left to its owner. The
// type code stays as it was.
void PDataItem::ReleaseValue() {
  if (fType == kPStringType)
    delete reinterpret_cast<PString*>(uintptr_t(fValue));
  else if (fType == (kStructureType | kByReference))
    delete[] reinterpret_cast<uint8_t*>(uintptr_t(fValue));
  fValue = 0;
  fSize = 0;
  fFunction = nullptr;
}

// An item held by value has the whole field, even for an int8. A bound item with a null address
// gets 0, which makes reads give 0 and writes do nothing.
int32_t PDataItem::StorageWidth() const {
  if (!IsBound()) return 8;
  if (fValue == 0) return 0;
  switch (Type()) {
    case kInt8Type:
      return 1;
    case kInt16Type:
      return 2;
    case kInt32Type:
    case kUInt32Type:
    case kFloatType:
      return 4;
    case kInt64Type:
    case kUInt64Type:
    case kPointerType:
      return 8;
    case kPStringType:
      return int32_t(sizeof(PString));
    case kStructureType:
      return fSize;
    default:
      return 0;
  }
}

const void* PDataItem::Storage() const {
  return IsBound() ? reinterpret_cast<const void*>(uintptr_t(fValue)) : &fValue;
}

void* PDataItem::Storage() {
  return IsBound() ? reinterpret_cast<void*>(uintptr_t(fValue)) : &fValue;
}

// Writes raw bytes without converting to the item's type. For a bound int8 variable, SetInt32(300)
// stores one byte, 44 on a little-endian machine; in an int64 item it replaces four bytes and
// leaves the other four.
bool PDataItem::WriteIfChanged(const void* bytes, int32_t width) {
  // A setter of another width than the variable's never writes past it.
  int32_t n = StorageWidth();
  if (n > width) n = width;
  if (n <= 0) return false;
  if (memcmp(Storage(), bytes, size_t(n)) == 0) return false;
  memcpy(Storage(), bytes, size_t(n));
  return true;
}

const char* PDataItem::String() const {
  if (Type() != kPStringType || fValue == 0) return nullptr;
  return reinterpret_cast<const PString*>(uintptr_t(fValue))->Text();
}

const PString& PDataItem::StringObject() const {
  static const PString empty;
  if (Type() != kPStringType || fValue == 0) return empty;
  return *reinterpret_cast<const PString*>(uintptr_t(fValue));
}

// Follows the address only for a bound pointer. Other items give the field itself, such as the
// address of the PString or of the bound variable.
void* PDataItem::PNTR() const {
  if (fType == (kPointerType | kByReference) && fValue != 0)
    return *reinterpret_cast<void* const*>(uintptr_t(fValue));
  return reinterpret_cast<void*>(uintptr_t(fValue));
}

PBuffer& PDataItem::GetStructure(PBuffer& buffer) const {
  if (fType == (kStructureType | kByReference) && fSize > 0)
    buffer.WriteBytes(reinterpret_cast<const void*>(uintptr_t(fValue)), fSize);
  return buffer;
}

void PDataItem::SetInt32(int32_t v) {
  if (WriteIfChanged(&v, 4)) NotifyObservers();
}

void PDataItem::SetInt64(int64_t v) {
  if (WriteIfChanged(&v, 8)) NotifyObservers();
}

void PDataItem::SetFloat(float v) {
  float old = Float();
  // Only a real change: NaN compares neither way and -0.0 equals 0.0.
  if (!(v < old || v > old)) return;
  if (WriteIfChanged(&v, 4)) NotifyObservers();
}

void PDataItem::SetDouble(double v) {
  double old = Double();
  if (!(v < old || v > old)) return;
  if (WriteIfChanged(&v, 8)) NotifyObservers();
}

void PDataItem::SetRawPointer(const void* pointer) {
  uint64_t bits = PointerBits(pointer);
  if (WriteIfChanged(&bits, 8)) NotifyObservers();
}

// An item of another type held by value is left alone: its field may be the only address of an
// owned text.
void PDataItem::SetPointer(const void* pointer) {
  if (!IsBound() && Type() != kPointerType) return;
  SetRawPointer(pointer);
}

void PDataItem::SetString(const char* text) {
  if (Type() != kPStringType || fValue == 0) return;
  // The PString is changed in place, so its address stays the same for whoever bound it. As
  // nothing is compared, an observer that sets this text again starts another round of calls.
  reinterpret_cast<PString*>(uintptr_t(fValue))->SetTo(text);
  NotifyObservers();
}

void PDataItem::SetString(const PString& text) {
  if (Type() != kPStringType || fValue == 0) return;
  auto* own = reinterpret_cast<PString*>(uintptr_t(fValue));
  if (own != &text) *own = text;
  NotifyObservers();
}

// Function objects cannot be compared, so RemoveObserver has no form for them.
void PDataItem::AddObserver(Function function) {
  if (!fObservers) fObservers = new TOwnedList<PDataObserver>;
  auto* record = new PDataObserver;
  record->function = std::move(function);
  fObservers->AddItem(record);
}

void PDataItem::AddObserver(Callback callback, void* user_data) {
  if (!fObservers) fObservers = new TOwnedList<PDataObserver>;
  auto* record = new PDataObserver;
  record->callback = callback;
  record->user_data = user_data;
  fObservers->AddItem(record);
}

// Only the address is kept, so the observer must be removed before the target goes away.
void PDataItem::AddObserver(PContext* target, int32_t what) {
  if (!fObservers) fObservers = new TOwnedList<PDataObserver>;
  auto* record = new PDataObserver;
  record->target = target;
  record->what = what;
  fObservers->AddItem(record);
}

namespace {

// The observer walks running on this thread, innermost first. An observer
// removed during a walk moves the walk's position back, so the one after it
// is not skipped.
struct ObserverWalk {
  const void* list;
  int32_t index;
  ObserverWalk* outer;
};
thread_local ObserverWalk* tObserverWalks = nullptr;

// When a walk of this list is at index 2 of A, B, C, D, removing A moves it to 1, and the loop's
// step then reaches D. An observer at 0 that removes itself leaves -1 until that step.
void RemoveObserverAt(TOwnedList<PDataObserver>* list, int32_t index) {
  for (ObserverWalk* w = tObserverWalks; w; w = w->outer)
    if (w->list == list && index <= w->index) w->index--;
  list->RemoveItemAt(index);
}

}  // namespace

void PDataItem::RemoveObserver(Callback callback, void* user_data) {
  if (!fObservers) return;
  int32_t i = fObservers->FindIndexIf(
      [&](PDataObserver* o) { return o->callback == callback && o->user_data == user_data; });
  if (i >= 0) RemoveObserverAt(fObservers, i);
}

void PDataItem::RemoveObserver(PContext* target, int32_t what) {
  if (!fObservers) return;
  int32_t i = fObservers->FindIndexIf(
      [&](PDataObserver* o) { return o->target == target && o->what == what; });
  if (i >= 0) RemoveObserverAt(fObservers, i);
}

// An observer may change the item, which starts an inner walk, but must not destroy it, as this
// walk goes on reading the list.
void PDataItem::NotifyObservers() {
  if (!fObservers) return;
  TOwnedList<PDataObserver>* observers = fObservers;
  ObserverWalk walk{observers, 0, tObserverWalks};
  tObserverWalks = &walk;
  // The count is read afresh: observers added meanwhile are reached too.
  for (; walk.index < observers->CountItems(); walk.index++) {
    PDataObserver* o = observers->ItemAt(walk.index);
    if (o->target) {
      PMessage message(uint32_t(o->what));
      // A target with its own looper reads this pointer later, so the item must live until then
      // and may already hold a newer value.
      message.AddPointer("dataitem", this);
      o->target->DeliverMessage(&message, false, 0);
    } else if (o->callback) {
      o->callback(this, o->user_data);
    } else if (o->function) {
      // A copy: the observer's record may go while its function runs.
      Function function = o->function;
      function(this);
    }
  }
  // The walk lives in this stack frame, so it has to leave the chain before the return.
  tObserverWalks = walk.outer;
}

// A bound item writes its variable's current value and reads back as an item held by value.
void PDataItem::Flatten(PBuffer& buffer) const {
  buffer.WriteUInt32(kFlatTag);
  buffer.WriteUInt32(Type());
  switch (Type()) {
    case kInt8Type:
      buffer.WriteInt8(Int8());
      break;
    case kInt16Type:
      buffer.WriteInt16(Int16());
      break;
    case kInt32Type:
    case kUInt32Type:
      buffer.WriteInt32(Int32());
      break;
    case kFloatType:
      buffer.WriteFloat(Float());
      break;
    case kInt64Type:
    case kUInt64Type:
      buffer.WriteInt64(Int64());
      break;
    case kPStringType:
      buffer.WriteText(String());
      break;
    default:
      break;  // pointers, structures and functions carry no value
  }
}

status_t PDataItem::Unflatten(PBuffer& buffer, PString* older_form_name) {
  // Released before the type changes, because the old code tells what is owned.
  ReleaseValue();
  status_t result = kOk;
  uint32_t word = buffer.ReadUInt32();
  // The older form has no tag, so its first word is already the type code.
  if (word == kFlatTag) {
    fType = buffer.ReadUInt32();
  } else {
    fType = word;
    PString name;
    buffer.ReadString(name);
    if (older_form_name) *older_form_name = name;
    result = kOlderForm;
  }
  // A code from the buffer must not mark the field as an address. A formerly bound item loses its
  // binding here, and its variable is not written.
  fType &= ~kByReference;
  switch (fType) {
    case kInt8Type:
      fValue = uint64_t(int64_t(buffer.ReadInt8()));
      break;
    case kInt16Type:
      fValue = uint64_t(int64_t(buffer.ReadInt16()));
      break;
    case kInt32Type:
    case kUInt32Type:
    case kFloatType:
      fValue = buffer.ReadUInt32();
      break;
    case kInt64Type:
    case kUInt64Type:
      fValue = buffer.ReadUInt64();
      break;
    case kPStringType: {
      auto* text = new PString;
      buffer.ReadString(*text);
      fValue = PointerBits(text);
      break;
    }
    default:
      // Bit 31 is clear, so no code left here claims an owned value.
      return kError;
  }
  return result;
}
