#pragma once

#include <cstdint>

class PhraseProcessor;

// "Probabilistic Rhythm": name, kind and its four parameters. Its run
// function is still to come; until then the descriptor generates nothing.
void DescribeProbabilisticRhythm(PhraseProcessor* processor);
constexpr int32_t kProbabilisticKind = 0x20000;
