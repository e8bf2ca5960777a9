#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// The number-box display language, for every value type a widget holds:
// - a format containing "%.Af" or "%.ALf", or being "%.AMf" or "%.ANf":
//   the number alone with 2 decimals below 100 in magnitude, 1 below 1000,
//   else none (chosen from the unrounded value);
// - "%.3Lf", "%.3Mf", "%.3Nf": "%.3f";
// - "%.0p" to "%.3p": the value times 100 with 0 to 3 decimals (single
//   precision for integers and floats, double precision for doubles);
// - anything else: a printf format for the one value, checked and adapted
//   by FormatChecked below; a format it refuses shows the value alone with
//   "%g" (floating values) or "%lld" (integers).
// Formats come from stored settings, so none reaches printf unchecked.
PString FormatValue(const PString& format, int32_t value);
PString FormatValue(const PString& format, int64_t value);
PString FormatValue(const PString& format, float value);
PString FormatValue(const PString& format, double value);

// The decimals of a percent format ("%.0p" to "%.3p", the whole format), or
// -1 for any other format. Typed text under one is read as a hundredth.
int32_t PercentFormatDigits(const char* format);

// One argument of FormatChecked.
struct FormatArgument {
  enum Kind { kInt32, kInt64, kReal, kText };
  Kind kind = kReal;
  int64_t integer = 0;
  double real = 0;
  const char* text = "";

  static FormatArgument Int32(int32_t v) { return {kInt32, v, 0, ""}; }
  static FormatArgument Int64(int64_t v) { return {kInt64, v, 0, ""}; }
  static FormatArgument Real(double v) { return {kReal, 0, v, ""}; }
  static FormatArgument Text(const char* v) { return {kText, 0, 0, v ? v : ""}; }
};

// printf of `format` with the arguments, made safe for formats from outside.
// Each conversion is parsed and rebuilt with a length of our own, so the
// value always matches it: an integer conversion (d i u x X o) prints an
// integer argument whole (a 32-bit one under u x X o as its 32 unsigned
// bits) and a floating one truncated toward zero, saturated, NaN as 0; a
// floating conversion (f F e E g G a A) prints any number as a double; "s"
// takes only a text and a text only "s". Length modifiers in the format are
// ignored. "%%" is a percent sign. Returns false (nothing written) for "%n",
// "%c", "%p" or any other conversion, a '*', a width or precision above 512,
// a '%' at the end, or more conversions than arguments. A format without a
// conversion prints as its text.
bool FormatChecked(const char* format, const FormatArgument* arguments, int32_t count,
                   PString* out);

// A float truncated toward zero into int32, saturating at the ends; NaN is 0.
int32_t TruncateSaturated(double value);
// The same into int64.
int64_t TruncateSaturated64(double value);
