/*
 * Converts slider values to display text and typed text back to values, both steered by a
 * directive in the slider's format. FormatSliderValue finds the directive, scales or names the
 * value, swaps the directive for a plain printf one and prints through FormatChecked.
 * ParseValueText looks for a directive in the same way and undoes the scaling. The two need to be
 * changed together, or a shown value no longer reads back as itself.
 */
#include "ui/values/SliderValueFormat.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/view/FormatValue.h"

namespace {

const char* const kSharpNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                     "F#", "G",  "G#", "A",  "A#", "B"};
const char* const kFlatNames[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                    "Gb", "G",  "Ab", "A",  "Bb", "B"};
// Indexed by the low three bits of a count. The leading space separates the fraction from the
// whole beats and stays even when there are none.
const char* const kEighths[8] = {"", " 1/8", " 1/4", " 3/8", " 1/2", " 5/8", " 3/4", " 7/8"};

// "-∞": a hyphen-minus and the UTF-8 infinity sign, as long as "%0dB".
constexpr const char* kMinusInfinity = "-\xe2\x88\x9e";

PString PrintNumber(const PString& format, double value) {
  PString out;
  const FormatArgument argument = FormatArgument::Real(value);
  if (FormatChecked(format.Text(), &argument, 1, &out)) return out;
  return FormatString("%g", value);
}

PString PrintText(const PString& format, const PString& text) {
  PString out;
  const FormatArgument argument = FormatArgument::Text(text.Text());
  if (FormatChecked(format.Text(), &argument, 1, &out)) return out;
  return text;
}

int16_t SixteenBits(float value) {
  return int16_t(TruncateSaturated(value));
}

}  // namespace

// The search goes on behind each match in the original format, so inserted text is never searched
// again. With fewer matches than `times`, the remaining text is copied as it is.
PString ReplaceDirective(const char* format, const char* directive, const char* with,
                         int32_t times) {
  PString out;
  const size_t length = std::strlen(directive);
  const char* rest = format;
  for (int32_t i = 0; i < times; i++) {
    const char* found = std::strstr(rest, directive);
    if (found == nullptr) break;
    PString before;
    before.SetToLength(rest, int32_t(found - rest));
    out += before;
    out += with;
    rest = found + length;
  }
  out += rest;
  return out;
}

PString NoteName(int32_t index, bool flat) {
  // The mask keeps the index from going negative, which the table lookup relies on. Index 60 gives
  // names[0] and 60 / 12 - 1 = 4, so "C4".
  index &= 127;
  const char* const* names = flat ? kFlatNames : kSharpNames;
  return FormatString("%s%d", names[index % 12], index / 12 - 1);
}

PString FormatBeatLength(int16_t count, bool with_unit) {
  PString text;
  if (count == 0) {
    text = "0";
  } else {
    // The shift rounds down and the mask below gives the matching remainder, so the two parts add
    // up for negative counts too. 12 is 1 and 4, "1 1/2"; -1 is -1 and 7, which is -1 plus 7/8.
    const int32_t whole = int32_t(count) >> 3;
    if (whole != 0) text = FormatString("%d", whole);
    text += kEighths[count & 7];
  }
  if (with_unit) text += (count > 8 || count == 0) ? " beats" : " beat";
  return text;
}

// A null format counts as empty. The search is for the exact characters, so "%8s" is not mistaken
// for "%s".
PString FormatSliderValue(const char* format, float value) {
  if (format == nullptr) format = "";
  auto has = [&](const char* directive) { return std::strstr(format, directive) != nullptr; };
  if (has("%s")) return PrintText(format, NoteName(TruncateSaturated(value)));
  if (has("%8s"))
    return PrintText(ReplaceDirective(format, "%8s", "%s", 1),
                     FormatBeatLength(SixteenBits(value), true));
  if (has("%8S"))
    return PrintText(ReplaceDirective(format, "%8S", "%s", 1),
                     FormatBeatLength(SixteenBits(value), false));
  if (has("%4B"))
    return PrintNumber(ReplaceDirective(format, "%4B", "%.2f", 1),
                       double(float(SixteenBits(value)) * 0.25f));
  if (has("%0F")) return PrintNumber(ReplaceDirective(format, "%0F", "%.0f", 1), value * 100.0f);
  if (has("%1F")) return PrintNumber(ReplaceDirective(format, "%1F", "%.1f", 1), value * 100.0f);
  if (has("%0R"))
    return PrintNumber(ReplaceDirective(format, "%0R", "%.0f", 1), (1.0f - value) * 100.0f);
  // Rounds before printing because printf commonly takes an exact half to the even number: 2.5
  // shows as 3 here, not 2, and -2.5 as -2.
  if (has("%.0f")) return PrintNumber(format, std::floor(double(value) + 0.5));
  if (has("%0dB")) {
    // -60 itself and NaN fail this test and show as minus infinity.
    if (value > -60) return PrintNumber(ReplaceDirective(format, "%0dB", "%.1f", 1), value);
    return PrintNumber(ReplaceDirective(format, "%0dB", kMinusInfinity, 1), value);
  }
  return PrintNumber(format, value);
}

double LeadingNumber(const char* text) {
  if (text == nullptr) return 0;
  const double number = std::atof(text);
  return std::isnan(number) ? 0 : number;
}

float ParseValueText(const char* text, const char* format) {
  if (text == nullptr) text = "";
  if (format == nullptr) return float(LeadingNumber(text));
  auto has = [&](const char* directive) { return std::strstr(format, directive) != nullptr; };
  if (has("%s")) {
    // Compares the whole text with all 128 names in both spellings, ignoring case. "c#4" and "Db4"
    // both give 61; a text that matches none gives 0.
    for (int32_t index = 0; index < 128; index++)
      if (strcasecmp(text, NoteName(index).Text()) == 0 ||
          strcasecmp(text, NoteName(index, true).Text()) == 0)
        return float(index);
    return 0;
  }
  // Values count eighths of a beat, so a typed "3" gives 24.
  if (has("%8s") || has("%8S")) return float(std::strtol(text, nullptr, 10)) * 8.0f;
  const float number = float(LeadingNumber(text));
  if (has("%4B")) return number * 4.0f;
  if (has("%0F") || has("%.0p") || has("%.1p") || has("%.2p") || has("%.3p")) return number * 0.01f;
  // Undoes the reversed percentage: 0.25 is shown as 75, and 75 reads back as 0.25.
  if (has("%0R")) return 1.0f - number * 0.01f;
  if (has("%.0f")) return number;
  if (has("%0dB")) return std::strstr(text, "inf") ? -100.0f : number;
  return number;
}

float DecibelsWithFloor(float level, float floor) {
  // Written as a negated test so that NaN takes the floor as well, and the logarithm sees only
  // positive levels. With a floor of -60, a level of 0.1 gives -20, while 0.0001 would give -80
  // and is raised to -60.
  if (!(level > 0)) return floor;
  const float decibels = 20.0f * std::log10(level);
  return decibels < floor ? floor : decibels;
}
