/*
 * Checks the numeric helpers for pitch, level, time, pitch bend, a bell-shaped window and the
 * weight of a tick in the bar. Known values are joined by the edges where a formula breaks down,
 * such as zero, negative, infinite or NaN input. The bell is tested as a function first, because
 * the table and lookup tests then use it as their reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "music/notes/MusicMath.h"

namespace {

TEST(MusicMath, Conversions) {
  EXPECT_FLOAT_EQ(NoteFromFrequency(440), 69);
  EXPECT_FLOAT_EQ(NoteFromFrequency(880), 81);
  // A logarithm has no usable value for these inputs, so they give note 0.
  EXPECT_EQ(NoteFromFrequency(0), 0);
  EXPECT_EQ(NoteFromFrequency(-5), 0);
  EXPECT_EQ(NoteFromFrequency(NAN), 0);
  EXPECT_FLOAT_EQ(FrequencyFromNote(81), 880);
  EXPECT_FLOAT_EQ(FrequencyFromNote(69), 440);
  EXPECT_NEAR(FrequencyFromNote(60), 261.6256f, 0.001f);
  EXPECT_FLOAT_EQ(FrequencyRatioInOctaves(880, 220), 2);
  EXPECT_FLOAT_EQ(ScaleByOctaves(-1, 440), 220);
  // 2 x 2^0.5 = 2.828427.
  EXPECT_FLOAT_EQ(ScaleByOctaves(0.5f, 2), 2.828427f);

  EXPECT_FLOAT_EQ(GainToDecibels(1, -96), 0);
  EXPECT_FLOAT_EQ(GainToDecibels(0, -96), -96);
  EXPECT_FLOAT_EQ(GainToDecibels(-1, -96), -96);
  EXPECT_NEAR(GainToDecibels(0.5f, -96), -6.0206f, 1e-4f);
  // At or below the floor the gain is exactly 0, not the small value the formula would give.
  EXPECT_FLOAT_EQ(DecibelsToGain(-120, -96), 0);
  EXPECT_FLOAT_EQ(DecibelsToGain(-96, -96), 0);
  EXPECT_FLOAT_EQ(DecibelsToGain(0, -96), 1);
  EXPECT_NEAR(DecibelsToGain(-6.0206f, -96), 0.5f, 1e-5f);

  EXPECT_FLOAT_EQ(BeatsToMilliseconds(1, 120), 500);
  EXPECT_FLOAT_EQ(BeatsToMilliseconds(4, 60), 4000);
  // 120 beats a minute: 512 ticks a second.
  EXPECT_NEAR(TicksPerTimeUnit(1000, 120), 0.512f, 1e-6f);
  // The fraction is dropped: at 1000 units a second, 0.512 ticks become 0.
  EXPECT_EQ(WholeTicksPerTimeUnit(1, 120), 512);
  EXPECT_EQ(WholeTicksPerTimeUnit(1000, 120), 0);
  EXPECT_EQ(WholeTicksPerTimeUnit(0, 120), INT32_MAX);  // held in range, not undefined
}

// The halves have different divisors so that both ends reach full scale: 4096 gives -4096 / 8192 =
// -0.5, while 16383 gives 8191 / 8191 = 1. For 40960 the difference 32768 gives the result of a
// signed 16-bit value, -32768 / 8192 = -4.
TEST(MusicMath, PitchBend) {
  struct Case {
    int32_t value;
    float result;
  };
  const Case cases[] = {
      {0, -1.0f},    {8192, 0.0f}, {16383, 1.0f}, {4096, -0.5f}, {12287, 4095.0f / 8191.0f},
      {40960, -4.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(PitchBendToFloat(c.value), c.result) << c.value;
}

TEST(MusicMath, SincBell) {
  EXPECT_EQ(SincBell(0), 1.0f);
  EXPECT_NEAR(SincBell(1), 0.0f, 1e-6f);
  EXPECT_NEAR(SincBell(-1), 0.0f, 1e-6f);
  EXPECT_EQ(SincBell(1.5f), 0.0f);
  EXPECT_EQ(SincBell(-2), 0.0f);
  EXPECT_FLOAT_EQ(SincBell(0.5f), SincBell(-0.5f));
  EXPECT_GT(SincBell(0.25f), SincBell(0.5f));

  float* table = nullptr;
  ASSERT_EQ(MakeSincBellTable(&table, 8), kOk);
  // A table of 8 has 9 readable entries spaced 2 / 8 = 0.25 apart. The extra one repeats the
  // first, which is why the list ends in -1 and not 1.
  const float xs[] = {-1, -0.75f, -0.5f, -0.25f, 0, 0.25f, 0.5f, 0.75f, -1};
  for (int i = 0; i <= 8; i++) EXPECT_FLOAT_EQ(table[i], SincBell(xs[i])) << i;
  // The caller owns the table and must free it with delete[].
  delete[] table;

  // Fewer than two entries have no spacing.
  for (int32_t n : {1, 0, -4}) {
    // A start value other than null shows that a refusal clears the pointer; it is never
    // dereferenced.
    table = reinterpret_cast<float*>(0x1);
    EXPECT_EQ(MakeSincBellTable(&table, n), kBadArgument);
    EXPECT_EQ(table, nullptr);
  }
}

TEST(MusicMath, SharedSincBellTable) {
  const float* t = SharedSincBellTable();
  EXPECT_EQ(t[8192], 1.0f);
  EXPECT_EQ(t[0], t[kSharedSincBellEntries - 1]);
  EXPECT_FLOAT_EQ(SincBellLookup(0), 1.0f);
  // The index is (x + 1) x 8192, so 0.5 reads entry 12288.
  EXPECT_FLOAT_EQ(SincBellLookup(0.5f), SincBell(0.5f));
  EXPECT_FLOAT_EQ(SincBellLookup(-1), t[0]);
  EXPECT_FLOAT_EQ(SincBellLookup(1), t[16384]);
  // Outside -1 .. 1 the lookup stays at the ends of the table.
  for (float x : {1.5f, -7.0f, 1e30f, -INFINITY, INFINITY, NAN})
    EXPECT_NEAR(SincBellLookup(x), 0.0f, 1e-6f) << x;
}

TEST(MusicMath, SharedTableIsBuiltOnceAcrossThreads) {
  // Sized before the threads start, so each one writes its own element without a lock; the joins
  // come before the reads.
  std::vector<const float*> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++) threads.emplace_back([&seen, i] { seen[i] = SharedSincBellTable(); });
  for (auto& t : threads) t.join();
  for (const float* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace

// The weight is the largest power of two that divides the tick, at most 1024: 384 = 3 x 128 gives
// 128, and 3 gives 0. With alternate set, the first of each two such positions counts double: 256
// gives 512, 768 = 3 x 256 stays at 256, and 1280 = 5 x 256 gives 512 again.
TEST(MusicMath, MetricWeight) {
  struct Case {
    int32_t tick;
    bool alternate;
    int32_t weight;
  };
  const Case cases[] = {
      {0, false, 1024},   {0, true, 1024},    {256, false, 256}, {256, true, 512},
      {512, false, 512},  {512, true, 1024},  {768, true, 256},  {1024, false, 1024},
      {384, false, 128},  {128, true, 256},   {384, true, 128},  {64, true, 128},
      {32, false, 32},    {16, true, 32},     {8, false, 8},     {3, false, 0},
      {3, true, 0},       {1280, true, 512},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MetricWeight(c.tick, c.alternate), c.weight) << c.tick << " " << c.alternate;
}
