/*
 * Packs calendar times into ordered 32-bit values, measures the gap between two of them, and
 * converts them from and to text. PackDateTime clamps and shifts the fields for PackUnixTime, the
 * day table and the parser alike. The day table works out a UTC day's local dates once and keeps
 * them; a day without one usable offset is marked, so that its times go through PackUnixTime.
 */
#include "filemanager/model/PackedDate.h"

#include <cstdlib>
#include <cstring>

#include "platform/FileSystem.h"

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Every fourth year is a leap year: exact over the packed range 1970..2033.
bool IsLeap(int32_t year) {
  return year % 4 == 0;
}

int32_t DayOfYear(uint32_t p) {
  static const int32_t kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int32_t month = Clamp(PackedMonth(p), 1, 12);
  int32_t d = kBefore[month - 1] + PackedDay(p);
  // The table counts a 28-day February, so the leap day is added from March on: 2024-03-01 is 59 +
  // 1 + 1 = day 61.
  if (month > 2 && IsLeap(PackedYear(p))) ++d;
  return d;
}

int32_t DaysInYear(int32_t year) {
  return IsLeap(year) ? 366 : 365;
}

int32_t ReadDecimal(const char* s) {
  int32_t v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s - '0');
    // Stops a long run of digits before it can overflow. The value is then above 100000, and
    // PackDateTime clamps it: a minute of "999999" becomes 59.
    if (v > 100000) break;
    ++s;
  }
  return v;
}

}  // namespace

uint32_t PackDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                      int32_t second) {
  year = Clamp(year, 1970, 2033);
  month = Clamp(month, 1, 12);
  day = Clamp(day, 1, 31);
  hour = Clamp(hour, 0, 23);
  minute = Clamp(minute, 0, 59);
  second = Clamp(second, 0, 59);
  return (uint32_t(year - 1970) << 26) | (uint32_t(month) << 22) | (uint32_t(day) << 17) |
         (uint32_t(hour) << 12) | (uint32_t(minute) << 6) | uint32_t(second);
}

uint32_t PackUnixTime(int64_t seconds) {
  platform::CalendarTime c;
  platform::LocalCalendar(seconds, &c);
  return PackDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
}

namespace {

// Days spread over a packer's table by a golden-ratio multiply.
constexpr uint64_t kDaySpread = 0x9E3779B97F4A7C15ull;

size_t DaySlot(int32_t day, size_t mask) {
  // The slot comes from the product's upper half, where the multiply has mixed the bits, so that
  // consecutive days scatter over the table.
  return size_t((uint64_t(int64_t(day)) * kDaySpread) >> 32) & mask;
}

uint32_t PackedDate(int64_t local_day) {
  int year, month, day;
  platform::CivilFromDays(local_day, &year, &month, &day);
  return PackDateTime(year, month, day, 0, 0, 0);
}

}  // namespace

LocalTimePacker::Day LocalTimePacker::Find(int32_t utc_day) {
  // Growing comes before the probe: it makes the table on the first call, and it keeps at least
  // half the slots empty, without which the loop below might never end. A table of 64 holds 32
  // days at most.
  if ((used_ + 1) * 2 > days_.size()) Grow();
  const size_t mask = days_.size() - 1;
  for (size_t i = DaySlot(utc_day, mask);; i = (i + 1) & mask) {
    Day& d = days_[i];
    if (d.day == utc_day) return d;
    if (d.day != kNoDay) continue;
    bool whole = false;
    const long offset = platform::LocalZoneOffset(int64_t(utc_day) * 86400, &whole);
    // The day is recorded even when its offset is not usable. The offset then keeps its default
    // kOffsetChanges, so the zone is not asked again for that day.
    d.day = utc_day;
    // A zone may be set a day or more from UTC (a TZ text allows 24:59:59):
    // such days are packed by PackUnixTime, as those the offset changes on.
    if (whole && offset > -86400 && offset < 86400) {
      d.offset = int32_t(offset);
      // Pack picks among these three by where the local time falls. With an offset of -18000,
      // 01:00 UTC gives 3600 - 18000 = -14400, which is 20:00 on the day before, dates[0].
      for (int k = 0; k < 3; ++k) d.dates[k] = PackedDate(int64_t(utc_day) - 1 + k);
    }
    ++used_;
    return d;
  }
}

