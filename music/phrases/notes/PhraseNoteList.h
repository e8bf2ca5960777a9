#pragma once

#include <climits>
#include <cstdint>
#include <utility>

#include "framework/support/PString.h"
#include "framework/support/Random.h"
#include "framework/support/Status.h"
#include "framework/support/TArray.h"
#include "framework/support/TList.h"
#include "music/phrases/notes/NoteGroup.h"
#include "music/phrases/notes/PhraseNoteBeats.h"
#include "music/phrases/notes/PhraseNoteEvent.h"
#include "music/phrases/notes/PhraseNoteLevels.h"
#include "music/phrases/notes/PhraseNotePitchEdits.h"
#include "music/phrases/notes/PhraseNoteQueries.h"
#include "music/phrases/notes/PhraseNoteSelection.h"
#include "music/phrases/notes/PhraseNoteTimeEdits.h"
#include "music/phrases/notes/PhraseNoteTransfer.h"
#include "music/phrases/notes/PhraseNoteTransforms.h"
#include "music/phrases/notes/PhraseOnsetGroup.h"

class NoteList;
class PBuffer;
class PList;

// An event an edit may change: not locked and, with selected_only, selected.
inline bool IsEditable(const PhraseNoteEvent& e, bool selected_only) {
  return !e.IsLocked() && (!selected_only || e.IsSelected());
}
// An index below m: from RandomFloat(state), or without a state from 15
// bits of the global generator; 0 for a draw below 0, m - 1 above 0.999.
int32_t PickWithState(int32_t m, RandomState* state);
// The order of SortByStart: start, note index, steps (semitones when both
// have no steps), octave. Negative, 0 or positive.
int32_t ComparePhraseNotes(const PhraseNoteEvent& a, const PhraseNoteEvent& b);
// The next beat when the tick lies within the tolerance (negative: 24)
// before it; otherwise the tick.
int32_t RoundUpToBeatNear(int32_t tick, int32_t tolerance);

// The note content of a phrase: a length in ticks and phrase notes kept in
// order of start (operations that may break the order end with
// SortByStart). A deleted slot (flags all ones) stays in place until a
// purge, and sorted insertion may reuse it. The storage always has room for
// one event, so EventAt on an empty list still yields one. Owns its events;
// used on the thread of its owner.
//
// The list keeps storage, order and the operations that restructure it;
// the edit groups are separate objects made for a call: Queries(),
// Selection(), PitchEdits(), TimeEdits(), Levels(), Beats(), Transforms()
// and Transfer().
class PhraseNoteList {
 public:
  static constexpr int32_t kInitialCapacity = 32;

  PhraseNoteList() : PhraseNoteList(0) {}
  explicit PhraseNoteList(int32_t length);
  // Filled with generated absolute notes (MIDI 60, strong accent) of length
  // step at 0, step, 2 step ... while a note ends no later than the length.
  PhraseNoteList(int32_t length, int32_t step);
  PhraseNoteList(const PhraseNoteList& other);
  PhraseNoteList& operator=(const PhraseNoteList& other);

  void CopyFrom(const PhraseNoteList& other);
  // Storage for one event; a new length of 0 or more replaces the length.
  void Clear(int32_t new_length);
  void ClearEvents() { Clear(-1); }

  int32_t Length() const { return length_; }
  void SetLength(int32_t length) { length_ = length; }

  int32_t CountEvents() const { return events_.CountItems(); }
  PhraseNoteEvent& EventAt(int32_t index) { return events_[index]; }
  const PhraseNoteEvent& EventAt(int32_t index) const { return events_[index]; }
  // For helpers that read a whole array; edits go through the list.
  const PhraseNoteArray& Events() const { return events_; }
  int32_t AddEvent(const PhraseNoteEvent& event);
  void AppendEvent(const PhraseNoteEvent& event) { AppendPhraseNote(events_, event); }
  // Room for count events without growing; never shrinks.
  void Reserve(int32_t count) { ReservePhraseNoteArray(events_, count, false); }
  // The events made elsewhere (a renderer's array) become the list's; the
  // order is the caller's to restore.
  void TakeEvents(PhraseNoteArray&& events) { events_ = std::move(events); }
  // Inserts a copy after every live event starting no later, reusing a
  // deleted slot right before that place. Monophonic: a note already at the
  // start is replaced, one sounding into it is cut there. Returns the index.
  int32_t InsertSorted(const PhraseNoteEvent& event, bool monophonic);
  // Copies of the events inserted as repeated InsertSorted (not monophonic)
  // would place them, by one append and one stable sort by start.
  void InsertSortedAll(const PhraseNoteEvent* source, int32_t count);
  void RemoveEvent(int32_t index) { RemovePhraseNoteAt(events_, index); }
  // Removes the events the predicate accepts in one pass; the rest keep
  // their order.
  template <typename Pred>
  void RemoveEventsWhere(Pred remove) {
    RemovePhraseNotesWhere(events_, remove);
  }

