#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseNoteList;
class PhraseProcessor;

// "Modern Rhythm Patterns" chains figures drawn from a catalogue into a
// one- or two-bar cycle repeated over the phrase; "Modern Irregular
// Rhythm" strings note lengths drawn from multiples of a base division,
// optionally with one long note, and then shapes the lengths.
void DescribeModernRhythmPatterns(PhraseProcessor* processor);
void GenerateModernRhythmPatterns(PhraseProcessor* processor, PhraseInstance* instance,
                                  HarmonyContext* context);
void DescribeModernIrregularRhythm(PhraseProcessor* processor);
void GenerateModernIrregularRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                                   HarmonyContext* context);

// The figure catalogues: "o" a sixteenth note, "O"/"Q" an eighth note (96
// ticks sounding), "." a sixteenth rest, "-" an eighth rest.
constexpr int32_t kSixteenthFigureCount = 21;
constexpr int32_t kEighthFigureCount = 28;
extern const char* const kSixteenthFigures[kSixteenthFigureCount];
extern const char* const kEighthFigures[kEighthFigureCount];

// Appends the notes of one figure from *position on, stopping where the
// cycle is full. Returns false once it is.
bool LayRhythmFigure(const char* figure, int32_t* position, int32_t cycle,
                     PhraseNoteList* rhythm);
