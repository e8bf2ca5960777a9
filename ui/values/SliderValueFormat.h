#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// The slider display language: a printf format with at most one of these
// directives (the first present, tested in this order, decides):
//   "%s"   the sharp note name of the value (truncated, & 127: -1 is G9)
//   "%8s"  the value as a beat length in eighths, with the unit
//   "%8S"  the same without the unit
//   "%4B"  the value (as a 16-bit count) in quarters, two decimals
//   "%0F"  the value times 100, no decimals; "%1F" with one decimal
//   "%0R"  (1 - value) times 100, no decimals
//   "%.0f" the value rounded half up
//   "%0dB" the value with one decimal above -60, else "-∞" and no number
// Any other format is a printf format for the value. Every format is checked
// by FormatChecked (it comes from stored settings): one the check refuses
// shows the directive's text alone (note name, beat length) or the number
// with "%g".
PString FormatSliderValue(const char* format, float value);

// A length in eighths of a beat: "0", else the whole beats (floored) and a
// fraction " 1/8" to " 7/8"; with the unit " beats" after 0 and above 8,
// else " beat". 4 gives " 1/2", -1 gives "-1 7/8 beat".
PString FormatBeatLength(int16_t count, bool with_unit);

// The sharp name of a note index 0..127 ("C-1" to "G9"); the flat spelling
// when `flat` is set.
PString NoteName(int32_t index, bool flat = false);

// A typed slider text read back under the format (null: the leading number):
// note names of either spelling, beat counts, quarters and percentages as
// the directives print them; "-inf" under "%0dB" is -100. A text without a
// leading number reads 0, and so does "nan".
float ParseValueText(const char* text, const char* format);

// 20 log10(level) in single precision, or the floor when that is lower (a
// level of 0 or below gives the floor).
float DecibelsWithFloor(float level, float floor);

// The leading number of a typed text, as atof reads it, but NaN as 0.
double LeadingNumber(const char* text);

// The format with the first `times` occurrences of `directive` (each searched
// after the previous one) replaced by `with`.
PString ReplaceDirective(const char* format, const char* directive, const char* with,
                         int32_t times);
