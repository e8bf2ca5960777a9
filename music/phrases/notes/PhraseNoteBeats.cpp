/*
 * Brings a phrase onto the 256-tick beat by measuring event starts, turning the measurement into
 * one shift or one scale factor, and writing the result back through the list. The two align
 * methods take the shift from event 0, NormalizeTempo takes a factor from the commonest gap
 * between onsets, and FindBeatPhase tries offsets with BeatPhaseCost and applies the winner
 * through ShiftStartsWrapped. The list is the only shared state. Event 0 stands for the earliest
 * note and neighbours in the list for neighbours in time, so the events should be in start order
 * beforehand.
 */
#include "music/phrases/notes/PhraseNoteBeats.h"

#include <algorithm>
#include <cstdlib>

#include "music/notes/TimeSignature.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using Event = PhraseNoteEvent;

constexpr int32_t kBeat = 256;
constexpr int32_t kMaxOnsets = 16;
// Starts this close to the previous one belong to the same onset.
constexpr int32_t kSameOnset = 64;
constexpr int32_t kClusterWidth = 32;
constexpr int32_t kPhaseLow = -127;
constexpr int32_t kPhaseHigh = 128;

bool Counts(const Event& e, bool selected_only) {
  return !selected_only || e.IsSelected();
}

// 2147483520 is the largest float below 2^31. Products at or beyond it are caught before the cast,
// because converting an out-of-range float to an integer is undefined.
int32_t Scaled(int32_t v, float f) {
  const float x = float(v) * f;
  if (x >= 2147483520.0f) return INT32_MAX;
  if (x <= -2147483648.0f) return INT32_MIN;
  return int32_t(x);
}

// A cluster is created with its first interval, so count is at least 1 and Mean never divides by
// zero.
struct Cluster {
  int64_t sum;
  int32_t count;
  int64_t Mean() const { return sum / count; }
};

}  // namespace

int32_t PhraseNoteBeats::AlignToBeats() {
  if (list_.CountEvents() == 0) return 0;
  const int32_t shift = SnapTickDown(list_.EventAt(0).start, kBeat);
  int32_t first = -1, last = -1;
  list_.Queries().FindFirstAndLast(&first, &last);
  const int64_t last_end = last >= 0 ? list_.EventAt(last).End() : 0;
  // The end was read before ShiftEvents moves anything, so the new length is the old end, snapped
  // up to a beat, less the shift.
  list_.SetLength(SaturateTicks(int64_t(SnapTickUp(SaturateTicks(last_end), kBeat)) - shift));
  list_.TimeEdits().ShiftEvents(0, -shift);
  return shift;
}

int32_t PhraseNoteBeats::AlignToFirstNote() {
  if (list_.CountEvents() == 0) return 0;
  const int32_t shift = list_.EventAt(0).start;
  int32_t first = -1, last = -1;
  list_.Queries().FindFirstAndLast(&first, &last);
  const int64_t last_end = last >= 0 ? list_.EventAt(last).End() : 0;
  // With a first start of 300 and a last end of 900 the list becomes 600 long and event 0 moves to
  // tick 0.
  list_.SetLength(SaturateTicks(last_end - shift));
  list_.TimeEdits().ShiftEvents(0, -shift);
  return shift;
}

