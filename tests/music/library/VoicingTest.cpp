/*
 * Pins down how voicing text becomes byte codes and how chords use them. A spec is an optional
 * name before @, then parts separated by $ for different chord sizes, whose items, separated by ;,
 * give octave shifts per chord note. Applying a spec picks a part, keeps the first shift of each
 * item as chosen and the rest as alternatives; Render then turns the codes into notes. Later tests
 * cover reading notes by index, inversions, scale-relative roots and transposition.
 */
#include <gtest/gtest.h>

#include <vector>

#include "LibraryFixture.h"
#include "music/library/chords/VoicingSpec.h"

namespace {

std::vector<int> Codes(const uint8_t* codes) {
  return std::vector<int>(codes, codes + VoicingCodesLength(codes));
}

std::vector<int> Alternatives(const uint8_t* list) {
  std::vector<int> out;
  // The bound keeps a list without its closing 127 from running past the 64-byte buffers used
  // here.
  for (int i = 0; i < 64; i++) {
    out.push_back(list[i]);
    if (list[i] == 127) break;
  }
  return out;
}

}  // namespace

TEST(Voicing, Encodings) {
  struct Case {
    const char* part;
    std::vector<int> full;
    std::vector<int> chosen;
    std::vector<int> alternatives;
  };
  // Each item is a count followed by that many shifts, and 0 ends the codes: 0,1;0;0 gives 2,0,1
  // then 1,0 and 1,0. An empty item is the single byte 255. An extension adds a flag to its count:
  // 33 is 32 + 1 for +7, and 130 is 128 + 2 for +13. In the alternatives each entry is position,
  // count, then the shifts after the first: 0,1,1 says position 0 has one, +1. The x reads as
  // shift 0.
  const Case cases[] = {
      {"1;0;0", {1, 1, 1, 0, 1, 0, 0}, {1, 1, 1, 0, 1, 0, 0}, {0, 0, 1, 0, 2, 0, 127}},
      {"1;;0", {1, 1, 255, 1, 0, 0}, {1, 1, 255, 1, 0, 0}, {0, 0, 1, 0, 2, 0, 127}},
      {"0,1;0;0", {2, 0, 1, 1, 0, 1, 0, 0}, {1, 0, 1, 0, 1, 0, 0}, {0, 1, 1, 1, 0, 2, 0, 127}},
      {"-2,2", {2, 0xFE, 2, 0}, {1, 0xFE, 0}, {0, 1, 2, 127}},
      {"1;0;0;+7:1",
       {1, 1, 1, 0, 1, 0, 33, 1, 0},
       {1, 1, 1, 0, 1, 0, 33, 1, 0},
       {0, 0, 1, 0, 2, 0, 3, 0, 127}},
      {"+13: 2, -1]9", {130, 2, 0xFF, 0}, {129, 0xFF, 0}, {0, 1, 2, 127}},
      {"x;0", {1, 0, 1, 0, 0}, {1, 0, 1, 0, 0}, {0, 0, 1, 0, 127}},
  };
  for (const Case& c : cases) {
    uint8_t full[64] = {}, chosen[64] = {}, alternatives[64] = {};
    EncodeVoicingPart(c.part, full);
    EncodeVoicingPartChosen(c.part, chosen);
    VoicingAlternativesOfPart(c.part, alternatives);
    EXPECT_EQ(Codes(full), c.full) << c.part;
    EXPECT_EQ(Codes(chosen), c.chosen) << c.part;
    EXPECT_EQ(Alternatives(alternatives), c.alternatives) << c.part;
  }
  uint8_t empty[4] = {9, 9, 9, 9};
  EXPECT_EQ(EncodeVoicingPart(nullptr, empty), 1);
  EXPECT_EQ(empty[0], 0);
}

