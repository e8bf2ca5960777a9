#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/Random.h"
#include "framework/support/Status.h"
#include "framework/support/TArray.h"
#include "framework/support/TList.h"
#include "music/notes/NoteEvent.h"
#include "music/notes/OnsetGroup.h"

class PBuffer;

// The engine's plain list of notes: a length in ticks and events held by
// value in no particular order. Operations that need time order sort first
// (and so leave the list sorted); the others keep the order they find. To
// mark an event is to set its len to -1; operations noted "then removes"
// end with RemoveMarked. Not locked: one thread at a time.
class NoteList {
 public:
  explicit NoteList(int32_t length = 0) : length(length) {}
  NoteList(const NoteList& other) = default;
  NoteList& operator=(const NoteList& other) = default;

  int32_t CountEvents() const { return events.CountItems(); }
  NoteEvent& EventAt(int32_t index) { return events[index]; }
  // Appends a copy and returns the event in the list.
  NoteEvent& AddEvent(const NoteEvent& event);
  NoteEvent& AddEvent(int32_t pos, int32_t len, int32_t note, float velo = 1.0f);

  // ---- storage, order, comparison ----
  void MakeEmpty() { events.MakeEmpty(); }
  // Record 'NLst': tag, int32 version 2, length, count, then 32 bytes per
  // event (pos, len, note, velo, id, flags, semi, octave).
  void Write(PBuffer& buffer) const;
  // Versions 1 (24-byte events without semi and octave) and 2. kError with
  // the list unchanged on another tag or version. The count is bounded by
  // the bytes that remain, so a damaged record never makes a huge list.
  status_t Read(PBuffer& buffer);
  // By pos; events of equal pos keep their relative order.
  void SortByPosition();
  void Dump(PString& out) const;
  PString Dump() const;
  // Equal length and events (pos, len, note, semi, octave, velo); sorts both.
  bool Equals(NoteList& other);
  bool Differs(NoteList& other) { return !Equals(other); }
  bool EqualRhythm(NoteList& other);

  // ---- per-event setters ----
  void RemoveMarked();
  void RemoveFromLength();
  void DeselectAll();
  void NumberEvents();
  void LimitLengths(int32_t maximum);
  void SetVelocity(float velo);

  // ---- queries ----
  int32_t HighestNote() const;  // -1 when empty
  int32_t LowestNote() const;   // -1 when empty
  int32_t FirstPosition() const;
  int32_t LastPosition() const;
  int32_t LastStartEnd() const;  // end of the (first) event with the greatest pos
  int32_t CountOnsets();
  int32_t CountOnsetsWithGap(int32_t minimum_gap);  // 0 when empty
  int32_t LongestOnsetGap();                        // 0 when empty
  // Pointers into the list, valid until it changes.
  TArray<NoteEvent*>& EventsStartingAt(int32_t tick, TArray<NoteEvent*>& out);
  TArray<NoteEvent*> EventsStartingAt(int32_t tick);
  TArray<NoteEvent*> EventsEndingAt(int32_t tick);
  TArray<int32_t> NotesEndingAt(int32_t tick) const;

  // ---- pitch edits ----
  // Events whose new note leaves lowest..highest are marked, not removed.
  void Transpose(int32_t delta, int32_t lowest, int32_t highest);
  void InvertPitches(int32_t* lowest_out = nullptr, int32_t* highest_out = nullptr);
  void InvertAround(int32_t a, int32_t b);
  // A pivot of -1000 is the first event's note.
  void ScaleIntervals(float factor, int32_t pivot);

  // ---- time edits of the whole list ----
  void Shift(int32_t delta);
  void Reverse();
  void MakeLegato();
  // A period of 0 or less is the end of the last event rounded up to a beat.
  void RepeatToCount(int32_t count, int32_t period);

  // ---- time ranges (each then removes) ----
  void InsertTime(int32_t position, int32_t delta, bool at_or_after, bool keep_lengths);
  void DeleteTime(int32_t start, int32_t delta, bool keep_tails);
  void EraseRange(int32_t start, int32_t delta, bool keep_outside);
  void ClearRange(int32_t start, int32_t end, bool move_inside_tails);
  void HoldOverRange(int32_t start, int32_t end);
  void InsertList(const NoteList& other, int32_t position);
  void InsertEvent(NoteEvent& event, int32_t position);

  // ---- boundaries (each then removes) ----
  void MoveBoundary(int32_t position, int32_t delta);
  void MoveBoundaryNear(int32_t position, int32_t delta);
  // The index array is emptied.
  void ShiftGroupStart(int32_t position, int32_t delta, TArray<int32_t>& indexes);
  void SplitAt(int32_t position);

