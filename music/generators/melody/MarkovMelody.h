#pragma once

#include <cstdint>
#include <vector>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Markov Melody Generator": a melody in scale steps where each next step
// depends on the shape of the last two: rising, falling or repeated, a
// weighted class names the kind of the next move and a set of allowed
// scale-step offsets its size. The weights and offset sets can be
// randomized, reset or learnt from a dropped monophonic phrase.
void DescribeMarkovMelodyGenerator(PhraseProcessor* processor);
void GenerateMarkovMelody(PhraseProcessor* processor, PhraseInstance* instance,
                          HarmonyContext* context);

// The classes in their fixed order, named by three digits (second-last,
// last and next note drawn as heights).
enum MarkovClass : int32_t {
  kMarkov135 = 0,
  kMarkov132,
  kMarkov130,
  kMarkov536,
  kMarkov534,
  kMarkov532,
  kMarkov335,
  kMarkov331,
  kMarkov121,
  kMarkov212,
  kMarkov122,
  kMarkov211,
  kMarkov111,
  kMarkovClassCount,
};
// The first eight classes have an offset set.
constexpr int32_t kMarkovSetCount = 8;
constexpr int32_t kMarkovParamCount = 37;
constexpr int32_t kMarkovRandomizeParam = 34;
constexpr int32_t kMarkovResetParam = 35;
constexpr int32_t kMarkovLearnParam = 36;
constexpr int32_t kMarkovDefaultWeight = 20;
// Offset sets {+1, +2} and {+1, +2, +3} (or their negatives).
constexpr int32_t kMarkovDefaultSets[kMarkovSetCount] = {3, 7, 7, 7, 7, 3, 7, 7};

// Parameter indexes of a class's weight and offset set.
int32_t MarkovWeightParam(int32_t klass);
int32_t MarkovSetParam(int32_t klass);
// Whether the set of the class adds (true) or subtracts its offsets.
bool MarkovSetIsPlus(int32_t klass);
// The offsets of a set value: bit b (0..10) gives b + 1, negated for a
// minus set.
std::vector<int32_t> MarkovOffsets(int32_t set, bool plus);