void PhraseNoteBeats::NormalizeTempo(bool selected_only) {
  const int32_t n = list_.CountEvents();
  int64_t onsets[kMaxOnsets];
  int32_t count = 0;
  int32_t anchor = -1;
  if (!selected_only) {
    if (n == 0) return;
    anchor = 0;
    onsets[count++] = list_.EventAt(0).start;
    for (int32_t k = 1; k < n && count < kMaxOnsets; k++)
      if (int64_t(list_.EventAt(k).start) - list_.EventAt(k - 1).start > kSameOnset)
        onsets[count++] = list_.EventAt(k).start;
  } else {
    // Three events are the fewest that can give two intervals, and the winning cluster below needs
    // two.
    if (list_.Queries().CountSelected() < 3) return;
    int32_t previous = -1;
    for (int32_t k = 0; k < n && count < kMaxOnsets; k++) {
      if (!list_.EventAt(k).IsSelected()) continue;
      if (previous < 0) {
        anchor = k;
        onsets[count++] = list_.EventAt(k).start;
      } else if (int64_t(list_.EventAt(k).start) - list_.EventAt(previous).start > kSameOnset) {
        onsets[count++] = list_.EventAt(k).start;
      }
      // The gap is taken from the previous selected event, not from the onset's first one, so a
      // spread chord chains together: starts 0, 50 and 100 are one onset.
      previous = k;
    }
  }
  if (count < 2) return;
  Cluster clusters[kMaxOnsets];
  int32_t cluster_count = 0;
  for (int32_t k = 1; k < count; k++) {
    const int64_t d = onsets[k] - onsets[k - 1];
    int32_t c = 0;
    while (c < cluster_count &&
           !(clusters[c].Mean() - kClusterWidth < d && d < clusters[c].Mean() + kClusterWidth))
      c++;
    if (c < cluster_count) {
      clusters[c].sum += d;
      clusters[c].count++;
    } else {
      clusters[cluster_count++] = {d, 1};
    }
  }
  int32_t best = 0;
  // The strict comparison lets the earlier cluster win a tie.
  for (int32_t c = 1; c < cluster_count; c++)
    if (clusters[c].count > clusters[best].count) best = c;
  if (clusters[best].count < 2) return;
  int64_t beat = clusters[best].Mean();
  // Starts out of order can give a beat of 0 or less, which no doubling
  // brings into range.
  if (beat <= 0) return;
  while (beat > 2 * kBeat) beat /= 2;
  while (beat < kBeat / 2) beat *= 2;
  // The beat now lies in 128..512. A dominant interval of 1024 was halved to 512, giving a factor
  // of 0.5, so those onsets end up 512 apart, two beats.
  const float f = float(kBeat) / float(beat);
  const int64_t origin = list_.EventAt(anchor).start;
  auto scale = [&](Event& e) {
    e.length = Scaled(e.length, f);
    e.start_offset = Scaled(e.start_offset, f);
  };
  for (int32_t k = anchor + 1; k < n; k++) {
    Event& e = list_.EventAt(k);
    if (selected_only && !e.IsSelected()) continue;
    e.start = SaturateTicks(int64_t(Scaled(SaturateTicks(e.start - origin), f)) + origin);
    scale(e);
  }
  // The anchor keeps its start, being the origin of the scaling; only its length and offset
  // change.
  scale(list_.EventAt(anchor));
}

float PhraseNoteBeats::BeatPhaseCost(const PhraseNoteArray& events, int32_t offset,
                                     bool selected_only) {
  int64_t sum = 0;
  int32_t counted = 0;
  for (int32_t i = 0; i < events.CountItems(); i++) {
    const Event& e = events[i];
    if (!Counts(e, selected_only)) continue;
    // The mask gives 0..255 for negative positions too, where % would give a negative remainder.
    const int32_t p = int32_t((int64_t(e.start) + offset) & (kBeat - 1));
    int64_t cost;
    if (p < kBeat / 4 || p >= kBeat * 3 / 4) {
      const int64_t d = std::min(p, kBeat - p);
      cost = d * d;
    } else {
      const int64_t d = std::abs(p - kBeat / 2);
      // A start on the half beat costs 1024, as much as one 32 ticks off the beat. At a quarter
      // beat both formulas give 4096, so the cost has no jump there.
      cost = 3 * d * d / 4 + 1024;
    }
    sum += cost;
    counted++;
  }
  if (counted == 0) return PhraseNoteList::kNoBeatCost;
  return float(sum) / float(counted);
}

// The 256 offsets cover each phase once. Costs are compared as whole numbers, so near ties go to
// the lowest offset. The return value is the wrap, not the chosen offset.
int32_t PhraseNoteBeats::FindBeatPhase(bool selected_only) {
  int32_t best = kPhaseLow;
  int32_t best_cost = INT32_MAX;
  for (int32_t o = kPhaseLow; o <= kPhaseHigh; o++) {
    const int32_t cost = int32_t(BeatPhaseCost(list_.Events(), o, selected_only));
    if (cost < best_cost) {
      best_cost = cost;
      best = o;
    }
  }
  return ShiftStartsWrapped(best, selected_only);
}

int32_t PhraseNoteBeats::ShiftStartsWrapped(int32_t delta, bool selected_only) {
  int64_t smallest = INT64_MAX;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& e = list_.EventAt(i);
    if (!Counts(e, selected_only)) continue;
    e.start = SaturateTicks(int64_t(e.start) + delta);
    smallest = std::min<int64_t>(smallest, e.start);
  }
  // A selection is not wrapped, since the wrap moves the whole list.
  if (selected_only || list_.CountEvents() == 0) return 0;
  int32_t wrap = 0;
  if (smallest < 0)
    wrap = -kBeat;
  else if (smallest >= kBeat)
    wrap = kBeat;
  // One beat is enough for a phase shift when the first start was within 0..255. A first start of
  // 10 moved by -100 is -90; the list then moves up 256, to 166, and -256 is returned.
  if (wrap != 0) list_.TimeEdits().ShiftEvents(0, -wrap);
  return wrap;
}
