#pragma once

#include "framework/support/PString.h"
#include "music/phrases/notes/PhraseNoteEvent.h"

class HarmonyContext;

// The note selections of the pattern generators ("#1,#2,#3", "B,B+IV")
// are parsed by the phrase library's designation-list parser, which is
// installed here at start-up. Without one, every selection is empty: the
// generators then write what they write for an empty selection.
using NoteSelectionParser = void (*)(PhraseNoteArray& out, const PString& text);
void SetNoteSelectionParser(NoteSelectionParser parser);
// Replaces `out` with one entry per item of the text.
void ParseNoteSelection(PhraseNoteArray& out, const PString& text);

// The size of the chord in effect at the tick: its rendered notes, else its
// notes, else 3 (also without a context).
constexpr int32_t kDefaultChordSize = 3;
int32_t ChordSizeAt(HarmonyContext* context, int32_t tick);

// A selection as the generators that index it need it: never empty, the
// first chord note (counted from the top, as the phrase library's parser
// makes it) when the text yields nothing.
void ParseSelectionOrFirstChordNote(PhraseNoteArray& out, const PString& text);
constexpr uint32_t kFirstChordNoteFlags =
    PhraseNoteEvent::kCountedFromTop | PhraseNoteEvent::kChordNote;
// The note takes the entry's designation (note index, steps, semitones,
// octave) and its flags with `add_flags`.
void AssignDesignation(PhraseNoteEvent& note, const PhraseNoteEvent& entry, uint32_t add_flags);
