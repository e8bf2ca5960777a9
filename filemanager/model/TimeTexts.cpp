#include "filemanager/model/TimeTexts.h"

#include <cmath>

PString FormatTimecode(int64_t ms, int32_t rate) {
  if (ms < 0) ms = 0;
  if (rate == 29) {
    // Drop-frame: frame numbers 0 and 1 are skipped at every minute except
    // every tenth, so the labels keep up with the 29.97 clock.
    int64_t frame = ms * 2997 / 100000;
    const int64_t per_ten = 17982, per_minute = 1798;
    int64_t tens = frame / per_ten, rest = frame % per_ten;
    frame += 18 * tens + (rest > 2 ? 2 * ((rest - 2) / per_minute) : 0);
    return FormatString("%02d:%02d:%02d:%02d", int(frame / 108000), int(frame / 1800 % 60),
                        int(frame / 30 % 60), int(frame % 30));
  }
  if (rate <= 0) rate = 25;
  int64_t seconds = ms / 1000;
  int64_t frames = (ms % 1000) * rate / 1000;
  return FormatString("%02d:%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60),
                      int(seconds % 60), int(frames));
}

PString FormatClockTime(int64_t ms, bool with_milliseconds) {
  if (ms < 0) ms = 0;
  int64_t seconds = ms / 1000;
  int h = int(seconds / 3600), m = int(seconds / 60 % 60), s = int(seconds % 60);
  if (with_milliseconds) return FormatString("%02d:%02d:%02d.%03d", h, m, s, int(ms % 1000));
  return FormatString("%02d:%02d:%02d.%02d", h, m, s, int(ms % 1000 / 10));
}

int64_t SignedSqrt(int64_t value) {
  // The magnitude is taken in double so the most negative value has one.
  const double magnitude = value < 0 ? -double(value) : double(value);
  const int64_t root = int64_t(std::sqrt(magnitude));
  return value < 0 ? -root : root;
}

double SignedSqrt(double value) {
  return value < 0 ? -std::sqrt(-value) : std::sqrt(value);
}
