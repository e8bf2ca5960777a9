#pragma once

#include "framework/support/PString.h"
#include "music/phrases/PhraseNoteEvent.h"

// The note selections of the pattern generators ("#1,#2,#3", "B,B+IV")
// are parsed by the phrase library's designation-list parser, which is
// installed here at start-up. Without one, every selection is empty: the
// generators then write what they write for an empty selection.
using NoteSelectionParser = void (*)(PhraseNoteArray& out, const PString& text);
void SetNoteSelectionParser(NoteSelectionParser parser);
// Replaces `out` with one entry per item of the text.
void ParseNoteSelection(PhraseNoteArray& out, const PString& text);
