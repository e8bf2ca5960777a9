#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// "%02d:%02d:%02d:%02d" (hours, minutes, seconds, frames) at a frame rate;
// rate 29 is 29.97 frames per second, drop-frame.
PString FormatTimecode(int64_t milliseconds, int32_t rate);

// "%02d:%02d:%02d.%03d" with milliseconds, "%02d:%02d:%02d.%02d" (hundredths)
// without.
PString FormatClockTime(int64_t milliseconds, bool with_milliseconds);

// The square root of the magnitude with the value's sign, truncated; it
// compresses sizes for the bars of the list cells.
int64_t SignedSqrt(int64_t value);
double SignedSqrt(double value);
