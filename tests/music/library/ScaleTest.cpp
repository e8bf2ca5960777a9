/*
 * Tests Scale by itself: construction, conversion between pitches and steps, classification, texts
 * and the binary record. Pitches are absolute note numbers with 60 as the start of octave 0, while
 * a scale's notes are offsets from its base. Most tests run a table of cases through one loop,
 * with an empty scale among the rows to fix what happens without notes. Tests that look up scales
 * or chords by name keep a LibraryFixture alive while they do so.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "framework/storage/PBuffer.h"

namespace {

Scale Nine() {
  // Major with the flat third and the sharp fourth added: nine notes.
  const int16_t notes[] = {0, 2, 3, 4, 5, 6, 7, 9, 11};
  Scale s;
  s.ConstructWithNotes("Blue Major", 9, notes);
  return s;
}

}  // namespace

TEST(Scale, Construction) {
  const int16_t given[] = {0, 1};
  Scale major, chromatic, other;
  // The names "Major" and "Chromatic" bring their own notes, whatever is passed: two notes become
  // seven, and a null list becomes twelve. Other names, like "Two", keep the notes given.
  major.ConstructWithNotes("Major", 2, given);
  chromatic.ConstructWithNotes("Chromatic", 0, nullptr);
  other.ConstructWithNotes("Two", 2, given);
  EXPECT_EQ(major.note_count, 7);
  EXPECT_EQ(major.notes[6], 11);
  EXPECT_EQ(chromatic.note_count, 12);
  EXPECT_STREQ(chromatic.name, "Chromatic");
  EXPECT_EQ(other.note_count, 2);
  // More notes than a scale can have: the count is cut to 12.
  int16_t many[20] = {};
  Scale big;
  big.ConstructWithNotes("Big", 20, many);
  EXPECT_EQ(big.note_count, 12);

  LibraryFixture library;
  Scale dorian, missing;
  dorian.ConstructMode(1);
  EXPECT_STREQ(dorian.name, "Dorian");
  // A mode that the library lacks falls back to Major, and so does the negative index below.
  missing.ConstructMode(3);  // Lydian is not in the fixture
  EXPECT_STREQ(missing.name, "Major");
  Scale clamped;
  clamped.ConstructMode(-5);
  EXPECT_STREQ(clamped.name, "Major");

  Scale named;
  EXPECT_EQ(named.SetFromDatabase("minor", 9), 0);
  EXPECT_EQ(named.base, 9);
  EXPECT_EQ(named.notes[2], 3);
  EXPECT_EQ(named.SetFromDatabase("Nothing", 4), -1);
  // The failed lookup returns -1, yet the base has changed to the one asked for.
  EXPECT_EQ(named.base, 4);
}

TEST(Scale, StepOfNote) {
  Scale c_major = MakeScale("Major", 0), f_major = MakeScale("Major", 5), nine = Nine();
  Scale empty;
  struct Case {
    const Scale* scale;
    int pitch;
    // Whether to pass an accidental pointer. Without one, a pitch outside the scale gives -1. With
    // one it is tied to a neighbouring step: 61 is step 0 raised in C major, but step 5 lowered in
    // F major, which spells with flats.
    bool ask;
    int step, accidental;
  };
  const Case cases[] = {
      {&c_major, 64, false, 2, 0}, {&c_major, 61, false, -1, 0}, {&c_major, 61, true, 0, 1},
      {&f_major, 61, true, 5, -1}, {&f_major, 70, true, 3, 0},   {&nine, 61, true, 1, -1},
      {&nine, 63, false, 2, -1},   {&empty, 60, true, -1, 0},    {&empty, 60, false, -1, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value that no row expects, so the call has to write it, even when it finds no
    // step.
    int8_t accidental = 9;
    EXPECT_EQ(c.scale->StepOfNote(c.pitch, c.ask ? &accidental : nullptr), c.step) << c.pitch;
    if (c.ask) {
      EXPECT_EQ(accidental, c.accidental) << c.pitch;
    }
  }
  EXPECT_EQ(nine.DiatonicKind(), 1);
  EXPECT_EQ(c_major.DiatonicKind(), 0);
}

TEST(Scale, NearestStep) {
  Scale c_major = MakeScale("Major", 0), empty;
  struct Case {
    const Scale* scale;
    int pitch;
    int step, semitone, octave;
  };
  // The nearest step is the one at or below the pitch, and the octave rounds down. Pitch 35 is 25
  // below 60, so octave -3 with 11 semitones left, which is step 6. Pitch -30 is 90 below, so
  // octave -8 with 6 left: step 3 and one semitone.
  const Case cases[] = {
      {&c_major, 74, 1, 0, 1},  {&c_major, 61, 0, 1, 0}, {&c_major, 60, 0, 0, 0},
      {&c_major, 35, 6, 0, -3}, {&c_major, 66, 3, 1, 0}, {&c_major, -30, 3, 1, -8},
      {&empty, 60, -1, 0, 0},
  };
  for (const Case& c : cases) {
    int8_t semitone = 9, octave = 9;
    EXPECT_EQ(c.scale->NearestStep(c.pitch, &semitone, &octave), c.step) << c.pitch;
    EXPECT_EQ(semitone, c.semitone) << c.pitch;
    EXPECT_EQ(octave, c.octave) << c.pitch;
  }
  int32_t absolute = 0, semitone = 0;
  // Counts steps through the octaves: 74 is step 1 of octave 1, so 7 + 1 = 8.
  c_major.AbsoluteStepOfPitch(74, &absolute, &semitone);
  EXPECT_EQ(absolute, 8);
}

TEST(Scale, StepsBetweenAndMoves) {
  Scale c_major = MakeScale("Major", 0);
  struct Between {
    int from, to;
    // Demands that both pitches lie in the scale. Otherwise a pitch outside it counts as the step
    // below, so 60 to 61 is 0 steps.
    bool require;
    bool ok;
    int steps;
  };
  // From 48 to 79: 48 is seven steps below 60 and 79 is eleven above, which makes 18.
  const Between between[] = {
      {60, 72, false, true, 7}, {72, 60, false, true, -7}, {60, 61, false, true, 0},
      {60, 61, true, false, 0}, {60, 64, true, true, 2},   {64, 57, false, true, -4},
      {60, 60, true, true, 0},  {48, 79, false, true, 18},
  };
  for (const Between& b : between) {
    // On failure the output must be left alone, so it has to be still 99 afterwards.
    int8_t steps = 99;
    EXPECT_EQ(c_major.StepsBetween(int16_t(b.from), int16_t(b.to), &steps, b.require), b.ok)
        << b.from << b.to;
    EXPECT_EQ(steps, b.ok ? b.steps : 99) << b.from << " " << b.to;
  }
  struct Move {
    int start, steps, result;
  };
  // Full turns through the scale drop out and the octave stays: 7 steps end on the start, and -8
  // acts like -1 and gives 59. A start outside the scale, like 61, does not move.
  const Move moves[] = {{60, 1, 62}, {60, -1, 59}, {60, 7, 60}, {61, 3, 61},
                        {64, 2, 67}, {60, 0, 60},  {60, -8, 59}};
  for (const Move& m : moves)
    EXPECT_EQ(c_major.MoveBySteps(int16_t(m.start), m.steps), m.result) << m.start;
  Scale empty;
  EXPECT_EQ(empty.MoveBySteps(60, 3), 60);
}

TEST(Scale, PitchesOfSteps) {
  Scale d_major = MakeScale("Major", 2), empty;
  // Even without notes the base counts: 60 + 3, one octave and 2 semitones give 77, while step and
  // step offset are ignored.
  empty.base = 3;
  struct Case {
    const Scale* scale;
    int step, octave, semitone, step_offset;
    int pitch;
  };
  // A step offset that leaves the scale carries into the octave: step 6 plus 1 is the root an
  // octave up, 74, and step 0 plus 15 is two octaves and one step, 62 + 24 + 2 = 88.
  const Case cases[] = {
      {&d_major, 0, 0, 0, 0, 62},  {&d_major, 6, 0, 0, 1, 74},  {&d_major, 0, 0, 0, -1, 61},
      {&d_major, 2, -1, 1, 0, 55}, {&d_major, 0, 0, 0, 15, 88}, {&empty, 5, 1, 2, 3, 77},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.scale->PitchOfStep(c.step, c.octave, c.semitone, c.step_offset), c.pitch) << c.step;
  EXPECT_EQ(d_major.PitchClassOfStep(2, 0, true), 6);
  EXPECT_EQ(d_major.PitchClassOfStep(9, 0, true), -1);
  // Without the strict flag a step out of range is held at the nearest end: 9 becomes step 6, 2 +
  // 11 = 13, pitch class 1. Likewise -3 becomes step 0.
  EXPECT_EQ(d_major.PitchClassOfStep(9, 0, false), 1);
  EXPECT_EQ(d_major.PitchClassOfStep(-3, 12, false), 2);
  EXPECT_EQ(empty.PitchClassOfStep(0, 0, true), -1);
}

TEST(Scale, Classification) {
  Scale c_major = MakeScale("Major", 0), a_minor = MakeScale("Minor", 9),
        e_flat_major = MakeScale("Major", 3);
  EXPECT_EQ(c_major.PrefersFlats(), 0);
  EXPECT_EQ(e_flat_major.PrefersFlats(), 1);
  EXPECT_EQ(a_minor.PrefersFlats(), 0);
  EXPECT_EQ(MakeScale("Minor", 2).PrefersFlats(), 1);
  const int16_t dorian_notes[] = {0, 2, 3, 5, 7, 9, 10};
  Scale dorian;
  dorian.ConstructWithNotes("Dorian", 7, dorian_notes);
  // Not a plain yes or no: -1 means that the scale settles neither spelling.
  EXPECT_EQ(dorian.PrefersFlats(), -1);

  EXPECT_EQ(c_major.TonicTriadKind(), 0);
  EXPECT_EQ(a_minor.TonicTriadKind(), 1);
  uint8_t kinds[7];
  c_major.TriadKinds(kinds);
  // The triads on the seven steps: 0 is major, 1 minor and 2 diminished.
  EXPECT_EQ(std::vector<int>(kinds, kinds + 7), (std::vector<int>{0, 1, 1, 0, 0, 1, 2}));
  // The flag is the bit at the triad's kind, so major gives 1 and diminished gives 4. A step past
  // the end has no flags.
  EXPECT_EQ(c_major.TriadFlagsAt(0), 1);
  EXPECT_EQ(c_major.TriadFlagsAt(6), 4);
  EXPECT_EQ(c_major.TriadFlagsAt(7), 0);
  // Step 1 is D, and F lies 3 semitones above it; 4 semitones would be F sharp, which C major
  // lacks.
  EXPECT_TRUE(c_major.StepHasInterval(1, 3));
  EXPECT_FALSE(c_major.StepHasInterval(1, 4));
  EXPECT_TRUE(c_major.StepHasInterval(0x8000 | 3, 4));

  struct Kind {
    const char* name;
    int notes;
    int code;
  };
  const Kind kinds_by_name[] = {{"major", 7, 0},          {"Harmonic Minor", 7, 11},
                                {"LOCRIAN", 7, 26},       {"Bebop Major", 8, 30},
                                {"Super Locrian", 7, 46}, {"Pentatonic", 5, 205},
                                {"Altered", 7, 100}};
  for (const Kind& k : kinds_by_name) {
    // Rows with seven notes are all given the same ones and still get different codes, so the name
    // decides, whatever its case.
    int16_t notes[12] = {0, 1, 2, 3, 4, 5, 6, 7};
    Scale s;
    s.ConstructWithNotes(k.name, k.notes, notes);
    EXPECT_EQ(s.KindCode(), k.code) << k.name;
  }
  EXPECT_EQ(c_major.ModeIndex(), 0);
  // The natural minor is the sixth mode of the major scale, counted from 0.
  EXPECT_EQ(a_minor.ModeIndex(), 5);
  EXPECT_EQ(dorian.ModeIndex(), 1);
}

TEST(Scale, EqualityAndChords) {
  Scale a = MakeScale("Major", 0), b = MakeScale("Major", 0);
  // Only the name differs now, and Equals does not look at it.
  snprintf(b.name, sizeof b.name, "Ionian");
  Scale invalid_a, invalid_b;
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_TRUE(invalid_a.Equals(&invalid_b));
  EXPECT_FALSE(a.Equals(nullptr));
  EXPECT_FALSE(a.Equals(&invalid_a));

  Chord g = MakeChord({0, 4, 7}, 7);
  // E major needs G sharp, which is not in C major.
  Chord e = MakeChord({0, 4, 7}, 4);
  EXPECT_TRUE(a.ContainsChord(g));
  EXPECT_FALSE(a.ContainsChord(e));
  EXPECT_FALSE(invalid_a.ContainsChord(e));
  Chord nothing;
  // A chord without notes fits any scale, even an invalid one, as no note can be missing.
  EXPECT_TRUE(invalid_a.ContainsChord(nothing));

  LibraryFixture library;
  Scale follows;
  snprintf(follows.name, sizeof follows.name, "Auto");
  Chord a_minor = MakeChord({0, 3, 7}, 9);
  snprintf(a_minor.name, sizeof a_minor.name, "Minor");
  // Takes base and notes from the chord but keeps the name "Auto", so DisplayName can show what it
  // currently follows in brackets.
  follows.SetFromChord(a_minor);
  EXPECT_EQ(follows.base, 9);
  EXPECT_EQ(follows.note_count, 7);
  EXPECT_EQ(follows.notes[2], 3);
  EXPECT_STREQ(follows.name, "Auto");
  EXPECT_STREQ(follows.DisplayName(), "Auto (A Minor)");
  Chord seventh_shape = MakeChord({0, 5, 7});
  follows.SetFromChord(seventh_shape);
  // When the chord ends up without a name, DisplayName says so in place of the scale.
  EXPECT_STREQ(follows.chord.name, "");
  EXPECT_STREQ(follows.DisplayName(), "Auto (Wrong Chord!)");
}

TEST(Scale, TonicChord) {
  LibraryFixture library;
  struct Case {
    const char* scale;
    int base;
    const char* chord;
    int chord_base;
  };
  const Case cases[] = {
      {"Major", 7, "Major", 7},
      {"Minor", 4, "Minor", 4},
  };
  for (const Case& c : cases) {
    Chord out;
    MakeScale(c.scale, c.base).GetTonicChord(out);
    EXPECT_STREQ(out.name, c.chord);
    EXPECT_EQ(out.base, c.chord_base);
  }
  // Holds the offsets 4 and 8 but no 7, so the chord on the root is Augmented.
  const int16_t whole_tone[] = {0, 2, 4, 6, 8, 10};
  Scale whole;
  whole.ConstructWithNotes("Whole Tone", 6, whole_tone);
  whole.base = 2;
  Chord out;
  whole.GetTonicChord(out);
  EXPECT_STREQ(out.name, "Augmented");
  EXPECT_EQ(out.base, 2);
  // With neither a third nor a fifth above the root, the result falls back to Major.
  const int16_t fourths[] = {0, 5, 10};
  Scale quartal;
  quartal.ConstructWithNotes("Quartal", 3, fourths);
  quartal.GetTonicChord(out);
  EXPECT_STREQ(out.name, "Major");
  EXPECT_EQ(out.base, 0);
}

TEST(Scale, Texts) {
  Scale d_dorian;
  const int16_t notes[] = {0, 2, 3, 5, 7, 9, 10};
  d_dorian.ConstructWithNotes("Dorian", 7, notes);
  d_dorian.base = 2;
  EXPECT_STREQ(d_dorian.DisplayName(), "D Dorian");
  Scale long_name;
  // The name alone is longer than the display text may be, which is cut to 63 characters.
  std::string name(120, 'x');
  long_name.ConstructWithNotes(name.c_str(), 7, notes);
  EXPECT_EQ(strlen(long_name.DisplayName()), 63u);

  Scale c_major = MakeScale("Major", 0), f_major = MakeScale("Major", 5);
  EXPECT_EQ(c_major.DegreeName(63), "#II");  // C major spells with sharps
  EXPECT_EQ(c_major.DegreeName(67), "V");
  EXPECT_EQ(c_major.DegreeNameUnicode(61), "♯I");
  EXPECT_EQ(f_major.DegreeName(70), "IV");
  EXPECT_EQ(Scale().DegreeName(60), "");
  Chord c = MakeChord({0, 4, 7});
  // The prefix and suffix go around the notes that belong to the chord, here C, E and G. The list
  // starts at the scale's base and is spelled its way, hence B♭.
  EXPECT_EQ(f_major.NoteListText(&c, "[", "]"), "F, [G], A, B♭, [C], D, [E]");
  EXPECT_EQ(c_major.NoteListText(nullptr, "", ""), "C, D, E, F, G, A, B");
  EXPECT_TRUE(c_major.Dump().EndsWithText("7{0 2 4 5 7 9 11 }  readable name=C Major\n"));
}

TEST(Scale, Records) {
  Scale c_major = MakeScale("Major", 0);
  PBuffer out;
  ASSERT_EQ(c_major.WriteRecord(out), 0);
  const uint8_t expected[] = {0x6C, 0x61, 0x63, 0x73, 0x01, 'M',  'a',  'j',  'o',
                              'r',  0x00, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x05, 0x00, 0x07,
                              0x00, 0x09, 0x00, 0x0B, 0x00, 0x00, 0x00};
  ASSERT_EQ(out.Position(), int32_t(sizeof expected));
  EXPECT_EQ(memcmp(out.Data(), expected, sizeof expected), 0);

  std::string path =
      std::string(testing::TempDir()) + "/" + std::to_string(getpid()) + "_scale.bin";
  ASSERT_EQ(out.WriteToFile(path.c_str()), 0);
  PBuffer file;
  ASSERT_EQ(file.ReadFromFile(path.c_str()), 0);
  // The tag is stored low byte first, so 'scal' reads backwards in the file.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Data()), 4), "lacs");
  unlink(path.c_str());

  // Names are read up to the 127 bytes they hold.
  for (size_t length : {40u, 127u, 200u}) {
    // The lengths cover a short name, one that just fits and one that snprintf cuts to 127.
    Scale named = MakeScale("Minor", 9);
    std::string name(length, 'n');
    snprintf(named.name, sizeof named.name, "%s", name.c_str());
    named.valid = false;
    PBuffer b;
    named.WriteRecord(b);
    PBuffer in(b.Data(), b.Position());
    Scale back;
    ASSERT_EQ(back.ReadRecord(in), 0);
    EXPECT_EQ(strlen(back.name), std::min<size_t>(length, 127));
    EXPECT_FALSE(back.valid);
    EXPECT_EQ(back.base, 9);
    EXPECT_TRUE(back.Equals(&named));
    // The buffer holds exactly the written bytes, so the reader must have used up all of them.
    EXPECT_EQ(in.Position(), in.Capacity());
  }

  // Builds a record that is well formed up to its count, but has no notes after it, only the
  // closing 16-bit value.
  auto with_count = [](int32_t count) {
    PBuffer b;
    b.WriteUInt32(0x7363616C);  // 'scal'
    b.WriteUInt8(1);
    b.WriteText("S");
    b.WriteUInt8(1);
    b.WriteInt16(0);
    b.WriteInt32(count);
    b.WriteInt16(0);
    return std::vector<uint8_t>(b.Data(), b.Data() + b.Position());
  };
  std::vector<uint8_t> version(expected, expected + sizeof expected);
  // Byte 4 follows the four-byte tag and holds the version.
  version[4] = 2;
  // In turn: no data, a tag with nothing after it, another tag, another version, counts above 12
  // or below 0, and a count of 5, which needs ten bytes of notes where two are left.
  const std::vector<uint8_t> refused[] = {
      {},
      {'l', 'a', 'c', 's'},
      {'d', 'r', 'h', 'c', 1},
      version,
      with_count(13),
      with_count(-2),
      with_count(0x7FFFFFFF),
      with_count(5),
  };
  for (const auto& bytes : refused) {
    PBuffer in(bytes.data(), int32_t(bytes.size()));
    // A refused record must leave the target as it was, so nothing may be stored before the whole
    // record has been accepted.
    Scale target = MakeScale("Minor", 4);
    EXPECT_EQ(target.ReadRecord(in), -1);
    EXPECT_STREQ(target.name, "Minor");
    EXPECT_EQ(target.base, 4);
    EXPECT_EQ(target.note_count, 7);
  }
}
