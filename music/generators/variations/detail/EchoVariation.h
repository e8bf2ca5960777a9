#pragma once

#include <cstdint>
#include <vector>

class HarmonyContext;
class PhraseInstance;
class PhraseNoteList;
class PhraseProcessor;
struct PhraseNoteEvent;
struct VariationRange;

// "MIDI Echo": repeats every note a number of times at a fixed delay with
// decaying loudness, every other echo optionally swung later.
void DescribeMidiEcho(PhraseProcessor* processor);
void ApplyMidiEcho(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);
void ApplyMidiEchoToRange(PhraseProcessor* processor, VariationRange* range,
                          HarmonyContext* context);
// The delay in ticks of a "Delay" choice; the slider's beats for "Use
// Slider:", 0 for anything else.
int32_t EchoDelay(int32_t option, float slider_beats);
constexpr int32_t kMidiEchoKindFlags = 0x1;
constexpr int32_t kEchoUseSlider = 12;
constexpr int32_t kMaxEchoRepeats = 16;
// An echo this close after the start of the same note sounding is dropped.
constexpr int32_t kEchoMinimumDistance = 32;

// The list PhraseNoteList::InsertTrimmingSame(event, minimum_head) leaves
// for each event in turn, built in one pass over same-note buckets and one
// sorted merge, so that thousands of echoes do not shift the list each.
// A list out of start order (or holding deleted slots) takes the events one
// by one.
void InsertAllTrimmingSame(PhraseNoteList& notes, const std::vector<PhraseNoteEvent>& events,
                           int32_t minimum_head);
