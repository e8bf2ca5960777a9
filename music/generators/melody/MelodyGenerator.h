#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/Random.h"
#include "music/phrases/processors/PhraseProcessor.h"

class Chord;
class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;
class Scale;
struct MelodyNoteCandidates;

// "Melody Generator": a monophonic melody on the rhythm notes that follows
// the scale and the chords at each note. Each note gets a candidate record
// (exact pitches or pitch classes) from the first-, last- and second-last
// note rules, the climax and the harmony mode; a backtracking search picks
// the pitches, written back as scale steps (or as chord notes with the
// conversion option).
void DescribeMelodyGenerator(PhraseProcessor* processor);
void GenerateMelody(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);

// Parameter indexes.
enum MelodyParam : int32_t {
  kMelodyMode = 0,
  kMelodyOptions = 1,
  kMelodyMotion = 2,
  kMelodyFirstNote = 3,
  kMelodyLastNote = 4,
  kMelodySecondLast = 5,
  kMelodyClimax = 6,
  kMelodyAfterLeap = 7,
  kMelodyStepLeap = 8,
  kMelodyRepetition = 9,
  kMelodyRange = 10,
  kMelodyExpected = 11,
  kMelodyParamCount = 12,
};

// Bits of "meloptions".
constexpr int32_t kMelodyLegacySecondLast = 0x1;
constexpr int32_t kMelodyConvertToChordForm = 0x100;
constexpr int32_t kMelodyAllowSecond = 0x2000;
constexpr int32_t kMelodyAllowSeventh = 0x4000;
// Every interval up and down allowed.
constexpr int32_t kMelodyAllMotion = 0x3FE3FE;
constexpr int32_t kMelodyKindFlags =
    PhraseProcessor::kKindMelodic | PhraseProcessor::kKindFollowsHarmony |
    PhraseProcessor::kKindKeepsHistory | PhraseProcessor::kKindGhostsOwnNotes;

// "noterange" (C0..C7, default 43..65 with the editor's third value 6),
// shared by the melody generators; read as its two constant values held to
// MIDI notes and put in order, so fitting a pitch takes a few octave steps.
void AddMelodyNoteRange(PhraseProcessor* processor);
void ReadMelodyNoteRange(const PhraseProcessor* processor, int32_t index, int32_t* low,
                         int32_t* high);

// The interval lists of an allowed-motion value: up mask = A >> 1, down
// mask = A >> 13, bit k naming 1, 2, 3, 4, 5, 7, 8, 9 or 12 semitones.
void MelodyIntervals(int32_t allowed, std::vector<int32_t>* up, std::vector<int32_t>* down);

// The first of p, p+1, p-1, ..., p+6, p-6 in the scale; p when none is.
int32_t SnapToScale(int32_t pitch, const Scale& scale);
// The note near a bar line of the signature (from its start to 32 ticks
// after it, or from 32 ticks before its end on).
bool NearBarLine(const HarmonyContext& context, int32_t tick);
// Mode 2's on-beat window: in a four-beat bar, from 480 ticks after the
// bar start to half a bar + 32 ticks after it.
bool InMiddleBeat(const HarmonyContext& context, int32_t tick);
// The index of the climax note among `starts` (relative to the phrase),
// `strong` telling which notes are strong.
int32_t FindClimaxNote(const std::vector<int32_t>& starts, const std::vector<uint8_t>& strong,
                       int32_t phrase_length);
