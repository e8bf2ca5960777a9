#pragma once

#include <cstdint>

#include "framework/support/Random.h"

class Chord;
class ChordProgression;
class PhraseNoteList;
class Scale;

// The edits of a phrase note list that change pitches: designations moved,
// scaled or resolved, notes added around others for approach and grace, and
// chords thinned or varied. A friend of the list: adds notes and reorders
// its events in place. Holds the list by reference and nothing else, so it
// is made for a call and dropped. Used on the thread of the list's owner.
//
// Designation fields are held to a signed byte; an absolute note that a
// transposition (plain or random) would take past it moves by whole octaves
// instead.
class PhraseNotePitchEdits {
 public:
  explicit PhraseNotePitchEdits(PhraseNoteList& list) : list_(list) {}

  void Transpose(int32_t semitones);
  void AddSteps(int32_t n);
  void ClearSemitones();
  void ClearImportedMarks();
  void SetAbsoluteNoteIndexes(int32_t midi_note);
  void MoveNoteIndexes(bool selected_only, int32_t delta);
  // A centre of PhraseNoteList::kFirstIndexCentre is the first event's index.
  void ScaleNoteIndexes(bool selected_only, float factor, int32_t centre);
  void MakeRhythmNotes();
  void CloseNoteIndexGaps();
  void RedesignateInScale(const Scale& scale);
  // Each note resolved in the chord in force at its start and the scale
  // becomes that absolute note; a note without a pitch there is left.
  void ResolveToAbsolute(const Scale& scale, const ChordProgression& progression);
  void RenderedToAbsolute();
  void RandomTranspose(bool selected_only, int32_t count, bool semitone_mode, uint32_t up_mask,
                       uint32_t down_mask, RandomState* state);
  void AddApproachNotes(int32_t kind, int32_t mode, int32_t length, RandomState* state,
                        int32_t target, const Scale& scale);
  void AddGraceNotes(int32_t passes, int32_t mode, int32_t grace_length, RandomState* state);
  bool SmoothContour(bool selected_only);
  // Onset groups within the tolerance: only each chord's highest rendered
  // note stays (groups with a locked note lose their eligible notes).
  void KeepHighestOfChords(bool selected_only, int32_t tolerance);
  // Up to count chords that repeat the one before are moved by a random
  // number of indexes (global generator).
  void VaryRepeatedChords(bool selected_only, int32_t count, int32_t tolerance);

 private:
  PhraseNoteList& list_;
};
