#pragma once

#include <cstdint>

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

// Whether two events designate the same note: chord (else scale) notes
// with equal index, steps, semitones and octave; two bass notes with the
// same four bytes; two absolute notes with the same index.
bool DesignateSameNote(const PhraseNoteEvent& a, const PhraseNoteEvent& b);
// Inserts the event in start order after cutting a same note that sounds
// at its start to end there (nothing inserted, -1, when that note began
// less than `distance` before), and cutting the event where the next same
// note starts inside it. The index of the inserted event otherwise.
int32_t InsertEchoTrimmed(PhraseNoteList& notes, PhraseNoteEvent event, int32_t distance);
