/*
 * Turns selection text into note designations through a parser installed at run time, with
 * fallbacks for a parser, text or chord that yields nothing.
 */
#include "music/generators/pattern/NoteSelection.h"

#include <atomic>

#include "music/library/chords/Chord.h"
#include "music/phrases/harmony/HarmonyContext.h"

namespace {
std::atomic<NoteSelectionParser> installed{nullptr};
}  // namespace

void SetNoteSelectionParser(NoteSelectionParser parser) { installed.store(parser); }

void ParseNoteSelection(PhraseNoteArray& out, const PString& text) {
  // Loaded once, so the pointer tested is the one called even if another thread installs a
  // different parser in between.
  const NoteSelectionParser parser = installed.load();
  if (parser != nullptr) {
    parser(out, text);
    return;
  }
  FreePhraseNoteArray(out);
}

int32_t ChordSizeAt(HarmonyContext* context, int32_t tick) {
  const Chord* chord = context != nullptr ? context->GetChordAt(tick) : nullptr;
  if (chord == nullptr) return kDefaultChordSize;
  return chord->rendered_count > 0 ? chord->rendered_count
         : chord->note_count > 0   ? chord->note_count
                                   : kDefaultChordSize;
}

void ParseSelectionOrFirstChordNote(PhraseNoteArray& out, const PString& text) {
  ParseNoteSelection(out, text);
  if (out.CountItems() > 0) return;
  PhraseNoteEvent first;
  first.flags = kFirstChordNoteFlags;
  AppendPhraseNote(out, first);
}

// Start, length and level of `note` are left alone, so a rhythm note can take a pitch and keep its
// timing.
void AssignDesignation(PhraseNoteEvent& note, const PhraseNoteEvent& entry, uint32_t add_flags) {
  note.flags = entry.flags | add_flags;
  note.note_index = entry.note_index;
  note.steps = entry.steps;
  note.semitones = entry.semitones;
  note.octave = entry.octave;
}
