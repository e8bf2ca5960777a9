#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/Random.h"

class HarmonyContext;
class NoteList;
class PhraseInstance;
class PhraseProcessor;

// Rhythm generators that pick positions at random under musical weights.
// "Generic Rhythm" and "Probabilistic Rhythm" read the beat count of the
// context's time signature (4 without one).
void DescribeGenericRhythm(PhraseProcessor* processor);
void DescribeProbabilisticRhythm(PhraseProcessor* processor);
void DescribeRetroRhythm(PhraseProcessor* processor);
void DescribeSmoothRhythm(PhraseProcessor* processor);

void GenerateGenericRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                           HarmonyContext* context);
void GenerateProbabilisticRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                                 HarmonyContext* context);
void GenerateRetroRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                         HarmonyContext* context);
void GenerateSmoothRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                          HarmonyContext* context);

// The probabilistic core for the melody engine, on a plain note list whose
// length is already set (nothing happens at 0); the seeds are those of the
// processor's parameter 2. `division` indexes 1/16 .. 8/4, `weight` is the
// share of the expected pattern (capped at 0.96), `stress` counts from 1
// (Strong, Strong+Medium, Strong+Medium+Weak, Medium+Weak). The events are
// replaced: velocity is the accent code (-1, -2, -3), id the order of
// choice from 1; then sorted and made legato.
void BuildProbabilisticRhythm(PhraseProcessor* processor, NoteList* list, int32_t beats,
                              int32_t count, int32_t division, float weight, int32_t stress);

// The two steps of "Generic Rhythm". Place: n positions on the finest grid
// that the density needs and `mode` allows (bit 0 eighths, 1 sixteenths,
// 2 thirty-seconds, 0x100 the first cell wins), sorted. Stress: the level
// of each position for the stress choice counted from 1.
std::vector<int32_t> GenericRhythmPlace(int32_t n, int32_t beats, int32_t bar_beats,
                                        int32_t mode, RandomState* state);
uint8_t GenericRhythmStress(int32_t position, int32_t choice);

// Beat weight of cell i of a probabilistic division index for a bar of
// `beats` beats.
float BeatWeight(int32_t beats, int32_t division, int32_t i);
