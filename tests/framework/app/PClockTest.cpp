/*
 * Drives time by hand, so that sleeps and timeouts are checked without real waiting. PScopedClock
 * puts a PVirtualClock behind free functions such as SystemTimeMicroseconds, and a second thread
 * then sleeps on it. Those threaded tests call WaitForSleepers before Advance: a step taken before
 * the thread has computed its deadline would not count towards its sleep.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/app/PClock.h"
#include "tests/framework/app/JoinOnExit.h"

TEST(PClock, SystemTimeCountsFrom1601) {
  // 2020-01-01 and 2100-01-01 in microseconds since 1601.
  const int64_t y2020 = 13222310400000000LL;
  const int64_t y2100 = 15747091200000000LL;
  PSystemClock clock;
  EXPECT_GT(clock.SystemTime(), y2020);
  EXPECT_LT(clock.SystemTime(), y2100);
  EXPECT_GT(SystemTimeMicroseconds(), y2020);
}

TEST(PClock, ScopedClockReplacesAndRestores) {
  PVirtualClock virtual_clock(1000000);
  {
    PScopedClock scoped(&virtual_clock);
    EXPECT_EQ(SystemTimeMicroseconds(), 1000000);
    virtual_clock.Advance(250);
    EXPECT_EQ(SystemTimeMicroseconds(), 1000250);
    // The virtual clock's monotonic time starts at zero, whatever system time it was given, so
    // here it is just the 250 advanced.
    EXPECT_EQ(MonotonicMicroseconds(), 250);
  }
  EXPECT_GT(SystemTimeMicroseconds(), 13222310400000000LL);
}

TEST(PClock, VirtualSleepEndsOnlyWhenAdvancedFarEnough) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    SnoozeMicroseconds(1500);  // whole milliseconds: 1000
    woke = true;
  });
  // A failed ASSERT returns early, and a std::thread destroyed unjoined ends the process. This
  // step outlasts the 1000 microsecond sleep, so the join can finish.
  JoinOnExit joined(sleeper, [&] { clock.Advance(1000000); });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.Advance(999);
  EXPECT_FALSE(woke.load());
  EXPECT_EQ(clock.Sleepers(), 1);
  clock.Advance(1);
  sleeper.join();
  EXPECT_TRUE(woke.load());
}

TEST(PClock, SnoozeBelowOneMillisecondDoesNotSleep) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  EXPECT_EQ(SnoozeMicroseconds(999), 0);  // returns without the clock moving
  EXPECT_EQ(SnoozeUntil(clock.SystemTime() - 5), 0);
}

TEST(PClock, VirtualAdvanceWakesTimedWaiter) {
  PVirtualClock clock;
  std::mutex mutex;
  std::condition_variable cv;
  const int64_t deadline = clock.SystemTime() + 5000;
  std::atomic<bool> timed_out{false};
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(mutex);
    // WaitUntil returns false once the deadline is reached; the loop absorbs earlier wakes. The
    // deadline is absolute, so 4999 + 1 reaches it however late the thread starts.
    while (clock.WaitUntil(cv, lock, deadline)) {
    }
    timed_out = true;
  });
  JoinOnExit joined(waiter, [&] { clock.Advance(10000); });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.Advance(4999);
  EXPECT_FALSE(timed_out.load());
  clock.Advance(1);
  waiter.join();
  EXPECT_TRUE(timed_out.load());
}

TEST(PClock, DueSleepersLeaveBeforeTheNextStep) {
  // A thread that sleeps 1 ms at a time: a step too short to wake it
  // returns at once with nobody woken; a step that reaches its deadline
  // returns only once it has left its sleep, so the next wait for a sleeper
  // sees it asleep again after counting.
  PVirtualClock clock;
  std::atomic<int> wakes{0};
  std::thread sleeper([&] {
    for (int i = 0; i < 50; i++) {
      clock.Sleep(1000);
      wakes++;
    }
  });
  JoinOnExit joined(sleeper, [&] {
    // One step frees one sleep at most, so stepping goes on until the fiftieth wake.
    while (wakes.load() < 50) {
      clock.Advance(1000);
      clock.WaitForDueSleepers();
    }
  });
  for (int step = 1; step <= 50; step++) {
    ASSERT_TRUE(clock.WaitForSleepers(1));
    // The sleeper counts before it sleeps again, so in step 3 it has woken twice.
    EXPECT_EQ(wakes.load(), step - 1);
    clock.Advance(500);
    ASSERT_TRUE(clock.WaitForDueSleepers());
    EXPECT_EQ(clock.Sleepers(), 1) << "half a sleep wakes nobody";
    clock.Advance(500);
    ASSERT_TRUE(clock.WaitForDueSleepers());
  }
  sleeper.join();
  EXPECT_EQ(wakes.load(), 50);
}

TEST(PClock, ElapsedSecondsStartsAtZero) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  double first = ElapsedSeconds();
  clock.Advance(2000000);
  EXPECT_GE(ElapsedSeconds() - first, 1.9);
}
