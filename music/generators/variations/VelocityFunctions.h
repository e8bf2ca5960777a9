#pragma once

#include <cstdint>

class PhraseNoteList;

// Functions of the velocity variations.

// The "Velocity Generator" functions.
enum VelocityFunction : int32_t {
  kVelocitySine = 0,
  kVelocityTriangle = 1,
  kVelocitySawtooth = 2,
  kVelocitySquare = 3,
  kVelocityLinear = 4,
};

// The function's value at a tick (256 a beat): frequency in cycles a beat,
// amplitude, phase in cycles, offset (doubled onto the result). Linear ramps
// from -1 to 1 over `length` ticks; a length of 0 or less counts as 1024
// (a bar), so an empty song still gives numbers. Unknown functions give 0.
float VelocityFunctionValue(int32_t tick, int32_t function, float frequency, float amplitude,
                            float phase, float offset, int32_t length);
// Bends y: k > 0 lifts the low end, k < 0 presses it down, 0 keeps y.
float ApplyLinearity(float y, float k);

// The expression a level byte stands for: 1.0, 0.8 and 0.6 for the strong,
// medium and weak accents, otherwise the level read as a signed byte / 127,
// clamped to 0..1 (NaN to 0).
float NoteLevelExpression(uint8_t level);
// Every note's expression from its level.
void ApplyNoteLevels(PhraseNoteList* notes);

// The "Expression" variation for one note at track tick T: the accent's
// share (strong, medium, weak in percent) or the literal level, times the
// note's own expression (reset to 1 when it is negative, not a number or
// above 20), with the backbeat emphasis (0..50) added on beats 2 and 4 of a
// 1024-tick bar and taken off elsewhere; then master percent / 100,
// clamped to 0..1.
struct ExpressionSettings {
  float master = 100.0f;
  float strong = 100.0f;
  float medium = 80.0f;
  float weak = 60.0f;
  float backbeat = 0.0f;
};
float ExpressionForNote(const ExpressionSettings& settings, uint8_t level, float expression,
                        int64_t nominal_tick);

// "Velocity Generator": the 0..1 level of the function at a tick, with the
// random term already drawn (0 without randomness) and the linearity bend.
float VelocityGeneratorLevel(int32_t tick, int32_t function, float frequency, float amplitude,
                             float phase, float offset, float linearity, float random_term,
                             int32_t length);

// "Velocity Range" categories of a track tick.
enum VelocityCategory : int32_t {
  kCategoryDownbeat = 0,
  kCategoryOnBeat = 1,
  kCategoryOffBeat = 2,
  kCategoryEighth = 3,
  kCategorySixteenth = 4,
};
// The category of a tick in bars of `beats` beats of `unit` (1, 2, 4, 8,
// 16; anything else is no valid signature) counted from `origin`.
int32_t VelocityRangeCategory(int64_t tick, int32_t beats, int32_t unit, int64_t origin);

// "Accents 4ths/8ths/16ths": the velocity of a note at a tick from the
// velocity of its level and the three accent amounts, clamped to 0..127.
int32_t AccentedVelocity(int64_t tick, int32_t base, int32_t accent4, int32_t accent8,
                         int32_t accent16);
