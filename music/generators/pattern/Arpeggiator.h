#pragma once

#include <cstdint>

#include "framework/support/Random.h"

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Arpeggiator": one selection entry per rhythm note, in the order of one
// of fifteen shapes over a key range of n keys; keys beyond the selection
// continue an octave up per pass through it. The walk can restart every few
// quarter notes, and the gaps between plays of one note can be filled.
void DescribeArpeggiator(PhraseProcessor* processor);
void GenerateArpeggiator(PhraseProcessor* processor, PhraseInstance* instance,
                         HarmonyContext* context);

constexpr int32_t kArpeggioShapes = 15;
constexpr int32_t kArpeggioRandom = 13;
constexpr int32_t kArpeggioRandomNeighbor = 14;
constexpr int32_t kMaxKeyRange = 16;
constexpr int32_t kMaxArpeggioRetrigger = 32;
constexpr int32_t kArpeggioSequenceRoom = 1024;
constexpr int32_t kRandomNeighborLength = 1023;

// The key order of a shape; the walk turns at its ends when it bounces,
// playing each end twice when it repeats them.
struct ArpeggioShape {
  int16_t keys[kArpeggioSequenceRoom];
  int32_t count = 0;
  bool bounce = false;
  bool repeat_ends = false;
};
// Key range n is held to 1..kMaxKeyRange; the random shapes draw from the
// state.
void BuildArpeggioShape(int32_t shape, int32_t n, RandomState* state, ArpeggioShape* out);

// A walk over a shape's keys from its start, moving forward.
struct ArpeggioWalk {
  int32_t at = 0;
  int32_t step = 1;
  void Restart() {
    at = 0;
    step = 1;
  }
  // The key at the current place; then moves on.
  int32_t Next(const ArpeggioShape& shape);
};
