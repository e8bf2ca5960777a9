#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// Directive characters by which a two-knob slider doubles its one-value
// format (the run after the '%' made only of these).
constexpr const char* kLabeledSliderValueChars = ".0123dflus";
constexpr const char* kLabeledSliderSecondChars = ".0123dflu";
constexpr const char* kRangeSliderValueChars = ".01238BFRdflus";
constexpr const char* kRangeSliderSecondChars = ".0123dflu";

// The one-value format with its first directive doubled around a hyphen:
// "%.1f Hz" gives "%.1f-%.1f Hz". A '%' followed by '%' is passed over and
// the search goes on from the second one; without a directive the format
// comes back unchanged.
PString MakeSliderPairFormat(const char* format, const char* directive_chars);

// Both values printed with a pair format: note names ("%s"), beat lengths
// ("%8s" with the unit, "%8S" without), quarters ("%4B"), percentages
// ("%0F"), else printf with two doubles. Checked like the one-value
// language; a format the check refuses shows the two texts or numbers
// joined by a hyphen.
PString FormatSliderPair(const char* pair_format, float a, float b);

// The second beat-length text of a pair; signed like FormatBeatLength.
PString FormatSecondBeatLength(int16_t count, bool with_unit);

// A percentage in steps of 5 (-100..100) as the amount byte of a colour
// reference, and back: 10 % is 26, 100 % is 255, -10 % is 229, -100 % is 1.
int32_t PercentToAmountByte(int32_t percent);
int32_t AmountByteToPercent(int32_t amount);
