/*
 * Checks rhythm generators that divide time by fixed ratios: interference of two pulses,
 * polyrhythms, plain and toggled divisions, and Euclidean patterns. A test describes a generator,
 * sets parameters by index, asks for a rhythm of a given tick length and compares starts, lengths
 * and levels with exact numbers. A quarter note is 256 ticks, so triplet values are not whole and
 * much of the checking concerns where their rounding goes. The Euclidean tests also look at the
 * cell workspace directly and run the generator on two threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "music/generators/rhythm/DivisionRhythms.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

// Level codes that the expected tables use, highest first. They are compared exactly, so a level
// that is off by one counts as a different accent.
constexpr uint8_t S = 255, M = 254, W = 253;

TEST(SchillingerInterference, DefaultsThreeAgainstTwoSixteenths) {
  GeneratorRun run(DescribeSchillingerInterference);
  const PhraseNoteList& r = run.Rhythm(1024);
  EXPECT_EQ(r.Length(), 1024);
  // The starts are the multiples of 128 and of 192 below 1024, that is, pulses of two and three
  // sixteenths laid over each other. Where both meet, at 0, 384 and 768, the level is M; a start
  // hit by one pulse gets W.
  const std::vector<int32_t> starts = {0, 128, 192, 256, 384, 512, 576, 640, 768, 896, 960};
  const std::vector<int32_t> levels = {M, W, W, W, M, W, W, W, M, W, W};
  ASSERT_EQ(Starts(r), starts);
  for (int32_t i = 0; i < r.CountEvents(); i++) {
    EXPECT_EQ(r.EventAt(i).level, levels[size_t(i)]) << i;
    // An event lasts until the next start and the last one to the end of the list, so the rhythm
    // has no gaps.
    const int32_t end = i + 1 < r.CountEvents() ? starts[size_t(i) + 1] : 1024;
    EXPECT_EQ(r.EventAt(i).End(), end) << i;
  }
  // Every level on "No Event": nothing.
  run.Set(7, 0).Set(8, 0).Set(9, 0);
  EXPECT_EQ(run.Rhythm(1024).CountEvents(), 0);
}

TEST(SchillingerInterference, TripletGridStaysOnTheBeat) {
  GeneratorRun run(DescribeSchillingerInterference);
  run.Set(0, 1).Set(2, 1).Set(6, 7);  // every 1/16T pulse
  // A sixteenth triplet is 256 / 6 = 42.67 ticks. Rounding stays inside the beat and 256 is hit
  // exactly; adding 42 six times would reach only 252 and drift further with each beat.
  EXPECT_EQ(Starts(run.Rhythm(512)),
            (std::vector<int32_t>{0, 42, 85, 128, 170, 212, 256, 298, 341, 384, 426, 468}));
}

TEST(Polyrhythm, DefaultsOnOneBar) {
  GeneratorRun run(DescribePolyrhythm);
  const PhraseNoteList& r = run.Rhythm(1024);
  const std::vector<Ev> got = Events(r);
  ASSERT_EQ(got.size(), 4u);
  // Three parts of 1024 start at 0, 341 and 682, two parts at 0 and 512. The halves carry S, the
  // remaining thirds M, and the shared start at 0 appears once.
  const Ev want[] = {{0, 341, S}, {341, 171, M}, {512, 170, S}, {682, 342, M}};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(got[i].start, want[i].start);
    EXPECT_EQ(got[i].length, want[i].length);
    EXPECT_EQ(got[i].level, want[i].level);
  }
}

TEST(SimpleDivisions, QuarterTripletsSnapToTheBeat) {
  GeneratorRun run(DescribeSimpleDivisions);
  run.Set(0, 8);  // 1/4T
  const std::vector<Ev> got = Events(run.Rhythm(1024));
  // A quarter triplet is 170.67 ticks, so the third of each group takes 172 to make 170 + 170 +
  // 172 = 512. S returns on the fifth event, which means an accent every four events, not every
  // three.
  const Ev want[] = {{0, 170, S},   {170, 170, M}, {340, 172, M},
                     {512, 170, M}, {682, 170, S}, {852, 172, M}};
  ASSERT_EQ(got.size(), 6u);
  for (size_t i = 0; i < 6; i++) {
    EXPECT_EQ(got[i].start, want[i].start) << i;
    EXPECT_EQ(got[i].length, want[i].length) << i;
    EXPECT_EQ(got[i].level, want[i].level) << i;
  }
  EXPECT_EQ(run.Rhythm(1024).EventAt(0).flags, 0x800u);
}

TEST(SimpleDivisions, BarsFollowTheTimeSignature) {
  HarmonyContext context;
  // Three quarter beats make a bar of 3 x 256 = 768 ticks, the step expected below; a fixed
  // four-beat bar would give 1024.
  context.time_signature.beats = 3;
  context.time_signature.beat_unit = 4;
  GeneratorRun run(DescribeSimpleDivisions);
  run.Set(0, 19);  // 1 Bar
  const std::vector<Ev> got = Events(run.Rhythm(768 * 5, &context));
  ASSERT_EQ(got.size(), 5u);
  const uint8_t levels[] = {S, M, M, M, S};
  for (size_t i = 0; i < 5; i++) {
    EXPECT_EQ(got[i].start, int32_t(i) * 768);
    EXPECT_EQ(got[i].length, 768);
    EXPECT_EQ(got[i].level, levels[i]);
  }
  // "Strong Accent Every" 0: only the weak level.
  run.Set(3, 0);
  for (const Ev& e : Events(run.Rhythm(768 * 5, &context))) EXPECT_EQ(e.level, M);
}

TEST(ToggleDivisions, Table) {
  // The toggle is a set of bits. With 8 and 32 together, onsets shared by quarters and eighths
  // cancel: 0 and 256 go, 128 and 384 stay, and each still ends at the next beat after 128 ticks.
  // A length under one beat gives no events but keeps its length.
  struct Case {
    int32_t toggle;
    int32_t length;
    std::vector<int32_t> starts;
    std::vector<int32_t> lengths;
  } cases[] = {
      {8, 1024, {0, 256, 512, 768}, {256, 256, 256, 256}},
      {8 + 32, 512, {128, 384}, {128, 128}},  // the off-beat eighths
      {0, 1024, {0}, {1024}},                  // nothing set: one event over every beat
      {8, 200, {}, {}},                        // shorter than a beat
  };
  for (const Case& c : cases) {
    GeneratorRun run(DescribeToggleDivisions);
    run.Set(0, float(c.toggle));
    const PhraseNoteList& r = run.Rhythm(c.length);
    EXPECT_EQ(r.Length(), c.length);
    EXPECT_EQ(Starts(r), c.starts) << c.toggle;
    std::vector<int32_t> lengths;
    for (const Ev& e : Events(r)) lengths.push_back(e.length);
    EXPECT_EQ(lengths, c.lengths) << c.toggle;
  }
}

TEST(EuclideanRhythm, Table) {
  struct Case {
    // Three pulses in eight steps fall on steps 1, 4 and 7, so 128 ticks per step gives 128, 512
    // and 896. An offset of 1 moves them one step earlier, and mirroring turns step s into 7 - s.
    // A note count below 1 is a fraction of the steps: 0.5 of 16 is 8.
    float steps, notes, offset, mirror, division;
    std::vector<int32_t> starts;
  } cases[] = {
      {8, 3, 0, 0, 1, {128, 512, 896}},
      {8, 3, 1, 0, 1, {0, 384, 768}},
      {8, 3, 0, 1, 1, {0, 384, 768}},             // mirrored: steps 0, 3, 6
      {16, 8, 0, 0, 2, {64, 192, 320, 448, 576, 704, 832, 960}},
      {16, 0.5f, 0, 0, 2, {64, 192, 320, 448, 576, 704, 832, 960}},  // half the steps
      {4, 4, 0, 0, 3, {0, 170, 341, 512, 682, 853}},                  // 1/4T grid
  };
  for (const Case& c : cases) {
    GeneratorRun run(DescribeEuclideanRhythm);
    run.Set(0, c.steps).Set(1, c.notes).Set(2, c.offset).Set(3, c.mirror).Set(4, c.division);
    const PhraseNoteList& r = run.Rhythm(1024);
    EXPECT_EQ(Starts(r), c.starts) << c.steps << "/" << c.notes;
    for (int32_t i = 0; i < r.CountEvents(); i++) {
      EXPECT_EQ(r.EventAt(i).flags, 0x4010u);
      EXPECT_EQ(r.EventAt(i).note_index, 60);
    }
  }
}

TEST(EuclideanRhythm, BjorklundCells) {
  EuclidWorkspace w;
  EuclidSetup(&w, 8, 3);
  const int8_t want[] = {1, 2, 1, 1, 2, 1, 1, 2};
  ASSERT_EQ(w.cell_count, 8);
  for (int32_t i = 0; i < 8; i++) EXPECT_EQ(w.cells[i], want[i]) << i;
  // The pulse count runs from 0 to past the number of steps to reach both clamps. For 8 steps it
  // tries 0, 3, 6 and 9, which must give 1, 3, 6 and 8 pulses.
  for (int32_t steps = 1; steps <= kEuclidMaxCells; steps += 7) {
    for (int32_t pulses = 0; pulses <= steps + 2; pulses += 3) {
      // The same workspace is set up again each time, so cells left from a longer or fuller
      // pattern must not be counted.
      EuclidSetup(&w, steps, pulses);
      int32_t count = 0;
      for (int32_t i = 0; i < w.cell_count; i++) count += w.cells[i] == kEuclidPulse;
      EXPECT_EQ(w.cell_count, steps);
      EXPECT_EQ(count, std::clamp(pulses, 1, steps)) << steps << " " << pulses;
    }
  }
}

// Each run has its own pulse workspace: two threads agree with one.
TEST(EuclideanRhythm, TwoThreadsAgreeWithOne) {
  // The digest is overwritten in each of the 50 rounds and the last one is returned; the
  // repetition is there to keep both threads busy at the same time.
  auto digest = [](float steps, float notes) {
    GeneratorRun run(DescribeEuclideanRhythm);
    run.Set(0, steps).Set(1, notes).Set(4, 2);
    uint64_t h = 0;
    for (int32_t i = 0; i < 50; i++) h = ListDigest(run.Rhythm(16 * 1024));
    return h;
  };
  const uint64_t a1 = digest(13, 5), b1 = digest(32, 17);
  uint64_t a2 = 0, b2 = 0;
  std::thread ta([&] { a2 = digest(13, 5); });
  std::thread tb([&] { b2 = digest(32, 17); });
  // Both joins must come before the comparison, since the threads write their digests through
  // references to these locals.
  ta.join();
  tb.join();
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(b1, b2);
}

}  // namespace
