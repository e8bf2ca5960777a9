#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;
struct VariationRange;

// Variations that change when notes start and how long they last. Each
// pair of run entries works on one placed phrase's rendered notes and on
// the notes of a track range's walk; the describe functions install both.

// "Staccato-Legato": one slider, -100 (every note a sixteenth) to 110.
// Legato stretches a note toward the next one; above 100 in phrase mode
// it adds up to a sixteenth past the note's own length.
void DescribeStaccatoLegato(PhraseProcessor* processor);
PhraseProcessor* NewStaccatoLegatoVariation();
void ApplyStaccatoLegato(PhraseProcessor* processor, PhraseInstance* instance,
                         HarmonyContext* context);
void ApplyStaccatoLegatoToRange(PhraseProcessor* processor, VariationRange* range,
                                HarmonyContext* context);

// "Rests": erases a rest of `length` eighths of a beat, `start` eighths
// after the phrase position (phrase mode) or after each bar's start (track
// mode, bars from the harmony's time signature and origin; 4/4 from 0
// without one). With "restart" a note reaching past the rest sounds on
// after it.
void DescribeRests(PhraseProcessor* processor);
void ApplyRests(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);
void ApplyRestsToRange(PhraseProcessor* processor, VariationRange* range, HarmonyContext* context);
// The bar length the track mode steps by: beats x the unit's ticks for
// units 1, 2, 4, 8 and 16 and 1 to 16 beats, else one quarter note.
int32_t RestBarLength(int32_t beats, int32_t unit);

// "Adjust Note Lengths": sustain each note until the same note sounds
// again (optionally capped), or give every note one length. The mode is
// read once per run.
void DescribeAdjustNoteLengths(PhraseProcessor* processor);
void ApplyAdjustNoteLengths(PhraseProcessor* processor, PhraseInstance* instance,
                            HarmonyContext* context);
void ApplyAdjustNoteLengthsToRange(PhraseProcessor* processor, VariationRange* range,
                                   HarmonyContext* context);
// The smallest distance between the starts of consecutive notes that do
// not start together (pairs beginning before 0 do not count); 10000000
// without such a pair.
class PhraseNoteList;
int32_t ShortestOnsetInterval(const PhraseNoteList& notes);

// "Simplify Phrase" (phrase mode; a track stays as it is): each step
// removes the onset that matters least (short, off the beat, plain notes)
// and may lengthen the notes ending where it was.
void DescribeSimplifyPhrase(PhraseProcessor* processor);
void ApplySimplifyPhrase(PhraseProcessor* processor, PhraseInstance* instance,
                         HarmonyContext* context);
void ApplySimplifyPhraseToRange(PhraseProcessor* processor, VariationRange* range,
                                HarmonyContext* context);

// "Adjust Note Lengths v2": a mode (equal lengths, by percentage, by
// offset) read once per run and a 0..1 amount read per note; never
// shorter than kShortestAdjustedLength.
void DescribeAdjustNoteLengthsV2(PhraseProcessor* processor);
void ApplyAdjustNoteLengthsV2(PhraseProcessor* processor, PhraseInstance* instance,
                              HarmonyContext* context);
void ApplyAdjustNoteLengthsV2ToRange(PhraseProcessor* processor, VariationRange* range,
                                     HarmonyContext* context);
constexpr int32_t kShortestAdjustedLength = 16;

// "Swing": delays the second and fourth of every four divisions (the
// second of every three for triplets) by up to half a division.
void DescribeSwing(PhraseProcessor* processor);
PhraseProcessor* NewSwingVariation();
void ApplySwing(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);
void ApplySwingToRange(PhraseProcessor* processor, VariationRange* range, HarmonyContext* context);
// How far a note whose nominal track tick is `tick` moves for the
// division choice and the amount (-100..100); 0 for notes off the beat
// that swings.
int32_t SwingDelay(int64_t tick, int32_t division, float amount);

constexpr int32_t kTimingKindFlags = 0x1;
