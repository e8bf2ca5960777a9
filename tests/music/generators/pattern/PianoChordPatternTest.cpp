/*
 * Runs the piano chord pattern generator on evenly spaced rhythm notes and checks exactly which
 * chord tones and bass notes come out. The tests set parameters by index on a GeneratorRun, play
 * it through RunOnRhythm and read the resulting list. Tones splits that list by the bass flag, so
 * the two hands are compared separately and in list order. Lengths and velocities are not part of
 * that comparison and are checked apart. The bar figures are played without rhythm notes, in three
 * time signatures.
 */
#include <gtest/gtest.h>

#include <vector>

#include "music/generators/pattern/PianoChordPattern.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

constexpr int32_t kBar = 1024;
constexpr int32_t kPatternCode = 0, kPosition = 1, kMode = 2, kBass = 11, kRootless = 17;

struct Tone {
  int32_t start, index, octave;
  uint32_t flags;
  // All flags must match, so a tone at the right place with one flag too many or too few still
  // fails.
  bool operator==(const Tone& o) const {
    return start == o.start && index == o.index && octave == o.octave && flags == o.flags;
  }
};

std::vector<Tone> Tones(const PhraseNoteList& notes, bool bass) {
  std::vector<Tone> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    // The flag test is compared with the wanted side: true keeps only bass notes, false keeps only
    // the others.
    if (((e.flags & PhraseNoteEvent::kBassNote) != 0) != bass) continue;
    out.push_back({e.start, e.note_index, e.octave, e.flags});
  }
  return out;
}

constexpr uint32_t T = kPianoToneFlags, B = kPianoBassFlags;

TEST(PianoChordPattern, PatternCodeIsFixedAndStored) {
  GeneratorRun run(DescribePianoChordPatternGenerator);
  EXPECT_EQ(run.processor.GetParamConstant(kPatternCode), 1.0f);
  RunOnRhythm(run, 4, 256, kBar);
  // The run replaces the initial 1 with 384, which is 128 + 256. In the table below, 128 alone
  // leaves only the bass and 256 alone only the right hand, so the stored code turns both on.
  EXPECT_EQ(run.processor.GetParamConstant(kPatternCode), 384.0f);
  // The digest is kept as a value because the second run uses the same GeneratorRun.
  const uint64_t first = ListDigest(run.Notes());
  RunOnRhythm(run, 4, 256, kBar);
  EXPECT_EQ(ListDigest(run.Notes()), first);
  EXPECT_EQ(run.processor.GetParamConstant(kPatternCode), 384.0f);
}

TEST(PianoChordPattern, DefaultsArpeggioWithExtensions) {
  GeneratorRun run(DescribePianoChordPatternGenerator);
  const PhraseNoteList& notes = RunOnRhythm(run, 4, 256, kBar);
  // Figure 0 2 1 2 over root position: the 9th comes with the root (the
  // 7th is placed on the 3rd and takes precedence there), the 7th, an
  // octave down, with the 3rd.
  const std::vector<Tone> right = {{0, 0, -1, T},   {0, 4, -1, T},   {256, 2, -1, T},
                                   {512, 1, -1, T}, {512, 3, -1, T}, {768, 2, -1, T}};
  EXPECT_EQ(Tones(notes, false), right);
  // Bass figure -10: one note over the bar, two octaves down in root
  // position, at the bass velocity.
  ASSERT_EQ(Tones(notes, true), (std::vector<Tone>{{0, 0, -2, B}}));
  // Tone carries no length or level, so the single bass note found above is looked up again by its
  // flags.
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    if (e.flags == B) {
      EXPECT_EQ(e.length, kBar);
      EXPECT_EQ(e.level, 90);
    }
  }
}

