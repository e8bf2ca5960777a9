/*
 * Chooses one pitch per melody note by a randomized depth-first search that backtracks when a note
 * has no workable choice. Solve seeds the first record from its allowed list, then loops: Choose
 * takes a candidate, BuildNextPitches derives the next record's candidates from that pitch, and
 * Enter readies that record for its own tries. The records serve as the search stack, because used
 * marks and tried pitches stay in them while deeper notes are explored. A chosen pitch is read
 * through LastTried, on success as well as after a failed search, when Solve overwrites the
 * records with the best partial path.
 */
#include "music/generators/melody/MelodySearch.h"

#include <algorithm>
#include <cstdlib>

#include "music/library/scales/Scale.h"

namespace {

// Sentinel for an empty allowed list. It lies far above any MIDI pitch yet still fits the 16-bit
// fields that LowestAllowed results are stored in.
constexpr int32_t kNoAllowed = 20000;

// Adding 12 before the second modulo keeps negative input in 0..11: -1 gives 11, where plain %
// would give -1.
int32_t FloorMod12(int32_t v) {
  return ((v % 12) + 12) % 12;
}
// Rounds toward minus infinity, unlike integer division: -1 gives -1 and -13 gives -2, so 12 times
// the result is the start of the octave holding v.
int32_t FloorDiv12(int32_t v) {
  return v >= 0 ? v / 12 : -((-v + 11) / 12);
}

// The pitch scans need this test before they compare, since kUsed is a plain number that would
// otherwise pass an "at or below" check.
bool Free(int16_t c) {
  return c != MelodyNoteCandidates::kUsed;
}

}  // namespace

// Equal magnitudes compare as equal, which lets the stable sort in BuildNextPitches keep an upward
// interval ahead of the downward one of the same size.
int CompareByMagnitude(const void* a, const void* b) {
  const int32_t x = std::abs(int32_t(*static_cast<const int16_t*>(a)));
  const int32_t y = std::abs(int32_t(*static_cast<const int16_t*>(b)));
  return x < y ? -1 : (x > y ? 1 : 0);
}

void MelodyNoteCandidates::AddAllowed(int32_t value) {
  if (allowed_count >= kMaxAllowed) return;
  for (int32_t i = 0; i < allowed_count; i++)
    if (allowed[i] == value) return;
  allowed[allowed_count++] = int16_t(value);
}

void MelodyNoteCandidates::AddChordClass(int32_t pitch_class) {
  if (chord_count >= kMaxChord || HasChordClass(pitch_class)) return;
  chord[chord_count++] = int16_t(pitch_class);
}

bool MelodyNoteCandidates::HasChordClass(int32_t pitch_class) const {
  for (int32_t i = 0; i < chord_count; i++)
    if (chord[i] == pitch_class) return true;
  return false;
}

int32_t MelodyNoteCandidates::LowestAllowed() const {
  int32_t lowest = kNoAllowed;
  for (int32_t i = 0; i < allowed_count; i++)
    if (allowed[i] != kUsed) lowest = std::min<int32_t>(lowest, allowed[i]);
  return lowest;
}

// Filters intervals first and turns them into pitches after sorting, so the order is by distance
// from the previous note. With previous 60, up {2, 7}, down {2} and allowed classes {2, 7, 10},
// the kept intervals sort to 2, -2, 7 and the working pitches become 62, 58, 67. This replaces the
// working list, so used marks from an earlier visit are gone.
void MelodyNoteCandidates::BuildNextPitches(int32_t previous, int32_t climax_limit,
                                            const std::vector<int32_t>& up,
                                            const std::vector<int32_t>& down, int32_t low,
                                            int32_t high) {
  int16_t kept[kMaxWorking];
  int32_t kept_count = 0;
  auto consider = [&](int32_t t) {
    const int32_t q = previous + t;
    if (climax_limit != 0 && q >= climax_limit) return;
    if (q < low || q > high || kept_count >= kMaxWorking) return;
    for (int32_t i = 0; i < allowed_count; i++) {
      // One test serves both kinds of record: the first comparison matches an exact pitch, the
      // second a pitch class.
      if (allowed[i] == q || allowed[i] == FloorMod12(q)) {
        kept[kept_count++] = int16_t(t);
        return;
      }
    }
  };
  for (int32_t t : up) consider(t);
  for (int32_t t : down) consider(t);
  std::stable_sort(kept, kept + kept_count,
                   [](int16_t a, int16_t b) { return CompareByMagnitude(&a, &b) < 0; });
  working_count = 0;
  for (int32_t i = 0; i < kept_count; i++) working[working_count++] = int16_t(previous + kept[i]);
  if (working_count == 0) {
    auto add = [&](int32_t q) {
      if (q < low || q > high || q < previous - 11 || q > previous + 11) return;
      if (working_count < kMaxWorking) working[working_count++] = int16_t(q);
    };
    if (fixed == 0) {
      // Each class is tried in the octave of the previous note and in both neighbours, and add
      // keeps what lies within 11 semitones. For previous 60 and class 7 that gives 55 and 67,
      // while 79 is too far.
      const int32_t base = 12 * FloorDiv12(previous);
      for (int32_t i = 0; i < allowed_count; i++) {
        add(base + allowed[i] - 12);
        add(base + allowed[i]);
        add(base + allowed[i] + 12);
      }
    } else {
      for (int32_t i = 0; i < allowed_count; i++) add(allowed[i]);
    }
  }
  remaining = working_count;
}

