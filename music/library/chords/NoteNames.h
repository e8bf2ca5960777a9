#pragma once

#include <cstdint>

#include "framework/support/PString.h"

class Scale;

// Process-wide naming settings, read on every call.
extern int32_t octave_number_offset;     // note 60 prints as octave 4
extern int32_t use_unicode_accidentals;  // "♯"/"♭" where the caller allows them
extern int32_t accidental_preference;    // 0 by scale, 1 sharps, other flats

// Names are written into the caller's buffer of `size` bytes, cut to fit.
char* NoteName(int32_t note, char* out, int32_t size, const Scale* scale, bool allow_unicode);
char* FormatNoteName(int32_t note, char* out, int32_t size, const Scale* scale, bool allow_unicode);
void NoteNameString(PString& out, int32_t note, bool with_octave, const Scale* scale,
                    bool allow_unicode);
char* OctaveNumberText(int32_t note, char* out, int32_t size);
void OctaveNumberString(PString& out, int32_t note);

// "C#4" → 61 with the octave offset; a first letter other than A to G gives 60.
int16_t ParseNoteName(const char* text);
// The fixed numbering C4 = 60.
int16_t NoteNumberFromName(const char* text);
// 1 to 24 for the roman numeral at the start of the text, else 0.
int32_t ParseRomanNumeral(const char* text);
bool IsBlackKey(int32_t note);

// The pitch class of any note, also of negative ones.
int32_t PitchClassOf(int32_t note);
