#pragma once

#include <cstdint>

#include "framework/support/TArray.h"

class PhraseProcessor;
struct RandomState;

// Sets the parameters of a rhythm generator so that it makes at least
// `count` notes in `length` ticks with as few extra as possible. Some
// generators are worked out, the others tried out: a fresh generator of
// the name runs on a scratch phrase in the default harmony. Nothing for a
// null descriptor, "Manual Editing", a name not handled, or no length.
void FitRhythmToNoteCount(PhraseProcessor* processor, int32_t length, int32_t count);
// The count scaled from `length` (at least 256) to `target` ticks, which
// are fitted and become the working length; target 0 fits `length`.
void FitRhythmToNoteCountScaled(PhraseProcessor* processor, int32_t length, int32_t count,
                                int32_t target);

// Small float lists for random choices.
TArray<float> MakeValueList5(float a, float b, float c, float d, float e);
// One element: uniform from the state when given, else from the global
// generator in steps of 2^-15; the last one above 0.999.
float PickRandomValue(const TArray<float>& list, RandomState* state);
