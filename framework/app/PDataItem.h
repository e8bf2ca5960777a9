#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "framework/app/PMessage.h"
#include "framework/support/FourCC.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TList.h"

class PBuffer;
class PContext;
class PDataItem;

// Type codes of data items beside the message item codes they share.
constexpr uint32_t kPStringType = FrameworkTag("PSTR");
constexpr uint32_t kStructureType = FrameworkTag("STRU");
constexpr uint32_t kLambdaType = FrameworkTag("LAMB");

// One observer of a data item: a function object, a callback with user data,
// or a target context that receives `what` with a "dataitem" pointer.
struct PDataObserver {
  std::function<void(PDataItem*)> function;
  void (*callback)(PDataItem* item, void* user_data) = nullptr;
  void* user_data = nullptr;
  PContext* target = nullptr;
  int32_t what = 0;
};

// A typed value that others watch. It holds its value itself or reads and
// writes a variable that lives elsewhere (bound, bit 31 of the type code);
// a bound variable must outlive the item. Setters notify the observers only
// when the stored value really changes (texts always notify).
//
// No lock: observers run on the thread that changed the value; a target
// context with a looper of its own gets the change on its looper's thread.
class PDataItem {
 public:
  using Function = std::function<void(PDataItem*)>;
  using Callback = void (*)(PDataItem* item, void* user_data);
  // The function object of 'LAMB' items; nothing reads one back.
  using Lambda = std::function<void()>;

  static constexpr uint32_t kByReference = 0x80000000u;
  static constexpr uint32_t kFlatTag = FrameworkTag("Data");
  // Unflatten's answer for the older form, whose name precedes the value.
  static constexpr status_t kOlderForm = int32_t(0x80000006u);

  PDataItem();
  explicit PDataItem(int32_t v);
  explicit PDataItem(uint32_t v);
  explicit PDataItem(int64_t v);
  explicit PDataItem(uint64_t v);
  explicit PDataItem(int8_t v);
  explicit PDataItem(uint8_t v);
  explicit PDataItem(float v);
  explicit PDataItem(const PString& text);
  explicit PDataItem(const char* text);
  explicit PDataItem(void* pointer);
  // Bound to a variable the caller keeps alive.
  explicit PDataItem(int32_t* variable);
  explicit PDataItem(uint32_t* variable);
  explicit PDataItem(int64_t* variable);
  explicit PDataItem(uint64_t* variable);
  explicit PDataItem(int8_t* variable);
  explicit PDataItem(uint8_t* variable);
  explicit PDataItem(float* variable);
  explicit PDataItem(PString* variable);
  explicit PDataItem(void** variable);
  // An owned copy of `size` bytes.
  PDataItem(const void* structure, int32_t size);
  explicit PDataItem(Lambda function);
  PDataItem(const PDataItem& other);
  PDataItem& operator=(const PDataItem& other);
  ~PDataItem();

  uint32_t Type() const { return fType & ~kByReference; }
  uint32_t TypeCode() const { return fType; }
  bool IsBound() const { return (fType & kByReference) != 0; }
  int32_t Size() const { return fSize; }

  void GetInt8(int8_t* v) const { *v = Int8(); }
  void GetUInt8(uint8_t* v) const { *v = UInt8(); }
  void GetInt16(int16_t* v) const { *v = Int16(); }
  void GetUInt16(uint16_t* v) const { *v = UInt16(); }
  void GetInt32(int32_t* v) const { *v = Int32(); }
  void GetUInt32(uint32_t* v) const { *v = UInt32(); }
  void GetInt64(int64_t* v) const { *v = Int64(); }
  void GetPointer(void** v) const { *v = reinterpret_cast<void*>(uintptr_t(UInt64())); }
  void GetFloat(float* v) const { *v = Float(); }
  void GetDouble(double* v) const { *v = Double(); }
  int8_t Int8() const { return Read<int8_t>(); }
  uint8_t UInt8() const { return Read<uint8_t>(); }
  int16_t Int16() const { return Read<int16_t>(); }
  uint16_t UInt16() const { return Read<uint16_t>(); }
  int32_t Int32() const { return Read<int32_t>(); }
  uint32_t UInt32() const { return Read<uint32_t>(); }
  int64_t Int64() const { return Read<int64_t>(); }
  uint64_t UInt64() const { return Read<uint64_t>(); }
  float Float() const { return Read<float>(); }
  double Double() const { return Read<double>(); }

