/*
 * Checks the edits and queries that deal with a list's pitches, from transposing and moving
 * indexes to approach notes, grace notes and chord thinning. Chord notes carry an index with step,
 * semitone and octave offsets, while absolute notes carry the pitch itself, so one edit may change
 * different fields depending on the kind of note. Edits run in place through PitchEdits(). Random
 * ones draw from a state passed in, which keeps their results repeatable.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PhraseTesting.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/notes/PhraseNoteList.h"

using namespace phrase_testing;

namespace {

// Steps and octave are 0, so the note is described by its index and semitone offset alone. Its
// length is 128.
PhraseNoteEvent Chordal(int32_t start, int32_t index, int32_t semitones = 0) {
  return PhraseNoteEvent::MakeChordNote(start, 128, index, 0, semitones, 0);
}

std::vector<int> Indexes(const PhraseNoteList& list) {
  std::vector<int> out;
  for (int32_t i = 0; i < list.CountEvents(); i++) out.push_back(list.EventAt(i).note_index);
  return out;
}

Scale CMajor() {
  Scale s;
  s.SetToMajor();
  s.SetBase(0);
  return s;
}

}  // namespace

TEST(PhraseNotePitch, DesignationEdits) {
  PhraseNoteEvent drum = Note(0, 10, 36);
  drum.flags |= PhraseNoteEvent::kNoTranspose;
  struct Case {
    const char* name;
    PhraseNoteList list;
    std::function<void(PhraseNoteList&)> edit;
    std::function<void(const PhraseNoteList&)> check;
  } cases[] = {
      {"octave", List(512, {Chordal(0, 1)}),
       [](PhraseNoteList& l) { l.PitchEdits().Transpose(12); },
       [](const PhraseNoteList& l) {
         // Twelve semitones go into the octave field and leave semitones at 0, whereas the 7 of
         // the next case stay in semitones.
         EXPECT_EQ(1, l.EventAt(0).octave);
         EXPECT_EQ(0, l.EventAt(0).semitones);
       }},
      {"fifth", List(512, {Chordal(0, 1)}), [](PhraseNoteList& l) { l.PitchEdits().Transpose(7); },
       [](const PhraseNoteList& l) { EXPECT_EQ(7, l.EventAt(0).semitones); }},
      {"absolute and drum", List(512, {Note(0, 10, 60), drum}),
       [](PhraseNoteList& l) { l.PitchEdits().Transpose(5); },
       [](const PhraseNoteList& l) {
         // 60 + 5 gives 65; the drum note keeps 36 because of its kNoTranspose flag.
         EXPECT_EQ((std::vector<int>{65, 36}), Indexes(l));
       }},
      {"move down over semitone", List(512, {Chordal(0, 2, 1)}),
       [](PhraseNoteList& l) { l.PitchEdits().MoveNoteIndexes(false, -1); },
       [](const PhraseNoteList& l) {
         // Moving down first uses up the raised semitone: index 2 with +1 becomes plain index 2,
         // not index 1. Moving up goes straight to index 3.
         EXPECT_EQ(2, l.EventAt(0).note_index);
         EXPECT_EQ(0, l.EventAt(0).semitones);
       }},
      {"move up over semitone", List(512, {Chordal(0, 2, 1)}),
       [](PhraseNoteList& l) { l.PitchEdits().MoveNoteIndexes(false, 1); },
       [](const PhraseNoteList& l) { EXPECT_EQ(3, l.EventAt(0).note_index); }},
      {"scale indexes", List(512, {Chordal(0, 1), Chordal(1, 2), Chordal(2, 3)}),
       [](PhraseNoteList& l) { l.PitchEdits().ScaleNoteIndexes(false, 0.5f, 0); },
       [](const PhraseNoteList& l) {
         // Halved, the indexes 1, 2 and 3 are 0.5, 1 and 1.5; the halves are rounded up.
         EXPECT_EQ((std::vector<int>{1, 1, 2}), Indexes(l));
       }},
      {"rhythm notes", List(512, {Chordal(0, 0), Chordal(0, 1), Chordal(0, 2), Chordal(256, 1)}),
       [](PhraseNoteList& l) { l.PitchEdits().MakeRhythmNotes(); },
       [](const PhraseNoteList& l) {
         // The three chord members at 0 collapse into one absolute note with pitch 60, and the
         // note at 256 becomes the second.
         ASSERT_EQ(2, l.CountEvents());
         EXPECT_EQ(0x4010u, l.EventAt(0).flags);
         EXPECT_EQ(60, l.EventAt(1).note_index);
       }},
      {"close gap", List(512, {Chordal(0, 0), Chordal(1, 3)}),
       [](PhraseNoteList& l) { l.PitchEdits().CloseNoteIndexGaps(); },
       [](const PhraseNoteList& l) {
         EXPECT_EQ((std::vector<int>{0, 2}), Indexes(l));
       }},
      // A gap of two closes only in part; below the first index likewise.
      {"close wide gaps", List(512, {Chordal(0, 4), Chordal(1, 0), Chordal(2, 8)}),
       [](PhraseNoteList& l) { l.PitchEdits().CloseNoteIndexGaps(); },
       [](const PhraseNoteList& l) {
         // The first note's index 4 is the anchor. The notes at 0 and 8 move towards it to 2 and
         // 6, so a distance of 4 shrinks to 2.
         EXPECT_EQ((std::vector<int>{4, 2, 6}), Indexes(l));
       }},
      {"rendered to absolute", List(512, {Note(0, 10, 61), Note(10, 10, 200)}),
       [](PhraseNoteList& l) { l.PitchEdits().RenderedToAbsolute(); },
       [](const PhraseNoteList& l) {
         // A rendered pitch of 200 lies outside the MIDI range 0..127, so that note is dropped
         // instead of being converted.
         ASSERT_EQ(1, l.CountEvents());
         EXPECT_EQ(61, l.EventAt(0).note_index);
       }},
  };
  // Not const: the edit changes the case's own list, which the check then reads.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit(c.list);
    c.check(c.list);
  }
}

// An absolute note's index holds a signed byte (the note before the
// instance's transposition): a transposition that would take it past the
// byte brings it back by whole octaves, keeping its pitch class, instead of
// holding it at the edge.
TEST(PhraseNotePitch, TransposedAbsoluteNotesKeepTheirPitchClass) {
  struct Case {
    int note;
    int32_t semitones;
    int expected;
  } cases[] = {
      {100, 12, 112},     // inside: as it was
      {120, 7, 127},      // onto the highest
      {120, 12, 120},     // 132: an octave back
      {127, 1, 116},      // 128
      {125, 7, 120},      // 132
      {64, 100, 116},     // 164: four octaves back
      {60, 1000, 124},    // 1060
      {5, -12, -7},       // below 0 the byte still holds it
      {0, -128, -128},    // onto the lowest
      {0, -129, -117},    // an octave up
      {60, -1000, -124},  // -940
  };
  // The result is the nearest value inside -128..127 with the same remainder by 12. For 60 by 1000
  // the sum is 1060, and taking off 78 octaves, 936, leaves 124; for 60 by -1000 the sum -940 plus
  // 68 octaves, 816, gives -124.
  for (const Case& c : cases) {
    PhraseNoteList list = List(512, {Note(0, 10, c.note)});
    list.PitchEdits().Transpose(c.semitones);
    EXPECT_EQ(c.expected, list.EventAt(0).note_index) << c.note << " by " << c.semitones;
  }
  // Nothing is lost below 0: the way back restores the note.
  PhraseNoteList low = List(512, {Note(0, 10, 5)});
  low.PitchEdits().Transpose(-12);
  low.PitchEdits().Transpose(12);
  EXPECT_EQ(5, low.EventAt(0).note_index);
  // A random transposition of absolute notes in semitones likewise; the
  // rendered pitch follows the note.
  struct RandomCase {
    int note;
    uint32_t up, down;
    int expected;
  } random_cases[] = {
      {127, 0x1, 0, 116},
      {126, 0x800, 0, 126},  // up 12
      {64, 0x1, 0, 65},
      {0, 0, 0x1, -1},
  };
  for (const RandomCase& c : random_cases) {
    PhraseNoteList list = List(512, {Note(0, 10, c.note)});
    RandomState state{3, 4};
    // Bit n of a mask permits a move by n + 1 semitones: 0x1 is one, 0x800 is twelve. With a
    // single bit set across both masks there is one possible move, so the outcome is fixed
    // whatever the state draws. 127 + 1 = 128 wraps to 116.
    list.PitchEdits().RandomTranspose(false, 0, true, c.up, c.down, &state);
    EXPECT_EQ(c.expected, list.EventAt(0).note_index) << c.note;
    EXPECT_EQ(c.expected, list.EventAt(0).note_rendered) << c.note;
  }
}

TEST(PhraseNotePitch, Queries) {
  PhraseNoteList two = List(512, {Note(0, 256), Note(256, 256)});
  // Notes that merely touch, one ending at 256 where the next begins, do not count as overlapping.
  EXPECT_TRUE(two.Queries().IsMonophonic());
  EXPECT_TRUE(two.Queries().IsInsideNote(100));
  // Position 256 is an end and a start at once, and neither counts as inside.
  EXPECT_FALSE(two.Queries().IsInsideNote(256));
  EXPECT_TRUE(two.Queries().HasAbsoluteNotes());
  EXPECT_TRUE(two.Queries().HasNoteIndex(60));
  EXPECT_FALSE(two.Queries().HasNoteIndex(61));
  PhraseNoteList three = List(512, {Note(0, 256), Note(100, 100), Note(256, 256)});
  // The note from 100 to 200 sounds within the first one. An empty list, checked next, counts as
  // monophonic.
  EXPECT_FALSE(three.Queries().IsMonophonic());
  EXPECT_TRUE(PhraseNoteList(512).Queries().IsMonophonic());
  two.PitchEdits().ClearImportedMarks();
  EXPECT_FALSE(two.Queries().HasImportedNotes());
}

TEST(PhraseNotePitch, ApproachNotes) {
  const Scale scale = CMajor();
  // The last note already sounds the target: nothing added, still clipped.
  PhraseNoteList list = List(1024, {Note(0, 1024, 67)});
  // Room for one approach note of 128 is cut from the end even when none is added: 1024 - 128 =
  // 896.
  list.PitchEdits().AddApproachNotes(1, 0, 128, nullptr, 67, scale);
  ASSERT_EQ(1, list.CountEvents());
  EXPECT_EQ(896, list.EventAt(0).length);

  PhraseNoteList above = List(1024, {Note(0, 1024, 72)});
  above.PitchEdits().AddApproachNotes(2, 0, 128, nullptr, 67, scale);
  ASSERT_EQ(3, above.CountEvents());
  // Two notes of 128 fill the space before the end at 1024, so they start at 768 and 896. Coming
  // down from 72 to the target 67, they stand two steps and then one step above it.
  EXPECT_EQ(768, above.EventAt(1).start);
  EXPECT_EQ(2, above.EventAt(1).steps);
  EXPECT_EQ(896, above.EventAt(2).start);
  EXPECT_EQ(1, above.EventAt(2).steps);
  EXPECT_EQ(PhraseNoteEvent::kScaleNote, above.EventAt(2).flags);
  EXPECT_EQ(PhraseNoteEvent::kMediumAccent, above.EventAt(2).level);
}

// The same seed gives the same result; count 0 moves every eligible note.
TEST(PhraseNotePitch, SeededRandomEditsRepeat) {
  // Rendered pitches are set by hand because nothing here resolves the chord notes; they cycle
  // from 60 to 68 in whole tones.
  auto make = [] {
    PhraseNoteList l(2048);
    for (int i = 0; i < 8; i++) {
      PhraseNoteEvent e = Chordal(i * 256, i % 4);
      e.note_rendered = int16_t(60 + 2 * (i % 5));
      l.AppendEvent(e);
    }
    return l;
  };
  auto run = [&](uint64_t seed) {
    PhraseNoteList l = make();
    RandomState state{seed, seed * 7 + 1};
    // Both edits share one state, so the grace notes depend on how far the transposition advanced
    // it. Changing the order or number of draws changes the result for a given seed.
    l.PitchEdits().RandomTranspose(false, 0, false, 0x7, 0x3, &state);
    l.PitchEdits().AddGraceNotes(3, 1, 32, &state);
    std::string out;
    for (int32_t i = 0; i < l.CountEvents(); i++)
      out += std::to_string(l.EventAt(i).start) + ":" + std::to_string(l.EventAt(i).note_index) +
             "/" + std::to_string(l.EventAt(i).steps) + " ";
    return out;
  };
  EXPECT_EQ(run(11), run(11));
  EXPECT_NE(run(11), run(12));

  PhraseNoteList all = make();
  RandomState state{5, 9};
  // One permitted move, up by 1, makes the result predictable: index i % 4 becomes i % 4 + 1 for
  // all eight notes.
  all.PitchEdits().RandomTranspose(false, 0, true, 0x1, 0, &state);
  for (int32_t i = 0; i < all.CountEvents(); i++)
    EXPECT_EQ(i % 4 + 1, all.EventAt(i).note_index) << i;

  PhraseNoteList graced = make();
  graced.PitchEdits().AddGraceNotes(2, 0, 32, &state);
  // The count 2 adds two grace notes to the eight present.
  EXPECT_EQ(10, graced.CountEvents());
}

TEST(PhraseNotePitch, SmoothContourFlattensPeaks) {
  PhraseNoteList l = List(1024, {Note(0, 10, 60), Note(10, 10, 64), Note(20, 10, 60)});
  // The index now differs from the rendered pitch on purpose. By index the middle note is a low
  // point, by rendered pitch 64 it is a peak; it is lowered from 3 to 2, so the rendered pitch
  // finds the peak and the index takes the change.
  l.EventAt(1).note_index = 3;
  EXPECT_TRUE(l.PitchEdits().SmoothContour(false));
  EXPECT_EQ(2, l.EventAt(1).note_index);
  PhraseNoteList flat = List(1024, {Note(0, 10, 60), Note(10, 10, 60), Note(20, 10, 61)});
  // 60, 60, 61 has no peak, and the return value reports that nothing changed.
  EXPECT_FALSE(flat.PitchEdits().SmoothContour(false));
}

TEST(PhraseNotePitch, ResolveToAbsoluteKeepsSelectionAndLocks) {
  ChordProgression progression;
  Chord c;
  c.SetToMajor();
  progression.AppendChordAt(&c, 0, 1024);
  PhraseNoteEvent third = Chordal(0, 1);
  third.flags |= kSel;
  PhraseNoteList l = List(1024, {third});
  l.PitchEdits().ResolveToAbsolute(CMajor(), progression);
  ASSERT_EQ(1, l.CountEvents());
  // The chord designation is gone and the selection carried over. The imported mark is set along
  // with the absolute one.
  EXPECT_EQ(PhraseNoteEvent::kAbsolute | PhraseNoteEvent::kImported | kSel, l.EventAt(0).flags);
  EXPECT_EQ(64, l.EventAt(0).note_index);
}

TEST(PhraseNotePitch, ChordsThinnedAndVaried) {
  PhraseNoteList l =
      List(1024, {Note(0, 256, 60), Note(0, 256, 67), Note(2, 256, 64), Note(256, 256, 62)});
  // Starts within 8 ticks form one chord, so the 64 at 2 competes with 60 and 67 at 0, and 67
  // remains. The lone note at 256 is its own highest and stays.
  l.PitchEdits().KeepHighestOfChords(false, 8);
  ASSERT_EQ(2, l.CountEvents());
  EXPECT_EQ(67, l.EventAt(0).note_rendered);
  EXPECT_EQ(62, l.EventAt(1).note_rendered);

  PhraseNoteList repeated;
  repeated.SetLength(1024);
  for (int32_t at : {0, 256}) {
    repeated.AppendEvent(Chordal(at, 0));
    repeated.AppendEvent(Chordal(at, 2));
  }
  repeated.PitchEdits().VaryRepeatedChords(false, 1, 8);
  EXPECT_EQ(0, repeated.EventAt(0).note_index);
  EXPECT_EQ(2, repeated.EventAt(1).note_index);
  const int moved = repeated.EventAt(2).note_index;
  EXPECT_NE(0, moved);
  // The repeated chord moves as a block: its lower index must differ from 0, but the distance of 2
  // between its members is kept. The amount of the move is left open.
  EXPECT_EQ(moved + 2, repeated.EventAt(3).note_index);
}
