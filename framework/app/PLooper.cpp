/*
 * Runs a message queue on a thread of its own. The posting methods all end in Enqueue, which
 * stores a heap copy and releases the semaphore; ThreadLoop wakes, takes the front entry, and
 * calls DispatchMessage under the looper lock. Quitting sets fQuitting, wakes the loop and, from
 * another thread, waits for it before the looper is deleted. A handler may delete the looper in
 * the middle of a dispatch, so a thread-local record on the loop's stack tells the code when its
 * members are gone.
 */
#include "framework/app/PLooper.h"

#include <cstring>

namespace {

constexpr int32_t kPostedMessage = int32_t(FrameworkTag("PGSM"));
constexpr int32_t kEndLoop = int32_t(FrameworkTag("!XXX"));
constexpr uint32_t kTempWhat = FrameworkTag("temp");
constexpr uint32_t kLambdaWhat = FrameworkTag("LMBD");

void CopyName(char (&to)[PLooper::kNameSize], const char* name) {
  if (!name) name = "";
  // Room is kept for the terminator, so at most 63 characters are copied and longer names are cut.
  size_t n = strnlen(name, PLooper::kNameSize - 1);
  memcpy(to, name, n);
  to[n] = '\0';
}

// Frees a message that will never be dispatched, with the function object
// a RunLambda message carries by pointer.
void DropMessage(PMessage* message) {
  void* pointer = nullptr;
  if (message->what == kLambdaWhat && message->FindPointer("lambda", &pointer) == kOk)
    delete static_cast<std::function<void()>*>(pointer);
  delete message;
}

// The looper whose message this thread dispatches, and whether a handler
// deleted it meanwhile (a Quit or a last reference on its own thread): the
// dispatch then ends without touching it again. Only the looper's own thread
// can delete it while dispatching, so the record needs no lock.
struct Dispatching {
  const PLooper* looper;
  bool deleted;
};
thread_local Dispatching* tDispatching = nullptr;

bool DeletedWhileDispatching(const PLooper* looper) {
  return tDispatching && tDispatching->looper == looper && tDispatching->deleted;
}

}  // namespace

// Fallback until the context tree is linked in: nothing handles the message.
[[gnu::weak]] bool DeliverToContext(PContext*, PMessage*) {
  return false;
}

PLooper::PLooper(const char* name)
    : fQueueLock("datalist"), fLock(name ? name : "unnamed looper lock") {
  CopyName(fName, name ? name : "unnamed looper");
  // The creator holds the first reference, so one ReleaseReference with no AcquireReference quits
  // the looper.
  fReferences.store(1);
}

PLooper::~PLooper() {
  // Must be set while the dispatch on this thread can still compare the address; on any other
  // thread the record is absent or names another looper.
  if (tDispatching && tDispatching->looper == this) tDispatching->deleted = true;
  StopThread();
  for (QueueEntry& entry : fQueue)
    if (entry.message) DropMessage(entry.message);
  fQueue.clear();
}

void PLooper::SetName(const char* name) {
  CopyName(fName, name);
}

int32_t PLooper::ThreadId() const {
  return fThread ? fThread->ThreadId() : 0;
}

void PLooper::AcquireReference() {
  fReferences.fetch_add(1);
}

bool PLooper::ReleaseReference() {
  // fetch_sub gives the count before the subtraction, so 1 means the last reference just went.
  // After Quit the looper may be deleted, so no member is read.
  if (fReferences.fetch_sub(1) != 1) return false;
  Quit();
  return true;
}

// Takes ownership of the entry's message: it is either queued or freed here.
void PLooper::Enqueue(QueueEntry entry) {
  if (!fQueueLock.IsBoundElsewhere()) {
    fQueueLock.Lock();
    fQueue.push_back(entry);
    fQueueLock.Unlock();
  } else {
    DropMessage(entry.message);  // the framework never binds a queue lock
  }
  // Released after the push, so the woken loop finds the entry. The loop also accepts a wake with
  // an empty queue, as happens when the message was dropped.
  fWake.Release();
}

int32_t PLooper::CountQueued() {
  PAutoLock guard(fQueueLock);
  return int32_t(fQueue.size());
}

status_t PLooper::PostMessage(const PMessage& message) {
  Enqueue({kPostedMessage, new PMessage(message)});
  return kOk;
}

status_t PLooper::PostWhat(uint32_t what) {
  return PostMessage(PMessage(what));
}

status_t PLooper::PostMessageTo(PMessage& message, PContext* target) {
  // A target or callback already in the message wins. The caller's own message is changed, not
  // just the posted copy.
  if (target && !message.target && !message.callback) message.target = target;
  return PostMessage(message);
}

status_t PLooper::PostWhatTo(uint32_t what, PContext* target) {
  PMessage message(what);
  if (target) message.target = target;
  return PostMessage(message);
}

status_t PLooper::PostFields(uint32_t what, std::initializer_list<PField> fields) {
  PMessage message;
  BuildMessage(message, what, fields);
  return PostMessage(message);
}

