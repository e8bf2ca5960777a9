#pragma once

#include <cstdint>
#include <vector>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;
struct VariationRange;

// Variations that thicken a line into chords by adding notes. The added
// notes are designations for pitch resolution; their rendered pitches are
// moved too, so the result sounds before the next resolution.

// "Add Interval" (phrase list only): each note gains a copy a number of
// scale steps above or below; a polyphony above 2 adds lower octaves,
// alternating the interval note and the note itself.
void DescribeAddInterval(PhraseProcessor* processor);
void ApplyAddInterval(PhraseProcessor* processor, PhraseInstance* instance,
                      HarmonyContext* context);
// The step distance of an "Interval" choice (1..7 above for 0..6, 1..7
// below for 7..13); an octave counts the scale's notes when known.
int32_t IntervalSteps(int32_t choice, int32_t scale_notes);

// "Add Chord Notes" (phrase list only): each note gains the first, second
// or third chord note above or below its pitch (in the chord at the note
// and the scale at the phrase position); a polyphony above 2 adds lower
// octaves. Stops at the first note with no such chord note.
void DescribeAddChordNotes(PhraseProcessor* processor);
void ApplyAddChordNotes(PhraseProcessor* processor, PhraseInstance* instance,
                        HarmonyContext* context);
// Chord notes away for a choice: 1..3 above for 0..2, 1..3 below for 3..5.
int32_t ChordNoteSteps(int32_t choice);

// "Spread Out Chord Notes": every chord note whose index has a group in
// the chosen scheme becomes one copy per octave offset of the group.
void DescribeSpreadOutChordNotes(PhraseProcessor* processor);
void ApplySpreadOutChordNotes(PhraseProcessor* processor, PhraseInstance* instance,
                              HarmonyContext* context);
void ApplySpreadOutChordNotesToRange(PhraseProcessor* processor, VariationRange* range,
                                     HarmonyContext* context);
// "[0,-1;1;0]": groups of octave offsets for chord note 0, 1, 2, ...
// separated by ";", offsets by ",", read by the voicing spec's encoder (a
// leading "[" dropped, "]" ends the scheme); what does not fit its 64
// bytes is left out.
std::vector<std::vector<int8_t>> SpreadSchemeGroups(const char* text);
constexpr int32_t kSpreadSchemeCount = 8;
// The scheme text of option 1..8; scheme 1 for any other option.
const char* SpreadScheme(int32_t option);

constexpr int32_t kAddIntervalKindFlags = 0x2040;
constexpr int32_t kSpreadOutKindFlags = 0x2041;
constexpr int32_t kAddChordNotesKindFlags = 0x2040;
