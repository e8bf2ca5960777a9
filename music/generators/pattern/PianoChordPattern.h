#pragma once

#include <cstdint>

#include "music/phrases/notes/PhraseNoteEvent.h"

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Piano Chord Pattern Generator": a right hand of block chords or one of
// 29 arpeggio figures over a voicing chosen by the bass position, with
// 7th to 13th placed where asked, and a left hand under chosen chord tones,
// on every Nth rhythm note or as a one-bar bass figure.
void DescribePianoChordPatternGenerator(PhraseProcessor* processor);
void GeneratePianoChordPattern(PhraseProcessor* processor, PhraseInstance* instance,
                               HarmonyContext* context);

// The pattern code's hands; an odd code was never set and means both.
constexpr int32_t kPianoRightHand = 0x100;
constexpr int32_t kPianoBass = 0x80;
constexpr int32_t kPianoBothHands = kPianoRightHand | kPianoBass;
constexpr int32_t kPianoFigures = 29;
// A chord tone the chord may lack, a bass note and a chord note, all
// generated.
constexpr uint32_t kPianoToneFlags = 0x901;
constexpr uint32_t kPianoBassFlags = 0x880;
constexpr uint32_t kPianoChordFlags = 0x801;

// An event of the bar figures: no longer than what is left of the bar
// after its start.
PhraseNoteEvent MakeBassNote(int32_t bar_left, int32_t start, int32_t length, uint32_t flags,
                             int8_t note_index, uint8_t level, int8_t octave, int8_t semitones);
