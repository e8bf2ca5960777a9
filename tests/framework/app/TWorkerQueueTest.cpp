#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "ThreadState.h"
#include "framework/app/PClock.h"
#include "framework/app/PThread.h"
#include "framework/app/TWorkerQueue.h"
#include "platform/PlatformThread.h"
#include "tests/framework/app/JoinOnExit.h"

namespace {

// Records served jobs; the handler holds a sentinel so a test can see when
// the shared state (which owns the handler) is freed.
struct Recorder {
  std::mutex mutex;
  std::vector<int32_t> served;
  std::shared_ptr<int> sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;

  std::function<bool(int32_t)> Handler(int32_t stop_at = -1) {
    auto keep = sentinel;
    return [this, keep, stop_at](int32_t job) {
      std::lock_guard<std::mutex> guard(mutex);
      served.push_back(job);
      return job != stop_at;
    };
  }
  std::vector<int32_t> Served() {
    std::lock_guard<std::mutex> guard(mutex);
    return served;
  }
  bool StateFreed() { return watch.expired(); }
};

}  // namespace

TEST(TWorkerQueue, NeverStartedQueueStopsAtOnce) {
  Recorder recorder;
  {
    TWorkerQueue<int32_t> queue("idle", 2000000, false, true);
    queue.SetHandler(recorder.Handler());
    recorder.sentinel.reset();
    queue.Stop();
    EXPECT_TRUE(recorder.StateFreed());
  }
}

TEST(TWorkerQueue, ServesInOrderAddedAlsoWhileBusy) {
  Recorder recorder;
  PSemaphore gate;
  TWorkerQueue<int32_t> queue(nullptr, 2000000, false, true);
  auto record = recorder.Handler();
  queue.SetHandler([&, record](int32_t job) {
    if (job == 0) gate.Acquire();  // hold the worker while more jobs arrive
    return record(job);
  });
  queue.AddJob(0);
  ASSERT_TRUE(Eventually([&] { return queue.IsBusy(); }));
  for (int32_t i = 1; i <= 3; i++) queue.AddJob(i);
  gate.Release();
  ASSERT_TRUE(Eventually([&] { return recorder.Served().size() == 4; }));
  EXPECT_EQ(recorder.Served(), std::vector<int32_t>({0, 1, 2, 3}));
}

TEST(TWorkerQueue, SelectorsPickTheNextJob) {
  struct Case {
    int32_t first_match, second_match, served_first;
  };
  const Case cases[] = {{-1, 3, 3}, {-1, -1, 1}, {2, 3, 2}};
  for (const auto& c : cases) {
    Recorder recorder;
    TWorkerQueue<int32_t> queue("sel", 2000000, false, false);
    queue.SetHandler(recorder.Handler());
    queue.SetSelectors([&](const int32_t& job) { return job == c.first_match; },
                       [&](const int32_t& job) { return job == c.second_match; });
    for (int32_t i = 1; i <= 4; i++) queue.AddJob(i);
    queue.Start();
    ASSERT_TRUE(Eventually([&] { return recorder.Served().size() == 4; }));
    EXPECT_EQ(recorder.Served()[0], c.served_first) << c.first_match << " " << c.second_match;
  }
}

TEST(TWorkerQueue, PriorityFunctionChoosesAndOutOfRangeServesFirst) {
  Recorder recorder;
  TWorkerQueue<int32_t> queue("prio", 2000000, true, false);
  queue.SetHandler(recorder.Handler());
  queue.SetPriorityFunction([](const TWorkerQueue<int32_t>::JobList& jobs) -> int32_t {
    return jobs.size() == 3 ? 2 : 99;  // last of three, then out of range
  });
  for (int32_t i = 1; i <= 3; i++) queue.AddJob(i);
  queue.Start();
  ASSERT_TRUE(Eventually([&] { return recorder.Served().size() == 3; }));
  EXPECT_EQ(recorder.Served(), std::vector<int32_t>({3, 1, 2}));
}

