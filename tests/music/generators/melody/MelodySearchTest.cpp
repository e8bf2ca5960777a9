/*
 * Runs the melody search on small lists of note records and reads back the pitches that each
 * record tried. The Search helper turns a motion mask into up and down intervals, lets Solve work
 * on the records in place with a C major scale and a seeded random state, and returns records and
 * search together. Results that depend on the draw are checked over a run of seeds; where a seed
 * may find no path it is skipped, and a counter then proves that the case was reached. Two tests
 * call BuildNextPitches directly to see the candidate list before a choice is made from it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "music/generators/melody/MelodyGenerator.h"
#include "music/generators/melody/MelodySearch.h"
#include "music/library/scales/Scale.h"

namespace {

// With fixed set, the values are exact pitches: 60 means that one note, not a C in some other
// octave. Several values are alternatives for the same record, as in {67, 62}.
MelodyNoteCandidates Fixed(std::initializer_list<int32_t> pitches) {
  MelodyNoteCandidates r;
  r.fixed = 1;
  for (int32_t p : pitches) r.AddAllowed(p);
  return r;
}

// Leaves fixed at its default, so the values are pitch classes from 0 to 11, each standing for
// that note in whichever octave the intervals and the range let through.
MelodyNoteCandidates Classes(std::initializer_list<int32_t> classes) {
  MelodyNoteCandidates r;
  for (int32_t c : classes) r.AddAllowed(c);
  return r;
}

MelodyNoteCandidates CMajorClasses() {
  return Classes({0, 2, 4, 5, 7, 9, 11});
}

struct Searched {
  bool found;
  std::vector<MelodyNoteCandidates> records;
  MelodySearch search;
};

// Takes the records by value and moves them into the result, so a caller can pass the same list
// twice and start afresh. Solve leaves its tries in out.records, where the tests read them. Both
// words of the random state come from the seed alone, so equal arguments give an equal path.
Searched Search(std::vector<MelodyNoteCandidates> records, int32_t rule, int32_t low, int32_t high,
                uint64_t seed = 7, int32_t motion = kMelodyAllMotion, float proportion = 0.7f,
                float expected = 0.0f) {
  Searched out{false, std::move(records), {}};
  std::vector<int32_t> up, down;
  MelodyIntervals(motion, &up, &down);
  Scale major;
  major.SetToMajor();
  RandomState state{seed * 0x9E3779B97F4A7C15ull, (seed + 1) * 0xC2B2AE3D27D4EB4Full};
  out.found = out.search.Solve(out.records.data(), int32_t(out.records.size()), 0, rule, proportion,
                               up, down, 0.0f, low, high, expected, &major, &state, true);
  return out;
}

TEST(MelodySearch, TwoFixedRecordsInARowTakeTheirPitchWithoutIntervals) {
  // No interval reaches 71 from 60, yet the second fixed record takes it.
  const Searched s =
      Search({Fixed({60}), Fixed({71}), CMajorClasses()}, 4, 40, 90, 7, 0x2 | 0x2000);
  ASSERT_TRUE(s.records[1].HasPitch());
  EXPECT_EQ(s.records[0].LastTried(), 60);
  EXPECT_EQ(s.records[1].LastTried(), 71);
}

TEST(MelodySearch, AfterALeapUpRuleZeroRetriesThePreviousNote) {
  // From 67 (a fifth up) the only C is 60: nothing within a minor third
  // below, so 67 fails and 62 is taken instead.
  int32_t retried = 0;
  for (uint64_t seed = 1; seed <= 40; seed++) {
    // The range 55 to 70 leaves 60 as the only C. A seed that draws 62 first gets there at once;
    // one that draws 67 must come back, because rule 0 then reaches down no further than 64.
    const Searched s = Search({Fixed({60}), Fixed({67, 62}), Classes({0})}, 0, 55, 70, seed);
    if (!s.found) continue;
    EXPECT_EQ(s.records[1].LastTried(), 62) << seed;
    EXPECT_EQ(s.records[2].LastTried(), 60) << seed;
    // Tries are stored from index 1, so with a count of 2 tried[1] is the first draw and LastTried
    // the second. These are the seeds that stepped back.
    if (s.records[1].tried_count == 2 && s.records[1].tried[1] == 67) retried++;
  }
  EXPECT_GT(retried, 0);
}

TEST(MelodySearch, AfterLeapRules) {
  // A leap up of a fifth (60 to 67); what each rule lets the next note be.
  struct {
    int32_t rule;
    bool (*fits)(int32_t p);
  } rows[] = {
      {0, [](int32_t p) { return p >= 64 && p < 67; }},  // the nearest step below
      {1, [](int32_t p) { return p != 67 && std::abs(p - 67) <= 2; }},
      {2, [](int32_t p) { return p >= 60 && p < 67; }},  // back, not past the leap's start
      {3, [](int32_t p) { return p <= 62; }},            // a leap down
      {4, [](int32_t) { return true; }},
  };
  // With all twelve classes open, the record itself excludes no pitch, so what limits the third
  // note is the rule, the intervals and the range.
  const MelodyNoteCandidates chromatic = Classes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  for (const auto& row : rows) {
    int32_t found = 0;
    for (uint64_t seed = 1; seed <= 20; seed++) {
      const Searched s = Search({Fixed({60}), Fixed({67}), chromatic}, row.rule, 40, 90, seed);
      if (!s.found) continue;
      found++;
      EXPECT_TRUE(row.fits(s.records[2].LastTried()))
          << row.rule << " " << s.records[2].LastTried();
    }
    // Without this, a rule for which no seed found a path would pass unchecked.
    EXPECT_GT(found, 0) << row.rule;
  }
  // Rule 0 takes exactly the highest candidate below: 66.
  const Searched s = Search({Fixed({60}), Fixed({67}), chromatic}, 0, 40, 90);
  EXPECT_EQ(s.records[2].LastTried(), 66);
}

TEST(MelodySearch, ExpectedMovementResolvesTheLeadingTone) {
  // B (step 6 of C major) moves up to C; F (step 3) moves down to E.
  const MelodyNoteCandidates chromatic = Classes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  for (uint64_t seed = 1; seed <= 10; seed++) {
    // An expected value of 1 makes the resolution certain, so each seed must give the same pitch
    // although the whole chromatic scale is open. The helper's default of 0 keeps this out of the
    // other tests.
    const Searched b =
        Search({Fixed({59}), chromatic}, 4, 40, 90, seed, kMelodyAllMotion, 0.7f, 1.0f);
    EXPECT_EQ(b.records[1].LastTried(), 60) << seed;
    const Searched f =
        Search({Fixed({65}), chromatic}, 4, 40, 90, seed, kMelodyAllMotion, 0.7f, 1.0f);
    EXPECT_EQ(f.records[1].LastTried(), 64) << seed;
  }
}

TEST(MelodySearch, TargetFarBelowWithOneNoteLeftTakesTheLowest) {
  // The way down is 20 semitones with one free note between. An interval spans at most 12, so the
  // free note must cover enough for the last step to reach 60: 80 to 68, then 8 more.
  const Searched s = Search(
      {Fixed({80}), Classes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), Fixed({60})}, 4, 40, 100);
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.search.target, 60);
  EXPECT_EQ(s.records[1].tried[1], 68);  // 80 - 12, the lowest reachable
  EXPECT_EQ(s.records[2].LastTried(), 60);
}

TEST(MelodySearch, NoIntervalsFallBackToOctaveCopiesWithinEleven) {
  MelodyNoteCandidates classes = Classes({0, 7});
  // Empty interval lists bring in the fallback. Class 0 gives 60 itself, as 48 and 72 are 12 away;
  // class 7 gives 55 at distance 5 and 67 at distance 7, in that order. The 0 for the climax sets
  // no ceiling, since 67 stays in.
  classes.BuildNextPitches(60, 0, {}, {}, 40, 90);
  ASSERT_EQ(classes.working_count, 3);
  EXPECT_EQ(classes.working[0], 60);
  EXPECT_EQ(classes.working[1], 55);
  EXPECT_EQ(classes.working[2], 67);
  MelodyNoteCandidates fixed = Fixed({50, 70, 72});
  fixed.BuildNextPitches(60, 0, {}, {}, 40, 90);
  // 50 and 70 are both 10 away and stay; 72 is 12 away and drops out.
  ASSERT_EQ(fixed.working_count, 2);
  EXPECT_EQ(fixed.working[0], 50);
  EXPECT_EQ(fixed.working[1], 70);
  // The range still holds.
  classes.BuildNextPitches(60, 0, {}, {}, 58, 62);
  // Only 60 lies within 58 to 62. The count falls from 3 to 1, so each call rebuilds the working
  // list instead of adding to it.
  EXPECT_EQ(classes.working_count, 1);
}

TEST(MelodySearch, NextPitchesNearestFirstBelowTheClimax) {
  MelodyNoteCandidates r = CMajorClasses();
  std::vector<int32_t> up, down;
  MelodyIntervals(kMelodyAllMotion, &up, &down);
  r.BuildNextPitches(60, 65, up, down, 40, 90);
  std::vector<int32_t> got(r.working, r.working + r.working_count);
  // The climax itself is excluded: 65 is an F, in the scale and in the range, yet must not appear.
  for (int32_t p : got) EXPECT_LT(p, 65);
  for (size_t i = 1; i < got.size(); i++)
    EXPECT_LE(std::abs(got[i - 1] - 60), std::abs(got[i] - 60));
  EXPECT_EQ(got.front(), 59);  // -1 before +2
}

TEST(MelodySearch, UnsatisfiableSearchEndsAtItsBudgetWithTheFallbackPath) {
  // The last note lies above the range: no path reaches it, and the search
  // would try 12 choices per note per visit without end.
  std::vector<MelodyNoteCandidates> records(200, CMajorClasses());
  records.front() = Fixed({60});
  records.back() = Fixed({120});
  const Searched s = Search(records, 4, 40, 90);
  EXPECT_FALSE(s.found);
  EXPECT_TRUE(s.search.BudgetSpent());
  // The count must equal the budget exactly, so the search stops on the visit that uses it up.
  EXPECT_EQ(s.search.Visits(), MelodySearch::kVisitBudget);
  EXPECT_EQ(s.search.best_path_length, 200);
  for (int32_t i = 0; i < 199; i++) {
    // The fallback path leaves one pitch in each record, not the trail of tries that led to it.
    ASSERT_EQ(s.records[size_t(i)].tried_count, 1) << i;
    EXPECT_GE(s.records[size_t(i)].LastTried(), 40) << i;
    EXPECT_LE(s.records[size_t(i)].LastTried(), 90) << i;
  }
  EXPECT_EQ(s.records[199].LastTried(), 120);
  // Same seeds, same path.
  const Searched again = Search(records, 4, 40, 90);
  for (size_t i = 0; i < 200; i++)
    EXPECT_EQ(again.records[i].LastTried(), s.records[i].LastTried());
}

TEST(MelodySearch, LongMelodyFindsEveryPitch) {
  std::vector<MelodyNoteCandidates> records(2000, CMajorClasses());
  records.front() = Fixed({60});
  const Searched s = Search(records, 4, 43, 65);
  EXPECT_TRUE(s.found);
  for (const MelodyNoteCandidates& r : s.records) {
    // LastTried means something only once a record has a pitch, hence the fatal check first.
    ASSERT_TRUE(r.HasPitch());
    ASSERT_GE(r.LastTried(), 43);
    ASSERT_LE(r.LastTried(), 65);
  }
}

TEST(MelodySearch, CompareByMagnitudeOrdersByAbsoluteValue) {
  // The comparator takes pointers, as qsort does. -3 sorts after 2 because 3 is greater than 2,
  // while -3 and 3 compare equal, so it sets no order between an interval and its mirror.
  const int16_t a = -3, b = 2, c = 3;
  EXPECT_GT(CompareByMagnitude(&a, &b), 0);
  EXPECT_EQ(CompareByMagnitude(&a, &c), 0);
  EXPECT_LT(CompareByMagnitude(&b, &a), 0);
}

}  // namespace