  NoteList ToNoteList() const;
  void FromNoteList(const NoteList& notes);

  // Record 'nlst': tag, uint8 version 1, length, count, 'PhNo' records,
  // int16 0.
  status_t WriteRecord(PBuffer& buffer) const;
  // kError with the list unchanged on a wrong tag or version. The count is
  // bounded by the bytes left and reading stops where the data ends.
  status_t ReadRecord(PBuffer& buffer);
  PString Dump() const;

  // ---- selection and locks: list.Selection().SelectAll() and the like;
  // the questions (CountSelected ...) are asked of Queries() ----
  PhraseNoteSelection Selection() { return PhraseNoteSelection(*this); }

  // ---- ordering, splitting, joining ----
  // Only when some event starts before its predecessor: a stable sort by
  // ComparePhraseNotes, and true.
  bool SortByStart();
  // A copy before each selected event; the earlier of the pair unselected.
  void DuplicateSelected();
  // Splits the event (index clamped) at a tick strictly inside it.
  void SplitEventAt(int32_t index, int32_t tick, bool deselect_first);
  bool SplitAtTicks(const TArray<int32_t>& ticks, bool selected_only);
  // Joins the event with the nearest same-pitch (`note_rendered`) note
  // before it (ended at most 256 ticks before its start) or after it.
  void JoinSameNote(int32_t index, bool backwards);
  // Absorbs later same notes that start within the tolerance of the end.
  void TieNotes(bool selected_only, int32_t tolerance);
  void TieNotesExcept(const TArray<int32_t>& nominal_starts, int32_t tolerance);

  // ---- moving notes between lists ----
  // Pasting: the list's own notes unselected, the copies (shifted) selected,
  // stopping at the first copy starting at or after the length.
  void InsertSelectedCopies(const PhraseNoteList& source, int32_t shift);
  void InsertSelectedCopiesFrom(const PhraseNoteEvent* source, int32_t count);
  // Copies inserted as InsertSorted would place them one after another; a
  // list in start order takes them in one merge.
  void InsertCopiesInOrder(const PhraseNoteEvent* copies, int32_t count);
  // New events (owned by the caller) in the PList; removed from this list.
  void ExtractUnselected(PList& out);
  // Inserts the PList's events sorted and deletes them; empties the PList.
  void InsertOwnedEvents(PList& owned);
  // Inserts copies sorted; empties the PList without deleting its events.
  void InsertEventsFromList(PList& events_list);
  void InsertByIndexes(TArray<int32_t>& indexes, const PhraseNoteList& source, int32_t shift);
  void InsertShifted(const PhraseNoteArray& source, int32_t shift);
  void AppendShifted(const PhraseNoteArray& source, int32_t shift);
  void AppendByIndexesWithNote(TArray<int32_t>& indexes, const PhraseNoteList& source,
                               int32_t shift, int32_t midi_note);

  // ---- beats (256 ticks) ----
  // Moves the nominal start of notes played up to `window` ticks early to
  // the following beat.
  void MarkAnticipations(int32_t window);
  // A grid of 0 or less is 256, a tolerance of 0 or less 24.
  void DeriveStartOffsets(int32_t grid, int32_t tolerance);

  // ---- queries ----
  // The read-only questions: list.Queries().HighestNote() and the like.
  PhraseNoteQueries Queries() const { return PhraseNoteQueries(events_); }

  // ---- onsets that sort the list or hand out its events ----
  void CollectOnsetNotes(PList& out, int32_t n);
  void CollectAtOnset(TArray<PhraseNoteEvent*>& out, int32_t tick);
  // Sorts the list first.
  int32_t CountLongOnsets(int32_t minimum);
  // The n-th onset holding a resolved event and lasting at least the
  // minimum: its events into out (emptied first), its nominal start, and
  // its duration; 0 (onset 0, out untouched) when there is none. Sorts.
  int32_t FindLongOnset(int32_t n, int32_t minimum, TArray<PhraseNoteEvent*>* out, int32_t* onset);
  TArray<PhraseNoteEvent*>& FindLongOnsetNotes(int32_t n, int32_t minimum,
                                               TArray<PhraseNoteEvent*>& out);
  int32_t FindLongOnsetStart(int32_t n, int32_t minimum);
  int32_t FindLongOnsetLength(int32_t n, int32_t minimum);

  // ---- selected events ----
  struct SelectedRef {
    void* b;
    void* a;
    int32_t index;
    int32_t reserved[3];
  };
  // The number of selected events; per selected event a reference appended
  // to refs when given.
  int32_t CollectSelectedRefs(TArray<SelectedRef>* refs, void* a, void* b) const;
  void CopySelectedTo(PhraseNoteList& other) const;

  // ---- retrograde, mirrors, inversion: list.Transforms().Reverse(...) and
  // the like ----
  PhraseNoteTransforms Transforms() { return PhraseNoteTransforms(*this); }

