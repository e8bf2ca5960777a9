/*
 * Pins down how the pitch variations change a phrase's notes when run in two ways: on one phrase
 * through Run, and on a VariationRange of phrases through RunTrackChain. The helpers build phrases
 * from chosen notes and read back their rendered pitches, so a test can compare plain lists.
 * Transpose only stores an amount in the phrase in the first way and moves pitches in the second,
 * while the range limit acts only in the second. Processors keep parameters and flags between
 * runs, so the order of steps inside a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "music/generators/variations/detail/PitchVariations.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationList.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

// The list is cleared to the same 1024 ticks as the phrase before notes are added, and note starts
// are relative to pos. The caller owns the phrase and must keep it alive while a VariationRange
// holds its raw pointer.
std::unique_ptr<PhraseInstance> PhraseOf(int32_t pos, std::vector<PhraseNoteEvent> notes) {
  auto instance = std::make_unique<PhraseInstance>();
  instance->pos = pos;
  instance->len = 1024;
  instance->rendered_notes.Clear(1024);
  for (PhraseNoteEvent& e : notes) instance->rendered_notes.AddEvent(e);
  return instance;
}

PhraseNoteEvent Rendered(int32_t start, int16_t pitch) {
  // A negative pitch can't serve as the absolute note, so 0 stands in there, and note_rendered
  // then takes the real value. This is how a test gets a note that has no resolved pitch.
  PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, 128, pitch < 0 ? 0 : pitch, 100);
  e.note_rendered = pitch;
  return e;
}

// Reads note_rendered rather than the written note, because that is the field the track-mode
// variations change.
std::vector<int16_t> Pitches(const PhraseInstance& instance) {
  std::vector<int16_t> out;
  for (int32_t i = 0; i < instance.rendered_notes.CountEvents(); i++)
    out.push_back(instance.rendered_notes.EventAt(i).note_rendered);
  return out;
}

TEST(Transpose, AmountsAndPhraseMode) {
  struct Case {
    float semitones, octaves;
    int32_t amount;
  };
  // Fractions go down, not toward zero: -0.5 gives -1, and 7.9 with octave -1 gives 7 - 12 = -5.
  // The sum isn't held to a pitch range but cut to a signed byte: 1000 & 0xFF is 232, which reads
  // as -24.
  const Case cases[] = {{-36, 4, 12}, {-0.5f, 0, -1}, {7.9f, -1, -5},
                        {0, 0, 0},    {36, 4, 84},    {1000, 0, int8_t(1000 & 0xFF)}};
  for (const Case& c : cases)
    EXPECT_EQ(TransposeAmount(c.semitones, c.octaves), c.amount) << c.semitones;
  // A NaN semitone value counts as 0, and the octave still adds its 12.
  EXPECT_EQ(TransposeAmount(std::nanf(""), 1), 12);

  std::unique_ptr<PhraseProcessor> p(NewTransposeVariation());
  auto phrase = PhraseOf(0, {Rendered(0, 60)});
  p->SetParamValue(0, 5);
  p->Run(phrase.get(), nullptr);
  p->Run(phrase.get(), nullptr);
  // Replaced, not added; the notes wait for pitch resolution.
  EXPECT_EQ(phrase->variation_transpose, 5);
  EXPECT_EQ(Pitches(*phrase), std::vector<int16_t>{60});
  // Sets by hand the flag that a track pass leaves behind. The phrase-mode run must clear it, and
  // an amount of 0 must leave the 5 already stored in the phrase alone.
  p->kind_flags |= kKindShiftedNotes;
  p->SetParamValue(0, 0);
  p->Run(phrase.get(), nullptr);
  EXPECT_EQ(p->kind_flags & kKindShiftedNotes, 0);
  EXPECT_EQ(phrase->variation_transpose, 5);
}

TEST(Transpose, TrackModeMovesRenderedPitchesAndReportsTheAmount) {
  std::unique_ptr<PhraseProcessor> p(NewTransposeVariation());
  // -2 semitones and one octave make -2 + 12 = 10, the shift expected everywhere below.
  p->SetParamValue(0, -2);
  p->SetParamValue(1, 1);
  auto a = PhraseOf(0, {Rendered(0, 60), Rendered(128, PhraseNoteEvent::kUnresolved)});
  auto b = PhraseOf(1024, {Rendered(0, 40)});
  // Both ends are set to 60, the only resolved pitch in the phrase, and must move along with it.
  // The range of b is left as constructed to cover the empty case, in which index 0 is below index
  // 1.
  a->resolved_range[0] = 60;
  a->resolved_range[1] = 60;
  VariationRange range;
  range.phrases = {a.get(), b.get()};
  // Far past the last phrase, which ends at 2048, so the range's end cuts nothing off.
  range.end_tick = 0x7FFFFF;
  const TrackPassResult result = RunTrackChain({p.get()}, &range, nullptr);
  EXPECT_EQ(Pitches(*a), (std::vector<int16_t>{70, PhraseNoteEvent::kUnresolved}));
  EXPECT_EQ(Pitches(*b), std::vector<int16_t>{50});
  EXPECT_EQ(a->resolved_range[0], 70);
  EXPECT_EQ(a->resolved_range[1], 70);
  // An empty range stays empty.
  EXPECT_LT(b->resolved_range[0], b->resolved_range[1]);
  // The same amount is kept on the processor and returned from the pass, and the flag records that
  // pitches have already been moved.
  EXPECT_EQ(p->transpose, 10);
  EXPECT_EQ(result.note_shift, 10);
  EXPECT_NE(p->kind_flags & kKindShiftedNotes, 0);
}

TEST(LimitNoteRange, PitchTable) {
  struct Case {
    int16_t pitch;
    int32_t low, high;
    bool transpose;
    int16_t out;
  };
  const int16_t none = PhraseNoteEvent::kUnresolved;
  // Both limits are inclusive, and pitches move by whole octaves: 75 goes to 63, then 51, and 30
  // goes to 42, then 54. If the range is narrower than an octave the steps can miss it: 70 drops
  // to 58, below 60, and becomes unresolved. A range with low above high holds nothing, and an
  // unresolved pitch stays so.
  const Case cases[] = {
      {75, 48, 60, true, 51},    {30, 48, 60, true, 54},     {70, 60, 62, true, none},
      {48, 48, 60, true, 48},    {60, 48, 60, false, 60},    {75, 48, 60, false, none},
      {30, 48, 60, false, none}, {none, 48, 60, true, none}, {127, 0, 11, true, 7},
      {0, 120, 127, true, 120},  {5, 100, 99, true, none},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LimitPitch(c.pitch, c.low, c.high, c.transpose), c.out)
        << c.pitch << " " << c.low << ".." << c.high;
}

TEST(LimitNoteRange, OnlyOnTracks) {
  PhraseProcessor p;
  DescribeLimitNoteRange(&p);
  p.SetParamValue(0, 48);
  p.SetParamValue(1, 60);
  auto phrase = PhraseOf(0, {Rendered(0, 75), Rendered(10, 30)});
  // A direct run must change nothing, although 75 and 30 both lie outside 48..60.
  p.Run(phrase.get(), nullptr);
  EXPECT_EQ(Pitches(*phrase), (std::vector<int16_t>{75, 30}));
  VariationRange range;
  range.phrases = {phrase.get()};
  range.end_tick = 0x7FFFFF;
  RunTrackChain({&p}, &range, nullptr);
  EXPECT_EQ(Pitches(*phrase), (std::vector<int16_t>{51, 54}));
  // The pass before has already brought both notes inside 48..60, so removal finds nothing to do
  // until the upper limit drops to 52. Then 54 loses its pitch, but its event stays in the list.
  p.SetParamValue(2, 0);  // Remove
  RunTrackChain({&p}, &range, nullptr);
  EXPECT_EQ(Pitches(*phrase), (std::vector<int16_t>{51, 54}));
  p.SetParamValue(1, 52);
  RunTrackChain({&p}, &range, nullptr);
  EXPECT_EQ(Pitches(*phrase), (std::vector<int16_t>{51, PhraseNoteEvent::kUnresolved}));
}

TEST(ShowHideNonExistentChordNotes, SetsAndClearsTheFlag) {
  PhraseProcessor p;
  DescribeShowHideNonExistentChordNotes(&p);
  auto phrase = PhraseOf(0, {PhraseNoteEvent::MakeChordNote(0, 128, 3, 0, 0, 0)});
  // Expected flags are built from this starting value, so a change to any other bit fails the test
  // too.
  const uint32_t before = phrase->rendered_notes.EventAt(0).flags;
  p.SetParamValue(0, 1);
  p.Run(phrase.get(), nullptr);
  EXPECT_EQ(phrase->rendered_notes.EventAt(0).flags, before | PhraseNoteEvent::kNoOctaveFold);
  VariationRange range;
  range.phrases = {phrase.get()};
  range.end_tick = 0x7FFFFF;
  p.SetParamValue(0, 0);
  RunTrackChain({&p}, &range, nullptr);
  EXPECT_EQ(phrase->rendered_notes.EventAt(0).flags, before & ~PhraseNoteEvent::kNoOctaveFold);
}

TEST(ExtractNotes, DefaultsKeepRootsAndThirdChordNotes) {
  PhraseProcessor p;
  DescribeExtractNotes(&p);
  PhraseNoteEvent bass = PhraseNoteEvent::MakeChordNote(0, 128, 0, 0, 0, 0);
  // Replaces the flags instead of adding to them, so this note is no longer a chord note. Its
  // index is still 0, yet the default selector for chord note 0 must not keep it.
  bass.flags = PhraseNoteEvent::kBassNote;
  auto phrase = PhraseOf(0, {PhraseNoteEvent::MakeChordNote(0, 128, 0, 0, 0, 0),
                             PhraseNoteEvent::MakeChordNote(0, 128, 1, 0, 0, 0),
                             PhraseNoteEvent::MakeChordNote(0, 128, 2, 0, 0, 0),
                             PhraseNoteEvent::MakeScaleNote(0, 128, 0, 0, 0),
                             PhraseNoteEvent::MakeAbsolute(0, 128, 60, 100), bass});
  p.Run(phrase.get(), nullptr);
  ASSERT_EQ(phrase->rendered_notes.CountEvents(), 2);
  EXPECT_EQ(phrase->rendered_notes.EventAt(0).note_index, 0);
  EXPECT_EQ(phrase->rendered_notes.EventAt(1).note_index, 2);

  // One matching selector is enough. 60 picks that absolute pitch, and the others pick the bass
  // and scale degree 0. Chord note 0 is refused below because index 0 counts only together with
  // the right kind of note.
  const int32_t selectors[4] = {60, kSelectBass, kSelectScaleDegree + 0, kSelectNothing};
  EXPECT_TRUE(NotePassesSelectors(PhraseNoteEvent::MakeAbsolute(0, 1, 60, 100), selectors));
  EXPECT_FALSE(NotePassesSelectors(PhraseNoteEvent::MakeAbsolute(0, 1, 61, 100), selectors));
  EXPECT_TRUE(NotePassesSelectors(bass, selectors));
  EXPECT_TRUE(NotePassesSelectors(PhraseNoteEvent::MakeScaleNote(0, 1, 0, 0, 0), selectors));
  EXPECT_FALSE(NotePassesSelectors(PhraseNoteEvent::MakeChordNote(0, 1, 0, 0, 0, 0), selectors));
  // Chord note 10 is no chord-note selector (150 + 10 = 160).
  const int32_t chord_ten[4] = {160, -1, -1, -1};
  EXPECT_FALSE(NotePassesSelectors(PhraseNoteEvent::MakeChordNote(0, 1, 10, 0, 0, 0), chord_ten));
}

TEST(ExtractRhythm, ChordsBecomeOneNoteOfTheChosenDesignation) {
  PhraseProcessor p;
  DescribeExtractRhythm(&p);
  EXPECT_EQ(p.kind_flags & PhraseProcessor::kKindTrackChain, 0);
  struct Case {
    float choice;
    uint32_t flags;
    int8_t index;
  };
  const Case cases[] = {{0, PhraseNoteEvent::kBassNote, 0},
                        {1, PhraseNoteEvent::kChordNote, 0},
                        {3, PhraseNoteEvent::kChordNote, 2},
                        {4, PhraseNoteEvent::kChordNote | PhraseNoteEvent::kCountedFromTop, -1},
                        {5, PhraseNoteEvent::kAbsolute, 64}};
  for (const Case& c : cases) {
    p.SetParamValue(0, c.choice);
    // Only choice 5 uses this value, as the pitch of the absolute note. In the other cases the
    // index comes from the choice: 3 gives index 2, for example.
    p.SetParamValue(1, 64);
    // Two chords, the second's notes a few ticks apart.
    auto phrase = PhraseOf(0, {PhraseNoteEvent::MakeChordNote(0, 256, 0, 0, 0, 0),
                               PhraseNoteEvent::MakeChordNote(0, 256, 1, 0, 0, 0),
                               PhraseNoteEvent::MakeChordNote(512, 256, 0, 1, 2, 0),
                               PhraseNoteEvent::MakeChordNote(520, 256, 2, 0, 0, 0)});
    p.Run(phrase.get(), nullptr);
    const PhraseNoteList& notes = phrase->rendered_notes;
    // Starts 512 and 520 are close enough to count as one chord, so four notes become two, and the
    // merged note takes the earlier start.
    ASSERT_EQ(notes.CountEvents(), 2) << c.choice;
    EXPECT_EQ(notes.EventAt(0).start, 0);
    EXPECT_EQ(notes.EventAt(1).start, 512);
    for (int32_t i = 0; i < 2; i++) {
      EXPECT_EQ(notes.EventAt(i).flags, c.flags) << c.choice;
      EXPECT_EQ(notes.EventAt(i).note_index, c.index) << c.choice;
      // Nothing carries over from the replaced notes: the second chord's first note was made with
      // 1 and 2 after its index, yet both offsets come out as 0.
      EXPECT_EQ(notes.EventAt(i).steps, 0);
      EXPECT_EQ(notes.EventAt(i).semitones, 0);
    }
    // Rebuilding the notes must keep the length of the list.
    EXPECT_EQ(notes.Length(), 1024);
  }
}

TEST(PitchVariations, Registered) {
  DescribeRegistry registry;
  RegisterVariations(&registry);
  struct Row {
    const char* name;
    int32_t kind, params;
  };
  const Row rows[] = {{"Transpose", kTransposeKindFlags, 2},
                      {"Limit Note Range", kLimitNoteRangeKindFlags, 3},
                      {"Show/Hide Non-Existent Chord Notes", kNoteSelectionKindFlags, 1},
                      {"Extract Notes", kNoteSelectionKindFlags, 4},
                      {"Extract Rhythm", kExtractRhythmKindFlags, 2}};
  for (const Row& row : rows) {
    std::unique_ptr<PhraseProcessor> p = registry.Create(row.name);
    // Stops the test here if the name isn't registered, since the next lines dereference the
    // pointer.
    ASSERT_NE(p, nullptr) << row.name;
    EXPECT_EQ(p->kind_flags, row.kind) << row.name;
    EXPECT_EQ(p->CountParams(), row.params) << row.name;
  }
  std::unique_ptr<PhraseProcessor> extract = registry.Create("Extract Notes");
  // The third selector starts at -1, which picks no note, so by default only the first two have an
  // effect.
  EXPECT_EQ(extract->ParamAt(2)->value, -1.0f);
  EXPECT_EQ(extract->ParamAt(0)->kind, 26);
}

}  // namespace
