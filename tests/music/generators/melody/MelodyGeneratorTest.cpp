#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "music/generators/melody/MelodyGenerator.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

constexpr int32_t kQuarter = 256;
constexpr int32_t kBar = 1024;

// The melody's pitches in C major (the default harmony); -1 for a note
// without a pitch.
std::vector<int32_t> Pitches(const PhraseNoteList& notes) {
  Scale major;
  major.SetToMajor();
  std::vector<int32_t> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    if (e.flags != (PhraseNoteEvent::kScaleNote | PhraseNoteEvent::kSemitoneOffset)) {
      out.push_back(-1);
      continue;
    }
    out.push_back(major.PitchOfStep(e.note_index, e.octave, e.semitones, 0));
  }
  return out;
}

std::vector<int32_t> Melody(GeneratorRun& run, int32_t count, int32_t each = kQuarter,
                            HarmonyContext* context = nullptr) {
  HarmonyContext c_major;
  c_major.SetDefault();
  return Pitches(RunOnRhythm(run, count, each, count * each, context ? context : &c_major));
}

TEST(MelodyGenerator, DescribesTwelveParameters) {
  PhraseProcessor p;
  DescribeMelodyGenerator(&p);
  EXPECT_EQ(p.name, "Melody Generator");
  EXPECT_EQ(p.kind_flags, 0xa00c0);
  ASSERT_EQ(p.CountParams(), 12);
  const char* keys[] = {"mode",         "meloptions",     "allowedmotion", "firstnote",
                        "lastnote",     "mel2ndlastnote", "climax",        "afterleap",
                        "stepleapprop", "repetition",     "noterange",     "expectedmovemnt"};
  for (int32_t i = 0; i < 12; i++) EXPECT_EQ(p.ParamAt(i)->key, keys[i]);
  EXPECT_EQ(p.ParamAt(kMelodyMotion)->value, float(0x3FE3FE));
  EXPECT_EQ(p.ParamAt(kMelodyRange)->value, 43.0f);
  EXPECT_EQ(p.ParamAt(kMelodyRange)->value2, 65.0f);
  // "C#0" is option 4 of the first note and "C7" its last.
  EXPECT_NE(std::string(p.ParamAt(kMelodyFirstNote)->label.Text()).find("Range|C#0|D0|"),
            std::string::npos);
  EXPECT_NE(std::string(p.ParamAt(kMelodyFirstNote)->label.Text()).find("|B6|C7"),
            std::string::npos);
}

TEST(MelodyGenerator, FourBarsStayInRangeOrAtTheClimax) {
  for (uint64_t seed = 1; seed <= 20; seed++) {
    GeneratorRun run(DescribeMelodyGenerator, seed * 977);
    // A repetition may repeat the climax; none here.
    run.Set(kMelodyRepetition, 0);
    const std::vector<int32_t> p = Melody(run, 16);
    ASSERT_EQ(p.size(), 16u);
    // Default climax: the first note + a major third (snapped to the
    // scale), on a strong note (a bar line); it may raise the range, and
    // no other note reaches it.
    const int32_t climax = *std::max_element(p.begin(), p.end());
    EXPECT_GE(climax, p[0] + 4) << seed;
    EXPECT_LE(climax, p[0] + 5) << seed;
    EXPECT_EQ(std::count(p.begin(), p.end(), climax), 1) << seed;
    const int32_t at = int32_t(std::find(p.begin(), p.end(), climax) - p.begin());
    EXPECT_EQ(at % 4, 0) << seed;
    EXPECT_GE(at, 8) << seed;
    for (size_t i = 0; i < p.size(); i++) {
      ASSERT_NE(p[i], -1) << seed << " " << i;
      EXPECT_TRUE(p[i] <= 65 || p[i] < climax || int32_t(i) == at) << seed << " " << i;
      EXPECT_GE(p[i], 43) << seed << " " << i;
    }
    // The last note's rule is the chord root: C.
    EXPECT_EQ(p.back() % 12, 0) << seed;
  }
}

struct RuleRow {
  int32_t param;
  int32_t value;
  int32_t note;         // index from the end (1 = last) or 0 for the first
  int32_t pitch;        // exact, or -1
  int32_t pitch_class;  // or -1
};

