#pragma once

#include <cstdint>

class UINumberBox;

// The number box that edits an integer preference: its range, rounding
// step, increment, format and unit, bound to the preference's variable
// (null: none), measured on the longer text of its two extreme values. The
// caller owns the box until it adds it to a view. A bound variable is
// rounded and clamped at once and written back.
UINumberBox* CreateIntNumberBox(int32_t* variable, int32_t min, int32_t max, int32_t rounding_step,
                                int32_t increment, const char* format, const char* unit,
                                const char* help);
