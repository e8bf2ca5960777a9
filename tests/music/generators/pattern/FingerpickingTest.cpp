#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "music/generators/pattern/FingerpickingGenerator.h"
#include "music/generators/pattern/NoteSelection.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

constexpr int32_t kBassParam = 1;
constexpr int32_t kRetriggerParam = 2;
constexpr int32_t kSustainParam = 3;

class Fingerpicking : public ::testing::Test {
 protected:
  void SetUp() override { SetNoteSelectionParser(TestSelectionParser); }
  void TearDown() override { SetNoteSelectionParser(nullptr); }

  // Eighths over `length` ticks in 4/4, sustain off unless asked.
  const PhraseNoteList& Run(const char* selection, int32_t bass, int32_t retrigger, int32_t length,
                            uint64_t seed = 0x1234567890ABull) {
    run = std::make_unique<GeneratorRun>(DescribeFingerpickingGenerator, seed);
    run->processor.ParamAt(0)->format = selection;
    run->Set(kBassParam, float(bass)).Set(kRetriggerParam, float(retrigger));
    run->Set(kSustainParam, 0);
    context.SetDefault();
    return RunOnRhythm(*run, length / 128, 128, length, &context);
  }

  // The note index of the (first) note starting at the tick.
  static int32_t IndexAt(const PhraseNoteList& notes, int32_t tick) {
    for (int32_t i = 0; i < notes.CountEvents(); i++)
      if (notes.EventAt(i).start == tick) return notes.EventAt(i).note_index;
    return -100;
  }

  std::unique_ptr<GeneratorRun> run;
  HarmonyContext context;
};

TEST_F(Fingerpicking, BottomTwoOnBarLines) {
  const PhraseNoteList& notes = Run("#1,#2,#3,#4,#5", 2, 0, 4096);
  EXPECT_EQ(IndexAt(notes, 0), 0);
  EXPECT_EQ(IndexAt(notes, 1024), 1);
  EXPECT_EQ(IndexAt(notes, 2048), 0);
  EXPECT_EQ(IndexAt(notes, 3072), 1);
  // Every other note is a treble entry (#3 to #5), generated.
  std::set<int32_t> bar_lines = {0, 1024, 2048, 3072};
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    EXPECT_EQ(e.flags, PhraseNoteEvent::kChordNote | PhraseNoteEvent::kGenerated);
    if (bar_lines.count(e.start) == 0) {
      EXPECT_GE(e.note_index, 2) << e.start;
    }
  }
  // Three treble entries: patterns of single notes and of pairs; every
  // rhythm note is played, and a pair adds a note at the same start.
  EXPECT_GE(notes.CountEvents(), 32);
}

TEST_F(Fingerpicking, RetriggerRestartsBassAndPattern) {
  // Bottom note, restart every 3 quarters: bass at 0, 768, 1536, 2304;
  // each stretch of 768 ticks repeats the first.
  const PhraseNoteList& notes = Run("#1,#2,#3,#4,#5", 1, 3, 3072);
  std::vector<std::vector<int32_t>> stretches(4);
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    stretches[size_t(e.start / 768)].push_back(e.note_index);
    if (e.start % 768 == 0) {
      EXPECT_EQ(e.note_index, 0) << e.start;
    }
  }
  for (size_t k = 1; k < 4; k++) EXPECT_EQ(stretches[k], stretches[0]) << k;
  // Without bass the pattern still restarts there.
  const PhraseNoteList& treble = Run("#1,#2,#3,#4,#5", 0, 3, 3072);
  for (int32_t tick : {768, 1536, 2304}) EXPECT_EQ(IndexAt(treble, tick), IndexAt(treble, 0));
}

TEST_F(Fingerpicking, AGapOverRestartPointsRestartsOnce) {
  // Restarts every 4 quarters; nothing sounds from 512 to 2100: the note
  // at 2100 restarts the pattern, the next one goes on with its second step.
  run = std::make_unique<GeneratorRun>(DescribeFingerpickingGenerator);
  run->processor.ParamAt(0)->format = "#1,#2,#3,#4,#5";
  run->Set(kBassParam, 0).Set(kRetriggerParam, 4).Set(kSustainParam, 0);
  run->instance = std::make_unique<PhraseInstance>();
  run->instance->SetLength(4096);
  PhraseNoteList& rhythm = run->instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(4096);
  for (int32_t at : {0, 128, 256, 384, 2100, 2228, 2356})
    rhythm.AddEvent(PhraseNoteEvent::MakePlain(at, 128));
  run->processor.Run(run->instance.get(), nullptr);
  const PhraseNoteList& notes = run->Notes();
  EXPECT_EQ(IndexAt(notes, 2100), IndexAt(notes, 0));
  EXPECT_EQ(IndexAt(notes, 2228), IndexAt(notes, 128));
  EXPECT_EQ(IndexAt(notes, 2356), IndexAt(notes, 256));
  EXPECT_NE(IndexAt(notes, 2228), IndexAt(notes, 0));
}