status_t PLooper::PostFieldsWithCallback(uint32_t what, PMessage::Callback callback,
                                         void* user_data, std::initializer_list<PField> fields) {
  PMessage message;
  BuildMessage(message, what, fields);
  message.callback = callback;
  message.user_data = user_data;
  return PostMessage(message);
}

status_t PLooper::PostFunction(PMessage& message, PMessage::Function function) {
  message.function = std::move(function);
  // The function receives user_data as its second argument, so it gets null here.
  message.user_data = nullptr;
  return PostMessage(message);
}

status_t PLooper::RunFunction(PMessage::Function function) {
  PMessage message(kTempWhat);
  return PostFunction(message, std::move(function));
}

status_t PLooper::RunLambda(std::function<void()> function) {
  // The message carries only the address, so this object must be freed exactly once: by
  // RunLambdaCall after the call, or by DropMessage when the message is never dispatched.
  auto* heap = new std::function<void()>(std::move(function));
  PMessage message(kLambdaWhat);
  message.AddPointer("lambda", heap);
  return PostFunction(message, &PLooper::RunLambdaCall);
}

bool PLooper::RunLambdaCall(PMessage* message, void*) {
  void* pointer = nullptr;
  if (message->FindPointer("lambda", &pointer) == kOk && pointer) {
    // The function may delete the looper; this method is static and uses only the message and the
    // function object, which both outlive it.
    auto* call = static_cast<std::function<void()>*>(pointer);
    (*call)();
    delete call;
  }
  return true;
}

void PLooper::BuildMessage(PMessage& message, uint32_t what, std::initializer_list<PField> fields) {
  message.what = what;
  int count = 0;
  for (const PField& field : fields) {
    if (++count > 7 || !field.name) break;
    const char* name = field.name;
    // On a match this also moves name past the prefix: "i32:count" with value 5 adds an int32
    // named "count". "i:" does not match that name, as its second character is "3".
    auto prefixed = [&](const char* prefix) {
      size_t n = strlen(prefix);
      if (strncmp(name, prefix, n) != 0) return false;
      name += n;
      return true;
    };
    // Text and float values are addresses and must be valid during this call. Integers are
    // narrowed by a cast, so 300 under "i8:" becomes 44.
    if (prefixed("s:"))
      message.AddString(name, reinterpret_cast<const char*>(intptr_t(field.value)));
    else if (prefixed("b:"))
      message.AddBool(name, field.value != 0);
    else if (prefixed("p:"))
      message.AddPointer(name, reinterpret_cast<const void*>(intptr_t(field.value)));
    else if (prefixed("f:"))
      message.AddFloat(name, *reinterpret_cast<const float*>(intptr_t(field.value)));
    else if (prefixed("i:") || prefixed("i32:"))
      message.AddInt32(name, int32_t(field.value));
    else if (prefixed("i16:"))
      message.AddInt16(name, int16_t(field.value));
    else if (prefixed("i8:"))
      message.AddInt8(name, int8_t(field.value));
  }
}

status_t PLooper::AddFilter(uint32_t what, FilterCallback callback, void* user_data) {
  for (const MessageFilter& filter : fFilters)
    if (filter.what == what && filter.callback == callback && filter.user_data == user_data)
      return kOk;
  // Inserted at the front, so the newest filter is asked first. Adding an identical filter again
  // changes nothing, not even its place.
  fFilters.insert(fFilters.begin(), {what, user_data, callback});
  return kOk;
}

status_t PLooper::RemoveFilter(uint32_t what, FilterCallback callback, void* user_data) {
  for (size_t i = 0; i < fFilters.size(); i++) {
    const MessageFilter& filter = fFilters[i];
    if (filter.what == what && filter.callback == callback && filter.user_data == user_data) {
      fFilters.erase(fFilters.begin() + ptrdiff_t(i));
      return kOk;
    }
  }
  return kError;
}

// Only asks, without quitting: the first quit filter with a callback decides, and with none the
// answer is yes. Filters for kAnyWhat are not consulted.
bool PLooper::QuitRequested() {
  for (const MessageFilter& filter : fFilters) {
    if (filter.what == kQuitRequest && filter.callback) {
      PMessage request(kQuitRequest);
      return filter.callback(filter.user_data, &request);
    }
  }
  return true;
}

bool PLooper::MakeThread() {
  fThread = std::make_unique<PThread>(fName, &PLooper::ThreadLoop, kNormalPriority, this);
  fRunning = true;
  return fThread->Status() == kOk;
}

int32_t PLooper::Run() {
  if (fRunning) return 0;
  if (!MakeThread()) return kThreadIdNotCreated;
  // Once resumed, a queued handler may end the looper before Run returns.
  const int32_t id = fThread->ThreadId();
  fThread->Resume();
  return id;
}

status_t PLooper::StartThread() {
  if (fRunning) return kOk;
  if (!MakeThread()) return kThreadIdNotCreated;
  fThread->Resume();
  return kOk;
}

