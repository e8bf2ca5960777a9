/*
 * Checks frame timecodes, clock times and a square root that keeps its argument's sign.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "filemanager/model/TimeTexts.h"

TEST(TimeTexts, Timecodes) {
  // Frames are cut, not rounded: half a second at 25 is 12.5, shown as 12. At rate 29, 599400 ms
  // is frame 17964; nine minutes skip two labels each, giving 17982, or 09:59:12.
  struct Case {
    int64_t ms;
    int32_t rate;
    const char* text;
  };
  // Rate 29 counts at 29.97 frames a second with drop-frame labels.
  const Case cases[] = {
      {3723500, 25, "01:02:03:12"}, {60000, 30, "00:01:00:00"},  {599400, 29, "00:09:59:12"},
      {600000, 29, "00:10:00:00"},  {0, 24, "00:00:00:00"},      {360000000, 30, "100:00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTimecode(c.ms, c.rate), c.text) << c.ms << " " << c.rate;
}

TEST(TimeTexts, ClockTimes) {
  EXPECT_EQ(FormatClockTime(3723456, true), "01:02:03.456");
  EXPECT_EQ(FormatClockTime(3723456, false), "01:02:03.45");
  EXPECT_EQ(FormatClockTime(360000000, false), "100:00:00.00");
}

TEST(TimeTexts, SignedSqrt) {
  struct Case {
    int64_t in, out;
  };
  // Integer roots are cut toward zero. INT64_MIN has no positive int64_t counterpart, so plain
  // negation would overflow.
  const Case cases[] = {{-10, -3}, {99, 9}, {0, 0}, {100, 10}, {1000000, 1000}, {INT64_MIN, -3037000499}};
  for (const Case& c : cases) EXPECT_EQ(SignedSqrt(c.in), c.out) << c.in;
  EXPECT_DOUBLE_EQ(SignedSqrt(-6.25), -2.5);
  EXPECT_DOUBLE_EQ(SignedSqrt(6.25), 2.5);
}
