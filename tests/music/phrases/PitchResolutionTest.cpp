/*
 * Checks the conversion between note designations, such as "second chord tone, one scale step up",
 * and MIDI pitches, in both directions. The first groups call the free functions on one note at a
 * time; the later ones go through PhraseInstance, which resolves, snaps or freezes whole note
 * lists and asks its track for the harmony. Nearly everything is worked out against a C major
 * scale and a C triad sounding 60 64 67, so expected values can be checked by hand. Tests that
 * resolve through a non-const chord mostly build a new one for each case, so no case depends on an
 * earlier one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/notes/PhraseNoteEvent.h"

namespace {

constexpr uint32_t kChord = PhraseNoteEvent::kChordNote;
constexpr uint32_t kStep = PhraseNoteEvent::kScaleNote;
constexpr uint32_t kX = PhraseNoteEvent::kScaleXNote;
constexpr uint32_t kSemi = PhraseNoteEvent::kSemitoneNote;
constexpr uint32_t kBass = PhraseNoteEvent::kBassNote;
constexpr uint32_t kAbs = PhraseNoteEvent::kAbsolute;
constexpr uint32_t kNoFold = PhraseNoteEvent::kNoOctaveFold;
constexpr uint32_t kTop = PhraseNoteEvent::kCountedFromTop;
constexpr uint32_t kExt = PhraseNoteEvent::kExtendedBeyondChord;
constexpr uint32_t kSnap = PhraseNoteEvent::kSnapToScale;
constexpr uint32_t kTieUp = PhraseNoteEvent::kSnapTieBreak;
constexpr uint32_t kFixed = PhraseNoteEvent::kNoTranspose;
constexpr int16_t kNone = PhraseNoteEvent::kUnresolved;

// With base 0 the scale steps are the pitch classes 0 2 4 5 7 9 11, and step 0 resolves to 60 in
// the tests below.
Scale CMajor() {
  Scale s;
  s.SetToMajor();
  s.SetBase(0);
  return s;
}

// C major triad, rendered 60 64 67.
Chord CTriad() {
  Chord c;
  c.SetToMajor();
  return c;
}

// The int32_t parameters keep the case tables free of casts, but the fields are signed bytes: a
// value outside -128 to 127 would wrap, so that 200 would be stored as -56.
PhraseNoteEvent Designated(uint32_t flags, int32_t index, int32_t steps = 0,
                           int32_t semitones = 0, int32_t octave = 0) {
  PhraseNoteEvent e;
  e.flags = flags;
  e.note_index = int8_t(index);
  e.steps = int8_t(steps);
  e.semitones = int8_t(semitones);
  e.octave = int8_t(octave);
  return e;
}

// The expected pitches of the other tests rest on these three, so a failure here explains failures
// further down.
TEST(PitchResolution, TriadRendersAsExpected) {
  Scale scale = CMajor();
  Chord chord = CTriad();
  chord.Render(&scale);
  ASSERT_EQ(chord.rendered_count, 3);
  EXPECT_EQ(chord.rendered[0], 60);
  EXPECT_EQ(chord.rendered[1], 64);
  EXPECT_EQ(chord.rendered[2], 67);
}

TEST(PitchResolution, SingleNoteDesignations) {
  // Indexes beyond the chord fold by octaves: chord tone 5 is tone 2 an octave up, 67 + 12 = 79,
  // and -1 is the top tone an octave down, 55. Counted from the top, -1 is 67 itself and -4 is 55.
  // Offsets add up: tone 2 with one step, -1 semitone and one octave goes 67, 69, 68, 80. Snapping
  // 61 is a tie between 60 and 62, which the tie flag sends up.
  struct Case {
    const char* what;
    uint32_t flags;
    int32_t index, steps, semitones, octave;
    bool extend;
    int16_t expected;
    bool extended;
  } cases[] = {
      {"chord 0", kChord, 0, 0, 0, 0, false, 60, false},
      {"chord 3 folds up", kChord, 3, 0, 0, 0, false, 72, false},
      {"chord 5 folds up", kChord, 5, 0, 0, 0, false, 79, false},
      {"chord -1 below the lowest", kChord, -1, 0, 0, 0, false, 55, false},
      {"chord -4 two octaves", kChord, -4, 0, 0, 0, false, 55 - 12 + 0, false},
      {"chord -1 from the top", kChord | kTop, -1, 0, 0, 0, false, 67, false},
      {"chord -4 from the top", kChord | kTop, -4, 0, 0, 0, false, 55, false},
      {"chord 4 no fold", kChord | kNoFold, 4, 0, 0, 0, false, kNone, false},
      {"chord 4 no fold extended", kChord | kNoFold, 4, 0, 0, 0, true, 76, true},
      {"plain flags read as chord", 0, 2, 0, 0, 0, false, 67, false},
      {"chord and scale is chord", kChord | kStep, 1, 0, 0, 0, false, 64, false},
      {"chord with octave", kChord, 1, 0, 0, -1, false, 52, false},
      {"steps +1 on 64", kChord, 1, 1, 0, 0, false, 65, false},
      {"steps -2 on 60", kChord, 0, -2, 0, 0, false, 57, false},
      {"steps and semitones", kChord, 2, 1, -1, 1, false, 80, false},
      {"semitone note", kSemi, 61, 0, 0, 0, false, 61, false},
      {"bass is the root", kBass, 0, 0, 0, 0, false, 60, false},
      {"absolute", kAbs, 70, 0, 0, 0, false, 70, false},
      {"scale 0", kStep, 0, 0, 0, 0, false, 60, false},
      {"scale 7", kStep, 7, 0, 0, 0, false, 72, false},
      {"scale -1", kStep, -1, 0, 0, 0, false, 59, false},
      {"scale -8", kStep, -8, 0, 0, 0, false, 47, false},
      {"scale -1 from the top", kStep | kTop, -1, 0, 0, 0, false, 71, false},
      {"scale -8 from the top", kStep | kTop, -8, 0, 0, 0, false, 59, false},
      {"scale 7 no fold", kStep | kNoFold, 7, 0, 0, 0, false, kNone, false},
      {"scale 7 no fold extended", kStep | kNoFold, 7, 0, 0, 0, true, 72, true},
      // Steps outside the triad: D F A B, not raised by 60.
      {"scale-x 0", kX, 0, 0, 0, 0, false, 2, false},
      {"scale-x 3", kX, 3, 0, 0, 0, false, 11, false},
      {"scale-x 4 folds", kX, 4, 0, 0, 0, false, 14, false},
      {"scale-x -1", kX, -1, 0, 0, 0, false, -1, false},
      {"offset only is no kind", PhraseNoteEvent::kSemitoneOffset, 0, 0, 0, 0, false, kNone,
       false},
      {"snap 61 down", kAbs | kSnap, 61, 0, 0, 0, false, 60, false},
      {"snap 61 up", kAbs | kSnap | kTieUp, 61, 0, 0, 0, false, 62, false},
      {"snap 66 down", kAbs | kSnap, 66, 0, 0, 0, false, 65, false},
      {"snap 66 up", kAbs | kSnap | kTieUp, 66, 0, 0, 0, false, 67, false},
      {"snap 70 down", kAbs | kSnap, 70, 0, 0, 0, false, 69, false},
      {"snap 70 up", kAbs | kSnap | kTieUp, 70, 0, 0, 0, false, 71, false},
      {"snap in scale stays", kAbs | kSnap, 62, 0, 0, 0, false, 62, false},
      {"snap before the octave", kAbs | kSnap, 61, 0, 0, 1, false, 72, false},
  };
  const Scale scale = CMajor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chord chord = CTriad();
    // The extended flag is set beforehand, so the check after resolving shows that it is cleared
    // when no extension took place, and not merely left unset.
    PhraseNoteEvent note = Designated(c.flags | kExt, c.index, c.steps, c.semitones, c.octave);
    EXPECT_EQ(ResolveNotePitch(note, &chord, &scale, false, c.extend, 0, 0, true), c.expected);
    EXPECT_EQ((note.flags & kExt) != 0, c.extended);
  }
}

TEST(PitchResolution, NoteClassAndUnresolvedKeepsIt) {
  // Class 2 is a chord tone, 1 a scale tone and 0 neither, judged by pitch class: 76 counts as E
  // like 64. Negative pitches wrap the same way, so -1 is a B and in the scale, while -2 is a B
  // flat and outside.
  struct Case {
    int32_t pitch;
    uint8_t expected;
  } cases[] = {{64, 2}, {76, 2}, {62, 1}, {61, 0}, {-1, 1}, {-2, 0}};
  const Scale scale = CMajor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    Chord chord = CTriad();
    PhraseNoteEvent note = Designated(kSemi, c.pitch);
    // 9 is not one of the classes, so it reveals whether the field was written. An unresolved note
    // must keep it.
    note.note_class = 9;
    EXPECT_EQ(ResolveNotePitch(note, &chord, &scale, false, false, 0, 0, true), c.pitch);
    EXPECT_EQ(note.note_class, c.expected);
  }
  Chord chord = CTriad();
  PhraseNoteEvent note = Designated(kChord | kNoFold, 4);
  note.note_class = 9;
  EXPECT_EQ(ResolveNotePitch(note, &chord, &scale, false, false, 0, 0, true), kNone);
  EXPECT_EQ(note.note_class, 9);
}

TEST(PitchResolution, Transposition) {
  // Absolute notes move by the plain amount, held to 127 semitones, so 60 ends at 187 at most. For
  // octave mode the amount is rounded up to whole octaves: step 1 by 5 goes from 62 to 74. Mode 1
  // on step 2 starts from its own pitch: 64 - 3 = 61 passes one scale tone, D, and gives 62.
  struct Case {
    const char* what;
    uint32_t flags;
    int32_t index;
    bool apply;
    int32_t mode, amount;
    int16_t expected;
  } cases[] = {
      {"absolute not applied", kAbs, 60, false, 1, 5, 60},
      {"absolute applied", kAbs, 60, true, 1, 5, 65},
      {"absolute exempt", kAbs | kFixed, 60, true, 1, 5, 60},
      {"absolute amount held", kAbs, 60, true, 1, 100000, 60 + 127},
      {"chord by inversion", kChord, 0, true, 1, 5, 67},  // 67 72 76
      {"chord by octaves", kChord, 0, true, 3, 12, 72},
      {"bass by inversion", kBass, 0, true, 1, 5, 72},
      {"scale by base", kStep, 0, true, 2, 2, 62},
      {"scale by octaves", kStep, 1, true, 3, 5, 74},
      {"scale from its step", kStep, 2, true, 1, -3, 62},
  };
  const Scale scale = CMajor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chord chord = CTriad();
    PhraseNoteEvent note = Designated(c.flags, c.index);
    EXPECT_EQ(ResolveNotePitch(note, &chord, &scale, c.apply, false, c.mode, c.amount, true),
              c.expected);
  }
}

TEST(PitchResolution, TransposeScaleIndexCases) {
  // The result counts the scale tones passed on the way. Index 9 is 76; two semitones up reach 78
  // and pass F alone, giving 10. Index -1 is 59, and one semitone up is C, index 0. Mode 0, a zero
  // amount and a missing scale leave the index as it was.
  struct Case {
    int16_t index;
    int32_t mode, amount;
    int16_t expected;
  } cases[] = {
      {3, 0, 5, 3}, {3, 1, 0, 3}, {0, 2, 2, 1}, {0, 2, 12, 7},  {0, 3, 1, 7},
      {0, 3, -1, -7}, {2, 1, 1, 3}, {2, 1, -4, 0}, {-1, 1, 1, 0}, {9, 1, 2, 10},
  };
  const Scale scale = CMajor();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " mode " << c.mode << " by " << c.amount);
    EXPECT_EQ(TransposeScaleIndex(c.index, &scale, c.mode, c.amount), c.expected);
  }
  EXPECT_EQ(TransposeScaleIndex(4, nullptr, 1, 3), 4);
}

// Below pitch 0 and past a byte's worth of steps the count stays exact.
TEST(PitchResolution, TransposeScaleIndexFarAndLow) {
  Scale chromatic;
  const int16_t all[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  chromatic.ConstructWithNotes("chromatic", 12, all);
  const Scale major = CMajor();
  // By -127 in C major means ten octaves of seven steps plus seven semitones, which pass B, A, G
  // and F: -(70 + 4) = -74. In octave mode 127 semitones round up to eleven octaves, and twelve
  // steps each make 132. Such results do not fit in a signed byte.
  struct Case {
    const Scale* scale;
    int16_t index;
    int32_t mode, amount;
    int16_t expected;
  } cases[] = {
      {&major, 0, 2, -5, -3},       // down to G: B, A, G
      {&major, 0, 2, -12, -7},
      {&major, 0, 1, -1, -1},
      {&major, 0, 2, -127, -74},    // ten octaves and a fifth down
      {&chromatic, 0, 3, 127, 132}, // eleven octaves up
      {&chromatic, 0, 3, -127, -132},
      {&chromatic, 0, 1, 100000, 127},  // held to the voicing bound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " by " << c.amount);
    EXPECT_EQ(TransposeScaleIndex(c.index, c.scale, c.mode, c.amount), c.expected);
  }
}

// Missing and empty harmony never reads outside its arrays.
TEST(PitchResolution, MissingOrEmptyHarmony) {
  const Scale scale = CMajor();
  Scale empty_scale = CMajor();
  // Only the count is cleared, which leaves a scale that exists but has no steps, a different case
  // from a null pointer.
  empty_scale.note_count = 0;
  Chord chord = CTriad();
  Chord empty_chord;
  PhraseNoteEvent note = Designated(kChord, 0);
  EXPECT_EQ(ResolveNotePitch(note, nullptr, &scale, false, false, 0, 0, true), kNone);
  EXPECT_EQ(ResolveNotePitch(note, &chord, nullptr, false, false, 0, 0, true), kNone);
  EXPECT_EQ(ResolveNotePitch(note, &empty_chord, &scale, false, false, 0, 0, true), kNone);
  // Out-of-range indexes of every kind, both ways, with a one-tone chord.
  Chord one;
  const int16_t unison[] = {0};
  one.ConstructWithNotes("one", 1, unison, 0, -1, false);
  for (uint32_t kind : {kChord, kStep, kX, kChord | kTop, kStep | kTop, kX | kTop}) {
    for (int32_t index : {-128, -101, 127}) {
      SCOPED_TRACE(testing::Message() << kind << " " << index);
      // The steps, semitones and octave all sit at the lowest signed byte, on top of an extreme
      // index and a transposition by inversion, to push the lookups as far out as the fields
      // allow.
      PhraseNoteEvent n = Designated(kind, index, -128, -128, -128);
      const int16_t p = ResolveNotePitch(n, &one, &scale, true, true, 1, -127, true);
      EXPECT_NE(p, 0);
    }
  }
  // A scale without steps: no step pitch, no steps offset, no snapping.
  PhraseNoteEvent step = Designated(kStep, 3);
  EXPECT_EQ(ResolveNotePitch(step, &chord, &empty_scale, false, false, 0, 0, true), kNone);
  PhraseNoteEvent x = Designated(kX, 1, 5);
  EXPECT_EQ(ResolveNotePitch(x, &chord, &empty_scale, false, false, 0, 0, true), 12);
  PhraseNoteEvent snapped = Designated(kAbs | kSnap, 61, 3);
  EXPECT_EQ(ResolveNotePitch(snapped, &chord, &empty_scale, false, false, 0, 0, true), 61);
}

}  // namespace

namespace {

// The first two fields are the input and the rest the expected designation. ExpectDesignation
// compares the latter alone, so tests that need no mode or pitch put 0 there.
struct DesignationCase {
  int32_t mode;
  int16_t pitch;
  uint32_t flags;
  int8_t index, steps, semitones, octave;
};

void ExpectDesignation(const PitchDesignation& d, const DesignationCase& c) {
  EXPECT_EQ(d.flags, c.flags);
  EXPECT_EQ(d.index, c.index);
  EXPECT_EQ(d.steps, c.steps);
  EXPECT_EQ(d.semitones, c.semitones);
  EXPECT_EQ(d.octave, c.octave);
}

// The mode picks what the pitch is measured from. For 65, mode 1 says tone 1 plus a semitone and
// mode 2 says tone 1 plus a scale step. Mode 0 counts scale steps, so 61 is step 0 plus a
// semitone. Mode 5 measures from the bass in semitones, and mode 4 does so in scale steps where
// the pitch lies in the scale. Whole octaves go into the octave field: 79 is tone 2, octave 1.
TEST(PitchDesignation, DesignateNoteModes) {
  const DesignationCase cases[] = {
      {6, 61, 0x4000, 61, 0, 0, 0},
      {1, 65, 0x11, 1, 0, 1, 0},
      {2, 65, 0x41, 1, 1, 0, 0},
      {3, 65, 0x41, 1, 1, 0, 0},
      {2, 66, 0x11, 2, 0, -1, 0},  // outside the scale: semitones from 67
      {9, 65, 0x41, 1, 1, 0, 0},  // an unknown mode acts as mode 2
      {1, 79, 0x11, 2, 0, 0, 1},
      {2, 52, 0x41, 1, 0, 0, -1},
      {0, 62, 0x12, 1, 0, 0, 0},
      {0, 61, 0x12, 0, 0, 1, 0},
      {0, 74, 0x12, 1, 0, 0, 1},
      {5, 62, 0x90, 0, 0, 2, 0},
      {4, 62, 0xC0, 0, 1, 0, 0},
      {4, 63, 0x90, 0, 0, 3, 0},  // outside the scale
      {4, 74, 0xC0, 0, 1, 0, 1},
  };
  const Scale scale = CMajor();
  for (const DesignationCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pitch " << c.pitch);
    Chord chord = CTriad();
    ExpectDesignation(DesignateNote(c.mode, c.pitch, &scale, chord), c);
  }
}

// A designation resolves back to the pitch it was made from.
TEST(PitchDesignation, RoundTripsThroughResolution) {
  const Scale scale = CMajor();
  for (int32_t mode = 0; mode <= 6; mode++) {
    for (int16_t pitch = 40; pitch < 90; pitch++) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " pitch " << pitch);
      Chord chord = CTriad();
      const PitchDesignation d = DesignateNote(mode, pitch, &scale, chord);
      // The designation is copied field by field into a note and resolved without transposition or
      // snapping, so the result depends on these five values and the harmony alone.
      PhraseNoteEvent note = Designated(d.flags, d.index, d.steps, d.semitones, d.octave);
      EXPECT_EQ(ResolveNotePitch(note, &chord, &scale, false, false, 0, 0, true), pitch);
    }
  }
}

TEST(PitchDesignation, MissingOrEmptyHarmony) {
  const Scale scale = CMajor();
  Scale empty_scale = CMajor();
  empty_scale.note_count = 0;
  Chord empty_chord;
  // Without scale steps, mode 0 falls back to the absolute pitch. The chord modes fall back to a
  // bare bass note without an offset when the chord is empty, so there the 64 is not kept.
  const DesignationCase absolute = {0, 64, 0x4000, 64, 0, 0, 0};
  const DesignationCase bass = {1, 64, 0x90, 0, 0, 0, 0};
  ExpectDesignation(DesignateNote(0, 64, nullptr, empty_chord), absolute);
  ExpectDesignation(DesignateNote(0, 64, &empty_scale, empty_chord), absolute);
  for (int32_t mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    ExpectDesignation(DesignateNote(mode, 64, &scale, empty_chord), bass);
    ExpectDesignation(DesignateNoteRendered(mode, 64, nullptr, &scale, empty_chord), bass);
  }
  // Without a scale a chord tone keeps a semitone offset.
  Chord chord = CTriad();
  ExpectDesignation(DesignateNote(2, 65, nullptr, chord), {2, 65, 0x11, 1, 0, 1, 0});
  // Pitches beyond a signed byte stay at its end rather than wrapping.
  EXPECT_EQ(DesignateNote(6, 300, &scale, chord).index, 127);
}

TEST(PitchDesignation, RenderedChord) {
  const Scale scale = CMajor();
  Scale d_major = CMajor();
  d_major.SetBase(2);
  Chord chord = CTriad();
  // The chord is rendered up front here, and the tests of this variant compare pitches with its
  // rendered tones 60 64 67.
  chord.Render(&scale);
  const DesignationCase cases[] = {
      {1, 65, 0x11, 1, 0, 1, 0},
      {4, 65, 0x41, 1, 1, 0, 0},  // bass modes act as chord modes
      {5, 65, 0x41, 1, 1, 0, 0},
      {6, 61, 0x4000, 61, 0, 0, 0},
      {0, 66, 0x12, 2, 0, 0, 0},  // the second scale: F# is D major's third step
  };
  for (const DesignationCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pitch " << c.pitch);
    // The null third argument leaves the scale passed after it to decide. With D major, 66 is step
    // 2 counted from 62; with C major it would lie outside the scale.
    const Scale* second = c.mode == 0 ? &d_major : &scale;
    ExpectDesignation(DesignateNoteRendered(c.mode, c.pitch, nullptr, second, chord), c);
  }
}

// Here the caller names the chord tone instead of having it chosen. 57 as tone 0 is two scale
// steps below 60, through B to A. 66 as tone 1 is outside the scale and becomes two semitones.
// Counting from the top adds 0x200, and 65 is then one step below 67.
TEST(PitchDesignation, ChordTone) {
  struct Case {
    int16_t pitch;
    int32_t index;
    bool from_top;
    bool with_scale;
    DesignationCase expected;
  } cases[] = {
      {65, 1, false, true, {0, 0, 0x41, 1, 1, 0, 0}},
      {66, 1, false, true, {0, 0, 0x11, 1, 0, 2, 0}},
      {65, 1, false, false, {0, 0, 0x11, 1, 0, 1, 0}},
      {65, -1, true, true, {0, 0, 0x241, -1, -1, 0, 0}},
      {68, -1, true, false, {0, 0, 0x211, -1, 0, 1, 0}},
      {57, 0, false, true, {0, 0, 0x41, 0, -2, 0, 0}},
  };
  const Scale scale = CMajor();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pitch << " as tone " << c.index);
    Chord chord = CTriad();
    const PitchDesignation d =
        DesignateChordTone(c.pitch, c.index, c.from_top, c.with_scale ? &scale : nullptr, chord);
    ExpectDesignation(d, c.expected);
    // And back: the designation resolves to the pitch.
    PhraseNoteEvent note = Designated(d.flags, d.index, d.steps, d.semitones, d.octave);
    EXPECT_EQ(ResolveNotePitch(note, &chord, &scale, false, false, 0, 0, true), c.pitch);
  }
}

}  // namespace

namespace {

// The smallest track that can be instantiated: it holds no phrases, and the one answer that
// matters to these tests is IsGuitarTrack.
class GuitarTrack : public PhraseTrack {
 public:
  int32_t GetId() const override { return 1; }
  int32_t CountPhrases() const override { return 0; }
  PhraseInstance* PhraseAt(int32_t) const override { return nullptr; }
  void RemoveInvalidPhrases() override {}
  void InvalidateAll(PhraseInstance*, bool) override {}
  bool IsGuitarTrack() const override { return true; }
};

// A rendered pitch of 1 and an expression of 0.5 act as marks: no case here resolves to 1, so a
// note still showing it was left alone.
PhraseNoteEvent At(int32_t start, uint32_t flags, int32_t index, int32_t octave = 0) {
  PhraseNoteEvent e = Designated(flags, index, 0, 0, octave);
  e.start = start;
  e.length = 100;
  e.note_rendered = 1;
  e.expression = 0.5f;
  return e;
}

int16_t Rendered(const PhraseInstance& p, int32_t i) {
  return p.rendered_notes.EventAt(i).note_rendered;
}

TEST(PitchResolutionBulk, TranspositionByKind) {
  // The bass moves by whole octaves rounded down: 14 gives one up, 11 gives none and -1 gives one
  // down. Absolute notes move here even when apply is false, unlike in ResolveNotePitch. The
  // inverted chord is not sorted, so tone 0 remains the C and goes to 72, whereas the single-note
  // test gets the lowest tone, 67. Step 6 goes from 71 along to 72.
  struct Case {
    const char* what;
    uint32_t flags;
    int32_t index;
    int32_t mode, transpose;
    bool apply;
    int16_t expected;
  } cases[] = {
      {"bass up 14 moves an octave", kBass, 0, 1, 14, true, 72},
      {"bass down 1 moves an octave", kBass, 0, 1, -1, true, 48},
      {"bass up 11 stays", kBass, 0, 1, 11, true, 60},
      {"bass not applied", kBass, 0, 1, 14, false, 60},
      {"absolute always moves", kAbs, 60, 1, 5, false, 65},
      {"absolute exempt", kAbs | kFixed, 60, 1, 5, true, 60},
      {"chord by inversion, unsorted", kChord, 0, 1, 5, true, 72},
      {"scale steps move along the scale", kStep, 0, 2, 2, true, 62},
      {"scale index itself is kept", kStep, 6, 2, 2, true, 72},
      {"scale-x steps outside the chord", kX, 0, 2, 2, true, 2},
  };
  const Scale scale = CMajor();
  const Chord chord = CTriad();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhraseInstance p;
    p.transpose = c.transpose;
    p.transpose_mode = c.mode;
    p.rendered_notes.AppendEvent(At(0, c.flags, c.index));
    p.ResolvePitches(0, 1000, &chord, &scale, c.apply, false, false);
    EXPECT_EQ(Rendered(p, 0), c.expected);
  }
}

TEST(PitchResolutionBulk, WindowExpressionClassesAndRange) {
  const Scale scale = CMajor();
  PhraseInstance p;
  // With pos 100 the notes start at -50, 100, 300, 400, 500 and 700. The expected results fit a
  // window running 400 ticks on from 200, which takes in the third, fourth and fifth. The first is
  // resolved as well because it spans tick 0.
  p.pos = 100;
  p.variation_transpose = 2;
  p.rendered_notes.AppendEvent(At(-150, kChord, 1));     // crosses tick 0
  p.rendered_notes.AppendEvent(At(0, kChord, 2));        // before the window
  p.rendered_notes.AppendEvent(At(200, kStep, 1));       // in it
  p.rendered_notes.AppendEvent(At(300, kSemi, 61));      // in it
  p.rendered_notes.AppendEvent(At(400, kChord | kNoFold, 3));  // not resolvable
  p.rendered_notes.AppendEvent(At(600, kChord, 0));      // after it
  p.rendered_notes.EventAt(4).flags |= kExt;
  // A null chord is a major triad on C.
  p.ResolvePitches(200, 400, nullptr, &scale, false, false, false);
  // Resolved pitches include the variation shift of 2: 64 gives 66, 62 gives 64 and 61 gives 63.
  // The unresolvable note gets no shift, and the 1s are notes outside the window.
  const int16_t expected[] = {66, 1, 64, 63, kNone, 1};
  for (int32_t i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Rendered(p, i), expected[i]);
    // The expression is reset for the notes outside the window too, unlike their pitch.
    EXPECT_EQ(p.rendered_notes.EventAt(i).expression, 1.0f);
  }
  // The extended flag set beforehand survives a failed resolution here, while the single-note
  // function clears it.
  EXPECT_EQ(p.rendered_notes.EventAt(4).flags, kChord | kNoFold | kExt);
  // 64 before the variation shift is the third of the chord, 62 the second
  // step, 61 outside both.
  const PhraseNoteEvent& third = p.rendered_notes.EventAt(0);
  EXPECT_EQ(third.note_class, 2);
  EXPECT_EQ(third.display_tone[0], 1);
  EXPECT_EQ(third.display_tone[1], 3);
  const PhraseNoteEvent& step = p.rendered_notes.EventAt(2);
  EXPECT_EQ(step.note_class, 1);
  EXPECT_EQ(step.display_tone[0], 1);
  const PhraseNoteEvent& outside = p.rendered_notes.EventAt(3);
  EXPECT_EQ(outside.note_class, 0);
  EXPECT_EQ(outside.display_tone[0], 61);
  // Slot 0 holds the highest pitch and slot 1 the lowest. The unresolved note and the untouched 1s
  // do not count. The other range belongs to the edited list, which this call did not resolve, so
  // it stays empty.
  EXPECT_EQ(p.generated_range[0], 66);
  EXPECT_EQ(p.generated_range[1], 63);
  EXPECT_EQ(p.resolved_range[1], PhraseInstance::kEmptyRangeLow);
}

TEST(PitchResolutionBulk, EditedListAndExtendingFromTheTop) {
  const Scale scale = CMajor();
  const Chord chord = CTriad();
  PhraseInstance p;
  p.edited_notes.AppendEvent(At(0, kChord | kTop | kNoFold, -4));
  p.edited_notes.AppendEvent(At(10, kChord | kTop, -4));
  p.edited_notes.AppendEvent(At(20, kChord | kTop | kNoFold, -4));
  // The last argument selects the edited list and the one before it allows extension. Counted from
  // the top, -4 lies one past the three tones, 67 - 12 = 55. The unfolded note gets there by
  // extension, its neighbour by ordinary folding. The note at 20 is outside the window.
  p.ResolvePitches(0, 15, &chord, &scale, false, true, true);
  EXPECT_EQ(p.edited_notes.EventAt(0).note_rendered, 55);
  EXPECT_NE(p.edited_notes.EventAt(0).flags & kExt, 0u);
  EXPECT_EQ(p.edited_notes.EventAt(1).note_rendered, 55);
  EXPECT_EQ(p.resolved_range[0], 55);
  EXPECT_EQ(p.resolved_range[1], 55);
  p.ResolvePitches(0, 100, &chord, &scale, false, false, true);
  // The same designation as the first note, but without permission to extend it has no pitch.
  EXPECT_EQ(p.edited_notes.EventAt(2).note_rendered, kNone);
}

// A null chord is replaced by a C triad when there is a scale, but without a scale, or with an
// empty chord, the call returns before touching anything: even the expression keeps its 0.5.
TEST(PitchResolutionBulk, NothingWithoutHarmony) {
  const Scale scale = CMajor();
  Chord empty;
  PhraseInstance p;
  p.rendered_notes.AppendEvent(At(0, kChord, 0));
  p.ResolvePitches(0, 100, nullptr, nullptr, false, false, false);
  p.ResolvePitches(0, 100, &empty, &scale, false, false, false);
  EXPECT_EQ(Rendered(p, 0), 1);
  EXPECT_EQ(p.rendered_notes.EventAt(0).expression, 0.5f);
}

TEST(PitchResolutionBulk, GuitarTrackKeepsTheShape) {
  const Scale scale = CMajor();
  const Chord chord = CTriad();
  GuitarTrack guitar;
  PhraseInstance p;
  p.track = &guitar;
  // On another track this inversion by 5 would take the note to 72.
  p.transpose = 5;
  p.transpose_mode = 1;
  p.rendered_notes.AppendEvent(At(0, kChord, 0));
  p.ResolvePitches(0, 100, &chord, &scale, true, false, false);
  EXPECT_EQ(Rendered(p, 0), 60);
}

}  // namespace

namespace {

// Leaving out F and B opens a gap from 64 to 67, so 65 and 66 each have a different nearest
// neighbour. That lets the snap modes be told apart.
Scale Pentatonic() {
  Scale s;
  const int16_t steps[] = {0, 2, 4, 7, 9};
  s.ConstructWithNotes("penta", 5, steps);
  s.SetBase(0);
  return s;
}

// Mode 1 goes to the nearest scale tone, 65 to 64 and 66 to 67; mode 2 goes up and mode 3 down.
// For a note outside the scale, modes 0 and 4 write nothing, so the mark 1 remains.
TEST(PitchSnapping, OutOfScaleNotesBySnapMode) {
  struct Case {
    int32_t snap;
    int32_t pitch;
    int16_t expected;
  } cases[] = {
      {1, 65, 64}, {2, 65, 67}, {3, 65, 64}, {1, 66, 67}, {2, 66, 67}, {3, 66, 64},
      {1, 64, 64}, {2, 62, 62}, {0, 65, 1},  {4, 65, 1},  {2, 72, 72},
  };
  const Scale scale = Pentatonic();
  const Chord chord = CTriad();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "snap " << c.snap << " pitch " << c.pitch);
    PhraseInstance p;
    p.scale_snap = c.snap;
    p.rendered_notes.AppendEvent(At(0, kAbs, c.pitch));
    p.SnapRenderedPitches(0, 100, &chord, &scale, nullptr);
    EXPECT_EQ(Rendered(p, 0), c.expected);
  }
}

TEST(PitchSnapping, WindowExemptionsAndVoicing) {
  const Scale scale = Pentatonic();
  const Chord chord = CTriad();
  Chord reference = CTriad();
  reference.Render(&scale);
  // Render fills in 60 64 67, and overwriting the tones afterwards turns the reference into the
  // inversion 64 67 72. In the other order Render would undo the change.
  reference.rendered[0] = 64;
  reference.rendered[1] = 67;
  reference.rendered[2] = 72;
  PhraseInstance p;
  p.scale_snap = 1;
  p.variation_transpose = 1;
  p.rendered_notes.AppendEvent(At(0, kAbs | kFixed, 65));  // exempt: not snapped
  p.rendered_notes.AppendEvent(At(10, kChord, 0));         // the nearest voicing's lowest
  p.rendered_notes.AppendEvent(At(20, kChord, 0));
  p.rendered_notes.EventAt(2).note_rendered = kNone;       // skipped
  p.rendered_notes.AppendEvent(At(100, kAbs, 65));         // after the window
  p.SnapRenderedPitches(0, 100, &chord, &scale, &reference);
  // The exempt note stays at 65 and then takes the variation shift of 1. The chord note takes the
  // reference's lowest tone, 64, plus the same shift.
  EXPECT_EQ(Rendered(p, 0), 66);
  EXPECT_EQ(Rendered(p, 1), 65);
  EXPECT_EQ(Rendered(p, 2), kNone);
  EXPECT_EQ(Rendered(p, 3), 1);
  // Without a reference the chord keeps its own voicing.
  p.SnapRenderedPitches(0, 100, &chord, &scale, nullptr);
  // 60 + 1. The pitch is worked out again from the designation, so the 65 of the previous call is
  // not carried over.
  EXPECT_EQ(Rendered(p, 1), 61);
  // Without harmony nothing moves.
  p.SnapRenderedPitches(0, 100, nullptr, &scale, nullptr);
  p.SnapRenderedPitches(0, 100, &chord, nullptr, nullptr);
  EXPECT_EQ(Rendered(p, 1), 61);
}

}  // namespace

namespace {

// C major throughout; a C triad before tick 1000, a G triad from there.
class HarmonyTrack : public GuitarTrack {
 public:
  bool IsGuitarTrack() const override { return guitar; }
  // Both outputs are filled only on success. The tick is recorded even when there is no harmony,
  // and the member is mutable because the method is const.
  bool HarmonyAt(int32_t tick, Chord* chord, Scale* scale) const override {
    asked = tick;
    if (!has_harmony) return false;
    *chord = CTriad();
    if (tick >= 1000) chord->SetBase(7);
    *scale = CMajor();
    return true;
  }
  bool guitar = false;
  bool has_harmony = true;
  mutable int32_t asked = -1;
};

TEST(PitchResolutionAt, HarmonyAtTheNotesPlace) {
  // The chord is looked up at pos + start + note_offset: 900 + 50 + 50 = 1000 is the first tick of
  // the G triad, hence 67. A designated note without harmony gives 0, while an absolute one needs
  // neither harmony nor track and is transposed unless the mode is 0.
  struct Case {
    const char* what;
    uint32_t flags;
    int32_t index, pos, note_offset, mode, transpose;
    bool guitar, has_harmony, with_track;
    int16_t expected;
  } cases[] = {
      {"first chord", kChord, 0, 0, 0, 1, 0, false, true, true, 60},
      {"second chord", kChord, 0, 900, 50, 1, 0, false, true, true, 67},
      {"transposed", kChord, 0, 0, 0, 3, 12, false, true, true, 72},
      {"guitar keeps its shape", kChord, 0, 0, 0, 3, 12, true, true, true, 60},
      {"no harmony", kChord, 0, 0, 0, 1, 0, false, false, true, 0},
      {"no track", kChord, 0, 0, 0, 1, 0, false, true, false, 0},
      {"absolute untransposed", kAbs, 60, 0, 0, 0, 5, false, false, false, 60},
      {"absolute transposed", kAbs, 60, 0, 0, 1, 5, false, false, false, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HarmonyTrack track;
    track.guitar = c.guitar;
    track.has_harmony = c.has_harmony;
    PhraseInstance p;
    p.track = c.with_track ? &track : nullptr;
    p.pos = c.pos;
    p.note_offset = c.note_offset;
    p.transpose_mode = c.mode;
    p.transpose = c.transpose;
    PhraseNoteEvent note = At(50, c.flags, c.index);
    EXPECT_EQ(p.ResolveNoteAt(note, false), c.expected);
    // Absolute notes are left out of this check because they do not depend on the track's harmony.
    if (c.with_track && (c.flags & kAbs) == 0) {
      EXPECT_EQ(track.asked, c.pos + 50 + c.note_offset);
    }
  }
}

TEST(PitchResolutionAt, FreezePitchesKeepsWhatSoundsNow) {
  HarmonyTrack track;
  PhraseInstance p;
  p.track = &track;
  p.transpose_mode = 3;
  p.transpose = 12;
  PhraseNoteEvent imported = At(200, kChord | PhraseNoteEvent::kImported, 0);
  imported.note_entered = 70;
  PhraseNoteEvent imported_out = imported;
  // An entered pitch of 200 is beyond the MIDI range of 0 to 127, so freezing drops this note,
  // just as it drops the chord note that cannot resolve.
  imported_out.note_entered = 200;
  for (const PhraseNoteEvent& e :
       {At(50, kChord, 0), At(1050, kChord, 0), imported, imported_out,
        At(300, kChord | kNoFold, 4)})
    p.phrase_def.notes.AppendEvent(e);
  p.FreezePitches();
  // The chord notes freeze with their transposition: 60 + 12 = 72 under the C triad and 67 + 12 =
  // 79 under the G triad. The imported note takes its entered 70 unshifted. The surviving notes
  // keep their list order, which is not sorted by start.
  struct Expected {
    int32_t start;
    int32_t pitch;
  } expected[] = {{50, 72}, {1050, 79}, {200, 70}};
  ASSERT_EQ(p.phrase_def.notes.CountEvents(), 3);  // the unplaceable two are gone
  for (int32_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const PhraseNoteEvent& e = p.phrase_def.notes.EventAt(i);
    EXPECT_EQ(e.start, expected[i].start);
    EXPECT_EQ(e.flags, PhraseNoteEvent::kGeneratedAbsolute);
    EXPECT_EQ(e.note_index, expected[i].pitch);
    EXPECT_EQ(e.steps, 0);
    EXPECT_EQ(e.semitones, 0);
    EXPECT_EQ(e.octave, 0);
  }
  EXPECT_EQ(p.phrase_def.notes.EventAt(0).note_rendered, 72);
  // The 12 semitones are now part of the stored pitches; leaving the transposition in place would
  // apply them a second time.
  EXPECT_EQ(p.GetTranspose(), 0);
  // Untransposed, the frozen notes sound where they did under any chord.
  track.has_harmony = false;
  PhraseNoteEvent frozen = p.phrase_def.notes.EventAt(1);
  EXPECT_EQ(p.ResolveNoteAt(frozen, false), 79);

  // Without harmony (or a track) a designated note keeps its designation
  // rather than freezing at pitch 0; imported notes need none.
  for (bool with_track : {true, false}) {
    SCOPED_TRACE(with_track);
    PhraseInstance q;
    q.track = with_track ? &track : nullptr;
    q.phrase_def.notes.AppendEvent(At(50, kChord, 2));
    q.phrase_def.notes.AppendEvent(imported);
    q.FreezePitches();
    ASSERT_EQ(q.phrase_def.notes.CountEvents(), 2);
    EXPECT_EQ(q.phrase_def.notes.EventAt(0).flags, kChord);
    EXPECT_EQ(q.phrase_def.notes.EventAt(0).note_index, 2);
    EXPECT_EQ(q.phrase_def.notes.EventAt(1).note_index, 70);
  }
}

TEST(PitchResolutionAt, KeySwitchSettingsAndNoteLinks) {
  PhraseInstance p;
  EXPECT_EQ(p.GetKeySwitch(), -1);
  p.SetKeySwitch(36, 2);
  p.SetKeySwitchAuxA(5);
  p.SetKeySwitchAuxB(6);
  EXPECT_EQ(p.GetKeySwitch(), 36);
  EXPECT_EQ(p.GetKeySwitchAux(), 2);
  EXPECT_EQ(p.GetKeySwitchAuxA(), 5);
  EXPECT_EQ(p.GetKeySwitchAuxB(), 6);
  PhraseNoteEvent linked = At(0, kChord, 0);
  // All five link fields get values that differ from their reset state, so the fields cleared and
  // the one kept can be told apart.
  linked.key_switch = 40;
  linked.key_switch2 = 41;
  linked.aux1 = 1;
  linked.aux3 = 3;
  linked.aux4 = 4;
  p.phrase_def.notes.AppendEvent(linked);
  p.edited_notes.AppendEvent(linked);
  p.rendered_notes.AppendEvent(linked);
  p.ResetNoteLinks();
  for (const PhraseNoteList* list : {&p.phrase_def.notes, &p.edited_notes}) {
    const PhraseNoteEvent& e = list->EventAt(0);
    EXPECT_EQ(e.key_switch, PhraseNoteEvent::kNoKeySwitch);
    EXPECT_EQ(e.key_switch2, 41);  // not one of the reset links
    EXPECT_EQ(e.aux1, 0);
    EXPECT_EQ(e.aux3, 0);
    EXPECT_EQ(e.aux4, 0);
  }
  EXPECT_EQ(p.rendered_notes.EventAt(0).key_switch, 40);  // rendered notes are regenerated
}

TEST(PitchResolutionAt, InstanceVoicingUsesItsTransposition) {
  HarmonyTrack track;
  PhraseInstance p;
  p.track = &track;
  p.SetTranspose(-5, 1);
  int16_t voicing[] = {60, 64, 67};
  p.TransposeVoicing(3, voicing);
  // By -5 in mode 1 the two upper tones drop an octave, 64 to 52 and 67 to 55, while 60 stays. The
  // slots keep their tones, so the result is out of order; the variant with a bass below returns
  // its tones sorted.
  EXPECT_EQ(std::vector<int16_t>(voicing, voicing + 3), (std::vector<int16_t>{60, 52, 55}));
  int16_t with_bass[] = {60, 64, 67};
  int16_t bass = 48;
  p.SetTranspose(-5, 2);
  p.TransposeVoicingWithBass(3, with_bass, &bass);
  EXPECT_EQ(std::vector<int16_t>(with_bass, with_bass + 3), (std::vector<int16_t>{52, 55, 60}));
  EXPECT_EQ(bass, 48);  // already below the moved top
  // The same instance still carries its transposition of -5, so the unchanged voicing comes from
  // the track being a guitar track.
  track.guitar = true;
  int16_t guitar[] = {60, 64, 67};
  p.TransposeVoicing(3, guitar);
  EXPECT_EQ(std::vector<int16_t>(guitar, guitar + 3), (std::vector<int16_t>{60, 64, 67}));
}

}  // namespace
