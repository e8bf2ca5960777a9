#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;
struct VariationRange;

// "Join Notes": a note and a later same note that starts where it ends
// (within kJoinTolerance) become one note. On a track the join may also
// reach across the border of two phrases that follow each other, so that
// a chord note held over a chord change sounds once. The chord track of a
// composition carries it with both switches on.
void DescribeJoinNotes(PhraseProcessor* processor);
void ApplyJoinNotes(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);
void ApplyJoinNotesToRange(PhraseProcessor* processor, VariationRange* range,
                           HarmonyContext* context);

constexpr int32_t kJoinNotesKindFlags = 0x2001;
constexpr int32_t kJoinTolerance = 32;
