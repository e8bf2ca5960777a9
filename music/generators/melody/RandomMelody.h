#pragma once

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Random Melody Generator": a random walk in scale steps over the rhythm
// notes, with repetitions, a pull back into the note range and chord notes
// at a set probability (always for long notes when asked). Notes are
// written as scale steps, so they follow the scale where the phrase lies.
void DescribeRandomMelodyGenerator(PhraseProcessor* processor);
void GenerateRandomMelody(PhraseProcessor* processor, PhraseInstance* instance,
                          HarmonyContext* context);

// Bits of "options".
constexpr int kRandomMelodyWide = 0x1;
constexpr int kRandomMelodyTonicLast = 0x2;
constexpr int kRandomMelodyLongChordNotes = 0x4;
