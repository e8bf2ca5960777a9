// Delayed delivery, events and keywords of contexts.

#include <cstdlib>
#include <cstring>

#include "framework/app/PClock.h"
#include "framework/app/PContext.h"
#include "framework/app/PLooper.h"
#include "framework/app/detail/StaticObjects.h"

namespace {

// Copies at most size - 1 bytes and ends the text with a NUL, so size must be at least 1. With the
// 64-byte pattern field, a 70-byte text keeps its first 63 bytes; null is stored as an empty text.
void CopyCut(char* out, size_t size, const char* text) {
  if (!text) text = "";
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = 0;
}

bool SameStart(const char* a, const char* b, size_t n) {
  return strncmp(a, b, n) == 0;
}

}  // namespace

// Makes the looper on first use. Once the destructor has closed the context this answers null, so
// callers must test the result.
PLooper* PContext::ContextLooper() {
  std::lock_guard<std::mutex> guard(fContextLooperMutex);
  if (fContextLooperClosed) return nullptr;
  if (!fContextLooper) {
    fContextLooper = new PLooper("ContextLooper");
    // The filter goes in before the thread starts, so the thread cannot take a message that has no
    // handler yet.
    fContextLooper->AddFilter(PLooper::kAnyWhat, &PContext::HandleContextMessage, nullptr);
    fContextLooper->StartThread();
  }
  return fContextLooper;
}

bool PContext::HandleContextMessage(void*, PMessage* message) {
  auto* sender = static_cast<PContext*>(message->GetPointer("sending_context"));
  if (message->what == kEventWhat) {
    if (!sender) return true;
    const char* name = message->GetString("name");
    const char* object_name = message->GetString("objname");
    void* object = message->GetPointer("object");
    int32_t state = message->GetInt32("state");
    PMessage data;
    bool has_data = message->FindMessage("data", &data) == kOk;
    // Only the presence of this entry counts: PostEvent adds it when the sender is to receive its
    // own event.
    bool self = message->GetPointer("self") != nullptr;
    sender->Broadcast(name, object_name, object, state, has_data ? &data : nullptr, self);
    return true;
  }
  if (message->what == kDelayedWhat) {
    message->what = uint32_t(message->GetInt32("original_what"));
    int32_t wait = message->GetInt32("wait");
    // The wait is spent on this looper's thread, so messages behind this one are held up too.
    // Waits from 1 to 4999999 microseconds are slept through; with others the message is delivered
    // at once.
    if (wait >= 1 && wait < kLongestWait) SnoozeMicroseconds(wait);
    // Asked after the wait, because the context may have begun closing during it.
    if (sender && !sender->IsClosing()) sender->MessageReceived(message);
    return true;
  }
  return true;
}

// Packs Broadcast's arguments into a message that HandleContextMessage unpacks on the context
// looper. The object travels as a bare address, so it must stay valid until the event has been
// delivered. A closing context has no looper, and its event is dropped.
void PContext::PostEvent(const char* event, const char* object_name, void* object, int32_t state,
                         const PMessage* data, bool include_self) {
  PLooper* looper = ContextLooper();
  PMessage message(kEventWhat);
  message.AddPointer("sending_context", this);
  if (event) message.AddString("name", event);
  if (object_name) message.AddString("objname", object_name);
  message.AddPointer("object", object);
  message.AddInt32("state", state);
  if (data) message.AddMessage("data", *data);
  if (include_self) message.AddPointer("self", this);
  if (looper) looper->PostMessage(message);
}

void PContext::Broadcast(const char* event, const char* object_name, void* object, int32_t state,
                         const PMessage* data, bool include_self) {
  // Sender "app", object "door" and event "open" give "app:door:open"; without an object the path
  // is "app:open".
  PString path = object_name ? FormatString("%s:%s:%s", Name(), object_name, event ? event : "")
                             : FormatString("%s:%s", Name(), event ? event : "");
  if (path.Length() > kMaxEventPath) path = path.Truncate(kMaxEventPath);

  // The event lock before the registry copy: a context's destructor leaves
  // the registry under the same lock, so nothing in the copy can be gone by
  // the time it is delivered to (except on this very thread, checked below).
  if (gContextEventLock.IsBoundElsewhere()) return;
  PAutoLock events(gContextEventLock);
  PList receivers;
  if (!gContextRegistryLock.IsBoundElsewhere()) {
    PAutoLock registry(gContextRegistryLock);
    receivers = gContextRegistry;
  }
  // The walk uses the copy, so a receiver may create or destroy contexts without shifting the
  // positions; contexts made meanwhile do not get this event.
  for (int32_t i = 0; i < receivers.CountItems(); i++) {
    auto* receiver = static_cast<PContext*>(receivers.ItemAt(i));
    if (receiver == this && !include_self) continue;
    {
      // A receiver may have been destroyed by an earlier delivery here.
      PAutoLock registry(gContextRegistryLock);
      if (!gContextRegistry.HasItem(receiver)) continue;
    }
    PString matched;
    const PContextSubscription* subscription = receiver->FindMatch(path.Text(), &matched);
    if (!subscription) continue;
    // A callback runs right here, even when the receiver owns a looper. It may remove its own
    // subscription, so the record is not read after the call.
    if (subscription->callback) {
      subscription->callback(subscription->cookie, this, object, state,
                             const_cast<PMessage*>(data));
      continue;
    }
    PMessage message(kEventWhat);
    message.AddString("name", matched);
    if (object_name) message.AddString("objname", object_name);
    message.AddPointer("context", this);
    message.AddPointer("cookie", subscription->cookie);
    message.AddPointer("object", object);
    message.AddInt32("state", state);
    if (data) message.AddMessage("data", *data);
    receiver->DeliverMessage(&message, false, 0);
  }
}

