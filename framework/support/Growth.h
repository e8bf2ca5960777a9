#pragma once

#include <cstdint>

// Capacity after an append finds a list or array full. Small containers grow
// by their grow step (so a list of 9 has room for 128, one of 129 room for
// 256); once the capacity exceeds the step it doubles, so a
// long run of appends copies each element only a bounded number of times.
constexpr int32_t GrownCapacity(int32_t capacity, int32_t grow_step) {
  if (grow_step < 1) grow_step = 1;
  if (capacity < 0) capacity = 0;
  int64_t add = capacity > grow_step ? capacity : grow_step;
  int64_t next = int64_t(capacity) + add;
  return next > INT32_MAX ? INT32_MAX : int32_t(next);
}

static_assert(GrownCapacity(0, 128) == 128);
static_assert(GrownCapacity(128, 128) == 256);
static_assert(GrownCapacity(1, 128) == 129);
static_assert(GrownCapacity(256, 128) == 512);
