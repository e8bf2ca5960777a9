#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

// A time value in microseconds, the unit of every clock and wait of the
// framework, with conversions to and from timecodes (hours, minutes, seconds
// and frames at a frame rate). Negative values are allowed; their texts show
// dashes.
//
// Frame-rate kinds, passed with a caller's rate that only kind 1 uses:
// 0 = 100 (the frame part is hundredths of a second), 1 = the caller's rate,
// 2 = 100, 3 = 75, 4 = 30, 5 and 6 = 29.97, 7 = 25, 8 = 24, 9 = 18, any other
// kind = 25.
class PTime {
 public:
  constexpr PTime() = default;
  constexpr explicit PTime(int64_t microseconds) : fMicroseconds(microseconds) {}
  // Parses a timecode text, see SetTimecode.
  PTime(const char* timecode, float frames_per_second);
  PTime(int64_t frames, int32_t kind, float rate);

  static float FramesPerSecond(int32_t kind, float rate);

  int64_t Microseconds() const { return fMicroseconds; }
  void SetMicroseconds(int64_t microseconds) { fMicroseconds = microseconds; }

  // "hh:mm:ss:ff" counts the last field as frames; "hh:mm:ss.hh" as
  // hundredths of a second. Any byte separates the fields; parsing stops at
  // the end of the text. Returns the new microseconds.
  int64_t SetTimecode(const char* timecode, float frames_per_second);
  // Returns the new microseconds.
  int64_t SetFrames(int64_t frames, int32_t kind, float rate);

  // Whole frames, truncated after adding 0.05 (Frames) or 0.5 (FramesRounded).
  int64_t Frames(int32_t kind, float rate) const;
  int64_t FramesRounded(int32_t kind, float rate) const;

  // Hours (at most 255) in bits 24..31, minutes, seconds, then frames (or
  // hundredths for kind 0) in bits 0..7. 0 for a negative value.
  uint32_t PackedTimecode(int32_t kind, float rate) const;

  // "01:02:05:12", or "00:00:01.50" for kind 0; dashes for a negative value or
  // more than 99 hours. 12 bytes hold any text up to 100 frames per second;
  // a smaller buffer gets the text cut short, always terminated.
  void TimecodeText(char* buffer, size_t size, int32_t kind, float rate) const;
  // "1 hour 2 mins 5 secs", "3 mins 0 sec", "5 secs"; "--:--:--" when negative.
  void DurationText(char* buffer, size_t size) const;

  auto operator<=>(const PTime&) const = default;
  PTime operator+(const PTime& other) const { return PTime(fMicroseconds + other.fMicroseconds); }
  PTime operator-(const PTime& other) const { return PTime(fMicroseconds - other.fMicroseconds); }

 private:
  int64_t fMicroseconds = 0;
};
