#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "music/library/progressions/detail/ProgressionPicks.h"

TEST(ProgressionPicks, RandomTies) {
  RandomState random{42, 4242};
  // Ties among the highest are broken at random; each entry is picked once,
  // then 0 comes back with nothing marked.
  std::vector<float> v = {1, 5, 5, 2};
  std::vector<int32_t> picked;
  for (int i = 0; i < 4; i++) picked.push_back(PickHighestWithRandomTie(v.data(), 4, &random));
  EXPECT_TRUE((picked[0] == 1 && picked[1] == 2) || (picked[0] == 2 && picked[1] == 1));
  EXPECT_EQ(picked[2], 3);
  EXPECT_EQ(picked[3], 0);
  EXPECT_EQ(v, (std::vector<float>{-1000, -1000, -1000, -1000}));
  EXPECT_EQ(PickHighestWithRandomTie(v.data(), 4, &random), 0);

  std::vector<float> w = {3, 1, 1, 200};
  int32_t first = PickLowestWithRandomTie(w.data(), 4, &random);
  int32_t second = PickLowestWithRandomTie(w.data(), 4, &random);
  EXPECT_EQ(first + second, 3);
  EXPECT_EQ(PickLowestWithRandomTie(w.data(), 4, &random), 0);
  EXPECT_EQ(w[0], 1000);
  // 200 is no candidate: nothing is left, nothing marked.
  EXPECT_EQ(PickLowestWithRandomTie(w.data(), 4, &random), 0);
  EXPECT_EQ(w[3], 200);

  // Both tied entries come up over many seeds.
  int ones = 0;
  for (uint64_t seed = 1; seed <= 64; seed++) {
    RandomState s{seed, seed * 7919};
    std::vector<float> tie = {2, 2};
    ones += PickHighestWithRandomTie(tie.data(), 2, &s);
  }
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, 64);
}

TEST(ProgressionPicks, FirstOfEquals) {
  struct Case {
    std::vector<float> values;
    int32_t highest, lowest;
  };
  const Case cases[] = {
      {{1, 5, 5, 2}, 1, 0},
      // Only above -100 / below 100 count.
      {{-100, -500}, -1, 1},
      {{100, 500}, 1, -1},
      {{-100, 100}, 1, 0},
      {{}, -1, -1},
  };
  for (const Case& c : cases) {
    std::vector<float> h = c.values, l = c.values;
    EXPECT_EQ(PickHighest(h.data(), int32_t(h.size())), c.highest);
    EXPECT_EQ(PickLowest(l.data(), int32_t(l.size())), c.lowest);
    if (c.highest >= 0) {
      EXPECT_EQ(h[size_t(c.highest)], -1000);
    }
    if (c.lowest >= 0) {
      EXPECT_EQ(l[size_t(c.lowest)], 1000);
    }
  }
}

TEST(ProgressionPicks, TopScores) {
  RandomState random{7, 77};
  const float bases[] = {3, 1, 2};
  const float no_spread[] = {0, 0, 0};
  struct Case {
    int32_t count;
    bool first_forced, sort;
    std::vector<int32_t> out;
  };
  // Scores 3 1 2 3 1 over five entries.
  const Case cases[] = {
      {3, false, false, {0, 3, 2}},
      {3, false, true, {0, 2, 3}},
      {2, true, false, {0, 3}},
      {9, false, true, {0, 1, 2, 3, 4}},  // capped at n
  };
  for (const Case& c : cases) {
    std::vector<int32_t> out(c.out.size(), -7);
    PickTopScores(out.data(), c.count, 5, 3, bases, no_spread, c.first_forced, c.sort, &random);
    EXPECT_EQ(out, c.out) << c.count;
  }
  // A spread adds up to itself: base 0 spread 10 never beats base 20.
  const float mixed_bases[] = {0, 20};
  const float mixed_spreads[] = {10, 0};
  int32_t out[1];
  PickTopScores(out, 1, 2, 2, mixed_bases, mixed_spreads, false, false, &random);
  EXPECT_EQ(out[0], 1);
}
