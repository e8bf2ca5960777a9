#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

#include "framework/app/PLock.h"
#include "framework/app/PMessage.h"
#include "framework/app/PSemaphore.h"
#include "framework/app/PThread.h"

class PContext;

// Hands a message to its target context (PContext::MessageReceived);
// defined with the context tree. The looper ignores the answer: a target
// always ends the dispatch.
bool DeliverToContext(PContext* target, PMessage* message);

// One name and 64-bit value of PLooper::BuildMessage. The name's prefix
// selects the item: "s:" text (the value is its address), "b:" bool, "p:"
// pointer, "f:" float (the value is its address), "i:" or "i32:" int32,
// "i16:" int16, "i8:" int8.
struct PField {
  const char* name;
  int64_t value;

  PField(const char* n, const char* text) : name(n), value(int64_t(intptr_t(text))) {}
  PField(const char* n, const void* pointer) : name(n), value(int64_t(intptr_t(pointer))) {}
  PField(const char* n, const float* f) : name(n), value(int64_t(intptr_t(f))) {}
  PField(const char* n, bool b) : name(n), value(b ? 1 : 0) {}
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  PField(const char* n, T v) : name(n), value(int64_t(v)) {}
};

// A message queue served by a thread of its own. Any thread posts; the
// looper's thread takes the messages in posting order and dispatches each
// under the looper lock: a '_QRQ' quit request first; otherwise the
// message's function object, its callback, its target context, then the
// filters for its what code or '****', until one handles it.
//
// Lock order: the looper lock may be held while posting to any looper
// (posting takes only queue locks); the queue lock is never held while a
// looper lock is taken. Filters are changed only before Run or with the
// looper lock held.
//
// Quit deletes the looper (except the application, "APP"); quitting from
// another thread waits for the looper's thread to end.
class PLooper {
 public:
  using FilterCallback = bool (*)(void* user_data, PMessage* message);

  static constexpr int32_t kNameSize = 64;
  static constexpr uint32_t kQuitRequest = FrameworkTag("_QRQ");
  static constexpr uint32_t kAnyWhat = FrameworkTag("****");

  explicit PLooper(const char* name = nullptr);
  // Stops the thread when it still runs (waiting for it unless called on
  // it); queued messages are released without being dispatched.
  virtual ~PLooper();
  PLooper(const PLooper&) = delete;
  PLooper& operator=(const PLooper&) = delete;

  virtual status_t Quit();
  // Starts the thread; returns its id (kThreadIdNotCreated when it could not
  // be made), or 0 when already running.
  virtual int32_t Run();
  // Starts the thread as Run does, without waiting for it to begin (Run
  // waits to learn its id): kOk, also when already running, or
  // kThreadIdNotCreated when it could not be made.
  status_t StartThread();
  // False when quitting or when the lock is bound to another thread.
  virtual bool Lock();
  virtual void Unlock();
  virtual void SetLockOwner(int32_t thread_id);
  // Called with the looper lock held; true when the looper quit.
  virtual bool DispatchMessage(PMessage* message);

  const char* Name() const { return fName; }
  void SetName(const char* name);

  void AcquireReference();
  // Quits the looper when the last reference goes; returns true then.
  bool ReleaseReference();

  // Posting copies the message; none of these takes the looper lock.
  status_t PostMessage(const PMessage& message);
  status_t PostWhat(uint32_t what);
  status_t PostMessageTo(PMessage& message, PContext* target);
  status_t PostWhatTo(uint32_t what, PContext* target);
  status_t PostFields(uint32_t what, std::initializer_list<PField> fields);
  status_t PostFieldsWithCallback(uint32_t what, PMessage::Callback callback, void* user_data,
                                  std::initializer_list<PField> fields);
  status_t PostFunction(PMessage& message, PMessage::Function function);
  status_t RunFunction(PMessage::Function function);
  status_t RunLambda(std::function<void()> function);
  static bool RunLambdaCall(PMessage* message, void* user_data);

  // Up to 7 fields; a null name ends them, an unknown prefix skips one.
  static void BuildMessage(PMessage& message, uint32_t what, std::initializer_list<PField> fields);

  status_t AddFilter(uint32_t what, FilterCallback callback, void* user_data);
  status_t RemoveFilter(uint32_t what, FilterCallback callback, void* user_data);
  int32_t CountFilters() const { return int32_t(fFilters.size()); }
  bool QuitRequested();

  void SetUserPointer(void* pointer) { fUserPointer = pointer; }
  void* UserPointer() const { return fUserPointer; }

  PLock& LooperLock() { return fLock; }
  PLock& QueueLock() { return fQueueLock; }
  bool IsRunning() const { return fRunning; }
  bool IsQuitting() const { return fQuitting; }
  // The looper thread's id, 0 before Run.
  int32_t ThreadId() const;
  int32_t ReferenceCount() const { return fReferences.load(); }
  int32_t CountQueued();

 protected:
  // Ends the thread loop and waits for it unless called on the looper's own
  // thread. Shared by Quit and the destructor; a subclass whose thread may
  // still run calls it first in its own destructor, before its members go.
  void StopThread();

 private:
  struct QueueEntry {
    int32_t code;
    PMessage* message;  // owned
  };
  struct MessageFilter {
    uint32_t what;
    void* user_data;
    FilterCallback callback;
  };

  static int32_t ThreadLoop(void* looper);
  // Makes the suspended thread; false when it could not be made.
  bool MakeThread();
  void Enqueue(QueueEntry entry);

  char fName[kNameSize];
  PSemaphore fWake;  // one release per queued entry
  std::deque<QueueEntry> fQueue;
  PLock fQueueLock;
  PLock fLock;
  std::unique_ptr<PThread> fThread;
  std::atomic<bool> fQuitting{false};
  std::atomic<bool> fRunning{false};
  void* fUserPointer = nullptr;
  std::vector<MessageFilter> fFilters;  // the front is asked first
  std::atomic<int32_t> fReferences{0};
};
