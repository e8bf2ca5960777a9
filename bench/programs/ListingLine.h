// What the listing program and its floor both print per entry, in find's
// `-printf '%f %s %Ts %y\n'` form: decimal numbers and the seconds of a
// packed date. Header-only on the C library, so the floor links nothing of
// the file manager's.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the number in decimal; returns the digits written (at most 20).
inline size_t WriteDecimal(uint64_t value, char* out) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value);
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

// Seconds since 1970 of a packed date (year - 1970 in bits 26..31, month
// 22..25, day 17..21, hour 12..16, minute 6..11, second 0..5) read as UTC.
inline int64_t PackedToSeconds(uint32_t packed) {
  // Days from 1970-01-01 to the civil date, counting years from March so
  // that the leap day falls at a year's end.
  const int32_t month = int32_t(packed >> 22 & 15);
  const int32_t year = int32_t(packed >> 26) + 1970 - (month <= 2 ? 1 : 0);
  const int32_t era = year / 400;  // years from 1970 on: never negative
  const int32_t year_of_era = year - era * 400;
  const int32_t day_of_year =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + int32_t(packed >> 17 & 31) - 1;
  const int32_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const int64_t days = int64_t(era) * 146097 + day_of_era - 719468;
  return days * 86400 + (packed >> 12 & 31) * 3600 + (packed >> 6 & 63) * 60 + (packed & 63);
}
