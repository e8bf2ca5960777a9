#pragma once

#include <cstdint>

#include "music/generators/variations/VelocityFunctions.h"

class PhraseProcessor;

// Describe functions and factories of the loudness variations every track
// starts with. A factory's processor belongs to the caller.
void DescribeExpression(PhraseProcessor* processor);
PhraseProcessor* NewExpressionVariation();
void DescribeAudioGain(PhraseProcessor* processor);
PhraseProcessor* NewAudioGainVariation();

constexpr int32_t kExpressionKindFlags = 0x400005;
constexpr int32_t kAudioGainKindFlags = 0x14;

// The "Expression" parameters' values at a tick.
ExpressionSettings ExpressionSettingsAt(const PhraseProcessor& processor, int32_t tick);
