#pragma once

#include <cstdint>

#include "framework/support/Status.h"
#include "framework/support/TList.h"
#include "framework/support/TObjectArray.h"
#include "music/notes/NoteList.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/Motive.h"
#include "music/phrases/MotiveOptions.h"

class PBuffer;
class Scale;

// Composes short melodies out of motives: a row of sections, each playing
// one motive's rhythm with the same or another motive's pitches, with
// variations. Holds the settings motives and sections are drawn from, its
// own generator state (`seed`, stored, so a read-back engine draws the same
// again), the motives, the sections and the lists rendered from them.
//
// No lock: used on the thread of whoever calls it. Construction and Reseed
// draw from the global generator, which locks itself.
class MelodyEngine {
 public:
  static constexpr int32_t kRecordVersion = 5;
  static constexpr int32_t kLeapWeights = MelodyOptions::kLeapWeights;
  static constexpr int32_t kDegreeWeights = MelodyOptions::kDegreeWeights;
  static constexpr int32_t kDefaultScaleSize = 7;
  static constexpr int32_t kHarmonyGrowStep = 128;

  MelodyEngine();
  MelodyEngine(const MelodyEngine& other);
  // Sections and motives are copied deep, settings and seed taken; plan
  // mode, selection, harmony and the rendered lists stay the target's.
  MelodyEngine& operator=(const MelodyEngine& other);
  ~MelodyEngine();

  // Record 'Melo' version 5.
  void WriteSettings(PBuffer& buffer) const;
  // Versions 1 to 5; kError with nothing changed on another tag or
  // version. Counts from the record read no more items than the bytes left
  // could hold; a scale size outside 1..12 reads as 7.
  status_t ReadSettings(PBuffer& buffer);

  // The note range as steps of the scale and its size (a null scale keeps
  // them); then every section takes size, length limit and velocity.
  void SetScale(const Scale* scale);
  // New seeds for every section variation and for the engine.
  void Reseed();
  void SetNoteLengthLimit(int32_t limit);
  void SetVelocity(float v);
  int32_t TotalLength() const;

  TOwnedList<Motive> motives;
  TOwnedList<MotiveSection> sections;
  MotiveSection* selected_section = nullptr;  // not owned
  TimeSignature time_signature{0, 0};
  int32_t rhythm_feel = 0;  // 0 straight, 1 triplets, 2 shuffle, 3 off-beat
  float density_min = 0.4f;
  float density_max = 0.7f;
  int32_t rhythm_type = 0;
  float probabilistic_param = 0.5f;
  int32_t modern_random_param = 1;
  int32_t plan_mode = 0;
  int32_t plan_mode_count = 3;
  int32_t octave_shift = 0;
  float step_preference_min = 0.4f;
  float step_preference_max = 0.6f;
  float repeat_probability_min = 0.0f;
  float repeat_probability_max = 0.2f;
  float return_probability_min = 0.0f;
  float return_probability_max = 0.2f;
  int32_t after_leap_rule = 0;
  int32_t start_degree_mask = 21;  // degrees 0, 2 and 4
  int32_t scale_size = kDefaultScaleSize;
  float degree_weights[kDegreeWeights] = {1.0f, 0.5f, 0.9f, 0.5f, 1.0f, 0.6f,
                                          0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
  float leap_up_weights[kLeapWeights] = {1.0f, 0.6f, 0.2f};
  float leap_down_weights[kLeapWeights] = {1.0f, 0.6f, 0.2f};
  uint8_t follow_harmony = 0;
  TObjectArray<HarmonyEntry> harmony;
  int32_t harmony_flags = 13;
  int32_t lowest_note = 48;
  int32_t highest_note = 72;
  int32_t lowest_step = 0;
  int32_t highest_step = 0;
  int32_t note_length_limit = 0;  // 0 keep, -1 legato, n > 0 legato and at most n
  float velocity = 1.0f;
  int32_t melody_motive_count = 2;
  int32_t rhythm_motive_count = 2;
  float shift_probability = 0.0f;
  float transpose_probability = 0.4f;
  float retrograde_probability = 0.0f;
  float inversion_probability = 0.2f;
  float interval_scale_probability = 0.0f;
  float ending_rest_probability = 0.0f;
  float ending_hold_probability = 0.0f;
  float variation_100_probability = 0.2f;
  float variation_800_probability = 0.2f;
  float variation_600_probability = 0.2f;
  float variation_400_probability = 0.2f;
  float variation_500_probability = 0.0f;
  float variation_700_probability = 0.2f;
  int32_t reserved_ticks = 256;
  int32_t reserved_int_1 = 0;
  int32_t reserved_int_2 = 0;
  TOwnedList<NoteList> rendered;
  uint64_t seed[2];

 private:
  void CopySettingsFrom(const MelodyEngine& other);
};
