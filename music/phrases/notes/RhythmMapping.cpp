/*
 * Rescales the notes of one onset group into the span of one rhythm event and appends the changed
 * copies to the output.
 */
#include "music/phrases/notes/RhythmMapping.h"

#include <algorithm>

#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/NoteGroup.h"
#include "music/phrases/notes/PhraseNoteList.h"

void MapGroupToRhythmEvent(RhythmMappingInputs& in, const PhraseNoteEvent& rhythm_event,
                           int32_t k) {
  // A rhythm event past the last group adds nothing.
  if (k < 0 || k >= in.groups.CountItems()) return;
  const int32_t from = rhythm_event.start;
  const int32_t to = k < in.rhythm.CountEvents() - 1 ? in.rhythm.EventAt(k + 1).start : in.end_tick;
  const NoteGroup group = in.groups[k];  // the walk may not change the caller's groups
  for (int32_t i = 0; i < group.indexes.CountItems(); i++)
    PlaceGroupNote(in, group.indexes[i], group, from, to, rhythm_event.length);
}

void PlaceGroupNote(RhythmMappingInputs& in, int32_t index, const NoteGroup& group, int32_t from,
                    int32_t to, int32_t rhythm_length) {
  PhraseNoteList& notes = in.instance.rendered_notes;
  if (notes.CountEvents() == 0) return;
  PhraseNoteEvent e = notes.EventAt(std::clamp(index, 0, notes.CountEvents() - 1));
  int32_t start = from;
  if (group.length != 0) {
    // With a group at 0 of length 480, a note at 240 and a span of 960 to 1200, part is 0.5 * 240,
    // so the note starts at 1080.
    const float part = float(e.start - group.start) / float(group.length) * float(to - from);
    // A note outside its group (a clamped index) must not overflow.
    start = from + int32_t(std::clamp(part, -1e9f, 1e9f));
  }
  e.start = start;
  // The rhythm's length is taken uncut; otherwise a note crossing the span's end is shortened to
  // it, with the sum in 64 bits against overflow.
  if (in.options & RhythmMappingInputs::kUseRhythmLength)
    e.length = rhythm_length;
  else if (int64_t(start) + e.length > to)
    e.length = to - start;
  in.output.AppendEvent(e);
}
