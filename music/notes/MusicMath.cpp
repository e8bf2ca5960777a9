/*
 * Stateless conversions for pitch, level and time, together with a bell curve and a metric
 * weighting. The bell exists as a formula in SincBell and as tables sampled from it;
 * SincBellLookup reads the shared table, which is built on first use.
 */
#include "music/notes/MusicMath.h"

#include <cmath>

#include "music/notes/detail/FloatTicks.h"

// There are 8192 steps below the centre but only 8191 above, so each side has its own divisor and
// both ends are reached: 0 gives -1 and 16383 gives 1.
float PitchBendToFloat(int32_t value) {
  const int16_t d = int16_t(uint16_t(uint32_t(value) - 8192u));
  if (d < 0) return float(d) / 8192.0f;
  return float(d) * (1.0f / 8191.0f);
}

float NoteFromFrequency(float hz) {
  // Written as a negation so that NaN also gives 0.
  if (!(hz > 0.0f)) return 0.0f;
  // 17.31234 is 12 / ln 2 and the factor inside is 1 / 440, so 880 Hz gives 81.
  return 69.0f + 17.31234f * logf(hz * 0.0022727272f);
}

float FrequencyFromNote(float note) {
  return 440.0f * powf(2.0f, (note - 69.0f) * 0.083333336f);
}

float FrequencyRatioInOctaves(float a, float b) {
  return logf(a / b) * 1.442695f;
}

float ScaleByOctaves(float octaves, float value) {
  return float(pow(2.0, double(octaves))) * value;
}

float GainToDecibels(float gain, float floor) {
  const float db = 20.0f * log10f(gain);
  // A gain of 0 gives minus infinity and a negative one NaN: both the floor.
  return db > floor ? db : floor;
}

float DecibelsToGain(float decibels, float floor) {
  // The floor itself maps to 0, so a gain of 0 survives the trip through GainToDecibels and back
  // with the same floor.
  return decibels > floor ? powf(10.0f, decibels * 0.05f) : 0.0f;
}

float BeatsToMilliseconds(float beats, float tempo) {
  return beats * 60000.0f / tempo;
}

float TicksPerTimeUnit(int32_t units_per_second, float tempo) {
  // 4.2666669 is 256 / 60, for 256 ticks per beat: 1000 units per second at 120 BPM give 0.512.
  return (4.2666669f / float(units_per_second)) * tempo;
}

int32_t WholeTicksPerTimeUnit(float units_per_second, float tempo) {
  return TruncateToTicks((4.2666669f / units_per_second) * tempo);
}

float SincBell(float x) {
  // Avoids 0 / 0 below; the two constants there add up to 1, which matches this value.
  if (x == 0.0f) return 1.0f;
  if (x < -1.0f || x > 1.0f) return 0.0f;
  const float a = x * 4.5f;
  return sinf(a) / a * 0.82153815f + 0.17846185f;
}

status_t MakeSincBellTable(float** out, int32_t n) {
  if (out == nullptr) return kBadArgument;
  *out = nullptr;
  // n = 1 would make half 0 and the step infinite.
  if (n < 2) return kBadArgument;
  const int32_t half = n >> 1;
  const double step = 1.0 / half;
  float* table = new float[size_t(n) + 1];
  // n = 4 samples -1, -0.5, 0 and 0.5.
  for (int32_t i = 0; i < n; i++) table[i] = SincBell(float((i - half) * step));
  table[n] = table[0];
  *out = table;
  return kOk;
}

const float* SharedSincBellTable() {
  // A function-local static is built exactly once even when threads race.
  // Never freed, so users running during exit still find it.
  static const float* const table = [] {
    float* t = new float[kSharedSincBellEntries];
    for (int32_t i = 0; i < kSharedSincBellEntries - 1; i++)
      t[i] = SincBell(float((i - 8192) * 0.0001220703125));
    t[kSharedSincBellEntries - 1] = t[0];
    return t;
  }();
  return table;
}

float SincBellLookup(float x) {
  // Must come first: NaN passes both comparisons below, and converting it to an index would be
  // undefined.
  if (std::isnan(x)) x = -1.0f;
  if (x < -1.0f) x = -1.0f;
  if (x > 1.0f) x = 1.0f;
  // Takes the entry at or below x without interpolating: -1 reads entry 0, 0 reads 8192 and 1
  // reads 16384, the last.
  return SharedSincBellTable()[int32_t((x + 1.0f) * 8192.0f)];
}

int32_t MetricWeight(int32_t tick, bool alternate) {
  if (tick % 256 == 0) {
    switch ((tick / 256) % 4) {
      case 0: return 1024;
      case 1: return alternate ? 512 : 256;
      case 2: return alternate ? 1024 : 512;
      default: return 256;
    }
  }
  // Goes from coarse to fine, so the largest division that fits decides. Tick 64 weighs 64, or 128
  // in the alternate weighting; tick 192 weighs 64 in both.
  for (int32_t division = 128; division >= 8; division /= 2) {
    if (tick % division == 0)
      return alternate && (tick / division) % 4 == 1 ? division * 2 : division;
  }
  return 0;
}
