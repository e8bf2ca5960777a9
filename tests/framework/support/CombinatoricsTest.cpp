/*
 * Checks counting, ranking and random choice against values worked by hand and by round trips
 * between rank and arrangement. Some calls set up state that later ones rely on:
 * SetCombinationSize fixes the size that the rank functions work with, and the random functions
 * draw from one global state. The ranked arrays hold their elements from index 1, with slot 0 as
 * an extra, while PermutationAtRank and the random choices fill from index 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "framework/support/Combinatorics.h"
#include "framework/support/Random.h"

TEST(Combinatorics, Binomial) {
  struct Case {
    int32_t n, k, value;
  };
  // A k outside 0..n counts as 0 ways. C(33, 16) still fits in 32 bits, but C(40, 20) is about
  // 137.8 billion, so the result stops at the largest int32_t.
  const Case cases[] = {
      {5, 2, 10},
      {5, 6, 0},
      {5, -1, 0},
      {4, 4, 1},
      {0, 0, 1},
      {10, 3, 120},
      {10, 7, 120},
      {33, 16, 1166803110},
      {40, 20, 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(Binomial(c.n, c.k), c.value) << c.n << " " << c.k;
}

TEST(Combinatorics, Factorials) {
  int32_t* scratch = BuildFactorialTable(14);
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(scratch[14], 0);
  EXPECT_EQ(Factorial(0), 1);
  EXPECT_EQ(Factorial(5), 120);
  EXPECT_EQ(Factorial(12), 479001600);
  EXPECT_EQ(Factorial(13), 479001600);  // capped at 12!
  // The shorter table ends before 6, so the next call must get 720 without reading past it.
  BuildFactorialTable(3);
  EXPECT_EQ(Factorial(6), 720);  // beyond a small table, still right
}

TEST(Combinatorics, CombinationRanks) {
  SetCombinationSize(2, 4);
  // Ranks follow dictionary order: ranks 0 to 2 start with 1, then come {2, 3} at 3, {2, 4} at 4
  // and {3, 4} at 5.
  const int32_t expected[6][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  for (int32_t rank = 0; rank < 6; ++rank) {
    // The -7 marks slot 0: CombinationFromRank must leave it alone, whereas CombinationRank sets
    // it to 0.
    int32_t c[3] = {-7, 0, 0};
    CombinationFromRank(rank, c);
    EXPECT_EQ(c[0], -7);
    EXPECT_EQ(c[1], expected[rank][0]) << rank;
    EXPECT_EQ(c[2], expected[rank][1]) << rank;
    int32_t back = -1;
    CombinationRank(c, &back);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(back, rank);
  }
  // A rank past the last gives the last combination instead of running away.
  int32_t c[3];
  CombinationFromRank(99, c);
  EXPECT_EQ(c[1], 3);
  EXPECT_EQ(c[2], 4);
}

TEST(Combinatorics, NextCombinationWalksAll) {
  SetCombinationSize(3, 6);
  int32_t c[4] = {0, 1, 2, 3};
  int32_t more = 1;
  int32_t rank = 0;
  // Starts at 1 for the combination already in c; the walk must reach C(6, 3) = 20, each step
  // raising the rank by one.
  int count = 1;
  while (true) {
    int32_t r;
    CombinationRank(c, &r);
    EXPECT_EQ(r, rank);
    NextCombination(c, &more);
    if (!more) break;
    ++rank;
    ++count;
  }
  EXPECT_EQ(count, 20);
  EXPECT_EQ(c[1], 4);  // the last one is left as it was
  EXPECT_EQ(c[2], 5);
  EXPECT_EQ(c[3], 6);
}

TEST(Combinatorics, PermutationRanks) {
  BuildFactorialTable(4);
  int32_t p[4];
  PermutationFromRank(3, 0, p);
  EXPECT_EQ(std::vector<int32_t>(p + 1, p + 4), (std::vector<int32_t>{1, 2, 3}));
  // Rank 5 is 3! - 1, the last order of three elements.
  PermutationFromRank(3, 5, p);
  EXPECT_EQ(std::vector<int32_t>(p + 1, p + 4), (std::vector<int32_t>{3, 2, 1}));

  // Every rank of 4 elements round-trips and NextPermutation walks them in order.
  int32_t walk[5] = {9, 1, 2, 3, 4};
  int32_t more = 1;
  for (int32_t rank = 0; rank < 24; ++rank) {
    int32_t q[5];
    PermutationFromRank(4, rank, q);
    EXPECT_TRUE(std::equal(q + 1, q + 5, walk + 1)) << rank;
    EXPECT_EQ(PermutationRank(4, q), rank);
    NextPermutation(4, walk, &more);
    EXPECT_EQ(walk[0], 0);
    // At rank 23, the last of 4! = 24, there is no successor: more becomes 0 and the walk stays at
    // 4, 3, 2, 1.
    EXPECT_EQ(more, rank < 23 ? 1 : 0) << rank;
  }
  EXPECT_EQ(std::vector<int32_t>(walk + 1, walk + 5), (std::vector<int32_t>{4, 3, 2, 1}));
  EXPECT_EQ(PermutationRank(0, walk), 0);
}

TEST(Combinatorics, PermutationAtRankAndFraction) {
  int32_t out[4] = {-1, -1, -1, -1};
  PermutationAtRank(out, 3, 0);  // rank 0 writes nothing
  EXPECT_EQ(out[0], -1);
  // Rank 3 = 1 * 2! + 1 * 1!: take the second of {1, 2, 3}, which is 2, then the second of {1, 3},
  // which is 3, and 1 is left.
  PermutationAtRank(out, 3, 3);
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{2, 3, 1}));
  PermutationAtFraction(out, 3, 0.5);  // rank 3 of 6
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{2, 3, 1}));
  // 0.99 * 6 = 5.94 is cut to 5, the last rank.
  PermutationAtFraction(out, 3, 0.99);  // rank 5
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{3, 2, 1}));
  int32_t untouched[4] = {7, 7, 7, 7};
  // Fraction 0 means rank 0, which leaves the output as it was.
  PermutationAtFraction(untouched, 3, 0);
  EXPECT_EQ(untouched[0], 7);
}

TEST(Combinatorics, RandomCombination) {
  RandomState saved;
  // The generator is global, so its state is put back at the end to keep this test from changing
  // the numbers others draw.
  RandomSaveState(&saved);
  const int32_t source[6] = {10, 20, 30, 40, 50, 60};
  for (bool shuffle : {false, true}) {
    int unsorted = 0;
    for (int i = 0; i < 50; ++i) {
      int32_t dest[4];
      RandomCombination(source, 6, 3, dest, shuffle);
      // The end mark follows the chosen values, so dest needs one slot more than the number asked
      // for.
      EXPECT_EQ(dest[3], 0xffff);
      // A set drops duplicates, so a size of 3 proves that no element was taken twice.
      std::set<int32_t> seen(dest, dest + 3);
      EXPECT_EQ(seen.size(), 3u);
      for (int32_t v : seen) EXPECT_TRUE(v % 10 == 0 && v >= 10 && v <= 60) << v;
      // Unshuffled choices keep the source's ascending order. A fair shuffle of three leaves them
      // sorted one time in six, so fifty sorted results in a row are practically ruled out.
      if (!std::is_sorted(dest, dest + 3)) ++unsorted;
    }
    if (shuffle)
      EXPECT_GT(unsorted, 0);
    else
      EXPECT_EQ(unsorted, 0);
  }
  // From the same global state the same choice comes out.
  RandomRestoreState(&saved);
  int32_t a[4], b[4];
  RandomCombination(source, 6, 3, a, true);
  RandomRestoreState(&saved);
  RandomCombination(source, 6, 3, b, true);
  EXPECT_TRUE(std::equal(a, a + 4, b));

  int32_t refused[2] = {5, 5};
  // Seven out of six cannot be chosen, and dest must stay untouched; it has room for just two
  // values.
  RandomCombination(source, 6, 7, refused, false);
  EXPECT_EQ(refused[0], 5);
  RandomRestoreState(&saved);
}

TEST(Combinatorics, RandomCombinationExcluding) {
  RandomState saved;
  RandomSaveState(&saved);
  const int32_t excluded[] = {1, 3, 4};
  for (int i = 0; i < 50; ++i) {
    int32_t dest[4];
    int32_t count = -1;
    // With a null source the chosen values are the indices 0 to 4 themselves.
    RandomCombinationExcluding(2, nullptr, 5, dest, &count, excluded, 3);  // left: 0 and 2
    EXPECT_EQ(count, 2);
    EXPECT_EQ(dest[0], 0);
    EXPECT_EQ(dest[1], 2);
    EXPECT_EQ(dest[2], 0xffff);
  }
  // Asking for more than remain takes what remains.
  int32_t dest[6];
  int32_t count = -1;
  RandomCombinationExcluding(4, nullptr, 5, dest, &count, excluded, 3);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(dest[2], 0xffff);
  RandomRestoreState(&saved);
}

TEST(Combinatorics, SmallHelpers) {
  const int32_t values[] = {4, 2, 9, 2, 7};
  int32_t minimum = 0, indices[5], count = 0;
  EXPECT_EQ(FindMinimum(values, 5, &minimum, indices, &count), 2);
  EXPECT_EQ(minimum, 2);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(indices[0], 1);
  EXPECT_EQ(indices[1], 3);
  const int32_t large[] = {2000000000};
  // 2000000000 lies above the ceiling of 1000000000, so the ceiling comes back as the minimum and
  // no index matches. The count pointer may be null.
  EXPECT_EQ(FindMinimum(large, 1, &minimum, indices, nullptr), 0);
  EXPECT_EQ(minimum, 1000000000);

  EXPECT_EQ(IntPower(3, 4), 81);
  EXPECT_EQ(IntPower(7, 0), 1);
  EXPECT_EQ(IntPower(2, -1), 0);
  EXPECT_EQ(IntPower(-2, 3), -8);

  uint8_t digits[3];
  // Lowest digit first: 5 = 2 + 1 * 3 + 0 * 9.
  ToBase3Digits(5, digits, 3);
  EXPECT_EQ(digits[0], 2);
  EXPECT_EQ(digits[1], 1);
  EXPECT_EQ(digits[2], 0);
  ToBase3Digits(20, digits, 2);  // 20 = 2 + 3 * 6: the top takes the rest
  EXPECT_EQ(digits[0], 2);
  EXPECT_EQ(digits[1], 6);
}

TEST(Combinatorics, PrintCombination) {
  const int32_t values[] = {0, 4, 7, 9};
  testing::internal::CaptureStdout();
  // Printing starts at index 1, so the 0 in front does not appear.
  PrintCombination(3, values);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[4,7,9]");
  testing::internal::CaptureStdout();
  PrintCombination(1, values);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[4]");
}
