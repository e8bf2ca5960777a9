#pragma once

#include <cstdint>

#include "music/phrases/notes/PhraseNoteEvent.h"

class PhraseNoteList;

// The edits of a phrase note list that carry rhythm or pitches over from
// other lists: a rhythm extracted, a rhythm or a melody applied, notes
// placed on a shape. The list it is made for is the one written; the lists
// passed in are only read and may be that same list. Works through the
// lists' own interface; holds the list by reference and nothing else, so
// it is made for a call and dropped. Used on the thread of the list's
// owner.
class PhraseNoteTransfer {
 public:
  explicit PhraseNoteTransfer(PhraseNoteList& list) : list_(list) {}

  // One absolute note 60 per onset cluster of the source; the list takes
  // the source's length. A negative rendered note lets every event start a
  // cluster.
  void ExtractRhythm(const PhraseNoteList& source, int32_t tolerance, bool trim16,
                     int16_t rendered_note);
  // Re-times every note after the rhythm, repeated over the whole length. A
  // rhythm without a positive length leaves the list unchanged.
  void ApplyRhythm(const PhraseNoteList& rhythm, bool merge_legato, bool strict);
  // The notes take the designations of the melody notes they overlap.
  void ApplyMelody(const PhraseNoteList& melody, bool all_chord_notes, bool copy_level,
                   bool drop_notes_above);
  // The list becomes the source's notes placed on the shape's rhythm.
  void ApplyShape(const PhraseNoteList& source, const PhraseNoteList& shape);

 private:
  PhraseNoteList& list_;
};

// Appends to out the copies of the event that one pass of the rhythm (of a
// positive length) makes; `list` is not read.
void SpreadNoteOverRhythm(const PhraseNoteList* list, const PhraseNoteEvent& event,
                          const PhraseNoteList& rhythm, PhraseNoteArray& out, bool strict);
