#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/Random.h"

class HarmonyContext;
class NoteList;
class PhraseInstance;
class PhraseProcessor;

// Rhythms on rows of sixteenth-note cells. "Modern Rhythm" groups the
// sixteenths in threes, varies and divides the groups; "Modern Random
// Rhythm" spreads a density-given number of notes and rests over one or
// two bars and shuffles them.
void DescribeModernRhythm(PhraseProcessor* processor);
void GenerateModernRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                          HarmonyContext* context);
void DescribeModernRandomRhythm(PhraseProcessor* processor);
void GenerateModernRandomRhythm(PhraseProcessor* processor, PhraseInstance* instance,
                                HarmonyContext* context);

// The group row of "Modern Rhythm": each entry a group length in
// sixteenths. The three variations keep the row's total.
using GroupRow = std::vector<uint8_t>;
void ModernPairSplit(GroupRow& row, RandomState* state);
void ModernTripleShorten(GroupRow& row, RandomState* state);
void ModernSingleSplit(GroupRow& row, RandomState* state);

// The cell row of "Modern Random Rhythm": kRestCell, a sixteenth note or
// an eighth note (two sixteenths).
constexpr uint8_t kRestCell = 0;
constexpr uint8_t kSixteenthCell = 1;
constexpr uint8_t kEighthCell = 2;
// n notes of value v in a row of `total` sixteenths, rests spread between
// them and `shuffles` shuffle passes.
std::vector<uint8_t> ModernRandomRow(int32_t n, int32_t v, int32_t total, int32_t shuffles,
                                     RandomState* state);
// The note count for a density (0..1) and the two-bar flag.
int32_t ModernRandomCount(float density, bool complex);

// The core for the melody engine, on a plain note list whose length is set
// (nothing at 0); the seeds are those of the processor's parameter 0. A
// negative count is derived from the density. The row spans the whole
// list (at most kMaxModernCells sixteenths, repeated beyond); each note
// appends an event whose id is its cell's index + 1.
void BuildModernRandomRhythm(PhraseProcessor* processor, NoteList* list, int32_t count,
                             float density, bool complex, bool sixteenths, int32_t shuffles);
constexpr int32_t kMaxModernCells = 4096;
