#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "framework/support/Random.h"

namespace {

// Draws from the global generator on several threads at once take the
// global sequence's values between them, none lost and none twice: each
// draw holds the generator alone.
TEST(RandomThreads, GlobalDrawsShareOneSequence) {
  RandomState saved;
  RandomSaveState(&saved);
  constexpr int kThreads = 4;
  constexpr int kDraws = 2000;
  std::vector<std::vector<uint64_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kDraws; i++) drawn[t].push_back(RandomUInt64());
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<uint64_t> together;
  for (const auto& part : drawn) together.insert(together.end(), part.begin(), part.end());

  RandomRestoreState(&saved);
  std::vector<uint64_t> alone;
  for (int i = 0; i < kThreads * kDraws; i++) alone.push_back(RandomUInt64());
  RandomRestoreState(&saved);

  std::sort(together.begin(), together.end());
  std::sort(alone.begin(), alone.end());
  EXPECT_EQ(together, alone);
}

}  // namespace