// The oldest job of the highest rank queued goes first; removed jobs leave
// their rank, so the rest are served in order again.
TEST(TWorkerQueue, RanksChooseTheOldestJobOfTheHighestRank) {
  Recorder recorder;
  TWorkerQueue<int32_t> queue("rank", 2000000, false, false);
  queue.SetHandler(recorder.Handler());
  // Tens are rank 2, fives rank 1 (and 99 is clamped to the top rank).
  queue.SetRankFunction([](const int32_t& job) -> int32_t {
    return job == 99 ? 99 : job % 10 == 0 ? 2 : job % 5 == 0 ? 1 : 0;
  });
  for (int32_t job : {1, 5, 2, 10, 3, 15, 20, 4, 99, 30}) queue.AddJob(job);
  queue.RemoveJobsIf([](const int32_t& job) { return job == 99 || job == 30; });
  EXPECT_TRUE(queue.AddJobUnique(40));
  EXPECT_FALSE(queue.AddJobUnique(40));
  queue.Start();
  ASSERT_TRUE(Eventually([&] { return recorder.Served().size() == 9; }));
  EXPECT_EQ(recorder.Served(), std::vector<int32_t>({10, 20, 40, 5, 15, 1, 2, 3, 4}));
}

TEST(TWorkerQueue, HandlerReturningFalseEndsWorker) {
  Recorder recorder;
  auto queue = std::make_unique<TWorkerQueue<int32_t>>("end", 2000000, false, true);
  std::atomic<int32_t> worker{0};
  queue->SetHandler([&, record = recorder.Handler(2)](int32_t job) {
    worker = CurrentThreadId();
    return record(job);
  });
  queue->AddJob(1);
  queue->AddJob(2);
  ASSERT_TRUE(Eventually([&] { return recorder.Served().size() == 2; }));
  ASSERT_TRUE(Eventually([&] { return ThreadEnded(worker.load()); }));
  queue->AddJob(3);
  queue->Start();  // no second thread
  EXPECT_EQ(CountThreadsNamed("end"), 0);
  EXPECT_EQ(recorder.Served(), std::vector<int32_t>({1, 2}));
  EXPECT_EQ(queue->JobCount(), 1);
  recorder.sentinel.reset();
  queue.reset();  // destruction stops: the queued job goes with the state
  EXPECT_TRUE(Eventually([&] { return recorder.StateFreed(); }));
}

TEST(TWorkerQueue, StopDuringLongJobReturnsAfterWaitAndFreesLater) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  Recorder recorder;
  PSemaphore started, finish;
  TWorkerQueue<int32_t> queue("long", 2000000, false, true);
  queue.SetHandler([&, record = recorder.Handler()](int32_t job) {
    started.Release();
    finish.Acquire();
    return record(job);
  });
  queue.AddJob(1);
  started.Acquire();
  recorder.sentinel.reset();
  std::atomic<bool> stopped{false};
  std::atomic<int32_t> stopper_id{0};
  std::thread stopper([&] {
    stopper_id = CurrentThreadId();
    queue.Stop();
    stopped = true;
  });
  JoinOnExit joined(stopper, [&] {
    finish.Release();
    clock.Advance(2000000);
  });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.Advance(1999999);
  // The stopper wakes, finds a moment of its wait left and sleeps again.
  const uint64_t waits = ThreadWaits(stopper_id.load());
  EXPECT_TRUE(Eventually([&] {
    return stopped.load() ||
           (ThreadWaits(stopper_id.load()) > waits && ThreadBlocks(stopper_id.load()));
  }));
  EXPECT_FALSE(stopped.load());
  clock.Advance(1);
  stopper.join();
  EXPECT_FALSE(recorder.StateFreed());  // the job still runs
  finish.Release();
  EXPECT_TRUE(Eventually([&] { return recorder.StateFreed(); }));
  EXPECT_EQ(recorder.Served(), std::vector<int32_t>({1}));
}

