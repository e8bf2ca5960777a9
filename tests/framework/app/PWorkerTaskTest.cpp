#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "framework/app/PThread.h"
#include "framework/app/PWorkerTask.h"
#include "platform/PlatformThread.h"
#include "Eventually.h"

namespace {

// Shared by a job and its test, and kept alive by both.
struct Probe {
  std::atomic<int> calls{0};
  std::atomic<bool> in_call{false};
  std::atomic<bool> release{false};
  std::atomic<bool> returned{false};
  std::atomic<int> nice{-100};
};

}  // namespace

TEST(PWorkerTask, JobAnsweringFalseRunsOnceAndStopAndWaitReturnsAtOnce) {
  auto probe = std::make_shared<Probe>();
  PWorkerTask task(
      [probe](PWorkerTaskState*) {
        probe->calls++;
        return false;
      },
      "", false);
  ASSERT_TRUE(Eventually([&] { return probe->calls.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
          probe->calls++;
          probe->in_call = true;
          while (!probe->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          probe->returned = true;
          return true;
        },
        "long_job", false);
    ASSERT_TRUE(Eventually([&] { return probe->in_call.load(); }));
    task.Stop();
    EXPECT_FALSE(probe->returned.load());
  }
  probe->release = true;
  ASSERT_TRUE(Eventually([&] { return probe->returned.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(probe->calls.load(), 1);
}

TEST(PWorkerTask, StopAndWaitReturnsAfterTheCallInProgress) {
  auto probe = std::make_shared<Probe>();
  PWorkerTask task(
      [probe](PWorkerTaskState*) {
        probe->calls++;
        probe->in_call = true;
        while (!probe->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        probe->returned = true;
        return true;
      },
      "wait_job", false);
  ASSERT_TRUE(Eventually([&] { return probe->in_call.load(); }));
  std::thread releaser([probe] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    probe->release = true;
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
          probe->calls++;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return true;
        },
        "spinning", false);
    ASSERT_TRUE(Eventually([&] { return probe->calls.load() >= 3; }));
  }
  int after = 0;
  ASSERT_TRUE(Eventually([&] {
    int now = probe->calls.load();
    bool still = now == after;
    after = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return still && probe->calls.load() == now;
  }));
}

TEST(PWorkerTask, StopRightAfterConstructionIsSafe) {
  for (int i = 0; i < 50; i++) {
    auto probe = std::make_shared<Probe>();
    PWorkerTask task(
        [probe](PWorkerTaskState*) {
          probe->calls++;
          return true;
        },
        "", i % 2 == 0);
    if (i % 2)
      task.Stop();
    else
      task.StopAndWait();
  }
}

TEST(PWorkerTask, LowPriorityTaskRunsBelowANormalOne) {
  auto low = std::make_shared<Probe>();
  auto normal = std::make_shared<Probe>();
  auto job = [](std::shared_ptr<Probe> p) {
    return [p](PWorkerTaskState*) {
      p->nice = PlatformThreadNice();
      return false;
    };
  };
  PWorkerTask a(job(low), "low", true);
  PWorkerTask b(job(normal), "normal", false);
  ASSERT_TRUE(Eventually([&] { return low->nice.load() != -100 && normal->nice.load() != -100; }));
  EXPECT_EQ(low->nice.load() - normal->nice.load(),
            PriorityToNice(kLowPriority) - PriorityToNice(kNormalPriority));
}
