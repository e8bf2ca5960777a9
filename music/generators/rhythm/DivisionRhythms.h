#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// The rhythm generators that place events on fixed grids of straight or
// triplet divisions of the beat. Each describe function fills a fresh
// descriptor (name, kind, parameters, run function); each run function
// rewrites the rhythm notes of the instance. Only "Simple Divisions" reads
// the context (its time signature, for the bar divisions; 4/4 without one).
void DescribeSchillingerInterference(PhraseProcessor* processor);
void DescribePolyrhythm(PhraseProcessor* processor);
void DescribeSimpleDivisions(PhraseProcessor* processor);
void DescribeToggleDivisions(PhraseProcessor* processor);
void DescribeEuclideanRhythm(PhraseProcessor* processor);

void GenerateSchillingerInterference(PhraseProcessor* processor, PhraseInstance* instance,
                                     HarmonyContext* context);
void GeneratePolyrhythm(PhraseProcessor* processor, PhraseInstance* instance,
                        HarmonyContext* context);
void GenerateSimpleDivisions(PhraseProcessor* processor, PhraseInstance* instance,
                             HarmonyContext* context);
void GenerateToggleDivisions(PhraseProcessor* processor, PhraseInstance* instance,
                             HarmonyContext* context);
// Safe on several threads at once: every run builds its pulses in a
// workspace of its own.
void GenerateEuclideanRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                             HarmonyContext* context);

// Bjorklund's construction of `pulses` pulses spread over `steps` cells
// (steps held to 1..kEuclidMaxCells, pulses to 1..steps).
constexpr int32_t kEuclidMaxCells = 128;
constexpr int8_t kEuclidRest = 1;
constexpr int8_t kEuclidPulse = 2;
struct EuclidWorkspace {
  int8_t cells[kEuclidMaxCells];
  int32_t cell_count = 0;
  int32_t counts[kEuclidMaxCells + 2];
  int32_t remainders[kEuclidMaxCells + 2];
};
void EuclidSetup(EuclidWorkspace* w, int32_t steps, int32_t pulses);
void EuclidBuild(EuclidWorkspace* w, int32_t level);

// The "Simple Divisions" default division (1/4) and the bar divisions'
// first option.
constexpr float kSimpleDivisionsDefault = 6.0f;
