#pragma once

#include <cstdint>

#include "music/phrases/notes/PhraseNoteEvent.h"

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Dyads Run Generator": one note per rhythm note walking the scale up or
// down from middle C, doubled a fixed number of steps above and in lower
// octaves up to the polyphony.
void DescribeDyadsRunGenerator(PhraseProcessor* processor);
void GenerateDyadsRun(PhraseProcessor* processor, PhraseInstance* instance,
                      HarmonyContext* context);
// "Piano Run Generator": chord-note figures from a built-in table per
// technique, one group per rhythm note, climbing or falling an octave per
// pass through the table and turning after a number of groups.
void DescribePianoRunGenerator(PhraseProcessor* processor);
void GeneratePianoRun(PhraseProcessor* processor, PhraseInstance* instance,
                      HarmonyContext* context);
// "Strings Staccato Generator": up to 12 string voices, each repeating a
// short pattern drawn from the patterns of the chosen density over the
// whole phrase; it reads no rhythm.
void DescribeStringsStaccatoGenerator(PhraseProcessor* processor);
void GenerateStringsStaccato(PhraseProcessor* processor, PhraseInstance* instance,
                             HarmonyContext* context);

// A scale step with its semitone offset.
constexpr uint32_t kDyadsNoteFlags = PhraseNoteEvent::kScaleNote | PhraseNoteEvent::kSemitoneOffset;
constexpr int32_t kDyadsMinVoices = 2;
constexpr int32_t kDyadsMaxVoices = 12;
constexpr int32_t kDyadsOctaveInterval = 5;

// A generated chord note moved by steps.
constexpr uint32_t kPianoRunNoteFlags =
    PhraseNoteEvent::kGenerated | PhraseNoteEvent::kStepOffset | PhraseNoteEvent::kChordNote;
constexpr int32_t kPianoRunTechniques = 6;
// The motions, as the "direction" options number them.
constexpr int32_t kRunUp = 0;
constexpr int32_t kRunDown = 1;
constexpr int32_t kRunUpDown = 2;
constexpr int32_t kRunDownUp = 3;
constexpr int32_t kRunUpDownRepeated = 4;
constexpr int32_t kRunDownUpRepeated = 5;
constexpr int32_t kMaxRunMotion = 40;

// Chord notes counted from the top.
constexpr uint32_t kStaccatoNoteFlags =
    PhraseNoteEvent::kCountedFromTop | PhraseNoteEvent::kChordNote;
constexpr uint8_t kStaccatoLevel = 95;
constexpr int32_t kStaccatoMinVoices = 3;
constexpr int32_t kStaccatoMaxVoices = 12;
constexpr int32_t kStaccatoPatterns = 24;
constexpr int32_t kStaccatoDensities = 6;
constexpr int32_t kStaccatoHigh = 5;
