#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/support/FourCC.h"
#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"

class PBuffer;
class PContext;
class PMessage;

// Type codes of message items.
enum MessageItemTypeCodes : uint32_t {
  kRectType = FrameworkTag("RECT"),
  kPointType = FrameworkTag("BPNT"),
  kStringType = FrameworkTag("CSTR"),
  kInt8Type = FrameworkTag("BYTE"),
  kInt16Type = FrameworkTag("SHRT"),
  kInt32Type = FrameworkTag("LONG"),
  kInt64Type = FrameworkTag("LLNG"),
  kBoolType = FrameworkTag("BOOL"),
  kFloatType = FrameworkTag("FLOT"),
  kDoubleType = FrameworkTag("DBLE"),
  kPointerType = FrameworkTag("PNTR"),
  kMessageType = FrameworkTag("MSGG"),
  kColorType = FrameworkTag("RGB8"),
  kBufferType = FrameworkTag("PBUF"),
  kRawType = FrameworkTag("RAWT"),
  kAnyType = FrameworkTag("ANYT"),  // wildcard of lookups and removals, never stored
  kUInt16Type = FrameworkTag("USHT"),
  kUInt32Type = FrameworkTag("ULNG"),
  kUInt64Type = FrameworkTag("ULLG"),
  kOffsetType = FrameworkTag("OFFT"),
};

// One named, typed item. Data of up to 16 bytes lives in `inline_data`;
// larger data in a heap block of exactly `size` bytes owned by the item; for
// 'MSGG' `data` is the nested message, owned by the item.
struct MessageItem {
  static constexpr int32_t kInlineSize = 16;
  static constexpr int32_t kNameSize = 32;  // at most 31 bytes and a NUL

  uint32_t type;
  uint32_t size;
  void* data;
  uint8_t inline_data[kInlineSize];
  char name[kNameSize];

  const void* Bytes() const { return data ? data : inline_data; }
};

// 32-bit sum of the text's bytes read as little-endian words (a last partial
// word as a smaller number); 0 for the empty or null text.
uint32_t StringHash(const char* text);

// A what code plus an ordered list of named, typed items; also the property
// bag of settings. Several items may share a name: they are addressed by an
// index counted among the items of that name and type.
//
// No lock: one thread builds a message and hands it over whole (posting
// copies it).
class PMessage {
 public:
  using Function = std::function<bool(PMessage*, void*)>;
  using Callback = bool (*)(void*, PMessage*);

  PMessage();
  explicit PMessage(uint32_t what);
  PMessage(const PMessage& other);
  PMessage& operator=(const PMessage& other);
  virtual ~PMessage();

  uint32_t what = 0;
  Function function;
  Callback callback = nullptr;
  void* user_data = nullptr;   // not owned
  PContext* target = nullptr;  // not owned

  // The common adder: index < 0 appends, else inserts before the index-th
  // item of the same name and type (appends when there are fewer). For
  // 'MSGG' data is a PMessage* that the item takes over.
  void AddItem(const char* name, uint32_t type, int32_t index, int32_t size, const void* data);
  void ReplaceItem(const char* name, uint32_t type, int32_t index, int32_t size, const void* data);
  const MessageItem* FindItem(const char* name, uint32_t type, int32_t index = 0) const;
  int32_t FindItemPosition(const char* name, uint32_t type, int32_t index = 0) const;
  status_t FindData(const char* name, uint32_t type, const void** data, int32_t* size,
                    int32_t index = 0) const;
  int32_t CountName(const char* name) const;
  bool IsEmpty() const { return items_.empty(); }
  int32_t CountItems() const { return int32_t(items_.size()); }
  const MessageItem& ItemAt(int32_t position) const { return items_[size_t(position)]; }
  // Both always answer -1; callers use neither result.
  status_t RemoveData(const char* name, uint32_t type, int32_t index = 0);
  status_t RemoveName(const char* name);
  void MakeEmpty();
  PString PrintToString(int32_t level = 0) const;

