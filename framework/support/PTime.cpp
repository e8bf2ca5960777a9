/*
 * Converts microsecond values to and from timecodes, frame counts and readable texts. The texts
 * and the packed form go through SplitValue, and the timecode forms pass its sub-second rest on to
 * SubSecondFrames; SetFrames, Frames and FramesRounded scale the whole value at the rate from
 * FramesPerSecond. Negative values are handled before any split result is used.
 */
#include "framework/support/PTime.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr int64_t kHour = 3600000000LL;
constexpr int64_t kMinute = 60000000LL;
constexpr int64_t kSecond = 1000000LL;

// A rate of 0 from a caller turns conversions into infinities; those, like
// NaN, become 0 or the nearest int64 rather than undefined conversions.
int64_t ToInt64(double value) {
  // NaN fails both comparisons below and would otherwise reach the cast.
  if (std::isnan(value)) return 0;
  // As a double this literal rounds up to 2^63, the first value that no longer fits, hence >=
  // rather than >.
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

struct Split {
  int64_t hours, minutes, seconds;
  float rest;  // sub-second microseconds, 0..999999
};

// 3725500000 splits into 1 hour, 2 minutes, 5 seconds and a rest of 500000. Hours have no upper
// limit here, so callers cap them.
Split SplitValue(int64_t v) {
  Split s;
  s.hours = v / kHour;
  int64_t rest = v - s.hours * kHour;
  s.minutes = rest / kMinute;
  rest -= s.minutes * kMinute;
  s.seconds = rest / kSecond;
  s.rest = static_cast<float>(rest - s.seconds * kSecond);
  return s;
}

// Frames of the sub-second rest, or hundredths for kind 0; in single
// precision, as stored timecodes were made.
int64_t SubSecondFrames(float rest, int32_t kind, float rate) {
  if (kind == 0) return ToInt64(rest * 0.0001f + 0.05f);
  return ToInt64(rest * PTime::FramesPerSecond(kind, rate) * 0.000001f + 0.05f);
}

// Reads the digits at *p and then passes over one separator byte, never over
// the terminator. Saturates rather than overflows on absurdly long numbers.
int64_t ReadField(const char*& p, char* separator = nullptr) {
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    // The limit is tested before multiplying, so value stays far below the int64 range. Further
    // digits are still consumed, which keeps the next field in step.
    if (value < std::numeric_limits<int32_t>::max()) value = value * 10 + (*p - '0');
    ++p;
  }
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  if (separator) *separator = *p;
  // Staying on the terminator makes the remaining fields read as 0, so "1:2" is one hour and two
  // minutes.
  if (*p) ++p;
  return value;
}

// Zero takes the singular form, as in "0 sec".
const char* Plural(int64_t n) {
  return n > 1 ? "s" : "";
}

}  // namespace

PTime::PTime(const char* timecode, float frames_per_second) {
  SetTimecode(timecode, frames_per_second);
}

PTime::PTime(int64_t frames, int32_t kind, float rate) {
  SetFrames(frames, kind, rate);
}

float PTime::FramesPerSecond(int32_t kind, float rate) {
  switch (kind) {
    case 0:
      return 100.0f;
    case 1:
      return rate;
    case 2:
      return 100.0f;
    case 3:
      return 75.0f;
    case 4:
      return 30.0f;
    case 5:
    case 6:
      return 29.97f;
    case 7:
      return 25.0f;
    case 8:
      return 24.0f;
    case 9:
      return 18.0f;
    default:
      return 25.0f;
  }
}