// Candidates are counted down in working order and used ones are skipped, so n must be smaller
// than the number of free matches or the result is -1.
int32_t MelodyNoteCandidates::NthNear(int32_t pitch, int32_t below, int32_t above,
                                      int32_t n) const {
  for (int32_t i = 0; i < working_count; i++) {
    const int32_t c = working[i];
    if (!Free(working[i]) || c == pitch || c < pitch - below || c > pitch + above) continue;
    if (n-- == 0) return i;
  }
  return -1;
}

int32_t MelodyNoteCandidates::NthAtOrAbove(int32_t pitch, int32_t n) const {
  for (int32_t i = 0; i < working_count; i++) {
    if (!Free(working[i]) || working[i] < pitch) continue;
    if (n-- == 0) return i;
  }
  return -1;
}

int32_t MelodyNoteCandidates::NthAtOrBelow(int32_t pitch, int32_t n) const {
  for (int32_t i = 0; i < working_count; i++) {
    if (!Free(working[i]) || working[i] > pitch) continue;
    if (n-- == 0) return i;
  }
  return -1;
}

// The pre-increment leaves tried[0] untouched as the "nothing tried" slot, so the first pitch
// lands in tried[1]. A slot of -1 from a failed lookup is ignored, and then neither the tried list
// nor remaining changes.
void MelodyNoteCandidates::Take(int32_t slot) {
  if (slot < 0 || slot >= working_count || tried_count >= kMaxTried) return;
  tried[++tried_count] = working[slot];
  working[slot] = kUsed;
  remaining--;
}

// Leaves the working list and remaining alone, so a repetition uses up one of the note's tries but
// no candidate.
void MelodyNoteCandidates::TakePitch(int32_t pitch) {
  if (tried_count < kMaxTried) tried[++tried_count] = int16_t(pitch);
}

namespace {

// Counts the free candidates a predicate accepts.
template <typename Pred>
int32_t CountFree(const MelodyNoteCandidates& r, Pred accept) {
  int32_t n = 0;
  for (int32_t i = 0; i < r.working_count; i++)
    if (Free(r.working[i]) && accept(r.working[i])) n++;
  return n;
}

// Must be given the same predicate as the CountFree call that produced the range of n, or the
// index may find nothing.
template <typename Pred>
int32_t NthFree(const MelodyNoteCandidates& r, int32_t n, Pred accept) {
  for (int32_t i = 0; i < r.working_count; i++) {
    if (!Free(r.working[i]) || !accept(r.working[i])) continue;
    if (n-- == 0) return i;
  }
  return -1;
}

// The free candidate that `better` prefers over every other; -1 when none
// is free.
template <typename Better>
int32_t BestFree(const MelodyNoteCandidates& r, Better better) {
  int32_t best = -1;
  for (int32_t i = 0; i < r.working_count; i++) {
    if (!Free(r.working[i])) continue;
    if (best < 0 || better(r.working[i], r.working[best])) best = i;
  }
  return best;
}

}  // namespace

// Callers check for n == 0 first, so there is at least one candidate to index.
int32_t MelodySearch::Pick(int32_t n) {
  return PickIndex(n, RandomFloat(random));
}

