#include "framework/app/PLock.h"

#include "framework/app/PThread.h"

PLock::PLock(const char* name) : fName(name) {}

PLock::~PLock() = default;

void PLock::Lock() {
  const int32_t me = CurrentThreadId();
  // Only the holder can see its own id here, so a relaxed read suffices.
  if (fHolder.load(std::memory_order_relaxed) == me) {
    // Only the holder writes the count: a plain atomic store is enough.
    fCount.store(fCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return;
  }
  int32_t state = 0;
  if (!fState.compare_exchange_strong(state, 1, std::memory_order_acquire)) Wait(state);
  fHolder.store(me, std::memory_order_relaxed);
  fCount.store(1, std::memory_order_relaxed);
}

// Kept out of line so the uncontended path stays small. `state` is what the
// failed exchange saw (1 or 2).
void PLock::Wait(int32_t state) {
  if (state != 2) state = fState.exchange(2, std::memory_order_acquire);
  while (state != 0) {
    fState.wait(2, std::memory_order_relaxed);
    state = fState.exchange(2, std::memory_order_acquire);
  }
}

void PLock::Unlock() {
  const int32_t count = fCount.load(std::memory_order_relaxed);
  if (count > 1) {
    fCount.store(count - 1, std::memory_order_relaxed);
    return;
  }
  fCount.store(0, std::memory_order_relaxed);
  fHolder.store(0, std::memory_order_relaxed);
  if (fState.exchange(0, std::memory_order_release) == 2) fState.notify_one();
}

bool PLock::TryLock() {
  int32_t state = 0;
  if (!fState.compare_exchange_strong(state, 1, std::memory_order_acquire)) return false;
  fHolder.store(CurrentThreadId(), std::memory_order_relaxed);
  fCount.store(1, std::memory_order_relaxed);
  return true;
}

bool PLock::IsLockedByCaller() const {
  return fHolder.load(std::memory_order_relaxed) == CurrentThreadId();
}

bool PLock::IsBoundElsewhere() const {
  int32_t owner = fOwner.load(std::memory_order_relaxed);
  return owner != 0 && owner != CurrentThreadId();
}
