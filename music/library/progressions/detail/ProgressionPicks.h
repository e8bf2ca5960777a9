#pragma once

#include <cstdint>

#include "framework/support/Random.h"

// Picks over an array of n scores. Each marks the entry it chooses, so that
// repeated picks choose every entry at most once. r below is
// (RandomUInt32 & 0x7FFF) / 32767 from the state (null: the global one).

// One of the highest entries at or above -100, at random among equals; it
// is set to -1000. 0, marking nothing, when none is left.
int32_t PickHighestWithRandomTie(float* values, int32_t n, RandomState* random);
// One of the lowest entries at or below 100; it is set to 1000.
int32_t PickLowestWithRandomTie(float* values, int32_t n, RandomState* random);
// The first of the highest above -100 (set to -1000), or -1.
int32_t PickHighest(float* values, int32_t n);
// The first of the lowest below 100 (set to 1000), or -1.
int32_t PickLowest(float* values, int32_t n);
// Scores r x spread + base, cycling through m bases and spreads; with
// first_forced the first scores 1000. Writes the indexes of the count best
// (count is capped at n; -1 once no score above -100 is left), sorted
// ascending when asked.
void PickTopScores(int32_t* out, int32_t count, int32_t n, int32_t m, const float* bases,
                   const float* spreads, bool first_forced, bool sort, RandomState* random);

// r: a value from 0 to 1.
float RandomUnit(RandomState* random);
