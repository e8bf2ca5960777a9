#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "framework/app/PClock.h"
#include "framework/app/PThread.h"
#include "framework/app/PTimerService.h"
#include "framework/support/FourCC.h"

namespace {

constexpr uint64_t kPoll = 1024000;

// Drives a service on a virtual clock one pass at a time.
class TimerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    service = std::make_unique<PTimerService>(true, kPoll);
    WaitPasses(1);
  }
  void TearDown() override { service.reset(); }

  void WaitPasses(uint64_t n) {
    ASSERT_TRUE(Eventually([&] { return service->Passes() >= n; }));
    ASSERT_TRUE(clock.WaitForSleepers(1));
  }
  // Advances by the current poll interval and waits for the pass it causes.
  void Pass() {
    uint64_t n = service->Passes();
    clock.Advance(int64_t(service->PollInterval()));
    WaitPasses(n + 1);
  }

  std::vector<int32_t> Fired() {
    std::lock_guard<std::mutex> guard(mutex);
    return fired;
  }
  std::function<bool(int32_t)> Recorder(bool result = true) {
    return [this, result](int32_t count) {
      std::lock_guard<std::mutex> guard(mutex);
      fired.push_back(count);
      return result;
    };
  }

  PVirtualClock clock;
  PScopedClock scoped{&clock};
  std::unique_ptr<PTimerService> service;
  std::mutex mutex;
  std::vector<int32_t> fired;
};

TEST_F(TimerFixture, DisarmingTimerFiresAgainAfterRestart) {
  const int32_t id = FrameworkTag("help");
  service->AddTimer(Recorder(), id, 0, 2048000, -1, false);
  Pass();
  EXPECT_EQ(Fired(), std::vector<int32_t>({0}));
  Pass();
  Pass();
  EXPECT_EQ(Fired().size(), 1u);  // disarmed, still listed
  EXPECT_TRUE(service->FindId(id));
  service->RestartId(id);  // due one period (2048000) from now
  Pass();                  // applies the restart; not due yet
  EXPECT_EQ(Fired().size(), 1u);
  Pass();
  EXPECT_EQ(Fired(), std::vector<int32_t>({0, 1}));
}

TEST_F(TimerFixture, OneShotIsDeletedWhateverItReturns) {
  service->AddTimer(Recorder(true), 'one1', 0, 0, 0, false);
  service->AddTimer(Recorder(false), 'one2', 0, 0, 0, false);
  Pass();
  EXPECT_EQ(Fired().size(), 2u);
  EXPECT_FALSE(service->FindId('one1'));
  EXPECT_FALSE(service->FindId('one2'));
}

TEST_F(TimerFixture, RepeatCountEndsTimer) {
  service->AddTimer(Recorder(), 'rep3', 0, 1024000, 3, false);
  for (int i = 0; i < 5; i++) Pass();
  EXPECT_EQ(Fired(), std::vector<int32_t>({0, 1, 2}));
  EXPECT_FALSE(service->FindId('rep3'));
}

TEST_F(TimerFixture, FalseResultRemovesRepeatingTimer) {
  service->AddTimer(Recorder(false), 'stop', 0, 1024000, 0, false);
  Pass();
  Pass();
  EXPECT_EQ(Fired().size(), 1u);
  EXPECT_FALSE(service->FindId('stop'));
}

TEST_F(TimerFixture, DuplicateIdsOnlyWhenAllowed) {
  TimerEntry* first = service->AddTimer(Recorder(), 'over', 5000000, 0, 0, false);
  service->AddTimer(Recorder(), 'over', 5000000, 0, 0, false);
  service->AddTimer(Recorder(), 'dupe', 5000000, 0, 0, true);
  service->AddTimer(Recorder(), 'dupe', 5000000, 0, 0, true);
  Pass();
  TimerEntry* found = nullptr;
  ASSERT_TRUE(service->FindId('over', &found));
  EXPECT_EQ(found, first);
  service->RemoveId('dupe');
  service->Remove(first);
  Pass();
  EXPECT_FALSE(service->FindId('over'));
  EXPECT_FALSE(service->FindId('dupe'));
}

