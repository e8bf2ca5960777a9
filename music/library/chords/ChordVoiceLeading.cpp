/*
 * Measures how far the voices of one chord lie from those of another and searches octaves and
 * inversions for the closest placement. Note lists of equal length are compared pair by pair;
 * unequal ones go to an exhaustive search or to a dynamic programming table, depending on how many
 * pairings exist. The placement methods set an octave and a voicing on the chord itself, render
 * it, measure the result and keep the best, so the chord serves as scratch space during the
 * search. They leave the winner set but not rendered, so the caller renders again before reading
 * notes.
 */
#include "music/library/chords/ChordVoiceLeading.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "music/library/chords/Chord.h"
#include "music/library/chords/VoicingSpec.h"

namespace {

// Starting value of the searches, above any result of VoiceDistance: 64 pairs of int16_t notes
// differ by at most 64 * 65535 = 4194240.
constexpr int32_t kNoDistance = 100000000;
// Marks a table cell that no pairing reaches. It must be tested before a distance is added, as
// INT32_MAX plus anything positive overflows.
constexpr int32_t kUnreachable = INT32_MAX;
// Up to this many choices of positions, trying each is quicker than the table.
constexpr int64_t kFewChoices = 4096;
constexpr int32_t kMaxChoicePositions = 64;

// best[(i * (s + 1) + j) * width + (sum + range)]: the smallest total of
// pairing short[j..] with an ascending choice from long[i..] whose signed
// sum is `sum`.
class PairingTable {
 public:
  // Fills the table from the ends of both lists backwards, so that cell row (i, j) needs just the
  // finished rows at i + 1. The arrays are held by pointer and must outlive the table, because
  // FirstChoice reads them again.
  PairingTable(const int16_t* longer, int32_t n, const int16_t* shorter, int32_t s)
      : longer_(longer), shorter_(shorter), n_(n), s_(s) {
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (int32_t i = 0; i < n; i++) {
      low = std::min(low, int32_t(longer[i]));
      high = std::max(high, int32_t(longer[i]));
    }
    // Each short note adds its greatest possible distance, so no partial sum can leave the row.
    // For longer {60, 64, 67} and shorter {60, 67} the range is 7 + 7 = 14 and the width 29.
    for (int32_t j = 0; j < s; j++)
      range_ += std::max(std::abs(high - shorter[j]), std::abs(low - shorter[j]));
    width_ = 2 * range_ + 1;
    cells_.assign(size_t(n + 1) * size_t(s + 1) * size_t(width_), kUnreachable);
    for (int32_t i = n; i >= 0; i--) {
      // With the shorter list used up nothing remains to add: sum 0 costs 0 and the other sums
      // stay unreachable.
      At(i, s, 0) = 0;
      for (int32_t j = s - 1; j >= 0 && i < n; j--) {
        // Fewer long notes remain than short ones need, so these cells stay unreachable.
        if (n - i < s - j) continue;
        // Skip long[i], or pair it with short[j].
        int32_t* skip = &At(i + 1, j, -range_);
        int32_t* take = &At(i + 1, j + 1, -range_);
        int32_t* here = &At(i, j, -range_);
        int32_t d = longer[i] - shorter[j];
        int32_t ad = std::abs(d);
        for (int32_t k = 0; k < width_; k++) {
          int32_t best = skip[k];
          // The rows are offset by the signed difference: a pair with d = -3 reaches sum 5 from a
          // remaining sum of 8 and adds 3 to the total.
          int32_t from = k - d;
          if (from >= 0 && from < width_ && take[from] != kUnreachable)
            best = std::min(best, take[from] + ad);
          here[k] = best;
        }
      }
    }
  }

  int32_t& At(int32_t i, int32_t j, int32_t sum) {
    return cells_[(size_t(i) * size_t(s_ + 1) + size_t(j)) * size_t(width_) + size_t(sum + range_)];
  }
  int32_t Range() const { return range_; }

