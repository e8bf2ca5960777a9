// Turning a generated placed phrase into plain notes.
#include <algorithm>

#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
// Freezes a generated phrase into an ordinary one whose definition holds the notes it last
// rendered. The rendered list replaces the definition's notes and generator flags are cleared;
// then the transposing variation and the trimmed start are worked into the notes themselves. The
// variation has to run before the variations are cleared, or its shift would be lost.
constexpr int32_t kHighestMidi = 127;
}  // namespace

void PhraseInstance::ConvertToRendered() {
  PhraseNoteList& notes = phrase_def.notes;
  notes = rendered_notes;
  phrase_def.flags &= ~PhraseDef::kGeneratorFlags;
  phrase_def.name = PString("Rendered");
  notes.TimeEdits().RemoveInvalidNotes();
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    if (!notes.EventAt(i).IsDeleted()) notes.EventAt(i).flags &= ~PhraseNoteEvent::kImported;
  notes.Levels().ResetExpression();
  notes.Selection().ClearGeneratedMarks();
  len = notes.Length();
  phrase_def.length = notes.Length();
  resized_len = 0;
  cached_len = 0;

  for (auto& v : variations) {
    if (v->name != PString("Transpose")) continue;
    v->Run(this, nullptr);
    break;
  }
  if (variation_transpose != 0) {
    // The variation's shift becomes part of the notes: sounding pitches
    // and absolute notes move, held to the MIDI range.
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      PhraseNoteEvent& e = notes.EventAt(i);
      if (e.IsDeleted()) continue;
      // With a shift of 12, pitch 60 becomes 72 and pitch 120 stops at 127. Notes that are not
      // absolute keep their index, since it is not a pitch to move.
      e.note_rendered =
          int16_t(std::clamp<int32_t>(e.note_rendered + variation_transpose, 0, kHighestMidi));
      if (e.flags & PhraseNoteEvent::kAbsolute)
        e.note_index =
            int8_t(std::clamp<int32_t>(e.note_index + variation_transpose, 0, kHighestMidi));
    }
    variation_transpose = 0;
  }
  ClearVariations();
  regen_settings = 0;

  bool absolute = false;
  // A single live absolute note is enough to drop the transpose of the whole phrase.
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    if (!notes.EventAt(i).IsDeleted() && (notes.EventAt(i).flags & PhraseNoteEvent::kAbsolute))
      absolute = true;
  if (absolute) {
    transpose = 0;
    MarkTrack();
  }

  // Trimming 256 of 1024 ticks erases the notes there, moves the rest back by 256 and leaves a
  // length of 768. The position advances by the same 256, so the remaining notes keep their place
  // on the track.
  const int32_t h = trim_start;
  if (h > 0) {
    notes.TimeEdits().EraseRange(0, h, false, false);
    notes.TimeEdits().ShiftEvents(0, -h);
    phrase_def.length -= h;
    len -= h;
    notes.SetLength(phrase_def.length);
    pos += h;
    trim_start = 0;
  }
  note_offset = 0;
}
