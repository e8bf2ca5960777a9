#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Modern Chord Pattern Generator": long rhythm notes carry chords of the
// chosen tones (together or one at a time), short ones a bass note in one
// or more lower octaves; lengths follow the rhythm, run to the next event
// of their kind (optionally a sixteenth shorter) or are a sixteenth.
void DescribeModernChordPatternGenerator(PhraseProcessor* processor);
void GenerateModernChordPattern(PhraseProcessor* processor, PhraseInstance* instance,
                                HarmonyContext* context);

// Placements and lengths of the chord and bass events.
constexpr int32_t kPlaceNone = 0, kPlaceAuto = 1, kPlaceAll = 2;
constexpr int32_t kLengthAsRhythm = 0, kLengthToNext = 1, kLengthToNextLess16th = 2,
                  kLength16th = 3;
// Rhythm notes this long or longer are chords under automatic placement.
constexpr int32_t kLongRhythmNote = 128;
constexpr uint32_t kModernChordFlags = 0x901;
constexpr uint32_t kModernBassFlags = 0x801;
