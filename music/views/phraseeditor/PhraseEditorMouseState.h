#pragma once

#include <cstdint>
#include <vector>

#include "ui/window/UIWindowServices.h"

// What the phrase editor's pointer gestures keep between events: the note
// start ticks of the drag in progress, the pressed tick, the rubber band,
// whether a press is being handled, the pencil cursor and the wheel's
// accelerated scrolling.
class PhraseEditorMouseState {
 public:
  // ---- note drags: one start tick per dragged note, as it began and now ----
  const std::vector<int32_t>& StartTicks() const { return fStartTicks; }
  const std::vector<int32_t>& CurrentTicks() const { return fCurrentTicks; }
  // count notes at tick 0, both lists.
  void BeginTicks(size_t count) {
    fStartTicks.assign(count, 0);
    fCurrentTicks.assign(count, 0);
  }
  // Valid i only (below the count BeginTicks was given).
  void SetTick(size_t i, int32_t tick) { fStartTicks[i] = fCurrentTicks[i] = tick; }
  void MoveTick(size_t i, int32_t tick) { fCurrentTicks[i] = tick; }
  // The start ticks of notes added by a command; no drag follows.
  void ClearTicks() {
    fStartTicks.clear();
    fCurrentTicks.clear();
  }
  void AddStartTick(int32_t tick) { fStartTicks.push_back(tick); }

  int32_t PressTick() const { return fPressTick; }
  void SetPressTick(int32_t tick) { fPressTick = tick; }

  // ---- rubber band: x relative to the frame's left, y in the window ----
  static constexpr float kMinBandSide = 8.0f;
  // A band kMinBandSide each way from the corner.
  void BeginBand(float x, float y);
  // The far corner, kept kMinBandSide from the first each way.
  void UpdateBand(float x, float y);
  void ClearBand() { fBand[0] = fBand[2] = -1.0f; }
  bool BandShown() const { return fBand[0] >= 0; }
  float BandX0() const { return fBand[0]; }
  float BandY0() const { return fBand[1]; }
  float BandX1() const { return fBand[2]; }
  float BandY1() const { return fBand[3]; }
  // Whether a band's first caught note was auditioned: 0 notes of the
  // instances, 1 notes of tracks.
  bool BandAuditioned(int32_t kind) const { return fBandAuditioned[kind] != 0; }
  void SetBandAuditioned(int32_t kind, bool done) { fBandAuditioned[kind] = done ? 1 : 0; }

  // ---- press, cursor and wheel ----
  // While a press is handled, moves do not change the cursor.
  bool Busy() const { return fBusy != 0; }
  void SetBusy(bool busy) { fBusy = busy ? 1 : 0; }
  // The pencil cursor over a note's end is shown.
  bool CursorShown() const { return fCursorShown != 0; }
  void SetCursorShown(bool shown) { fCursorShown = shown ? 1 : 0; }
  WheelAccelerator& Wheel() { return fWheel; }
  const WheelAccelerator& Wheel() const { return fWheel; }
  // The pixels of the wheel's speed plus what earlier steps left over,
  // rounded; the fraction is kept for the next step.
  float TakeWheelPixels();
  void ResetWheel() {
    fWheel.Reset();
    fWheelRemainder = 0;
  }

 private:
  std::vector<int32_t> fStartTicks;
  std::vector<int32_t> fCurrentTicks;
  int32_t fPressTick = 0;
  float fBand[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
  uint8_t fBandAuditioned[2] = {};
  uint8_t fBusy = 0;
  uint8_t fCursorShown = 0;
  WheelAccelerator fWheel;
  float fWheelRemainder = 0.0f;
};
