/*
 * Chooses entries from arrays of float scores. A chosen entry is overwritten with a value outside
 * the range that still counts as a candidate, so the array itself carries the state from one pick
 * to the next and the caller must keep it. PickTopScores instead rolls scores into a private
 * array, which leaves the bases and spreads untouched.
 */
#include "music/library/progressions/detail/ProgressionPicks.h"

#include <algorithm>
#include <vector>

namespace {

constexpr float kPickedHigh = -1000;
constexpr float kPickedLow = 1000;
constexpr float kCandidateLimit = 100;

template <typename Better, typename Candidate>
int32_t PickWithRandomTie(float* values, int32_t n, RandomState* random, Candidate candidate,
                          Better better, float mark) {
  int32_t best = -1;
  for (int32_t i = 0; i < n; i++)
    if (candidate(values[i]) && (best < 0 || better(values[i], values[best]))) best = i;
  // The 0 returned here looks the same as a real pick of entry 0, so a caller has to know by
  // itself how many candidates remain.
  if (best < 0) return 0;
  std::vector<int32_t> ties;
  for (int32_t i = 0; i < n; i++)
    if (candidate(values[i]) && values[i] == values[best]) ties.push_back(i);
  int32_t c = int32_t(ties.size());
  // RandomUnit can return exactly 1, which with three ties gives index 3; the cap brings it back
  // to 2.
  int32_t index = ties[size_t(std::min(int32_t(RandomUnit(random) * float(c)), c - 1))];
  values[index] = mark;
  return index;
}

}  // namespace

float RandomUnit(RandomState* random) {
  return float(RandomUInt32(random) & 0x7FFF) / 32767.0f;
}

int32_t PickHighestWithRandomTie(float* values, int32_t n, RandomState* random) {
  return PickWithRandomTie(
      values, n, random, [](float v) { return v >= -kCandidateLimit; },
      [](float a, float b) { return a > b; }, kPickedHigh);
}

int32_t PickLowestWithRandomTie(float* values, int32_t n, RandomState* random) {
  return PickWithRandomTie(
      values, n, random, [](float v) { return v <= kCandidateLimit; },
      [](float a, float b) { return a < b; }, kPickedLow);
}

int32_t PickHighest(float* values, int32_t n) {
  int32_t best = -1;
  for (int32_t i = 0; i < n; i++)
    if (values[i] > -kCandidateLimit && (best < 0 || values[i] > values[best])) best = i;
  if (best >= 0) values[best] = kPickedHigh;
  return best;
}

int32_t PickLowest(float* values, int32_t n) {
  int32_t best = -1;
  for (int32_t i = 0; i < n; i++)
    if (values[i] < kCandidateLimit && (best < 0 || values[i] < values[best])) best = i;
  if (best >= 0) values[best] = kPickedLow;
  return best;
}

void PickTopScores(int32_t* out, int32_t count, int32_t n, int32_t m, const float* bases,
                   const float* spreads, bool first_forced, bool sort, RandomState* random) {
  if (out == nullptr || n <= 0 || count <= 0) return;
  count = std::min(count, n);
  // -100 puts an entry out of the running. With m at 0 or below no score is rolled, and out
  // receives -1 except for a forced first entry.
  std::vector<float> scores(static_cast<size_t>(n), -kCandidateLimit);
  for (int32_t j = 0; j < n && m > 0; j++)
    scores[size_t(j)] = RandomUnit(random) * spreads[j % m] + bases[j % m];
  if (first_forced) scores[0] = 1000;
  for (int32_t k = 0; k < count; k++) {
    int32_t best = -1;
    for (int32_t j = 0; j < n; j++)
      if (scores[size_t(j)] > -kCandidateLimit &&
          (best < 0 || scores[size_t(j)] > scores[size_t(best)]))
        best = j;
    out[k] = best;
    if (best >= 0) scores[size_t(best)] = -kCandidateLimit;
  }
  // Sorting moves any -1 to the front.
  if (sort) std::sort(out, out + count);
}
