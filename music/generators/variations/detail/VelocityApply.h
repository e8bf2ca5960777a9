#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;
struct VariationRange;

// The run entries of the loudness variations: the first of each pair works
// on one placed phrase's rendered notes, the second on the notes of a track
// range's walk. The describe functions install them.
void ApplyExpression(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);
void ApplyExpressionToRange(PhraseProcessor* processor, VariationRange* range,
                            HarmonyContext* context);
void ApplyVelocityGenerator(PhraseProcessor* processor, PhraseInstance* instance,
                            HarmonyContext* context);
void ApplyVelocityGeneratorToRange(PhraseProcessor* processor, VariationRange* range,
                                   HarmonyContext* context);
void ApplyVelocity(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);
void ApplyVelocityToRange(PhraseProcessor* processor, VariationRange* range,
                          HarmonyContext* context);
void ApplyVelocityRange(PhraseProcessor* processor, PhraseInstance* instance,
                        HarmonyContext* context);
void ApplyVelocityRangeToRange(PhraseProcessor* processor, VariationRange* range,
                               HarmonyContext* context);
void ApplyAccents(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);
void ApplyAccentsToRange(PhraseProcessor* processor, VariationRange* range,
                         HarmonyContext* context);
// Audio playback reads the gain; the notes stay as they are.
void ApplyAudioGain(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);

// The song length a track-mode "Velocity Generator" spans: that of the
// composition owning the track of the range's first phrase, or 4096 ticks
// when there is no such phrase, track or composition.
constexpr int32_t kNoSongLength = 4096;
int32_t RangeSongLength(const VariationRange& range);
