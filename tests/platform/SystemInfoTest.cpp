#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "platform/SystemInfo.h"

namespace {

// The count follows the calling thread's affinity, as taskset sets it.
TEST(UsableProcessorCount, FollowsTheAffinity) {
  const int all = platform::UsableProcessorCount();
  ASSERT_GE(all, 1);
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  EXPECT_EQ(all, CPU_COUNT(&mine));
  int first = -1, second = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu) {
    if (!CPU_ISSET(cpu, &mine)) continue;
    (first < 0 ? first : second) = cpu;
  }
  // Changed in a thread of its own: the test's other threads keep theirs.
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(platform::UsableProcessorCount(), 1);
    if (second >= 0) {
      CPU_SET(second, &set);
      ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
      EXPECT_EQ(platform::UsableProcessorCount(), 2);
    }
  }).join();
  EXPECT_EQ(platform::UsableProcessorCount(), all);
}

}  // namespace