  // The first ascending choice with the total and sum, as positions.
  std::vector<int32_t> FirstChoice(int32_t total, int32_t sum) {
    // The total must be the table's own value for this sum at (0, 0), since cells hold minima.
    // Taking the smallest position whose remainder still completes that total gives the
    // lexicographically first choice without backtracking.
    std::vector<int32_t> positions;
    int32_t i = 0;
    for (int32_t j = 0; j < s_; j++) {
      for (int32_t p = i; p < n_; p++) {
        int32_t d = longer_[p] - shorter_[j];
        int32_t rest = sum - d;
        // At does no bounds check, so a remainder outside the row has to be rejected first.
        if (rest < -range_ || rest > range_) continue;
        int32_t after = At(p + 1, j + 1, rest);
        if (after == kUnreachable || after + std::abs(d) != total) continue;
        positions.push_back(p);
        total -= std::abs(d);
        sum = rest;
        i = p + 1;
        break;
      }
    }
    return positions;
  }

 private:
  const int16_t* longer_;
  const int16_t* shorter_;
  int32_t n_, s_;
  int32_t range_ = 0;
  int32_t width_ = 1;
  std::vector<int32_t> cells_;
};

}  // namespace

// Scans row (0, 0), where both lists are still whole and each reachable sum has its smallest
// total. An empty shorter list, or one with more notes than the longer, gives 0 for both results.
int32_t PairedDistanceByTable(const int16_t* longer, int32_t n, const int16_t* shorter, int32_t s,
                              int32_t* signed_sum) {
  int32_t total = 0, sum = 0;
  if (s > 0 && n >= s) {
    PairingTable table(longer, n, shorter, s);
    int32_t best_total = kUnreachable, best_abs = kUnreachable;
    for (int32_t k = -table.Range(); k <= table.Range(); k++) {
      int32_t t = table.At(0, 0, k);
      if (t == kUnreachable) continue;
      // This keeps just the size of the sum; its sign is settled after the scan.
      if (t < best_total || (t == best_total && std::abs(k) < best_abs)) {
        best_total = t;
        best_abs = std::abs(k);
      }
    }
    total = best_total;
    sum = best_abs;
    // +x and -x may both reach the best: the earlier choice decides.
    if (best_abs != 0 && table.At(0, 0, -best_abs) == best_total) {
      // Vectors compare lexicographically, so {0, 2} comes before {1, 2}. That is the order in
      // which PairedDistanceByChoices meets its choices, so both functions report the same sign.
      if (table.At(0, 0, best_abs) != best_total ||
          table.FirstChoice(best_total, -best_abs) < table.FirstChoice(best_total, best_abs))
        sum = -best_abs;
    }
  }
  if (signed_sum != nullptr) *signed_sum = sum;
  return total;
}

// Visits the position sets in lexicographic order and replaces the best on strict improvement
// alone, so the first of equal choices stays.
int32_t PairedDistanceByChoices(const int16_t* longer, int32_t n, const int16_t* shorter, int32_t s,
                                int32_t* signed_sum) {
  if (s > kMaxChoicePositions) return PairedDistanceByTable(longer, n, shorter, s, signed_sum);
  int32_t best_total = 0, best_sum = 0;
  if (s > 0 && n >= s) {
    best_total = kUnreachable;
    int32_t p[kMaxChoicePositions];
    for (int32_t j = 0; j < s; j++) p[j] = j;
    for (;;) {
      int32_t total = 0, sum = 0;
      for (int32_t j = 0; j < s; j++) {
        int32_t d = longer[p[j]] - shorter[j];
        total += std::abs(d);
        sum += d;
      }
      if (total < best_total || (total == best_total && std::abs(sum) < std::abs(best_sum))) {
        best_total = total;
        best_sum = sum;
      }
      // Find the last position that can still move, step it and pack the later ones right behind
      // it. With n = 4 and s = 2, {0, 3} has its last position at the limit and becomes {1, 2};
      // after {2, 3} none can move.
      int32_t j = s - 1;
      while (j >= 0 && p[j] == n - s + j) j--;
      if (j < 0) break;
      p[j]++;
      for (int32_t k = j + 1; k < s; k++) p[k] = p[k - 1] + 1;
    }
  }
  if (signed_sum != nullptr) *signed_sum = best_sum;
  return best_total;
}