TEST_F(Fingerpicking, SelectionsNoLargerThanTheBass) {
  // Two entries with Bottom Two: no treble entry; the pattern plays the last.
  const PhraseNoteList& two = Run("#1,#2", 2, 0, 2048);
  EXPECT_EQ(IndexAt(two, 0), 0);
  EXPECT_EQ(IndexAt(two, 1024), 1);
  for (int32_t i = 0; i < two.CountEvents(); i++) {
    const PhraseNoteEvent& e = two.EventAt(i);
    if (e.start % 1024 != 0) {
      EXPECT_EQ(e.note_index, 1) << e.start;
    }
  }
  // One entry with Bottom Two: the second bass entry is that entry too.
  const PhraseNoteList& one = Run("#1", 2, 0, 3072);
  for (int32_t i = 0; i < one.CountEvents(); i++) EXPECT_EQ(one.EventAt(i).note_index, 0);
  EXPECT_EQ(one.CountEvents(), 24);
}

TEST_F(Fingerpicking, BassNoneAndBassEntriesThatAreNotChordNotes) {
  // No bass: every rhythm note follows the pattern; five treble entries
  // pluck one string per step.
  const PhraseNoteList& none = Run("#1,#2,#3,#4,#5", 0, 0, 2048);
  EXPECT_EQ(none.CountEvents(), 16);
  std::set<int32_t> used;
  for (int32_t i = 0; i < none.CountEvents(); i++) used.insert(none.EventAt(i).note_index);
  EXPECT_EQ(used, (std::set<int32_t>{0, 1, 2, 3, 4}));
  // A bass entry without the chord-note bit stays on its bar line.
  const PhraseNoteList& bass = Run("B,#2,#3", 1, 0, 2048);
  for (int32_t tick : {0, 1024}) {
    ASSERT_NE(IndexAt(bass, tick), -100);
    for (int32_t i = 0; i < bass.CountEvents(); i++)
      if (bass.EventAt(i).start == tick) {
        EXPECT_EQ(bass.EventAt(i).flags, PhraseNoteEvent::kBassNote | PhraseNoteEvent::kGenerated);
      }
  }
}

TEST_F(Fingerpicking, SustainRingsToTheNextNoteOfTheString) {
  run = std::make_unique<GeneratorRun>(DescribeFingerpickingGenerator);
  run->processor.ParamAt(0)->format = "#1,#2,#3,#4";
  context.SetDefault();
  const PhraseNoteList& notes = RunOnRhythm(*run, 12, 128, 2000, &context);  // sustain on
  ASSERT_GT(notes.CountEvents(), 0);
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    int32_t expected = 2000 - e.start;
    for (int32_t j = i + 1; j < notes.CountEvents(); j++) {
      const PhraseNoteEvent& later = notes.EventAt(j);
      if (later.start > e.start && later.note_index == e.note_index) {
        expected = later.start - e.start;
        break;
      }
    }
    EXPECT_EQ(e.length, expected) << i;
  }
}

TEST_F(Fingerpicking, OddValuesAndSeeds) {
  // Bass and retrigger are held to their ranges; the shuffle and the
  // pattern come from parameter 1's seeds.
  const float odd[] = {NAN, -1e9f, 1e9f};
  for (float v : odd) {
    for (int32_t p : {kBassParam, kRetriggerParam, kSustainParam}) {
      run = std::make_unique<GeneratorRun>(DescribeFingerpickingGenerator);
      run->Set(p, v);
      context.SetDefault();
      const PhraseNoteList& notes = RunOnRhythm(*run, 32, 128, 4096, &context);
      EXPECT_GE(notes.CountEvents(), 32);
      for (int32_t i = 0; i < notes.CountEvents(); i++) {
        EXPECT_GE(notes.EventAt(i).length, 0);
        EXPECT_GE(notes.EventAt(i).note_index, 0);
        EXPECT_LE(notes.EventAt(i).note_index, 4);
      }
    }
  }
  std::set<uint64_t> digests;
  for (uint64_t seed = 1; seed <= 20; seed++)
    digests.insert(ListDigest(Run("#1,#2,#3,#4,#5,#6", 1, 0, 4096, seed)));
  EXPECT_GT(digests.size(), 3u);
  EXPECT_EQ(ListDigest(Run("#1,#2,#3,#4,#5,#6", 1, 0, 4096, 5)),
            ListDigest(Run("#1,#2,#3,#4,#5,#6", 1, 0, 4096, 5)));
}

}  // namespace