// The count and the lookup use the same bound, p + kLeap, so an index below n finds a free
// candidate. Changing one without the other could make Take a no-op while this still reports
// success.
bool MelodySearch::LeapUp(MelodyNoteCandidates& r, int32_t p) {
  const int32_t n = CountFree(r, [p](int32_t c) { return c >= p + kLeap; });
  if (n == 0) return false;
  r.Take(r.NthAtOrAbove(p + kLeap, Pick(n)));
  return true;
}

bool MelodySearch::LeapDown(MelodyNoteCandidates& r, int32_t p) {
  const int32_t n = CountFree(r, [p](int32_t c) { return c <= p - kLeap; });
  if (n == 0) return false;
  r.Take(r.NthAtOrBelow(p - kLeap, Pick(n)));
  return true;
}

// Finds the nearest free pitch above p. BestFree starts from the first free candidate whatever its
// side, so the comparison lets a pitch above p displace one that is not, and the check afterwards
// rejects the result when nothing lies above.
bool MelodySearch::StepUp(MelodyNoteCandidates& r, int32_t p) {
  const int32_t slot =
      BestFree(r, [p](int32_t c, int32_t best) { return c > p && (best <= p || c < best); });
  if (slot < 0 || r.working[slot] <= p) return false;
  r.Take(slot);
  return true;
}

bool MelodySearch::StepDown(MelodyNoteCandidates& r, int32_t p) {
  const int32_t slot =
      BestFree(r, [p](int32_t c, int32_t best) { return c < p && (best >= p || c > best); });
  if (slot < 0 || r.working[slot] >= p) return false;
  r.Take(slot);
  return true;
}

bool MelodySearch::LeapUpFirst(MelodyNoteCandidates& r, int32_t p) {
  return LeapUp(r, p) || StepUp(r, p) || StepDown(r, p);
}

bool MelodySearch::StepUpFirst(MelodyNoteCandidates& r, int32_t p) {
  return StepUp(r, p) || StepDown(r, p);
}

// The upward moves are a fallback only when up is set; otherwise this fails once no free pitch
// below p is left.
bool MelodySearch::LeapDownFirst(MelodyNoteCandidates& r, int32_t p, bool up) {
  if (LeapDown(r, p) || StepDown(r, p)) return true;
  return up && (LeapUp(r, p) || StepUp(r, p));
}

bool MelodySearch::StepDownFirst(MelodyNoteCandidates& r, int32_t p, bool up) {
  if (StepDown(r, p)) return true;
  return up && (LeapUp(r, p) || StepUp(r, p));
}

// Applies the chosen rule when the two previous notes are at least kLeap semitones apart. Setting
// handled makes the result final: a false return then means the rule has no candidate left, and
// Choose does not go on to the other rules. Rule 4 switches this off, and the first two notes have
// no preceding interval to judge.
bool MelodySearch::AfterLeap(int32_t depth, bool* handled) {
  *handled = false;
  if (depth < 2 || after_leap == 4) return false;
  MelodyNoteCandidates& r = records_[depth];
  const int32_t p1 = records_[depth - 1].LastTried();
  const int32_t p2 = records_[depth - 2].LastTried();
  const bool leap_up = p1 - p2 >= kLeap;
  const bool leap_down = p2 - p1 >= kLeap;
  if (!leap_up && !leap_down) return false;
  if (after_leap < 0 || after_leap > 3) return false;
  *handled = true;
  auto take_random = [&](auto accept) {
    const int32_t n = CountFree(r, accept);
    if (n == 0) return false;
    r.Take(NthFree(r, Pick(n), accept));
    return true;
  };
  switch (after_leap) {
    // Turns back by the nearest free pitch, at most 3 semitones away. After 60 to 67 that is the
    // highest free pitch among 64, 65 and 66.
    case 0: {
      if (leap_up) {
        const int32_t slot = BestFree(
            r, [p1](int32_t c, int32_t best) { return c < p1 && (best >= p1 || c > best); });
        if (slot < 0 || r.working[slot] >= p1 || p1 - r.working[slot] > 3) return false;
        r.Take(slot);
      } else {
        const int32_t slot = BestFree(
            r, [p1](int32_t c, int32_t best) { return c > p1 && (best <= p1 || c < best); });
        if (slot < 0 || r.working[slot] <= p1 || r.working[slot] - p1 > 3) return false;
        r.Take(slot);
      }
      return true;
    }
    // Moves to a random near pitch in either direction, widening from 2 to 3 semitones only when
    // the narrower window is empty. The last pitch itself is excluded.
    case 1: {
      int32_t width = 2;
      int32_t n = CountFree(r, [&](int32_t c) { return c != p1 && std::abs(c - p1) <= width; });
      if (n == 0) {
        width = 3;
        n = CountFree(r, [&](int32_t c) { return c != p1 && std::abs(c - p1) <= width; });
      }
      if (n == 0) return false;
      r.Take(r.NthNear(p1, width, width, Pick(n)));
      return true;
    }
    // Falls back into the span of the leap, its starting pitch included: after 60 to 67, any free
    // pitch from 60 to 66.
    case 2:
      if (leap_up) return take_random([&](int32_t c) { return p2 <= c && c < p1; });
      return take_random([&](int32_t c) { return p1 < c && c <= p2; });
    // Answers the leap with another of at least kLeap semitones in the opposite direction.
    default:
      if (leap_up) {
        const int32_t n = CountFree(r, [&](int32_t c) { return c <= p1 - kLeap; });
        if (n == 0) return false;
        r.Take(r.NthAtOrBelow(p1 - kLeap, Pick(n)));
      } else {
        const int32_t n = CountFree(r, [&](int32_t c) { return c >= p1 + kLeap; });
        if (n == 0) return false;
        r.Take(r.NthAtOrAbove(p1 + kLeap, Pick(n)));
      }
      return true;
  }
}

