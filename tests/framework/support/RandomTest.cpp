/*
 * Checks the random generator and the helpers built on it: fixed sequences, half-open ranges,
 * seeding, index picking and shuffling. Tests that need repeatable draws pass their own
 * RandomState. Those that expect fixed values from the global sequence set it to kGlobalStart
 * first, under a fixture that puts the old state back afterwards. The order of draws matters
 * throughout, since each one moves the state on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "framework/app/PClock.h"
#include "framework/support/Random.h"
#include "framework/support/TArray.h"

namespace {

const RandomState kGlobalStart = {0x2001dec171800abcULL, 0x1969feb24feb6030ULL};

// A state whose next output has all 31 low bits set: the draw that rounds to
// exactly 1.0 in single precision.
const RandomState kTopDraw = {0xf03fffe07fffc000ULL, 0};

// Restores the global state after a test that draws from it.
class GlobalRandom : public ::testing::Test {
 protected:
  void SetUp() override { RandomSaveState(&fSaved); }
  void TearDown() override { RandomRestoreState(&fSaved); }
  RandomState fSaved;
};

TEST(Random, KnownSequence) {
  // Outputs of xorshift128+ (23, 17, 26) from the state (1, 2).
  RandomState state = {1, 2};
  // The first value by hand: 1 ^ (1 << 23) is 0x800001; xored with 2 and with its own shift by 17,
  // 0x40, it gives the new s1, 0x800043; adding the old s1, 2, gives 0x800045.
  const uint32_t expected[] = {0x800045, 0x2000104, 0x20010c3, 0x2103045};
  for (uint32_t e : expected) EXPECT_EQ(RandomUInt32(&state), e);
}

TEST(Random, SameSeedSameSequence) {
  RandomState a = {0x1234, 0x5678};
  RandomState b = a;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(RandomFloat(&a), RandomFloat(&b)) << i;
    // The state may come last or first; both argument orders must draw alike.
    ASSERT_EQ(RandomIntRange(3, 17, &a), RandomIntRange(&b, 3, 17)) << i;
  }
  EXPECT_EQ(a.s0, b.s0);
  EXPECT_EQ(a.s1, b.s1);
}

TEST(Random, UInt64IsTwoUInt32Draws) {
  RandomState a = {0xdeadbeef, 0xfeedface};
  RandomState b = a;
  uint64_t wide = RandomNext(&a);
  // The first draw is the high half. The two draws need separate statements, because the operands
  // of | have no fixed order of evaluation.
  uint64_t high = RandomUInt32(&b);
  uint64_t low = RandomUInt32(&b);
  EXPECT_EQ(wide, high << 32 | low);
}

TEST_F(GlobalRandom, GlobalSequenceStartsFixed) {
  RandomRestoreState(&kGlobalStart);
  EXPECT_EQ(RandomUInt32(), 0x0562320fu);
  // The wide draw uses up two 32-bit outputs, 0x48a36316 and 0x26ef3bae, so the next one is
  // 0x34ab03a9. Drawing from the copy leaves the global state where it was.
  EXPECT_EQ(RandomUInt64(), 0x48a3631626ef3baeULL);
  RandomState copy;
  RandomCopyState(&copy, nullptr);  // null source: the global state
  EXPECT_EQ(RandomUInt32(&copy), 0x34ab03a9u);
  EXPECT_EQ(RandomUInt32(), 0x34ab03a9u);
}

TEST_F(GlobalRandom, SaveAndRestore) {
  RandomState saved;
  RandomSaveState(&saved);
  uint32_t first = RandomUInt32();
  RandomRestoreState(&saved);
  EXPECT_EQ(RandomUInt32(), first);
  RandomSaveState(nullptr);
  RandomRestoreState(nullptr);
  RandomCopyState(nullptr, &saved);
}

TEST(Random, TopDrawStaysBelowOne) {
  RandomState raw = kTopDraw;
  EXPECT_EQ(RandomUInt32(&raw) & 0x7fffffff, 0x7fffffffu);

  RandomState state = kTopDraw;
  float draw = RandomFloat(&state);
  EXPECT_LT(draw, 1.0f);
  EXPECT_GT(draw, 0.9999f);
  // The clamp changes that one value only: the state moves on as before.
  EXPECT_EQ(state.s0, raw.s0);
  EXPECT_EQ(state.s1, raw.s1);

  // The result must be n - 1, never n. 1 << 24 is the strictest case: a draw one float step lower,
  // scaled by n, would truncate to n - 2.
  for (int32_t n : {1, 2, 3, 10, 100, 1000, 65536, 1 << 24}) {
    RandomState s = kTopDraw;
    EXPECT_EQ(RandomIntRange(0, n, &s), n - 1) << n;
  }
  RandomState s = kTopDraw;
  EXPECT_EQ(RandomIntRange(1000000, 1000001, &s), 1000000);  // the sum rounds up to b
  s = kTopDraw;
  EXPECT_LT(RandomFloatRange(0, 10, &s), 10.0f);
}

TEST(Random, DrawsStayInRange) {
  RandomState state = {42, 4242};
  std::map<int32_t, int> counts;
  for (int i = 0; i < 20000; ++i) {
    float f = RandomFloat(&state);
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    int32_t v = RandomIntRange(-5, 5, &state);
    ASSERT_GE(v, -5);
    ASSERT_LT(v, 5);
    ++counts[v];
    // The spread is the fraction times half the range: 0.5 * 8 / 2 = 2 on each side of 5.
    float around = RandomAround(&state, 5, 0.5f, 0, 8);
    ASSERT_GE(around, 3.0f);
    ASSERT_LE(around, 7.0f);
  }
  // Truncation towards zero folds (-1, 1) onto 0, which comes up about twice
  // as often as its neighbours.
  EXPECT_GT(counts[0], counts[1] * 3 / 2);
  // Of the ten units in the range two fold onto 0, so 20000 draws give about 4000 zeros against
  // 2000 for a neighbour.
  EXPECT_GT(counts[0], counts[-1] * 3 / 2);
}

TEST(Random, AroundIsKeptWithinLimits) {
  RandomState state = {7, 8};
  for (int i = 0; i < 1000; ++i) {
    float v = RandomAround(&state, 9, 1, 0, 10);  // centre near the top: 4..14
    ASSERT_GE(v, 4.0f);
    ASSERT_LE(v, 10.0f);
  }
}

TEST_F(GlobalRandom, SeedFromClock) {
  PVirtualClock clock;
  PScopedClock scoped(&clock);
  RandomRestoreState(&kGlobalStart);
  RandomState seed;
  RandomSeed(&seed);
  uint64_t now = uint64_t(PVirtualClock::kDefaultStart);
  constexpr uint64_t kMask = 0xffffffffffffULL;
  // Seeding takes four 32-bit draws, two for each word with the first as the high half, adds the
  // clock's time and keeps 48 bits. The draws are those that follow kGlobalStart, hence the
  // restore above.
  EXPECT_EQ(seed.s0, (now + 0x0562320f48a36316ULL) & kMask);
  EXPECT_EQ(seed.s1, (now + 0x26ef3bae34ab03a9ULL) & kMask);
}

TEST(Random, PickIndex) {
  struct Case {
    int32_t n;
    float x;
    int32_t index;
  };
  const Case cases[] = {
      {4, -0.1f, 0},   {4, std::nanf(""), 0}, {4, 0.0f, 0},   {4, 0.26f, 1},
      {4, 0.75f, 3},   {4, 0.99f, 3},         {4, 0.995f, 3}, {10, 0.995f, 9},
      {10, 0.989f, 9}, {3, 0.5f, 1},          {1, 0.5f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PickIndex(c.n, c.x), c.index) << c.n << " " << c.x;
}

TEST(Random, ArgMaxFloat) {
  struct Case {
    std::vector<float> values;
    int32_t index;
  };
  // The best value starts at -1 and only a greater one replaces it. So -1.0 is not chosen, -0.5
  // is, and the first of two equal maxima wins.
  const Case cases[] = {
      {{-2.0f, -1.0f, -1.5f}, -1}, {{3.0f, 5.0f, 5.0f}, 1}, {{}, -1},
      {{-0.5f}, 0},                {{0.0f, -3.0f, 0.25f}, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ArgMaxFloat(int32_t(c.values.size()), c.values.data()), c.index);
  EXPECT_EQ(ArgMaxFloat(-1, nullptr), -1);
  EXPECT_EQ(PickIndex(10, 0.5f), 5);
}

TEST(Random, ShuffleIndicesMovesEveryItem) {
  for (int32_t n : {1, 2, 3, 7, 32}) {
    for (uint64_t seed = 1; seed <= 20; seed++) {
      RandomState state{seed * 0x9E3779B97F4A7C15ULL, seed + 17};
      TArray<int32_t> items;
      for (int32_t i = 0; i < n; i++) items.Append(i);
      ShuffleIndices(items, &state);
      ASSERT_EQ(items.CountItems(), n);
      std::vector<int32_t> sorted(items.Items(), items.Items() + n);
      std::sort(sorted.begin(), sorted.end());
      for (int32_t i = 0; i < n; i++) EXPECT_EQ(sorted[size_t(i)], i);
      // Two items must swap for each of the seeds; a lone item has nowhere to go.
      if (n == 2) {
        EXPECT_EQ(items[0], 1);
      }
      if (n == 1) {
        EXPECT_EQ(items[0], 0);
      }
    }
  }
  // Same seed, same order; the global generator also gives a permutation.
  RandomState a{5, 6};
  RandomState b{5, 6};
  TArray<int32_t> x;
  TArray<int32_t> y;
  for (int32_t i = 0; i < 9; i++) {
    x.Append(i);
    y.Append(i);
  }
  ShuffleIndices(x, &a);
  ShuffleIndices(y, &b);
  for (int32_t i = 0; i < 9; i++) EXPECT_EQ(x[i], y[i]);
  ShuffleIndices(x);
  std::vector<int32_t> sorted(x.Items(), x.Items() + 9);
  std::sort(sorted.begin(), sorted.end());
  for (int32_t i = 0; i < 9; i++) EXPECT_EQ(sorted[size_t(i)], i);
}

TEST(Random, PickTopIndicesAndFill) {
  std::vector<float> values = {0.5f, 3.0f, -2.0f, 3.0f, 1.0f};
  int32_t out[5] = {-7, -7, -7, -7, -7};
  // Each pick is overwritten with -1000 so that the next pass finds the next largest; the caller's
  // values are therefore changed. Ties go to the lower index, and slots of out beyond the returned
  // count stay untouched.
  EXPECT_EQ(PickTopIndices(5, values.data(), 3, out), 3);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(out[2], 4);
  EXPECT_EQ(out[3], -7);
  EXPECT_EQ(values[1], -1000.0f);
  // Values of -1 and below are never chosen.
  EXPECT_EQ(PickTopIndices(5, values.data(), 9, out), 1);
  EXPECT_EQ(out[0], 0);

  RandomState a{11, 12};
  RandomState b{11, 12};
  float filled[4];
  FillRandomFloats(4, filled, 10.0f, 2.0f, &a);
  for (float v : filled) {
    const float draw = RandomFloat(&b);
    EXPECT_EQ(v, 10.0f + 2.0f * draw);
    EXPECT_GE(v, 10.0f);
    EXPECT_LT(v, 12.0f);
  }
}

}  // namespace
