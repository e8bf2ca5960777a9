// Fitting a placed phrase to its notes.
#include <cstdio>

#include "music/notes/TimeSignature.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"

namespace {
// Brings a phrase's length and its notes into agreement, and prints its state for debugging.
// TrimToNotes changes the phrase to suit its edited notes, working in whole quarters, while
// ClipDefinitionNotes cuts the definition's notes to suit the phrase.
constexpr int32_t kQuarter = 256;
}  // namespace

void PhraseInstance::TrimToNotes(bool keep_start, bool only_extend) {
  int32_t first_index = -1;
  int32_t last_index = -1;
  edited_notes.Queries().FindFirstAndLast(&first_index, &last_index);
  // Without a first and last note there is nothing to fit, and the phrase stays unchanged.
  if (first_index < 0 || last_index < 0) return;
  const int32_t first = edited_notes.EventAt(first_index).start;
  const int64_t end = edited_notes.EventAt(last_index).End();
  if (keep_start) {
    if (only_extend) {
      // With the first note at 100 and a length of 1000, 1000 - 0 snaps up to 1024 and the list
      // grows; a smaller result is ignored.
      const int32_t grown =
          SnapTickUp(edited_notes.Length() - SnapTickDown(first, kQuarter), kQuarter);
      if (grown > edited_notes.Length()) edited_notes.SetLength(grown);
    }
    len = edited_notes.Length();
    phrase_def.length = edited_notes.Length();
  } else {
    // Notes from 300 to 900 move back by 256 and the length becomes 644 snapped up to 768. Adding
    // 256 to the position keeps them sounding at the same time.
    const int32_t m = SnapTickDown(first, kQuarter);
    edited_notes.TimeEdits().ShiftEvents(0, -m);
    const int32_t length = SnapTickUp(int32_t(end - m), kQuarter);
    len = length;
    phrase_def.length = length;
    edited_notes.SetLength(length);
    pos += m;
  }
  cached_len = 0;
}

bool PhraseInstance::ClipDefinitionNotes() {
  if (phrase_def.flags & PhraseDef::kGenerated) return false;
  bool changed = false;
  PhraseNoteList& notes = phrase_def.notes;
  if (phrase_def.length > 0) len = phrase_def.length;
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    PhraseNoteEvent& e = notes.EventAt(i);
    if (e.start < 0) {
      // Only the part before zero is lost: start -50 with length 200 becomes start 0 with length
      // 150.
      e.length += e.start;
      e.start = 0;
      changed = true;
      if (e.length < 1) {
        notes.MarkDeleted(i);
        continue;
      }
    }
    // In a phrase of 1024 ticks, a note at 1000 lasting 100 is shortened to 24; one starting at
    // 1024 or later is deleted.
    if (e.End() > len) {
      changed = true;
      if (e.start < len) {
        e.length = len - e.start;
      } else {
        notes.MarkDeleted(i);
      }
    }
  }
  // Deleted notes are purged after the loop so that the indices stay valid during it.
  notes.PurgeDeleted();
  return changed;
}

PString PhraseInstance::Dump() {
  char line[256];
  const int32_t length = GetLength();
  snprintf(line, sizeof line,
           "PhraseInstance[%p] : ID=%d  track=%p (id=%d)   ghostof=%p\n"
           "   pos=0x%X  len=0x%X  resizedlen=0x%X\n",
           static_cast<void*>(this), id, static_cast<void*>(track),
           track != nullptr ? track->GetId() : 0, static_cast<void*>(ghost_of), uint32_t(pos),
           uint32_t(length), uint32_t(GetEffectiveLength()));
  return PString(line);
}