// Steers toward the last note's fixed pitch by the average distance each remaining note must
// cover. A target of 0 means there is none. The further the melody lags behind, the stronger the
// move: a step, then a leap, then the most extreme candidate.
bool MelodySearch::PullToTarget(int32_t depth, bool* handled) {
  *handled = false;
  if (depth < 1 || target == 0) return false;
  MelodyNoteCandidates& r = records_[depth];
  const int32_t p1 = records_[depth - 1].LastTried();
  // With 10 notes at depth 7, 2 notes follow; from 60 to target 67 that is 3.5 semitones per note,
  // enough for StepUpFirst. At depth 4 it is 7 / 5 = 1.4 and the choice stays free. The floor of 1
  // avoids dividing by zero at the last note.
  int32_t left = count_ - depth - 1;
  if (left <= 0) left = 1;
  const float d = float(std::abs(p1 - target)) / float(left);
  const bool up = coin_up_[size_t(depth)] != 0;
  if (target <= p1) {
    if (d >= 12.0f) {
      *handled = true;
      const int32_t slot = BestFree(r, [](int32_t c, int32_t best) { return c < best; });
      if (slot < 0) return false;
      const int32_t lowest = r.working[slot];
      r.Take(slot);
      // Retires any copy of the pitch just taken as well, so a retry can only go higher.
      for (int32_t i = 0; i < r.working_count; i++)
        if (Free(r.working[i]) && r.working[i] <= lowest) {
          r.working[i] = MelodyNoteCandidates::kUsed;
          r.remaining--;
        }
      return true;
    }
    if (d > 6.0f) {
      *handled = true;
      return LeapDownFirst(r, p1, up);
    }
    if (d > 2.0f) {
      *handled = true;
      return StepDownFirst(r, p1, up);
    }
    return false;
  }
  if (d >= 12.0f) {
    *handled = true;
    const int32_t slot = BestFree(r, [](int32_t c, int32_t best) { return c > best; });
    if (slot < 0) return false;
    const int32_t highest = r.working[slot];
    r.Take(slot);
    // Nothing is left for a retry of this note.
    for (int32_t i = 0; i < r.working_count; i++)
      if (Free(r.working[i]) && r.working[i] <= highest) {
        r.working[i] = MelodyNoteCandidates::kUsed;
        r.remaining--;
      }
    return true;
  }
  if (d > 6.0f) {
    *handled = true;
    return LeapUpFirst(r, p1);
  }
  if (d > 2.5f) {
    *handled = true;
    return StepUpFirst(r, p1);
  }
  return false;
}