  PMessage& AddData(const char* name, uint32_t type, const void* data, int32_t size);
  PMessage& ReplaceData(const char* name, uint32_t type, const void* data, int32_t size,
                        int32_t index = 0);

  // 'RECT'
  PMessage& AddRect(const char* name, const PRect& v, int32_t index = -1);
  status_t FindRect(const char* name, PRect* v, int32_t index = 0) const;
  PRect GetRect(const char* name, int32_t index) const;
  PRect GetRect(const char* name) const { return GetRect(name, 0); }
  PMessage& ReplaceRect(const char* name, const PRect& v, int32_t index = 0);
  // 'BPNT'
  PMessage& AddPoint(const char* name, const PPoint& v, int32_t index = -1);
  status_t FindPoint(const char* name, PPoint* v, int32_t index = 0) const;
  PPoint GetPoint(const char* name, int32_t index) const;
  PPoint GetPoint(const char* name) const { return GetPoint(name, 0); }
  PMessage& ReplacePoint(const char* name, const PPoint& v, int32_t index = 0);
  // 'CSTR': results point at the stored text, valid while the item lives.
  PMessage& AddString(const char* name, const char* text, int32_t index = -1);
  PMessage& AddString(const char* name, const PString& text, int32_t index = -1);
  status_t FindString(const char* name, const char** text, int32_t index = 0) const;
  status_t FindString(const char* name, PString* text, int32_t index = 0) const;
  const char* GetString(const char* name, int32_t index) const;
  const char* GetString(const char* name) const { return GetString(name, 0); }
  PMessage& ReplaceString(const char* name, const char* text, int32_t index = 0);
  PMessage& ReplaceString(const char* name, const PString& text, int32_t index = 0);
  PMessage& SetString(const char* name, const char* text);
  PMessage& SetString(const char* name, const PString& text);
  const char* GetOrSetString(const char* name, const char* default_text);
  // 'BYTE'
  PMessage& AddInt8(const char* name, int8_t v, int32_t index = -1);
  status_t FindInt8(const char* name, int8_t* v, int32_t index = 0) const;
  PMessage& ReplaceInt8(const char* name, int8_t v, int32_t index = 0);
  // 'SHRT'
  PMessage& AddInt16(const char* name, int16_t v, int32_t index = -1);
  status_t FindInt16(const char* name, int16_t* v, int32_t index = 0) const;
  int16_t GetInt16(const char* name, int32_t index) const;
  int16_t GetInt16(const char* name) const { return GetInt16(name, 0); }
  PMessage& ReplaceInt16(const char* name, int16_t v, int32_t index = 0);
  // 'LONG'
  PMessage& AddInt32(const char* name, int32_t v, int32_t index = -1);
  status_t FindInt32(const char* name, int32_t* v, int32_t index = 0) const;
  int32_t GetInt32(const char* name, int32_t index) const;
  int32_t GetInt32(const char* name) const { return GetInt32(name, 0); }
  PMessage& ReplaceInt32(const char* name, int32_t v, int32_t index = 0);
  PMessage& SetInt32(const char* name, int32_t v);
  int32_t GetOrSetInt32(const char* name, int32_t default_value);
  // 'LLNG'
  PMessage& AddInt64(const char* name, int64_t v, int32_t index = -1);
  status_t FindInt64(const char* name, int64_t* v, int32_t index = 0) const;
  int64_t GetInt64(const char* name, int32_t index) const;
  int64_t GetInt64(const char* name) const { return GetInt64(name, 0); }
  PMessage& ReplaceInt64(const char* name, int64_t v, int32_t index = 0);
  PMessage& SetInt64(const char* name, int64_t v);
  int64_t GetOrSetInt64(const char* name, int64_t default_value);
  // 'BOOL'
  PMessage& AddBool(const char* name, bool v, int32_t index = -1);
  status_t FindBool(const char* name, bool* v, int32_t index = 0) const;
  bool GetBool(const char* name, int32_t index) const;
  bool GetBool(const char* name) const { return GetBool(name, 0); }
  PMessage& ReplaceBool(const char* name, bool v, int32_t index = 0);
  // 'FLOT'
  PMessage& AddFloat(const char* name, float v, int32_t index = -1);
  status_t FindFloat(const char* name, float* v, int32_t index = 0) const;
  float GetFloat(const char* name, int32_t index) const;
  float GetFloat(const char* name) const { return GetFloat(name, 0); }
  PMessage& ReplaceFloat(const char* name, float v, int32_t index = 0);
  PMessage& SetFloat(const char* name, float v);
  float GetOrSetFloat(const char* name, float default_value);
  // 'DBLE'
  PMessage& AddDouble(const char* name, double v, int32_t index = -1);
  status_t FindDouble(const char* name, double* v, int32_t index = 0) const;
  double GetDouble(const char* name, int32_t index) const;
  double GetDouble(const char* name) const { return GetDouble(name, 0); }
  PMessage& ReplaceDouble(const char* name, double v, int32_t index = 0);
  // 'PNTR': meaningful only inside this process.
  PMessage& AddPointer(const char* name, const void* v, int32_t index = -1);
  status_t FindPointer(const char* name, void** v, int32_t index = 0) const;
  void* GetPointer(const char* name, int32_t index) const;
  void* GetPointer(const char* name) const { return GetPointer(name, 0); }
  PMessage& ReplacePointer(const char* name, const void* v, int32_t index = 0);
  // 'MSGG': stored as copies; GetMessage points at the item's own message.
  PMessage& AddMessage(const char* name, const PMessage& v, int32_t index = -1);
  status_t FindMessage(const char* name, PMessage* v, int32_t index = 0) const;
  status_t FindMessageFirst(const char* name, PMessage* v) const { return FindMessage(name, v, 0); }
  PMessage* GetMessage(const char* name, int32_t index = 0) const;
  PMessage& ReplaceMessage(const char* name, const PMessage& v, int32_t index = 0);
  PMessage& SetMessage(const char* name, const PMessage& v);
  // 'RGB8'
  PMessage& AddColor(const char* name, uint32_t v, int32_t index = -1);
  status_t FindColor(const char* name, uint32_t* v, int32_t index = 0) const;
  PMessage& ReplaceColor(const char* name, uint32_t v, int32_t index = 0);
  // 'PBUF': the buffer's bytes 0 .. position-1.
  PMessage& AddBuffer(const char* name, const PBuffer& buffer, int32_t index = -1);
  status_t FindBuffer(const char* name, PBuffer* buffer, int32_t index = 0) const;
  PMessage& SetBuffer(const char* name, const PBuffer& buffer);
  // 'RAWT'
  status_t GetRaw(const char* name, const void** data, int32_t* size) const;
  PMessage& SetRaw(const char* name, const void* data, int32_t size);

  // The flat 'PMSG' form (see PMessageFlat.cpp).
  int32_t FlattenedSize() const;
  status_t Flatten(void* buffer, int32_t capacity) const;
  // Reads at most `size` bytes; either byte order. -1 for a block that is not
  // a flat message; a block cut short keeps the items that were whole.
  status_t Unflatten(const void* bytes, int32_t size);
  // True when `bytes` hold one whole flat block: its magic, and its own
  // total size exactly `size` (false for a block cut short or with bytes
  // after it).
  static bool IsWholeFlat(const void* bytes, int64_t size);

 private:
  friend struct FlatReader;
  void ReleaseItem(MessageItem& item);
  void CopyFrom(const PMessage& other);
  template <typename T>
  status_t FindValue(const char* name, uint32_t type, T* v, int32_t index) const;
  template <typename T>
  T GetValue(const char* name, uint32_t type, int32_t index, T fallback) const;
  template <typename T>
  T GetOrSetValue(const char* name, uint32_t type, T fallback);
  void StoreData(MessageItem& item, uint32_t type, int32_t size, const void* data);

  std::vector<MessageItem> items_;
};
