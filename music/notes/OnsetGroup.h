#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/TArray.h"

// A run of events of a sorted NoteList whose positions lie within a
// tolerance of the run's first event, with its timing statistics. Made by
// NoteList::GroupByOnset and handed out in a TOwnedList; it names its events
// by index, so it is valid only until the list changes.
struct OnsetGroup {
  int32_t pos = 0;  // pos of the first event
  int32_t gap = 0;  // to the next event after the group, or to the list's end
  int32_t min_pos = 0;
  int32_t max_pos = 0;
  int32_t max_end = 0;   // greatest end, at least pos
  int32_t prev_gap = 0;  // gap of the group examined before, kept or not
  uint8_t locked = 0;
  uint8_t is_first = 0;
  uint8_t is_last = 0;
  uint8_t prev_locked = 0;
  float mean_velo = 0;
  TArray<int32_t> indexes;  // ascending indexes into the sorted list

  // The key of an event for HasSameNotes: (note index, octave).
  using NoteKey = std::function<void(int32_t index, int32_t* note_index, int32_t* octave)>;
  // True when both groups index as many events and every event of this
  // group has one of the other with the same note index and octave. The
  // caller's key function reads the events both groups index.
  bool HasSameNotes(const OnsetGroup& other, const NoteKey& key) const;
};