  // ---- deletion marks, purging ----
  void MarkRangeDeleted(int32_t from, int32_t to);
  void MarkDeleted(int32_t index);
  // Marks events shorter than one tick; returns how many.
  int32_t MarkEmptyDeleted();
  // Each purge is one pass of moves; the rest keep their order.
  void PurgeDeleted();
  void PurgeMarked();
  // Notes extended beyond the chord or rendered outside 0..127.
  void RemoveUnplayable();
  bool IsEmpty() const { return CountEvents() == 0; }

  // ---- pitch edits: list.PitchEdits().Transpose(n) and the like ----
  PhraseNotePitchEdits PitchEdits() { return PhraseNotePitchEdits(*this); }
  static constexpr int32_t kFirstIndexCentre = -1000;

  // ---- time and length edits: list.TimeEdits().Quantize(...) and the like ----
  PhraseNoteTimeEdits TimeEdits() { return PhraseNoteTimeEdits(*this); }

  // ---- levels and humanisation: list.Levels().SetLevels(...) and the like ----
  PhraseNoteLevels Levels() { return PhraseNoteLevels(*this); }

  // ---- beat alignment and tempo: list.Beats().AlignToBeats() and the like ----
  PhraseNoteBeats Beats() { return PhraseNoteBeats(*this); }
  static constexpr float kNoBeatCost = 10000000.0f;

  // ---- rhythm and melody carried over from other lists into this one:
  // list.Transfer().ApplyRhythm(...) and the like ----
  PhraseNoteTransfer Transfer() { return PhraseNoteTransfer(*this); }

  // ---- note groups and onset groups ----
  // Events whose start lies less than the tolerance from a group's
  // (possibly snapped) start join it; groups in order of start.
  void GroupNotes(NoteGroupArray& groups, int32_t tolerance, bool snap) const;
  // Sorts the list, appends one new group per onset and the rests between
  // them (without legato, gaps of 16 ticks or more).
  void GroupByOnset(TOwnedList<PhraseOnsetGroup>& groups, TArray<int32_t>& rests, bool legato,
                    int32_t tolerance);

  // ---- segment rearrangement (this list is the source; the destination
  // may be this list) ----
  // Segments of `size` ticks (0 or less: by phrase structure) up to the end
  // tick; unlocked ones swapped.
  void ShuffleSegments(int32_t most_segments, int32_t size, int32_t swaps, int32_t cut_mode,
                       int32_t end_tick, RandomState* state, PhraseNoteList& destination) const;
  // Pattern entries: a segment id in bits 0..15, kPatternFixed,
  // kPatternSilent. Pattern mode 0 makes a new pattern, 1 replays one of the
  // right size, others keep its fixed entries.
  void RearrangeSegments(int32_t most_segments, int32_t size_index, int32_t moves, int32_t cut_mode,
                         int32_t end_tick, RandomState* state, PhraseNoteList& destination,
                         int32_t pattern_mode, TArray<int32_t>& pattern, float repeat_share,
                         float silence_share) const;
  static constexpr int32_t kPatternIdMask = 0xFFFF;
  static constexpr int32_t kPatternFixed = 0x40000000;
  static constexpr int32_t kPatternSilent = INT32_MIN;  // bit 31

  // ---- onset-group rhythm variation ----
  // Moves runs of onsets onto grid points inside the longest groups, steps
  // times, and writes the re-timed notes into the destination (which may be
  // this list). The destination is left as it was when a step finds nothing
  // to move.
  void VaryGroupRhythm(PhraseNoteList& destination, int32_t steps, RandomState* state) const;

  static constexpr int32_t kLowest = 0;
  static constexpr int32_t kHighest = 1;
  static constexpr int32_t kQuantizeGridCodes = 14;
  // Starts of this tick or later mark the end of time for range removals.
  static constexpr int32_t kEndOfTime = 0x7FFF0000;

  static constexpr int32_t kNoValidEnd = PhraseNoteQueries::kNoValidEnd;
  static constexpr int32_t kNoGap = PhraseNoteQueries::kNoGap;

 private:
  // The pitch and time edits insert, remove and reorder events in place;
  // everyone else goes through the operations above.
  friend class PhraseNotePitchEdits;
  friend class PhraseNoteTimeEdits;

  int32_t length_ = 0;
  PhraseNoteArray events_;
};

// Grid points strictly between the grid point at or before start and the
// one at or after end.
int32_t GridPointsInside(int32_t start, int32_t end, int32_t grid);

// The offset of a note from a reference note for a chord- or bass-relative
// designation: in semitones without a scale (true), else in steps of the
// scale given by its note offsets (false when the note is not in it).
bool ScaleStepDistance(int16_t note, bool from_bass, int16_t reference, int32_t* flags,
                       int32_t* zero, int32_t* offset, int32_t scale_note_count,
                       const int16_t* scale_offsets);
