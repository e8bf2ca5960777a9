/*
 * Runs a melody engine through planning, motive filling, regeneration, rendering and conversion
 * from and to phrase notes, and compares the exact sections, ticks and steps that result. The
 * engine holds motives, numbered from 1, and sections that name a motive for melody and one for
 * rhythm. Planning comes first in each call to Generate, so its results are read from the section
 * list. Where the rhythm itself matters, a fixture swaps the globally registered builders for one
 * that lays a pattern held in a global, which has to be set before the engine builds anything.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/support/Random.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/GeneratorFunctions.h"

namespace {

// Each pair holds the melody motive and then the rhythm motive, in section order.
std::vector<std::pair<int32_t, int32_t>> Plan(const MelodyEngine& e) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t i = 0; i < e.sections.CountItems(); i++)
    out.emplace_back(e.sections.ItemAt(i)->melody_motive, e.sections.ItemAt(i)->rhythm_motive);
  return out;
}

std::vector<int32_t> Lengths(const MelodyEngine& e) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < e.sections.CountItems(); i++) out.push_back(e.sections.ItemAt(i)->length);
  return out;
}

// Fixed rhythm builders in place of the generators' own, counting calls:
// "subdivision" lays the events of `pattern`.
int g_builds = 0;
// Position and length in ticks. SetUp resets the call counter but not this pattern, so each test
// assigns its own before it generates.
std::vector<std::pair<int32_t, int32_t>> g_pattern;
void DescribeNothing(PhraseProcessor*) {}
void LayPattern(PhraseProcessor*, NoteList* list) {
  g_builds++;
  for (const auto& [pos, len] : g_pattern) list->AddEvent(pos, len, 60);
}

// The builder registration is global to the process. The set in force is saved first and put back
// in TearDown, otherwise later tests would build their rhythms from g_pattern.
class FixedBuilders : public testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the registration below, which replaces what this call returns.
    saved_ = FindMotiveRhythmBuilders();
    MotiveRhythmBuilders b;
    b.describe_subdivision = DescribeNothing;
    b.subdivision = LayPattern;
    RegisterMotiveRhythmBuilders(b);
    g_builds = 0;
  }
  void TearDown() override { RegisterMotiveRhythmBuilders(saved_); }
  MotiveRhythmBuilders saved_;
};

TEST(MelodyPlan, Entries) {
  struct Case {
    int32_t melody, rhythm, plan_mode;
    std::vector<std::pair<int32_t, int32_t>> first;
  };
  // The motive with the larger count brings in a new number in each section, while the other
  // reuses numbers it already has. With 2 melodies and 5 rhythms the rhythm runs 1, 2, 3, 4, 5 and
  // the melody 1, 2, 1, 1, 2.
  const Case cases[] = {
      {2, 2, 0, {{1, 1}, {2, 2}}},
      {3, 2, 0, {{1, 1}, {2, 2}, {3, 1}}},
      {5, 2, 1, {{1, 1}, {2, 2}, {3, 1}, {4, 1}, {5, 2}}},
      {2, 5, 1, {{1, 1}, {2, 2}, {1, 3}, {1, 4}, {2, 5}}},
      {4, 1, 0, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
  };
  for (const Case& c : cases) {
    MelodyEngine e;
    e.plan_mode = c.plan_mode;
    // One section of four beats is 1024 ticks, so the length leaves room for exactly as many
    // sections as the case lists.
    e.Generate(256 * 4 * int32_t(c.first.size()), c.melody, c.rhythm, nullptr);
    EXPECT_EQ(Plan(e), c.first) << c.melody << " " << c.rhythm;
  }
}

TEST(MelodyPlan, Lengths) {
  static const int16_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  Scale major;
  major.ConstructWithNotes("Major", 7, kMajor);
  MelodyEngine e;
  e.Generate(4096, 2, 2, &major);
  EXPECT_EQ(e.time_signature.beats, 4);
  EXPECT_EQ(e.time_signature.beat_unit, 4);
  EXPECT_EQ(Lengths(e), (std::vector<int32_t>{1024, 1024, 1024, 1024}));
  EXPECT_EQ(e.motives.CountItems(), 2);
  EXPECT_EQ(e.plan_mode, 1);
  EXPECT_EQ(e.sections.ItemAt(0)->variation_flags, 0);
  EXPECT_EQ(e.sections.ItemAt(0)->transpose_steps, 0);
  // The scale has seven notes per octave, so -7 to 7 spans one octave on either side of step 0.
  EXPECT_EQ(e.lowest_step, -7);
  EXPECT_EQ(e.highest_step, 7);
  for (int32_t i = 0; i < e.motives.CountItems(); i++) {
    EXPECT_EQ(e.motives.ItemAt(i)->notes->length, 1024);
    EXPECT_EQ(e.motives.ItemAt(i)->generated, 1);
  }

  // A full bar each would leave room for one of the four motives, so the sections shrink to 1024 /
  // 4 = 256 ticks.
  e.Generate(1024, 4, 4, nullptr);
  EXPECT_EQ(Lengths(e), (std::vector<int32_t>{256, 256, 256, 256}));
  // 512 / 4 would be 128, but sections do not go below 256 here. Two of them use up the length and
  // the third is left with 0 ticks, while four motives are still made.
  e.Generate(512, 4, 4, nullptr);
  EXPECT_EQ(Lengths(e), (std::vector<int32_t>{256, 256, 0}));
  EXPECT_EQ(e.motives.CountItems(), 4);
  // Less than 256 ticks holds no section, and the motives of the previous call are cleared as
  // well.
  e.Generate(200, 4, 4, nullptr);
  EXPECT_EQ(e.sections.CountItems(), 0);
  EXPECT_EQ(e.motives.CountItems(), 0);
}

// Stored counts and metres that would make the plan loops run away.
TEST(MelodyPlan, OddStoredSettingsReturn) {
  struct Case {
    int32_t melody, rhythm;
    int8_t beats;
    int32_t length;
  };
  const Case cases[] = {
      {-3, 2, 4, 4096},  {2, -1, 4, 4096},    {0, 0, 4, 4096},        {1, 1, -128, 4096},
      {1, 1, 4, 262144}, {2, 2, 4, 524288},   {40, 3, 4, 4096},       {1000, 1000, 4, 1 << 30},
      {1, 1, 1, 1 << 30}, {16, 16, 16, 1 << 20}, {3, 7, -1, 100000}};
  for (const Case& c : cases) {
    MelodyEngine e;
    e.melody_motive_count = c.melody;
    e.rhythm_motive_count = c.rhythm;
    e.time_signature = TimeSignature{c.beats, 4};
    // Passing -1 for both counts makes the engine use the ones stored in its fields just above.
    e.Generate(c.length, -1, -1, nullptr);
    // The sections cover the length rounded down to a multiple of 256: 100000 becomes 390 * 256 =
    // 99840.
    EXPECT_EQ(e.TotalLength(), c.length / 256 * 256) << c.melody << " " << c.rhythm;
    EXPECT_LE(e.motives.CountItems(), 8);
    for (int32_t i = 0; i < e.sections.CountItems(); i++) {
      EXPECT_GE(e.sections.ItemAt(i)->length, 0);
      // Section numbers may go up to 15 although at most 8 motives are kept, so a section can name
      // a motive that does not exist. Rendering has to cope with that and still return the full
      // length.
      EXPECT_LE(e.sections.ItemAt(i)->melody_motive, 15);
    }
    PhraseNoteArray out;
    EXPECT_EQ(e.RenderToPhraseNotes(out, -1), e.TotalLength());
  }
  // Stored note ranges beyond MIDI are taken at its ends.
  static const int16_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  Scale major;
  major.ConstructWithNotes("Major", 7, kMajor);
  MelodyEngine wide, midi;
  wide.lowest_note = INT32_MIN;
  wide.highest_note = INT32_MAX;
  midi.lowest_note = 0;
  midi.highest_note = 127;
  wide.SetScale(&major);
  midi.SetScale(&major);
  EXPECT_EQ(wide.lowest_step, midi.lowest_step);
  EXPECT_EQ(wide.highest_step, midi.highest_step);

  MelodyEngine e;
  // A negative stored count is replaced by a usable one, and the replacement is written back to
  // the field.
  e.melody_motive_count = -5;
  e.Generate(4096, -1, -1, nullptr);
  EXPECT_EQ(e.melody_motive_count, 2);
  EXPECT_EQ(e.rhythm_motive_count, 2);
}

// The other list has the same rhythm as the pattern, so each attempt matches it and is tried
// again. The builder runs 11 times, then the last result is kept with its two events rather than
// leaving the list empty.
TEST_F(FixedBuilders, RetriesKeepTheLastAttempt) {
  g_pattern = {{0, 256}, {256, 768}};
  MelodyEngine e;
  NoteList other(1024);
  other.AddEvent(0, 256, 0);
  other.AddEvent(256, 768, 0);
  NoteList notes(1024);
  RhythmOptions options;
  e.GenerateMotiveRhythm(2, notes, options, &other);
  EXPECT_EQ(g_builds, 11);
  EXPECT_EQ(notes.CountEvents(), 2);
  g_builds = 0;
  // With no list to differ from, the first attempt is accepted.
  e.GenerateMotiveRhythm(2, notes, options, nullptr);
  EXPECT_EQ(g_builds, 1);
  NoteList empty(0);
  // A list of zero length does not reach the builder, so the counter stays at 1.
  e.GenerateMotiveRhythm(2, empty, options, nullptr);
  EXPECT_EQ(g_builds, 1);
}

TEST_F(FixedBuilders, Feels) {
  struct Case {
    int32_t feel;
    std::vector<std::pair<int32_t, int32_t>> laid;
    std::vector<std::pair<int32_t, int32_t>> made;
  };
  // Besides moving the starts, the engine stretches each event to the next start and the last one
  // to the end at 1024. In feel 2 the event laid at 128 moves to 170 and lasts 854 ticks. In feel
  // 3 the first start moves to 128 and the event laid at 1000 does not survive.
  const Case cases[] = {
      {1, {{64, 64}, {128, 256}, {384, 128}}, {{42, 128}, {170, 342}, {512, 512}}},
      {2, {{0, 128}, {128, 128}}, {{0, 170}, {170, 854}}},
      {3, {{0, 256}, {1000, 24}}, {{128, 896}}},
  };
  for (const Case& c : cases) {
    g_pattern = c.laid;
    MelodyEngine e;
    e.rhythm_feel = c.feel;
    NoteList notes(1024);
    RhythmOptions options;
    e.GenerateMotiveRhythm(3, notes, options, nullptr);
    std::vector<std::pair<int32_t, int32_t>> made;
    for (int32_t i = 0; i < notes.CountEvents(); i++)
      made.emplace_back(notes.EventAt(i).pos, notes.EventAt(i).len);
    EXPECT_EQ(made, c.made) << c.feel;
    EXPECT_EQ(notes.length, 1024);
  }
}

TEST_F(FixedBuilders, RegenerateOneMotive) {
  g_pattern = {{0, 256}, {256, 256}, {512, 512}};
  MelodyEngine e;
  e.Generate(2048, 1, 1, nullptr);
  ASSERT_EQ(e.motives.CountItems(), 1);
  // This reference is used across the regenerations below, which relies on them refilling the same
  // list object instead of replacing it.
  NoteList& notes = *e.MotiveNotes(1);
  ASSERT_EQ(notes.CountEvents(), 3);
  const PString contour(e.motives.ItemAt(0)->melody.contour);
  // Three notes have two moves between them, and the contour stores one letter per move.
  EXPECT_EQ(contour.Length(), 2);
  // New pitches on the same rhythm.
  e.RegenerateMotiveMelody(1);
  ASSERT_EQ(notes.CountEvents(), 3);
  EXPECT_EQ(notes.EventAt(2).pos, 512);
  EXPECT_EQ(e.motives.ItemAt(0)->melody.contour.Length(), 2);
  // A new rhythm: the builder lays another one, the pitches follow it.
  const int32_t first_note = notes.EventAt(0).note;
  g_pattern = {{0, 512}, {512, 512}};
  e.RegenerateMotiveRhythm(1);
  EXPECT_EQ(notes.CountEvents(), 2);
  // The contour is replayed on the new rhythm, so the first pitch stays although the number of
  // notes changes.
  EXPECT_EQ(notes.EventAt(0).note, first_note);
  EXPECT_EQ(notes.EventAt(1).pos, 512);
  // Motive numbers start at 1 and only one motive exists, so 0 and 5 are both out of range and
  // change nothing.
  e.RegenerateMotiveRhythm(0);
  e.RegenerateMotiveMelody(5);
  EXPECT_EQ(notes.CountEvents(), 2);
}

// Following the chords, a repeated section is moved by the distance of
// the roots under it; the first section stays.
TEST(MelodyPlan, FollowingTheHarmony) {
  static const int16_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  Scale major;
  major.ConstructWithNotes("Major", 7, kMajor);
  TOwnedList<Chord> chords;
  for (int32_t base : {0, 7, 5, 0}) {
    auto* chord = new Chord();
    chord->SetToMajor();
    chord->SetBase(base);
    // Each chord lasts as long as one section, so every section has a single root under it.
    chord->length = 1024;
    chords.AddItem(chord);
  }
  MelodyEngine e;
  e.SetHarmony(true, chords, &major);
  e.Generate(4096, 1, 1, &major);
  ASSERT_EQ(Lengths(e), (std::vector<int32_t>{1024, 1024, 1024, 1024}));
  std::vector<int32_t> moves;
  for (int32_t i = 0; i < 4; i++) {
    moves.push_back(e.sections.ItemAt(i)->transpose_steps);
    EXPECT_EQ(e.sections.ItemAt(i)->variation_flags & MotiveSection::kInversion, 0);
  }
  // Roots are given in semitones but moves count scale steps. In C major 7 semitones up is G, step
  // 4, and 5 semitones up is F, step 3.
  EXPECT_EQ(moves, (std::vector<int32_t>{0, 4, 3, 0}));
  // The motive points at the engine's own harmony list rather than holding a copy.
  EXPECT_EQ(e.motives.ItemAt(0)->melody.harmony, &e.harmony);
}

TEST(MelodyMotives, AddAndReplace) {
  MelodyEngine e;
  for (int32_t i = 1; i <= 8; i++) EXPECT_EQ(e.AddMotive(1024, nullptr), i);
  const uint64_t before[2] = {e.seed[0], e.seed[1]};
  // The eighth motive is the last that fits. The refused call still changes the engine's seeds, as
  // the comparison with the saved words shows.
  EXPECT_EQ(e.AddMotive(1024, nullptr), -1);
  EXPECT_EQ(e.motives.CountItems(), 8);
  EXPECT_TRUE(e.seed[0] != before[0] || e.seed[1] != before[1]);
  // A refused call leaves the object with the caller, which is why it can be offered again. The
  // successful replacement hands it to the engine, so the test does not delete it.
  auto* spare = new Motive();
  EXPECT_EQ(e.AddMotiveObject(spare), -1);
  EXPECT_FALSE(e.ReplaceMotive(9, spare));
  EXPECT_TRUE(e.ReplaceMotive(2, spare));
  EXPECT_EQ(e.MotiveAt(2), spare);
  EXPECT_EQ(e.MotiveAt(0), nullptr);
  EXPECT_EQ(e.MotiveNotes(9), nullptr);
  EXPECT_EQ(e.motives.ItemAt(0)->generated, 1);
}

// An engine by hand: one motive with the notes given, one section playing
// it with no variations.
void OneSection(MelodyEngine& e, std::initializer_list<std::pair<int32_t, int32_t>> notes) {
  auto* motive = new Motive(new NoteList(1024));
  for (const auto& [pos, len] : notes) motive->notes->AddEvent(pos, len, 2);
  // The engine's list takes the motive over. The new section keeps its defaults, which name motive
  // 1 and last 1024 ticks.
  e.motives.AddItem(motive);
  e.sections.AddItem(new MotiveSection());
}

TEST(MelodyMotives, RenderToPhraseNotes) {
  MelodyEngine empty;
  PhraseNoteArray out;
  // A leftover event, to show that rendering empties the output even when the engine has no
  // sections.
  out.Append(PhraseNoteEvent::MakePlain(0, 10));
  EXPECT_EQ(empty.RenderToPhraseNotes(out, -1), 0);
  EXPECT_EQ(out.CountItems(), 0);

  MelodyEngine e;
  e.rhythm_feel = 2;
  e.octave_shift = 1;
  OneSection(e, {{0, 128}, {384, 128}, {640, 32}});
  e.motives.ItemAt(0)->notes->EventAt(0).flags = NoteEvent::kSelected;
  e.selected_section = e.sections.ItemAt(0);
  e.SetVelocity(0.5f);
  EXPECT_EQ(e.RenderToPhraseNotes(out, -1), 1024);
  ASSERT_EQ(out.CountItems(), 3);
  // Feel 2 delays times between the beats by 42 ticks and leaves the beats alone. The first note
  // starts at 0 but its end moves from 128 to 170; the second starts at 384 + 42 = 426 and still
  // ends at 512, which leaves 86.
  EXPECT_EQ(out[0].start, 0);
  EXPECT_EQ(out[0].length, 170);
  EXPECT_EQ(out[1].start, 426);
  EXPECT_EQ(out[1].length, 86);
  // Shorter than the delay: it keeps a tick.
  EXPECT_EQ(out[2].start, 682);
  EXPECT_EQ(out[2].length, 1);
  EXPECT_EQ(out[0].note_index, 2);
  EXPECT_EQ(out[0].octave, 1);
  // Half of 127 is 63.5, cut down to 63.
  EXPECT_EQ(out[0].level, 63);
  EXPECT_TRUE(out[0].IsSelected());
  EXPECT_FALSE(out[1].IsSelected());
  EXPECT_EQ(out[0].flags & PhraseNoteEvent::kScaleNote, PhraseNoteEvent::kScaleNote);

  // A section naming a motive that was not kept plays a rest of its length.
  e.sections.ItemAt(0)->melody_motive = 5;
  e.sections.AddItem(new MotiveSection());
  EXPECT_EQ(e.RenderToPhraseNotes(out, -1), 2048);
  ASSERT_EQ(out.CountItems(), 3);
  EXPECT_GE(out[0].start, 1024);
}

TEST(MelodyMotives, FromPhraseNotesAndBack) {
  PhraseNoteList list(1024);
  PhraseNoteEvent loud = PhraseNoteEvent::MakeScaleNote(0, 256, 3, 0, 1);
  // Levels outside the usual span are mapped: 255 is held at full velocity 1.0, and 0 comes back
  // as 0.5 instead of a silent note.
  loud.level = 255;
  PhraseNoteEvent silent = PhraseNoteEvent::MakeScaleNote(512, 256, -2, 0, 0);
  silent.level = 0;
  list.AppendEvent(loud);
  list.AppendEvent(silent);
  MelodyEngine e;
  e.SetFromPhraseNotes(nullptr);
  EXPECT_EQ(e.sections.CountItems(), 0);
  e.SetFromPhraseNotes(&list);
  ASSERT_EQ(e.motives.CountItems(), 1);
  ASSERT_EQ(e.sections.CountItems(), 1);
  EXPECT_EQ(e.sections.ItemAt(0)->length, 1024);
  const NoteList& notes = *e.MotiveNotes(1);
  EXPECT_FLOAT_EQ(const_cast<NoteList&>(notes).EventAt(0).velo, 1.0f);
  EXPECT_FLOAT_EQ(const_cast<NoteList&>(notes).EventAt(1).velo, 0.5f);
  EXPECT_EQ(const_cast<NoteList&>(notes).EventAt(0).octave, 1);
  EXPECT_EQ(const_cast<NoteList&>(notes).EventAt(1).note, -2);
  EXPECT_EQ(e.motives.ItemAt(0)->generated, 0);

  // An edited note (E above middle C, step 2 in C major) goes back into
  // the motive under its tick, through the section's transposition.
  static const int16_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  Scale major;
  major.ConstructWithNotes("Major", 7, kMajor);
  e.sections.ItemAt(0)->transpose_steps = 1;
  PhraseNoteList edited(1024);
  PhraseNoteEvent moved = PhraseNoteEvent::MakeScaleNote(256, 128, 2, 0, 0);
  moved.note_rendered = 64;
  moved.level = 127;
  edited.AppendEvent(moved);
  TArray<int32_t> ticks, none;
  // Tick 5000 lies beyond the only section, so the first update finds no motive to change and both
  // notes remain.
  ticks.Append(5000);
  e.UpdateMotivesFromNotes(ticks, none, edited, &major);
  EXPECT_EQ(e.MotiveNotes(1)->CountEvents(), 2);
  // Tick 300 falls in the section, so the motive's notes are replaced by the edited ones. The
  // rendered note 64 is step 2, and taking off the section's transposition of 1 stores step 1.
  ticks.Append(300);
  e.UpdateMotivesFromNotes(ticks, none, edited, &major);
  NoteList& back = *e.MotiveNotes(1);
  ASSERT_EQ(back.CountEvents(), 1);
  EXPECT_EQ(back.EventAt(0).pos, 256);
  EXPECT_EQ(back.EventAt(0).len, 128);
  EXPECT_EQ(back.EventAt(0).note, 1);
  EXPECT_EQ(back.length, 1024);
}

TEST(MelodyMotives, SelectionMarks) {
  MelodyEngine e;
  OneSection(e, {{0, 128}});
  e.sections.AddItem(new MotiveSection());
  PhraseNoteList list(2048);
  for (int32_t start : {0, 1024}) {
    PhraseNoteEvent n = PhraseNoteEvent::MakeScaleNote(start, 128, 0, 0, 0);
    n.flags |= PhraseNoteEvent::kSelected;
    list.AppendEvent(n);
  }
  // Tick 1100 lies in the second section, which covers 1024 to 2048, so only the note at 1024
  // stays selected.
  e.DeselectOutsideSection(list, 1100);
  EXPECT_FALSE(list.EventAt(0).IsSelected());
  EXPECT_TRUE(list.EventAt(1).IsSelected());
  e.motives.ItemAt(0)->notes->EventAt(0).flags = NoteEvent::kSelected;
  e.ClearMotiveEventMarks();
  EXPECT_EQ(e.motives.ItemAt(0)->notes->EventAt(0).flags, 0);
}

}  // namespace
