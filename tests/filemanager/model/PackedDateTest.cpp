#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filemanager/model/PackedDate.h"
#include "tests/platform/ScopedZone.h"

namespace {

TEST(PackDateTime, ClampsEachField) {
  EXPECT_EQ(PackDateTime(1969, 0, 0, -1, 60, 75), PackDateTime(1970, 1, 1, 0, 59, 59));
  uint32_t p = PackDateTime(2050, 13, 32, 24, 0, 0);
  EXPECT_EQ(PackedYear(p), 2033);
  EXPECT_EQ(PackedMonth(p), 12);
  EXPECT_EQ(PackedDay(p), 31);
  EXPECT_EQ(PackedHour(p), 23);
  p = PackDateTime(2024, 2, 29, 13, 14, 15);
  EXPECT_EQ(p, (54u << 26) | (2u << 22) | (29u << 17) | (13u << 12) | (14u << 6) | 15u);
  // Packed values order in time.
  EXPECT_LT(PackDateTime(2024, 2, 29, 23, 59, 59), PackDateTime(2024, 3, 1, 0, 0, 0));
}

TEST(PackedDaysBetween, AcrossMonthsYearsAndLeapDays) {
  struct Case {
    uint32_t a, b;
    int32_t days;
  };
  const Case cases[] = {
      {PackDateTime(2024, 3, 10, 0, 0, 0), PackDateTime(2024, 1, 10, 0, 0, 0), 60},
      {PackDateTime(2023, 3, 10, 0, 0, 0), PackDateTime(2023, 1, 10, 0, 0, 0), 59},
      {PackDateTime(2023, 1, 1, 0, 0, 0), PackDateTime(2022, 12, 31, 23, 59, 59), 1},
      {PackDateTime(2024, 3, 1, 0, 0, 0), PackDateTime(2023, 12, 31, 0, 0, 0), 61},
      {PackDateTime(2025, 1, 1, 0, 0, 0), PackDateTime(2024, 3, 1, 0, 0, 0), 306},
      {PackDateTime(2025, 1, 1, 0, 0, 0), PackDateTime(2024, 2, 28, 0, 0, 0), 308},
      {PackDateTime(2024, 2, 29, 0, 0, 0), PackDateTime(2024, 2, 28, 0, 0, 0), 1},
      {PackDateTime(2024, 3, 1, 0, 0, 0), PackDateTime(2024, 2, 28, 0, 0, 0), 2},
      {PackDateTime(2023, 3, 1, 0, 0, 0), PackDateTime(2023, 2, 28, 0, 0, 0), 1},
      // Whole spans of years: two leap days in 2020..2028 between these.
      {PackDateTime(2029, 1, 1, 0, 0, 0), PackDateTime(2021, 1, 1, 0, 0, 0), 2922},
      {PackDateTime(2033, 12, 31, 0, 0, 0), PackDateTime(1970, 1, 1, 0, 0, 0), 23375},
      {PackDateTime(2024, 5, 5, 1, 0, 0), PackDateTime(2024, 5, 5, 23, 0, 0), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackedDaysBetween(c.a, c.b), c.days);
    EXPECT_EQ(PackedDaysBetween(c.b, c.a), -c.days);
  }
}

TEST(PackedDaysBetween, AgreesWithTheCalendarOverTheWholeRange) {
  // Noon UTC of every 37th day from 1970 to 2033 against 2000-02-29.
  const uint32_t pivot = PackDateTime(2000, 2, 29, 12, 0, 0);
  const int64_t pivot_day = 11016;  // days from 1970-01-01 to 2000-02-29
  for (int64_t day = 0; day < 23376; day += 37) {
    time_t t = time_t(day * 86400 + 43200);
    struct tm g;
    gmtime_r(&t, &g);
    uint32_t p = PackDateTime(g.tm_year + 1900, g.tm_mon + 1, g.tm_mday, 12, 0, 0);
    EXPECT_EQ(PackedDaysBetween(p, pivot), day - pivot_day)
        << g.tm_year + 1900 << "-" << g.tm_mon + 1;
  }
}

TEST(PackedMinutesBetween, SameDayOnly) {
  EXPECT_EQ(PackedMinutesBetween(PackDateTime(2024, 1, 1, 10, 5, 30),
                                 PackDateTime(2024, 1, 1, 10, 0, 45)),
            4);
  EXPECT_EQ(PackedMinutesBetween(PackDateTime(2024, 1, 1, 10, 0, 45),
                                 PackDateTime(2024, 1, 1, 10, 5, 30)),
            -4);
  EXPECT_EQ(PackedMinutesBetween(PackDateTime(2024, 1, 2, 10, 5, 30),
                                 PackDateTime(2024, 1, 1, 10, 0, 45)),
            -1);
}

TEST(ParsePackedDateTime, ShellTexts) {
  struct Case {
    const char* text;
    uint32_t packed;
  };
  const Case cases[] = {
      {"03/15/2022 10:20", PackDateTime(2022, 3, 15, 10, 20, 0)},
      {"2022-03-15 7:05", PackDateTime(2022, 3, 15, 7, 5, 0)},
      {"2022-08-09 09:08", PackDateTime(2022, 8, 9, 9, 8, 0)},
      {"2022-08-09 09:08:59 PM", PackDateTime(2022, 8, 9, 9, 8, 0)},
      {"10:20", PackDateTime(1980, 1, 1, 10, 20, 0)},
      {"", PackDateTime(1980, 1, 1, 0, 0, 0)},
      {"2022/13/40 25:99", PackDateTime(2022, 12, 31, 23, 59, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePackedDateTime(c.text), c.packed) << c.text;
  EXPECT_EQ(ParsePackedDateTime(nullptr), PackDateTime(1980, 1, 1, 0, 0, 0));
}

TEST(FormatPackedDateTime, Text) {
  EXPECT_EQ(FormatPackedDateTime(PackDateTime(2024, 3, 1, 13, 5, 9)),
            PString("2024-03-01 13:05:09"));
  EXPECT_EQ(FormatPackedDateTime(PackDateTime(1970, 1, 1, 0, 0, 0)),
            PString("1970-01-01 00:00:00"));
}

TEST(GetPackedLocalTime, IsNow) {
  time_t now = time(nullptr);
  struct tm l;
  localtime_r(&now, &l);
  uint32_t p = GetPackedLocalTime();
  EXPECT_EQ(PackedYear(p), l.tm_year + 1900);
  EXPECT_EQ(PackedMonth(p), l.tm_mon + 1);
  EXPECT_LE(PackedDaysBetween(p, PackDateTime(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, 0, 0, 0)),
            1);
}

// What the C library makes of a time in the zone set, packed.
uint32_t PackedByTheCLibrary(int64_t seconds) {
  const time_t t = time_t(seconds);
  struct tm l;
  if (!localtime_r(&t, &l)) return 0;
  return PackDateTime(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec);
}

// A packer meets times as a listing does: a file's dates a day or years
// apart, days met again after others, days on which the offset changes (by
// an hour, half an hour, 45 minutes, a whole day), negative times, times past
// the packed years, and times far enough out that no day is kept for them.
TEST(LocalTimePacker, PacksAsTheCLibraryInEveryZone) {
  std::vector<int64_t> times = {0,
                                -1,
                                86399,
                                86400,
                                -86400,
                                -86401,
                                1711846799,
                                1711846800,
                                1729990799,
                                1729990800,
                                1325239199,
                                1325239200,
                                2000000000,
                                2147483647,
                                2147483648,
                                (int64_t(1) << 40) - 1,
                                int64_t(1) << 40,
                                -(int64_t(1) << 40),
                                253402300799};
  // A file written on a day of a walk over 1965..2040, made on the walk's
  // first day, read a day on either side of one far ahead.
  const int64_t from = -157766400, to = 2208988800, step = 5 * 86400 + 7 * 3600 + 13 * 60 + 17;
  for (int64_t t = from, k = 0; t < to; t += step, ++k) {
    times.push_back(t);
    times.push_back(from + k % 97);
    times.push_back(to - t + (k % 3) * 86400);
  }
  std::string missing;
  for (const char* zone :
       {"UTC0", "Europe/Berlin", "Australia/Lord_Howe", "Pacific/Chatham", "America/St_Johns",
        "Pacific/Apia", "Pacific/Kiritimati", "FAR-24:59:59", "BACK24:30"}) {
    if (!HasZoneData(zone)) {
      missing += std::string(" ") + zone;
      continue;
    }
    ScopedZone scoped(zone);
    // Every change of offset of 2010 and 2011 (Apia's lost day among them),
    // met from the day before to the day after, every 17 minutes.
    std::vector<int64_t> zone_times = times;
    long offset = 0;
    for (int64_t t = 1262304000; t < 1325376000 + 86400; t += 3600) {
      const time_t tt = time_t(t);
      struct tm l;
      ASSERT_NE(localtime_r(&tt, &l), nullptr);
      if (t > 1262304000 && l.tm_gmtoff != offset)
        for (int64_t u = t - 2 * 86400; u < t + 86400; u += 17 * 60) zone_times.push_back(u);
      offset = l.tm_gmtoff;
    }
    LocalTimePacker packer;
    int wrong = 0;
    for (int64_t t : zone_times) {
      const uint32_t packed = packer.Pack(t);
      if (packed != PackedByTheCLibrary(t) || packed != PackUnixTime(t)) {
        ADD_FAILURE() << zone << " " << t << ": " << FormatPackedDateTime(packed).Text()
                      << ", the C library " << FormatPackedDateTime(PackedByTheCLibrary(t)).Text();
        if (++wrong == 5) break;
      }
    }
  }
  if (!missing.empty()) GTEST_SKIP() << "no zone data for" << missing << " (tzdata)";
}

}  // namespace
