#pragma once

#include <cstdint>

#include "framework/support/TArray.h"

// One onset group of PhraseNoteList::GroupByOnset, owned by the list it is
// appended to. Indexes refer to the sorted phrase note list.
struct PhraseOnsetGroup {
  uint8_t mark = 0;   // for the user of the list
  int32_t start = 0;  // the smallest start of its events
  int32_t gap = 0;    // ticks until the next group
  int32_t min_start = 0;
  int32_t max_start = 0;
  int32_t max_end = 0;   // at least the start of its first event
  int32_t prev_gap = 0;  // the previous group's gap as first computed
  uint8_t locked = 0;
  uint8_t is_first = 0;
  uint8_t is_last = 0;
  uint8_t prev_locked = 0;
  float mean_level = 0;  // of level / 127, the level a signed byte
  TArray<int32_t> indexes;
};