TEST_F(TimerFixture, PollIntervalFollowsPeriodsAndNeverRises) {
  EXPECT_EQ(service->PollInterval(), 1024000u);
  TimerEntry* entry = service->AddTimer(Recorder(), 'half', 512000, 512000, 0, false);
  Pass();
  EXPECT_EQ(service->PollInterval(), 512000u);
  service->Remove(entry);
  Pass();
  EXPECT_EQ(service->PollInterval(), 512000u);
}

TEST_F(TimerFixture, StopAndSetPeriod) {
  TimerEntry* entry = service->AddTimer(Recorder(), 'tick', 0, 1024000, 0, false);
  Pass();
  EXPECT_EQ(Fired().size(), 1u);
  service->Stop(entry);
  Pass();
  Pass();
  EXPECT_EQ(Fired().size(), 1u);
  service->SetPeriodId('tick', 256000);
  service->Restart(entry);
  Pass();  // applies the commands first, then fires: the restart is due
  EXPECT_EQ(Fired().size(), 2u);
  EXPECT_EQ(service->PollInterval(), 256000u);
  Pass();
  EXPECT_EQ(Fired().size(), 3u);
}

TEST_F(TimerFixture, CallbackMayAddTimers) {
  service->AddTimer(
      [this](int32_t) {
        service->AddTimer(Recorder(), 'kid1', 0, 0, 0, false);
        return false;
      },
      'mom1', 0, 0, 0, false);
  Pass();  // the parent fires; the child is listed at the end of the pass
  EXPECT_TRUE(Fired().empty());
  EXPECT_TRUE(service->FindId('kid1'));
  Pass();
  EXPECT_EQ(Fired().size(), 1u);
}

TEST_F(TimerFixture, PlainCallbackGetsUserData) {
  std::atomic<int> calls{0};
  service->AddTimer(
      [](void* data, int32_t count) {
        static_cast<std::atomic<int>*>(data)->fetch_add(1);
        return count < 1;
      },
      &calls, 'cb01', 0, 1024000, 0, false);
  Pass();
  Pass();
  Pass();
  EXPECT_EQ(calls.load(), 2);  // the second call returned false
}

TEST_F(TimerFixture, BoundLockAnswersOtherThreadsAtOnce) {
  service->AddTimer(Recorder(), 'bnd1', 1000000000, 0, 0, false);
  Pass();
  service->Lock().SetOwner(CurrentThreadId());
  bool found = true;
  uint64_t wait = 0;
  std::thread([&] {
    found = service->FindId('bnd1');
    wait = service->NextWaitLocked(true);
  }).join();
  EXPECT_FALSE(found);
  EXPECT_EQ(wait, 1024000u);
  EXPECT_TRUE(service->FindId('bnd1'));
  service->Lock().SetOwner(0);
}

// FindId walks the list under the service lock while the timer thread adds
// and deletes entries (one-shots listed and fired in each pass); without the
// lock ThreadSanitizer reports the walk racing with the changes.
TEST_F(TimerFixture, FindIdWhileTheTimerThreadChangesTheList) {
  service->AddTimer(Recorder(), 'stay', 1000000000, 0, 0, false);
  Pass();
  std::atomic<bool> stop{false};
  std::atomic<bool> lost{false};
  std::thread finder([&] {
    // An entry found may be deleted at once: only the answers are looked at.
    while (!stop.load()) {
      service->FindId('shot');
      if (!service->FindId('stay')) lost = true;
    }
  });
  for (int i = 0; i < 40; i++) {
    service->AddTimer(Recorder(), 'shot', 0, 0, 0, true);
    Pass();
  }
  stop = true;
  finder.join();
  EXPECT_FALSE(lost.load());
  EXPECT_EQ(Fired().size(), 40u);
  EXPECT_TRUE(service->FindId('stay'));
}

TEST_F(TimerFixture, OnEmptyDeletesServiceOnItsThread) {
  std::atomic<bool> asked{false};
  PTimerService* raw = service.release();
  raw->SetOnEmpty([&](PTimerService*) {
    asked = true;
    return true;
  });
  clock.Advance(kPoll);
  EXPECT_TRUE(Eventually([&] { return asked.load(); }));
  // The service is gone; nothing to destroy here.
}

