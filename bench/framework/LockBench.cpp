#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "framework/app/PLock.h"
#include "framework/app/TWorkerQueue.h"

// Uncontended lock and unlock: PLock should stay within 2x the standard
// recursive mutex. The C library skips the atomic instructions of its
// mutexes while a process has a single thread, which Quorl never is; one
// thread started and joined first makes the comparison the real one.
namespace {
const bool kMultiThreaded = [] {
  std::thread([] {}).join();
  return true;
}();
}  // namespace

static void BM_PLockUncontended(benchmark::State& state) {
  PLock lock("bench");
  for (auto _ : state) {
    lock.Lock();
    benchmark::ClobberMemory();
    lock.Unlock();
  }
}
BENCHMARK(BM_PLockUncontended);

static void BM_RecursiveMutexUncontended(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
}
BENCHMARK(BM_RecursiveMutexUncontended);

static void BM_PLockNested(benchmark::State& state) {
  PLock lock("bench");
  lock.Lock();
  for (auto _ : state) {
    lock.Lock();
    benchmark::ClobberMemory();
    lock.Unlock();
  }
  lock.Unlock();
}
BENCHMARK(BM_PLockNested);

// 200,000 distinct jobs queued through the duplicate-free path and drained.
static void BM_WorkerQueueUniqueJobs(benchmark::State& state) {
  const int32_t jobs = int32_t(state.range(0));
  for (auto _ : state) {
    std::atomic<int32_t> served{0};
    PSemaphore done;
    TWorkerQueue<int32_t> queue("bench", 2000000, false, false);
    queue.SetHandler([&](int32_t) {
      if (++served == jobs) done.Release();
      return true;
    });
    for (int32_t i = 0; i < jobs; i++) queue.AddJobUnique(i);
    queue.Start();
    done.Acquire();
  }
  state.SetItemsProcessed(state.iterations() * jobs);
}
BENCHMARK(BM_WorkerQueueUniqueJobs)->Arg(200000)->Unit(benchmark::kMillisecond);
