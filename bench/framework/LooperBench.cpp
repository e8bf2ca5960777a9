/*
 * Times batches of messages from posting until a filter on the looper has seen them all. The
 * benchmark thread posts and then waits on a semaphore, which the filter releases when its count
 * reaches the expected number.
 */
#include <benchmark/benchmark.h>

#include <atomic>

#include "framework/app/PLooper.h"

namespace {

struct Counter {
  std::atomic<int64_t> seen{0};
  int64_t expected = 0;
  PSemaphore done;
};

bool CountMessage(void* user_data, PMessage*) {
  auto* counter = static_cast<Counter*>(user_data);
  if (++counter->seen == counter->expected) counter->done.Release();
  return true;
}

}  // namespace

// One poster, one looper: messages per second through post, queue and
// dispatch (goal: at least 200,000 a second).
static void BM_LooperPostAndDispatch(benchmark::State& state) {
  const int64_t batch = state.range(0);
  Counter counter;
  PLooper looper("APP");
  looper.AddFilter('bnch', &CountMessage, &counter);
  looper.Run();
  PMessage message('bnch');
  message.AddInt32("n", 1);
  for (auto _ : state) {
    // Resetting here is safe from stragglers because the previous Acquire returned only after that
    // batch's last message was counted.
    counter.seen = 0;
    counter.expected = batch;
    for (int64_t i = 0; i < batch; i++) looper.PostMessage(message);
    counter.done.Acquire();
  }
  state.SetItemsProcessed(state.iterations() * batch);
  looper.Quit();
}
BENCHMARK(BM_LooperPostAndDispatch)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