// A service told to end its thread when idle: it ends after the pass that
// leaves nothing armed, and a restart, an addition or a change of period
// brings a thread back that serves the timers as before.
TEST_F(TimerFixture, IdleThreadEndsAndTheNextCommandStartsOne) {
  const int32_t id = FrameworkTag("help");
  // Waits for a new thread's first pass and its sleep; then each step moves
  // the clock to the next pass and waits for it, whether or not the thread
  // sleeps again after it.
  const auto serving = [&] {
    ASSERT_TRUE(Eventually([&] { return service->NextPassTime() != INT64_MAX; }));
    ASSERT_TRUE(clock.WaitForSleepers(1));
  };
  const auto step = [&] {
    const uint64_t n = service->Passes();
    clock.Advance(int64_t(service->PollInterval()));
    ASSERT_TRUE(Eventually([&] { return service->Passes() > n; }));
  };
  service->EndThreadWhenIdle();
  service->AddTimer(Recorder(), id, 0, 512000, -1, false);
  step();  // the sleeping thread takes commands at its next pass
  ASSERT_TRUE(Eventually([&] { return !service->ThreadRunning(); }));
  EXPECT_EQ(Fired(), std::vector<int32_t>({0}));
  EXPECT_EQ(service->NextPassTime(), INT64_MAX);
  EXPECT_TRUE(service->FindId(id));  // disarmed, still listed

  service->RestartId(id);  // due 512000 from now
  EXPECT_TRUE(service->ThreadRunning());
  serving();
  for (int32_t i = 0; i < 4 && Fired().size() < 2; i++) {
    ASSERT_TRUE(service->ThreadRunning());
    step();
  }
  EXPECT_EQ(Fired(), std::vector<int32_t>({0, 1}));
  ASSERT_TRUE(Eventually([&] { return !service->ThreadRunning(); }));

  // An armed repeating timer keeps the thread; removing it lets it go.
  service->AddTimer(Recorder(), 'keep', 0, 512000, 0, false);
  serving();
  step();
  ASSERT_TRUE(clock.WaitForSleepers(1));
  EXPECT_TRUE(service->ThreadRunning());
  service->RemoveId('keep');
  step();
  EXPECT_TRUE(Eventually([&] { return !service->ThreadRunning(); }));
  service.reset();  // no thread to wait for
}

TEST(PTimerService, DestructorDoesNotWaitForThePollInterval) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  auto service = std::make_unique<PTimerService>(false, kPoll);
  ASSERT_TRUE(clock.WaitForSleepers(1));
  service->AddTimer([](int32_t) { return true; }, 'left', 0, 1024000, 0, false);
  service.reset();  // returns without the clock moving; frees the queued entry
}

TEST(PTimerService, FiresOnRealClock) {
  PTimerService service(false, 1000);
  std::atomic<int> count{0};
  service.AddTimer(
      [&](int32_t) {
        count++;
        return true;
      },
      'real', 0, 1000, 3, false);
  // Waits for the firings themselves; the real clock paces them.
  EXPECT_TRUE(Eventually([&] { return count.load() >= 3; }));
  EXPECT_EQ(count.load(), 3);
}

TEST(PTimerService, NextWaitRules) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  PTimerService service(false, kPoll);
  EXPECT_EQ(service.NextWait(true), 1024000u);
  EXPECT_EQ(service.NextWaitLocked(true), 1024000u);
}

TEST(NearestPowerOfTwo, Table) {
  struct Case {
    uint64_t n, expected;
  };
  const Case cases[] = {{0, 1},   {1, 1},     {2, 2},       {3, 4},       {5, 4},      {6, 8},
                        {12, 16}, {100, 128}, {1024, 1024}, {1536, 2048}, {1535, 1024}};
  for (const auto& c : cases) EXPECT_EQ(NearestPowerOfTwo(c.n), c.expected) << c.n;
}

}  // namespace
