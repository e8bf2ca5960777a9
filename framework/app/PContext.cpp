/*
 * Runs a tree of named contexts that receive messages and keep settings. A child takes its
 * settings from the nearest ancestor that has a settings message, under its own name, and puts
 * them back on SaveSettings or, unless detached, on destruction. Messages are handled on the spot,
 * posted to the context's own looper or, when delayed, marked and posted to a context looper. A
 * global registry lets Find look contexts up by name.
 */
#include "framework/app/PContext.h"

#include <cstdlib>
#include <cstring>

#include "framework/app/PClock.h"
#include "framework/app/PLooper.h"
#include "framework/app/detail/StaticObjects.h"
#include "framework/storage/PBuffer.h"

bool DeliverToContext(PContext* target, PMessage* message) {
  return target ? target->MessageReceived(message) : false;
}

PContext::PContext(PContext* parent, const char* name, bool own_looper, int32_t order) {
  fName = name;
  fOrder = order;
  fParent = parent;
  if (own_looper) {
    fOwnLooper = new PLooper(name);
    fOwnLooper->AddFilter(PLooper::kAnyWhat, &PContext::OwnLooperFilter, this);
    fOwnLooper->StartThread();
  }
  if (fParent) {
    fParent->fChildren.AddItem(this);
    // Stable, so siblings of equal order keep their relative places.
    fParent->fChildren.StableSort([](PContext* a, PContext* b) { return a->fOrder > b->fOrder; });
    LoadFromAncestor();
  }
  Register();
}

PContext::PContext(const char* name, PMessage* settings) {
  fName = name;
  fSettings = settings;
  fSettingsBorrowed = settings ? 1 : 0;
  ReadSettings(this);
  Register();
}

PContext::~PContext() {
  // Closed before it leaves the registry: a handler that sees it gone can no
  // longer queue delayed messages for it, and queued ones are dropped.
  {
    std::lock_guard<std::mutex> guard(fContextLooperMutex);
    fContextLooperClosed = true;
  }
  // Under the event lock: a broadcast either finished with this context or
  // starts after it left the registry.
  if (!gContextEventLock.IsBoundElsewhere()) {
    PAutoLock events(gContextEventLock);
    if (!gContextRegistryLock.IsBoundElsewhere()) {
      PAutoLock registry(gContextRegistryLock);
      gContextRegistry.RemoveItem(this);
    }
  }
  // Children store their settings into this context as they go, so this must precede
  // StoreIntoAncestor below, which passes them on upwards.
  DeleteChildren();
  if (fParent) {
    // Stores the message as it stands; unlike SaveSettings, it does not write the bound variables
    // into it first.
    if (!fDetached) StoreIntoAncestor();
    fParent->fChildren.RemoveItem(this);
    fParent = nullptr;
  }
  if (fOwnLooper) {
    PLooper* own = fOwnLooper;
    fOwnLooper = nullptr;
    own->Quit();
  }
  // Quit waits for the context looper's thread, whose handler may be
  // delaying another message for this context: it must find the mutex free,
  // and no looper to post to.
  PLooper* context_looper = nullptr;
  {
    std::lock_guard<std::mutex> guard(fContextLooperMutex);
    context_looper = fContextLooper;
    fContextLooper = nullptr;
  }
  if (context_looper) context_looper->Quit();
  if (!fSettingsBorrowed) delete fSettings;
  fSettings = nullptr;
  for (int32_t i = 0; i < fKeywords.CountItems(); i++) free(fKeywords.ItemAt(i));
  fKeywords.MakeEmpty();
}

void PContext::Register() {
  if (gContextRegistryLock.IsBoundElsewhere()) return;
  PAutoLock registry(gContextRegistryLock);
  gContextRegistry.AddItem(this);
}

bool PContext::OwnLooperFilter(void* user_data, PMessage* message) {
  return static_cast<PContext*>(user_data)->MessageReceived(message);
}

bool PContext::MessageReceived(PMessage* message) {
  return fMessageCallback ? fMessageCallback(this, message) : false;
}

PMessage* PContext::SettingsMessage() {
  if (!fSettings) {
    fSettings = new PMessage;
    fSettingsBorrowed = 0;
  }
  return fSettings;
}

// Passes over ancestors without a settings message; when none has one, the current settings stay.
// Otherwise they are replaced, even if the ancestor has no entry under this name.
void PContext::LoadFromAncestor() {
  for (PContext* a = fParent; a; a = a->fParent) {
    if (!a->fSettings) continue;
    auto* settings = new PMessage;
    a->fSettings->FindMessage(fName.Text(), settings);
    if (!fSettingsBorrowed) delete fSettings;
    fSettings = settings;
    fSettingsBorrowed = 0;
    ReadSettings(this);
    return;
  }
}

void PContext::StoreIntoAncestor() {
  if (!fSettings) return;
  for (PContext* a = fParent; a; a = a->fParent) {
    if (a->fSettings) {
      a->fSettings->ReplaceMessage(fName.Text(), *fSettings);
      return;
    }
  }
}

