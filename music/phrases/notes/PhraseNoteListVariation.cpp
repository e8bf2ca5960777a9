/*
 * Varies the rhythm of a phrase by moving whole onset groups instead of single notes.
 * VaryGroupRhythm groups the notes, derives a grid from the mean group length and lets Step move a
 * random run of groups so that one boundary lands on a grid point. Group lengths are distances
 * between starts, so ComputeLengths has to follow each move before the next Step picks by length.
 * The first grouping is kept beside the working one, and the notes are finally scaled from their
 * old spans into the new ones.
 */
#include <algorithm>

#include "music/notes/TimeSignature.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

constexpr int32_t kGroupTolerance = 16;
constexpr int32_t kSmallestGrid = 16;
constexpr int32_t kLargestGrid = 4096;
constexpr int32_t kMinimumCandidates = 3;

void ComputeLengths(NoteGroupArray& groups, int32_t total) {
  const int32_t n = groups.CountItems();
  for (int32_t k = 0; k < n; k++) {
    const int64_t next = k + 1 < n ? int64_t(groups[k + 1].start) : int64_t(total);
    groups.Items()[k].length = SaturateTicks(next - groups[k].start);
  }
}

int32_t Grid(int32_t total, int32_t groups) {
  // This comes to total / (2 * groups), half the mean group length, which is then rounded down to
  // a power of two. For 15360 ticks in 8 groups it is 960, so the grid is 512.
  const float half_mean = float(total) * (1.0f / 256.0f) / float(groups) * 128.0f;
  int64_t k = half_mean >= 2147483520.0f ? INT32_MAX : int64_t(half_mean);
  if (k < 1) k = 1;
  int64_t g = 1;
  while (g * 2 <= k) g *= 2;
  return int32_t(std::clamp<int64_t>(g, kSmallestGrid, kLargestGrid));
}

// One move of a run of onsets; false when no candidate straddles a grid
// point.
bool Step(NoteGroupArray& w, int32_t grid, int32_t total, RandomState* state) {
  const int32_t n = w.CountItems();
  if (n == 0) return false;
  TArray<int32_t> candidates;
  const NoteGroupArray::Better longer = [](const NoteGroup& a, const NoteGroup& b) {
    return a.length > b.length;
  };
  for (int32_t round = 0; round < kMinimumCandidates; round++) {
    // Each round adds every group tied for the longest remaining length, so the list may end up
    // with more than three entries.
    if (candidates.CountItems() >= kMinimumCandidates) break;
    const int32_t best = w.FindBest(candidates, longer);
    if (best < 0) break;
    const int32_t length = w[best].length;
    TArray<int32_t> found;
    for (int32_t k = 0; k < n; k++) {
      bool taken = false;
      for (int32_t c = 0; c < candidates.CountItems() && !taken; c++) taken = candidates[c] == k;
      if (!taken && w[k].length == length) found.Append(k);
    }
    for (int32_t c = 0; c < found.CountItems(); c++) candidates.Append(found[c]);
  }
  TArray<int32_t> usable;
  for (int32_t c = 0; c < candidates.CountItems(); c++) {
    const NoteGroup& g = w[candidates[c]];
    if (GridPointsInside(g.start, SaturateTicks(int64_t(g.start) + g.length), grid) >= 1)
      usable.Append(candidates[c]);
  }
  if (usable.IsEmpty()) return false;
  const int32_t count = usable.CountItems();
  const int32_t g = usable[std::clamp(PickWithState(count, state), 0, count - 1)];
  const NoteGroup& chosen = w[g];
  int64_t p = int64_t(SnapTickDown(chosen.start, grid)) + grid;
  const int32_t points =
      GridPointsInside(chosen.start, SaturateTicks(int64_t(chosen.start) + chosen.length), grid);
  if (points > 1) p += int64_t(PickIndex(points, RandomFloat(state))) * grid;
  auto at = [&](int64_t k) -> NoteGroup& { return w.Items()[std::clamp<int64_t>(k, 0, n - 1)]; };
  // The first group can only pull later ones towards it and a later last one can only be pushed;
  // neither case draws a random number here.
  const bool pull = g == 0 || (g != n - 1 && RandomFloat(state) > 0.5f);
  if (pull) {
    const int32_t k = PickIndex(n - g - 1, RandomFloat(state)) + 1;
    // Taken before the loop, which changes that start. If the next group starts at 1024 and p is
    // 512, the run moves 512 earlier and the chosen group ends at p.
    const int64_t shift = int64_t(at(g + 1).start) - p;
    for (int64_t i = g + 1; i <= int64_t(g) + k; i++)
      at(i).start = SaturateTicks(int64_t(at(i).start) - shift);
  } else {
    const int32_t k = PickIndex(g + 1, RandomFloat(state)) + 1;
    const int64_t shift = p - w[g].start;
    for (int64_t i = g; i >= int64_t(g) - k + 1; i--)
      at(i).start = SaturateTicks(int64_t(at(i).start) + shift);
  }
  ComputeLengths(w, total);
  return true;
}

}  // namespace

int32_t GridPointsInside(int32_t start, int32_t end, int32_t grid) {
  if (grid <= 0) return 0;
  // Points on either edge don't count. From 100 to 900 on a grid of 256, lo is 256 and hi is 768,
  // giving three points.
  const int64_t lo = int64_t(SnapTickDown(start, grid)) + grid;
  const int64_t hi = int64_t(SnapTickUp(end, grid)) - grid;
  if (hi < lo) return 0;
  if (hi == lo) return 1;
  return SaturateTicks((hi - lo) / grid + 1);
}

void PhraseNoteList::VaryGroupRhythm(PhraseNoteList& destination, int32_t steps,
                                     RandomState* state) const {
  if (&destination == this) {
    // The destination is emptied before the source's events are read.
    const PhraseNoteList source(*this);
    source.VaryGroupRhythm(destination, steps, state);
    return;
  }
  NoteGroupArray original;
  GroupNotes(original, kGroupTolerance, false);
  NoteGroupArray w(original);
  const int32_t n = original.CountItems();
  const int32_t grid = n > 0 ? Grid(length_, n) : kSmallestGrid;
  // A failed step returns before the Clear, so the destination keeps its old content even if
  // earlier steps succeeded.
  for (int32_t s = 0; s < steps; s++)
    if (!Step(w, grid, length_, state)) return;
  ComputeLengths(w, length_);
  destination.Clear(length_);
  for (int32_t k = 0; k < n; k++) {
    const NoteGroup& o = original[k];
    const NoteGroup& v = w[k];
    const int64_t end = int64_t(v.start) + v.length;
    for (int32_t i = 0; i < o.indexes.CountItems(); i++) {
      PhraseNoteEvent e = events_[o.indexes[i]];
      // A group without length (one starting at the list's end) has no
      // span to scale within: its notes go to its new start.
      int64_t offset = 0;
      if (o.length != 0) {
        // A note 120 ticks into a group of 480 that shrinks to 240 lands 60 ticks in. The clamp
        // below keeps the cast to an integer defined.
        const float scaled = float(int64_t(e.start) - o.start) / float(o.length) * float(v.length);
        offset = int64_t(std::clamp(scaled, -4.0e9f, 4.0e9f));
      }
      e.start = SaturateTicks(v.start + offset);
      if (e.End() > end) e.length = SaturateTicks(end - e.start);
      destination.AppendEvent(e);
    }
  }
}