TEST(Voicing, EncodingsStayInsideTheirBlock) {
  // Forty items of three shifts: far more than 64 bytes.
  PString part;
  for (int i = 0; i < 40; i++) part += i == 0 ? "0,1,-1" : ";0,1,-1";
  // The eight spare bytes hold a pattern, so a write just past the limit of 64 shows at block[64].
  // Unclipped, each item would need 4 bytes, 160 in all.
  uint8_t block[64 + 8];
  memset(block, 0xAA, sizeof block);
  int32_t used = EncodeVoicingPart(part.Text(), block, 64);
  EXPECT_LE(used, 64);
  EXPECT_EQ(block[used - 1], 0);
  EXPECT_EQ(block[64], 0xAA);
  used = VoicingAlternativesOfPart(part.Text(), block, 64);
  EXPECT_LE(used, 64);
  EXPECT_EQ(block[used - 1], 127);

  Chord chord = MakeChord({0, 4, 7});
  chord.ApplyVoicingSpec(part);
  EXPECT_LE(VoicingCodesLength(chord.voicing_codes), 64);
  chord.Render(nullptr);
  EXPECT_LE(chord.rendered_count, 32);
}

TEST(Voicing, ApplyAndSetSpec) {
  Chord triad = MakeChord({0, 4, 7});
  triad.ApplyVoicingSpec(PString(kFirstInversionSpec));
  EXPECT_EQ(Codes(triad.voicing_codes), (std::vector<int>{1, 1, 1, 0, 1, 0, 0}));

  // A four-note chord uses the part of size 3; its fourth position has no code.
  Chord four = MakeChord({0, 4, 7, 10});
  four.ApplyVoicingSpec(PString("X@1;0;0"));
  EXPECT_EQ(Codes(four.voicing_codes), (std::vector<int>{1, 1, 1, 0, 1, 0, 0}));

  // The item 0,1: chosen 0, alternative +1; set as a whole it doubles the root.
  Chord doubled = MakeChord({0, 4, 7});
  doubled.ApplyVoicingSpec(PString("0,1;0;0"));
  int32_t further[8];
  ASSERT_EQ(doubled.VoicingAlternatives(0, further), 1);
  EXPECT_EQ(further[0], 1);
  EXPECT_EQ(doubled.VoicingAlternatives(1, further), 0);
  doubled.SetVoicingSpec(PString("0,1;0;0"));
  EXPECT_EQ(doubled.voicing_alternatives[0], 127);
  doubled.Render(nullptr);
  EXPECT_EQ(doubled.rendered_count, 4);

  Chord wide = MakeChord({0, 4, 7});
  wide.ApplyVoicingSpec(PString("-2,2;0;0"));
  // Alternatives come back relative to the chosen shift: 2 - (-2) = 4.
  ASSERT_EQ(wide.VoicingAlternatives(0, further), 1);
  EXPECT_EQ(further[0], 4);

  Chord omitted = MakeChord({0, 4, 7});
  omitted.ApplyVoicingSpec(PString("1;;0"));
  EXPECT_EQ(omitted.voicing_codes[2], 255);
  // The third drops out; the root moves from 60 to 72 and so ends above the fifth at 67.
  omitted.Render(nullptr);
  EXPECT_EQ(std::vector<int>(omitted.rendered, omitted.rendered + omitted.rendered_count),
            (std::vector<int>{67, 72}));

  Chord cleared = MakeChord({0, 4, 7});
  cleared.ApplyVoicingSpec(PString(kFirstInversionSpec));
  cleared.ApplyVoicingSpec(PString());
  EXPECT_EQ(cleared.voicing_codes[0], 0);
  EXPECT_EQ(cleared.voicing_alternatives[0], 127);
}

TEST(Voicing, CustomSpecText) {
  Chord a = MakeChord({0, 4, 7});
  // One shift of 1, an omitted note, then two shifts 0 and 1. With no spec text stored, the text
  // is rebuilt from these bytes under the name Custom.
  const uint8_t codes[] = {1, 1, 255, 2, 0, 1, 0};
  memcpy(a.voicing_codes, codes, sizeof codes);
  EXPECT_EQ(a.VoicingSpecText(), "Custom@1;;0,1");
  Chord b = MakeChord({0, 4, 7});
  memcpy(b.voicing_codes, codes, sizeof codes);
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_EQ(a.VoicingSpec(), "Custom@1;;0,1");
  EXPECT_EQ(a.voicing_spec, "Custom@1;;0,1");
}

