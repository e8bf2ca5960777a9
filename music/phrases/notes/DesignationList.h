#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "music/phrases/notes/PhraseNoteEvent.h"

class Chord;
class Scale;

// Note choices of the generators as text: items separated by ",", each a
// chord note "#n" or "(#n)", the bass "B", a scale degree in Roman
// numerals or an absolute note name ("C#4"), the first three followed by
// offsets: "+II" steps, "-1" semitones, "+1oct" octaves. Runs on the
// caller's thread.

// Replaces the events by one per item; a character that starts no item is
// skipped. A text without items gives the first chord note.
void ParseDesignationList(PhraseNoteArray& out, const PString& text);
PString FormatDesignationList(const PhraseNoteArray& events);
PString FormatDesignationItem(const PhraseNoteEvent& event);
// Drops the events marked transient, resolves each pitch (folding past
// the chord allowed for that call) and sorts by pitch, keeping the order of
// equal pitches.
void ResolveAndSortByPitch(PhraseNoteArray& events, Chord* chord, const Scale* scale);
// Removes the chord notes of index count or more, or below -count.
void RemoveChordNotesFrom(PhraseNoteArray& events, int32_t count);

constexpr uint32_t kDesignatedChordNote =
    PhraseNoteEvent::kChordNote | PhraseNoteEvent::kCountedFromTop;
constexpr uint32_t kDesignatedUnfoldedChordNote =
    kDesignatedChordNote | PhraseNoteEvent::kNoOctaveFold;