TEST(TWorkerQueue, EarlyStopAfterStartNeverFreesUnderTheWorker) {
  for (int i = 0; i < 200; i++) {
    SCOPED_TRACE(i);
    Recorder recorder;
    {
      TWorkerQueue<int32_t> queue("early", 2000000, false, false);
      queue.SetHandler(recorder.Handler());
      recorder.sentinel.reset();
      queue.Start();
      if (i % 2) queue.AddJob(i);
      queue.Stop();
    }
    // The worker's own reference frees the state once it leaves its loop;
    // a job added before the stop is served at most once, and no other.
    ASSERT_TRUE(Eventually([&] { return recorder.StateFreed(); }, kWaitLimitMs));
    const std::vector<int32_t> served = recorder.Served();
    EXPECT_LE(served.size(), size_t(i % 2));
    for (int32_t job : served) EXPECT_EQ(job, i);
  }
}

TEST(TWorkerQueue, EmptyNameNamesThreadProcessorThread) {
  std::mutex mutex;
  std::string name;
  std::atomic<bool> done{false};
  TWorkerQueue<int32_t> queue("", 2000000, false, true);
  queue.SetHandler([&](int32_t) {
    char buffer[16];
    PlatformGetThreadName(buffer);
    std::lock_guard<std::mutex> guard(mutex);
    name = buffer;
    done = true;
    return true;
  });
  queue.AddJob(1);
  ASSERT_TRUE(Eventually([&] { return done.load(); }));
  std::lock_guard<std::mutex> guard(mutex);
  EXPECT_EQ(name, "processor_threa");  // the kernel keeps 15 bytes
}

// A low-priority queue's jobs are background work: its worker runs at the
// lowest priority (as the kernel tells), a normal queue's at the process's.
TEST(TWorkerQueue, LowPriorityWorkerRunsAtTheLowestPriority) {
  const int base = PlatformProcessNice();
  struct Case {
    bool low_priority;
    int nice;
  };
  const Case cases[] = {{true, std::min(19, base + PriorityToNice(kLowestPriority))},
                        {false, base}};
  for (const Case& c : cases) {
    std::atomic<int> nice{-100};
    TWorkerQueue<int32_t> queue("", 2000000, c.low_priority, true);
    queue.SetHandler([&](int32_t) {
      nice = ThreadNice(CurrentThreadId());
      return true;
    });
    queue.AddJob(1);
    ASSERT_TRUE(Eventually([&] { return nice.load() != -100; }, kWaitLimitMs));
    EXPECT_EQ(nice.load(), c.nice) << c.low_priority;
    queue.Stop();
  }
}

TEST(TWorkerQueue, DuplicateFreeEnqueueing) {
  Recorder recorder;
  TWorkerQueue<int32_t> queue("uniq", 2000000, false, false);
  queue.SetHandler(recorder.Handler());
  EXPECT_TRUE(queue.AddJobUnique(5));
  EXPECT_TRUE(queue.AddJobUnique(6));
  EXPECT_FALSE(queue.AddJobUnique(5));
  queue.AddJob(6);  // the plain form still adds
  EXPECT_FALSE(queue.AddJobUnique(6));
  queue.RemoveJobsIf([](int32_t job) { return job == 6; });
  EXPECT_TRUE(queue.AddJobUnique(6));
  EXPECT_EQ(queue.JobCount(), 2);
  queue.Start();
  ASSERT_TRUE(Eventually([&] { return recorder.Served().size() == 2; }));
  EXPECT_EQ(recorder.Served(), std::vector<int32_t>({5, 6}));
  EXPECT_TRUE(queue.AddJobUnique(5));  // served jobs no longer count
  ASSERT_TRUE(Eventually([&] { return recorder.Served().size() == 3; }));
}

