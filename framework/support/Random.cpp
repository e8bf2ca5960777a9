/*
 * Turns steps of a 64-bit generator into integers, floats, indices and shuffles. A draw passes
 * through Draw or DrawTwo, which step the caller's state directly or, for a null one, lock and
 * step the shared state; the float and range helpers then scale a RandomFloat. Saving, restoring
 * and copying the shared state take the same lock. It is not recursive, so code that holds it must
 * not call a function that draws from the shared state.
 */
#include "framework/support/Random.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "framework/app/PClock.h"
#include "framework/support/TArray.h"

namespace {

// The two words must not both be zero: Step would then return 0 forever.
RandomState gRandomState = {0x2001dec171800abcULL, 0x1969feb24feb6030ULL};
// Engines are built and reseeded on several threads at once; each draw from
// the global state takes this lock, so a single thread still sees exactly the
// sequence it saw before. A caller's own state is not locked.
std::mutex gRandomLock;

// The result adds the old s1 to the new one. From s0 = 1, s1 = 2: x becomes 0x800001, the new s1
// is 0x800001 ^ 2 ^ 0x40 = 0x800043, and 0x800045 is returned.
uint64_t Step(RandomState& state) {
  uint64_t x = state.s0;
  uint64_t y = state.s1;
  state.s0 = y;
  x ^= x << 23;
  state.s1 = x ^ y ^ (x >> 17) ^ (y >> 26);
  return state.s1 + y;
}

uint64_t TwoSteps(RandomState& state) {
  // Two statements fix which output is the high half; within one expression the order of the calls
  // would be open.
  uint64_t high = Step(state) & 0xffffffffULL;
  uint64_t low = Step(state) & 0xffffffffULL;
  return high << 32 | low;
}

uint64_t Draw(RandomState* state) {
  if (state) return Step(*state);
  std::lock_guard<std::mutex> lock(gRandomLock);
  return Step(gRandomState);
}

uint64_t DrawTwo(RandomState* state) {
  if (state) return TwoSteps(*state);
  // Held over both steps, so no other thread can take an output between the halves.
  std::lock_guard<std::mutex> lock(gRandomLock);
  return TwoSteps(gRandomState);
}

constexpr float kBelowOne = 0x1.fffffep-1f;

}  // namespace

uint32_t RandomUInt32(RandomState* state) {
  return uint32_t(Draw(state));
}

uint64_t RandomUInt64() {
  return DrawTwo(nullptr);
}

uint64_t RandomNext(RandomState* state) {
  return DrawTwo(state);
}

float RandomFloat(RandomState* state) {
  // The factor is 2^-31, so a masked draw of 0x40000000 gives 0.5.
  float draw = float(uint32_t(Draw(state) & 0x7fffffff)) * 4.656613e-10f;
  // 31-bit values from 2^31 - 64 up round to exactly 1.0.
  return draw < 1.0f ? draw : kBelowOne;
}

int32_t PickIndex(int32_t n, float x) {
  // Written as a negation so that NaN also leaves here, before the conversion to an integer.
  if (!(x >= 0.0f)) return 0;
  if (x > 0.99f) return n - 1;
  return int32_t(float(n) * x);
}

int32_t ArgMaxFloat(int32_t n, const float* values) {
  // The floor of -1 lies above the -1000 that PickTopIndices leaves behind, so a chosen value is
  // not found again. NaN fails the comparison and is passed over.
  float best = -1.0f;
  int32_t index = -1;
  for (int32_t i = 0; i < n; i++) {
    if (values[i] > best) {
      best = values[i];
      index = i;
    }
  }
  return index;
}

int32_t PickTopIndices(int32_t n, float* values, int32_t wanted, int32_t* out) {
  const int32_t count = wanted < n ? wanted : n;
  int32_t written = 0;
  for (int32_t i = 0; i < count; i++) {
    const int32_t j = ArgMaxFloat(n, values);
    if (j < 0) break;
    out[written++] = j;
    values[j] = -1000.0f;
  }
  return written;
}