TEST(MelodyGenerator, FirstLastAndSecondLastRules) {
  // C major, C triad voiced from middle C, range 43..65, no climax.
  const RuleRow rows[] = {
      {kMelodyFirstNote, 0, 0, 60, -1},   // chord root note
      {kMelodyFirstNote, 3, 0, 55, -1},   // middle 54 snapped up to G
      {kMelodyFirstNote, 4, 0, -1, -1},   // C#0, below the range
      {kMelodyFirstNote, 51, 0, 60, -1},  // C4
      {kMelodyLastNote, 0, 1, -1, 0},     // tonic
      {kMelodyLastNote, 1, 1, -1, 2},     // step above
      {kMelodyLastNote, 2, 1, -1, 11},    // step below
      {kMelodyLastNote, 3, 1, 60, -1},    // chord root
      {kMelodyLastNote, 6, 1, 55, -1},    // middle, snapped
      {kMelodyLastNote, 54, 1, 60, -1},   // C4
      {kMelodySecondLast, 1, 2, -1, 0},  {kMelodySecondLast, 2, 2, -1, 2},
      {kMelodySecondLast, 3, 2, -1, 11}, {kMelodySecondLast, 4, 2, 60, -1},
      {kMelodySecondLast, 5, 2, 62, -1},  // step above the root
      {kMelodySecondLast, 6, 2, 59, -1},  // step below the root
  };
  for (const RuleRow& row : rows) {
    GeneratorRun run(DescribeMelodyGenerator);
    run.Set(kMelodyClimax, 0).Set(row.param, float(row.value));
    if (row.param == kMelodyFirstNote && row.value == 4) {
      // An exact note outside the range finds no melody.
      const std::vector<int32_t> p = Melody(run, 1);
      EXPECT_EQ(p[0], -1);
      continue;
    }
    const std::vector<int32_t> p = Melody(run, 8);
    const int32_t got = row.note == 0 ? p.front() : p[p.size() - size_t(row.note)];
    if (row.pitch >= 0) {
      EXPECT_EQ(got, row.pitch) << row.param << " " << row.value;
    }
    if (row.pitch_class >= 0) {
      EXPECT_EQ(((got % 12) + 12) % 12, row.pitch_class) << row.param << " " << row.value;
    }
  }
}

TEST(MelodyGenerator, LastNoteOptionsReachC7) {
  // "C7" is option 90 of the last note, past the declared maximum of 88.
  GeneratorRun run(DescribeMelodyGenerator);
  run.Set(kMelodyClimax, 0).Set(kMelodyLastNote, 90);
  run.processor.SetParamValue2(kMelodyRange, 100);
  EXPECT_EQ(Melody(run, 12).back(), 96);
  run.Set(kMelodyLastNote, 1000);
  EXPECT_EQ(Melody(run, 12).back(), 96);
}

TEST(MelodyGenerator, OneNotePhraseTakesTheFirstNoteRule) {
  GeneratorRun run(DescribeMelodyGenerator);
  run.Set(kMelodyFirstNote, 0);
  const std::vector<int32_t> p = Melody(run, 1, kBar);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0], 60);
}

TEST(MelodyGenerator, ClimaxNoteChoice) {
  // Strong notes at 0, 4 and 8 of ten; the middle is note 5's start.
  const std::vector<int32_t> starts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<uint8_t> strong = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  EXPECT_EQ(FindClimaxNote(starts, strong, 10), 8);
  // The first strong note after the middle is the last: the last strong
  // note before the middle instead.
  strong = {1, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(FindClimaxNote(starts, strong, 10), 4);
  // ... or, with none before the middle, the note closest to it.
  strong = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(FindClimaxNote(starts, strong, 10), 5);
  // No strong note after the middle: the closest.
  strong = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(FindClimaxNote(starts, strong, 10), 5);
}

TEST(MelodyGenerator, ChordRootFromAHighVoicingIsFittedIntoTheRange) {
  HarmonyContext context;
  context.SetDefault();
  Chord* high = new Chord;
  high->ConstructFromName("C");
  high->octave = 6;
  high->Render(context.GetScaleAt(0));
  ASSERT_GT(high->rendered_count, 0);
  ASSERT_EQ(*std::min_element(high->rendered, high->rendered + high->rendered_count), 72);
  context.chords.MakeEmpty();
  context.AddChord(high);
  GeneratorRun run(DescribeMelodyGenerator);
  run.Set(kMelodyFirstNote, 0).Set(kMelodyClimax, 0);
  EXPECT_EQ(Melody(run, 4, kQuarter, &context)[0], 60);
  delete high;
}

TEST(MelodyGenerator, HighClimaxRaisesTheRangeForItAlone) {
  for (uint64_t seed = 1; seed <= 10; seed++) {
    GeneratorRun run(DescribeMelodyGenerator, seed);
    // First note 60, climax an octave and a major third above: 76.
    run.Set(kMelodyFirstNote, 0).Set(kMelodyClimax, 10);
    const std::vector<int32_t> p = Melody(run, 16);
    EXPECT_EQ(std::count(p.begin(), p.end(), 76), 1) << seed;
    for (int32_t v : p)
      if (v != 76) {
        EXPECT_LE(v, 75) << seed;
      }
  }
}

TEST(MelodyGenerator, BarLinesAndTheMiddleBeat) {
  HarmonyContext context;
  context.SetDefault();
  struct {
    int32_t tick;
    bool near_bar;
    bool middle;
  } rows[] = {{0, true, false},   {32, true, false},   {33, false, false}, {448, false, false},
              {480, false, true}, {512, false, true},  {544, false, true}, {545, false, false},
              {992, true, false}, {1024, true, false}, {1536, false, true}};
  for (const auto& row : rows) {
    EXPECT_EQ(NearBarLine(context, row.tick), row.near_bar) << row.tick;
    EXPECT_EQ(InMiddleBeat(context, row.tick), row.middle) << row.tick;
  }
  // Mode 2 in 4/4: the note at 512 is a chord note (C, E or G), the one at
  // 448 may be any scale note; over many seeds 448 leaves the chord.
  bool off_chord = false;
  for (uint64_t seed = 1; seed <= 30; seed++) {
    GeneratorRun run(DescribeMelodyGenerator, seed);
    run.Set(kMelodyMode, 2).Set(kMelodyClimax, 0).Set(kMelodyRepetition, 0);
    const std::vector<int32_t> p = Melody(run, 16, 64);  // sixteenths: 448 is note 7
    const int32_t at512 = p[8] % 12, at448 = p[7] % 12;
    EXPECT_TRUE(at512 == 0 || at512 == 4 || at512 == 7) << seed;
    if (at448 != 0 && at448 != 4 && at448 != 7) off_chord = true;
  }
  EXPECT_TRUE(off_chord);
}

TEST(MelodyGenerator, LegacyOptionBitMeansLastChordRootAndIsCleared) {
  GeneratorRun legacy(DescribeMelodyGenerator), plain(DescribeMelodyGenerator);
  legacy.Set(kMelodyOptions, 1);
  plain.Set(kMelodySecondLast, 4);
  const std::vector<int32_t> a = Melody(legacy, 12);
  const std::vector<int32_t> b = Melody(plain, 12);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[a.size() - 2], 60);
  EXPECT_EQ(legacy.processor.GetParamConstant(kMelodyOptions), 0.0f);
}

