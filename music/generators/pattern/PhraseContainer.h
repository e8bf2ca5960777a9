#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Phrase Container": one to four phrases chosen from the processor's
// input list, laid end to end in an arrangement (AAAB, ABAC ...), each
// generated in the phrase's harmony. The generated sub-phrases are kept in
// the processor and generated again, not chosen again, while the seeds,
// the settings, the length and the input list stay as they were.
void DescribePhraseContainer(PhraseProcessor* processor);
void GeneratePhraseContainer(PhraseProcessor* processor, PhraseInstance* instance,
                             HarmonyContext* context);

// Containers inside containers stop here: a deeper one writes nothing.
constexpr int32_t kMaxContainerDepth = 8;
// A definition without a length fills this many ticks.
constexpr int32_t kContainerDefaultLength = 1024;
// The letters of an arrangement (0 = A); empty for a random one.
const char* ContainerArrangement(int32_t phrases, int32_t index);
