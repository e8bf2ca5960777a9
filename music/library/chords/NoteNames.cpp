/*
 * Turns note numbers into text and text back into note numbers. The writing functions choose
 * sharps or flats from the scale and the global preference, look the spelling up by pitch class in
 * one of four tables, and copy it into a buffer or string. Parsing works with two numberings:
 * ParseNoteName follows octave_number_offset, NoteNumberFromName is fixed. The settings are plain
 * globals, so changing the offset between writing a name and parsing it moves the result by whole
 * octaves.
 */
#include "music/library/chords/NoteNames.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "music/library/chords/TextFields.h"
#include "music/library/scales/Scale.h"

int32_t octave_number_offset = -1;
int32_t use_unicode_accidentals = 1;
int32_t accidental_preference = 0;

namespace {

const char* const kSharps[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const kFlats[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
const char* const kSharpsUnicode[12] = {"C",       "C\u266F", "D",       "D\u266F", "E",       "F",
                                        "F\u266F", "G",       "G\u266F", "A",       "A\u266F", "B"};
const char* const kFlatsUnicode[12] = {"C",       "D\u266D", "D",       "E\u266D", "E",       "F",
                                       "G\u266D", "G",       "A\u266D", "A",       "B\u266D", "B"};

const char* PickName(int32_t note, bool flats, bool allow_unicode) {
  // Unicode signs need both the caller's consent and the global setting; either one alone leaves
  // the ASCII spelling.
  bool unicode = allow_unicode && use_unicode_accidentals != 0;
  const char* const* table =
      flats ? (unicode ? kFlatsUnicode : kFlats) : (unicode ? kSharpsUnicode : kSharps);
  return table[PitchClassOf(note)];
}

bool FlatsFor(const Scale* scale) {
  // A scale decides only while the preference is 0; any other preference overrides it.
  if (scale != nullptr && accidental_preference == 0) return scale->PrefersFlats() == 1;
  return accidental_preference != 1;
}

int32_t OctaveNumber(int32_t note) {
  // With the offset at -1, note 60 gives 60 / 12 - 1 = 4.
  return note / 12 + octave_number_offset;
}

// A decimal number, its sign included; the value is held within a range
// that cannot overflow the arithmetic that follows.
int32_t ReadNumber(const char* p) {
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    // Further digits are skipped but still consumed once the value reaches 100000, so it stays at
    // or below 999999 and the later multiplication by 12 fits.
    if (value < 100000) value = value * 10 + (*p - '0');
    p++;
  }
  return int32_t(negative ? -value : value);
}

// Knows capitals only, so callers convert the letter first; -1 tells them it is no note letter.
int32_t LetterClass(char c) {
  switch (c) {
    case 'C':
      return 0;
    case 'D':
      return 2;
    case 'E':
      return 4;
    case 'F':
      return 5;
    case 'G':
      return 7;
    case 'A':
      return 9;
    case 'B':
      return 11;
    default:
      return -1;
  }
}

}  // namespace

int32_t PitchClassOf(int32_t note) {
  // The remainder takes the sign of the note: -1 gives -1, which becomes 11.
  int32_t m = note % 12;
  return m < 0 ? m + 12 : m;
}

char* NoteName(int32_t note, char* out, int32_t size, const Scale* scale, bool allow_unicode) {
  CopyTextField(out, size, PickName(note, FlatsFor(scale), allow_unicode));
  return out;
}

char* FormatNoteName(int32_t note, char* out, int32_t size, const Scale* scale,
                     bool allow_unicode) {
  FormatTextField(out, size, "%s%d", PickName(note, FlatsFor(scale), allow_unicode),
                  OctaveNumber(note));
  return out;
}

void NoteNameString(PString& out, int32_t note, bool with_octave, const Scale* scale,
                    bool allow_unicode) {
  // Without a scale, preference 0 gives sharps here but flats in FlatsFor, so swapping one rule
  // for the other changes names.
  bool flats = scale != nullptr && accidental_preference == 0 ? scale->PrefersFlats() == 1
                                                              : accidental_preference >= 2;
  out.SetTo(PickName(note, flats, allow_unicode));
  if (with_octave) out += FormatString("%d", OctaveNumber(note));
}

char* OctaveNumberText(int32_t note, char* out, int32_t size) {
  FormatTextField(out, size, "%d", OctaveNumber(note));
  return out;
}

void OctaveNumberString(PString& out, int32_t note) {
  out = FormatString("%d", OctaveNumber(note));
}

// "C#4" has class 1 and, at offset -1, gives (4 + 1) * 12 + 1 = 61. A missing octave reads as 0.
// The class is not wrapped, so "Cb4" correctly falls to 59, below C4.
int16_t ParseNoteName(const char* text) {
  if (text == nullptr) return 60;
  char first = text[0];
  if (first >= 'a' && first <= 'g') first = char(first - 'a' + 'A');
  int32_t pitch_class = LetterClass(first);
  if (pitch_class < 0) return 60;
  const char* p = text + 1;
  if (*p == '#') {
    pitch_class++;
    p++;
  } else if (*p == 'b') {
    pitch_class--;
    p++;
  }
  return int16_t((ReadNumber(p) - octave_number_offset) * 12 + pitch_class);
}

int16_t NoteNumberFromName(const char* text) {
  if (text == nullptr || text[0] == 0) return 12;
  int32_t pitch_class = LetterClass(char(toupper(uint8_t(text[0]))));
  if (pitch_class < 0) pitch_class = 0;
  // The constants 13, 11 and 12 join the fixed octave base with the accidental: "Bb3" gives 36 +
  // 11 + 11 = 58.
  if (text[1] == '#') return int16_t(ReadNumber(text + 2) * 12 + 13 + pitch_class);
  if (text[1] == 'b') return int16_t(ReadNumber(text + 2) * 12 + 11 + pitch_class);
  return int16_t(ReadNumber(text + 1) * 12 + 12 + pitch_class);
}

int32_t ParseRomanNumeral(const char* text) {
  if (text == nullptr) return 0;
  // strchr also finds the terminating zero, so the test for 0 keeps the scan from running past the
  // text.
  auto numeral = [](char c) { return strchr("IVXivx", c) != nullptr && c != 0; };
  if (!numeral(text[0])) return 0;
  // The longest numeral has five letters: a longer run cannot match.
  char run[8];
  int32_t n = 0;
  while (numeral(text[n])) {
    if (n >= int32_t(sizeof run) - 1) return 0;
    // Upper case makes "iv" and "IV" find the same entry; the scan stops at the first other
    // character, so "V7" reads as "V".
    run[n] = char(toupper(uint8_t(text[n])));
    n++;
  }
  run[n] = 0;
  const TArray<const char*>& numerals = GetRomanNumerals();
  for (int32_t i = 0; i < numerals.CountItems(); i++)
    if (strcmp(numerals[i], run) == 0) return i + 1;
  return 0;
}

bool IsBlackKey(int32_t note) {
  switch (note % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}
