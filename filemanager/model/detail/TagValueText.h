#pragma once

#include "framework/support/PString.h"

// A user's column format made safe for one number: literal text, "%%", and
// exactly one conversion with flags, width and precision (at most three
// digits each) that fits the value: d, i, u, x, X or o (given the 64-bit
// length) for an integer, f, e, g, E or G for a double. Empty when the text
// is no such format.
PString ValidatedNumberFormat(const char* format, bool for_double);
