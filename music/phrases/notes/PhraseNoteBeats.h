#pragma once

#include <cstdint>

#include "music/phrases/notes/PhraseNoteEvent.h"

class PhraseNoteList;

// The edits of a phrase note list that bring it onto the beat (256 ticks):
// starts aligned to a beat or the first note, time rescaled to the
// dominant interval, and the phase that fits the beat best. None of them
// sorts. Works through the list's own interface; holds the list by
// reference and nothing else, so it is made for a call and dropped. Used
// on the thread of the list's owner.
class PhraseNoteBeats {
 public:
  explicit PhraseNoteBeats(PhraseNoteList& list) : list_(list) {}

  // The shift subtracted from every start; 0 for an empty list.
  int32_t AlignToBeats();
  int32_t AlignToFirstNote();
  // Rescales time so that the dominant interval between the first onsets
  // becomes a beat. A list whose intervals give no positive beat (starts
  // out of order) is left unchanged.
  void NormalizeTempo(bool selected_only);
  // How far the starts lie from the beat when moved by the offset;
  // PhraseNoteList::kNoBeatCost when no event counts.
  static float BeatPhaseCost(const PhraseNoteArray& events, int32_t offset, bool selected_only);
  int32_t FindBeatPhase(bool selected_only);
  // -256, 0 or 256: the beat the whole list was brought back by.
  int32_t ShiftStartsWrapped(int32_t delta, bool selected_only);

 private:
  PhraseNoteList& list_;
};
