/*
 * Checks what a Chord works out from its note offsets: scores and masks, degree lookups, editing,
 * comparison, pitch search and colours. Chords come from MakeChord, whose second argument is the
 * base. With relative set, that base is a step of the scale handed to the call, counted from 0, so
 * step 4 of C major is pitch class 7. Only the extension test builds a LibraryFixture, because it
 * expects a type name for the notes it ends up with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LibraryFixture.h"
#include "graphics/raster/ColorMath.h"

namespace {

std::vector<int> Notes(const Chord& c) {
  // Only the first note_count slots of the array belong to the chord, so the copy stops there.
  return std::vector<int>(c.notes, c.notes + c.note_count);
}

}  // namespace

TEST(ChordDegrees, HarmonyComplexityAndMasks) {
  struct Case {
    std::vector<int16_t> notes;
    float harmony;
    int complexity;
    int top_degree;
  };
  // Harmony is the mean over all pairs of notes, each pair scored by its interval within an
  // octave. {0, 4, 7} has the intervals 4, 7 and 3, scored 0.6, 0.85 and 0.5, so 1.95 / 3 = 0.65.
  // Wider intervals fold first: 14 counts as 2 above the root, and 30 as 6.
  const Case cases[] = {
      {{0, 4, 7}, 0.65f, 2, 5},
      {{0, 7}, 0.85f, 4, 5},
      {{0, 4, 7, 14}, (0.6f + 0.85f + 0.3f + 0.5f + 0.2f + 0.85f) / 6, 202, 9},
      {{0}, 0.0f, 0, 5},
      {{}, 0.0f, 0, 0},
      {{0, 4, 7, 30}, (0.6f + 0.85f + 0.5f + 0.2f + 0.3f + 0.1f) / 6, 1002, 0},
  };
  for (const Case& c : cases) {
    Chord chord = MakeChord(c.notes);
    // A chord of one note or none has no pairs, and a mean over zero pairs would be 0 / 0, so both
    // rows expect a plain 0.
    EXPECT_FALSE(std::isnan(chord.harmony));
    EXPECT_NEAR(chord.harmony, c.harmony, 1e-6) << c.notes.size();
    EXPECT_EQ(chord.Complexity(), c.complexity) << c.notes.size();
    EXPECT_EQ(chord.TopDegree(), c.top_degree) << c.notes.size();
  }
  Chord degree_steps = MakeChord({0, 2, 4});
  degree_steps.degree_notes = true;
  EXPECT_EQ(degree_steps.Complexity(), 0 + 1 + 2);
  // Pitch class 0 is bit 11 and class 11 is bit 0. Here 0, 4 and 7 set bits 11, 7 and 4: 2048 +
  // 128 + 16 = 2192. On base 9 the classes are 9, 1 and 4, hence bits 2, 10 and 7.
  EXPECT_EQ(MakeChord({0, 4, 7}).PitchClassMask(), 2192);
  EXPECT_EQ(MakeChord({0, 4, 7}, 9).PitchClassMask(), (1 << 2) | (1 << 10) | (1 << 7));
  EXPECT_EQ(Chord().PitchClassMask(), 0);
}

TEST(ChordDegrees, QualitiesAndDegrees) {
  // The codes are 1 for major, 2 for minor, 3 for diminished and 4 for augmented. Notes above the
  // triad do not change the code, and a chord that lacks its third or its fifth gives 0.
  EXPECT_EQ(MakeChord({0, 3, 6, 9}).TriadQuality(), 3);
  EXPECT_EQ(MakeChord({0, 4, 7, 10, 14}).TriadQuality(), 1);
  EXPECT_EQ(MakeChord({0, 3, 7}).TriadQuality(), 2);
  EXPECT_EQ(MakeChord({0, 4, 8}).TriadQuality(), 4);
  EXPECT_EQ(MakeChord({0, 5, 7}).TriadQuality(), 0);
  EXPECT_EQ(MakeChord({0, 4}).TriadQuality(), 0);

  Chord dominant = MakeChord({0, 4, 7, 10});
  int32_t offset = -1;
  EXPECT_TRUE(dominant.HasDegree(7, &offset));
  EXPECT_EQ(offset, 10);
  EXPECT_FALSE(dominant.HasDegree(9, &offset));
  EXPECT_FALSE(dominant.HasDegree(8, &offset));
  // With both thirds present, the offset reported is the major one.
  Chord both_thirds = MakeChord({0, 3, 4, 7});
  EXPECT_TRUE(both_thirds.HasDegree(3, &offset));
  EXPECT_EQ(offset, 4);
  // Resetting to -1 shows that degree 2 is found without the offset being written, so a true
  // result alone does not mean the offset is fresh.
  offset = -1;
  EXPECT_TRUE(MakeChord({0, 2, 7}).HasDegree(2, &offset));
  EXPECT_EQ(offset, -1);

  Chord third = MakeChord({0, 4, 7});
  third.MakeMinorThird();
  EXPECT_EQ(Notes(third), (std::vector<int>{0, 3, 7}));
  third.MakeMajorThird();
  EXPECT_EQ(Notes(third), (std::vector<int>{0, 4, 7}));
  // The third setters move a third that is there and never add one, so a bare fifth stays as it
  // is.
  Chord fifth = MakeChord({0, 7});
  fifth.MakeMinorThird();
  EXPECT_EQ(Notes(fifth), (std::vector<int>{0, 7}));

  Chord rendered = MakeChord({0, 4, 7, 16, 26}, 0, 5);
  rendered.Render(nullptr);
  struct Position {
    int index, degree;
  };
  // Negative positions count back from the end: with five notes, -1 is index 4, where 26 is 2
  // above two octaves, and -5 is index 0.
  for (Position p : {Position{0, 1}, {2, 5}, {3, 11}, {4, 2}, {-1, 2}, {-5, 1}})
    EXPECT_EQ(rendered.DegreeOfPosition(p.index), p.degree) << p.index;
  EXPECT_EQ(Chord().DegreeOfPosition(2), 0);
}

TEST(ChordDegrees, InsertAndRemoveNotes) {
  Chord c = MakeChord({0, 4, 7});
  // Insertion keeps the notes ascending and refuses a duplicate; removing a note that is absent
  // changes nothing.
  EXPECT_TRUE(c.InsertNote(2));
  EXPECT_FALSE(c.InsertNote(4));
  EXPECT_TRUE(c.InsertNote(11));
  EXPECT_EQ(Notes(c), (std::vector<int>{0, 2, 4, 7, 11}));
  c.RemoveNote(4);
  c.RemoveNote(5);
  EXPECT_EQ(Notes(c), (std::vector<int>{0, 2, 7, 11}));
  Chord full;
  for (int i = 0; i < 32; i++) ASSERT_TRUE(full.InsertNote(i));
  // 40 duplicates none of 0 to 31, so the refusal can only come from the limit of 32 notes.
  EXPECT_FALSE(full.InsertNote(40));
  EXPECT_EQ(full.note_count, 32);
  // The lookup ignores octaves: 16 - 12 = 4, which sits at index 1.
  EXPECT_EQ(MakeChord({0, 4, 7}).IndexOfNote(16), 1);
  EXPECT_EQ(MakeChord({0, 4, 7}).IndexOfNote(5), -1);
}

TEST(ChordDegrees, SetExtension) {
  LibraryFixture library;
  Scale c_major = MakeScale("Major", 0), c_minor = MakeScale("Minor", 0);
  struct Case {
    std::vector<int16_t> notes;
    int degree;
    bool add;
    const Scale* scale;
    const char* name;
    std::vector<int> result;
  };
  // The scale picks the size of the added seventh: 11 in C major, 10 in C minor, and 10 again when
  // there is no scale. Notes that match no named type get their intervals in brackets as the name.
  const Case cases[] = {
      {{0, 4, 7}, 7, true, &c_major, "Major 7th", {0, 4, 7, 11}},
      {{0, 4, 7}, 7, true, &c_minor, "Dominant 7th", {0, 4, 7, 10}},
      {{0, 4, 7}, 7, true, nullptr, "Dominant 7th", {0, 4, 7, 10}},
      {{0, 4, 7, 10}, 7, false, &c_major, "Major", {0, 4, 7}},
      {{0, 4, 7}, 9, true, &c_major, "(R-3-5-9)", {0, 4, 7, 14}},
  };
  for (const Case& c : cases) {
    Chord chord = MakeChord(c.notes, 0, 5);
    chord.SetExtension(c.degree, c.add, c.scale);
    EXPECT_STREQ(chord.name, c.name);
    EXPECT_EQ(Notes(chord), c.result) << c.name;
    EXPECT_EQ(chord.octave, -1) << c.name;
  }
}

TEST(ChordDegrees, Comparisons) {
  Scale c_major = MakeScale("Major", 0);
  // Step 4 of C major is G, so this chord equals g only when the scale is there to resolve it.
  Chord five = MakeChord({0, 4, 7}, 4);
  five.relative = true;
  Chord g = MakeChord({0, 4, 7}, 7);
  Chord g_over_b = MakeChord({0, 4, 7}, 7);
  g_over_b.bass = 11;
  Chord c = MakeChord({0, 4, 7});
  // The names are written by hand because SameRootAndName compares them; c and cm share a root, so
  // the name alone tells them apart.
  snprintf(c.name, sizeof c.name, "Major");
  Chord cm = MakeChord({0, 3, 7});
  snprintf(cm.name, sizeof cm.name, "Minor");
  Chord c7 = MakeChord({0, 4, 7, 10});

  EXPECT_TRUE(five.SameChordInScale(&g, &c_major));
  EXPECT_FALSE(five.SameChordInScale(&g, nullptr));
  EXPECT_FALSE(five.SameChordInScale(nullptr, &c_major));
  EXPECT_TRUE(g.SameChordInScale(&g_over_b, nullptr));
  EXPECT_FALSE(g.SameChordAndBassInScale(&g_over_b, nullptr));
  EXPECT_FALSE(c.SameRootAndName(&cm, nullptr));
  EXPECT_TRUE(c.SameRootAndName(&c, nullptr));
  // The argument's notes must be the first notes of the chord it is called on, so the test is not
  // symmetric.
  EXPECT_TRUE(c7.SameBaseAndLeadingNotes(&c, nullptr));
  EXPECT_FALSE(c.SameBaseAndLeadingNotes(&c7, nullptr));
  EXPECT_TRUE(five.relative);  // the comparisons resolve copies

  Chord voiced = MakeChord({0, 4, 7});
  // Text before the @ does not count in the comparison, only the codes after it.
  voiced.ApplyVoicingSpec(PString("1;0;0"));
  Chord same_codes = MakeChord({0, 4, 7});
  same_codes.ApplyVoicingSpec(PString("N@1;0;0"));
  EXPECT_TRUE(voiced.EqualsWithVoicing(&same_codes));
  EXPECT_FALSE(voiced.EqualsWithVoicing(&c));

  EXPECT_TRUE(c7.ContainsChordTones(&c, nullptr));
  EXPECT_FALSE(c.ContainsChordTones(&c7, nullptr));
  Chord c_high = MakeChord({0, 4, 7, 16});
  int32_t extra = 0;
  EXPECT_TRUE(c_high.ContainsNotesOf(&c, &extra));
  EXPECT_EQ(extra, 1);
  // The 16 stands in for the 4 an octave higher, so a wider spacing still contains the triad.
  Chord spread = MakeChord({0, 7, 16, 24});
  EXPECT_TRUE(spread.ContainsNotesOf(&c, &extra));
  EXPECT_FALSE(c.ContainsNotesOf(&c_high, &extra));
  EXPECT_FALSE(c7.ContainsNotesOf(&cm, &extra));

  // A minor has the classes 9, 0 and 4, and shares 0 and 4 with C major. Step 5 of C major is the
  // same A, so vi must give the same count.
  Chord am = MakeChord({0, 3, 7}, 9);
  EXPECT_EQ(c.CommonPitchClassCount(&am, nullptr), 2);
  Chord vi = MakeChord({0, 3, 7}, 5);
  vi.relative = true;
  EXPECT_EQ(c.CommonPitchClassCount(&vi, &c_major), 2);
}

TEST(ChordDegrees, Lookups) {
  Scale c_major = MakeScale("Major", 0);
  Chord c = MakeChord({0, 4, 7});
  struct Case {
    int pitch;
    int nearest;
  };
  // The chord repeats in every octave, below zero too: 70 is 3 from 67 but 2 from 72, and -3 is 2
  // from -5 but 3 from 0.
  for (Case k : {Case{61, 60}, {63, 64}, {67, 67}, {70, 72}, {-3, -5}})
    EXPECT_EQ(c.NearestChordPitch(k.pitch, nullptr), k.nearest) << k.pitch;
  EXPECT_EQ(Chord().NearestChordPitch(60, nullptr), -1);

  Chord five = MakeChord({0, 4, 7}, 4);
  five.relative = true;
  int32_t index = -1;
  // The chord resolves to G, B, D, classes 7, 11 and 2, and the index is the note's place in the
  // chord, not in the scale.
  EXPECT_TRUE(five.ContainsPitchClass(11, &c_major, &index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(five.IndexOfPitchClass(2, &c_major), 2);
  EXPECT_EQ(five.IndexOfPitchClass(0, &c_major), -1);
  EXPECT_EQ(five.NearestChordPitch(60, &c_major), 59);
}

TEST(ChordDegrees, Colours) {
  // The packed form holds hue in bits 16 to 23, saturation in bits 8 to 15 and value in the low
  // byte.
  auto hue_of = [](uint32_t colour) { return (RgbToHsvPacked(colour) >> 16) & 0xFF; };
  uint32_t major = MakeChord({0, 4, 7}).Colour();
  uint32_t minor = MakeChord({0, 3, 7}).Colour();
  EXPECT_EQ(hue_of(major), hue_of(0xFFFF0000u));
  EXPECT_EQ(hue_of(minor), hue_of(0xFF0040FFu));
  EXPECT_EQ(RgbToHsvPacked(major) & 0xFF, 255u);
  EXPECT_EQ((RgbToHsvPacked(major) >> 8) & 0xFF, 80u);
  // Two unmatched notes darken the colour by 80.
  uint32_t cluster = MakeChord({0, 1, 2, 3}).Colour();
  EXPECT_EQ(RgbToHsvPacked(cluster) & 0xFF, 255u - 80u);

  Scale c_major = MakeScale("Major", 0);
  // The tonic sits at the top of the ramp: the high colour blended fully over the middle one.
  const uint32_t top = BlendColors(0xFFFFE800u, 0xFF5BEF71u);
  EXPECT_EQ(MakeChord({0, 4, 7}).ScaleDistanceColour(&c_major), top);
  EXPECT_EQ(MakeChord({0, 4, 7}, 6).ScaleDistanceColour(&c_major), 0xFFFF0000u);
  EXPECT_EQ(MakeChord({0, 4, 7}).ScaleDistanceColour(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(FifthsDistanceColour(0), top);
  EXPECT_EQ(FifthsDistanceColour(6), 0xFFFF0000u);
  // Distance runs both ways round the circle of twelve fifths: 9 steps one way are 3 the other,
  // which makes 6 the farthest.
  EXPECT_EQ(FifthsDistanceColour(3), FifthsDistanceColour(9));

  Chord single = MakeChord({0});
  uint32_t colour = single.HarmonyColour();  // harmony 0: no NaN reaches the ramp
  EXPECT_EQ(colour, 0xFFFF0000u);
}
