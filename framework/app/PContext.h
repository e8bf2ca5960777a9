#pragma once

#include <cstdint>
#include <mutex>

#include "framework/app/PArchivable.h"
#include "framework/app/PMessage.h"
#include "framework/support/FourCC.h"
#include "framework/support/PList.h"
#include "framework/support/PString.h"
#include "framework/support/TList.h"

class PBuffer;
class PLooper;
class PContext;

// One subscription of a context to events: a pattern matched against the
// event path "sender:objname:event" (or "sender:event").
struct PContextSubscription {
  using Callback = void (*)(void* cookie, PContext* sender, void* object, int32_t state,
                            PMessage* data);
  static constexpr int32_t kPatternSize = 64;  // at most 63 bytes and a NUL

  char pattern[kPatternSize];
  Callback callback;
  void* cookie;
};

// A named node of a tree of objects that receive messages and keep
// settings. Its settings message holds its bound values and, under their
// names, the settings messages of the contexts below it; a root works on a
// message given from outside ("app_context" of the settings file). Every
// context is registered process-wide and can be found by name.
//
// A context may own a looper, so everything delivered to it runs on that
// looper's thread; delayed messages and events run on its "ContextLooper".
// The tree, the children lists and the settings messages are not locked:
// the owner of a tree uses it from one thread or under a lock of its own.
// Construction and destruction may happen on any thread.
class PContext : public PArchivable {
 public:
  using MessageCallback = bool (*)(PContext* context, PMessage* message);

  static constexpr int32_t kDefaultOrder = 50;
  // Children of this order or below are not deleted by their parent.
  static constexpr int32_t kKeptOrder = 9;
  static constexpr uint32_t kDelayedWhat = FrameworkTag("Mssg");
  static constexpr uint32_t kEventWhat = FrameworkTag("Evnt");
  static constexpr int32_t kMaxEventPath = 511;
  // Waits of this length or more are not waited for.
  static constexpr int32_t kLongestWait = 5000000;

  PContext(PContext* parent, const char* name, bool own_looper = false,
           int32_t order = kDefaultOrder);
  // A root over a settings message that the caller keeps owning.
  PContext(const char* name, PMessage* settings);
  ~PContext() override;

  // Children first, then WillSaveSettings, then the own bound values; the
  // result goes into the nearest ancestor with settings, or for a root into
  // `target` when given.
  virtual void SaveSettings(PMessage* target);
  virtual void WillSaveSettings() {}
  // The message callback's answer, else 0 (not handled).
  virtual bool MessageReceived(PMessage* message);

  void DeleteChildren();
  // Posts a copy to the own looper (true); else, undelayed, hands it to
  // MessageReceived now and answers its result; else sends it through the
  // context looper after `wait` microseconds (false).
  bool DeliverMessage(PMessage* message, bool delayed, int32_t wait);
  bool DeliverWhat(uint32_t what, bool delayed, int32_t wait);
  // The first registered context of exactly this name, or null.
  static PContext* Find(const char* name);

  void ReadSharedData(PMessage* message);
  void WriteSharedData(const PMessage* message);

  void SetInt8Property(const char* name, int8_t v);
  void SetInt16Property(const char* name, int16_t v);
  void SetInt32Property(const char* name, int32_t v);
  void SetInt64Property(const char* name, int64_t v);
  void SetFloatProperty(const char* name, float v);
  void SetRectProperty(const char* name, const PRect& v);
  void SetStringProperty(const char* name, const char* text);
  // Belongs to the settings message; null when absent and no default.
  const char* GetStringProperty(const char* name, const char* default_text);
  // 0 with a copy of the bytes (position and capacity their size), or -1.
  status_t FindBufferProperty(const char* name, PBuffer& buffer);

  // Made (empty) on first use.
  PMessage* SettingsMessage();
  PMessage* Settings() const { return fSettings; }

  const char* Name() const { return fName.Text(); }
  PContext* Parent() const { return fParent; }
  int32_t Order() const { return fOrder; }
  int32_t CountChildren() const { return fChildren.CountItems(); }
  PContext* ChildAt(int32_t index) const { return fChildren.ItemAt(index); }
  bool IsDetached() const { return fDetached != 0; }
  void SetDetached(bool detached) { fDetached = detached ? 1 : 0; }
  void SetMessageCallback(MessageCallback callback) { fMessageCallback = callback; }
  PLooper* OwnLooper() const { return fOwnLooper; }
  // True once the destructor has begun.
  bool IsClosing() {
    std::lock_guard<std::mutex> guard(fContextLooperMutex);
    return fContextLooperClosed;
  }

  // --- Events and delayed delivery ---
  void PostEvent(const char* event, const char* object_name, void* object, int32_t state,
                 const PMessage* data, bool include_self);
  // Delivers the event now, on the calling thread.
  void Broadcast(const char* event, const char* object_name, void* object, int32_t state,
                 const PMessage* data, bool include_self);
  // Patterns longer than 63 bytes are cut.
  void Subscribe(const char* pattern, PContextSubscription::Callback callback, void* cookie);
  void Unsubscribe(const char* pattern);
  bool SubscriptionAt(int32_t index, PString* pattern) const;
  bool MatchSubscription(const char* path, PContextSubscription::Callback* callback, void** cookie,
                         PString* matched_name) const;
  const char* AddKeyword(const char* text);
  void RemoveKeyword(const char* text);
  bool KeywordAt(int32_t index, PString* keyword) const;
  // The filter of every context looper; handles every message.
  static bool HandleContextMessage(void* user_data, PMessage* message);

 private:
  static bool OwnLooperFilter(void* user_data, PMessage* message);
  void Register();
  void LoadFromAncestor();
  // Copies the settings message under this context's name into the
  // nearest ancestor that has one.
  void StoreIntoAncestor();
  PLooper* ContextLooper();
  const PContextSubscription* FindMatch(const char* path, PString* matched_name) const;

  PList fKeywords;  // heap C texts, each once
  TOwnedList<PContextSubscription> fSubscriptions;
  PContext* fParent = nullptr;
  PMessage* fSettings = nullptr;
  int32_t fOrder = kDefaultOrder;
  uint8_t fSettingsBorrowed = 0;
  PString fName;
  PLooper* fOwnLooper = nullptr;
  TList<PContext> fChildren;  // highest order first; not owning
  uint8_t fDetached = 0;
  MessageCallback fMessageCallback = nullptr;
  PLooper* fContextLooper = nullptr;
  // Two threads delaying their first message must not make two loopers.
  std::mutex fContextLooperMutex;
  bool fContextLooperClosed = false;  // set by the destructor; under the mutex
};
