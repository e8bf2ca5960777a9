/*
 * Tests the chord, random note and bass generators. Small builders make note entries and equal
 * rhythms, and the bass tests tell entries apart by their steps, so the list from Steps reads as
 * the line of chosen entries. Most bass checks call PlaceBassLine directly with a random state
 * that moves on from call to call; where chance has a say they compare neighbouring notes and not
 * exact values. The chord test installs a parser of its own for note selections and removes it
 * afterwards, since that setting is shared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "music/generators/pattern/BassGenerator.h"
#include "music/generators/pattern/ChordGenerator.h"
#include "music/generators/pattern/NoteSelection.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

PhraseNoteEvent Entry(uint32_t flags, int8_t index, int8_t steps = 0, int8_t octave = 0) {
  PhraseNoteEvent e;
  e.flags = flags;
  e.note_index = index;
  e.steps = steps;
  e.octave = octave;
  return e;
}

// Bass entries B, B+1, B+2 ... told apart by their steps.
PhraseNoteArray BassEntries(int32_t k) {
  PhraseNoteArray out;
  for (int32_t i = 0; i < k; i++)
    AppendPhraseNote(out, Entry(PhraseNoteEvent::kBassNote, 0, int8_t(i)));
  return out;
}

PhraseNoteList EqualRhythm(int32_t n, int32_t each) {
  PhraseNoteList rhythm(n * each);
  for (int32_t i = 0; i < n; i++) rhythm.AddEvent(PhraseNoteEvent::MakePlain(i * each, each));
  return rhythm;
}

std::vector<int32_t> Steps(const PhraseNoteList& notes) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++) out.push_back(notes.EventAt(i).steps);
  return out;
}

// A stand-in parser for the tests: "#n" items become chord notes.
void ParseChordItems(PhraseNoteArray& out, const PString& text) {
  // Empties the output first, as it may still hold notes. Each '#' takes the one digit after it,
  // so "#3" gives index 2; brackets are skipped, so optional notes come out as plain chord notes.
  FreePhraseNoteArray(out);
  const char* s = text.Text();
  for (const char* p = s; *p != 0; p++)
    if (*p == '#') AppendPhraseNote(out, Entry(PhraseNoteEvent::kChordNote, int8_t(p[1] - '1')));
}

TEST(ChordGenerator, EntriesAndBassNotesPerRhythmNote) {
  SetNoteSelectionParser(ParseChordItems);
  GeneratorRun run(DescribeChordGenerator);
  // A bit mask: 5 has bits 0 and 2 set, and bit n adds a bass note n + 1 octaves down.
  run.Set(1, 5);  // -1 and -3 octaves
  PhraseInstance& instance = *(run.instance = std::make_unique<PhraseInstance>());
  instance.SetLength(1024);
  PhraseNoteList& rhythm = instance.GetPhraseDef().rhythm_notes;
  rhythm.Clear(1024);
  PhraseNoteEvent beat = PhraseNoteEvent::MakePlain(0, 256);
  beat.level = 254;
  rhythm.AddEvent(beat);
  rhythm.AddEvent(beat);  // the same start: its own copy
  beat.start = 512;
  rhythm.AddEvent(beat);
  run.processor.Run(&instance, nullptr);
  const PhraseNoteList& notes = instance.GetPhraseDef().notes;
  EXPECT_EQ(notes.Length(), 1024);
  // Nine notes for each rhythm note: seven chord notes, then two bass notes. Note i of rhythm note
  // r is event r * 9 + i, so the second one's bass notes are events 16 and 17.
  ASSERT_EQ(notes.CountEvents(), 3 * 9);
  for (int32_t r = 0; r < 3; r++) {
    for (int32_t i = 0; i < 7; i++) {
      const PhraseNoteEvent& e = notes.EventAt(r * 9 + i);
      EXPECT_EQ(e.note_index, i);
      EXPECT_EQ(e.flags, PhraseNoteEvent::kChordNote | PhraseNoteEvent::kGenerated);
      EXPECT_EQ(e.level, 254);
      EXPECT_EQ(e.length, 256);
    }
    EXPECT_EQ(notes.EventAt(r * 9 + 7).octave, -1);
    EXPECT_EQ(notes.EventAt(r * 9 + 8).octave, -3);
    EXPECT_EQ(notes.EventAt(r * 9 + 8).flags, 0x890u);
  }
  SetNoteSelectionParser(nullptr);
}

TEST(RandomNoteGenerator, RangesAndSeeds) {
  struct Case {
    // Parameter 0 holds the note range and parameter 1 the velocity range, low end in the value
    // and high end in the second value. Ranges outside 0 to 127 are held to the nearest end, so
    // 300 to 900 always gives 127, and NaN gives 0.
    float low, high, vlow, vhigh;
    int32_t note, velocity;  // -1: any within the range
  } cases[] = {
      {60, 60, 99, 99, 60, 99},
      {0, 127, 0, 127, -1, -1},
      {-500, -20, 300, 900, 0, 127},  // stored beyond a byte: held, not wrapped
      {NAN, NAN, NAN, NAN, 0, 0},
  };
  for (const Case& c : cases) {
    GeneratorRun run(DescribeRandomNoteGenerator);
    run.processor.SetParamValue(0, c.low);
    run.processor.SetParamValue2(0, c.high);
    run.processor.SetParamValue(1, c.vlow);
    run.processor.SetParamValue2(1, c.vhigh);
    run.Rhythm(768);
    ASSERT_EQ(run.Notes().CountEvents(), 1);
    const PhraseNoteEvent& e = run.Notes().EventAt(0);
    EXPECT_EQ(e.length, 768);
    EXPECT_EQ(e.flags, 0x4000u);
    EXPECT_GE(e.note_index, 0);
    EXPECT_LE(e.level, 127);
    if (c.note >= 0) {
      EXPECT_EQ(e.note_index, c.note);
    }
    if (c.velocity >= 0) {
      EXPECT_EQ(e.level, c.velocity);
    }
    // Copied before the second run, because e refers into the list which that run rewrites. Both
    // runs must start from the same seed to give the same note.
    const int32_t first = e.note_index;
    run.Rhythm(768);
    EXPECT_EQ(run.Notes().EventAt(0).note_index, first);
  }
}

TEST(BassGenerator, Contours) {
  // One state serves all the calls below, so adding or moving a call changes the random choices of
  // those after it. Each call replaces what notes held.
  RandomState state{11, 12};
  PhraseNoteList notes;
  // Up, 4 entries, 8 equal notes: each entry twice, rising.
  PlaceBassLine(BassEntries(4), 3, kBassUp, false, 0, EqualRhythm(8, 128), 1024, &state, &notes);
  EXPECT_EQ(Steps(notes), (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 3, 3}));
  PlaceBassLine(BassEntries(4), 3, kBassDown, false, 0, EqualRhythm(8, 128), 1024, &state,
                &notes);
  EXPECT_EQ(Steps(notes), (std::vector<int32_t>{3, 3, 2, 2, 1, 1, 0, 0}));
  // One long note among short ones gets a step of its own.
  PhraseNoteList uneven(1024);
  const int32_t lengths[] = {64, 64, 512, 64, 64, 64, 64, 128};
  // The comma order matters: at grows by the length of note i before i moves on. The starts are 0,
  // 64, 128, 640 and so on, and the lengths add up to 1024.
  for (int32_t i = 0, at = 0; i < 8; at += lengths[i], i++)
    uneven.AddEvent(PhraseNoteEvent::MakePlain(at, lengths[i]));
  PlaceBassLine(BassEntries(4), 3, kBassUp, false, 0, uneven, 1024, &state, &notes);
  const std::vector<int32_t> steps = Steps(notes);
  EXPECT_NE(steps[2], steps[1]);
  EXPECT_NE(steps[2], steps[3]);
  // A rising line may hold an entry but never go back, whatever the note lengths are.
  for (size_t i = 1; i < steps.size(); i++) EXPECT_GE(steps[i], steps[i - 1]);

  // Up-Down, 5 entries on 9 notes: the middle note carries the peak.
  PlaceBassLine(BassEntries(5), 3, kBassUpDown, false, 0, EqualRhythm(9, 128), 1152, &state,
                &notes);
  const std::vector<int32_t> ud = Steps(notes);
  const int32_t peak = *std::max_element(ud.begin(), ud.end());
  // Nine notes have their middle at index 4. The peak is read from the result, so the test does
  // not fix which entry is reached.
  EXPECT_EQ(ud[4], peak);
  EXPECT_EQ(ud.back(), 0);
  for (size_t i = 1; i <= 4; i++) EXPECT_GE(ud[i], ud[i - 1]);
  for (size_t i = 5; i < ud.size(); i++) EXPECT_LE(ud[i], ud[i - 1]);
}

TEST(BassGenerator, SubsetsAlternationAndEdges) {
  PhraseNoteList notes;
  for (uint64_t seed = 1; seed < 50; seed++) {
    RandomState state{seed * 0x9E3779B97F4A7C15ull, seed};
    // Five entries on three notes means a subset. The first entry is always kept and the others
    // are picked at random but in rising order, which the two checks below test over 49 seeds.
    PlaceBassLine(BassEntries(5), 3, kBassUp, false, 0, EqualRhythm(3, 256), 768, &state, &notes);
    const std::vector<int32_t> s = Steps(notes);
    EXPECT_EQ(s[0], 0);
    EXPECT_LT(s[1], s[2]);
    PlaceBassLine(BassEntries(4), 3, kBassRandom, true, 0, EqualRhythm(16, 64), 1024, &state,
                  &notes);
    const std::vector<int32_t> r = Steps(notes);
    // The true argument forbids the same entry twice in a row, which 16 random draws from four
    // entries would otherwise be likely to give.
    for (size_t i = 1; i < r.size(); i++) EXPECT_NE(r[i], r[i - 1]);
    // Up-Down peaking on entry 0 (one note before the middle): the rest
    // repeat entry 0 instead of reading below the list.
    PlaceBassLine(BassEntries(4), 3, kBassUpDown, false, 0, EqualRhythm(3, 256), 0, &state,
                  &notes);
    EXPECT_EQ(Steps(notes), (std::vector<int32_t>{0, 0, 0}));
    PlaceBassLine(BassEntries(4), 3, kBassDownUp, false, 0, EqualRhythm(3, 256), 0, &state,
                  &notes);
    // The mirror case: Down-Up turns on the last entry, 3, and the rest stay there and do not read
    // past the end of the list.
    EXPECT_EQ(Steps(notes), (std::vector<int32_t>{3, 3, 3}));
  }
  RandomState state{1, 2};
  // Chords collapse to one bass note; an empty selection leaves middle C.
  PhraseNoteList chords(512);
  for (int32_t at : {0, 0, 0, 256, 256})
    chords.AddEvent(PhraseNoteEvent::MakePlain(at, 256));
  PlaceBassLine(PhraseNoteArray(), 3, kBassUp, false, 2, chords, 512, &state, &notes);
  ASSERT_EQ(notes.CountEvents(), 2);
  for (int32_t i = 0; i < 2; i++) {
    EXPECT_EQ(notes.EventAt(i).flags, 0x4010u);
    EXPECT_EQ(notes.EventAt(i).note_index, 60);
    // The fallback note ignores the transpose of 2 passed above and stays at octave 0.
    EXPECT_EQ(notes.EventAt(i).octave, 0);
  }
  // Transpose moves every note down; chord notes the chord lacks go.
  PhraseNoteArray mixed = BassEntries(2);
  AppendPhraseNote(mixed, Entry(PhraseNoteEvent::kChordNote, 3));
  // The chord size of 3 allows indexes 0 to 2, so the entry with index 3 is dropped. Two entries
  // are left for two notes, one each.
  PlaceBassLine(mixed, 3, kBassUp, false, 2, EqualRhythm(2, 256), 512, &state, &notes);
  EXPECT_EQ(Steps(notes), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(notes.EventAt(0).octave, -2);
}

TEST(BassGenerator, DescribeDefaults) {
  PhraseProcessor p;
  DescribeBassGenerator(&p);
  ASSERT_EQ(p.CountParams(), 4);
  EXPECT_EQ(p.ParamAt(0)->format, "B,B+IV,B+VI,B+1oct");
  // The label starts with the title and the choices count from 0 after it, so 2 selects " -2 ",
  // two octaves down.
  EXPECT_EQ(p.ParamAt(3)->value, 2.0f);
  EXPECT_EQ(p.ParamAt(3)->label, "Transpose (Octaves)|None| -1 | -2 | -3 | -4 | -5 ");
  // "gmove" 5 is held to Random; a run with no parser leaves middle C.
  GeneratorRun run(DescribeBassGenerator);
  run.Set(1, 5);
  PhraseInstance& instance = *(run.instance = std::make_unique<PhraseInstance>());
  instance.SetLength(512);
  instance.GetPhraseDef().rhythm_notes = EqualRhythm(2, 256);
  run.processor.Run(&instance, nullptr);
  EXPECT_EQ(instance.GetPhraseDef().notes.CountEvents(), 2);
}

TEST(BassGenerator, SpreadAndSubsetHelpers) {
  const int32_t equal[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  int32_t s[8];
  for (int32_t k = 1; k < 8; k++) {
    // Spreads k entries over eight notes of equal weight. The checks together mean that the line
    // starts at 0, ends at k - 1, never falls and skips no entry.
    SpreadEntriesOverNotes(8, equal, k, s);
    std::set<int32_t> used(s, s + 8);
    EXPECT_EQ(int32_t(used.size()), k);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[7], k - 1);
    for (int32_t i = 1; i < 8; i++) EXPECT_TRUE(s[i] == s[i - 1] || s[i] == s[i - 1] + 1);
  }
  RandomState state{3, 4};
  int32_t out[3];
  // Picks 3 of the entries 0 to 6: entry 0 always, then two others in rising order.
  PickEntrySubset(3, 7, out, &state);
  EXPECT_EQ(out[0], 0);
  EXPECT_LT(out[1], out[2]);
  EXPECT_LT(out[2], 7);
}

}  // namespace
