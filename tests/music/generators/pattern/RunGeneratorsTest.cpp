#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "music/generators/pattern/RunGenerators.h"
#include "music/library/chords/Chord.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

// (note index, octave) of each note, in list order.
std::vector<std::pair<int32_t, int32_t>> Pitches(const PhraseNoteList& notes) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    out.push_back({notes.EventAt(i).note_index, notes.EventAt(i).octave});
  return out;
}

// The notes starting at one tick.
std::vector<std::pair<int32_t, int32_t>> PitchesAt(const PhraseNoteList& notes, int32_t tick) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    if (notes.EventAt(i).start == tick)
      out.push_back({notes.EventAt(i).note_index, notes.EventAt(i).octave});
  return out;
}

TEST(DyadsRun, OctavePartnerAndLowerVoices) {
  HarmonyContext c_major;
  c_major.SetDefault();
  GeneratorRun run(DescribeDyadsRunGenerator);
  run.Set(1, kDyadsOctaveInterval);  // poly stays 2
  const PhraseNoteList& two = RunOnRhythm(run, 4, 256, 1024, &c_major);
  ASSERT_EQ(two.CountEvents(), 8);
  // Downwards from middle C (step 0): 0, -1, -2, -3, each with step + 7.
  for (int32_t i = 0; i < 4; i++) {
    const auto at = PitchesAt(two, i * 256);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[0].first, -i);
    EXPECT_EQ(at[1].first, -i + 7);
    EXPECT_EQ(at[1].second, 0);
  }
  for (int32_t i = 0; i < two.CountEvents(); i++) {
    EXPECT_EQ(two.EventAt(i).flags, kDyadsNoteFlags);
    EXPECT_EQ(two.EventAt(i).length, 256);
  }

  // Upwards, a third, five voices: the pair and the pair's octave copies.
  run.Set(0, 0).Set(1, 0).Set(2, 5);
  const PhraseNoteList& five = RunOnRhythm(run, 2, 512, 1024, &c_major);
  ASSERT_EQ(five.CountEvents(), 10);
  using P = std::pair<int32_t, int32_t>;
  const std::vector<P> expected512 = PitchesAt(five, 512);
  EXPECT_EQ(std::multiset<P>(expected512.begin(), expected512.end()),
            (std::multiset<P>{{1, 0}, {3, 0}, {3, -1}, {1, -1}, {3, -2}}));

  // Polyphony is held to 2..12; rhythm notes at one tick make one note.
  struct Case {
    float poly;
    int32_t per_note;
  } cases[] = {{1e9f, 12}, {-5, 2}, {NAN, 2}, {12, 12}, {7, 7}};
  for (const Case& c : cases) {
    GeneratorRun held(DescribeDyadsRunGenerator);
    held.Set(2, c.poly);
    held.instance = std::make_unique<PhraseInstance>();
    held.instance->SetLength(512);
    PhraseNoteList& rhythm = held.instance->GetPhraseDef().rhythm_notes;
    rhythm.Clear(512);
    for (int32_t at : {0, 0, 0, 256}) rhythm.AddEvent(PhraseNoteEvent::MakePlain(at, 256));
    held.processor.Run(held.instance.get(), &c_major);
    EXPECT_EQ(held.Notes().CountEvents(), 2 * c.per_note) << c.poly;
  }
}

TEST(DyadsRun, EmptyRhythmAndNoContext) {
  GeneratorRun run(DescribeDyadsRunGenerator);
  EXPECT_EQ(RunOnRhythm(run, 0, 256, 1024).CountEvents(), 0);
  // Without a harmony the walk starts at step 0, octave 0.
  const PhraseNoteList& notes = RunOnRhythm(run, 1, 256, 256);
  EXPECT_EQ(Pitches(notes), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {2, 0}}));
}

