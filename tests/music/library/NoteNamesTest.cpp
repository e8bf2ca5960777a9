/*
 * Checks the conversion of note numbers to names and back, in sharp and flat spelling with plain
 * or Unicode signs, and also Roman numerals and black keys. Formatting depends on three global
 * settings besides its arguments; a test that changes them holds a Settings object, which puts
 * them back. The parsers are run over tables that mix good names with malformed ones to fix their
 * fallback values.
 */
#include <gtest/gtest.h>

#include <string>

#include "LibraryFixture.h"
#include "music/library/chords/NoteNames.h"

namespace {

// Restores the naming settings a test changes.
struct Settings {
  // The values are copied when the object is made, so it must be declared before the first change.
  int32_t offset = octave_number_offset, unicode = use_unicode_accidentals,
          preference = accidental_preference;
  ~Settings() {
    octave_number_offset = offset;
    use_unicode_accidentals = unicode;
    accidental_preference = preference;
  }
};

}  // namespace

TEST(NoteNames, EveryNoteInEveryForm) {
  static const char* const kSharp[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
  static const char* const kFlat[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                        "Gb", "G",  "Ab", "A",  "Bb", "B"};
  static const char* const kSharpU[12] = {"C",  "C♯", "D",  "D♯", "E",  "F",
                                          "F♯", "G",  "G♯", "A",  "A♯", "B"};
  static const char* const kFlatU[12] = {"C",  "D♭", "D",  "E♭", "E",  "F",
                                         "G♭", "G",  "A♭", "A",  "B♭", "B"};
  Settings keep;
  for (int note = 0; note < 128; note++) {
    // Note 60 lies in octave 4, as 60 / 12 - 1 = 4; the range runs from -1 for note 0 to 9 for
    // note 127.
    std::string octave = std::to_string(note / 12 - 1);
    char buffer[16];
    PString text;
    // With no scale given, 1 forces sharps and 2, further down, forces flats.
    accidental_preference = 1;
    EXPECT_EQ(FormatNoteName(note, buffer, sizeof buffer, nullptr, false),
              kSharp[note % 12] + octave);
    EXPECT_EQ(FormatNoteName(note, buffer, sizeof buffer, nullptr, true),
              kSharpU[note % 12] + octave);
    accidental_preference = 2;
    EXPECT_EQ(FormatNoteName(note, buffer, sizeof buffer, nullptr, false),
              kFlat[note % 12] + octave);
    EXPECT_EQ(FormatNoteName(note, buffer, sizeof buffer, nullptr, true),
              kFlatU[note % 12] + octave);
    // NoteName leaves out the octave that FormatNoteName appends.
    EXPECT_STREQ(NoteName(note, buffer, sizeof buffer, nullptr, true), kFlatU[note % 12]);
    NoteNameString(text, note, true, nullptr, false);
    EXPECT_EQ(text, (kFlat[note % 12] + octave).c_str());
  }
}

TEST(NoteNames, Choices) {
  Settings keep;
  char buffer[16];
  PString text;
  // Defaults: no scale gives flats, the string form sharps.
  EXPECT_STREQ(FormatNoteName(61, buffer, sizeof buffer, nullptr, false), "Db4");
  EXPECT_STREQ(FormatNoteName(61, buffer, sizeof buffer, nullptr, true), "D♭4");
  NoteNameString(text, 61, true, nullptr, false);
  EXPECT_EQ(text, "C#4");
  NoteNameString(text, 61, true, nullptr, true);
  EXPECT_EQ(text, "C♯4");
  EXPECT_STREQ(FormatNoteName(0, buffer, sizeof buffer, nullptr, false), "C-1");
  EXPECT_STREQ(FormatNoteName(127, buffer, sizeof buffer, nullptr, false), "G9");
  EXPECT_STREQ(OctaveNumberText(60, buffer, sizeof buffer), "4");

  // Bases 5 and 9 are F and A. Note 70 has pitch class 10, spelled Bb in F major; note 68 has
  // pitch class 8, spelled G# in A major.
  Scale f_major = MakeScale("Major", 5), a_major = MakeScale("Major", 9);
  EXPECT_STREQ(NoteName(70, buffer, sizeof buffer, &f_major, false), "Bb");
  EXPECT_STREQ(NoteName(68, buffer, sizeof buffer, &a_major, false), "G#");
  // Switched off here, Unicode signs stay off even when the call asks for them.
  use_unicode_accidentals = 0;
  EXPECT_STREQ(NoteName(70, buffer, sizeof buffer, &f_major, true), "Bb");
  // A set preference outranks the scale: F major alone gives Bb, but 1 turns it into A#.
  accidental_preference = 1;
  EXPECT_STREQ(NoteName(70, buffer, sizeof buffer, &f_major, false), "A#");
  accidental_preference = 2;
  EXPECT_STREQ(NoteName(70, buffer, sizeof buffer, nullptr, false), "Bb");
  // Small buffers are cut, never overrun.
  char tiny[3];
  EXPECT_STREQ(FormatNoteName(61, tiny, sizeof tiny, nullptr, false), "Db");
  // Negative notes wrap downwards: -1 is pitch class 11, a B.
  EXPECT_STREQ(NoteName(-1, buffer, sizeof buffer, nullptr, false), "B");
}

TEST(NoteNames, Parsing) {
  struct Case {
    const char* text;
    int note;
  };
  // A4 is (4 + 1) * 12 + 9 = 69. Without an octave number octave 0 is taken, so "c" is 12 and "b"
  // is 23, the note B and not a flat sign. Text that names no note gives 60.
  const Case names[] = {{"A4", 69}, {"Bb3", 58}, {"c", 12}, {"X", 60}, {"C#4", 61},
                        {"C-1", 0}, {"G9", 127}, {"", 60},  {"b", 23}};
  for (const Case& c : names) EXPECT_EQ(ParseNoteName(c.text), c.note) << c.text;
  EXPECT_EQ(ParseNoteName(nullptr), 60);
  ParseNoteName("E99999999999999999999999");  // no overflow on absurd octaves
  NoteNumberFromName("E#-99999999999999999999");

  // Same octave numbering as ParseNoteName, but an unknown letter gives 12 here instead of 60.
  const Case fixed[] = {{"C#4", 61}, {"Eb2", 39}, {"C4", 60}, {"a3", 57}, {"Z", 12}};
  for (const Case& c : fixed) EXPECT_EQ(NoteNumberFromName(c.text), c.note) << c.text;

  // Values from 1 to 24 count, in either case, and other text may follow the numeral, as in "IVm".
  // Malformed numerals such as "IIII" and values above the range, such as XXV, give 0.
  const Case numerals[] = {{"vii7", 7}, {"XXIV", 24}, {"Cmaj", 0}, {"IVm", 4},
                           {"IIII", 0}, {"XXV", 0},   {"i", 1},    {"VIVIVIVIVIVI", 0}};
  for (const Case& c : numerals) EXPECT_EQ(ParseRomanNumeral(c.text), c.note) << c.text;

  // Only the note is used from these rows. Octaves are taken off first: 70 is pitch class 10 and
  // black, while -1 wraps to 11 and is white.
  const Case black[] = {{"", 1}, {"", 3}, {"", 6}, {"", 70}, {"", -1}, {"", 0}, {"", 64}};
  const bool is_black[] = {true, true, true, true, false, false, false};
  for (size_t i = 0; i < std::size(black); i++)
    EXPECT_EQ(IsBlackKey(black[i].note), is_black[i]) << black[i].note;
}
