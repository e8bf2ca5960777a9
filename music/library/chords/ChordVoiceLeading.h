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
