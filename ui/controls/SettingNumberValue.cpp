/*
 * Holds the arithmetic, display and parsing behind a number field, plus a check of printf formats.
 * Changes by StepUp and StepDown go through SetValue, which rounds, clamps, stores and then
 * updates the bound variable. ParseTyped just converts text, so its result is neither rounded nor
 * clamped until a caller passes it to SetValue.
 */
#include "ui/controls/SettingNumberValue.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/view/FormatValue.h"

PrintfConversion ClassifyPrintfFormat(const char* format) {
  if (format == nullptr) return PrintfConversion::kUnsafe;
  PrintfConversion found = PrintfConversion::kUnsafe;
  int32_t conversions = 0;
  for (const char* p = format; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0'", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    int32_t longs = 0;
    bool shorts = false;
    while (*p == 'l') longs++, p++;
    while (*p == 'h') shorts = true, p++;
    // Must come before the strchr tests: strchr also finds the terminating zero of its set, so a
    // format ending in a bare "%" would otherwise pass as an integer conversion.
    if (*p == '\0') return PrintfConversion::kUnsafe;
    if (std::strchr("diouxX", *p) != nullptr && !(shorts && longs > 0) && longs <= 2) {
      found = longs == 2   ? PrintfConversion::kLongLong
              : longs == 1 ? PrintfConversion::kLong
                           : PrintfConversion::kInt;
    } else if (std::strchr("fFeEgGaA", *p) != nullptr && !shorts && longs <= 1) {
      found = PrintfConversion::kFloat;
    } else {
      return PrintfConversion::kUnsafe;
    }
    conversions++;
  }
  return conversions == 1 ? found : PrintfConversion::kUnsafe;
}

template <typename T>
T SettingNumberValue<T>::RoundToStep(T value, T step) {
  if (step == 0) step = 1;
  if constexpr (std::is_same_v<T, double>) {
    if (std::isnan(value)) return value;
    double s = std::fabs(step);
    double a = std::fabs(value);
    double r = std::fmod(a, s);
    double result;
    // Halves go away from zero, on the negative side too: with step 2, 3 becomes 4 and -3 becomes
    // -4.
    if (r >= s * 0.5)
      result = value >= 0 ? value + (s - r) : -(a + s - r);
    else
      result = value >= 0 ? value - r : -(a - r);
    return result == 0 ? 0.0 : result;  // never -0
  } else {
    // Magnitudes in unsigned arithmetic, so INT64_MIN and huge steps do not
    // overflow; a multiple away from zero that the type cannot hold gives way
    // to the one toward zero.
    uint64_t s = step < 0 ? uint64_t(0) - uint64_t(step) : uint64_t(step);
    uint64_t a = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    uint64_t r = a % s;
    if (r == 0) return value;
    const uint64_t limit = value < 0 ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    bool away = r >= s - r;  // 2r >= s without overflow
    uint64_t magnitude = a - r;
    // For INT64_MAX and step 10, r is 7 and the multiple above is 3 away, but no room is left
    // below the limit, so the result is the multiple below, ending in 800.
    if (away && s - r <= limit - a) magnitude = a + (s - r);
    return value < 0 ? int64_t(uint64_t(0) - magnitude) : int64_t(magnitude);
  }
}

template <typename T>
void SettingNumberValue<T>::SetValue(T value) {
  // Rounding comes before clamping, so an end that is no multiple of the step can still be
  // reached: with range 0 to 7 and step 5, 8 rounds to 10 and is clamped to 7.
  T v = RoundToStep(value, step);
  T lo = minimum < maximum ? minimum : maximum;
  T hi = minimum < maximum ? maximum : minimum;
  if constexpr (std::is_same_v<T, double>) {
    // NaN compares false with both ends and would slip through the clamps below.
    if (std::isnan(v)) v = lo;
  }
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  fValue = v;
  if (bound != nullptr) *bound = v;
}

namespace {

// A step past the end of the 64-bit range stops at the end (the clamp then
// brings it into the field's range).
int64_t SaturatedAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both operands have the same sign, so the sign of b tells which end
  // was passed.
  return b > 0 ? INT64_MAX : INT64_MIN;
}
int64_t SaturatedSub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? INT64_MAX : INT64_MIN;
}
double SaturatedAdd(double a, double b) {
  return a + b;
}
double SaturatedSub(double a, double b) {
  return a - b;
}

}  // namespace

template <typename T>
void SettingNumberValue<T>::StepUp() {
  // Aligns to the increment first, so stepping lands on its multiples: with increment 5, 7 goes to
  // 5 and then 10, while 8 goes to 10 and then 15.
  T base = RoundToStep(fValue, increment);
  SetValue(SaturatedAdd(base, increment));
}

template <typename T>
void SettingNumberValue<T>::StepDown() {
  T base = RoundToStep(fValue, increment);
  SetValue(SaturatedSub(base, increment));
}

template <typename T>
PString SettingNumberValue<T>::FormatValue(const PString& format, T value) {
  return ::FormatValue(format, value);
}

template <typename T>
PString SettingNumberValue<T>::Text() const {
  PString text = FormatValue(format, fValue);
  if (unit.Length() > 0) {
    text += " ";
    text += unit;
  }
  return text;
}

template <typename T>
PString SettingNumberValue<T>::WidestValueText() const {
  auto shown = [&](T v) {
    PString text = FormatValue(format, v);
    if (unit.Length() > 0) {
      text += " ";
      text += unit;
    }
    return text;
  };
  PString high = shown(maximum), low = shown(minimum);
  return low.Length() > high.Length() ? low : high;
}

template <typename T>
bool SettingNumberValue<T>::ParseTyped(const char* text, T* out) const {
  if (text == nullptr) return false;
  while (*text == ' ' || *text == '\t') text++;
  if (*text == '\0') return false;
  const bool percent = PercentFormatDigits(format.Text()) >= 0;
  auto trailing_ok = [](const char* end) {
    while (*end == ' ' || *end == '\t') end++;
    return *end == '\0';
  };
  if constexpr (std::is_same_v<T, int64_t>) {
    if (!percent) {
      // Whole integers exactly, beyond what a double holds.
      char* end = nullptr;
      errno = 0;
      long long whole = std::strtoll(text, &end, 10);
      if (end != text && trailing_ok(end)) {
        // Falling through to strtod would accept a rounded number here. Text such as "3.7" does
        // fall through, because strtoll stops at the point, and gives 3.
        if (errno == ERANGE) return false;
        *out = int64_t(whole);
        return true;
      }
    }
  }
  char* end = nullptr;
  errno = 0;
  double number = std::strtod(text, &end);
  if (end == text || !trailing_ok(end) || errno == ERANGE || !std::isfinite(number)) return false;
  if (percent) number *= 0.01;
  if constexpr (std::is_same_v<T, int64_t>) {
    double truncated = std::trunc(number);
    // The upper bound is exclusive because 2^63 is exact as a double but one more than int64_t
    // holds; -2^63 fits.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return false;
    *out = int64_t(truncated);
  } else {
    *out = number;
  }
  return true;
}

// The member templates are defined in this file, so another value type needs a line here and its
// extern counterpart in the header.
template class SettingNumberValue<double>;
template class SettingNumberValue<int64_t>;
