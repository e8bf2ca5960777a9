#pragma once

#include <cstdint>

class PhraseNoteList;
class Scale;
class Chord;

// The edits of a phrase note list that turn its notes around as a whole:
// retrograde and mirrors in time, inversion of pitches, octaves folded
// into note indexes, lengths scaled, and the key switch and view state
// reset. Works through the list's own interface; holds the list by
// reference and nothing else, so it is made for a call and dropped. Used
// on the thread of the list's owner.
class PhraseNoteTransforms {
 public:
  explicit PhraseNoteTransforms(PhraseNoteList& list) : list_(list) {}

  // Retrograde in the list's length (keep_starts: only the order of the
  // notes reverses, on the former starts), or around the selection's span.
  void Reverse(bool keep_starts, bool around_selection);
  // Unlocked notes mirrored in the list's length, or the selected unlocked
  // ones within their span. Locked notes stay.
  void MirrorTime(bool selected_only);
  void MirrorAroundSelection();
  // Mirrors note indexes and octaves of unlocked notes between the lowest
  // and highest value of each kind.
  void InvertPitches(bool selected_only);
  // Octave offsets into the note index (absolute notes always; scale and
  // chord notes when their scale or chord is given).
  void FoldOctaves(const Scale* scale, const Chord* chord);
  // Below 0 toward 64 ticks, up to 100 toward the next onset after the
  // note's end, above 100 6.4 ticks a percent more.
  void ScaleLengths(float percent, bool selected_only);
  void ResetKeySwitch();
  // Byte k (0 or 1) of display_tone and all of display_state.
  void ClearViewState(int32_t k);

 private:
  PhraseNoteList& list_;
};
