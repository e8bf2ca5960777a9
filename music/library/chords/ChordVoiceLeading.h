#pragma once

#include <cstdint>

#include "framework/support/TArray.h"

// A distance between two lists of pitches. Equal counts: the sum of the
// differences, pairwise in order. Otherwise every ascending choice of
// positions in the longer list is paired with the shorter: the smallest
// total wins, then the smallest |signed sum|, then the first choice. The
// signed sum (longer minus shorter, or second minus first) goes to
// signed_sum when given. Time grows with counts times the range of sums,
// never with the number of choices.
int32_t NoteListDistance(const int16_t* first, int32_t first_count, const int16_t* second,
                         int32_t second_count, int32_t* signed_sum);
int32_t NoteListDistance(const TArray<int16_t>& first, const TArray<int16_t>& second,
                         int32_t* signed_sum);
// The two ways of pairing lists of different counts, with equal results:
// trying every choice, which is quicker while the choices are few, and a
// table over positions and signed sums, whose time stays bounded.
int32_t PairedDistanceByChoices(const int16_t* longer, int32_t n, const int16_t* shorter, int32_t s,
                                int32_t* signed_sum);
int32_t PairedDistanceByTable(const int16_t* longer, int32_t n, const int16_t* shorter, int32_t s,
                              int32_t* signed_sum);