void FillRandomFloats(int32_t n, float* values, float offset, float scale, RandomState* state) {
  for (int32_t i = 0; i < n; i++) values[i] = offset + scale * RandomFloat(state);
}

void ShuffleIndices(TArray<int32_t>& items, RandomState* state) {
  const int32_t n = items.CountItems();
  if (n <= 1) return;
  int32_t* v = items.Items();
  // No draw is made here, so the generator does not advance.
  if (n == 2) {
    std::swap(v[0], v[1]);
    return;
  }
  for (int32_t i = 0; i < n; i++) {
    const float x = state != nullptr ? RandomFloat(state)
                                     : float(RandomUInt32() & 0x7FFF) / 32768.0f;
    int32_t j = x < 0.0f ? 0 : (x > 0.999f ? n - 1 : int32_t(float(n) * x));
    // An item that drew its own slot goes to its neighbour: with n = 4, x = 0.5 gives j = 2, which
    // at i = 2 becomes 3.
    if (j == i) j = i < n - 1 ? i + 1 : i - 1;
    std::swap(v[i], v[j]);
  }
}

float RandomFloatRange(float a, float b, RandomState* state) {
  return RandomFloat(state) * (b - a) + a;
}

float RandomFloatRange(RandomState* state, float a, float b) {
  return RandomFloatRange(a, b, state);
}

int32_t RandomIntRange(int32_t a, int32_t b, RandomState* state) {
  // The difference is taken in 64 bits because b - a can exceed int32_t.
  float value = RandomFloat(state) * float(int64_t(b) - int64_t(a)) + float(a);
  // The sum can still round up to b when a is large; and float bounds near
  // the int32 limits must not convert out of range.
  if (!(value < 2147483648.0f)) value = 2147483520.0f;
  if (!(value >= -2147483648.0f)) value = -2147483648.0f;
  int32_t result = int32_t(value);
  // For 16777216 and 16777218 a draw of 0.75 rounds to 16777218, which is cut to 16777217. Equal
  // bounds skip this.
  if (b > a && result >= b) result = b - 1;
  return result;
}

int32_t RandomIntRange(RandomState* state, int32_t a, int32_t b) {
  return RandomIntRange(a, b, state);
}

float RandomAround(RandomState* state, float centre, float spread, float minimum, float maximum) {
  // Centre 18, spread 0.5 and limits 0 and 20 give half = 5, so draws span 13 to 23 and those
  // above 20 become 20.
  float half = (maximum - minimum) * (spread * 0.5f);
  float low = centre - half;
  float value = RandomFloat(state) * ((centre + half) - low) + low;
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  return value;
}

float RandomAround(float centre, float spread, float minimum, float maximum) {
  return RandomAround(nullptr, centre, spread, minimum, maximum);
}

void RandomSeed(RandomState* out) {
  if (!out) return;
  constexpr uint64_t kMask = 0xffffffffffffULL;
  // The global sequence moves on between calls, so two seeds taken in the same microsecond still
  // differ in what is added to the clock.
  out->s0 = (uint64_t(SystemTimeMicroseconds()) + RandomUInt64()) & kMask;
  out->s1 = (uint64_t(SystemTimeMicroseconds()) + RandomUInt64()) & kMask;
}

void RandomSaveState(void* destination) {
  if (!destination) return;
  std::lock_guard<std::mutex> lock(gRandomLock);
  std::memcpy(destination, &gRandomState, sizeof gRandomState);
}

void RandomRestoreState(const void* source) {
  if (!source) return;
  std::lock_guard<std::mutex> lock(gRandomLock);
  std::memcpy(&gRandomState, source, sizeof gRandomState);
}

void RandomCopyState(RandomState* destination, const RandomState* source) {
  if (!destination) return;
  if (source) {
    *destination = *source;
    return;
  }
  // Only the shared state needs the lock; a caller's source was copied above without it.
  std::lock_guard<std::mutex> lock(gRandomLock);
  *destination = gRandomState;
}
