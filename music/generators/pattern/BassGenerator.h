#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/Random.h"
#include "music/phrases/notes/PhraseNoteEvent.h"

class HarmonyContext;
class PhraseInstance;
class PhraseNoteList;
class PhraseProcessor;

// "Bass Generator": a monophonic bass line on the rhythm notes that walks
// an ordered list of allowed bass notes in a global contour (up, down,
// up-down, down-up or random). With more notes than entries the longer
// notes take the new steps; with fewer, a random subset of the entries is
// used (entry 0 always kept).
void DescribeBassGenerator(PhraseProcessor* processor);
void GenerateBass(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);

enum BassMovement : int32_t {
  kBassUp = 0,
  kBassDown = 1,
  kBassUpDown = 2,
  kBassDownUp = 3,
  kBassRandom = 4,
};

// The note work: `notes` becomes the rhythm made monophonic (absolute
// middle C) and then designated from `entries`, `chord_size` having
// removed the chord notes it does not have. `instance_length` finds the
// middle note of the up-down and down-up contours.
void PlaceBassLine(PhraseNoteArray entries, int32_t chord_size, int32_t movement,
                   bool alternating, int32_t transpose, const PhraseNoteList& rhythm,
                   int32_t instance_length, RandomState* state, PhraseNoteList* notes);

// Entry numbers 0..k-1 for n > k notes, neighbouring notes sharing one
// where their lengths are lightest.
void SpreadEntriesOverNotes(int32_t n, const int32_t* lengths, int32_t k, int32_t* s);
// The start of the lightest window of two neighbouring groups, skipping
// the groups that start at an excluded index; -1 when none.
int32_t FindLightestGroupPair(int32_t n, const int32_t* lengths, const int32_t* s,
                              const std::vector<int32_t>& excluded);
// n of the numbers 0..k-1 (k > n) in rising order, 0 always among them.
void PickEntrySubset(int32_t n, int32_t k, int32_t* out, RandomState* state);
