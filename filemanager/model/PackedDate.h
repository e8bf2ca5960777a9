#pragma once

#include <cstdint>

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
