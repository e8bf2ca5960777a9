// The sequencer's timing goal, on the real clock: 1,000 events at random
// times over 2 s, all pending at once, fire with a lateness of at most 1 ms
// at the 99th percentile and 3 ms at most (BM_SequencerLateness; counters
// p99_us and max_us). Events may fire up to 300 us early by design, so
// lateness can be negative.
//
// Where the kernel's MIDI sequencer exists, the same schedule through its
// own queue is the natural comparison; this machine's sequencer device is
// reported in the counter kernel_sequencer (0: absent, not compared).
//
// The timer thread asks for real-time scheduling; the counter realtime says
// whether it got it (1) or ran with a nice level only (0). On a loaded
// virtual machine the host may still hold the thread back by milliseconds:
// late_over_1ms counts the events such stalls made late.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

#include "audio/midi/RTSequencer.h"
#include "framework/app/PClock.h"
#include "platform/alsa/SequencerClient.h"

namespace {

constexpr int kEvents = 1000;
constexpr int64_t kSpan = 2000000;  // microseconds

struct Run {
  std::vector<int64_t> due = std::vector<int64_t>(kEvents);
  std::vector<std::atomic<int64_t>> fired = std::vector<std::atomic<int64_t>>(kEvents);
  std::atomic<int> count{0};
};

void Fire(EventSlot* slot) {
  auto* run = static_cast<Run*>(slot->target);
  int id = slot->data1 | slot->data2 << 7;
  run->fired[size_t(id)].store(MonotonicMicroseconds());
  run->count.fetch_add(1);
}

void BM_SequencerLateness(benchmark::State& state) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int64_t> when(0, kSpan);
  std::vector<int64_t> lateness;
  bool realtime = true;
  for (auto _ : state) {
    RTSequencer sequencer;
    Run run;
    // Past the timer's first due time, so every event meets a running timer.
    int64_t start = MonotonicMicroseconds() + RTSequencer::kTimerFirstDue;
    for (int i = 0; i < kEvents; i++) {
      int64_t delay = start + when(random) - MonotonicMicroseconds();
      run.due[size_t(i)] = MonotonicMicroseconds() + delay;
      sequencer.ScheduleMidiMicroseconds(delay, false, &Fire, &run, 0x90, 0, uint8_t(i & 0x7F),
                                         uint8_t(i >> 7));
    }
    while (run.count.load() < kEvents) SnoozeMicroseconds(10000);
    realtime = realtime && sequencer.TimerIsRealtime();
    for (int i = 0; i < kEvents; i++)
      lateness.push_back(run.fired[size_t(i)].load() - run.due[size_t(i)]);
  }
  std::sort(lateness.begin(), lateness.end());
  state.counters["p50_us"] = double(lateness[lateness.size() / 2]);
  state.counters["p99_us"] = double(lateness[lateness.size() * 99 / 100]);
  state.counters["max_us"] = double(lateness.back());
  state.counters["min_us"] = double(lateness.front());
  // 1 when the timer thread ran under real-time scheduling in every iteration.
  state.counters["realtime"] = realtime ? 1 : 0;
  state.counters["late_over_1ms"] = double(
      lateness.end() - std::upper_bound(lateness.begin(), lateness.end(), int64_t(1000)));
  state.counters["kernel_sequencer"] = SequencerAvailable() ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_SequencerLateness)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
