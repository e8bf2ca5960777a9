#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "framework/support/Status.h"

// Counting semaphore that starts closed: Acquire waits until at least one
// Release has happened and the count is above 0. Any thread may call either.
class PSemaphore {
 public:
  PSemaphore() = default;
  PSemaphore(const PSemaphore&) = delete;
  PSemaphore& operator=(const PSemaphore&) = delete;

  status_t Acquire();
  // As Acquire, but gives up when the clock (PClock) reaches `deadline`
  // (system time, microseconds): kOk, or kError on time-out.
  status_t AcquireUntil(int64_t deadline);
  void Release();

  int32_t Count();

 private:
  std::mutex fMutex;
  std::condition_variable fCondition;
  int32_t fCount = 0;
  bool fSignalled = false;
};
