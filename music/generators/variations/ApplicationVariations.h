#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseNoteList;
class PhraseProcessor;

// Variations that impose material kept in their own processor on a phrase:
// a rhythm pattern (own notes) for "Apply Rhythm" and "Rhythm Mapper", a
// melody phrase (own definition) for "Apply Melody" and "Apply Shape".
// Phrase mode only: none of them may run in a track's chain.

// "Apply Rhythm": the notes (optionally joined first) are cut along the
// pattern repeated over the phrase; notes the pattern does not start on
// are removed or kept whole; optionally every piece lasts to the next.
void DescribeApplyRhythm(PhraseProcessor* processor);
void ApplyRhythm(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);

// "Rhythm Mapper" (the variation; the generator of the same name is a
// different processor): the phrase's onsets one by one onto the pattern's
// events, or cut along the pattern like "Apply Rhythm".
void DescribeRhythmMapperVariation(PhraseProcessor* processor);
void ApplyRhythmMapperVariation(PhraseProcessor* processor, PhraseInstance* instance,
                                HarmonyContext* context);

// "Apply Melody": at every melody note the closest phrase note (or all
// notes starting there) moves to the melody's pitch.
void DescribeApplyMelody(PhraseProcessor* processor);
void ApplyMelody(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);

// "Apply Shape": the phrase keeps its rhythm and takes the melody's contour.
void DescribeApplyShape(PhraseProcessor* processor);
void ApplyShape(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);

// A new rhythm pattern for "Apply Rhythm" or "Rhythm Mapper": the notes
// become the own notes and the name the drop target's caption.
void SetRhythmPattern(PhraseProcessor* processor, const PhraseNoteList& notes, const char* name);

constexpr int32_t kApplicationKindFlags = 0x2000;
// The default pattern: eighth notes over one 4/4 bar.
constexpr int32_t kPatternBeats = 4;
constexpr int32_t kPatternStep = 128;
constexpr int32_t kPatternNote = 60;
// Notes starting this close count as one onset of "Rhythm Mapper".
constexpr int32_t kMapperTolerance = 16;