  // ---- clean-up ----
  NoteList JoinTiedNotes() const;
  void RemoveOverlaps();
  // The events from index on that share `position` end at the next onset.
  void ExtendToNextOnset(int32_t position, int32_t index);
  // Aligns event `index` to reference event `reference_index`; mode 1 keeps
  // the shorter length, 3 takes the reference's, 0 maps the end through the
  // reference groups, other modes keep the length. Never shorter than
  // minimum_length.
  void AlignEventToReference(int32_t index, NoteList& reference,
                             const TOwnedList<OnsetGroup>& reference_groups,
                             int32_t reference_index, int32_t mode, int32_t minimum_length);

  // ---- clusters, onset groups, rhythm ----
  void ClusterOnsets(NoteList& out, int32_t tolerance);
  void GroupByOnset(TOwnedList<OnsetGroup>& groups, int32_t tolerance, int32_t minimum_gap,
                    bool keep_locked);
  static TArray<NoteEvent>& GroupEvents(const NoteList& source, TArray<NoteEvent>& out,
                                        const OnsetGroup& group);
  // Onset group n by exact position; 0 when there is none.
  int32_t OnsetGroupAt(int32_t n, TArray<NoteEvent*>& out, int32_t* pos_out = nullptr);
  TArray<NoteEvent*>& OnsetGroupEvents(TArray<NoteEvent*>& out, int32_t n);
  int32_t CopyOnsetGroup(int32_t n, TArray<NoteEvent>& out, int32_t* pos_out = nullptr);
  int32_t OnsetDuration(int32_t n);
  int32_t OnsetPosition(int32_t n);
  // Counts only groups with a real note and a duration of at least
  // minimum_gap.
  int32_t PlayableGroupAt(int32_t n, int32_t minimum_gap, TArray<NoteEvent*>* out,
                          int32_t* pos_out);
  int32_t PlayableGroupAt(int32_t n, int32_t minimum_gap, TArray<NoteEvent*>& out);
  TArray<NoteEvent*> PlayableGroupEvents(int32_t n, int32_t minimum_gap);
  int32_t PlayableGroupPosition(int32_t n, int32_t minimum_gap);
  int32_t PlayableGroupDuration(int32_t n, int32_t minimum_gap);

  NoteList& MergeShape(NoteList& out, NoteList& shape, int32_t mode);
  NoteList& ApplyRhythm(NoteList& out, const NoteList& rhythm, bool keep_shorter) const;
  // A pattern without a positive length has no period: out becomes a plain
  // copy of this list.
  NoteList& ApplyRhythmPattern(NoteList& out, const NoteList& pattern, bool join_first,
                               bool skip_sounding) const;
  NoteList& ApplyGroupRhythm(NoteList& out, NoteList& reference, int32_t mode) const;
  bool RandomRhythmEdit(bool later, bool move_start, int32_t step, RandomState* state);

  int32_t length = 0;
  TArray<NoteEvent> events;
};

// Maps every event from [s, s + sl) onto [t, t + tl). Mode 0 scales lengths,
// 1 keeps them but ends them by t + tl, others keep them. A source length of
// 0 leaves the events unchanged.
void MapTimeWindow(TArray<NoteEvent>& events, int32_t s, int32_t sl, int32_t t, int32_t tl,
                   int32_t mode);

// One index into y for each element of x (x not longer than y), matching
// the two position lists from both ends inwards.
TArray<int32_t>& MatchClusters(const TArray<int32_t>& x, const TArray<int32_t>& y,
                               TArray<int32_t>& out);
int32_t MatchCost(const TArray<int32_t>& matches, const TArray<int32_t>& y,
                  const TArray<int32_t>& x);
// Target indexes (s1, s2) within [start, end] for a[ia] and a[ib], with
// s2 - s1 >= ib - ia wherever the range allows.
void MatchSpanEnds(const TArray<int32_t>& a, const TArray<int32_t>& b, int32_t ia, int32_t ib,
                   int32_t start, int32_t end, int32_t* s1, int32_t* s2);

// Copies of onset group `group` of source, mapped from the group's span onto
// a target span, appended to out.
void CopyGroupToSpan(NoteList& out, NoteList& source, int32_t group, int32_t start, int32_t length,
                     int32_t mode);
void CopyGroupToEvent(NoteList& out, NoteList& source, int32_t group, TArray<NoteEvent>& targets,
                      int32_t target, int32_t mode);
void CopyGroupToMatchedSpan(NoteList& out, NoteList& source, int32_t group,
                            TArray<NoteEvent>& targets, int32_t target,
                            const TArray<int32_t>& matched, int32_t limit, int32_t mode);

// One event per group: (min_pos, max_end - min_pos, note 60, velo 1).
NoteList& OnsetGroupsToRhythm(NoteList& out, const TOwnedList<OnsetGroup>& groups);