bool PLooper::Lock() {
  if (fQuitting || fLock.IsBoundElsewhere()) return false;
  fLock.Lock();
  return true;
}

// Once quitting, this does nothing, just as Lock then takes nothing; a lock held at that moment
// stays held.
void PLooper::Unlock() {
  if (fQuitting) return;
  fLock.Unlock();
}

void PLooper::SetLockOwner(int32_t thread_id) {
  fLock.SetOwner(thread_id);
}

void PLooper::StopThread() {
  // Set before the wake below, because the loop tests it right after Acquire and then leaves the
  // remaining entries to the destructor.
  fQuitting = true;
  if (!fQueueLock.IsBoundElsewhere()) {
    PAutoLock guard(fQueueLock);
    if (fQueue.empty()) fQueue.push_back({kEndLoop, nullptr});
  }
  fWake.Release();
  // The looper's own thread would wait for itself forever, so it skips the wait. Another thread
  // must not hold the looper lock here, since the loop may be blocked on it. A second call, from
  // the destructor after Quit, finds no thread left to wait for.
  if (fThread && fThread->Status() == kOk && fThread->ThreadId() != CurrentThreadId()) {
    fThread->WaitForExit();
    fThread.reset();
  }
}

status_t PLooper::Quit() {
  StopThread();
  // A subclass may take a lock of its own here; it is never released.
  Lock();
  // The name decides: a looper called "APP" stops its thread but is not deleted.
  if (strcmp(fName, "APP") == 0) return kOk;
  delete this;
  return kOk;
}

bool PLooper::DispatchMessage(PMessage* message) {
  if (message->what == kQuitRequest) {
    bool quit = false;
    // A message with "quit" set to true skips the question; a missing or false item asks the first
    // quit filter.
    if (message->FindBool("quit", &quit) != kOk || !quit) {
      for (size_t i = 0; i < fFilters.size(); i++) {
        // Copied, because the callback may add or remove filters and so move the vector's
        // elements.
        const MessageFilter filter = fFilters[i];
        if (filter.what == kQuitRequest && filter.callback) {
          PMessage request(kQuitRequest);
          const bool agreed = filter.callback(filter.user_data, &request);
          if (DeletedWhileDispatching(this)) return true;
          if (!agreed) return false;
          break;
        }
      }
    }
    Quit();
    return true;
  }
  // Any handler may quit or release this looper on its thread: after each,
  // a deleted looper is not looked at again.
  if (message->function) {
    const bool handled = message->function(message, message->user_data);
    if (DeletedWhileDispatching(this)) return true;
    // The return value tells whether the looper quit, not whether the message was handled, so a
    // handled message gives false.
    if (handled) return false;
  }
  if (message->callback) {
    const bool handled = message->callback(message->user_data, message);
    if (DeletedWhileDispatching(this)) return true;
    if (handled) return false;
  }
  if (message->target) {
    DeliverToContext(message->target, message);
    return DeletedWhileDispatching(this);
  }
  // The size is read again at each step, as a filter that declines may have changed the list.
  for (size_t i = 0; i < fFilters.size(); i++) {
    const MessageFilter filter = fFilters[i];
    if ((filter.what == message->what || filter.what == kAnyWhat) && filter.callback) {
      const bool handled = filter.callback(filter.user_data, message);
      if (DeletedWhileDispatching(this)) return true;
      if (handled) return false;
    }
  }
  return false;
}

int32_t PLooper::ThreadLoop(void* argument) {
  auto* looper = static_cast<PLooper*>(argument);
  // Lives on this stack rather than in the looper, so the deleted flag can be read after the
  // looper is gone.
  Dispatching dispatching{looper, false};
  tDispatching = &dispatching;
  while (!looper->fQuitting) {
    looper->fWake.Acquire();
    if (looper->fQuitting) break;
    if (looper->fQueueLock.IsBoundElsewhere()) continue;
    looper->fQueueLock.Lock();
    if (looper->fQueue.empty()) {
      looper->fQueueLock.Unlock();
      continue;
    }
    QueueEntry entry = looper->fQueue.front();
    looper->fQueue.pop_front();
    // Released before the looper lock is taken, which keeps the lock order and lets others post
    // while a handler runs.
    looper->fQueueLock.Unlock();
    if (entry.code == kEndLoop) break;
    if (entry.code != kPostedMessage) continue;
    if (!looper->Lock()) {
      DropMessage(entry.message);
      continue;
    }
    // A quitting looper may have deleted itself: touch it no more then.
    const bool quit = looper->DispatchMessage(entry.message);
    // entry is a local copy, so the message can be freed even if the looper no longer exists.
    delete entry.message;
    // Leaves before Unlock, which would read members of a looper that may be deleted.
    if (quit || dispatching.deleted) break;
    looper->Unlock();
  }
  // The record is about to leave the stack, so the thread must not keep its address.
  tDispatching = nullptr;
  return 0;
}