  // Null unless a 'PSTR' item.
  const char* String() const;
  void GetString(const char** text) const { *text = String(); }
  void GetString(PString& text) const { text = StringObject(); }
  // A shared empty string unless a 'PSTR' item.
  const PString& StringObject() const;
  void* PNTR() const;
  void GetPNTR(void** v) const { *v = PNTR(); }
  PBuffer& GetStructure(PBuffer& buffer) const;
  Lambda GetFunction() const { return fFunction; }

  void SetInt32(int32_t v);
  void SetUInt32(uint32_t v) { SetInt32(int32_t(v)); }
  PDataItem& Assign(int32_t v) {
    SetInt32(v);
    return *this;
  }
  void SetInt64(int64_t v);
  void SetFloat(float v);
  void SetDouble(double v);
  void SetRawPointer(const void* pointer);
  void SetPointer(const void* pointer);
  void SetString(const char* text);
  void SetString(const PString& text);
  PDataItem& operator=(int32_t v) { return Assign(v); }
  PDataItem& operator=(int64_t v) {
    SetInt64(v);
    return *this;
  }
  PDataItem& operator=(float v) {
    SetFloat(v);
    return *this;
  }
  PDataItem& operator=(double v) {
    SetDouble(v);
    return *this;
  }
  PDataItem& operator=(const void* pointer) {
    SetRawPointer(pointer);
    return *this;
  }
  PDataItem& operator=(const char* text) {
    SetString(text);
    return *this;
  }
  PDataItem& operator=(const PString& text) {
    SetString(text);
    return *this;
  }

  void AddObserver(Function function);
  void AddObserver(Callback callback, void* user_data);
  void AddObserver(PContext* target, int32_t what);
  void RemoveObserver(Callback callback, void* user_data);
  void RemoveObserver(PContext* target, int32_t what);
  int32_t CountObservers() const { return fObservers ? fObservers->CountItems() : 0; }
  void NotifyObservers();

  // 'Data', the type code (never marked bound), the value.
  void Flatten(PBuffer& buffer) const;
  // 0, kOlderForm, or -1 for a type that carries no readable value. The item
  // is held by value afterwards and keeps its observers. The older form's
  // name, which precedes its value, goes to `older_form_name` when given.
  status_t Unflatten(PBuffer& buffer, PString* older_form_name = nullptr);

 private:
  // Bytes of the bound variable, or of the value field.
  int32_t StorageWidth() const;
  const void* Storage() const;
  void* Storage();
  template <typename T>
  T Read() const;
  // Writes min(width, storage) bytes; true when they differed.
  bool WriteIfChanged(const void* bytes, int32_t width);
  void ReleaseValue();
  void CopyValue(const PDataItem& other);

  uint32_t fType = kInt32Type;
  TOwnedList<PDataObserver>* fObservers = nullptr;
  uint64_t fValue = 0;
  int32_t fSize = 0;
  Lambda fFunction;
};

template <typename T>
T PDataItem::Read() const {
  // Never past the variable: a narrow variable read wide gives the upper
  // bytes as 0, as an item held by value does.
  uint8_t bytes[8] = {};
  int32_t width = StorageWidth();
  if (width > int32_t(sizeof(T))) width = int32_t(sizeof(T));
  if (width > 0) memcpy(bytes, Storage(), size_t(width));
  T v;
  memcpy(&v, bytes, sizeof(T));
  return v;
}
