/*
 * Checks how PTime turns microsecond counts into text, packed bytes and frame numbers, and how it
 * reads them back. Two helpers wrap the calls that fill a buffer, so the tables can compare whole
 * strings; the other tests call the class directly. Each row builds its own PTime, so rows share
 * no state and their order does not matter. A negative time, or one of 100 hours, has no timecode
 * and shows dashes instead.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/support/PTime.h"

namespace {

std::string Timecode(int64_t us, int32_t kind, float rate = 0) {
  char buffer[32];
  PTime(us).TimecodeText(buffer, sizeof buffer, kind, rate);
  return buffer;
}

std::string Duration(int64_t us) {
  char buffer[64];
  PTime(us).DurationText(buffer, sizeof buffer);
  return buffer;
}

}  // namespace

TEST(PTime, TimecodeTexts) {
  struct Case {
    int64_t us;
    int32_t kind;
    float rate;
    const char* text;
  };
  // 3723500000 is 1 h 2 min 3.5 s. The half second becomes 12 frames under kind 8, but 6 under
  // kind 1, which takes the caller's rate of 12.
  const Case cases[] = {
      {90061000000, 4, 0, "25:01:01:00"},
      {360000000000, 4, 0, "--:--:--:--"},  // 100 hours
      {359999960000, 7, 0, "99:59:59:24"},
      {-1, 0, 0, "--:--:--.--"},
      {-1, 7, 0, "--:--:--:--"},
      {1500000, 0, 0, "00:00:01.50"},
      {3723500000, 8, 0, "01:02:03:12"},
      {3723500000, 1, 12, "01:02:03:06"},
      {999999, 7, 0, "00:00:00:25"},  // frames are not carried into the seconds
      {0, 5, 0, "00:00:00:00"},
      {3599990000, 0, 0, "00:59:59.99"},
  };
  for (const auto& c : cases) EXPECT_EQ(Timecode(c.us, c.kind, c.rate), c.text) << c.us;
}

TEST(PTime, TimecodeTextCutToBuffer) {
  char small[6];
  PTime(3723500000).TimecodeText(small, sizeof small, 8, 0);
  EXPECT_STREQ(small, "01:02");
}

TEST(PTime, DurationTexts) {
  struct Case {
    int64_t us;
    const char* text;
  };
  // Once a larger unit is shown the smaller ones follow even at zero, and both 0 and 1 take the
  // singular. Fractions are dropped, so 1999999 is still 1 sec.
  const Case cases[] = {
      {90061000000, "25 hours 1 min 1 sec"},
      {-1, "--:--:--"},
      {0, "0 sec"},
      {1999999, "1 sec"},
      {5000000, "5 secs"},
      {120000000, "2 mins 0 sec"},
      {3600000000, "1 hour 0 min 0 sec"},
      {7384000000, "2 hours 3 mins 4 secs"},
  };
  for (const auto& c : cases) EXPECT_EQ(Duration(c.us), c.text) << c.us;
}

TEST(PTime, PackedTimecode) {
  // Each field has its own byte: 1 second and 50 hundredths give 1 * 256 + 50 = 306.
  EXPECT_EQ(PTime(1500000).PackedTimecode(0, 0), 306u);
  EXPECT_EQ(PTime(-1).PackedTimecode(0, 0), 0u);
  EXPECT_EQ(PTime(3723500000).PackedTimecode(8, 0), 0x0102030Cu);
  // 300 hours: the hours byte stays at 255.
  EXPECT_EQ(PTime(300 * 3600000000LL).PackedTimecode(7, 0) >> 24, 255u);
}

TEST(PTime, FrameConversions) {
  EXPECT_EQ(PTime().SetFrames(30, 5, 0), 1001001);
  EXPECT_EQ(PTime(30, 5, 0).Microseconds(), 1001001);
  EXPECT_EQ(PTime(48, 1, 24).Microseconds(), 2000000);
  // At 25 frames per second 999999 is 24.999975 frames and counts as 25, while 980000 is 24.5 and
  // gives 24 unless rounded.
  EXPECT_EQ(PTime(999999).Frames(7, 0), 25);
  EXPECT_EQ(PTime(999999).FramesRounded(7, 0), 25);
  EXPECT_EQ(PTime(980000).Frames(7, 0), 24);
  EXPECT_EQ(PTime(980000).FramesRounded(7, 0), 25);
  EXPECT_EQ(PTime(1000000).Frames(42, 0), 25);  // unknown kinds count 25 per second
  // A caller's rate of 0 saturates instead of converting infinity.
  EXPECT_EQ(PTime(10, 1, 0).Microseconds(), std::numeric_limits<int64_t>::max());
}

TEST(PTime, ParseTimecode) {
  struct Case {
    const char* text;
    float fps;
    int64_t us;
  };
  const Case cases[] = {
      {"01:02:03:12", 24, 3723500000},
      {"00:00:01.50", 25, 1500000},
      {"00:40:00:00", 25, 2400000000},  // beyond 32 bits
      {"01-02-03-12", 24, 3723500000},  // any byte separates
      {"00:00:02", 25, 2000000},        // text ends early
      {"", 25, 0},
      {"99:59:59:29", 30, 359999966666},
  };
  for (const auto& c : cases) {
    PTime t;
    EXPECT_EQ(t.SetTimecode(c.text, c.fps), c.us) << c.text;
    EXPECT_EQ(PTime(c.text, c.fps).Microseconds(), c.us) << c.text;
  }
}

TEST(PTime, CompareAndAdd) {
  PTime a(5), b(7);
  EXPECT_LT(a, b);
  EXPECT_LE(a, a);
  EXPECT_NE(a, b);
  EXPECT_EQ((a + b).Microseconds(), 12);
  EXPECT_EQ((a - b).Microseconds(), -2);
}
