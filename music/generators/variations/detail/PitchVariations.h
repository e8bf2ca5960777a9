#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;
struct PhraseNoteEvent;
struct VariationRange;

// Variations that change which pitches sound or which notes stay. The
// phrase-mode entries work on designations (resolved into pitches later),
// the track-mode ones on rendered pitches.

// "Transpose": semitones plus octaves. Phrase mode hands the amount to
// pitch resolution; track mode moves the rendered pitches and reports the
// amount through the processor (kKindShiftedNotes).
void DescribeTranspose(PhraseProcessor* processor);
PhraseProcessor* NewTransposeVariation();
void ApplyTranspose(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);
void ApplyTransposeToRange(PhraseProcessor* processor, VariationRange* range,
                           HarmonyContext* context);
// floor(semitones) + 12 x floor(octaves) as a signed byte (NaN counts 0).
int32_t TransposeAmount(float semitones, float octaves);

// "Limit Note Range" (track mode only): rendered pitches outside
// [low, high] are removed or moved by octaves into the range.
void DescribeLimitNoteRange(PhraseProcessor* processor);
void ApplyLimitNoteRange(PhraseProcessor* processor, PhraseInstance* instance,
                         HarmonyContext* context);
void ApplyLimitNoteRangeToRange(PhraseProcessor* processor, VariationRange* range,
                                HarmonyContext* context);
// The pitch after limiting, or kUnresolved when the note goes.
int16_t LimitPitch(int16_t pitch, int32_t low, int32_t high, bool transpose);

// "Show/Hide Non-Existent Chord Notes": sets or clears the hide flag that
// pitch resolution reads on every note.
void DescribeShowHideNonExistentChordNotes(PhraseProcessor* processor);
void ApplyShowHideNonExistentChordNotes(PhraseProcessor* processor, PhraseInstance* instance,
                                        HarmonyContext* context);
void ApplyShowHideNonExistentChordNotesToRange(PhraseProcessor* processor, VariationRange* range,
                                               HarmonyContext* context);

// "Extract Notes": only notes matching one of four note-selector codes
// stay.
void DescribeExtractNotes(PhraseProcessor* processor);
void ApplyExtractNotes(PhraseProcessor* processor, PhraseInstance* instance,
                       HarmonyContext* context);
void ApplyExtractNotesToRange(PhraseProcessor* processor, VariationRange* range,
                              HarmonyContext* context);
// Note-selector codes.
constexpr int32_t kSelectBass = 128;
constexpr int32_t kSelectScaleDegree = 130;  // + note index, to 141
constexpr int32_t kSelectChordNote = 150;    // + note index, to 159
constexpr int32_t kSelectNothing = -1;
bool NotePassesSelectors(const PhraseNoteEvent& note, const int32_t selectors[4]);

// "Extract Rhythm" (phrase mode only): one note of a chosen designation
// per onset.
void DescribeExtractRhythm(PhraseProcessor* processor);
void ApplyExtractRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                        HarmonyContext* context);

constexpr int32_t kTransposeKindFlags = 0x1;
constexpr int32_t kLimitNoteRangeKindFlags = 0x21;
constexpr int32_t kNoteSelectionKindFlags = 0x400001;
constexpr int32_t kExtractRhythmKindFlags = 0x2000;
