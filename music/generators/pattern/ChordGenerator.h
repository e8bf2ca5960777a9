#pragma once

#include <cstdint>

#include "music/phrases/notes/PhraseNoteEvent.h"

class HarmonyContext;
class PhraseInstance;
class PhraseNoteList;
class PhraseProcessor;

// "Chord Generator": the entries of a note selection (by default the chord
// notes) on every rhythm note, optionally with the bass note one to four
// octaves down. "Random Note Generator": one absolute note over the whole
// phrase, pitch and velocity drawn from two stored ranges.
void DescribeChordGenerator(PhraseProcessor* processor);
void GenerateChord(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);
void DescribeRandomNoteGenerator(PhraseProcessor* processor);
void GenerateRandomNote(PhraseProcessor* processor, PhraseInstance* instance,
                        HarmonyContext* context);

// The note work of "Chord Generator": `notes` becomes a list of `length`
// with, per live rhythm note, a copy of each entry and then a bass note per
// set bit of `bass_bits` (bit k: k + 1 octaves down).
void PlaceChordNotes(const PhraseNoteArray& entries, int32_t bass_bits,
                     const PhraseNoteList& rhythm, int32_t length, PhraseNoteList* notes);
constexpr uint32_t kChordBassFlags = PhraseNoteEvent::kGenerated | PhraseNoteEvent::kBassNote |
                                     PhraseNoteEvent::kSemitoneOffset;