void PContext::SaveSettings(PMessage* target) {
  // Children come first: their entries have to be in this context's settings before those are
  // stored further up.
  for (int32_t i = 0; i < fChildren.CountItems(); i++) {
    PContext* child = fChildren.ItemAt(i);
    if (!child->fDetached) child->SaveSettings(target);
  }
  WillSaveSettings();
  WriteSettings(this);
  // Only a context without a parent writes to target. The comparison skips the copy when target
  // already is this context's settings message.
  if (fParent) {
    StoreIntoAncestor();
  } else if (target && target != fSettings) {
    *target = *fSettings;
  }
}

void PContext::DeleteChildren() {
  while (!fChildren.IsEmpty()) {
    // Taken off the list before deletion, so the child's destructor finds nothing to remove there.
    // Its fParent still points here, which lets it store its settings.
    PContext* child = fChildren.RemoveItemAt(fChildren.CountItems() - 1);
    child->DeleteChildren();
    if (child->fOrder > kKeptOrder) {
      delete child;
    } else {
      // It outlives this context: it must not reach back to it later.
      child->fParent = nullptr;
    }
  }
}

// With an own looper, true means posted, not handled, and delayed and wait are ignored. Otherwise
// an immediate message returns the handler's answer, while a delayed one gives false even when
// posted.
bool PContext::DeliverMessage(PMessage* message, bool delayed, int32_t wait) {
  if (!message) return false;
  if (fOwnLooper) {
    fOwnLooper->PostMessage(*message);
    return true;
  }
  if (!delayed) return MessageReceived(message);
  PLooper* looper = ContextLooper();
  // The additions and the new what alter the caller's own message; its former what is kept in
  // original_what.
  message->AddPointer("sending_context", this);
  message->AddInt32("original_what", int32_t(message->what));
  message->AddInt32("wait", wait);
  message->what = kDelayedWhat;
  if (looper) looper->PostMessage(*message);
  return false;
}

bool PContext::DeliverWhat(uint32_t what, bool delayed, int32_t wait) {
  PMessage message(what);
  return DeliverMessage(&message, delayed, wait);
}

PContext* PContext::Find(const char* name) {
  if (!name || gContextRegistryLock.IsBoundElsewhere()) return nullptr;
  PAutoLock registry(gContextRegistryLock);
  return static_cast<PContext*>(gContextRegistry.FindIf(
      [name](void* item) { return strcmp(static_cast<PContext*>(item)->Name(), name) == 0; }));
}

void PContext::ReadSharedData(PMessage* message) {
  if (!message || !fParent || !fParent->fSettings) return;
  // A context named view uses the key view_shared, apart from its own entry view. Only the direct
  // parent is consulted, unlike in LoadFromAncestor.
  PString key = fName + "_shared";
  fParent->fSettings->FindMessage(key.Text(), message);
}

void PContext::WriteSharedData(const PMessage* message) {
  if (!message || !fParent || !fParent->fSettings) return;
  PString key = fName + "_shared";
  fParent->fSettings->ReplaceMessage(key.Text(), *message);
}

// Removing the name first leaves a single value, since adding under an existing name appends
// another. SettingsMessage also ensures that fSettings exists for the line after it; the other
// setters rely on the same order.
void PContext::SetInt8Property(const char* name, int8_t v) {
  SettingsMessage()->RemoveName(name);
  fSettings->AddInt8(name, v);
}

void PContext::SetInt16Property(const char* name, int16_t v) {
  SettingsMessage()->RemoveName(name);
  fSettings->AddInt16(name, v);
}

void PContext::SetInt32Property(const char* name, int32_t v) {
  SettingsMessage()->RemoveName(name);
  fSettings->AddInt32(name, v);
}

void PContext::SetInt64Property(const char* name, int64_t v) {
  SettingsMessage()->RemoveName(name);
  fSettings->AddInt64(name, v);
}

void PContext::SetFloatProperty(const char* name, float v) {
  SettingsMessage()->RemoveName(name);
  fSettings->AddFloat(name, v);
}

void PContext::SetRectProperty(const char* name, const PRect& v) {
  SettingsMessage()->RemoveName(name);
  fSettings->AddRect(name, v);
}

void PContext::SetStringProperty(const char* name, const char* text) {
  PString copy(text);  // the text may live in the item about to go
  SettingsMessage()->RemoveName(name);
  fSettings->AddString(name, copy);
}

// Reading can write: a missing name is stored with its default, creating the settings if needed,
// and the stored text is returned. A null default stores nothing and gives null.
const char* PContext::GetStringProperty(const char* name, const char* default_text) {
  const char* text = nullptr;
  if (fSettings && fSettings->FindString(name, &text) == kOk) return text;
  if (!default_text) return nullptr;
  SetStringProperty(name, default_text);
  fSettings->FindString(name, &text);
  return text;
}

// A failure leaves buffer untouched, because the search fills a local one. On success the position
// stands at the capacity, not at the start.
status_t PContext::FindBufferProperty(const char* name, PBuffer& buffer) {
  if (!fSettings) return kError;
  PBuffer found;
  if (fSettings->FindBuffer(name, &found) != kOk) return kError;
  found.position = found.capacity;
  buffer = std::move(found);
  return kOk;
}
