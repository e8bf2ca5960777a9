#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TArray.h"
#include "music/phrases/PhraseNoteEvent.h"

class NoteList;
class PBuffer;
class PList;
class Scale;
class Chord;
struct TimeSignature;

// The note content of a phrase: a length in ticks and phrase notes kept in
// order of start (operations that may break the order end with
// SortByStart). A deleted slot (flags all ones) stays in place until a
// purge, and sorted insertion may reuse it. The storage always has room for
// one event, so EventAt on an empty list still yields one. Owns its events;
// used on the thread of its owner.
// The order of SortByStart: start, note index, steps (semitones when both
// have no steps), octave. Negative, 0 or positive.
int32_t ComparePhraseNotes(const PhraseNoteEvent& a, const PhraseNoteEvent& b);
// The next beat when the tick lies within the tolerance (negative: 24)
// before it; otherwise the tick.
int32_t RoundUpToBeatNear(int32_t tick, int32_t tolerance);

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

  int32_t CountEvents() const { return events.CountItems(); }
  PhraseNoteEvent& EventAt(int32_t index) { return events[index]; }
  const PhraseNoteEvent& EventAt(int32_t index) const { return events[index]; }
  int32_t AddEvent(const PhraseNoteEvent& event);
  void AppendEvent(const PhraseNoteEvent& event) { AppendPhraseNote(events, event); }
  // Inserts a copy after every live event starting no later, reusing a
  // deleted slot right before that place. Monophonic: a note already at the
  // start is replaced, one sounding into it is cut there. Returns the index.
  int32_t InsertSorted(const PhraseNoteEvent& event, bool monophonic);
  // Copies of the events inserted as repeated InsertSorted (not monophonic)
  // would place them, by one append and one stable sort by start.
  void InsertSortedAll(const PhraseNoteEvent* source, int32_t count);
  void RemoveEvent(int32_t index) { RemovePhraseNoteAt(events, index); }

  NoteList ToNoteList() const;
  void FromNoteList(const NoteList& notes);

  // Record 'nlst': tag, uint8 version 1, length, count, 'PhNo' records,
  // int16 0.
  status_t WriteRecord(PBuffer& buffer) const;
  // kError with the list unchanged on a wrong tag or version. The count is
  // bounded by the bytes left and reading stops where the data ends.
  status_t ReadRecord(PBuffer& buffer);
  PString Dump() const;

  // ---- selection and locks (flags kSelected, kLocked) ----
  // True when any event was selected.
  bool DeselectAll();
  void SelectAll();
  void SelectEvent(int32_t index);
  // The index of the one selected event; -1 when none or several are.
  int32_t FirstSelected() const;
  bool AnySelected() const;
  int32_t CountSelected() const;
  void Lock(bool selected_only);
  void Unlock(bool selected_only);
  void LockUnselected();
  void UnlockUnselected();
  void ClearGeneratedMarks();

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

  int32_t length = 0;
  PhraseNoteArray events;
};
