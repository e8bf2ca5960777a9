/*
 * Tables of inputs and expected results pin down how a number setting rounds, clamps, prints and
 * parses, for double and int64_t side by side. SetValue joins the pieces: it rounds to the step,
 * clamps to the range and writes the result to the bound variable, and Text prints what was
 * stored. Several integer cases hold only if the value never passes through a floating-point type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/controls/SettingNumberValue.h"

using DoubleValue = SettingNumberValue<double>;
using IntValue = SettingNumberValue<int64_t>;

// A step of 0 works like a step of 1, and integer halves go away from zero too: 9 by 2 gives 10.
// At the ends of int64_t the nearest multiple may not fit, so the one toward zero is taken: the
// maximum ends in 7 and would go up to the next 10, but goes down by 7.
TEST(SettingNumberValue, RoundToStepTables) {
  struct DoubleCase {
    double value, step, expected;
  } doubles[] = {
      {8, 5, 10},    {7, 5, 5},
      {-8, 5, -10},  {7.5, 5, 10},  // an exact half goes away from zero
      {2.5, 0, 3},   {-2.5, 0, -3},
      {-0.25, 0, 0}, {0.26, 0.1, 0.3},
      {-0.4, 1, 0},  {16777217.5, 1, 16777218},  // above 2^24 the remainder is still exact
  };
  for (const DoubleCase& c : doubles) {
    double got = DoubleValue::RoundToStep(c.value, c.step);
    EXPECT_NEAR(got, c.expected, 1e-12) << c.value << " step " << c.step;
    // -0.0 == 0.0 is true, so the comparison above cannot see a kept sign, which printf would show
    // as "-0".
    if (c.expected == 0) {
      EXPECT_FALSE(std::signbit(got)) << "-0 becomes +0";
    }
  }
  EXPECT_EQ(DoubleValue::RoundToStep(-0.4, 1), 0.0) << "no single-precision residue";

  struct IntCase {
    int64_t value, step, expected;
  } ints[] = {
      {4, 3, 3},
      {5, 3, 6},
      {-5, 3, -6},
      {7, 0, 7},
      {9, 2, 10},
      {std::numeric_limits<int64_t>::max(), 10, std::numeric_limits<int64_t>::max() - 7},
      {std::numeric_limits<int64_t>::min(), 3, std::numeric_limits<int64_t>::min() + 2},
  };
  for (const IntCase& c : ints)
    EXPECT_EQ(IntValue::RoundToStep(c.value, c.step), c.expected) << c.value << " step " << c.step;
}

TEST(SettingNumberValue, SetValueRoundsClampsAndBinds) {
  IntValue lines;
  int64_t variable = 0;
  lines.minimum = 64;
  lines.maximum = 512;
  lines.increment = 10;
  lines.unit = "lines";
  lines.bound = &variable;
  // The result 64 is no multiple of the increment 10: the range wins.
  lines.SetValue(variable);
  EXPECT_STREQ(lines.Text().Text(), "64 lines");
  EXPECT_EQ(variable, 64);

  DoubleValue reversed;
  reversed.minimum = 100;
  reversed.maximum = 0;
  reversed.SetValue(150);
  EXPECT_EQ(reversed.Value(), 100);
  reversed.SetValue(std::nan(""));
  EXPECT_EQ(reversed.Value(), 0) << "NaN goes to the low end";

  IntValue steps;
  steps.minimum = 0;
  steps.maximum = 100;
  steps.increment = 10;
  steps.SetValue(7);
  // 7 counts as 10, so up gives 20 and down gives 0; stepping from 7 itself would reach 17.
  steps.StepUp();
  EXPECT_EQ(steps.Value(), 20) << "rounded to the increment first";
  steps.SetValue(7);
  steps.StepDown();
  EXPECT_EQ(steps.Value(), 0);

  DoubleValue percent;
  percent.format = "%.1p";
  percent.SetValue(0.256);
  EXPECT_EQ(percent.Value(), 0) << "rounded to the step 1 before clamping";
  EXPECT_STREQ(percent.Text().Text(), "0.0");
}

// "p" prints the value times 100. "A" picks the decimals by magnitude, whatever the sign: two for
// 99.5, one for -150, none for 1234.4. Formats that do not take exactly one number fall back to
// the bare value. In the last row printf itself reads "%.A" as a hexadecimal float, and "Mf" stays
// as plain text.
TEST(SettingNumberValue, FormatTable) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
  } doubles[] = {
      {"%.1p", 0.256, "25.6"},  {"%.Af", 1234.4, "1234"},
      {"%.Af", 99.5, "99.50"},  {"%.Af", -150, "-150.0"},
      {"x %.ALf y", 5, "5.00"}, {"%.3Mf", 1.5, "1.500"},
      {"%.5f", 0.5, "0.50000"}, {"%d", 2.5, "2"},  // truncated to the conversion
      {"%s", 1, "1"},           {"%f %f", 1, "1"},
      {"%n", 1, "1"},           {"a %.AMf", 2, "a 0X1P+1Mf"},
  };
  for (const Case& c : doubles)
    EXPECT_STREQ(DoubleValue::FormatValue(c.format, c.value).Text(), c.expected) << c.format;

  struct IntCase {
    const char* format;
    int64_t value;
    const char* expected;
  } ints[] = {
      {"%d", 42, "42"},
      {"%lld", 5000000000, "5000000000"},
      {"%d", 5000000000, "5000000000"},  // whole, not the low 32 bits
      {"%.Af", 42, "42.00"},
      {"%.2f", 3, "3.00"},  // a double conversion in an integer field
      {"%s", 7, "7"},
      {"%05lld units", 12, "00012 units"},
  };
  for (const IntCase& c : ints)
    EXPECT_STREQ(IntValue::FormatValue(c.format, c.value).Text(), c.expected) << c.format;

  IntValue widest;
  widest.minimum = -100;
  widest.maximum = 5;
  EXPECT_STREQ(widest.WidestValueText().Text(), "-100");
}

TEST(SettingNumberValue, TypedEntryTable) {
  IntValue integer;
  DoubleValue real;
  DoubleValue percent;
  percent.format = "%.0p";
  IntValue int_percent;
  int_percent.format = "%.0p";
  int64_t i = 0;
  double d = 0;
  struct IntCase {
    const char* text;
    bool ok;
    int64_t expected;
  } int_cases[] = {{"1.9", true, 1},
                   {"-1.9", true, -1},
                   {"16777217", true, 16777217},
                   {"9007199254740993", true, 9007199254740993},
                   {" 12 ", true, 12},
                   {"12abc", false, 0},
                   {"", false, 0},
                   {"1e30", false, 0},
                   {"99999999999999999999", false, 0}};
  // Fractions are cut toward zero. 16777217 is 2^24 + 1 and 9007199254740993 is 2^53 + 1, the
  // first integers a float and a double cannot hold, so whole numbers have to be parsed as
  // integers.
  for (const IntCase& c : int_cases) {
    EXPECT_EQ(integer.ParseTyped(c.text, &i), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(i, c.expected) << c.text;
    }
  }
  ASSERT_TRUE(real.ParseTyped("0.1", &d));
  EXPECT_EQ(d, 0.1) << "the double 0.1, not the float";
  EXPECT_FALSE(real.ParseTyped("0.1x", &d));
  EXPECT_FALSE(real.ParseTyped("nan", &d));
  ASSERT_TRUE(percent.ParseTyped("50", &d));
  EXPECT_DOUBLE_EQ(d, 0.5);
  // 50 percent is 0.5, which an integer field cuts to 0.
  ASSERT_TRUE(int_percent.ParseTyped("50", &i));
  EXPECT_EQ(i, 0);
}

TEST(SettingNumberValue, PrintfClassification) {
  EXPECT_EQ(ClassifyPrintfFormat("%d"), PrintfConversion::kInt);
  EXPECT_EQ(ClassifyPrintfFormat("%ld"), PrintfConversion::kLong);
  EXPECT_EQ(ClassifyPrintfFormat("%+08lld%%"), PrintfConversion::kLongLong);
  EXPECT_EQ(ClassifyPrintfFormat("%.3g"), PrintfConversion::kFloat);
  // A usable format consumes exactly one number: "%*d" would read a second argument, "%n" would
  // write through one, and text without a conversion would show no value.
  for (const char* unsafe : {"", "plain", "%s", "%n", "%d %d", "%*d", "%", "%hld", "%lllld"})
    EXPECT_EQ(ClassifyPrintfFormat(unsafe), PrintfConversion::kUnsafe) << unsafe;
}
