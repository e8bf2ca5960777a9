#pragma once

#include <cstdint>

#include "music/generators/variations/VelocityFunctions.h"
#include "music/phrases/processors/ProcessorParam.h"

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

class PhraseNoteList;

// "Velocity Generator": function, display curve, frequency, amplitude,
// phase, offset, linearity, randomness (parameters 0-7).
void DescribeVelocityGenerator(PhraseProcessor* processor);
constexpr int32_t kVelocityGeneratorKindFlags = 0x400001;
// Marks a parameter changed since the display was drawn.
constexpr int32_t kParamRedraw = ProcessorParam::kChangedSinceDrawn;
// Redraws the display curve (parameter 1) over `length` ticks, one point
// every 32 ticks, when a parameter carries kParamRedraw, and clears the
// marks. The random term draws from the process generator.
void RedrawVelocityGenerator(PhraseProcessor* processor, int32_t length);
// Phrase mode: every live note of the list gets expression 1.0 and the
// level trunc(y x 127) of the function at its start, the parameters read
// at the phrase position.
void ApplyVelocityGeneratorToNotes(PhraseProcessor* processor, PhraseNoteList* notes,
                                   int32_t phrase_pos, int32_t length);
struct VariationRange;
// Track mode: every note of the walk gets the function's level at its
// track tick as its expression, the parameters read there; the level stays.
void ApplyVelocityGeneratorToRangeNotes(PhraseProcessor* processor, VariationRange* range,
                                        int32_t length);

class HarmonyContext;

// "Velocity": one velocity, 0..127 (default 100).
void DescribeVelocity(PhraseProcessor* processor);
// "Velocity Range": a minimum and a random range for downbeats, on-beats,
// off-beats, eighths and sixteenths (parameters 2c and 2c + 1).
void DescribeVelocityRange(PhraseProcessor* processor);
// "Accents 4ths/8ths/16ths": 4th vs 8th, 8th vs 16th, 16th accents.
void DescribeAccents(PhraseProcessor* processor);
constexpr int32_t kVelocityKindFlags = 0x400001;

// Phrase mode of the three: each live note gets expression 1.0 and a level
// from its track tick (phrase position + start), the parameters read there.
void ApplyVelocityToNotes(const PhraseProcessor& processor, PhraseNoteList* notes,
                          int32_t phrase_pos);
// Draws from parameter 0's seeds, so a run repeats until they change. The
// time signature and bar origin come from the harmony (4/4 from 0 without).
void ApplyVelocityRangeToNotes(PhraseProcessor* processor, PhraseNoteList* notes,
                               int32_t phrase_pos, const HarmonyContext* harmony);
void ApplyAccentsToNotes(const PhraseProcessor& processor, PhraseNoteList* notes,
                         int32_t phrase_pos);
// "Expression" on each live note at its track tick: only the expression
// changes, the level stays.
void ApplyExpressionToNotes(const PhraseProcessor& processor, PhraseNoteList* notes,
                            int32_t phrase_pos);
