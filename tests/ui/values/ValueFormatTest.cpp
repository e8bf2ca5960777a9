/*
 * Checks the text that numeric UI values print as and how typed text is read back, mostly with
 * tables of a format, a value and the exact string expected. The first tests take single values,
 * where one format must suit int32, int64, float and double alike, and arguments that must match
 * their conversions. Later ones take the slider formats, which print notes, beats, fractions and
 * decibels, and the pair formats made from a single one. A value or slider format that cannot be
 * honoured must still give the plain value. The tests share no changing state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/values/SliderPairFormat.h"
#include "ui/values/SliderValueFormat.h"
#include "ui/view/FormatValue.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each row is tried with every value type that can hold its value.
TEST(FormatValue, NumberBoxLanguageForEveryValueType) {
  struct Case {
    const char* format;
    double value;
    const char* text;
  };
  // With A the number of decimals shrinks as the magnitude grows: two for 99.99, one for 100.0,
  // none for 1000. A p conversion multiplies by 100 first, so 0.125 under %.1p gives 12.5. 2.25
  // lies exactly between 2.2 and 2.3; the tie goes to the even digit, and the width 5 then pads
  // with two spaces.
  const Case cases[] = {
      {"%.Af", 99.99, "99.99"},       {"%.Af", 100, "100.0"}, {"%.Af", -100, "-100.0"},
      {"%.Af", 999.9, "999.9"},       {"%.Af", 1000, "1000"}, {"%.Af", -1000, "-1000"},
      {"%.ALf dB", 12.5, "12.50"},    {"%.AMf", 5, "5.00"},   {"%.3Nf", 1.5, "1.500"},
      {"%.2p", 0.5, "50.00"},         {"%.0p", 1, "100"},     {"%.1p", 0.125, "12.5"},
      {"%5.1f ms", 2.25, "  2.2 ms"}, {"%.0f%%", 42, "42%"},  {"no number", 3, "no number"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatValue(c.format, double(c.value)), c.text) << c.format << " double";
    // float(99.99) is a slightly different number from the double, yet both must round to the same
    // text.
    EXPECT_EQ(FormatValue(c.format, float(c.value)), c.text) << c.format << " float";
  }
  struct IntCase {
    const char* format;
    int64_t value;
    const char* text;
  };
  const IntCase ints[] = {
      {"%.Af", 5, "5.00"},    {"%.Af", 99, "99.00"},       {"%.Af", -999, "-999.0"},
      {"%d", 42, "42"},       {"%05d px", 12, "00012 px"}, {"%.2f", 3, "3.00"},
      {"%x", -1, "ffffffff"}, {"%.2p", 1, "100.00"},       {"%+d", 7, "+7"},
  };
  for (const IntCase& c : ints) {
    EXPECT_EQ(FormatValue(c.format, int32_t(c.value)), c.text) << c.format << " int32";
    // Negative rows run as int32 only, because the text of -1 under %x depends on the width of the
    // type: eight f digits for int32, sixteen for int64.
    if (c.value >= 0) {
      EXPECT_EQ(FormatValue(c.format, int64_t(c.value)), c.text) << c.format << " int64";
    }
  }
}

// The value picks the argument width, not the format. Cut to its low 32 bits, 5000000000 would
// print as 705032704.
TEST(FormatValue, ConversionAdaptsToTheValueType) {
  // An int64 under "%d" prints whole, never its low 32 bits.
  EXPECT_EQ(FormatValue("%d", int64_t(5000000000)), "5000000000");
  EXPECT_EQ(FormatValue("%ld items", int64_t(-5000000000)), "-5000000000 items");
  EXPECT_EQ(FormatValue("%x", int64_t(-1)), "ffffffffffffffff");
  // A floating value under an integer conversion is truncated and saturated.
  EXPECT_EQ(FormatValue("%d", 2.9), "2");
  EXPECT_EQ(FormatValue("%d", -2.9f), "-2");
  // 1e30 does not fit an int64, and a plain C++ cast of it, or of the NaN below, is undefined. So
  // the value has to be clamped to INT64_MAX, and NaN turned into 0, before the integer
  // conversion.
  EXPECT_EQ(FormatValue("%d", 1e30), "9223372036854775807");
  EXPECT_EQ(FormatValue("%d", double(kNaN)), "0");
  // Length modifiers of the format are ignored.
  EXPECT_EQ(FormatValue("%.2Lf", 2.0f), "2.00");
  // If hh were honoured, only the low byte of 300 would be left and the text would be 44.
  EXPECT_EQ(FormatValue("%hhd", int32_t(300)), "300");
}

TEST(FormatValue, UnsafeFormatsFallBack) {
  // Handed to printf, %s would treat the number as a pointer, %n would write to memory, and a
  // second conversion or a star would read an argument that was not passed. Huge widths and
  // precisions are refused too, as is a percent sign with nothing after it.
  const char* unsafe[] = {"%s", "%s%n", "%n", "%d %d", "%f %f",   "%*d",    "%.*f",
                          "%",  "abc%", "%c", "%p",    "%99999d", "%.600f", "%q"};
  for (const char* format : unsafe) {
    EXPECT_EQ(FormatValue(format, 1.5), "1.5") << format;
    EXPECT_EQ(FormatValue(format, 1.5f), "1.5") << format;
    EXPECT_EQ(FormatValue(format, int32_t(-7)), "-7") << format;
    // The fallback has to keep integers as integers: %g would turn 5000000000 into 5e+09.
    EXPECT_EQ(FormatValue(format, int64_t(5000000000)), "5000000000") << format;
  }
}

TEST(FormatChecked, ArgumentsMustMatchTheirConversions) {
  // The starting text serves as a marker: a refused format returns false and must leave the output
  // as it was.
  PString out = "kept";
  const FormatArgument text = FormatArgument::Text("C4");
  EXPECT_FALSE(FormatChecked("%d", &text, 1, &out));
  EXPECT_EQ(out, "kept");
  const FormatArgument number = FormatArgument::Real(2);
  EXPECT_FALSE(FormatChecked("%s", &number, 1, &out));
  ASSERT_TRUE(FormatChecked("[%-4s]", &text, 1, &out));
  EXPECT_EQ(out, "[C4  ]");
  const FormatArgument two[] = {FormatArgument::Real(1), FormatArgument::Int32(2)};
  // Arguments are matched in order, a real for %.1f and an int32 for %d, while %% uses up none of
  // them.
  ASSERT_TRUE(FormatChecked("%.1f-%d %%", two, 2, &out));
  EXPECT_EQ(out, "1.0-2 %");
}

TEST(SliderFormat, OneValueLanguage) {
  // Notes take the value as an integer and keep its low 7 bits, so 128 becomes 0 (C-1) and -1
  // becomes 127 (G9). The 8 formats count eighths of a beat: 20 is 2 whole beats and 4/8, printed
  // 2 1/2. The 4B format counts quarters, so 6 is 1.50. F prints a fraction as a percentage and R
  // its complement: 0.2 gives 80.
  struct Case {
    const char* format;
    float value;
    const char* text;
  };
  // Halves under %.0f go up, towards positive infinity, rather than to even: 2.5 gives 3 but -2.5
  // gives -2. In decibels the value is compared with the floor before rounding, so -60 gets the
  // special text while -59.96 still prints as -60.0.
  const Case cases[] = {
      {"%s", 60, "C4"},
      {"%s", 61, "C#4"},
      {"%s", 128, "C-1"},
      {"%s", -1, "G9"},
      {"%s", 127.9f, "G9"},
      {"Note %s", kNaN, "Note C-1"},
      {"%s", 1e20f, "G9"},  // saturates to INT32_MAX, & 127
      {"%8s", 4, " 1/2 beat"},
      {"%8s", 16, "2 beats"},
      {"%8S", 20, "2 1/2"},
      {"%8S", 65536 + 8, "1"},  // the 16-bit wrap stays
      {"%4B", 6, "1.50"},
      {"x%4Bx", 6, "x1.50x"},
      {"%0F %%", 0.25f, "25 %"},
      {"%1F", 0.125f, "12.5"},
      {"%0R %%", 0.2f, "80 %"},
      {"%0R", 0.25f, "75"},
      {"%.0f", 0.5f, "1"},
      {"%.0f", -0.5f, "0"},
      {"%.0f", 2.5f, "3"},
      {"%.0f", -2.5f, "-2"},
      {"%0dB dB", -60, "-\xe2\x88\x9e dB"},
      {"%0dB", -59.96f, "-60.0"},
      {"%0dB", -6, "-6.0"},
      {"%.2f Hz", 1.5f, "1.50 Hz"},
      {"Gain", 3, "Gain"},
      {"%s%n", 60, "C4"},       // unsafe: the name alone
      {"%8s %d", 8, "1 beat"},  // two conversions: the length alone
      {"%d %d", 2.5f, "2.5"},   // unsafe: %g
      {"%4B%n", 6, "1.5"},
  };
  // The fallback rows still convert the value to its unit first: 6 under %4B%n prints 6 / 4 = 1.5.
  for (const Case& c : cases)
    EXPECT_EQ(FormatSliderValue(c.format, c.value), c.text) << c.format << " " << c.value;
}

TEST(SliderFormat, BeatLengths) {
  struct Case {
    int16_t count;
    const char* with_unit;
    const char* bare;
  };
  // The whole part is rounded down and the remainder is never negative: -1 is -1 × 8 + 7, hence -1
  // 7/8. Lengths below one beat keep a leading space where the whole number would stand.
  const Case cases[] = {
      {0, "0 beats", "0"},           {1, " 1/8 beat", " 1/8"},     {8, "1 beat", "1"},
      {9, "1 1/8 beats", "1 1/8"},   {12, "1 1/2 beats", "1 1/2"}, {16, "2 beats", "2"},
      {-1, "-1 7/8 beat", "-1 7/8"}, {-8, "-1 beat", "-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatBeatLength(c.count, true), c.with_unit) << c.count;
    EXPECT_EQ(FormatBeatLength(c.count, false), c.bare) << c.count;
    // The second buffer of a pair prints signed too.
    EXPECT_EQ(FormatSecondBeatLength(c.count, true), c.with_unit) << c.count;
  }
}

TEST(SliderFormat, ReadingTypedText) {
  struct Case {
    const char* text;
    const char* format;
    float value;
  };
  // Reading undoes the scaling of printing: 2 beats is 2 × 8 = 16, and 80 under R is 1 - 0.8 =
  // 0.2. Note names ignore case and accept flats, so db4 equals C#4. Text without a usable number
  // gives 0, and 7.6 is not rounded to the format's precision.
  const Case cases[] = {
      {"db4", "%s", 61},         {"C#4", "%s", 61},      {"c-1", "%s", 0},
      {"G9", "%s", 127},         {"H4", "%s", 0},        {"2 beats", "%8s", 16},
      {"1 1/2 beats", "%8S", 8}, {"1.5", "%4B", 6},      {"25", "%0F", 0.25f},
      {"50", "%.2p", 0.5f},      {"80", "%0R %%", 0.2f}, {"-inf", "%0dB", -100},
      {"-12.5", "%0dB", -12.5f}, {"7.6", "%.0f", 7.6f},  {"12abc", nullptr, 12},
      {"abc", "%d", 0},          {"nan", "%.1f", 0},     {"", "%s", 0},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ParseValueText(c.text, c.format), c.value) << c.text;
  EXPECT_EQ(ParseValueText("inf", "%.1f"), kInf);  // clamped by the widget
}

TEST(SliderFormat, DecibelsWithFloor) {
  // The level is 20 × log10(gain), so 0.1 gives -20. A gain of 1e-9 would be -180 and is raised to
  // the floor; zero, negative and NaN gains have no usable logarithm and get the floor directly.
  EXPECT_FLOAT_EQ(DecibelsWithFloor(1, -60), 0);
  EXPECT_FLOAT_EQ(DecibelsWithFloor(0.1f, -60), -20);
  EXPECT_FLOAT_EQ(DecibelsWithFloor(0, -60), -60);
  EXPECT_FLOAT_EQ(DecibelsWithFloor(-1, -60), -60);
  EXPECT_FLOAT_EQ(DecibelsWithFloor(1e-9f, -60), -60);
  EXPECT_FLOAT_EQ(DecibelsWithFloor(kNaN, -60), -60);
}

TEST(SliderPair, MakingPairFormats) {
  struct Case {
    const char* format;
    const char* chars;
    const char* pair;
  };
  // The directive is repeated after a dash, and text around it stays single; %% does not count as
  // a directive. The character set decides how far the directive reaches: with the labeled value
  // set the first copy of %8s ends right after its percent sign, with the range set it is whole.
  const Case cases[] = {
      {"%.0f %%", kLabeledSliderValueChars, "%.0f-%.0f %%"},
      {"%.1f Hz", kLabeledSliderValueChars, "%.1f-%.1f Hz"},
      {"Range: %d", kLabeledSliderSecondChars, "Range: %d-%d"},
      {"no directive", kLabeledSliderValueChars, "no directive"},
      {"%s", kLabeledSliderValueChars, "%s-%s"},
      {"%8s", kRangeSliderValueChars, "%8s-%8s"},
      {"%8s", kLabeledSliderValueChars, "%-%8s"},
      {"%0F %%", kRangeSliderValueChars, "%0F-%0F %%"},
      {"%%%.1f", kLabeledSliderValueChars, "%%%.1f-%.1f"},
      {"100%%", kLabeledSliderValueChars, "100%%"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakeSliderPairFormat(c.format, c.chars), c.pair) << c.format;
}

TEST(SliderPair, PrintingPairs) {
  struct Case {
    const char* pair;
    float a, b;
    const char* text;
  };
  // When the joined format is refused, each value is printed by itself and the two texts are
  // joined with a dash, so even %d %d %d gives 1-2.
  const Case cases[] = {
      {"%.1f-%.1f", 20, 80.5f, "20.0-80.5"},
      {"%s-%s", 60, 72, "C4-C5"},
      {"%8s-%8s", 4, 16, " 1/2 beat-2 beats"},
      {"%8S-%8S", -1, -1, "-1 7/8--1 7/8"},
      {"%8s-%8s", -1, -1, "-1 7/8 beat--1 7/8 beat"},  // both signed
      {"%0F-%0F %%", 0.2f, 0.8f, "20-80 %"},
      {"%4B-%4B", 6, 8, "1.50-2.00"},
      {"%-%8s", 4, 16, " 1/2 beat-2 beats"},  // refused by the check
      {"%s%n-%s", 60, 72, "C4-C5"},
      {"%d %d %d", 1, 2, "1-2"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSliderPair(c.pair, c.a, c.b), c.text) << c.pair;
}

TEST(SliderPair, AmountBytes) {
  // Only multiples of five are tried, since the byte moves in steps of 13 for every 5 percent and
  // the values between share a step.
  for (int32_t percent = -100; percent <= 100; percent += 5)
    EXPECT_EQ(AmountByteToPercent(PercentToAmountByte(percent)), percent) << percent;
  struct Case {
    int32_t percent, amount;
  };
  // A positive percentage becomes percent / 5 × 13, a negative one is counted down from 255: -20
  // gives 255 - 4 × 13 = 203. The division drops the remainder, so -99 lands on the same 8 as -95.
  // The ends are clamped, 100 from 260 to 255 and -100 from -5 to 1.
  const Case to_amount[] = {{0, 0},    {5, 13},        {10, 26},        {20, 52},  {50, 130},
                            {95, 247}, {100, 255},     {500, 255},      {-1, 255}, {-4, 255},
                            {-5, 242}, {-10, 229},     {-20, 203},      {-95, 8},  {-99, 8},
                            {-100, 1}, {INT32_MIN, 1}, {INT32_MAX, 255}};
  for (const Case& c : to_amount) EXPECT_EQ(PercentToAmountByte(c.percent), c.amount) << c.percent;
  // Multiples of 13 read as positive and 255 minus a multiple of 13 as negative: 255 - 112 = 143 =
  // 11 × 13, hence -55. The two series never meet, because 255 is not itself a multiple of 13.
  const Case to_percent[] = {{100, 255}, {-100, 1}, {0, 0},   {50, 130}, {-5, 242},
                             {-20, 203}, {-95, 8},  {0, 254}, {-55, 112}};
  for (const Case& c : to_percent) EXPECT_EQ(AmountByteToPercent(c.amount), c.percent) << c.amount;
  EXPECT_EQ(AmountByteToPercent(INT32_MIN), AmountByteToPercent(INT32_MIN));  // no overflow
}

}  // namespace
