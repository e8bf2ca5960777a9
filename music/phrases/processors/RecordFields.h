#pragma once

#include <cstdint>

#include "framework/storage/PBuffer.h"

// Field readers shared by the generator records.

// A count read from outside: none when negative, and never more elements
// than the bytes left could hold.
inline int32_t BoundedCount(int32_t count, const PBuffer& buffer, int32_t element_bytes) {
  if (count <= 0) return 0;
  const int32_t left = buffer.Remaining();
  const int32_t most = left > 0 ? left / element_bytes : 0;
  return count < most ? count : most;
}

// Older records kept a 64-bit seed as two 32-bit words, high word first.
inline uint64_t ReadSplitSeed(PBuffer& buffer) {
  const uint64_t high = buffer.ReadUInt32();
  const uint64_t low = buffer.ReadUInt32();
  return high << 32 | low;
}
