#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseNoteList;
class PhraseProcessor;
struct RandomState;
struct VariationRange;

// "Make Monophonic": of notes starting together one stays (the lowest,
// the highest or a random one, repeatable until the seeds change), and
// every kept note ends where the next one starts.
void DescribeMakeMonophonic(PhraseProcessor* processor);
void ApplyMakeMonophonic(PhraseProcessor* processor, PhraseInstance* instance,
                         HarmonyContext* context);
void ApplyMakeMonophonicToRange(PhraseProcessor* processor, VariationRange* range,
                                HarmonyContext* context);

enum MonophonicChoice : int32_t { kKeepLowest = 0, kKeepHighest = 1, kKeepRandom = 2 };
constexpr int32_t kNoMonophonicLimit = -256;
constexpr int32_t kMakeMonophonicKindFlags = 0x1;
