#pragma once

#include <atomic>
#include <cstdint>

#include "framework/support/PString.h"

// Named recursive lock. The holder may take it again; each Lock needs one
// Unlock, and only the holder may unlock.
//
// A lock may be bound to one thread (SetOwner). PLock itself ignores the
// binding: code that takes a bound lock asks IsBoundElsewhere first and, on
// another thread, skips its work and answers with a neutral result instead
// of blocking.
//
// Waiting has no time limit: two threads taking two locks in opposite orders
// deadlock, so owners keep one order.
class PLock {
 public:
  explicit PLock(const char* name = nullptr);
  ~PLock();
  PLock(const PLock&) = delete;
  PLock& operator=(const PLock&) = delete;

  void Lock();
  void Unlock();
  // Takes the lock only when no thread (the caller included) holds it.
  bool TryLock();

  const char* Name() const { return fName.Text(); }

  int32_t Holder() const { return fHolder.load(std::memory_order_relaxed); }
  int32_t NestingCount() const { return fCount.load(std::memory_order_relaxed); }
  bool IsLocked() const { return fState.load(std::memory_order_relaxed) != 0; }
  // True while another thread waits to take the lock (or has just been woken
  // to take it).
  bool HasWaiters() const { return fState.load(std::memory_order_relaxed) == 2; }
  // True when the calling thread holds the lock.
  bool IsLockedByCaller() const;

  // Binds the lock to a thread id (0 unbinds).
  void SetOwner(int32_t thread_id) { fOwner.store(thread_id, std::memory_order_relaxed); }
  int32_t Owner() const { return fOwner.load(std::memory_order_relaxed); }
  // True when the lock is bound to a thread other than the caller.
  bool IsBoundElsewhere() const;

 private:
  [[gnu::noinline]] void Wait(int32_t state);

  PString fName;
  // 0 free, 1 held, 2 held with threads waiting.
  std::atomic<int32_t> fState{0};
  std::atomic<int32_t> fHolder{0};
  std::atomic<int32_t> fCount{0};
  std::atomic<int32_t> fOwner{0};
};

// Holds a lock for a scope.
class PAutoLock {
 public:
  explicit PAutoLock(PLock& lock) : fLock(lock) { fLock.Lock(); }
  ~PAutoLock() { fLock.Unlock(); }
  PAutoLock(const PAutoLock&) = delete;
  PAutoLock& operator=(const PAutoLock&) = delete;

 private:
  PLock& fLock;
};
