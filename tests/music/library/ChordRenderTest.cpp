/*
 * Checks the pitches a chord sounds and the conversions between absolute chords and scale degrees.
 * Most tests build a chord with MakeChord, set fields such as octave, bass or relative directly,
 * and then compare what Render leaves in the rendered notes and the tone slots. Others resolve a
 * degree to a pitch or find the degree for a pitch, search for the nearest note, and derive the
 * bass from the lowest note. The last test renders extreme record values and expects every pitch
 * to stay within the tone range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LibraryFixture.h"
#include "framework/storage/PBuffer.h"
#include "music/library/chords/VoicingSpec.h"

namespace {

std::vector<int> Rendered(const Chord& c) {
  return std::vector<int>(c.rendered, c.rendered + c.rendered_count);
}

std::vector<int> Slots(const Chord& c) {
  // The first three slots belong to the triad itself; these four are the extensions above it.
  return std::vector<int>(c.tones + 3, c.tones + 7);
}

}  // namespace

TEST(ChordRender, WorkedExamples) {
  Scale d_major = MakeScale("Major", 2);
  struct Case {
    const char* what;
    Chord chord;
    const Scale* scale;
    std::vector<int> expected;
  };
  Chord first = MakeChord({0, 4, 7});
  first.SetVoicingSpec(PString(kFirstInversionSpec));
  Chord second_degree = MakeChord({0, 3, 7}, 1);
  second_degree.relative = true;
  Chord doubled = MakeChord({0, 4, 7}, 0, 5);
  // Each item is a count followed by that many octave shifts, and a zero count ends the list: 2
  // with shifts 0 and 1 for the root, then 1 with shift 0 for the third and for the fifth.
  const uint8_t codes[] = {2, 0, 1, 1, 0, 1, 0, 0};
  memcpy(doubled.voicing_codes, codes, sizeof codes);
  // A pitch is 12 * octave + base + note, so octave 3 starts at 36, and without an octave the
  // chord starts at 60, as in octave 5. In the first inversion the root moves up to 72 and the
  // notes come out in rising order. Step 1 of D major is E, hence 64.
  const Case cases[] = {
      {"root position", MakeChord({0, 4, 7}), nullptr, {60, 64, 67}},
      {"octave 3", MakeChord({0, 4, 7}, 0, 3), nullptr, {36, 40, 43}},
      {"first inversion", first, nullptr, {64, 67, 72}},
      {"II of D major", second_degree, &d_major, {64, 67, 71}},
      {"root doubled an octave up", doubled, nullptr, {60, 64, 67, 72}},
  };
  for (const Case& c : cases) {
    // The cases are const and Render changes the chord, so a copy is rendered.
    Chord chord(c.chord);
    chord.Render(c.scale);
    EXPECT_EQ(Rendered(chord), c.expected) << c.what;
  }
}

TEST(ChordRender, ExtensionSlots) {
  Scale c_major = MakeScale("Major", 0);
  Scale c_minor = MakeScale("Minor", 0);
  struct Case {
    const Scale* scale;
    std::vector<int> slots;
  };
  const Case cases[] = {
      {nullptr, {60 + 11, 60 + 14, 60 + 17, 60 + 21}},
      {&c_major, {60 + 11, 60 + 14, 60 + 17, 60 + 19}},
      {&c_minor, {60 + 10, 60 + 14, 60 + 17, 60 + 20}},
  };
  for (const Case& c : cases) {
    Chord chord = MakeChord({0, 4, 7});
    chord.Render(c.scale);
    // The extension slots are filled but do not count as tones of the chord.
    EXPECT_EQ(chord.tone_count, 3);
    EXPECT_EQ(Slots(chord), c.slots) << (c.scale ? c.scale->name : "no scale");
  }
  // A seventh item in a triad's voicing sounds the slot.
  Chord seventh = MakeChord({0, 4, 7});
  seventh.ApplyVoicingSpec(PString("0;0;0;+7:0"));
  // The three triad items take two codes each, indexes 0 to 5. The count of the added item follows
  // at 6, marked with 32, and its shift at 7.
  EXPECT_EQ(seventh.voicing_codes[6], 32 | 1);
  EXPECT_EQ(seventh.voicing_codes[7], 0);
  seventh.Render(&c_minor);
  // The seventh comes from the scale: C minor has B flat, 60 + 10 = 70.
  EXPECT_EQ(Rendered(seventh), (std::vector<int>{60, 64, 67, 70}));
}

TEST(ChordRender, RelativeChordWithoutUsableScale) {
  Scale empty;
  // The casts give both entries one type, without which the braced list cannot be deduced.
  for (const Scale* scale :
       {static_cast<const Scale*>(nullptr), static_cast<const Scale*>(&empty)}) {
    Chord chord = MakeChord({0, 4, 7}, 4);
    chord.relative = true;
    chord.Render(scale);
    EXPECT_EQ(chord.tone_count, 0);
    EXPECT_EQ(chord.NoteAt(0, scale), 60);
  }
  // The degree of a step past the scale's end is clamped to the last step.
  Scale c_major = MakeScale("Major", 0);
  Chord far = MakeChord({0, 3, 7}, 40);
  far.relative = true;
  far.Render(&c_major);
  // Render writes the clamped step back into the chord: 40 becomes 6, the B at 71.
  EXPECT_EQ(far.base, 6);
  EXPECT_EQ(far.rendered[0], 71);
}

TEST(ChordRender, VoicingPastThirtyTwoNotesIsCut) {
  Chord chord = MakeChord({0, 4, 7});
  // Three items of twenty shifts each: sixty notes asked for.
  PString part;
  for (int item = 0; item < 3; item++) {
    if (item > 0) part += ";";
    for (int k = 0; k < 20; k++) part += k == 0 ? "0" : ",0";
  }
  chord.SetVoicingSpec(part);
  chord.Render(nullptr);
  // Three items of twenty give 60 notes, so only the limit is checked and not which notes remain.
  EXPECT_LE(chord.rendered_count, 32);
  EXPECT_GT(chord.rendered_count, 0);
}

TEST(ChordRender, ResolveInScale) {
  struct Case {
    const char* what;
    int base_step;
    int accidental;
    const char* scale;
    int scale_base;
    int octave;
    int base;
    int resolved_octave;
  };
  // The flat seventh of B major is 11 + 11 - 1 = 21, which is pitch 9 with one octave carried, so
  // octave 5 becomes 6. The fourth of A major is 9 + 5 = 14, pitch 2 with a carry; 4 + 1 = 5 is
  // the default octave and is stored as -1.
  const Case cases[] = {
      {"V of C major", 4, 0, "Major", 0, -1, 7, -1},
      {"bVII of B major", 6, -1, "Major", 11, 5, 9, 6},
      {"IV of A major", 3, 0, "Major", 9, 4, 2, -1},
  };
  for (const Case& c : cases) {
    Scale scale = MakeScale(c.scale, c.scale_base);
    Chord chord = MakeChord({0, 4, 7}, c.base_step, c.octave);
    chord.relative = true;
    chord.base_accidental = int8_t(c.accidental);
    chord.ResolveInScale(&scale, true);
    EXPECT_FALSE(chord.relative) << c.what;
    EXPECT_EQ(chord.base, c.base) << c.what;
    EXPECT_EQ(chord.octave, c.resolved_octave) << c.what;
    EXPECT_EQ(chord.base_accidental, 0) << c.what;
  }
}

TEST(ChordRender, FindScaleDegree) {
  Scale c_major = MakeScale("Major", 0);
  Chord g = MakeChord({0, 4, 7}, 7);
  EXPECT_TRUE(g.FindScaleDegree(&c_major, false));
  EXPECT_TRUE(g.relative);
  EXPECT_EQ(g.base, 4);
  EXPECT_EQ(g.flags, 0);

  Chord e_major = MakeChord({0, 4, 7}, 4);  // G sharp is not in C major
  EXPECT_FALSE(e_major.FindScaleDegree(&c_major, false));
  EXPECT_EQ(e_major.flags, Chord::kNotInScale);

  // The base has a step with an accidental: the chord is converted all the
  // same and stays relative, but does not fit.
  Scale pentatonic;
  const int16_t five[] = {0, 2, 4, 7, 9};
  pentatonic.ConstructWithNotes("Pentatonic", 5, five);
  Chord f = MakeChord({0, 4, 7}, 5);
  EXPECT_FALSE(f.FindScaleDegree(&pentatonic, false));
  EXPECT_TRUE(f.relative);
  // Step 3 of this scale is 7, and 7 - 2 = 5 is F.
  EXPECT_EQ(f.base, 3);
  EXPECT_EQ(f.base_accidental, -2);

  // No step within three semitones: the chord stays absolute.
  Scale drone;
  const int16_t one[] = {0};
  drone.ConstructWithNotes("Drone", 1, one);
  // Pitch 6 lies six semitones from the only step in either direction.
  Chord tritone = MakeChord({0, 4, 7}, 6);
  EXPECT_FALSE(tritone.FindScaleDegree(&drone, false));
  EXPECT_FALSE(tritone.relative);
  EXPECT_EQ(tritone.flags, Chord::kNotInScale);

  Chord low = MakeChord({0, 4, 7}, 0);
  Scale g_major = MakeScale("Major", 7);
  EXPECT_TRUE(low.FindScaleDegree(&g_major, true));
  EXPECT_EQ(low.base, 3);
  // C is the fourth step of G major, reached from the G below it: 4 * 12 + 7 + 5 = 60, so octave 4
  // keeps the sounding pitch.
  EXPECT_EQ(low.octave, 4);
}

TEST(ChordRender, NearestNotes) {
  struct Case {
    std::vector<int16_t> notes;
    int pitch;
    int index, offset, shift;
  };
  // The pitch equals the note at index plus offset plus 12 * shift: 35 = 60 - 1 - 24 and 76 = 64 +
  // 0 + 12. Without rendered notes the index is -1 and both outputs are 0.
  const Case cases[] = {
      {{60, 64, 67}, 66, 2, -1, 0},  {{60}, 54, 0, -6, 0}, {{60, 64, 67}, 76, 1, 0, 1},
      {{60, 64, 67}, 35, 0, -1, -2}, {{}, 60, -1, 0, 0},
  };
  for (const Case& c : cases) {
    Chord chord;
    chord.rendered_count = int32_t(c.notes.size());
    for (size_t i = 0; i < c.notes.size(); i++) chord.rendered[i] = c.notes[i];
    // Starting at 9 shows that both outputs are written even when no note is found.
    int8_t offset = 9, shift = 9;
    EXPECT_EQ(chord.NearestRenderedNote(c.pitch, &offset, &shift), c.index) << c.pitch;
    EXPECT_EQ(offset, c.offset) << c.pitch;
    EXPECT_EQ(shift, c.shift) << c.pitch;
  }
  Chord c_major = MakeChord({0, 4, 7});
  int8_t offset, shift;
  EXPECT_EQ(c_major.NearestChordNote(nullptr, 66, &offset, &shift), 2);
  c_major.OffsetFromBassNote(nullptr, 62, &offset, &shift);
  EXPECT_EQ(offset, 2);
  EXPECT_EQ(shift, 0);
}

TEST(ChordRender, BassFromLowestNote) {
  Chord inverted = MakeChord({0, 4, 7});
  // SetInversion renders as well, so the notes can be read without a call to Render.
  inverted.SetInversion(1, nullptr);
  EXPECT_EQ(Rendered(inverted), (std::vector<int>{64, 67, 72}));
  inverted.BassFromLowestNote(nullptr);
  EXPECT_EQ(inverted.bass, 4);

  Chord root = MakeChord({0, 4, 7});
  root.bass = 7;
  root.BassFromLowestNote(nullptr);
  // The lowest note is the root, so the bass set by hand is dropped; -1 means no separate bass.
  EXPECT_EQ(root.bass, -1);

  Scale c_major = MakeScale("Major", 0);
  Chord relative = MakeChord({0, 4, 7}, 0);
  relative.relative = true;
  relative.SetInversion(1, &c_major);
  relative.BassFromLowestNote(&c_major);
  EXPECT_EQ(relative.bass, 2);  // E is the third step
  EXPECT_EQ(relative.bass_accidental, 0);
}

// Values a record may hold but no chord sounds: the record keeps them,
// rendering keeps to the tone range without overflowing.
TEST(ChordRender, OutlandishRecordValuesStayInTheToneRange) {
  Scale c_major = MakeScale("Major", 0);
  struct Case {
    const char* what;
    int32_t octave;
    int16_t base;
    int8_t accidental;
    bool relative;
    std::vector<int16_t> notes;
  };
  const Case cases[] = {
      {"huge octave", 822018303, 0, 0, false, {0, 4, 7}},
      {"largest octave", INT32_MAX, 11, 0, false, {0, 4, 7}},
      {"huge octave, relative", 822018303, 4, 0, true, {0, 3, 7}},
      {"huge accidental, relative", 4, 2, 127, true, {0, 4, 7}},
      {"lowest accidental, relative", 0, 0, -128, true, {0, 4, 7}},
      {"huge base", 9, 32767, 0, false, {0, 32767, -32768}},
      {"lowest base", 0, -32768, 0, false, {0, 4, 7}},
  };
  for (const Case& c : cases) {
    Chord chord = MakeChord(c.notes, c.base, c.octave);
    chord.relative = c.relative;
    chord.base_accidental = c.accidental;
    PBuffer out;
    chord.WriteRecord(out);
    PBuffer in(out.Data(), out.Position());
    Chord read;
    ASSERT_EQ(read.ReadRecord(in), 0) << c.what;
    // Reading must not clamp the octave; only rendering holds the pitches in range.
    EXPECT_EQ(read.octave, c.octave) << c.what;
    read.Render(&c_major);
    // Notes out of range are moved to its edge, not left out, so the count stays the same.
    ASSERT_EQ(read.rendered_count, int32_t(c.notes.size())) << c.what;
    for (int32_t i = 0; i < read.rendered_count; i++) {
      EXPECT_GE(read.rendered[i], Chord::kLowestTone) << c.what;
      EXPECT_LE(read.rendered[i], Chord::kHighestTone) << c.what;
    }
    for (int32_t slot = 0; slot < 7; slot++) {
      EXPECT_GE(read.tones[slot], Chord::kLowestTone) << c.what << " slot " << slot;
      EXPECT_LE(read.tones[slot], Chord::kHighestTone) << c.what << " slot " << slot;
    }
    // The results are not compared: these calls only have to cope with the same extreme values.
    read.GetName(0, &c_major, true, true, nullptr, false, false, nullptr);
    read.GetLongName(0x400, &c_major);
    read.BassNote(&c_major);
    read.RootNote(&c_major);
  }
  // Octaves past the highest sound in the highest.
  Chord high = MakeChord({0, 4, 7}, 0, 822018303);
  high.Render(nullptr);
  // The highest octave is 10, since 10 * 12 = 120, and its fifth lands on 127, the top MIDI note.
  EXPECT_EQ(Rendered(high), (std::vector<int>{120, 124, 127}));
}
