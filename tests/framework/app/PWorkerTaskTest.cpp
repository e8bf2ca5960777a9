#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "Eventually.h"
#include "ThreadState.h"
#include "framework/app/PThread.h"
#include "framework/app/PWorkerTask.h"
#include "platform/PlatformThread.h"

namespace {

// Shared by a job and its test, and kept alive by both.
struct Probe {
  std::atomic<int> calls{0};
  std::atomic<bool> in_call{false};
  std::atomic<bool> release{false};
  std::atomic<bool> returned{false};
  std::atomic<int> nice{-100};
  std::atomic<int32_t> thread{0};  // the task's thread, once it called

  // The job's side: holds the call until the test releases it.
  void HoldCall() {
    thread = CurrentThreadId();
    calls++;
    in_call = true;
    release.wait(false);
    returned = true;
  }
  void Release() {
    release = true;
    release.notify_all();
  }
};

}  // namespace

TEST(PWorkerTask, JobAnsweringFalseRunsOnceAndStopAndWaitReturnsAtOnce) {
  auto probe = std::make_shared<Probe>();
  PWorkerTask task(
      [probe](PWorkerTaskState*) {
        probe->thread = CurrentThreadId();
        probe->calls++;
        return false;
      },
      "", false);
  ASSERT_TRUE(Eventually([&] { return probe->calls.load() == 1; }));
  ASSERT_TRUE(Eventually([&] { return ThreadEnded(probe->thread.load()); }));
  task.StopAndWait();  // the loop has ended: nothing to wait for
  EXPECT_EQ(probe->calls.load(), 1);
  EXPECT_TRUE(task.IsStopped());
  task.StopAndWait();  // a second stop does nothing
}

TEST(PWorkerTask, StopDuringALongCallReturnsAtOnceAndNoFurtherCallIsMade) {
  auto probe = std::make_shared<Probe>();
  {
    PWorkerTask task(
        [probe](PWorkerTaskState*) {
          probe->HoldCall();
          return true;
        },
        "long_job", false);
    ASSERT_TRUE(Eventually([&] { return probe->in_call.load(); }));
    task.Stop();
    EXPECT_FALSE(probe->returned.load());
  }
  probe->Release();
  ASSERT_TRUE(Eventually([&] { return probe->returned.load(); }));
  // No further call: the thread ends after the one in progress.
  ASSERT_TRUE(Eventually([&] { return ThreadEnded(probe->thread.load()); }));
  EXPECT_EQ(probe->calls.load(), 1);
}

TEST(PWorkerTask, StopAndWaitReturnsAfterTheCallInProgress) {
  auto probe = std::make_shared<Probe>();
  PWorkerTask task(
      [probe](PWorkerTaskState*) {
        probe->HoldCall();
        return true;
      },
      "wait_job", false);
  ASSERT_TRUE(Eventually([&] { return probe->in_call.load(); }));
  // The call is released only once this thread waits in StopAndWait.
  const int32_t waiting = CurrentThreadId();
  std::thread releaser([probe, waiting] {
    EXPECT_TRUE(Eventually([&] { return ThreadBlocks(waiting); }));
    probe->Release();
  });
  task.StopAndWait();
  EXPECT_TRUE(probe->returned.load());
  EXPECT_EQ(probe->calls.load(), 1);
  releaser.join();
}

TEST(PWorkerTask, DestroyingARunningTaskStopsItWithoutWaiting) {
  auto probe = std::make_shared<Probe>();
  {
    PWorkerTask task(
        [probe](PWorkerTaskState*) {
          probe->thread = CurrentThreadId();
          probe->calls++;
          std::this_thread::yield();
          return true;
        },
        "spinning", false);
    ASSERT_TRUE(Eventually([&] { return probe->calls.load() >= 3; }));
  }
  // The calls stop: the thread ends.
  EXPECT_TRUE(Eventually([&] { return ThreadEnded(probe->thread.load()); }));
}

TEST(PWorkerTask, StopRightAfterConstructionIsSafe) {
  for (int i = 0; i < 50; i++) {
    SCOPED_TRACE(i);
    auto probe = std::make_shared<Probe>();
    PWorkerTask task(
        [probe](PWorkerTaskState*) {
          probe->calls++;
          return true;
        },
        "", i % 2 == 0);
    if (i % 2) {
      task.Stop();
    } else {
      task.StopAndWait();
    }
    EXPECT_TRUE(task.IsStopped());
    const int calls = probe->calls.load();
    // The job (and its hold on the probe) is freed once the thread has left
    // its loop, whether or not the owner waited: no call can come after.
    EXPECT_TRUE(Eventually([&] { return probe.use_count() == 1; }, kWaitLimitMs));
    // StopAndWait returned after the last call.
    if (i % 2 == 0) {
      EXPECT_EQ(probe->calls.load(), calls);
    }
  }
}

// Background work leaves the processor to the window's threads: a
// low-priority task runs at the lowest priority, as the kernel tells.
TEST(PWorkerTask, LowPriorityTaskRunsAtTheLowestPriority) {
  auto low = std::make_shared<Probe>();
  auto normal = std::make_shared<Probe>();
  auto job = [](std::shared_ptr<Probe> p) {
    return [p](PWorkerTaskState*) {
      p->nice = ThreadNice(CurrentThreadId());
      return false;
    };
  };
  PWorkerTask a(job(low), "low", true);
  PWorkerTask b(job(normal), "normal", false);
  ASSERT_TRUE(Eventually([&] { return low->nice.load() != -100 && normal->nice.load() != -100; },
                         kWaitLimitMs));
  const int base = PlatformProcessNice();
  EXPECT_EQ(low->nice.load(), std::min(19, base + PriorityToNice(kLowestPriority)));
  EXPECT_EQ(normal->nice.load(), base);
}
