#pragma once

#include <cstdint>

#include "framework/support/TArray.h"
#include "music/phrases/notes/PhraseNoteEvent.h"

struct TimeSignature;

// Whether two events sound together (an event of no length sounds at its
// start).
bool PhraseNotesOverlap(const PhraseNoteEvent& a, const PhraseNoteEvent& b);

// Read-only questions about the events of a phrase note list, kept in the
// list's order. Holds the events by reference: valid while the list lives
// and does not change. Index arrays are appended to.
//
// end: start + length; nominal start: start - start_offset; an onset: a run
// of consecutive events with the same nominal start.
class PhraseNoteQueries {
 public:
  explicit PhraseNoteQueries(const PhraseNoteArray& events) : events_(events) {}

  static constexpr int32_t kNoValidEnd = -10000000;
  static constexpr int32_t kNoGap = 10000000;

  // Index of the smallest start and of the greatest end (the earlier on
  // equal values); -1, -1 when nothing counts.
  void FindFirstAndLast(int32_t* first, int32_t* last) const;
  void FindFirstAndLastSelected(int32_t* first, int32_t* last) const;
  // Over events selected and not locked.
  void FindFirstAndLastEditable(int32_t* first, int32_t* last) const;
  int32_t EarliestStart() const;  // 0 when empty
  // The greatest end among valid notes; kNoValidEnd when there is none, 0
  // when empty.
  int32_t LastEnd() const;
  int32_t FirstSelectedStart() const;  // -1 when none is selected, 0 when empty
  // The index of the one selected event; -1 when none or several are.
  int32_t FirstSelected() const;
  bool AnySelected() const;
  int32_t CountSelected() const;
  int16_t HighestNote() const;         // 0 without valid notes
  int16_t LowestNote() const;          // 127 without valid notes
  // Over events with from <= start < from + span.
  int16_t HighestNoteIn(int32_t from, int32_t span) const;
  int32_t HighestNoteIndexIn(int32_t from, int32_t span) const;
  int32_t LowestNoteIndexIn(int32_t from, int32_t span) const;
  int16_t HighestNoteIndexValue() const;  // of note indexes not negative; 0 when none
  int16_t LowestNoteIndexValue() const;   // 127 when none

  void FindEventsNear(TArray<int32_t>& out, int32_t tick, int32_t tolerance) const;
  void FindEndsNear(TArray<int32_t>& out, int32_t tick, int32_t tolerance) const;
  void FindEndsIn(TArray<int32_t>& out, int32_t a, int32_t b) const;
  void FindEventsWithin(TArray<int32_t>& out, int32_t a, int32_t b) const;
  // a <= nominal start < b; returns the greatest end of those (0: none).
  int32_t FindOnsetsIn(TArray<int32_t>& out, int32_t a, int32_t b) const;
  // Also the events sounding into a; returns the greatest end of the
  // events starting in the window.
  int32_t FindSoundingIn(TArray<int32_t>& out, int32_t a, int32_t b) const;
  int32_t FirstIndexFrom(int32_t tick) const;
  // The event with the smallest start at or after the tick (the first of
  // equals), in any order of the list; -1 when none.
  int32_t NextOnsetIndex(int32_t tick) const;
  bool HasOnsetIn(int32_t a, int32_t b) const;
  bool HasOnsetAt(int32_t tick) const;

  int32_t CountOnsets() const;
  // Onset n (negative: from the end, -1 the last); nothing when there is
  // no such onset.
  void CollectOnsetAt(TArray<int32_t>& out, int32_t n) const;

  int32_t CountStartsIn(int32_t a, int32_t b) const;
  int32_t CountBarStartsIn(int32_t a, int32_t b, const TimeSignature& signature) const;
  int32_t ShortestEventIndex() const;
  int32_t LongestEventIndex() const;
  void CollectShortest(TArray<int32_t>& out) const;
  void CollectLongest(TArray<int32_t>& out) const;
  // Between successive starts; with edges also from tick 0 to a first
  // event after it (index -1) and from the last start to `end`.
  // kNoGap when there is no gap; out receives the indexes of the gaps equal
  // to the result.
  int32_t SmallestOnsetGap(int32_t end, bool edges, TArray<int32_t>* out) const;
  int32_t LargestOnsetGap(int32_t end, bool edges, TArray<int32_t>* out) const;

  void FindByRenderedNote(TArray<int32_t>& out, int16_t note) const;
  // Each valid rendered note once, ascending.
  void UsedRenderedNotes(TArray<int32_t>& out) const;
  // Emptied, then every rendered note but the unresolved one, once, ascending.
  void DistinctRenderedNotes(TArray<int16_t>& out) const;
  int32_t FindFlags(uint32_t value) const;

  // Deleted events are passed over.
  bool HasAbsoluteNotes() const;
  bool HasImportedNotes() const;
  bool HasNoteIndex(int32_t index) const;
  bool IsInsideNote(int32_t tick) const;
  bool IsMonophonic() const;
  bool HasOverlaps() const;
  // The index is clamped into the list.
  bool OverlapsOthers(int32_t index) const;

 private:
  const PhraseNoteArray& events_;
};