TEST(PianoRun, MotionsAndTurns) {
  // Waterfall over a triad (no harmony): up [0] [1] [2], down [2] [1] [0].
  struct Case {
    int32_t motion, up, down;
    std::vector<std::pair<int32_t, int32_t>> pitches;
  } cases[] = {
      // clang-format off
      // Up-Down 3/2: five groups, then the run stops with notes left.
      {kRunUpDown, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {2, 0}, {1, 0}}},
      // Each pass through the table is an octave higher.
      {kRunUp, 7, 1, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}}},
      {kRunDown, 1, 4, {{2, 0}, {1, 0}, {0, 0}, {2, -1}}},
      {kRunDownUp, 2, 2, {{2, 0}, {1, 0}, {0, 0}, {1, 0}}},
      // The repeating motions (beyond the editor's range) turn until the
      // rhythm ends; turning keeps the octave reached.
      {kRunUpDownRepeated, 4, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {1, 1},
                                  {0, 1}, {1, 1}, {2, 1}, {0, 2}, {2, 2}, {1, 2}}},
      {kRunDownUpRepeated, 1, 1, {{2, 0}, {0, 0}, {2, 0}, {0, 0}, {2, 0}, {0, 0},
                                  {2, 0}, {0, 0}, {2, 0}, {0, 0}, {2, 0}, {0, 0}}},
      // Stored values beyond the six motions are held to the last.
      {99, 1, 1, {{2, 0}, {0, 0}, {2, 0}, {0, 0}, {2, 0}, {0, 0},
                  {2, 0}, {0, 0}, {2, 0}, {0, 0}, {2, 0}, {0, 0}}},
      // clang-format on
  };
  for (const Case& c : cases) {
    GeneratorRun run(DescribePianoRunGenerator);
    run.Set(0, 4).Set(1, float(c.motion)).Set(2, float(c.up)).Set(3, float(c.down));
    const PhraseNoteList& notes = RunOnRhythm(run, 12, 128, 1536);
    EXPECT_EQ(Pitches(notes), c.pitches) << c.motion;
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      EXPECT_EQ(notes.EventAt(i).start, i * 128);
      EXPECT_EQ(notes.EventAt(i).flags, kPianoRunNoteFlags);
      EXPECT_EQ(notes.EventAt(i).level, PhraseNoteEvent::kStrongAccent);
    }
  }
}

TEST(PianoRun, TechniquesAndChordSize) {
  // Straddle up: groups of two and one note on successive rhythm notes.
  GeneratorRun straddle(DescribePianoRunGenerator);
  straddle.Set(0, 0).Set(1, kRunUp).Set(2, 40);
  const PhraseNoteList& s = RunOnRhythm(straddle, 7, 256, 1792);
  EXPECT_EQ(PitchesAt(s, 0), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {2, 0}}));
  EXPECT_EQ(PitchesAt(s, 256), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));
  EXPECT_EQ(PitchesAt(s, 1024), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {1, 1}}));
  EXPECT_EQ(PitchesAt(s, 1536), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {2, 1}}));

  // Waterfall takes the four-note table over a seventh chord (and over
  // larger chords), the three-note table over triads and dyads.
  struct Case {
    std::vector<int16_t> chord;
    std::vector<std::pair<int32_t, int32_t>> pitches;
  } cases[] = {
      {{0, 4, 7, 10}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}}},
      {{0, 4, 7, 10, 14, 17}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}}},
      {{0, 4, 7}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}}},
      {{0, 7}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    Chord chord;
    chord.ConstructWithNotes("test", int32_t(c.chord.size()), c.chord.data(), 0, 0, false);
    HarmonyContext context;
    context.AddChord(&chord);
    GeneratorRun run(DescribePianoRunGenerator);
    run.Set(0, 4).Set(1, kRunUp).Set(2, 5);
    EXPECT_EQ(Pitches(RunOnRhythm(run, 8, 128, 1024, &context)), c.pitches) << c.chord.size();
  }
}

TEST(StringsStaccato, HighDensityPlaysOnlyBusyPatterns) {
  for (uint64_t seed = 1; seed <= 1000; seed++) {
    GeneratorRun run(DescribeStringsStaccatoGenerator, seed * 0x9E3779B97F4A7C15ull);
    run.Set(0, 12).Set(1, kStaccatoHigh);
    run.Rhythm(1024);
    const PhraseNoteList& notes = run.Notes();
    // Each voice has its own (note index, octave).
    std::map<std::pair<int32_t, int32_t>, int32_t> per_voice;
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      const PhraseNoteEvent& e = notes.EventAt(i);
      per_voice[{e.note_index, e.octave}]++;
      ASSERT_EQ(e.flags, kStaccatoNoteFlags);
      ASSERT_EQ(e.level, kStaccatoLevel);
      ASSERT_LT(e.start, 1024);
    }
    ASSERT_EQ(per_voice.size(), 12u) << seed;
    for (const auto& [voice, count] : per_voice) ASSERT_GT(count, 4) << seed;
  }
}

