#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Rhythm Mapper": the phrase the instance keeps for it (its mapper notes)
// put onto the rhythm notes, either group by group onto the rhythm events
// or cut along the rhythm keeping its length and shape.
void DescribeRhythmMapper(PhraseProcessor* processor);
void GenerateRhythmMapper(PhraseProcessor* processor, PhraseInstance* instance,
                          HarmonyContext* context);

constexpr int32_t kMapDirect = 0;
constexpr int32_t kMapPreserveShape = 1;
// Mapping options.
constexpr int32_t kMapUseRhythmLength = 1;
constexpr int32_t kMapJoinNotes = 2;
constexpr int32_t kMapRemoveOutOfRhythm = 4;
// Onsets closer than this are one rhythm event and one note group.
constexpr int32_t kMapTolerance = 16;
