#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;
struct PercussionLane;

// "Percussion Generator": a drum phrase from the processor's lanes, each a
// drum note (or a chord or bass note) whose hits its own rhythm generator
// places. "Phrase Morpher": the parameters of a morph between two
// neighbouring phrases; the track gives it its inputs, its run leaves the
// notes as they are.
void DescribePercussionGenerator(PhraseProcessor* processor);
void GeneratePercussion(PhraseProcessor* processor, PhraseInstance* instance,
                        HarmonyContext* context);
void RenderPercussionLane(const PercussionLane& lane, PhraseInstance* instance,
                          HarmonyContext* context);
void DescribePhraseMorpher(PhraseProcessor* processor);
void GeneratePhraseMorpher(PhraseProcessor* processor, PhraseInstance* instance,
                           HarmonyContext* context);

// Lane note codes: 0..127 a drum note, -1..-9 a chord note, -10 and below
// the bass note that many octaves (less 9) down.
constexpr int32_t kLaneLowestChordCode = -9;
constexpr uint32_t kLaneDrumFlags = 0x4800;
constexpr uint32_t kLaneChordFlags = 0x801;
constexpr uint32_t kLaneBassFlags = 0x880;
