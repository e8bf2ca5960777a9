#pragma once

#include "framework/support/PString.h"

// The value-text mini-language: "%.Af" (automatic precision), "%.3Lf",
// "%.3p" (percent) and their relatives; any other format is a printf format
// for the one value, accepted only when it holds exactly one floating
// conversion (flags, width and precision allowed) and no '%' but "%%".
// Anything else (a stored "%s" or "%n", two conversions) formats with "%g".
PString FormatValue(const PString& format, float value);

// Whether `format` is a printf format safe for exactly one double.
bool IsSingleFloatFormat(const char* format);
