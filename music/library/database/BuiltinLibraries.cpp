/*
 * Holds the default chords and scales as library text inside the program and hands out pointers to
 * it. Each text is scrambled by a constexpr constructor, so the readable form exists only in the
 * source. The accessors return the bytes still scrambled, and whoever reads them has to undo it
 * with the same LibraryTextFile::kScrambleKey. Nothing is allocated or changed at run time, so the
 * pointers stay valid for the whole run.
 */
#include "music/library/database/BuiltinLibraries.h"

#include <array>
#include <cstddef>

#include "music/library/database/LibraryTextFile.h"

namespace {

// Scrambles a text while the program is compiled: only the scrambled bytes
// are stored. The end byte stays 0.
template <size_t N>
struct Scrambled {
  // N is deduced from the literal and includes its end byte, so the array is exactly as long as
  // the text plus its terminator.
  constexpr explicit Scrambled(const char (&text)[N]) {
    // The loop stops before the end byte, which must stay 0 for readers that look for the end. A
    // character equal to the key would also turn into 0 and cut the text short there, so the texts
    // must not contain it.
    for (size_t i = 0; i + 1 < N; i++)
      bytes[i] = char(uint8_t(text[i]) ^ LibraryTextFile::kScrambleKey);
    bytes[N - 1] = 0;
  }
  // The empty braces give every byte a value up front, which a constexpr constructor needs before
  // C++20.
  std::array<char, N> bytes{};
};

// One record per line, each ended by a carriage return and line feed. Notes are semitones above
// the root and may pass the octave: the 14 in "Add 9" is 12 + 2, a ninth. The short names are a
// comma-separated list, and the leading comma of "Major" makes its first one empty, so a bare root
// can stand for the major chord. Case matters in them: "m7" is the minor and "M7" the major
// seventh, so edits must keep it.
constexpr Scrambled kChords(
    "#Chord Database\r\n"
    "name=\"Major\"; shortname=\",M,Maj\"; notes=0,4,7; group2=\"Triads\";\r\n"
    "name=\"Minor\"; shortname=\"m,min,-\"; notes=0,3,7; group2=\"Triads\";\r\n"
    "name=\"Diminished\"; shortname=\"dim,o\"; notes=0,3,6; group2=\"Triads\";\r\n"
    "name=\"Augmented\"; shortname=\"aug,+\"; notes=0,4,8; group2=\"Triads\";\r\n"
    "name=\"Sus 2\"; shortname=\"sus2\"; notes=0,2,7; group2=\"Triads\";\r\n"
    "name=\"Sus 4\"; shortname=\"sus4,sus\"; notes=0,5,7; group2=\"Triads\";\r\n"
    "name=\"5th\"; shortname=\"5\"; notes=0,7; group2=\"Triads\";\r\n"
    "name=\"6th\"; shortname=\"6\"; notes=0,4,7,9; group2=\"Sixths\";\r\n"
    "name=\"Minor 6th\"; shortname=\"m6\"; notes=0,3,7,9; group2=\"Sixths\";\r\n"
    "name=\"6/9\"; shortname=\"6/9,69\"; notes=0,4,7,9,14; group2=\"Sixths\";\r\n"
    "name=\"Dominant 7th\"; shortname=\"7,dom7\"; notes=0,4,7,10; group2=\"Sevenths\";\r\n"
    "name=\"Major 7th\"; shortname=\"maj7,M7\"; notes=0,4,7,11; group2=\"Sevenths\";\r\n"
    "name=\"Minor 7th\"; shortname=\"m7,min7,-7\"; notes=0,3,7,10; group2=\"Sevenths\";\r\n"
    "name=\"Minor Major 7th\"; shortname=\"mM7,mmaj7,minmaj7\"; notes=0,3,7,11; group2=\"Sevenths\";\r\n"
    "name=\"Half Diminished 7th\"; shortname=\"m7b5\"; notes=0,3,6,10; group2=\"Sevenths\";\r\n"
    "name=\"Diminished 7th\"; shortname=\"dim7,o7\"; notes=0,3,6,9; group2=\"Sevenths\";\r\n"
    "name=\"Diminished Major 7th\"; shortname=\"dimM7\"; notes=0,3,6,11; group2=\"Sevenths\";\r\n"
    "name=\"Augmented 7th\"; shortname=\"7#5,aug7,+7\"; notes=0,4,8,10; group2=\"Sevenths\";\r\n"
    "name=\"Augmented Major 7th\"; shortname=\"maj7#5\"; notes=0,4,8,11; group2=\"Sevenths\";\r\n"
    "name=\"7th Sus 4\"; shortname=\"7sus4\"; notes=0,5,7,10; group2=\"Sevenths\";\r\n"
    "name=\"Add 9\"; shortname=\"add9\"; notes=0,4,7,14; group2=\"Extended\";\r\n"
    "name=\"Minor Add 9\"; shortname=\"madd9\"; notes=0,3,7,14; group2=\"Extended\";\r\n"
    "name=\"Dominant 9th\"; shortname=\"9\"; notes=0,4,7,10,14; group2=\"Extended\";\r\n"
    "name=\"Major 9th\"; shortname=\"maj9\"; notes=0,4,7,11,14; group2=\"Extended\";\r\n"
    "name=\"Minor 9th\"; shortname=\"m9\"; notes=0,3,7,10,14; group2=\"Extended\";\r\n"
    "name=\"7th Flat 9\"; shortname=\"7b9\"; notes=0,4,7,10,13; group2=\"Extended\";\r\n"
    "name=\"7th Sharp 9\"; shortname=\"7#9\"; notes=0,4,7,10,15; group2=\"Extended\";\r\n"
    "name=\"Dominant 11th\"; shortname=\"11\"; notes=0,4,7,10,14,17; group2=\"Extended\";\r\n"
    "name=\"Minor 11th\"; shortname=\"m11\"; notes=0,3,7,10,14,17; group2=\"Extended\";\r\n"
    "name=\"Dominant 13th\"; shortname=\"13\"; notes=0,4,7,10,14,17,21; group2=\"Extended\";\r\n"
    "name=\"Major 13th\"; shortname=\"maj13\"; notes=0,4,7,11,14,17,21; group2=\"Extended\";\r\n");

// A scale is given either by notes counted from the root or by the intervals between neighbours.
// The intervals add up to 12, the octave: 2,2,3,2,3 for "Major Pentatonic" stands for the notes
// 0,2,4,7,9, with the last step leading back to the root. "Major" and "Minor" have no group, and
// "None" has neither notes nor intervals.
constexpr Scrambled kScales(
    "#Scale Database\r\n"
    "name=\"Major\"; notes=0,2,4,5,7,9,11;\r\n"
    "name=\"Minor\"; notes=0,2,3,5,7,8,10;\r\n"
    "name=\"Harmonic Major\"; notes=0,2,4,5,7,8,11; group2=\"Major and Minor\";\r\n"
    "name=\"Harmonic Minor\"; notes=0,2,3,5,7,8,11; group2=\"Major and Minor\";\r\n"
    "name=\"Melodic Major\"; notes=0,2,4,5,7,8,10; group2=\"Major and Minor\";\r\n"
    "name=\"Melodic Minor\"; notes=0,2,3,5,7,9,11; group2=\"Major and Minor\";\r\n"
    "name=\"Ionian\"; notes=0,2,4,5,7,9,11; group2=\"Modes\";\r\n"
    "name=\"Dorian\"; notes=0,2,3,5,7,9,10; group2=\"Modes\";\r\n"
    "name=\"Phrygian\"; notes=0,1,3,5,7,8,10; group2=\"Modes\";\r\n"
    "name=\"Lydian\"; notes=0,2,4,6,7,9,11; group2=\"Modes\";\r\n"
    "name=\"Mixolydian\"; notes=0,2,4,5,7,9,10; group2=\"Modes\";\r\n"
    "name=\"Aeolian\"; notes=0,2,3,5,7,8,10; group2=\"Modes\";\r\n"
    "name=\"Locrian\"; notes=0,1,3,5,6,8,10; group2=\"Modes\";\r\n"
    "name=\"Major Pentatonic\"; intervals=2,2,3,2,3; group2=\"Pentatonic\";\r\n"
    "name=\"Minor Pentatonic\"; intervals=3,2,2,3,2; group2=\"Pentatonic\";\r\n"
    "name=\"Blues\"; notes=0,3,5,6,7,10; group2=\"Other\";\r\n"
    "name=\"Whole Tone\"; intervals=2,2,2,2,2,2; group2=\"Other\";\r\n"
    "name=\"Chromatic\"; notes=0,1,2,3,4,5,6,7,8,9,10,11; group2=\"Other\";\r\n"
    "name=\"None\"; group2=\"Other\";\r\n");

}  // namespace

// The text belongs to the program: callers must neither free nor change it.
const char* BuiltinChordLibrary() {
  return kChords.bytes.data();
}

const char* BuiltinScaleLibrary() {
  return kScales.bytes.data();
}