// Tries a typical continuation for the scale step of the previous note, and returns false to leave
// the choice to the step and leap rules. It gives up when the previous pitch has a semitone offset
// from its nearest step, when the draw exceeds expected, or when the resulting pitch is not a free
// candidate.
bool MelodySearch::Expected(MelodyNoteCandidates& r, int32_t previous) {
  if (scale == nullptr || !scale->HasNotes()) return false;
  int8_t semitone = 0;
  const int32_t step = scale->NearestStep(previous, &semitone, nullptr);
  if (step < 0 || semitone != 0) return false;
  if (RandomFloat(random) > expected) return false;
  int32_t move = 0;
  switch (step) {
    case 1:
      move = RandomFloat(random) >= 0.5f ? 1 : -1;
      break;
    case 2:
      if (!(RandomFloat(random) >= 0.8f)) move = -1;
      break;
    case 3:
      move = -1;
      break;
    case 4:
      // The first draw decides whether to move and the second where. If draws are uniform over 0
      // to 1, this gives 30% up three steps, 30% down four and 40% no suggestion.
      if (!(RandomFloat(random) >= 0.6f)) move = RandomFloat(random) >= 0.5f ? 3 : -4;
      break;
    case 5:
      if (!(RandomFloat(random) >= 0.8f)) move = RandomFloat(random) >= 0.5f ? 2 : -1;
      break;
    case 6:
      move = 1;
      break;
    default:
      break;
  }
  if (move == 0) return false;
  const int32_t q = scale->MoveBySteps(int16_t(previous), move);
  if (!scale->Contains(q)) return false;
  for (int32_t i = 0; i < r.working_count; i++) {
    // Used entries hold kUsed and so do not match, which means a retry cannot take the same
    // continuation twice.
    if (r.working[i] == q) {
      r.Take(i);
      return true;
    }
  }
  return false;
}

// Reached when neither the leap rule nor the target decides. The order matters: repetition first,
// then the expected continuation, then a step or leap in the direction of the coin. The first note
// has no predecessor and simply takes its candidates in list order.
bool MelodySearch::FreeChoice(int32_t depth) {
  MelodyNoteCandidates& r = records_[depth];
  if (depth < 1) {
    r.Take(NthFree(r, 0, [](int32_t) { return true; }));
    return true;
  }
  const int32_t p1 = records_[depth - 1].LastTried();
  const float r1 = RandomFloat(random);
  const float r2 = RandomFloat(random);
  const bool up = RandomFloat(random) < 0.5f;
  coin_up_[size_t(depth)] = up ? 1 : 0;
  // Repeating a pitch needs chord_required_ and a chord at this note that contains the pitch's
  // class.
  if (r2 < repetition && chord_required_ && r.HasChordClass(FloorMod12(p1))) {
    r.TakePitch(p1);
    return true;
  }
  if (expected > 0.0f && Expected(r, p1)) return true;
  if (r1 >= step_proportion) return up ? LeapUpFirst(r, p1) : LeapDownFirst(r, p1, false);
  return up ? StepUpFirst(r, p1) : StepDownFirst(r, p1, false);
}

// Runs the rules by priority. The leap rule comes before the single-candidate shortcut, so it can
// refuse even the last remaining candidate. A false return ends this note's tries and sends the
// search back to the note before.
bool MelodySearch::Choose(int32_t depth) {
  MelodyNoteCandidates& r = records_[depth];
  bool handled = false;
  const bool taken = AfterLeap(depth, &handled);
  if (handled) return taken;
  if (r.remaining <= 0) return false;
  if (r.remaining == 1) {
    r.Take(NthFree(r, 0, [](int32_t) { return true; }));
    return true;
  }
  const bool pulled = PullToTarget(depth, &handled);
  if (handled) return pulled;
  return FreeChoice(depth);
}

// Starts a fresh visit to a record whose working list is already filled: recounts the free
// candidates and clears the tries. It must not run when backtracking into a record, since the
// tries made there would be forgotten. The coin starts as up, which lets a downward pull fall back
// to upward moves.
bool MelodySearch::Enter(int32_t depth) {
  if (visits_ >= budget) {
    budget_spent_ = true;
    return false;
  }
  visits_++;
  MelodyNoteCandidates& r = records_[depth];
  r.remaining = 0;
  for (int32_t i = 0; i < r.working_count; i++)
    if (Free(r.working[i])) r.remaining++;
  r.tried_count = 0;
  coin_up_[size_t(depth)] = 1;
  return true;
}

