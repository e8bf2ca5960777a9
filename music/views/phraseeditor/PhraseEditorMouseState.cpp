/*
 * Keeps the rubber band's corners apart and turns wheel speed into whole pixels.
 */
#include "music/views/phraseeditor/PhraseEditorMouseState.h"

#include <cmath>

namespace {
// Pushes v outward on the side it is on: with origin 100, 97 gives 92 and 103 gives 108.
float KeepApart(float v, float origin) {
  constexpr float side = PhraseEditorMouseState::kMinBandSide;
  if (v < origin && v > origin - side) return origin - side;
  if (v >= origin && v < origin + side) return origin + side;
  return v;
}
}  // namespace

void PhraseEditorMouseState::BeginBand(float x, float y) {
  fBand[0] = x;
  fBand[1] = y;
  fBand[2] = x + kMinBandSide;
  fBand[3] = y + kMinBandSide;
}

void PhraseEditorMouseState::UpdateBand(float x, float y) {
  fBand[2] = KeepApart(x, fBand[0]);
  fBand[3] = KeepApart(y, fBand[1]);
}

float PhraseEditorMouseState::TakeWheelPixels() {
  const float v = fWheel.Speed() + fWheelRemainder;
  // Speed 2.6 gives 3 and leaves -0.4, so a second 2.6 gives 2.
  const float n = std::floor(v + 0.5f);
  fWheelRemainder = v - n;
  return n;
}
