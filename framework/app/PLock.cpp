#include "framework/app/PLock.h"

#include "framework/app/PThread.h"

PLock::PLock(const char* name) : fName(name ? name : "") {}

PLock::~PLock() = default;

void PLock::Lock() {
  const int32_t me = CurrentThreadId();
  // Only the holder can see its own id here, so a relaxed read suffices.
  if (fHolder.load(std::memory_order_relaxed) == me) {
    fCount.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  int32_t state = 0;
  if (!fState.compare_exchange_strong(state, 1, std::memory_order_acquire)) {
    if (state != 2) state = fState.exchange(2, std::memory_order_acquire);
    while (state != 0) {
      fState.wait(2, std::memory_order_relaxed);
      state = fState.exchange(2, std::memory_order_acquire);
    }
  }
  fHolder.store(me, std::memory_order_relaxed);
  fCount.store(1, std::memory_order_relaxed);
}

void PLock::Unlock() {
  if (fCount.load(std::memory_order_relaxed) > 1) {
    fCount.fetch_sub(1, std::memory_order_relaxed);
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