void LocalTimePacker::Grow() {
  // The size stays a power of two, which the mask of size - 1 relies on. Every kept day must be
  // placed anew, since its slot depends on the mask; the number used does not change.
  std::vector<Day> old(days_.empty() ? 64 : days_.size() * 2);
  old.swap(days_);
  const size_t mask = days_.size() - 1;
  for (const Day& d : old) {
    if (d.day == kNoDay) continue;
    size_t i = DaySlot(d.day, mask);
    while (days_[i].day != kNoDay) i = (i + 1) & mask;
    days_[i] = d;
  }
}

uint32_t GetPackedLocalTime() {
  return PackUnixTime(platform::CurrentTime().seconds);
}

int32_t PackedDaysBetween(uint32_t a, uint32_t b) {
  const uint32_t late = a > b ? a : b;
  const uint32_t early = a > b ? b : a;
  int32_t n;
  if (PackedYear(late) == PackedYear(early)) {
    n = DayOfYear(late) - DayOfYear(early);
  } else {
    // Across years: the rest of the early year, the whole years between, then the days into the
    // late one. From 2023-12-30 to 2024-01-02 that is 365 - 364 = 1, no whole year, and 2, so 3.
    n = DaysInYear(PackedYear(early)) - DayOfYear(early);
    for (int32_t y = PackedYear(early) + 1; y < PackedYear(late); ++y) n += DaysInYear(y);
    n += DayOfYear(late);
  }
  return a >= b ? n : -n;
}

int32_t PackedMinutesBetween(uint32_t a, uint32_t b) {
  // The bits from 17 up are year, month and day, so one comparison tells whether the dates are the
  // same.
  if ((a >> 17) != (b >> 17)) return -1;
  int32_t secs = (PackedHour(a) - PackedHour(b)) * 3600 + (PackedMinute(a) - PackedMinute(b)) * 60 +
                 (PackedSecond(a) - PackedSecond(b));
  return secs / 60;
}

uint32_t ParsePackedDateTime(const char* text) {
  if (!text) text = "";
  const char* blank = strchr(text, ' ');
  // Without a blank the whole text serves as both date and time.
  const char* time = blank ? blank + 1 : text;
  const size_t date_len = blank ? size_t(blank - text) : strlen(text);

  int32_t hour = ReadDecimal(time);
  const char* colon = strchr(time, ':');
  int32_t minute = colon ? ReadDecimal(colon + 1) : 0;

  char sep = memchr(text, '-', date_len) ? '-' : '/';
  int32_t parts[3] = {0, 0, 0};
  int count = 0;
  const char* p = text;
  const char* end = text + date_len;
  while (p < end && count < 3) {
    const char* q = static_cast<const char*>(memchr(p, sep, size_t(end - p)));
    if (!q) q = end;
    if (q > p) parts[count++] = ReadDecimal(p);  // runs of separators count as one
    p = q + 1;
  }
  int32_t year = 1980, month = 1, day = 1;
  if (count >= 3) {
    // A third part above 1900 can only be a year, so "03/15/2022" is read as month, day, year;
    // otherwise the year comes first, as in "2022-03-15".
    if (parts[2] > 1900) {
      month = parts[0];
      day = parts[1];
      year = parts[2];
    } else {
      year = parts[0];
      month = parts[1];
      day = parts[2];
    }
  }
  return PackDateTime(year, month, day, hour, minute, 0);
}

PString FormatPackedDateTime(uint32_t p) {
  return FormatString("%04u-%02u-%02u %02u:%02u:%02u", unsigned(PackedYear(p)),
                      unsigned(PackedMonth(p)), unsigned(PackedDay(p)), unsigned(PackedHour(p)),
                      unsigned(PackedMinute(p)), unsigned(PackedSecond(p)));
}
