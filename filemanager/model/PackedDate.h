#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/PString.h"

// A file date packed into 32 bits, local time: year - 1970 in bits 26..31,
// month 22..25, day 17..21, hour 12..16, minute 6..11, second 0..5.
// Compared as unsigned integers, packed dates order in time.
constexpr uint32_t kNoPackedDate = 0xFFFFFFFFu;

// Each value is clamped into its field's range first (years 1970..2033, days
// 1..31 whatever the month).
uint32_t PackDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                      int32_t second);

inline int32_t PackedYear(uint32_t p) {
  return int32_t(p >> 26) + 1970;
}
inline int32_t PackedMonth(uint32_t p) {
  return int32_t((p >> 22) & 0xF);
}
inline int32_t PackedDay(uint32_t p) {
  return int32_t((p >> 17) & 0x1F);
}
inline int32_t PackedHour(uint32_t p) {
  return int32_t((p >> 12) & 0x1F);
}
inline int32_t PackedMinute(uint32_t p) {
  return int32_t((p >> 6) & 0x3F);
}
inline int32_t PackedSecond(uint32_t p) {
  return int32_t(p & 0x3F);
}

// Packs a time given in seconds since 1970 (UTC) as local time.
uint32_t PackUnixTime(int64_t seconds);

// Packs time after time as PackUnixTime does, for a listing's thousands of
// dates: the zone is asked once per UTC day met, and that day's one or two
// local calendar dates are worked out then, so every later time of the day
// costs a table look-up and a few additions. Days on which the offset changes
// are packed by PackUnixTime. One packer per thread; it assumes the zone is
// not set anew while it is used (make one per listing).
class LocalTimePacker {
 public:
  uint32_t Pack(int64_t seconds) {
    if (seconds <= -kFastRange || seconds >= kFastRange) return PackUnixTime(seconds);
    const int64_t utc_day = FloorDays(seconds);
    if (utc_day != last_.day) last_ = Find(int32_t(utc_day));
    if (last_.offset == kOffsetChanges) return PackUnixTime(seconds);
    // The local time of day, counted from the UTC day's start: before it, on
    // it or past it (an offset is less than a day either way).
    int32_t rest = int32_t(seconds - utc_day * 86400) + last_.offset;
    const int i = (rest >= 0) + (rest >= 86400);
    rest -= (i - 1) * 86400;
    return last_.dates[i] | uint32_t(rest / 3600) << 12 | uint32_t(rest / 60 % 60) << 6 |
           uint32_t(rest % 60);
  }

 private:
  // Beyond this a time is packed by PackUnixTime alone (no day is kept);
  // the days within it fit in 32 bits.
  static constexpr int64_t kFastRange = int64_t(1) << 40;
  static constexpr int32_t kNoDay = INT32_MIN;
  // The offset of a day on which it changes, or of a day or more.
  static constexpr int32_t kOffsetChanges = INT32_MIN;
  static int64_t FloorDays(int64_t seconds) {
    return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  }
  // Small, as a listing of files written over years meets thousands of days.
  struct Day {
    int32_t day = kNoDay;             // days since 1970-01-01, UTC
    int32_t offset = kOffsetChanges;  // the zone's, through the whole day
    uint32_t dates[3] = {0, 0, 0};    // packed dates (no time) of the day before, the day, the next
  };
  Day Find(int32_t utc_day);
  void Grow();

  Day last_;
  std::vector<Day> days_;  // open addressing; grows at half full
  size_t used_ = 0;
};

// The current local time, packed.
uint32_t GetPackedLocalTime();

// Calendar days from the date of b to the date of a (time of day ignored):
// positive when a is later, negative when earlier, 0 on the same day.
int32_t PackedDaysBetween(uint32_t a, uint32_t b);

// Minutes from b to a when both fall on the same day (truncated toward zero),
// else -1.
int32_t PackedMinutesBetween(uint32_t a, uint32_t b);

// Reads a date and time as the shell writes them ("2022-03-15 7:05",
// "03/15/2022 10:20"); a text without a full date gives 1980-01-01.
uint32_t ParsePackedDateTime(const char* text);

// "2024-03-01 13:05:09".
PString FormatPackedDateTime(uint32_t packed);
