#pragma once

#include <cstdint>

// Ranking and unranking of combinations and permutations over one shared
// factorial table, scratch table and current combination size. Arrays are
// 1-based: element 0 is a sentinel or left alone. Plain globals, not locked:
// use from one thread at a time.
//
// Factorials are exact up to 12!, the largest that fits an int32; ranks of
// larger sets do not fit their int32 results.

// Replaces the factorial table (entries 0..n) and a zeroed scratch table of
// n + 1 entries; returns the scratch table, valid until the next rebuild.
int32_t* BuildFactorialTable(int32_t n);
// min(n, 12)!; 1 for n <= 0.
int32_t Factorial(int32_t n);
// n over k; 0 when k < 0 or n < k. Saturates at the int32 maximum.
int32_t Binomial(int32_t n, int32_t k);

// The current combination size k and set size n of the routines below.
void SetCombinationSize(int32_t k, int32_t n);
// out[1..k] = the combination of that 0-based lexicographic rank of k out of
// 1..n. A rank past the last gives the last combination.
void CombinationFromRank(int32_t rank, int32_t* out);
// Sets combination[0] to 0 and writes the rank of combination[1..k].
void CombinationRank(int32_t* combination, int32_t* rank);
// The lexicographic successor in place; more = 0 (combination unchanged) after
// the last one.
void NextCombination(int32_t* combination, int32_t* more);

// Sets permutation[0] to 0; the lexicographic successor of permutation[1..n]
// in place; more = 0 (permutation unchanged) after the last one.
void NextPermutation(int32_t n, int32_t* permutation, int32_t* more);
// 0-based lexicographic rank of permutation[1..n]; 0 when n <= 0.
int32_t PermutationRank(int32_t n, const int32_t* permutation);
// permutation[1..n] = the permutation of 1..n with that rank.
void PermutationFromRank(int32_t n, int32_t rank, int32_t* permutation);
// out[0..n-1] = PermutationFromRank; out needs room for n + 1 entries. Nothing
// when out is null, n <= 0 or rank <= 0.
void PermutationAtRank(int32_t* out, int32_t n, int32_t rank);
// PermutationAtRank at rank n! * min(fraction, 1); nothing unless fraction > 0.
void PermutationAtFraction(int32_t* out, int32_t n, double fraction);

// Chooses k of source[0..n-1] at random (global generator) into
// destination[0..k-1], in ascending source order unless shuffled, and ends
// them with 0xffff in destination[k]. Sets the combination size to k of n;
// shuffling rebuilds the factorial and scratch tables for k. Nothing when k is
// not within 0..n or a pointer is null.
void RandomCombination(const int32_t* source, int32_t n, int32_t k, int32_t* destination,
                       bool shuffle);
// As RandomCombination without shuffling, over source[0..n-1] (or 0..n-1 when
// source is null) less every value in excluded. When fewer candidates remain
// than asked for, all of them are taken; count gets the number chosen.
void RandomCombinationExcluding(int32_t k, const int32_t* source, int32_t n, int32_t* destination,
                                int32_t* count, const int32_t* excluded, int32_t excluded_count);

// The smallest of values (at most 1000000000) and the indices of every
// element equal to it, in order; returns their number. indices needs room for
// count entries.
int32_t FindMinimum(const int32_t* values, int32_t count, int32_t* minimum, int32_t* indices,
                    int32_t* index_count);
// base^exponent; 1 for exponent 0, 0 for a negative one; wraps on overflow.
int32_t IntPower(int32_t base, int32_t exponent);
// digits[0..count-1] = base-3 digits, least significant first; the last
// position takes the whole remaining quotient.
void ToBase3Digits(int32_t value, uint8_t* digits, int32_t count);
// Prints values[1..k] as "[4,7,9]" on standard output.
void PrintCombination(int32_t k, const int32_t* values);