int32_t NoteListDistance(const int16_t* first, int32_t first_count, const int16_t* second,
                         int32_t second_count, int32_t* signed_sum) {
  // Negative counts are taken as empty lists. An empty list is at distance 0 from any other.
  first_count = std::max(first_count, 0);
  second_count = std::max(second_count, 0);
  if (first_count != second_count) {
    const bool first_longer = first_count > second_count;
    const int16_t* longer = first_longer ? first : second;
    const int16_t* shorter = first_longer ? second : first;
    int32_t n = first_longer ? first_count : second_count;
    int32_t s = first_longer ? second_count : first_count;
    // C(n, s), stopping once it is clearly many.
    int64_t choices = 1;
    // The running value is C(n - s + k, k), a whole number at each step, so the division is exact:
    // n = 10 and s = 3 give 8, 36, 120. It grows with k, so stopping early cannot hide a small
    // result.
    for (int32_t k = 1; k <= s && choices <= kFewChoices; k++) choices = choices * (n - s + k) / k;
    if (choices <= kFewChoices) return PairedDistanceByChoices(longer, n, shorter, s, signed_sum);
    return PairedDistanceByTable(longer, n, shorter, s, signed_sum);
  }
  int32_t total = 0, sum = 0;
  for (int32_t i = 0; i < first_count; i++) {
    total += std::abs(second[i] - first[i]);
    sum += second[i] - first[i];
  }
  if (signed_sum != nullptr) *signed_sum = sum;
  return total;
}

int32_t NoteListDistance(const TArray<int16_t>& first, const TArray<int16_t>& second,
                         int32_t* signed_sum) {
  return NoteListDistance(first.Items(), first.CountItems(), second.Items(), second.CountItems(),
                          signed_sum);
}

// Both chords must have been rendered beforehand; at most 64 notes of each are compared.
int32_t Chord::VoiceDistance(const Chord& other, int32_t* signed_sum) const {
  return NoteListDistance(rendered, std::clamp(rendered_count, 0, 64), other.rendered,
                          std::clamp(other.rendered_count, 0, 64), signed_sum);
}

namespace {

// One voicing to try in each octave. A null spec means no voicing, and its trial is the one that
// sets the octave, so it must come first in its list.
struct Trial {
  int32_t code;
  const char* spec;
  int32_t min_notes;  // tried only for chords with more notes than this - 1
};

// Measures a rendered trial; -1 when it does not count.
template <typename Measure>
void PlaceByTrials(Chord& chord, const Scale* scale, const Trial* trials, int32_t trial_count,
                   Measure measure) {
  chord.ClearVoicing();
  int32_t best = kNoDistance, best_octave = -1;
  const char* best_spec = nullptr;
  // A triad takes three of the kTopTrials in each of 8 octaves, which makes 24 renderings.
  for (int32_t octave = 0; octave <= 7; octave++) {
    for (int32_t t = 0; t < trial_count; t++) {
      if (chord.note_count < trials[t].min_notes) continue;
      if (trials[t].spec == nullptr) {
        chord.ClearVoicing();
        chord.octave = octave;
      } else {
        chord.SetVoicingSpec(PString(trials[t].spec));
      }
      chord.Render(scale);
      int32_t distance = measure(chord);
      // On a tie the lower octave stays, and within an octave the earlier trial.
      if (distance >= 0 && distance < best) {
        best = distance;
        best_octave = octave;
        best_spec = trials[t].spec;
      }
    }
  }
  // No trial counted, so the chord ends without octave or voicing; its earlier placement is not
  // restored.
  if (best_octave < 0) {
    chord.octave = -1;
    chord.ClearVoicing();
    return;
  }
  chord.octave = best_octave;
  // The trials used SetVoicingSpec, which records no alternatives. ApplyVoicingSpec encodes the
  // winner again and fills them in.
  if (best_spec == nullptr)
    chord.ClearVoicing();
  else
    chord.ApplyVoicingSpec(PString(best_spec));
}

// Looks at the first and last rendered notes alone, so it bounds the whole chord just when the
// notes ascend. A chord without rendered notes is out of range.
bool WithinPlacementRange(const Chord& chord) {
  return chord.rendered_count > 0 && chord.rendered[0] >= 48 &&
         chord.rendered[std::min(chord.rendered_count, 64) - 1] <= 72;
}

int16_t Highest(const Chord& chord) {
  return chord.rendered_count > 0 ? chord.rendered[std::min(chord.rendered_count, 64) - 1] : 0;
}
int16_t Lowest(const Chord& chord) {
  return chord.rendered_count > 0 ? chord.rendered[0] : 0;
}

// The callers pass the lengths of these lists as plain numbers, which must change along with the
// lists.
const Trial kTopTrials[] = {{0, nullptr, 0},
                            {1, kFirstInversionSpec, 0},
                            {2, kSecondInversionSpec, 0},
                            {4, kThirdInversionSpec, 4},
                            {5, kFourthInversionLeadingSpec, 5}};
const Trial kLowestTrials[] = {{0, nullptr, 0},
                               {1, kFirstInversionSpec, 0},
                               {2, kSecondInversionSpec, 0},
                               {4, kThirdInversionSpec, 4},
                               {5, kFourthInversionSpec, 5}};
// Adds two voicings of the third to the inversions. VoiceLeadTo walks this list too, with its own
// count of 7.
const Trial kNearTrials[] = {{0, nullptr, 0},
                             {1, kFirstInversionSpec, 0},
                             {2, kSecondInversionSpec, 0},
                             {3, kThirdUpSpec, 0},
                             {30, kDropThirdSpec, 0},
                             {4, kThirdInversionSpec, 4},
                             {5, kFourthInversionLeadingSpec, 5}};

}  // namespace

