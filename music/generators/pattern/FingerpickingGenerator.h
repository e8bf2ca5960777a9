#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Fingerpicking Generator": the rhythm notes become a picking figure over
// the entries of a note selection. Up to two bass entries fall on the bar
// lines (and on restart positions); the other notes follow a picking
// pattern drawn per run for the number of treble entries, whose order is
// shuffled per run. Optionally each note rings until the next note of the
// same string.
void DescribeFingerpickingGenerator(PhraseProcessor* processor);
void GenerateFingerpicking(PhraseProcessor* processor, PhraseInstance* instance,
                           HarmonyContext* context);

constexpr int32_t kMaxFingerpickingBass = 2;
constexpr int32_t kMaxPickingRetrigger = 32;
// Six strings: a pattern step plucks treble entries 0 to 5.
constexpr int32_t kPickingStrings = 6;