TEST(MelodyGenerator, ConversionOptionWritesChordDesignations) {
  GeneratorRun run(DescribeMelodyGenerator);
  run.Set(kMelodyOptions, float(kMelodyConvertToChordForm)).Set(kMelodyMode, 3);
  HarmonyContext c_major;
  c_major.SetDefault();
  const PhraseNoteList& notes = RunOnRhythm(run, 8, kQuarter, 8 * kQuarter, &c_major);
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    EXPECT_NE(notes.EventAt(i).flags & PhraseNoteEvent::kChordNote, 0u) << i;
}

TEST(MelodyGenerator, OddRangesAreHeldToMidiNotes) {
  // A range of +-1e9 (from a record) is held to 0..127 and put in order.
  GeneratorRun run(DescribeMelodyGenerator);
  run.processor.SetParamValue(kMelodyRange, 1e9f);
  run.processor.SetParamValue2(kMelodyRange, -1e9f);
  const std::vector<int32_t> p = Melody(run, 16);
  for (int32_t v : p) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 127);
  }
}

TEST(MelodyGenerator, LongMelodyStaysInsideItsPath) {
  // 2,000 notes whose last note (C7) no path reaches: the fallback path
  // covers the whole list.
  GeneratorRun run(DescribeMelodyGenerator);
  run.Set(kMelodyLastNote, 90).Set(kMelodyClimax, 0);
  const std::vector<int32_t> p = Melody(run, 2000, 64);
  ASSERT_EQ(p.size(), 2000u);
  EXPECT_NE(p[0], -1);
}

TEST(MelodyGenerator, SameSeedsSameBytes) {
  GeneratorRun a(DescribeMelodyGenerator), b(DescribeMelodyGenerator),
      other(DescribeMelodyGenerator, 0xFEEDFACE);
  const uint64_t first = ListDigest(RunOnRhythm(a, 64, kQuarter, 16 * kBar));
  // The defaults find a whole melody: every note has a pitch.
  for (int32_t v : Pitches(a.Notes())) EXPECT_NE(v, -1);
  EXPECT_EQ(first, ListDigest(RunOnRhythm(b, 64, kQuarter, 16 * kBar)));
  EXPECT_NE(first, ListDigest(RunOnRhythm(other, 64, kQuarter, 16 * kBar)));
}

TEST(MelodyGenerator, TwoThreadsEachWithItsProcessor) {
  auto work = [](uint64_t seed, uint64_t* digest) {
    GeneratorRun run(DescribeMelodyGenerator, seed);
    HarmonyContext context;
    context.SetDefault();
    for (int32_t k = 0; k < 20; k++)
      *digest = ListDigest(RunOnRhythm(run, 64, kQuarter, 16 * kBar, &context));
  };
  uint64_t a = 0, b = 0, alone = 0;
  std::thread t1(work, 11, &a), t2(work, 11, &b);
  t1.join();
  t2.join();
  work(11, &alone);
  EXPECT_EQ(a, alone);
  EXPECT_EQ(b, alone);
}

}  // namespace