TEST(Voicing, SpecTextOperations) {
  const PString spec("NAME@1;0;0$1;0;0;0$1;0;0;+7:1");
  EXPECT_EQ(VoicingSpecName(spec), "NAME");
  EXPECT_EQ(VoicingSpecName(PString("1;0")), "");
  EXPECT_EQ(VoicingPartForSize(spec, 4), "1;0;0;0");
  EXPECT_EQ(VoicingPartForSize(spec, 5), "");
  EXPECT_EQ(SmallestVoicingPart(spec), "1;0;0");
  // Sizes count items but not extensions: the first of equal sizes wins.
  EXPECT_EQ(SmallestVoicingPart(PString("X@1;0;0;0$1;1;0;+7:1$0;0;1")), "1;1;0;+7:1");
  EXPECT_TRUE(CompareVoicingPartSize(PString("1;0;0"), PString("1;0;0;0")));
  EXPECT_FALSE(CompareVoicingPartSize(PString("1;0;0;+9:1"), PString("1;0;0")));
  EXPECT_EQ(VoicingPartItemCount(PString("1;0;0;+7:1")), 4);
  EXPECT_EQ(VoicingPartSize(PString("1;0;0;+7:1")), 3);
  EXPECT_TRUE(VoicingPartHasExtension(PString("1;0;0;+7:1"), 7));
  EXPECT_FALSE(VoicingPartHasExtension(PString("1;0;0;+7:1"), 9));
  EXPECT_FALSE(VoicingPartHasExtension(PString("1;0;0;+7:1"), 8));

  struct Case {
    const char* spec;
    const char* part;
    const char* expected;
  };
  // A part of equal size is replaced in place, a part of a new size is appended after $, and an
  // empty spec becomes the part alone.
  const Case replaces[] = {
      {"N@1;0;0$1;0;0;0", "0;1;0", "N@0;1;0$1;0;0;0"},
      {"N@1;0;0", "0;0;0;1", "N@1;0;0$0;0;0;1"},
      {"1;0;0$1;0;0;0", "0;0;1", "$0;0;1$1;0;0;0"},
      {"", "0;0;1", "0;0;1"},
  };
  for (const Case& c : replaces)
    EXPECT_EQ(ReplaceVoicingPart(PString(c.spec), PString(c.part)), c.expected) << c.spec;

  EXPECT_EQ(RemoveVoicingExtension(PString("N@1;0;0;+7:1"), 7, 3), "N@1;0;0");
  EXPECT_EQ(RemoveVoicingExtension(PString("N@1;+9:1;0;0"), 9, 3), "N@1;0;0");
  EXPECT_EQ(RemoveVoicingExtension(PString("N@1;0;0"), 7, 3), "N@1;0;0");
  EXPECT_EQ(RemoveVoicingExtension(PString("N@1;0;0;+13:1"), 2, 3), "N@1;0;0");
}

TEST(Voicing, NoteAccess) {
  Chord c = MakeChord({0, 4, 7}, 0, 5);
  struct Case {
    int index;
    int at;
    int from_top;
  };
  // NoteAt takes negative indices below the root: -1 is the top note 67 an octave lower, 55, and
  // -4 is two octaves lower, 43. NoteFromTop starts from 67 itself, so its negative results are 12
  // higher. Index 3 wraps to 60 without going up an octave.
  const Case cases[] = {
      {0, 60, 60}, {2, 67, 67}, {3, 60, 60}, {-1, 55, 67}, {-3, 48, 60}, {-4, 43, 55},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c.NoteAt(k.index, nullptr), k.at) << k.index;
    EXPECT_EQ(c.NoteFromTop(k.index, nullptr), k.from_top) << k.index;
  }
  Chord empty;
  EXPECT_EQ(empty.NoteAt(0, nullptr), 60);
}

