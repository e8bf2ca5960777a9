#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "framework/app/PParallel.h"
#include "tests/framework/app/Eventually.h"

namespace {

TEST(PParallel, PartsAreBoundedByTheWorkTheLimitAndTheCores) {
  const unsigned cores = std::thread::hardware_concurrency();
  struct Case {
    size_t count, min_per_part;
    int32_t max_parts, most;  // at most (the cores permitting)
  };
  const Case cases[] = {
      {0, 100, 4, 1},    {199, 100, 4, 1}, {200, 100, 4, 2}, {100000, 100, 4, 4},
      {100000, 0, 3, 3}, {5, 1, 1, 1},     {100, 10, 0, 1},
  };
  for (const Case& c : cases) {
    const int32_t parts = ParallelParts(c.count, c.min_per_part, c.max_parts);
    int32_t expected = c.most;
    if (cores > 0 && unsigned(expected) > cores) expected = int32_t(cores);
    EXPECT_EQ(parts, expected < 1 ? 1 : expected) << c.count << " " << c.max_parts;
  }
}

// Every index is given to exactly one part, the parts in order and next to
// each other, whatever the count and the number of parts.
TEST(PParallel, PartsCoverEveryIndexOnce) {
  for (size_t count : {size_t(0), size_t(1), size_t(7), size_t(1000)})
    for (int32_t parts : {1, 2, 3, 4, 5}) {
      SCOPED_TRACE(testing::Message() << count << " in " << parts);
      std::unique_ptr<std::atomic<int32_t>[]> seen(new std::atomic<int32_t>[count + 1]);
      for (size_t i = 0; i <= count; i++) seen[i] = 0;
      std::vector<std::pair<size_t, size_t>> ranges(size_t(parts), {0, 0});
      std::atomic<int32_t> calls{0};
      RunInParts(count, parts, [&](size_t from, size_t to) {
        const int32_t call = calls.fetch_add(1);
        if (call < parts) ranges[size_t(call)] = {from, to};
        for (size_t i = from; i < to; i++) seen[i]++;
      });
      EXPECT_EQ(calls.load(), parts);
      for (size_t i = 0; i < count; i++) ASSERT_EQ(seen[i].load(), 1) << i;
      std::sort(ranges.begin(), ranges.end());
      size_t next = 0;
      for (const auto& range : ranges) {
        EXPECT_EQ(range.first, next);
        EXPECT_LE(range.first, range.second);
        next = range.second;
      }
      EXPECT_EQ(next, count);
    }
}

// What the tasks wrote is seen once RunTogether returns; the tasks ran at
// the same time (each waits for all to start).
TEST(PParallel, TasksRunTogetherAndTheirWritesAreSeen) {
  constexpr int32_t kTasks = 4;
  std::atomic<int32_t> started{0};
  std::vector<int32_t> written(kTasks, 0);
  std::vector<std::function<void()>> tasks;
  for (int32_t t = 0; t < kTasks; t++)
    tasks.push_back([&, t] {
      started.fetch_add(1);
      ASSERT_TRUE(Eventually([&] { return started.load() >= kTasks; }, kWaitLimitMs));
      written[size_t(t)] = t + 1;
    });
  RunTogether(tasks);
  for (int32_t t = 0; t < kTasks; t++) EXPECT_EQ(written[size_t(t)], t + 1);
  RunTogether({});  // nothing to run
}

}  // namespace
