/*
 * Checks the threading layer: a recursive lock, a counting semaphore, threads that are created
 * suspended, priority mapping, asynchronous calls, atomic counters and library loading. Tests that
 * need a thread to be waiting have it publish its id first, then poll with Eventually until
 * ThreadBlocks reports it blocked, instead of sleeping for a fixed time. Results cross threads
 * through atomics or are read after a join or WaitForExit. Objects handed to a thread are declared
 * before it, so that they outlive its use of them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "ThreadState.h"
#include "framework/app/PLock.h"
#include "framework/app/PSemaphore.h"
#include "framework/app/PThread.h"
#include "platform/PlatformThread.h"

TEST(PLock, RecursiveHolderReleasesOnlyAfterLastUnlock) {
  PLock lock("test");
  lock.Lock();
  lock.Lock();
  lock.Lock();
  EXPECT_EQ(lock.NestingCount(), 3);
  std::atomic<bool> got{false};
  std::atomic<int32_t> other_id{0};
  std::thread other([&] {
    // Published before Lock, because the thread can no longer report anything once it is blocked.
    other_id = CurrentThreadId();
    lock.Lock();
    got = true;
    lock.Unlock();
  });
  lock.Unlock();
  lock.Unlock();
  // The other thread waits in Lock while one level is left.
  EXPECT_TRUE(Eventually([&] { return other_id.load() != 0 && ThreadBlocks(other_id.load()); }));
  EXPECT_FALSE(got.load());
  lock.Unlock();
  other.join();
  EXPECT_TRUE(got.load());
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_EQ(lock.Holder(), 0);
}

TEST(PLock, TryLock) {
  PLock lock(nullptr);
  EXPECT_STREQ(lock.Name(), "");
  EXPECT_TRUE(lock.TryLock());
  // Lock nests for its holder but TryLock does not. The refused call adds no level, so the single
  // Unlock below frees the lock.
  EXPECT_FALSE(lock.TryLock());  // held by the caller: still refused
  std::thread([&] { EXPECT_FALSE(lock.TryLock()); }).join();
  lock.Unlock();
  std::thread([&] {
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
  }).join();
}

TEST(PLock, BoundToAnotherThread) {
  PLock lock("bound");
  EXPECT_FALSE(lock.IsBoundElsewhere());
  // Binding is separate from holding: the lock is never taken here, and only the id given to
  // SetOwner is compared with the calling thread. An id of 0 removes the binding.
  lock.SetOwner(CurrentThreadId());
  EXPECT_FALSE(lock.IsBoundElsewhere());
  bool elsewhere = false;
  std::thread([&] { elsewhere = lock.IsBoundElsewhere(); }).join();
  EXPECT_TRUE(elsewhere);
  lock.SetOwner(0);
  std::thread([&] { elsewhere = lock.IsBoundElsewhere(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(PLock, ManyThreadsCountExactly) {
  PLock lock("count");
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; i++) {
        PAutoLock guard(lock);
        // The second guard takes the same lock again, so nesting is tested under contention as
        // well. The counter is a plain int, and a failing lock would lose some of the 8 * 5000
        // increments.
        PAutoLock again(lock);
        counter++;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(PSemaphore, CountsReleases) {
  PSemaphore semaphore;
  // Releases made while nobody waits are kept, so the first two Acquire calls return at once.
  semaphore.Release();
  semaphore.Release();
  EXPECT_EQ(semaphore.Acquire(), kOk);
  EXPECT_EQ(semaphore.Acquire(), kOk);
  std::atomic<bool> third{false};
  std::atomic<int32_t> waiter_id{0};
  std::thread waiter([&] {
    waiter_id = CurrentThreadId();
    semaphore.Acquire();
    third = true;
  });
  // The third Acquire waits for a release.
  EXPECT_TRUE(Eventually([&] { return waiter_id.load() != 0 && ThreadBlocks(waiter_id.load()); }));
  EXPECT_FALSE(third.load());
  semaphore.Release();
  waiter.join();
  EXPECT_TRUE(third.load());
  EXPECT_EQ(semaphore.Count(), 0);
}

TEST(PThread, NullNameOrEntryIsRefused) {
  PThread no_name(
      nullptr, [](void*) -> int32_t { return 0; }, 10, nullptr);
  // The constructor cannot return an error, so it records one. Later calls on the object then
  // report that there is no thread, instead of blocking.
  EXPECT_EQ(no_name.Status(), kBadArgument);
  EXPECT_EQ(no_name.ThreadId(), kThreadIdNotCreated);
  EXPECT_EQ(no_name.Resume(), kThreadNotCreated);
  EXPECT_EQ(no_name.WaitForExit(), kThreadNotCreated);
  PThread no_entry("x", nullptr, 10, nullptr);
  EXPECT_EQ(no_entry.Status(), kBadArgument);
}

TEST(PThread, StartsSuspendedAndResumesOnce) {
  std::atomic<int> runs{0};
  PThread thread(
      "suspended",
      [](void* arg) -> int32_t {
        static_cast<std::atomic<int>*>(arg)->fetch_add(1);
        return 42;
      },
      10, &runs);
  ASSERT_EQ(thread.Status(), kOk);
  EXPECT_NE(thread.ThreadId(), 0);
  EXPECT_NE(thread.ThreadId(), kThreadIdNotCreated);
  EXPECT_EQ(thread.ProcessId(), PlatformProcessId());
  // Once its id is known the thread waits at its start gate.
  EXPECT_TRUE(Eventually([&] { return ThreadBlocks(thread.ThreadId()); }));
  EXPECT_EQ(runs.load(), 0);
  // Suspending a thread that has not started succeeds but does not add up: the single Resume that
  // follows is enough to start it.
  EXPECT_EQ(thread.Suspend(), kOk);
  EXPECT_EQ(thread.Resume(), kOk);
  EXPECT_EQ(thread.Resume(), kThreadNotSuspended);
  int32_t code = 0;
  EXPECT_EQ(thread.WaitForExit(&code), kOk);
  EXPECT_EQ(code, 42);
  EXPECT_EQ(runs.load(), 1);
}

TEST(PThread, WaitForExitStartsANeverResumedThread) {
  PThread thread(
      "wait", [](void*) -> int32_t { return 7; }, 10, nullptr);
  int32_t code = 0;
  // No Resume comes before this, so WaitForExit has to open the start gate itself or it would wait
  // forever.
  EXPECT_EQ(thread.WaitForExit(&code), kOk);
  EXPECT_EQ(code, 7);
}

TEST(PThread, DestroyingNeverStartedThreadDoesNotRunIt) {
  std::atomic<int> runs{0};
  int32_t id = 0;
  {
    PThread thread(
        "never",
        [](void* arg) -> int32_t {
          static_cast<std::atomic<int>*>(arg)->fetch_add(1);
          return 0;
        },
        10, &runs);
    // The id is taken while the object still exists, as it is needed after the scope has ended.
    id = thread.ThreadId();
  }
  // The cancelled thread ends without calling its entry.
  EXPECT_TRUE(Eventually([&] { return ThreadEnded(id); }));
  EXPECT_EQ(runs.load(), 0);
}

// The creator does not wait for a new thread to begin: its id is learnt
// when first asked for, however far the thread got by then.
TEST(PThread, IdAskedLateIsTheThreadsOwn) {
  // The cases differ in when the id is first asked for: after the run, before it, or by four
  // threads at once while the thread is still suspended.
  struct Case {
    const char* what;
    bool ask_before_run;
    bool ask_from_other_threads;
  };
  const Case cases[] = {
      {"asked after it ended", false, false},
      {"asked while suspended", true, false},
      {"asked from several threads at once", false, true},
  };
  for (const Case& c : cases) {
    std::atomic<int32_t> seen{0};
    PThread thread(
        "late id",
        [](void* arg) -> int32_t {
          static_cast<std::atomic<int32_t>*>(arg)->store(CurrentThreadId());
          return 0;
        },
        kNormalPriority, &seen);
    ASSERT_EQ(thread.Status(), kOk) << c.what;
    int32_t early = 0;
    if (c.ask_before_run) early = thread.ThreadId();
    std::vector<int32_t> asked(4, 0);
    if (c.ask_from_other_threads) {
      std::vector<std::thread> askers;
      // Each asker writes to its own element, so the only thing they share is the lookup inside
      // ThreadId.
      for (int32_t& id : asked) askers.emplace_back([&thread, &id] { id = thread.ThreadId(); });
      for (std::thread& t : askers) t.join();
    }
    EXPECT_EQ(thread.WaitForExit(), kOk) << c.what;
    ASSERT_NE(seen.load(), 0) << c.what;
    EXPECT_EQ(thread.ThreadId(), seen.load()) << c.what;
    if (c.ask_before_run) {
      EXPECT_EQ(early, seen.load()) << c.what;
    }
    if (c.ask_from_other_threads) {
      for (int32_t id : asked) EXPECT_EQ(id, seen.load()) << c.what;
    }
    PThread copy(
        "copy", [](void*) -> int32_t { return 0; }, kNormalPriority, nullptr);
    // The copy was created with a thread of its own, yet from here on it reports the id of the
    // other one.
    copy.CopyIdentity(thread);
    EXPECT_EQ(copy.ThreadId(), seen.load()) << c.what;
  }
}

// Destroyed at once, before the new thread may even have begun: it never
// runs its entry, and ends, freeing what the entry held.
TEST(PThread, DestroyedAtOnceNeverRunsAndFreesItsEntry) {
  std::atomic<int> runs{0};
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  { PThread thread([&runs, held] { runs++; }); }
  // With the test's own reference gone, only the copy captured by the entry keeps the value alive.
  // The weak pointer expires once that entry is freed.
  held.reset();
  EXPECT_TRUE(Eventually([&] { return watch.expired(); }));
  EXPECT_EQ(runs.load(), 0);
}

TEST(PThread, NamesAreCutToFifteenBytes) {
  struct Out {
    // Room for 15 characters and the NUL, the longest thread name Linux keeps.
    char name[16];
  } out{};
  PThread thread(
      "a_very_long_thread_name",
      [](void* arg) -> int32_t {
        PlatformGetThreadName(static_cast<Out*>(arg)->name);
        return 0;
      },
      7, &out);
  thread.WaitForExit();
  EXPECT_STREQ(out.name, "a_very_long_thr");
}

TEST(PThread, PriorityMap) {
  struct Case {
    int32_t priority;
    int windows;
  };
  // The values lie on both sides of each step in the mapping: 5 and 6, 7 and 8, 10 and 11, 15 and
  // 16, 110 and 111.
  const Case cases[] = {{0, -2}, {5, -2}, {6, -1}, {7, -1},  {8, 0},   {10, 0},
                        {11, 1}, {15, 1}, {16, 2}, {110, 2}, {111, 15}};
  for (const auto& c : cases) EXPECT_EQ(PriorityToWindows(c.priority), c.windows) << c.priority;
  // Nice values run the other way: the lower the priority, the higher the number.
  EXPECT_GT(PriorityToNice(5), PriorityToNice(7));
  EXPECT_GT(PriorityToNice(7), PriorityToNice(10));
  EXPECT_EQ(PriorityToNice(10), 0);
}

TEST(PThread, LowPriorityThreadRunsNicer) {
  // Outside the valid nice range, so an entry that never ran would be noticed.
  int nice = -100;
  PThread thread(
      "low",
      [](void* arg) -> int32_t {
        *static_cast<int*>(arg) = PlatformThreadNice();
        return 0;
      },
      kLowPriority, &nice);
  thread.WaitForExit();
  // The mapped value is added to that of the process and capped at 19, the highest nice value on
  // Linux.
  EXPECT_EQ(nice, std::min(19, PlatformProcessNice() + PriorityToNice(kLowPriority)));
}

// A thread made at the normal priority lowers itself later (a thread others
// wait for at its start): the kernel then runs it as one made low.
TEST(PThread, ThreadLowersItselfAsIfMadeLow) {
  struct Result {
    int status = -1;
    int nice = -100;
  } result;
  PThread thread(
      "lowers",
      [](void* arg) -> int32_t {
        auto* r = static_cast<Result*>(arg);
        r->status = SetCurrentThreadPriority(kLowestPriority);
        r->nice = ThreadNice(CurrentThreadId());
        return 0;
      },
      kNormalPriority, &result);
  thread.WaitForExit();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.nice, ThreadNiceForPriority(kLowestPriority));
  EXPECT_EQ(ThreadNiceForPriority(kLowestPriority),
            std::min(19, PlatformProcessNice() + PriorityToNice(kLowestPriority)));
}

// Raising a priority may be refused to an ordinary user. That must not keep the thread from being
// created or run.
TEST(PThread, HighPriorityWithoutPrivilegeStillRuns) {
  std::atomic<int> runs{0};
  PThread thread(
      "high",
      [](void* arg) -> int32_t {
        static_cast<std::atomic<int>*>(arg)->fetch_add(1);
        return 0;
      },
      111, &runs);
  EXPECT_EQ(thread.Status(), kOk);
  thread.WaitForExit();
  EXPECT_EQ(runs.load(), 1);
}

TEST(PThread, FunctionObjectConstructor) {
  std::atomic<int> runs{0};
  PThread thread([&] { runs++; });
  ASSERT_EQ(thread.Status(), kOk);
  EXPECT_EQ(thread.WaitForExit(), kOk);
  EXPECT_EQ(runs.load(), 1);
}

TEST(PThread, RunAsyncRunsOnceOnAsyncThread) {
  // RunAsync gives back nothing to join, so the state is shared with the task and stays valid even
  // if the test gives up waiting first.
  auto done = std::make_shared<std::atomic<int>>(0);
  auto name = std::make_shared<std::string>();
  auto ready = std::make_shared<std::atomic<bool>>(false);
  RunAsync([done, name, ready] {
    char buffer[16];
    PlatformGetThreadName(buffer);
    *name = buffer;
    done->fetch_add(1);
    // Stored last: whoever sees this flag set also sees the name and the count written before it.
    ready->store(true);
  });
  ASSERT_TRUE(Eventually([&] { return ready->load(); }));
  EXPECT_EQ(done->load(), 1);
  EXPECT_EQ(*name, "async");
}

TEST(PThread, AtomicCounters) {
  int32_t value = 5;
  // Both functions return the new value, not the one before the change.
  EXPECT_EQ(AtomicIncrement(&value), 6);
  EXPECT_EQ(AtomicDecrement(&value), 5);
}

TEST(PLibrary, LoadsAndFindsSymbols) {
  PLibrary library;
  EXPECT_FALSE(library.IsLoaded());
  // Looking up a symbol with no library loaded gives null and does not fail in another way.
  EXPECT_EQ(library.FindSymbol("cos"), nullptr);
  EXPECT_EQ(library.Load("/nonexistent/libnothing.so"), kError);
  ASSERT_EQ(library.Load("libm.so.6"), kOk);
  EXPECT_NE(library.FindSymbol("cos"), nullptr);
  EXPECT_EQ(library.FindSymbol("no_such_symbol_here"), nullptr);
  library.Unload();
  EXPECT_FALSE(library.IsLoaded());
}