TEST(StringsStaccato, VoicesRootsAndShortPhrases) {
  // Root voices 0 and 3 keep the root an octave up and take the fourth
  // chord note from the top an octave down; voices 6 and 9 follow one of
  // the two root lists. Low density in 512 ticks: one event per voice,
  // from the first half of a low pattern (pattern 15 gives 0 for 320).
  using Voice = std::pair<int32_t, int32_t>;
  const std::set<Voice> fixed = {{0, 1},  {2, 0},  {1, 0},  {3, -1}, {2, -1},
                                 {1, -1}, {2, -2}, {1, -2}, {2, -3}, {1, -3}};
  const std::set<std::pair<int32_t, int32_t>> low = {
      {0, 200}, {256, 200}, {0, 320}, {128, 50}, {256, 100}};
  bool seen_first_list = false, seen_second_list = false, seen_long = false;
  for (uint64_t seed = 1; seed <= 200; seed++) {
    GeneratorRun run(DescribeStringsStaccatoGenerator, seed * 7919);
    run.Set(0, 12).Set(1, 0);
    run.Rhythm(512);
    const PhraseNoteList& notes = run.Notes();
    std::map<Voice, std::vector<std::pair<int32_t, int32_t>>> voices;
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      const PhraseNoteEvent& e = notes.EventAt(i);
      voices[{e.note_index, e.octave}].push_back({e.start, e.length});
    }
    ASSERT_EQ(voices.size(), 12u);
    std::set<Voice> rest;
    for (const auto& [voice, events] : voices) {
      if (fixed.count(voice) == 0) rest.insert(voice);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(low.count(events[0]), 1u);
      seen_long = seen_long || events[0] == std::make_pair(0, 320);
    }
    const bool first_list = rest == std::set<Voice>{{0, -1}, {3, -3}};
    const bool second_list = rest == std::set<Voice>{{3, -2}, {0, -2}};
    EXPECT_TRUE(first_list || second_list) << seed;
    seen_first_list = seen_first_list || first_list;
    seen_second_list = seen_second_list || second_list;
  }
  EXPECT_TRUE(seen_first_list);
  EXPECT_TRUE(seen_second_list);
  EXPECT_TRUE(seen_long);

  // Polyphony 3 plays voices 0 to 2 only.
  GeneratorRun three(DescribeStringsStaccatoGenerator);
  three.Set(0, 3);
  three.Rhythm(2048);
  std::set<Voice> played;
  for (int32_t i = 0; i < three.Notes().CountEvents(); i++)
    played.insert({three.Notes().EventAt(i).note_index, three.Notes().EventAt(i).octave});
  EXPECT_EQ(played, (std::set<Voice>{{0, 1}, {2, 0}, {1, 0}}));

  // Polyphony and density are held to their ranges.
  struct Case {
    float poly, density;
    size_t voices;
  } cases[] = {{1e9f, 1e9f, 12}, {-3, -1e9f, 3}, {NAN, NAN, 3}, {5, 3, 5}};
  for (const Case& c : cases) {
    GeneratorRun run(DescribeStringsStaccatoGenerator);
    run.Set(0, c.poly).Set(1, c.density);
    run.Rhythm(4096);
    const PhraseNoteList& notes = run.Notes();
    std::set<std::pair<int32_t, int32_t>> voices;
    for (int32_t i = 0; i < notes.CountEvents(); i++)
      voices.insert({notes.EventAt(i).note_index, notes.EventAt(i).octave});
    EXPECT_EQ(voices.size(), c.voices) << c.poly;
    EXPECT_EQ(notes.Length(), 4096);
  }
}

}  // namespace
