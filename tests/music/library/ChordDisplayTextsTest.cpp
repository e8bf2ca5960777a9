/*
 * Checks the texts shown for chords and scales: marked-up symbols, long names, interval lists and
 * note names. Chords are mostly parsed from a symbol and then rendered under different modes and
 * scales. One test switches the global use_unicode_accidentals and has to put it back, since later
 * texts depend on it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "LibraryFixture.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/chords/VoicingSpec.h"
#include "music/library/progressions/ChordProgression.h"

TEST(ChordDisplayTexts, StyledNames) {
  LibraryFixture library;
  Chord c;
  c.ParseName("C/E");
  c.ApplyVoicingSpec(PString(kFirstInversionSpec));
  char* root_end = nullptr;
  char* voicing = nullptr;
  EXPECT_STREQ(c.GetStyledName(15, nullptr, true, false, &root_end, false, true, &voicing, 1.0f),
               "[b]C[/b][n][/n]/E [b][i][n](1ST INV)[/b][/i][/n]");
  // root_end points into c.display_name, just past the root's markup: "[b]C[/b]" is 3 + 1 + 4 = 8
  // characters. The voicing pointer starts at the space before the suffix.
  EXPECT_EQ(root_end - c.display_name, 8);
  EXPECT_STREQ(voicing, " [b][i][n](1ST INV)[/b][/i][/n]");
  // A scale other than 1 wraps just the voicing suffix in a size tag.
  EXPECT_STREQ(c.GetStyledName(15, nullptr, true, false, nullptr, false, true, nullptr, 0.8f),
               "[b]C[/b][n][/n]/E [*0.8][b][i][n](1ST INV)[/*][/b][/i][/n]");

  int32_t unicode = use_unicode_accidentals;
  use_unicode_accidentals = 1;
  Chord b_flat;
  b_flat.ParseName("Bb7");
  Scale f_major = MakeScale("Major", 5);
  EXPECT_STREQ(b_flat.GetStyledName(0, &f_major, false, false, nullptr, true, false, nullptr, 1.0f),
               "[b]B\u266D[/b][n]7[/n]");
  // The EXPECT checks above do not stop the test, so this line runs even when one fails. The
  // progression text below expects a plain "Bb".
  use_unicode_accidentals = unicode;

  ChordProgression p;
  p.InsertChord(&c, -1);
  p.InsertChord(&b_flat, -1);
  EXPECT_EQ(p.ChordSymbolsText(),
            "[b]C[/b][n][/n]/E [b][i][n](1ST INV)[/b][/i][/n] - [b]Bb[/b][n]7[/n]");
}

TEST(ChordDisplayTexts, LongNames) {
  LibraryFixture library;
  Scale c_major = MakeScale("Major", 0);
  struct Case {
    const char* symbol;
    int mode;
    bool with_scale;
    const char* text;
  };
  // Mode 0 spells the root as a letter, modes 1 and 2 as a numeral, and mode 3 by its function, so
  // the scale is needed to turn V into G or G into V. Mode 2 also lowers the numeral of a minor
  // chord.
  const Case cases[] = {
      {"C", 0, false, "C Major"},          {"V", 0, true, "G Major"},
      {"V", 1, true, "V Major"},           {"C/E", 0, false, "C Major/E"},
      {"G", 1, true, "V Major"},           {"iim7", 2, true, "ii Minor 7th"},
      {"IV", 3, true, "S Major"},          {"C3", 0, false, "C3 Major"},
      {"bVII/I", 1, true, "bVII Major/I"},
  };
  for (const Case& k : cases) {
    Chord chord;
    chord.ParseName(k.symbol);
    EXPECT_STREQ(chord.GetLongName(k.mode, k.with_scale ? &c_major : nullptr), k.text) << k.symbol;
  }
  Chord empty;
  strcpy(empty.name, "Nothing");
  // EXPECT_EQ on two char pointers compares addresses: without notes, the chord's own name buffer
  // is returned, not a copy.
  EXPECT_EQ(empty.GetLongName(0, nullptr), empty.name);

  Scale follows = MakeScale("Major", 9);
  strcpy(follows.name, "Auto");
  Chord a_minor;
  a_minor.ParseName("Am");
  follows.SetFromChord(a_minor);
  EXPECT_STREQ(follows.DisplayName(), "Auto (A Minor)");
}

TEST(ChordDisplayTexts, IntervalsAndNoteNames) {
  LibraryFixture library;
  struct Case {
    std::vector<int16_t> notes;
    bool unicode;
    const char* text;
  };
  // Intervals are measured from the first note, so {2, 6, 9} reads as 0, 4, 7. An offset with no
  // interval name, such as 24, becomes a question mark.
  const Case cases[] = {
      {{0, 4, 7, 10}, false, "R-3-5-b7"},
      {{0, 4, 7, 10}, true, "R-3-5-\u266D7"},
      {{0, 4, 24}, false, "R-3-?"},
      {{2, 6, 9}, false, "R-3-5"},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    Chord chord = MakeChord(c.notes);
    PString text;
    EXPECT_EQ(chord.IntervalText(text, c.unicode), c.text);
  }
  Scale c_major = MakeScale("Major", 0);
  Chord five = MakeChord({0, 4, 7}, 4);
  five.relative = true;
  PString names;
  EXPECT_EQ(five.NoteNamesText(names, &c_major, false), "G, B, D");
  Chord d = MakeChord({0, 4, 7}, 2);
  EXPECT_EQ(d.NoteNamesText(names, &c_major, false), "D, F#, A");
  EXPECT_TRUE(d.HasNameAndNotes());
  EXPECT_TRUE(IsDigitChar('7'));
  EXPECT_FALSE(IsDigitChar('a'));
  // In a symbol such as "iim7" the m begins the quality, so it must not count as part of the
  // numeral. H is a note letter because German notation uses it for B natural.
  EXPECT_TRUE(IsRomanNumeralChar('x'));
  EXPECT_FALSE(IsRomanNumeralChar('m'));
  EXPECT_TRUE(IsNoteLetterChar('h'));
  EXPECT_FALSE(IsNoteLetterChar('i'));
  // Eight characters in a buffer of 12 leave room for three more and the terminator, so the mark
  // is cut off to fit.
  char label[12] = "Dominant";
  AppendWarningMark(label, sizeof label);
  EXPECT_STREQ(label, "Dominant (!");
}
