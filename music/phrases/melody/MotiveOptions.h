#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/Random.h"
#include "framework/support/Status.h"
#include "framework/support/TArray.h"
#include "framework/support/TObjectArray.h"
#include "music/notes/TimeSignature.h"

class PBuffer;

// One chord of the melody engine's harmony list: its span, its root as a
// scale step with an accidental, and its tones, each a step (low byte) with
// an accidental (high byte), ascending by step and then accidental.
struct HarmonyEntry {
  HarmonyEntry() { tones.SetGrowStep(kToneGrowStep); }

  static constexpr int32_t kToneGrowStep = 128;

  int32_t tick = 0;
  int32_t length = 0;
  int8_t root_step = 0;
  int8_t root_accidental = 0;
  TArray<int16_t> tones;
};

// A default entry at the index (a negative or too large index appends);
// later entries move up. The pointer lasts until the array next changes.
HarmonyEntry* InsertHarmonyEntry(TObjectArray<HarmonyEntry>& list, int32_t index);

// How a motive's rhythm is built. The seed is stored; the working state is
// what a build draws from, copied from the seed before each build.
struct RhythmOptions {
  static constexpr int32_t kRecordBytes = 52;
  // rhythm types
  static constexpr int32_t kSubdivisionWeighted = 0;
  static constexpr int32_t kProbabilistic = 3;
  static constexpr int32_t kModernRandom = 4;

  float density = 0.2f;
  int32_t rhythm_type = kSubdivisionWeighted;
  float float_param = 0.5f;  // for the probabilistic builder
  int32_t int_param = 1;     // for the modern random builder
  uint64_t seed[2] = {0x125678bfcdba8642ULL, 0xdef90abc87654321ULL};
  RandomState working = {0, 0};

  // The note count of a rhythm of `length` ticks in a feel (1: triplets).
  int32_t EventCount(int32_t length, int32_t feel) const;
  // 1 or more: new density, type and parameter from the working state (the
  // type from the global generator); less: each moved around its value.
  void Randomize(float amount);

  // Record 'RhyO' version 2, 52 bytes.
  void Write(PBuffer& buffer) const;
  // Versions 1 and 2; kError on another tag or version, with the words
  // read so far consumed. The working state is kept.
  status_t Read(PBuffer& buffer);
};

// How a motive's pitches are chosen. Only the stored fields are read back;
// the step range, texts, harmony and metre belong to the engine that fills
// the block.
struct MelodyOptions {
  static constexpr int32_t kRecordBytes = 208;
  static constexpr int32_t kLeapWeights = 11;
  static constexpr int32_t kDegreeWeights = 12;
  static constexpr int32_t kDefaultHarmonyFlags = 5;
  static constexpr int32_t kDefaultDegreesPerOctave = 7;

  float step_preference = 0.5f;
  int32_t spare = 4;
  int32_t after_leap_rule = 0;
  float repeat_probability = 0.2f;
  float return_probability = 0.2f;
  int32_t lowest_step = -7;
  int32_t highest_step = 7;
  // Modulus of degrees and index into the 12-entry tables: 1 to 12.
  int32_t degrees_per_octave = kDefaultDegreesPerOctave;
  int32_t start_degree_mask = 0;
  PString contour;
  PString message;
  int32_t harmony_flags = kDefaultHarmonyFlags;
  TObjectArray<HarmonyEntry>* harmony = nullptr;  // the engine's; not owned
  uint8_t follow_harmony = 0;
  TimeSignature time_signature{0, 0};
  float leap_up_weights[kLeapWeights] = {1.0f, 0.6f, 0.2f};
  float leap_down_weights[kLeapWeights] = {1.0f, 0.6f, 0.2f};
  float degree_weights[kDegreeWeights] = {1.0f, 0.5f, 0.9f, 0.5f, 1.0f, 0.6f,
                                          0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
  uint64_t seed[2] = {0x12345678969feb24ULL, 0xabcdef90001dec17ULL};
  RandomState working = {0, 0};

  // The tones of the harmony entry holding the tick (the last entry when
  // none does) and its root as a packed pitch; null without a harmony list
  // or with an empty one, which asks for no chord tones anywhere.
  const TArray<int16_t>* ChordTonesAt(int32_t tick, int16_t* root = nullptr) const;
  // The next chord-tone step above (below) a packed pitch, at most `limit`
  // (at least `limit`) and never more than one octave of degrees away, with
  // its accidental; kNoTone when there is none.
  int32_t ChordToneAbove(const TArray<int16_t>& tones, int16_t pitch, int32_t limit,
                         int32_t* accidental) const;
  int32_t ChordToneBelow(const TArray<int16_t>& tones, int16_t pitch, int32_t limit,
                         int32_t* accidental) const;
  // The modulus of degrees, held to 1..12.
  int32_t Degrees() const;
  static constexpr int32_t kNoTone = -1000;
  // harmony flags
  static constexpr int32_t kStartOnRoot = 0x1;
  static constexpr int32_t kStartOnChordTone = 0x2;
  static constexpr int32_t kToneAtBar = 0x4;
  static constexpr int32_t kToneAtHalfBar = 0x8;
  static constexpr int32_t kToneEverywhere = 0x10;

  // 1 or more: fresh values from the working state, with repeat + return
  // raised to at least 1; less: each moved around its value by the global
  // generator. Degree weights, mask, flags and step range stay.
  void Randomize(float amount);

  // Record 'MelO' version 2, 208 bytes.
  void Write(PBuffer& buffer) const;
  // Versions 1 and 2; kError on another tag or version, and on a weight
  // count of 0 or less after the fields before it were taken. Of each
  // weight list the first 11 values are kept.
  status_t Read(PBuffer& buffer);
};

// A pitch of the walk packed as 16 bits: step in the low byte, accidental in
// the high byte.
inline int16_t PackPitch(int32_t step, int32_t accidental) {
  return int16_t(uint16_t(uint8_t(int8_t(step))) | uint16_t(uint8_t(int8_t(accidental)) << 8));
}
inline int32_t PitchStep(int16_t pitch) { return int8_t(uint16_t(pitch) & 0xFF); }
inline int32_t PitchAccidental(int16_t pitch) { return int8_t(uint16_t(pitch) >> 8); }

// Every character one of r, R, u, d, U, D; the empty text (or null) too.
bool IsValidContour(const char* contour);

// A random index by weight among the first `count` weights (negative: all):
// 0 when the count or the total is 0. Draws from the state, or 15 bits of
// the global generator when there is none.
int32_t PickWeightedIndex(const TArray<float>& weights, RandomState* state, int32_t count);