TEST(TWorkerQueue, StringJobs) {
  std::mutex mutex;
  std::vector<std::string> served;
  TWorkerQueue<PString> queue("strings", 6000000, true, false);
  queue.SetHandler([&](PString job) {
    std::lock_guard<std::mutex> guard(mutex);
    served.push_back(job.Text());
    return true;
  });
  EXPECT_TRUE(queue.AddJobUnique(PString("/home/a")));
  EXPECT_FALSE(queue.AddJobUnique(PString("/home/a")));
  EXPECT_TRUE(queue.AddJobUnique(PString("finalize")));
  queue.Start();
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> guard(mutex);
    return served.size() == 2;
  }));
  EXPECT_EQ(served, std::vector<std::string>({"/home/a", "finalize"}));
}

// 200,000 distinct jobs through the duplicate-free path keep their order;
// the speed itself is measured by the benchmark.
TEST(TWorkerQueue, ManyUniqueJobsKeepOrder) {
  const int32_t kJobs = 200000;
  std::atomic<int32_t> next{0};
  std::atomic<bool> in_order{true};
  TWorkerQueue<int32_t> queue("many", 2000000, false, false);
  queue.SetHandler([&](int32_t job) {
    if (job != next.load()) in_order = false;
    next++;
    return true;
  });
  for (int32_t i = 0; i < kJobs; i++) ASSERT_TRUE(queue.AddJobUnique(i));
  EXPECT_FALSE(queue.AddJobUnique(kJobs / 2));
  queue.Start();
  ASSERT_TRUE(Eventually([&] { return next.load() == kJobs; }, 60000));
  EXPECT_TRUE(in_order.load());
}

// With an idle end the worker goes once it waited that long without a job,
// the next job starts another, and a stop after it went does not wait for
// it (a bug would wait the ten minutes given).
TEST(TWorkerQueue, IdleWorkerEndsAndTheNextJobStartsAnother) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  Recorder recorder;
  auto queue = std::make_unique<TWorkerQueue<int32_t>>("idle", 600000000, false, true);
  std::atomic<int32_t> worker{0};
  queue->SetIdleEnd(1000000);
  queue->SetHandler([&, record = recorder.Handler()](int32_t job) {
    worker = CurrentThreadId();
    return record(job);
  });
  for (int32_t round = 1; round <= 2; round++) {
    queue->AddJob(round);
    ASSERT_TRUE(Eventually([&] { return recorder.Served().size() == size_t(round); }));
    const int32_t served_by = worker.load();
    ASSERT_TRUE(clock.WaitForSleepers(1));  // the worker, waiting for a job
    EXPECT_EQ(CountThreadsNamed("idle"), 1);
    clock.Advance(999999);
    EXPECT_FALSE(ThreadEnded(served_by));
    clock.Advance(1);
    ASSERT_TRUE(Eventually([&] { return ThreadEnded(served_by); }));
    EXPECT_EQ(CountThreadsNamed("idle"), 0);
  }
  EXPECT_EQ(recorder.Served(), std::vector<int32_t>({1, 2}));
  recorder.sentinel.reset();
  queue->Stop();
  EXPECT_TRUE(recorder.StateFreed());
}

// Jobs added from several threads while the worker keeps ending idle (an
// idle end of one microsecond on the real clock): each is served once.
TEST(TWorkerQueue, JobsAddedAsTheWorkerEndsIdleAreAllServed) {
  std::atomic<int32_t> served{0};
  TWorkerQueue<int32_t> queue("idle_race", 60000000, false, true);
  queue.SetIdleEnd(1);
  queue.SetHandler([&](int32_t) {
    served++;
    return true;
  });
  std::vector<std::thread> adders;
  for (int32_t t = 0; t < 4; t++)
    adders.emplace_back([&queue, t] {
      for (int32_t i = 0; i < 500; i++) {
        queue.AddJob(t * 1000 + i);
        if (i % 50 == 0) std::this_thread::yield();
      }
    });
  for (std::thread& adder : adders) adder.join();
  EXPECT_TRUE(Eventually([&] { return served.load() == 2000; }, 60000));
  queue.Stop();
}
