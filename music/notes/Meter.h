#pragma once

#include <cstdint>

#include "framework/support/Status.h"
#include "music/notes/TimeSignature.h"

class PBuffer;

// A time signature with an uneven beat grid: beat_positions[k] is where beat
// k starts within a bar, and entry `beats` is the bar's end. Evenly spaced
// entries (the state after any reset) map every tick to itself. Only entries
// 0 to `beats` mean anything, so a meter has at most 16 beats; a signature
// outside 1..16 beats maps time unchanged. A plain value: any thread.
struct Meter {
  static constexpr int32_t kMaxBeats = 16;

  TimeSignature signature;
  int32_t beat_positions[kMaxBeats + 1];

  Meter() { ResetBeatPositions(); }

  // A different signature replaces the current one and resets the grid; the
  // same one keeps a customised grid.
  void SetSignature(const TimeSignature& s);
  void ResetBeatPositions();
  // The index is clamped to 0..15.
  void ResetBeatPosition(int32_t index);
  // How far beat `index` lies from its even place.
  int32_t BeatOffset(int32_t index) const;

  // Straight time into the meter's grid and back. Ticks below 0 are
  // returned unchanged.
  int32_t WarpTick(int32_t tick) const;
  int32_t UnwarpTick(int32_t tick) const;

  // Record 'Tmng': tag, int16 version 1, the signature's int32 form, then
  // beats + 1 int32 positions.
  void WriteRecord(PBuffer& buffer) const;
  // kOk or kError. Every stored position is consumed and the first 17 kept;
  // positions missing at the end of the buffer read as 0.
  status_t ReadRecord(PBuffer& buffer);
};
