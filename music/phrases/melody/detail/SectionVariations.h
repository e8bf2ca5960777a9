#pragma once

#include <cstdint>

#include "framework/support/Random.h"
#include "music/notes/NoteList.h"
#include "music/phrases/melody/Motive.h"

// The note variations of a motive section. Each draws from the state it is
// given (a copy of its variation's seed), so a section renders the same way
// every time.

// Kind 100: a boundary moved or time inserted or deleted at a random onset.
void RhythmVariation(MotiveSection& section, NoteList& notes, int32_t param_1, int32_t param_2,
                     int32_t param_3, RandomState* state);
// Kind 800: the previous section's end leads into `target` by one or two
// notes of `length` ticks.
void LinkToNextSection(NoteList& previous, int32_t target, int32_t count, int32_t length);
// Kind 500: the closest pair of onsets merged into the weightier one.
void MergeOnsetPair(MotiveSection& section, NoteList& notes, int32_t count, RandomState* state);
// Kind 600: the longest onsets split on the grid.
void SplitLongNotes(NoteList& notes, int32_t count, RandomState* state);
// Kind 700: neighbour notes of `length` ticks leading into later onsets.
void AddNeighbourNotes(MotiveSection& section, NoteList& notes, int32_t count, int32_t mode,
                       int32_t length, RandomState* state);
// Kind 400: random notes moved by `amount` steps (direction 0 up, 1 down,
// other values random per note).
void ShiftRandomNotes(NoteList& notes, int32_t count, int32_t direction, int32_t amount,
                      RandomState* state);
// Runs one variation on a section's notes (kind 800 acts in the link step
// instead); nothing when it is switched off.
void ApplySectionVariationOp(NoteList& notes, MotiveSection& section,
                             const SectionVariationOp& variation);

// A motive's rhythm by its rhythm type through the registered builders:
// 0 to 2 subdivision (type is the mode), 3 probabilistic, 4 modern random.
// `mode` goes to the probabilistic builder. Nothing for another type or
// when the builders are not registered.
void BuildMotiveRhythm(NoteList& notes, int32_t count, int32_t mode, RhythmOptions& options);
