#include "framework/app/PSemaphore.h"

#include "framework/app/PClock.h"

status_t PSemaphore::Acquire() {
  std::unique_lock<std::mutex> lock(fMutex);
  fCondition.wait(lock, [this] { return fCount > 0 && fSignalled; });
  fCount--;
  return kOk;
}

status_t PSemaphore::AcquireUntil(int64_t deadline) {
  std::unique_lock<std::mutex> lock(fMutex);
  PClock& clock = CurrentClock();
  while (!(fCount > 0 && fSignalled)) {
    if (!clock.WaitUntil(fCondition, lock, deadline) && !(fCount > 0 && fSignalled)) return kError;
  }
  fCount--;
  return kOk;
}

// Notifies under the mutex: a waiter may destroy the semaphore as soon as
// it has acquired it.
void PSemaphore::Release() {
  std::lock_guard<std::mutex> guard(fMutex);
  fCount++;
  fSignalled = true;
  fCondition.notify_one();
}

int32_t PSemaphore::Count() {
  std::lock_guard<std::mutex> guard(fMutex);
  return fCount;
}
