/*
 * Converts combinations and permutations to and from lexicographic ranks, steps through them in
 * order, and draws random ones by choosing a rank and unranking it. The combination routines take
 * k and n from shared globals, so SetCombinationSize must come first, and RandomCombination
 * overwrites that setting. Permutation routines get n as an argument and compute factorials afresh
 * instead of reading the shared table. Working arrays are 1-based, and the random and
 * fraction-based routines shift their results down to index 0 at the end. A few small integer
 * helpers follow.
 */
#include "framework/support/Combinatorics.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "framework/support/Random.h"

namespace {

std::vector<int32_t> gFactorials;
std::vector<int32_t> gScratch;
int32_t gCombinationSize = 0;  // k
int32_t gSetSize = 0;          // n

constexpr int32_t kLargestFactorial = 12;

// Exact up to 20!, saturated beyond. The ranking routines work on these
// rather than on the int32 table so that they stay defined whatever table was
// built last.
uint64_t WideFactorial(int32_t n) {
  uint64_t f = 1;
  for (int32_t i = 2; i <= n; ++i) {
    if (f > std::numeric_limits<uint64_t>::max() / uint64_t(i))
      return std::numeric_limits<uint64_t>::max();
    f *= uint64_t(i);
  }
  return f;
}

// The random part of RandomCombination: one global step, scaled by its low 16
// bits into 0..count-1.
int32_t RandomRankBelow(uint64_t count) {
  // Widened to 64 bits so the product with count cannot overflow; with count 10, low bits 0x8000
  // give 5.
  uint64_t output = RandomUInt32(nullptr);
  return int32_t(((output & 0xffff) * count) >> 16);
}

}  // namespace

int32_t* BuildFactorialTable(int32_t n) {
  if (n < 0) n = 0;
  gFactorials.assign(size_t(n) + 1, 1);
  // Entries past 12! do not fit; they wrap as unsigned products do.
  for (int32_t i = 1; i <= n; ++i)
    gFactorials[i] = int32_t(uint32_t(i) * uint32_t(gFactorials[i - 1]));
  gScratch.assign(size_t(n) + 1, 0);
  return gScratch.data();
}

int32_t Factorial(int32_t n) {
  if (n <= 0) return 1;
  n = std::min(n, kLargestFactorial);
  // Entries up to 12 are exact in a table of any length; a short or unbuilt table falls through to
  // direct computation.
  if (size_t(n) < gFactorials.size()) return gFactorials[n];
  return int32_t(WideFactorial(n));
}

int32_t Binomial(int32_t n, int32_t k) {
  if (k < 0 || n < k) return 0;
  // C(n, k) equals C(n, n - k), and the smaller k means fewer steps and partial results that never
  // shrink, so the early saturation below is final.
  if (n < 2 * int64_t(k)) k = n - k;
  if (k <= 0) return 1;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t result = 1;
  for (int32_t i = 0; i < k; ++i) {
    // Each division is exact because the result is then C(n, i + 1): for C(5, 2), 5 and then 5 * 4
    // / 2 = 10.
    result = result * (n - i) / (i + 1);
    if (result > kMax) return int32_t(kMax);
  }
  return int32_t(result);
}

void SetCombinationSize(int32_t k, int32_t n) {
  gCombinationSize = k;
  gSetSize = n;
}

// Skips whole blocks of combinations sharing a leading element. With n = 5, k = 3, rank 7, the 6
// starting with 1 are passed, leaving 1; 2 and 3 are kept, and passing 4 gives {2,3,5}.
void CombinationFromRank(int32_t rank, int32_t* out) {
  const int32_t k = gCombinationSize, n = gSetSize;
  if (!out) return;
  int32_t element = 0;
  for (int32_t i = 1; i <= k; ++i) {
    ++element;
    // Never past the last element that leaves room for the positions after i.
    const int32_t last = n - (k - i);
    while (element < last) {
      int32_t count = Binomial(n - element, k - i);
      if (rank < count) break;
      rank -= count;
      ++element;
    }
    out[i] = element;
  }
}

