#pragma once

#include <cstdint>
#include <type_traits>

#include "framework/support/PString.h"

// The value side of a setting number field, over double or signed 64-bit
// values: range, step, increment, display format and unit, and the bound
// variable. The field (a spin button) keeps one and shows its Text().
//
// Values are kept in their own type throughout: remainders with fmod in
// double, 64-bit remainders on 64 bits, typed text read with strtoll/strtod,
// so an integer field holds every integer it is given and a double field 0.1
// as the double 0.1.
template <typename T>
class SettingNumberValue {
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, int64_t>);

 public:
  T minimum = 0;
  T maximum = 1;
  T step = 1;
  T increment = 1;
  PString format = "%d";
  PString unit;
  T* bound = nullptr;

  T Value() const { return fValue; }
  // Rounds to the step, clamps into the range (either order; NaN goes to the
  // low end), writes the bound variable.
  void SetValue(T value);
  void StepUp();
  void StepDown();
  // The number text followed by a blank and the unit, when there is one.
  PString Text() const;
  // The longer display text of the maximum and the minimum (the maximum's on a tie).
  PString WidestValueText() const;
  // Reads typed text. False (nothing read) for empty text, trailing garbage
  // or a number out of range; a percentage format reads 50 as 0.5, and an
  // integer field truncates toward zero.
  bool ParseTyped(const char* text, T* out) const;

  static T RoundToStep(T value, T step);
  static PString FormatValue(const PString& format, T value);

 private:
  T fValue = 0;
};

extern template class SettingNumberValue<double>;
extern template class SettingNumberValue<int64_t>;

// How a caller-given printf format may be used with one value: the kind of
// its single conversion, or kUnsafe (none, several, "%n", "%s", "*" widths...).
enum class PrintfConversion { kUnsafe, kInt, kLong, kLongLong, kFloat };
PrintfConversion ClassifyPrintfFormat(const char* format);
