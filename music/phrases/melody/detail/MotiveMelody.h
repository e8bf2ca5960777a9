#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "music/notes/NoteList.h"
#include "music/phrases/melody/MotiveOptions.h"

// Pitches of a motive by a random walk in scale steps, steered by its
// melody options and, when they follow the harmony, by the chords of the
// options' harmony list. Both operations draw only from the options'
// working state, which they first set to the options' seed.

// Writes a step (`note`) and an accidental (`semi`) into every event, in
// list order, and answers the walk as one contour letter per move (empty
// for an empty list). The options' message tells when no start note was
// allowed.
PString GenerateMotiveMelody(NoteList& notes, MelodyOptions& options, int32_t start_tick);

// Replays a contour: the moves come from the text, leap sizes and chord
// tones are chosen again. 0, or -1 at a letter that is not a move or an
// "R" at the first note (notes before it keep their new pitches). A text
// one letter short replays its last move as a repeat.
int32_t ApplyMotiveContour(const char* contour, NoteList& notes, MelodyOptions& options,
                           int32_t start_tick);

// Weight of a leap of k + 2 steps up (or down) from a step, k = 0..10: the
// degree weight of the target times the leap weight.
void ComputeLeapWeights(const MelodyOptions& options, int32_t step, bool up,
                        float out[MelodyOptions::kLeapWeights]);