TEST(Voicing, InversionsAndRoots) {
  Chord c = MakeChord({0, 4, 7}, 0, 4);
  c.SetInversion(2, nullptr);
  EXPECT_EQ(c.octave, -1);
  EXPECT_EQ(std::vector<int>(c.rendered, c.rendered + c.rendered_count),
            (std::vector<int>{67, 72, 76}));
  c.SetInversion(0, nullptr);
  EXPECT_EQ(c.voicing_codes[0], 0);
  EXPECT_EQ(c.voicing_spec, "");
  EXPECT_EQ(std::vector<int>(c.rendered, c.rendered + c.rendered_count),
            (std::vector<int>{60, 64, 67}));

  Scale a_minor = MakeScale("Minor", 9);
  Chord v = MakeChord({0, 4, 7}, 4, 4);
  v.relative = true;
  v.bass = 6;
  v.bass_accidental = 1;
  // Octave 4 starts at 48, the key A adds 9, and degree 4 of the minor scale adds 7. The bass is
  // degree 6, 10 semitones up, raised by its accidental. Without a scale the stored degree comes
  // back unchanged.
  EXPECT_EQ(v.RootNote(&a_minor), 48 + 9 + 7);
  EXPECT_EQ(v.BassNote(&a_minor), 48 + 9 + 10 + 1);
  EXPECT_EQ(v.RootNote(nullptr), 4);

  Chord slash = MakeChord({0, 4, 7}, 0, 5);
  slash.bass = 4;
  EXPECT_EQ(slash.BassNote(nullptr), 64);
  EXPECT_EQ(slash.BassPitchClass(), 4);
  slash.bass = -1;
  EXPECT_EQ(slash.BassNote(nullptr), 60);
}

TEST(Voicing, BaseAndTransposition) {
  struct SetCase {
    int value, base, octave;
  };
  // 64 is 5 * 12 + 4 and sets both fields. 16 keeps the octave at 2, where division would give 1.
  const SetCase sets[] = {{64, 4, 5}, {16, 4, 2}, {7, 7, 2}, {24, 0, 2}};
  for (const SetCase& s : sets) {
    Chord c = MakeChord({0, 4, 7}, 0, 2);
    c.SetBase(s.value);
    EXPECT_EQ(c.base, s.base) << s.value;
    EXPECT_EQ(c.octave, s.octave) << s.value;
  }
  struct MoveCase {
    int base, octave, semitones;
    int new_base, new_octave;
  };
  // The base wraps into 0 to 11 and carries into the octave, rounding down: 5 - 30 = -25 = -3 * 12
  // + 11, so octave 5 becomes 2. An octave of -1 stays -1 in spite of the carry.
  const MoveCase moves[] = {
      {0, 5, -1, 11, 4},    {11, 5, 14, 1, 7}, {5, 5, -30, 11, 2},
      {0, -1, -13, 11, -1}, {3, 4, 0, 3, 4},
  };
  for (const MoveCase& m : moves) {
    Chord c = MakeChord({0, 4, 7}, m.base, m.octave);
    c.TransposeRoot(m.semitones);
    EXPECT_EQ(c.base, m.new_base) << m.base << " by " << m.semitones;
    EXPECT_EQ(c.octave, m.new_octave) << m.base << " by " << m.semitones;
  }
  Chord relative = MakeChord({0, 4, 7}, 2);
  relative.relative = true;
  relative.TransposeRoot(5);
  EXPECT_EQ(relative.base, 2);

  Chord bass = MakeChord({0, 4, 7});
  bass.bass = 4;
  bass.TransposeBass(-5);
  EXPECT_EQ(bass.bass, 11);
  // A negative note clears the bass to -1, unlike TransposeBass, which wraps 4 - 5 to 11; 26 folds
  // to 2.
  bass.SetBassNote(-3);
  EXPECT_EQ(bass.bass, -1);
  bass.SetBassNote(26);
  EXPECT_EQ(bass.bass, 2);

  Chord source = MakeChord({0, 4, 7}, 2);
  source.relative = true;
  Chord target;
  Scale c_major = MakeScale("Major", 0);
  source.CopyInScale(&c_major, &target);
  EXPECT_TRUE(target.relative);
  EXPECT_EQ(target.octave, 5);
  EXPECT_EQ(source.octave, -1);
}
