/*
 * Checks that chord symbols parse into the right Chord fields and that a Chord is spelled back as
 * the right text, using the built-in chord library. A guard object makes that library the global
 * chord database for one test. The parsing test compares fields after ParseName; the naming test
 * parses first, then asks GetName for note names or numerals, and ends with the short-name
 * lookups.
 */
#include <gtest/gtest.h>

#include <string>

#include "LibraryFixture.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/database/BuiltinLibraries.h"

namespace {

// The built-in chord library as the process-wide chord database.
class BuiltinChords {
 public:
  BuiltinChords() : saved_(GlobalChordDatabase) {
    db.LoadText(BuiltinChordLibrary(), nullptr, Database2::kGroupsFromTagsOnly);
    GlobalChordDatabase = &db;
  }
  // This body runs before db is destroyed, so the global pointer has already left this database
  // when it goes away.
  ~BuiltinChords() { GlobalChordDatabase = saved_; }
  ChordDatabase db;

 private:
  ChordDatabase* saved_;
};

}  // namespace

TEST(ChordNames, Parsing) {
  BuiltinChords library;
  struct Case {
    const char* symbol;
    const char* name;
    int base, bass, octave;
    bool relative;
    int accidental;
  };
  // C3 stores octave 4, one more than its digit, while the 5 in C5 selects the fifth chord and
  // leaves the octave at -1. b7 is the flat seventh step (base 6, accidental -1), but bm and bb
  // name the note B, base 11. An unknown suffix as in Cxyz ends in Major, and so does a root of 0,
  // even with m7 after it.
  const Case cases[] = {
      {"C", "Major", 0, -1, -1, false, 0},
      {"Cm7", "Minor 7th", 0, -1, -1, false, 0},
      {"F#m", "Minor", 6, -1, -1, false, 0},
      {"Bb7/D", "Dominant 7th", 10, 2, -1, false, 0},
      {"C3", "Major", 0, -1, 4, false, 0},
      {"C5", "5th", 0, -1, -1, false, 0},
      {"C6/9", "6/9", 0, -1, -1, false, 0},
      {"C/E", "Major", 0, 4, -1, false, 0},
      {"V7", "Dominant 7th", 4, -1, -1, true, 0},
      {"ii", "Minor", 1, -1, -1, true, 0},
      {"bVII", "Major", 6, -1, -1, true, -1},
      {"IV/V", "Major", 3, 4, -1, true, 0},
      {"b7", "Major", 6, -1, -1, true, -1},
      {"bm", "Minor", 11, -1, -1, false, 0},
      {"bb", "Major", 11, -1, -1, false, 0},
      {"Cmaj7 (add9)", "Major 7th", 0, -1, -1, false, 0},
      {"Cxyz", "Major", 0, -1, -1, false, 0},
      {"0", "Major", 0, -1, -1, false, 0},
      {"0m7", "Major", 0, -1, -1, false, 0},
      {"ii7/bV", "Dominant 7th", 1, 4, -1, true, 0},
      {"", "Major", 0, -1, -1, false, 0},
      {"Am [1ST INV@1;0;0]", "Minor", 9, -1, -1, false, 0},
  };
  for (const Case& c : cases) {
    Chord chord;
    chord.ParseName(c.symbol);
    EXPECT_STREQ(chord.name, c.name) << c.symbol;
    EXPECT_EQ(chord.base, c.base) << c.symbol;
    EXPECT_EQ(chord.bass, c.bass) << c.symbol;
    EXPECT_EQ(chord.octave, c.octave) << c.symbol;
    EXPECT_EQ(chord.relative, c.relative) << c.symbol;
    EXPECT_EQ(chord.base_accidental, c.accidental) << c.symbol;
    EXPECT_EQ(chord.kind, 0) << c.symbol;
  }
  Chord inverted;
  inverted.ParseName("Am[1ST INV@1;0;0]");
  // Index 0 holds the first item's shift count and index 1 the shift itself, here one octave up
  // for the root.
  EXPECT_EQ(inverted.voicing_codes[1], 1);
  Chord bass_flat;
  bass_flat.ParseName("ii7/bV");
  EXPECT_EQ(bass_flat.bass_accidental, -1);
  // Absurdly long symbols end in the major triad without deep retries.
  std::string junk(5000, 'q');
  Chord fallback;
  fallback.ParseName(junk.c_str());
  EXPECT_STREQ(fallback.name, "Major");
}

