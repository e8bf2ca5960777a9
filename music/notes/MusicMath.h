#pragma once

#include <cstdint>

#include "framework/support/Status.h"

// Conversions of the music engine, in single precision like the engine.

// A 14-bit pitch-bend value (0 to 16383) as -1.0 .. 1.0; 8192 is 0.
float PitchBendToFloat(int32_t value);
// 69 + 12 log2(f / 440); 0 when the frequency is not above 0.
float NoteFromFrequency(float hz);
float FrequencyFromNote(float note);
float FrequencyRatioInOctaves(float a, float b);   // log2(a / b)
float ScaleByOctaves(float octaves, float value);  // 2^octaves x value
// 20 log10(gain), never below the floor (a gain of 0 gives the floor).
float GainToDecibels(float gain, float floor);
// 10^(dB / 20), or 0 at or below the floor.
float DecibelsToGain(float decibels, float floor);
float BeatsToMilliseconds(float beats, float tempo);
// Ticks per time unit at a tempo in beats per minute: for 1000 units per
// second, ticks per millisecond.
float TicksPerTimeUnit(int32_t units_per_second, float tempo);
int32_t WholeTicksPerTimeUnit(float units_per_second, float tempo);

// A bell from 1 at x = 0 to 0 at x = -1 and 1, and 0 beyond.
float SincBell(float x);
// A new table of n + 1 floats: the bell over -1 .. 1 - 2/n, then entry 0
// again. The caller frees it with delete[]. kBadArgument (and null) for n
// below 2, which has no spacing.
status_t MakeSincBellTable(float** out, int32_t n);
// The bell read from a shared table of 16385 entries; x is clamped into
// -1 .. 1 (NaN reads the end, 0). The table is built once, safely from any
// thread, and lives until exit.
float SincBellLookup(float x);
const float* SharedSincBellTable();
constexpr int32_t kSharedSincBellEntries = 16385;

// The metric weight of a tick in a bar of four 256-tick beats: 1024 on the
// downbeat, halving through the beats and their 128-, 64-, 32-, 16- and
// 8-tick divisions, 0 off that grid. The alternate weighting stresses beat 3
// like the downbeat and lifts the second of each division pair.
int32_t MetricWeight(int32_t tick, bool alternate);