TEST(PianoChordPattern, Table) {
  struct Case {
    const char* what;
    // Parameter index and value, set over the defaults. Cases that want the bare figure set 3, 5,
    // 7 and 9 to 0, since the defaults add extensions.
    std::vector<std::pair<int32_t, float>> set;
    int32_t count;
    // Mode 1 plays indices 0, 1, 2 and then 0 again, so four notes 256 apart have roots at 0 and
    // 768; bass -1 lands on just those ticks, while bass 2 takes notes 0 and 2, at 0 and 512.
    std::vector<Tone> right, bass;
  } cases[] = {
      {"rootless rhythmic",
       {{kMode, 0}, {kRootless, 1}, {kBass, 0}},
       1,
       {{0, 1, -1, T}, {0, 2, -1, T}, {0, 3, -1, T}, {0, 4, -1, T}, {0, 5, -1, T}, {0, 6, -1, T}},
       {}},
      {"rhythmic",
       {{kMode, 0}, {kBass, 0}, {4, 0}},
       1,
       {{0, 0, -1, T},
        {0, 1, -1, T},
        {0, 2, -1, T},
        {0, 3, 0, T},
        {0, 4, -1, T},
        {0, 5, -1, T},
        {0, 6, -1, T}},
       {}},
      {"right hand off, bass under roots",
       {{kPatternCode, 128}, {kMode, 1}, {kBass, -1}},
       4,
       {},
       {{0, 0, -2, B}, {768, 0, -2, B}}},
      {"bass every second note, first inversion",
       {{kPatternCode, 128}, {kBass, 2}, {kPosition, 1}},
       4,
       {},
       {{0, 0, -1, B}, {512, 0, -1, B}}},
      {"bass off by the code's bit",
       {{kPatternCode, 256}, {kMode, 1}, {3, 0}, {5, 0}, {7, 0}, {9, 0}},
       3,
       {{0, 0, -1, T}, {256, 1, -1, T}, {512, 2, -1, T}},
       {}},
      // Beyond the figures: the first one, whatever the sign.
      {"mode 30",
       {{kPatternCode, 256}, {kMode, 30}, {3, 0}, {5, 0}, {7, 0}, {9, 0}},
       3,
       {{0, 0, -1, T}, {256, 1, -1, T}, {512, 2, -1, T}},
       {}},
      {"mode -5",
       {{kPatternCode, 256}, {kMode, -5}, {3, 0}, {5, 0}, {7, 0}, {9, 0}},
       3,
       {{0, 0, -1, T}, {256, 1, -1, T}, {512, 2, -1, T}},
       {}},
      // The 7th placed every second rhythm note.
      {"7th every 2",
       {{kPatternCode, 256}, {kMode, 1}, {3, 2}, {5, 0}, {7, 0}, {9, 0}},
       3,
       {{0, 0, -1, T}, {0, 3, -1, T}, {256, 1, -1, T}, {512, 2, -1, T}, {512, 3, -1, T}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new generator for each case keeps settings and the stored pattern code from leaking into
    // the next one.
    GeneratorRun run(DescribePianoChordPatternGenerator);
    for (const auto& [i, v] : c.set) run.Set(i, v);
    const PhraseNoteList& notes = RunOnRhythm(run, c.count, 256, kBar);
    EXPECT_EQ(Tones(notes, false), c.right);
    EXPECT_EQ(Tones(notes, true), c.bass);
  }
}

TEST(PianoChordPattern, BarFigures) {
  // Notes in the first 4/4 bar for codes -10 down to -27, indexed by -10 - code: -10 reads entry 0
  // (1 note), -27 reads entry 17 (9 notes).
  const int32_t per_bar[] = {1, 2, 5, 4, 3, 3, 5, 4, 4, 4, 4, 5, 3, 5, 7, 6, 8, 9};
  for (int32_t beats : {4, 2, 3}) {
    HarmonyContext context;
    context.time_signature = TimeSignature{int8_t(beats), 4};
    const int32_t bar = beats * 256;
    // The range overshoots the figures at both ends, so -5 to -9 and -28 check that codes without
    // a figure play nothing.
    for (int32_t code = -5; code >= -28; code--) {
      SCOPED_TRACE(testing::Message() << beats << "/4 code " << code);
      GeneratorRun run(DescribePianoChordPatternGenerator);
      run.Set(kPatternCode, 128).Set(kBass, float(code));
      // No rhythm notes: the bar figures still play. Two bars and a half.
      const int32_t length = 2 * bar + bar / 2;
      const PhraseNoteList& notes = RunOnRhythm(run, 0, 256, length, &context);
      int32_t in_first = 0;
      for (int32_t i = 0; i < notes.CountEvents(); i++) {
        const PhraseNoteEvent& e = notes.EventAt(i);
        // Integer division rounds down to the bar line: in 2/4 a start of 1300 gives 1300 / 512 *
        // 512 = 1024.
        const int32_t bar_start = e.start / bar * bar;
        // The third bar is only half there. In 4/4 it starts at 2048 and must end at 2560, not
        // 3072.
        const int32_t bar_end = std::min(bar_start + bar, length);
        EXPECT_GT(e.length, 1);
        EXPECT_LE(e.start + e.length, bar_end) << e.start << " " << e.length;
        in_first += e.start < bar;
      }
      if (code > -10 || code < -27) {
        EXPECT_EQ(notes.CountEvents(), 0);
      } else if (beats == 4) {
        EXPECT_EQ(in_first, per_bar[-10 - code]);
      }
    }
  }
  // -10 in 3/4: a 768-tick note a bar, the last one cut at the end.
  HarmonyContext context;
  context.time_signature = TimeSignature{3, 4};
  GeneratorRun run(DescribePianoChordPatternGenerator);
  run.Set(kPatternCode, 128);
  // Start, length and level. The third bar begins at 1536, so 2000 - 1536 leaves 464 ticks.
  std::vector<Ev> expected = {{0, 768, 90}, {768, 768, 90}, {1536, 464, 90}};
  const PhraseNoteList& notes = RunOnRhythm(run, 0, 256, 2000, &context);
  std::vector<Ev> got = Events(notes);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].start, expected[i].start);
    EXPECT_EQ(got[i].length, expected[i].length);
    EXPECT_EQ(got[i].level, expected[i].level);
  }
  // -26's soft notes at three quarters of the velocity.
  GeneratorRun soft(DescribePianoChordPatternGenerator);
  // Three quarters of 101 is 75.75, so the expected 75 also pins down that the fraction is
  // dropped, not rounded.
  soft.Set(kPatternCode, 128).Set(kBass, -26).Set(12, 101);
  const PhraseNoteList& soft_notes = RunOnRhythm(soft, 0, 256, kBar);
  int32_t quiet = 0;
  for (int32_t i = 0; i < soft_notes.CountEvents(); i++) quiet += soft_notes.EventAt(i).level == 75;
  EXPECT_EQ(quiet, 2);
}

}  // namespace