TEST(ChordNames, Naming) {
  BuiltinChords library;
  // Held here and put back after the GetName calls, so later tests find the setting as it was.
  int32_t unicode = use_unicode_accidentals;
  Scale c_major = MakeScale("Major", 0);
  struct Case {
    const char* symbol;
    int mode;
    bool bass;
    bool allow_unicode;
    const char* name;
  };
  // Mode 0 gives note names, so V7/VII in C major becomes G7/B, and mode 1 gives numerals. Mode 2
  // writes minor and diminished chords with small numerals, so vim becomes vi.
  const Case cases[] = {
      {"bV", 1, false, false, "bV"},
      {"bV/I", 1, true, false, "bV/I"},
      {"viidim", 2, false, false, "vii\u25E6"},
      {"iim7", 2, false, false, "ii7"},
      {"Imaj7", 2, false, false, "IM7"},
      {"vim", 2, false, false, "vi"},
      {"F#m7b5", 0, false, true, "F\u266Fm7\u266D5"},
      {"F#m7b5", 0, false, false, "F#m7b5"},
      {"G7", 1, false, false, "V7"},
      {"G7/B", 0, true, false, "G7/B"},
      {"V7/VII", 0, true, false, "G7/B"},
      {"IV", 3, false, false, "S"},
      {"C#", 3, false, false, "#I"},
  };
  for (const Case& c : cases) {
    Chord chord;
    chord.ParseName(c.symbol);
    EXPECT_STREQ(
        chord.GetName(c.mode, &c_major, c.bass, false, nullptr, c.allow_unicode, false, nullptr),
        c.name)
        << c.symbol;
  }
  // A scale without notes leaves degrees as numerals, accidentals kept.
  Scale none = MakeScale("None", 0);
  ASSERT_FALSE(none.HasNotes());
  // Mode 0 would give note names, but there are no scale notes to take them from.
  const Case numerals[] = {
      {"bVII", 0, false, false, "bVII"},
      {"ii/bVII", 0, true, false, "IIm/bVII"},
      {"#IV/bIII", 0, true, false, "#IV/bIII"},
      {"V7/IV", 0, true, false, "V7/IV"},
  };
  for (const Case& c : numerals) {
    Chord chord;
    chord.ParseName(c.symbol);
    EXPECT_STREQ(chord.GetName(c.mode, &none, c.bass, false, nullptr, false, false, nullptr),
                 c.name)
        << c.symbol;
  }
  Chord voiced;
  voiced.ParseName("C [1ST INV@1;0;0]");
  char* root_end = nullptr;
  char* voicing = nullptr;
  EXPECT_STREQ(voiced.GetName(0, nullptr, false, false, &root_end, true, true, &voicing),
               "C [1STINV]");  // spaces go before parsing
  // root_end points just past the root inside display_name: C is one character long.
  EXPECT_EQ(root_end - voiced.display_name, 1);
  EXPECT_STREQ(voicing, " [1STINV]");
  Chord octave;
  octave.ParseName("C3");
  EXPECT_STREQ(octave.GetName(0, nullptr, false, true, nullptr, false, false, nullptr), "C3");
  use_unicode_accidentals = unicode;

  Chord c;
  c.ParseName("C");
  EXPECT_TRUE(c.MatchesShortName(""));
  EXPECT_TRUE(c.MatchesShortName("Maj"));
  EXPECT_FALSE(c.MatchesShortName("maj"));
  EXPECT_STREQ(c.FirstShortName(), "");
  Chord d7;
  d7.ParseName("D7/F#");
  // Index 1 picks the second short name, dom7; index 5 is past the list and gives null.
  EXPECT_STREQ(d7.ShortNameText(true, 1, nullptr), "Ddom7/Gb");
  EXPECT_EQ(d7.ShortNameText(false, 5, nullptr), nullptr);
}