void CombinationRank(int32_t* combination, int32_t* rank) {
  const int32_t k = gCombinationSize, n = gSetSize;
  if (!combination) return;
  // The sentinel lets the first position count its skipped elements from 1. For {2,3,5} of 5,
  // skipping 1 adds 6 and skipping 4 adds 1, giving rank 7.
  combination[0] = 0;
  int64_t sum = 0;
  for (int32_t i = 1; i <= k; ++i)
    for (int32_t j = combination[i - 1] + 1; j < combination[i]; ++j) sum += Binomial(n - j, k - i);
  if (rank) *rank = int32_t(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

void NextCombination(int32_t* combination, int32_t* more) {
  const int32_t k = gCombinationSize, n = gSetSize;
  if (!combination) return;
  // Position i can hold at most n - k + i. The rightmost position below its limit is raised and
  // the rest follow consecutively: {1,4,5} of 5 becomes {2,3,4}.
  int32_t i = k;
  while (i >= 1 && combination[i] == n - k + i) --i;
  if (i < 1) {
    if (more) *more = 0;
    return;
  }
  ++combination[i];
  for (int32_t j = i + 1; j <= k; ++j) combination[j] = combination[j - 1] + 1;
  if (more) *more = 1;
}

void NextPermutation(int32_t n, int32_t* permutation, int32_t* more) {
  if (!permutation) return;
  permutation[0] = 0;
  int32_t i = n - 1;
  while (i >= 1 && permutation[i] >= permutation[i + 1]) --i;
  if (i < 1) {
    if (more) *more = 0;
    return;
  }
  // The tail after i is descending and its first element exceeds permutation[i], so this scan must
  // stop. The swap keeps the tail descending, and reversing it gives the smallest tail: {1,3,2}
  // becomes {2,1,3}.
  int32_t j = n;
  while (permutation[j] <= permutation[i]) --j;
  std::swap(permutation[i], permutation[j]);
  std::reverse(permutation + i + 1, permutation + n + 1);
  if (more) *more = 1;
}

int32_t PermutationRank(int32_t n, const int32_t* permutation) {
  if (n <= 0 || !permutation) return 0;
  uint64_t rank = 0;
  for (int32_t i = 1; i <= n; ++i) {
    uint64_t smaller_after = 0;
    for (int32_t j = i + 1; j <= n; ++j)
      if (permutation[j] < permutation[i]) ++smaller_after;
    // Each smaller later element stands for (n - i)! earlier permutations; {2,3,1} ranks 1 * 2! +
    // 1 * 1! = 3.
    rank += smaller_after * WideFactorial(n - i);
  }
  return int32_t(uint32_t(rank));
}

// Reads the rank's factorial-base digits from the lowest, filling from the right. Later entries
// above the digit move up to keep values distinct: for n = 3, rank 3, the tail {2,1} becomes {3,1}
// behind a new 2.
void PermutationFromRank(int32_t n, int32_t rank, int32_t* permutation) {
  if (n <= 0 || !permutation) return;
  int64_t left = rank;
  permutation[n] = 1;
  for (int32_t i = 1; i <= n - 1; ++i) {
    uint64_t fi = WideFactorial(i);
    uint64_t fi1 = WideFactorial(i + 1);
    int32_t digit = int32_t((uint64_t(left) % fi1) / fi);
    permutation[n - i] = digit + 1;
    for (int32_t j = n - i + 1; j <= n; ++j)
      if (permutation[j] > digit) ++permutation[j];
    left -= int64_t(digit * fi);
  }
}

void PermutationAtRank(int32_t* out, int32_t n, int32_t rank) {
  if (!out || n <= 0 || rank <= 0) return;
  PermutationFromRank(n, rank, out);
  std::copy(out + 1, out + n + 1, out);
}

void PermutationAtFraction(int32_t* out, int32_t n, double fraction) {
  // Written negated so that NaN is rejected too.
  if (!(fraction > 0)) return;
  double rank = double(Factorial(n)) * std::min(fraction, 1.0);
  // The rank truncates, so a small fraction can reach 0 and leave out untouched: 0.1 of 3! is 0.6.
  PermutationAtRank(out, n, int32_t(rank));
}

void RandomCombination(const int32_t* source, int32_t n, int32_t k, int32_t* destination,
                       bool shuffle) {
  if (!source || !destination || k < 0 || k > n) return;
  SetCombinationSize(k, n);
  int32_t rank = RandomRankBelow(uint64_t(Binomial(n, k)));
  CombinationFromRank(rank, destination);
  if (shuffle && k > 0) {
    BuildFactorialTable(k);
    int32_t order_rank = RandomRankBelow(uint64_t(Factorial(k)));
    std::vector<int32_t> order(size_t(k) + 1);
    PermutationFromRank(k, order_rank, order.data());
    // A copy is needed because destination is overwritten while being permuted.
    std::vector<int32_t> chosen(destination, destination + k + 1);
    for (int32_t i = 1; i <= k; ++i) destination[i] = chosen[order[i]];
  }
  // Turns 1-based positions into source values while shifting down one slot. Ascending order reads
  // each position before it is overwritten; destination needs k + 1 entries, and source must not
  // overlap it.
  for (int32_t i = 0; i < k; ++i) destination[i] = source[destination[i + 1] - 1];
  destination[k] = 0xffff;
}

void RandomCombinationExcluding(int32_t k, const int32_t* source, int32_t n, int32_t* destination,
                                int32_t* count, const int32_t* excluded, int32_t excluded_count) {
  if (count) *count = 0;
  if (!destination || k < 0 || n < 0) return;
  std::vector<int32_t> candidates;
  candidates.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    int32_t value = source ? source[i] : i;
    bool skip = false;
    for (int32_t e = 0; excluded && e < excluded_count && !skip; ++e) skip = excluded[e] == value;
    if (!skip) candidates.push_back(value);
  }
  const int32_t available = int32_t(candidates.size());
  // Keeps k within the real candidates, so the placeholder added below is never chosen.
  k = std::min(k, available);
  // An empty candidate list still needs a valid source pointer.
  if (candidates.empty()) candidates.push_back(0);
  RandomCombination(candidates.data(), available, k, destination, false);
  if (count) *count = k;
}

int32_t FindMinimum(const int32_t* values, int32_t count, int32_t* minimum, int32_t* indices,
                    int32_t* index_count) {
  // Acts as a ceiling: when every value is larger, nothing matches and the number found is 0.
  int32_t smallest = 1000000000;
  for (int32_t i = 0; values && i < count; ++i) smallest = std::min(smallest, values[i]);
  int32_t found = 0;
  for (int32_t i = 0; values && i < count; ++i)
    if (values[i] == smallest) {
      if (indices) indices[found] = i;
      ++found;
    }
  if (minimum) *minimum = smallest;
  if (index_count) *index_count = found;
  return found;
}

int32_t IntPower(int32_t base, int32_t exponent) {
  if (exponent == 0) return 1;
  if (exponent < 0) return 0;
  uint32_t result = 1;
  // Unsigned multiplication makes overflow wrap instead of being undefined.
  for (int32_t i = 0; i < exponent; ++i) result *= uint32_t(base);
  return int32_t(result);
}

void ToBase3Digits(int32_t value, uint8_t* digits, int32_t count) {
  if (!digits || count <= 0) return;
  for (int32_t i = 0; i < count - 1; ++i) {
    digits[i] = uint8_t(value % 3);
    value /= 3;
  }
  // Not reduced modulo 3: 25 in three digits gives {1,2,2}, but in two gives {1,8}.
  digits[count - 1] = uint8_t(value);
}

void PrintCombination(int32_t k, const int32_t* values) {
  if (k >= 1 && values) {
    std::printf("[%d", values[1]);
    for (int32_t i = 2; i <= k; ++i) std::printf(",%d", values[i]);
    std::printf("]");
  } else {
    std::printf("[]");
  }
  std::fflush(stdout);
}