// No range check applies here, so a very high or low pitch can pull the chord to the outermost
// octaves.
void Chord::PlaceTopNear(int32_t pitch, const Scale* scale) {
  PlaceByTrials(*this, scale, kTopTrials, 5,
                [pitch](const Chord& c) { return std::abs(Highest(c) - pitch); });
}

// Renders the previous chord first, since its lowest note is the target. If it has no notes the
// target is 0, and the lowest placement within range wins.
void Chord::PlaceLowestNear(Chord& previous, const Scale* scale) {
  previous.Render(scale);
  int32_t target = Lowest(previous);
  PlaceByTrials(*this, scale, kLowestTrials, 5, [target](const Chord& c) {
    return WithinPlacementRange(c) ? std::abs(Lowest(c) - target) : -1;
  });
}

void Chord::PlaceTopNearChord(Chord& previous, const Scale* scale) {
  previous.Render(scale);
  int32_t target = Highest(previous);
  PlaceByTrials(*this, scale, kTopTrials, 5, [target](const Chord& c) {
    return WithinPlacementRange(c) ? std::abs(Highest(c) - target) : -1;
  });
}

// The previous chord must be rendered before the trials, as VoiceDistance reads its rendered notes
// each time.
void Chord::PlaceNearChord(Chord& previous, const Scale* scale) {
  previous.Render(scale);
  PlaceByTrials(*this, scale, kNearTrials, 7, [&previous](const Chord& c) {
    return WithinPlacementRange(c) ? c.VoiceDistance(previous, nullptr) : -1;
  });
}

// Switches voice leading on or off, keeping the chord's own octave and voicing aside in the
// meantime. The previous chord is const and is not rendered here; with no rendered notes it is at
// distance 0 from everything, and the first trial, octave 0 without voicing, wins.
void Chord::VoiceLeadTo(bool enable, const Chord& previous, const Scale* scale) {
  if (!enable) {
    // saved_octave doubles as the flag for a saved state. This works as long as kNothingSaved lies
    // below any octave a chord can have, -1 included.
    if (saved_octave < kNothingSaved + 1) return;
    octave = saved_octave;
    saved_octave = kNothingSaved;
    ApplyVoicingSpec(PString(saved_voicing_spec));
    return;
  }
  // Already led: saving again would replace the original placement with the led one.
  if (saved_octave >= kNothingSaved + 1) return;
  saved_octave = octave;
  // Taken before the trials wipe the voicing, and as text, so that codes without a spec are kept
  // as well.
  saved_voicing_spec = VoicingSpecText();
  int32_t best = kNoDistance, best_octave = -1;
  const char* best_spec = nullptr;
  for (int32_t i = 0; i <= 7; i++) {
    for (int32_t t = 0; t < 7; t++) {
      const Trial& trial = kNearTrials[t];
      if (note_count < trial.min_notes) continue;
      if (trial.spec == nullptr) {
        ClearVoicing();
        octave = i;
      } else {
        SetVoicingSpec(PString(trial.spec));
      }
      Render(scale);
      int32_t distance = VoiceDistance(previous, nullptr);
      if (distance < best) {
        best = distance;
        best_octave = i;
        best_spec = trial.spec;
      }
    }
  }
  if (best_octave < 0) {
    octave = saved_octave;
    saved_octave = kNothingSaved;
    ApplyVoicingSpec(PString(saved_voicing_spec));
    return;
  }
  octave = best_octave;
  if (best_spec == nullptr)
    ClearVoicing();
  else
    ApplyVoicingSpec(PString(best_spec));
}
