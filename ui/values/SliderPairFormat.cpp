/*
 * Prints the two values of a two-knob slider as one text, and converts percentages to amount bytes
 * and back. MakeSliderPairFormat first derives a pair format from a one-value format;
 * FormatSliderPair then takes that format with both values. It rewrites the display language's own
 * directives into plain printf ones, converts the values to match and hands both to a checked
 * print, which falls back to the bare values joined by a hyphen.
 */
#include "ui/values/SliderPairFormat.h"

#include <cstring>

#include "ui/values/SliderValueFormat.h"
#include "ui/view/FormatValue.h"

namespace {

PString PrintTexts(const PString& format, const PString& a, const PString& b) {
  const FormatArgument arguments[2] = {FormatArgument::Text(a.Text()),
                                       FormatArgument::Text(b.Text())};
  PString out;
  if (FormatChecked(format.Text(), arguments, 2, &out)) return out;
  out = a;
  out += "-";
  out += b;
  return out;
}

PString PrintNumbers(const PString& format, double a, double b) {
  const FormatArgument arguments[2] = {FormatArgument::Real(a), FormatArgument::Real(b)};
  PString out;
  if (FormatChecked(format.Text(), arguments, 2, &out)) return out;
  return FormatString("%g-%g", a, b);
}

int16_t SixteenBits(float value) {
  return int16_t(TruncateSaturated(value));
}

}  // namespace

PString MakeSliderPairFormat(const char* format, const char* directive_chars) {
  if (format == nullptr) return PString();
  const char* start = format;
  for (;;) {
    start = std::strchr(start, '%');
    // A '%' closing the text (the second of a "%%") starts no directive.
    if (start == nullptr || start[1] == '\0') return PString(format);
    if (start[1] != '%') break;
    start++;  // the search goes on from the second '%'
  }
  // The run takes in every following character of the set, including unit letters. With a set
  // containing 's', "%.0fs" becomes "%.0fs-%.0fs".
  const size_t run = std::strspn(start + 1, directive_chars);
  PString directive;
  directive.SetToLength(start, int32_t(1 + run));
  PString pair;
  pair.SetToLength(format, int32_t(start - format));
  pair += directive;
  pair += "-";
  pair += directive;
  pair += start + 1 + run;
  return pair;
}

PString FormatSecondBeatLength(int16_t count, bool with_unit) {
  return FormatBeatLength(count, with_unit);
}

// The first directive found decides how both values are converted. Replacements are made twice
// because the pair format holds the directive once per value. A format with none of the five
// tested directives reaches the last return with both values unchanged.
PString FormatSliderPair(const char* pair_format, float a, float b) {
  const char* format = pair_format ? pair_format : "";
  auto has = [&](const char* directive) { return std::strstr(format, directive) != nullptr; };
  if (has("%s"))
    return PrintTexts(format, NoteName(TruncateSaturated(a)), NoteName(TruncateSaturated(b)));
  if (has("%8s"))
    return PrintTexts(ReplaceDirective(format, "%8s", "%s", 2),
                      FormatBeatLength(SixteenBits(a), true),
                      FormatSecondBeatLength(SixteenBits(b), true));
  if (has("%8S"))
    return PrintTexts(ReplaceDirective(format, "%8S", "%s", 2),
                      FormatBeatLength(SixteenBits(a), false),
                      FormatSecondBeatLength(SixteenBits(b), false));
  if (has("%4B"))
    return PrintNumbers(ReplaceDirective(format, "%4B", "%.2f", 2),
                        double(float(SixteenBits(a)) * 0.25f),
                        double(float(SixteenBits(b)) * 0.25f));
  if (has("%0F"))
    return PrintNumbers(ReplaceDirective(format, "%0F", "%.0f", 2), double(a * 100.0f),
                        double(b * 100.0f));
  return PrintNumbers(format, a, b);
}

int32_t PercentToAmountByte(int32_t percent) {
  if (percent >= 0) {
    // The product is made in 64 bits so that a huge percentage can't overflow before it is
    // limited. 100 gives 20 * 13 = 260, which becomes 255.
    const int64_t n = int64_t(percent / 5) * 13;
    return n > 255 ? 255 : int32_t(n);
  }
  if (percent <= -100) return 1;
  int32_t q = (percent / 5) * 13;
  if (q < -255) q = -255;
  return q + 255;
}

int32_t AmountByteToPercent(int32_t amount) {
  // 255 and 1 are limited values that don't fit the steps of 13, so they are tested first; the
  // formulas below would turn them into 0 and -95.
  if (amount == 255) return 100;
  if (amount == 1) return -100;
  // The remainder tells the sign. Positive amounts are multiples of 13, while negative ones are
  // 255 minus such a multiple and leave 8. So 26 gives 10, and 229 gives 5 * (-26 / 13) = -10.
  if (amount % 13 == 0) return int32_t(int64_t(amount / 13) * 5);
  return int32_t(5 * ((int64_t(amount) - 255) / 13));
}
