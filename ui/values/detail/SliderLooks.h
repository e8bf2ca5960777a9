#pragma once

#include <cstdint>

#include "framework/support/PRect.h"

class PBitmap;

// The further looks of the slider bars (0 to 2 are declared with the
// labelled slider).
constexpr uint8_t kSliderLookGrooved = 3;     // shaded segments
constexpr uint8_t kSliderLookTwoColor = 4;    // left and right part in the look's colours
constexpr uint8_t kSliderLookLevel = 5;       // left part red to yellow to green
constexpr uint8_t kSliderLookRightColor = 6;  // right part in a colour of its own

// The level look's colour at a knob fraction: red at 0 and below, yellow at
// 0.5, green at 1 and above.
uint32_t LevelLookColor(float fraction);

// One grooved segment from `left` to `right` over the rows top + 1 to
// bottom - 1: the colour, a dark band at its top and a light line at its
// bottom. Nothing for an empty segment.
void DrawGroovedSegment(PBitmap& canvas, float left, float right, float top, float bottom,
                        uint32_t color);

// The hue spectrum (look 1): `columns` columns from x over the rows
// top + 1 to bottom - 1.
void DrawHueRamp(PBitmap& canvas, float x, float columns, float top, float bottom,
                 int32_t saturation, int32_t brightness);

// The two knobs of a range: values and fractions (measured from the left).
struct KnobPair {
  float first = 0, second = 0;
  float knob1 = 0, knob2 = 0;
};

// Moves one knob of a range to the fraction; with a minimum gap above 0 the
// other knob is pushed to keep it, both staying inside the scale.
void MoveRangeKnob(KnobPair& pair, bool second, float fraction, float minimum, float maximum,
                   float gap);

// Moves one knob of a split bar: the first value counts from the minimum at
// the left, the second from the maximum at the right, and their distances
// from the minimum never add up to more than the span (the other knob is
// pushed to the same place).
void MoveSplitKnob(KnobPair& pair, bool second, float fraction, float minimum, float maximum);
