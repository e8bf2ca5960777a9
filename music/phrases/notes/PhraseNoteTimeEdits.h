#pragma once

#include <cstdint>

#include "framework/support/Random.h"
#include "framework/support/TArray.h"

class PhraseNoteList;
struct Meter;
struct PhraseNoteEvent;

// The edits of a phrase note list that move notes in time or change their
// lengths: ranges erased, time inserted and deleted, lengths set, overlaps
// resolved, quantising, swing, random timing, meter warps, and the removals
// these end with. A friend of the list: inserts, removes and reorders its
// events in place. Holds the list by reference and nothing else, so it is
// made for a call and dropped. Used on the thread of the list's owner.
class PhraseNoteTimeEdits {
 public:
  explicit PhraseNoteTimeEdits(PhraseNoteList& list) : list_(list) {}

  // Eligible: not locked and, with selected_only, selected. Operations that
  // remove do so in one pass at their end; the rest keep the order.
  void EraseRange(int32_t from, int32_t span, bool keep_tail, bool remove_all);
  void InsertTime(int32_t position, int32_t amount, bool move_at_position, bool keep_lengths);
  void DeleteTime(int32_t from, int32_t amount, bool keep_tails, bool drop_tails);
  void RemoveNegativeLengths();
  void RemoveEventsFrom(int32_t tick);
  void CutAt(int32_t tick);
  void ClipBeforeZero();
  void MakeLegato();
  void SetAllLengths(int32_t new_length, bool no_overlap);
  void SetLengths(int32_t new_length, bool selected_only);
  void AddToLengths(int32_t delta, bool fix_overlaps, int32_t minimum, bool selected_only);
  // A unit of 0 or less leaves the list unchanged.
  void RandomLengths(int32_t unit, RandomState* state);
  void ShiftEvents(int32_t first_index, int32_t delta);
  // A period of 0 or less leaves the list unchanged.
  void RotateEvents(int32_t shift, int32_t period, int32_t grid);
  // A length of 0 or less is the list's. True when anything changed.
  bool ClipToLength(int32_t clip_length, bool drop_early);
  // A period of 0 or less leaves the list unchanged.
  void RepeatPattern(int32_t period, int32_t target);
  void Resize(int32_t period);
  void RemoveDuplicateNotes();
  void FixOverlaps();
  void TrimOverlaps();
  void MergeOverlappingSameNotes(int32_t tolerance, bool keep_earlier_start, bool keep_earlier_end);
  // Choice kLowest, kHighest, anything else random; a negative end tick is none.
  void ReduceToMonophonic(int32_t choice, int32_t end_tick, RandomState* state);
  void StretchTime(int32_t start_code, int32_t length_code, bool selected_only);
  // Grid codes 0..13 (kQuantizeGridSteps); any other code does nothing.
  void Quantize(int32_t grid_code, float strength, int32_t offset, bool selected_only);
  void Swing(int32_t swing_type);
  void RandomTiming(bool selected_only, int32_t mode, float range, RandomState* state);
  void RandomTimingByOnsets(bool selected_only, int32_t mode, float range, int32_t tolerance,
                            RandomState* state);
  void WarpToMeter(const Meter& meter);
  void UnwarpFromMeter(const Meter& meter);
  void RemoveShortNotes(bool selected_only, int32_t minimum);
  void RemoveInvalidNotes();
  void RemoveEventsWithFlags(uint32_t value);
  void RemoveFlagged();
  // Indexes are clamped into the list. The result is SortByStart's.
  bool RemoveEventsAt(const TArray<int32_t>& indexes);
  // The index of the inserted event, or -1 when a same note sounds at its
  // start for less than the minimum head.
  int32_t InsertTrimmingSame(const PhraseNoteEvent& event, int32_t minimum_head);

 private:
  PhraseNoteList& list_;
};
