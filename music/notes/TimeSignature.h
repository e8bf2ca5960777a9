#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/Status.h"

class PBuffer;

// Every position and length of the music engine is a whole number of ticks:
// 256 ticks are one quarter note.
constexpr int32_t kTicksPerQuarter = 256;

// Beats over beat unit, two bytes. Valid beat counts are 1 to 16, valid units
// 1, 2, 4, 8 and 16; invalid values are kept as they are and every operation
// says what it makes of them. A plain value: no locks, any thread.
struct TimeSignature {
  int8_t beats = 4;
  uint8_t beat_unit = 4;

  bool IsValid() const;
  bool Equals(const TimeSignature& other) const;
  bool Differs(const TimeSignature& other) const { return !Equals(other); }
  // Ticks per beat and per bar; an invalid signature counts as one bar of
  // 256 ticks.
  int32_t BeatLength() const;
  int32_t BarLength() const;

  // One int32: beats in bits 0-7, unit in bits 8-15, 1 in bits 24-31.
  void Write(PBuffer& buffer) const;
  // kOk, or kError with the signature unchanged when the top byte is not 1.
  status_t Read(PBuffer& buffer);

  PString ToText() const;     // "6/8", or "-/-" when invalid
  PString BeatsText() const;  // "6", or "-"
  PString UnitText() const;   // "8", or "-"
};

// The tick grid. A step of 170, 85 or 42 is a triplet grid (quarter, eighth
// and sixteenth triplets) whose points sit at fixed offsets within each span
// of 512 or 256 ticks; any other step is a power of two. A step below 2
// leaves the position unchanged. Negative positions follow the same grid; a
// grid point beyond the int32 range gives INT32_MAX or INT32_MIN.
int32_t SnapTickNearest(int32_t position, int32_t step);
int32_t SnapTickDown(int32_t position, int32_t step);  // grid point <= position
int32_t SnapTickUp(int32_t position, int32_t step);    // grid point >= position
