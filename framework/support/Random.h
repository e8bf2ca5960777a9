#pragma once

#include <cstdint>

// xorshift128+ (shifts 23, 17, 26). A caller that needs its own reproducible
// sequence keeps a RandomState and seeds it; every function given a null
// state draws from the one global state instead. The global state starts at a
// fixed value and nothing reseeds it, so each run draws the same global
// sequence.
//
// Each draw from the global state holds a lock, so any thread may draw from
// it; a caller's own state belongs to one thread at a time.
struct RandomState {
  uint64_t s0;
  uint64_t s1;
};

// Low 32 bits of one output.
uint32_t RandomUInt32(RandomState* state = nullptr);
// Two outputs: the first's low 32 bits in the high half, the second's in the
// low half.
uint64_t RandomUInt64();
uint64_t RandomNext(RandomState* state);

// A uniform draw in [0, 1). 31 bits of one output in single precision, where
// the largest values would round up to 1.0; those give the largest float
// below 1 instead, so scaled draws stay below the top of their range.
float RandomFloat(RandomState* state = nullptr);
// An index below n from a draw x in [0, 1): 0 when x is negative or not a
// number, n - 1 when x is above 0.99, else n * x truncated in single
// precision.
int32_t PickIndex(int32_t n, float x);
// Index of the first largest of n values, counting only values above -1;
// -1 when there is none (or n is not above 0).
int32_t ArgMaxFloat(int32_t n, const float* values);
// Writes up to min(n, wanted) indices of the largest values above -1,
// largest first (the first of equal values first), into out; each chosen
// value is overwritten with -1000. Returns how many were written.
int32_t PickTopIndices(int32_t n, float* values, int32_t wanted, int32_t* out);
// values[i] = offset + scale * RandomFloat(state) for i below n.
void FillRandomFloats(int32_t n, float* values, float offset, float scale,
                      RandomState* state = nullptr);
// Swaps every item with another one in a single pass, so each item moves at
// least once (one item: nothing; two: swapped). A null state draws 15 bits
// from the global generator for each step.
template <typename T>
class TArray;
void ShuffleIndices(TArray<int32_t>& items, RandomState* state = nullptr);
// RandomFloat * (b - a) + a, in single precision.
float RandomFloatRange(float a, float b, RandomState* state = nullptr);
float RandomFloatRange(RandomState* state, float a, float b);
// RandomFloat * (b - a) + a truncated towards zero. When b > a the result is
// below b, so RandomIntRange(0, n) is an index below n.
int32_t RandomIntRange(int32_t a, int32_t b, RandomState* state = nullptr);
int32_t RandomIntRange(RandomState* state, int32_t a, int32_t b);
// A draw within (maximum - minimum) * spread / 2 of the centre, kept within
// minimum and maximum.
float RandomAround(float centre, float spread, float minimum, float maximum);
float RandomAround(RandomState* state, float centre, float spread, float minimum, float maximum);

// A fresh seed from the clock and the global sequence; 48 bits in each word.
void RandomSeed(RandomState* out);
// Copy the global state to or from 16 bytes; nothing when the pointer is null.
void RandomSaveState(void* destination);
void RandomRestoreState(const void* source);
// Nothing when destination is null; a null source is the global state.
void RandomCopyState(RandomState* destination, const RandomState* source);
