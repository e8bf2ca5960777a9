#pragma once

#include <cstdint>

#include "framework/support/Random.h"

class PhraseNoteList;

// The edits of a phrase note list that change levels and expressions:
// set, moved, scaled, drawn at random, accented by onset or position, and
// humanised (which also moves starts and lengths). Works through the
// list's own interface; holds the list by reference and nothing else, so
// it is made for a call and dropped. Used on the thread of the list's owner.
class PhraseNoteLevels {
 public:
  explicit PhraseNoteLevels(PhraseNoteList& list) : list_(list) {}

  // Levels are read through AccentLevelToVelocity and written within
  // 0..127, expressions within 0..1 unless the caller gives an accent code.
  void SetLevels(int16_t level, bool selected_only);
  // v + delta kept between the bound and 127 (whichever is lower first).
  void AddToLevels(int32_t delta, int16_t bound, bool selected_only);
  void ScaleLevels(float factor);
  void ResetExpression();
  // A null state draws from the global generator.
  void RandomLevels(bool selected_only, float spread, RandomState* state);
  void RandomLevelsByOnsets(bool selected_only, float spread, int32_t tolerance,
                            RandomState* state);
  void AccentPatternByOnsets(bool selected_only, int16_t period, int32_t accent_level,
                             int32_t other_level, int32_t tolerance);
  // A period of 0 does nothing.
  void AccentByPosition(bool selected_only, int32_t period, int32_t near_level,
                        int32_t between_level, int32_t width);
  // Without a state each pass starts from fixed words, so that the same
  // list humanised the same way changes identically.
  void Humanize(float timing_percent, float length_percent, float level_percent, int32_t unused,
                RandomState* state);

 private:
  PhraseNoteList& list_;
};
