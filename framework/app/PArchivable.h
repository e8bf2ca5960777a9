#pragma once

#include <cstdint>
#include <functional>

#include "framework/app/PDataItem.h"
#include "framework/support/FourCC.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TList.h"

class PArchivable;
class PBuffer;
class PContext;
class PMessage;

constexpr uint32_t kCharArrayType = FrameworkTag("CARR");
constexpr uint32_t kObjectType = FrameworkTag("OBJC");

// Key tags of the archive form: the low byte of each entry's key word.
enum ArchiveTag : uint8_t {
  kArchiveFloatTag = 3,
  kArchiveInt32Tag = 5,
  kArchiveCharArrayTag = 0x13,
  kArchiveObjectTag = 0x18,
  kArchiveStringTag = 0x19,
  kArchiveBufferTag = 0x1A,
};

// The lookup key of archived names: bytes summed into the low, middle and
// high byte in turn; the low 24 bits. Not a check: names may share a hash.
int32_t NameHash(const char* name);

// What a Bind call returns: an empty member declared right after the bound
// variable, so variables are bound in declaration order during construction.
struct PBinding {};

// One item of an archivable object's description.
struct PBoundValue {
  enum Kind : int32_t {
    kOwnedBlock = 0,   // address of a pointer variable, freed with free()
    kOwnedObject = 1,  // address of an object-pointer variable, deleted
    kBound = 2,        // archived, saved, exported and imported
    kCheck = 3,        // a named check
    kDeclared = 4,     // described only
    kDeclaredWithFunction = 5,
    kNested = 6,       // nested data item
    kNestedSaved = 7,  // nested data item also written to the settings
  };
  static constexpr int32_t kNameSize = 32;
  static constexpr int32_t kDefaultTextSize = 128;

  int32_t kind = kBound;
  uint32_t type = 0;
  // The variable (kinds 2, 4, 5), the address of the owner's pointer
  // variable (0, 1) or the owned PDataItem (6, 7).
  void* variable = nullptr;
  int32_t size = 0;
  int32_t name_hash = 0;
  char name[kNameSize] = {};
  // An 'OBJC' variable that is a PBuffer rather than a PArchivable.
  bool object_is_buffer = false;
  int64_t default_int = 0;
  float default_float = 0;
  PRect default_rect;
  char default_text[kDefaultTextSize] = {};
  std::function<bool()> check;
  std::function<void()> extra;
  std::function<void(int32_t)> change;

  void SetName(const char* text);
  void SetDefaultText(const char* text);
  // One value or an array, by the bound size.
  bool IsArray() const;
};

// Base of every framework object whose member variables are described by
// name and type. One description serves the keyed archive form, the
// settings message of a context, export to and import from any message, and
// named checks.
//
// No lock: used by the thread that owns the object.
class PArchivable {
 public:
  using ObjectDeleter = void (*)(void*);

  PArchivable() = default;
  virtual ~PArchivable();
  PArchivable(const PArchivable&) = delete;
  PArchivable& operator=(const PArchivable&) = delete;

  // Nothing at all for an object without items.
  virtual void Archive(PBuffer& out) const;
  // 0, or -1 on an unreadable nested item, values without an items list, or
  // an entry that can be neither read nor skipped.
  virtual status_t Unarchive(PBuffer& in);

  // Kind 2: size is the bytes of the bound storage (a number array when it
  // holds more than one element).
  PBinding BindInt8(int8_t* variable, int32_t size, const char* name, int8_t default_value);
  PBinding BindInt16(int16_t* variable, int32_t size, const char* name, int16_t default_value);
  PBinding BindInt32(int32_t* variable, int32_t size, const char* name, int32_t default_value);
  PBinding BindInt32WithCallback(int32_t* variable, int32_t size, const char* name,
                                 int32_t default_value, std::function<void(int32_t)> change);
  PBinding BindInt64(int64_t* variable, int32_t size, const char* name, int64_t default_value);
  PBinding BindFloat(float* variable, int32_t size, const char* name, float default_value);
  PBinding BindDouble(double* variable, int32_t size, const char* name, int64_t default_word);
  PBinding BindCString(char** variable, int32_t size, const char* name, const char* default_text);
  PBinding BindCharArray(char* variable, int32_t size, const char* name, const char* default_text);
  PBinding BindString(PString* variable, int32_t size, const char* name, const char* default_text);
  PBinding BindRect(PRect* variable, int32_t size, const char* name, const PRect& default_value);
  PBinding BindObject(PArchivable* object, int32_t size, const char* name,
                      int64_t default_word = 0);
  PBinding BindObject(PBuffer* object, int32_t size, const char* name, int64_t default_word = 0);
  PBinding BindBuffer(PBuffer* buffer, int32_t size, const char* name, int64_t default_word = 0);

  // Kind 4 and 5: described, never stored.
  PBinding DeclareValue(uint32_t type, void* variable, int32_t size, const char* name);
  PBinding DeclareValueWithFunction(uint32_t type, void* variable, int32_t size, const char* name,
                                    std::function<void()> function);
  // Kind 0: the block the variable points to is freed with free() at the end.
  PBinding AutoFree(void** pointer_variable);
  // Kind 1: the object the variable points to is deleted at the end.
  PBinding AutoDelete(PArchivable** object_variable);
  PBinding AddCheck(const char* name, std::function<bool()> check);

  // Nested data items, matched by exact name; a null name matches the first.
  // The object owns `item` from the call on.
  void AddNestedItem(PDataItem* item, const char* name, uint8_t saved);
  PDataItem* FindNested(const char* name) const;
  PDataItem* FindOrAddInt32(const char* name, int32_t default_value, uint8_t saved);
  PDataItem* FindOrAddFloat(const char* name, float default_value, uint8_t saved);
  PDataItem* FindOrAddString(const char* name, const PString& default_value, uint8_t saved);
  void RemoveNested(const char* name);

  // The settings message of `context` (made on first use).
  void WriteSettings(PContext* context) const;
  void ReadSettings(PContext* context);
  void WriteSettingsTo(PMessage& settings) const;
  void ReadSettingsFrom(PMessage& settings);
  void ExportToMessage(PMessage& message) const;
  void ImportFromMessage(const PMessage& message);
  // Reports each failing check to the diagnostics channel.
  void CheckValues() const;

  int32_t CountBoundItems() const { return fItems ? fItems->CountItems() : 0; }
  const PBoundValue* BoundItemAt(int32_t index) const {
    return fItems ? fItems->ItemAt(index) : nullptr;
  }

 private:
  PBoundValue* Append(int32_t kind, uint32_t type, void* variable, int32_t size, const char* name);
  PBoundValue* FindNestedRecord(const char* name) const;
  void WriteItemSetting(PMessage& settings, const PBoundValue& item) const;
  bool ReadEntry(PBuffer& in, uint32_t key, int32_t* search_start);

  TList<PBoundValue>* fItems = nullptr;
};
