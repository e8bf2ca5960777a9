#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/Random.h"

class HarmonyContext;
class NoteList;
class PhraseInstance;
class PhraseProcessor;

// "Subdivision": one interval spanning the phrase, split in two a number of
// times; which interval is split next depends on the mode (0 random
// weighted by position, 1 random, 2 successive).
void DescribeSubdivision(PhraseProcessor* processor);
void GenerateSubdivision(PhraseProcessor* processor, PhraseInstance* instance,
                         HarmonyContext* context);

// The same splitting for the melody engine, parameters read at tick 0: the
// list's events become one per interval (id 1, 2, 3 ...). Nothing when the
// list's length is 0.
void BuildSubdivisionRhythm(PhraseProcessor* processor, NoteList* list);

// The interval lengths for a length, mode and number of splits (at most
// kMaxSubdivisions); an interval shorter than kMinSplittable is not split.
std::vector<int32_t> SubdivideIntervals(int32_t length, int32_t mode, int32_t splits,
                                        RandomState* state);
constexpr int32_t kMaxSubdivisions = 256;
constexpr int32_t kMinSplittable = 64;