// An exact match anywhere in the list wins over a prefix match; within a pass the earlier
// subscription wins. Which prefix pass follows the exact one depends on whether the event part has
// a slash.
const PContextSubscription* PContext::FindMatch(const char* path, PString* matched) const {
  // C: the last ':'; E: the event part after it; L: the last '/' in E.
  const char* colon = strrchr(path, ':');
  const char* event = colon ? colon + 1 : path;
  const char* slash = strrchr(event, '/');
  int32_t n = fSubscriptions.CountItems();

  for (int32_t i = 0; i < n; i++) {
    const PContextSubscription* s = fSubscriptions.ItemAt(i);
    if (strcmp(s->pattern, path) == 0) {
      *matched = path;
      return s;
    }
    // Without a colon the event is the whole path, so this test would only repeat the one above.
    if (colon && strcmp(s->pattern, event) == 0) {
      *matched = event;
      return s;
    }
  }
  if (slash) {
    // The part before the last slash of the event decides.
    size_t path_part = size_t(slash - path);
    size_t event_part = size_t(slash - event);
    for (int32_t i = 0; i < n; i++) {
      const PContextSubscription* s = fSubscriptions.ItemAt(i);
      if (SameStart(s->pattern, path, path_part)) {
        *matched = path;
        return s;
      }
      if (colon && SameStart(s->pattern, event, event_part)) {
        *matched = s->pattern;
        return s;
      }
    }
    return nullptr;
  }
  // The part before the first slash of the pattern decides.
  for (int32_t i = 0; i < n; i++) {
    const PContextSubscription* s = fSubscriptions.ItemAt(i);
    const char* first_slash = strchr(s->pattern, '/');
    if (!first_slash) continue;
    size_t head = size_t(first_slash - s->pattern);
    if (SameStart(s->pattern, path, head)) {
      *matched = path;
      return s;
    }
    if (colon && SameStart(s->pattern, event, head)) {
      *matched = event;
      return s;
    }
  }
  return nullptr;
}

bool PContext::MatchSubscription(const char* path, PContextSubscription::Callback* callback,
                                 void** cookie, PString* matched_name) const {
  if (!path) return false;
  PString matched;
  const PContextSubscription* s = FindMatch(path, &matched);
  if (!s) return false;
  if (callback) *callback = s->callback;
  if (cookie) *cookie = s->cookie;
  if (matched_name) *matched_name = matched;
  return true;
}

// Patterns are not checked for duplicates. FindMatch answers the first, so a second record of the
// same pattern takes effect only once the first is removed.
void PContext::Subscribe(const char* pattern, PContextSubscription::Callback callback,
                         void* cookie) {
  auto* s = new PContextSubscription;
  CopyCut(s->pattern, sizeof s->pattern, pattern);
  s->callback = callback;
  s->cookie = cookie;
  fSubscriptions.AddItem(s);
}

void PContext::Unsubscribe(const char* pattern) {
  if (!pattern) return;
  int32_t i = fSubscriptions.FindIndexIf(
      [pattern](PContextSubscription* s) { return strcmp(s->pattern, pattern) == 0; });
  if (i >= 0) fSubscriptions.RemoveItemAt(i);
}

bool PContext::SubscriptionAt(int32_t index, PString* pattern) const {
  const PContextSubscription* s = fSubscriptions.ItemAt(index);
  if (!s) return false;
  if (pattern) *pattern = s->pattern;
  return true;
}

// Equal texts give the same pointer, which stays valid until RemoveKeyword frees it.
const char* PContext::AddKeyword(const char* text) {
  if (!text) return nullptr;
  for (int32_t i = 0; i < fKeywords.CountItems(); i++) {
    auto* keyword = static_cast<char*>(fKeywords.ItemAt(i));
    if (strcmp(keyword, text) == 0) return keyword;
  }
  char* copy = strdup(text);
  fKeywords.AddItem(copy);
  return copy;
}

// Frees the copy that AddKeyword returned, so pointers kept from there become invalid. Each text
// is held once, so the search ends at the first hit.
void PContext::RemoveKeyword(const char* text) {
  if (!text) return;
  for (int32_t i = 0; i < fKeywords.CountItems(); i++) {
    auto* keyword = static_cast<char*>(fKeywords.ItemAt(i));
    if (strcmp(keyword, text) == 0) {
      fKeywords.RemoveItemAt(i);
      free(keyword);
      return;
    }
  }
}

bool PContext::KeywordAt(int32_t index, PString* keyword) const {
  if (index < 0 || index >= fKeywords.CountItems()) return false;
  if (keyword) *keyword = static_cast<const char*>(fKeywords.ItemAt(index));
  return true;
}