// Keeps a dead end as the fallback path if its pitch lies closer to the next note's lowest allowed
// entry than the stored one did. Solve calls it only for a greater depth than the stored one, so a
// replacement needs both.
void MelodySearch::RecordBest(int32_t depth, int32_t p, const MelodyNoteCandidates& next) {
  const int32_t lowest = next.LowestAllowed();
  const int32_t d = std::abs(p - lowest);
  if (d >= best_distance) return;
  best_distance = int16_t(std::min(d, int32_t(kNoBestDistance)));
  best_depth = depth;
  for (int32_t i = 0; i + 1 < count_; i++) best_path[size_t(i)] = records_[i].LastTried();
  best_path[size_t(count_ - 1)] = int16_t(lowest);
  best_path_length = count_;
}

bool MelodySearch::Solve(MelodyNoteCandidates* records, int32_t count, int32_t limit,
                         int32_t after_leap_rule, float proportion, const std::vector<int32_t>& up,
                         const std::vector<int32_t>& down, float repetition_probability,
                         int32_t low_note, int32_t high_note, float expected_probability,
                         const Scale* search_scale, RandomState* state, bool chord_required) {
  records_ = records;
  count_ = count;
  climax_limit = int16_t(limit);
  after_leap = after_leap_rule;
  step_proportion = proportion;
  repetition = repetition_probability;
  low = low_note;
  high = high_note;
  expected = expected_probability;
  scale = search_scale;
  random = state;
  chord_required_ = chord_required;
  visits_ = 0;
  budget_spent_ = false;
  // With no records there is nothing to fail, so this counts as success.
  if (records == nullptr || count <= 0) return true;

  MelodyNoteCandidates& first = records[0];
  first.working_count = 0;
  for (int32_t i = 0; i < first.allowed_count; i++)
    first.working[first.working_count++] = first.allowed[i];
  const MelodyNoteCandidates& last = records[count - 1];
  const int32_t lowest = last.LowestAllowed();
  // Only a fixed last note gives a pitch to aim at; 0 turns PullToTarget off.
  target = int16_t(last.fixed != 0 && lowest != kNoAllowed ? lowest : 0);
  best_distance = kNoBestDistance;
  best_depth = 0;
  best_path.assign(size_t(count), 0);
  best_path_length = 0;
  coin_up_.assign(size_t(count), 1);

  // Depth-first with an explicit stack, so a long melody costs no stack
  // depth: a record that runs out of choices hands back to the one before.
  bool found = false;
  if (Enter(0)) {
    int32_t depth = 0;
    for (;;) {
      MelodyNoteCandidates& r = records[depth];
      bool deeper = false;
      bool stop = false;
      while (r.tried_count < MelodyNoteCandidates::kMaxTried) {
        if (!Choose(depth)) break;
        const int32_t p = r.LastTried();
        // The first note and a fixed note after a fixed one get their candidates straight from the
        // allowed list, without a range filter, so the range is enforced here. A rejected pitch
        // still counts toward kMaxTried.
        if (p < low || p > high) continue;
        if (depth == count - 1) {
          found = true;
          stop = true;
          break;
        }
        MelodyNoteCandidates& next = records[depth + 1];
        // Two fixed notes in a row take the second one's exact pitches as they are, whatever the
        // interval between them.
        if (r.fixed != 0 && next.fixed != 0) {
          next.working_count = next.allowed_count;
          std::copy(next.allowed, next.allowed + next.allowed_count, next.working);
          next.remaining = next.working_count;
        } else {
          // A fixed note is exempt from the climax limit, which 0 disables, so a prescribed pitch
          // may reach or pass it.
          next.BuildNextPitches(p, next.fixed != 0 ? 0 : climax_limit, up, down, low, high);
        }
        if (next.working_count == 0) {
          if (depth > best_depth) RecordBest(depth, p, next);
          continue;
        }
        // Enter fails only when the visit budget is used up, which ends the whole search rather
        // than just this branch.
        if (!Enter(depth + 1)) {
          stop = true;
          break;
        }
        depth++;
        deeper = true;
        break;
      }
      if (stop) break;
      if (deeper) continue;
      if (depth == 0) break;
      // The record before keeps its used marks and try count, so its loop resumes with a different
      // choice instead of starting over.
      depth--;
    }
  }
  if (found) return true;
  // Writes the fallback as a single try per record, so LastTried and HasPitch work as after a
  // success. If no dead end was recorded, best_path_length is 0 and no record has a pitch.
  for (int32_t i = 0; i < count; i++) {
    MelodyNoteCandidates& r = records[i];
    if (i < best_path_length) {
      r.tried_count = 1;
      r.tried[1] = best_path[size_t(i)];
    } else {
      r.tried_count = 0;
    }
  }
  return false;
}