int64_t PTime::SetTimecode(const char* timecode, float frames_per_second) {
  fMicroseconds = 0;
  if (!timecode) return 0;
  const char* p = timecode;
  int64_t hours = ReadField(p);
  int64_t minutes = ReadField(p);
  char separator = 0;
  int64_t seconds = ReadField(p, &separator);
  int64_t last = ReadField(p);
  // Behind a dot the last number counts hundredths of 10000 microseconds, so "00:00:01.50" is
  // 1500000. Behind any other byte it counts frames: "00:00:01:12" at 25 adds 480000 to the
  // second.
  int64_t part;
  if (separator == '.')
    part = last * 10000;
  else
    part = ToInt64(float(last) * 1000000.0f / frames_per_second);
  // Each field is at most 2^31 - 1, so only a frame part made huge by an
  // absurd rate can overflow the sum; it saturates instead.
  int64_t whole = hours * kHour + minutes * kMinute + seconds * kSecond;
  if (__builtin_add_overflow(whole, part, &fMicroseconds))
    fMicroseconds =
        part < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return fMicroseconds;
}

int64_t PTime::SetFrames(int64_t frames, int32_t kind, float rate) {
  fMicroseconds = ToInt64(double(frames) * 1000000.0 / FramesPerSecond(kind, rate) + 0.05);
  return fMicroseconds;
}

int64_t PTime::Frames(int32_t kind, float rate) const {
  // The 0.05 makes up for microseconds cut off in SetFrames. One frame at 30 is stored as 33333,
  // which scales back to 0.99999 and would truncate to 0 without it.
  return ToInt64(double(fMicroseconds) * FramesPerSecond(kind, rate) * 0.000001 + 0.05);
}

int64_t PTime::FramesRounded(int32_t kind, float rate) const {
  // Rounds to the nearest frame: 30000 microseconds at 25 are 0.75 frames, which gives 1 here and
  // 0 in Frames.
  return ToInt64(double(fMicroseconds) * FramesPerSecond(kind, rate) * 0.000001 + 0.5);
}

uint32_t PTime::PackedTimecode(int32_t kind, float rate) const {
  if (fMicroseconds < 0) return 0;
  Split s = SplitValue(fMicroseconds);
  // The cap and the mask below keep each part in its own byte. 01:02:05:12 packs to 0x0102050C.
  uint32_t hours = s.hours > 255 ? 255 : uint32_t(s.hours);
  uint32_t frames = uint32_t(SubSecondFrames(s.rest, kind, rate)) & 0xff;
  return hours << 24 | uint32_t(s.minutes) << 16 | uint32_t(s.seconds) << 8 | frames;
}

void PTime::TimecodeText(char* buffer, size_t size, int32_t kind, float rate) const {
  if (!buffer || size == 0) return;
  Split s = SplitValue(fMicroseconds < 0 ? 0 : fMicroseconds);
  // Hours beyond 99 would need a third digit and break the fixed width.
  if (fMicroseconds < 0 || s.hours > 99) {
    std::snprintf(buffer, size, kind == 0 ? "--:--:--.--" : "--:--:--:--");
    return;
  }
  std::snprintf(buffer, size, kind == 0 ? "%02d:%02d:%02d.%02lld" : "%02d:%02d:%02d:%02lld",
                int(s.hours), int(s.minutes), int(s.seconds),
                static_cast<long long>(SubSecondFrames(s.rest, kind, rate)));
}

void PTime::DurationText(char* buffer, size_t size) const {
  if (!buffer || size == 0) return;
  if (fMicroseconds < 0) {
    std::snprintf(buffer, size, "--:--:--");
    return;
  }
  // The sub-second rest is dropped, not rounded. Leading zero units are left out but later ones
  // stay, so exactly one hour reads "1 hour 0 min 0 sec".
  Split s = SplitValue(fMicroseconds);
  long long h = s.hours, m = s.minutes, sec = s.seconds;
  if (h > 0)
    std::snprintf(buffer, size, "%lld hour%s %lld min%s %lld sec%s", h, Plural(h), m, Plural(m),
                  sec, Plural(sec));
  else if (m > 0)
    std::snprintf(buffer, size, "%lld min%s %lld sec%s", m, Plural(m), sec, Plural(sec));
  else
    std::snprintf(buffer, size, "%lld sec%s", sec, Plural(sec));
}
