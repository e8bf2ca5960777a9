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

  int32_t length = 0;
  PhraseNoteArray events;
};
