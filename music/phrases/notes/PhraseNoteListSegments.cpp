/*
 * Cuts a phrase into consecutive time spans and writes them to a destination list in another
 * order. Both public methods share one path: Segment cuts, Reduce merges neighbours until few
 * enough spans remain, CollectMembers gathers event indexes for each span, and Place writes the
 * events at their new times. ShuffleSegments swaps spans that hold no locked event;
 * RearrangeSegments moves, repeats and silences spans, or follows a pattern from the caller. The
 * indexes refer to the source and Place empties the destination first, so both methods work from a
 * copy when the two are the same list.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "music/notes/TimeSignature.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/notes/detail/PhraseSegment.h"

namespace {

using Event = PhraseNoteEvent;

// Indexed by the caller's size_index. Entry 0 has no fixed size and makes Segment cut by structure
// instead.
constexpr int32_t kSegmentSizes[] = {0, 64, 128, 192, 256, 512, 768, 1024, 1536, 2048};
constexpr int32_t kDefaultSegmentSize = 256;
// Tried from coarse to fine, so a cut lands on the strongest grid line that fits. The merge grids
// run the other way, so cuts off the finest grid are given up first.
constexpr int32_t kStructureGrids[] = {256, 128, 64};
constexpr int32_t kMergeGrids[] = {64, 128, 256};
constexpr int32_t kCutThroughNotes = 1;
constexpr int32_t kTakeSoundingNotes = 2;

struct Span {
  int64_t start;
  int64_t length;
  bool locked;
};

bool SoundsAcross(const PhraseNoteList& list, int64_t tick) {
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const Event& e = list.EventAt(i);
    // Both comparisons are strict: a note that starts or ends exactly at tick does not cross it.
    if (e.start < tick && e.End() > tick) return true;
  }
  return false;
}

// Spans follow each other without a gap from 0 to end, and the last may be shorter than size.
// Below kCutThroughNotes, a cut that would split a note is dropped and the span grows. With size
// 256, end 1024 and a note from 200 to 300, the cut at 256 is skipped, leaving 0-512, 512-768 and
// 768-1024. The size must be above 0 or the loop would not advance; Segment sees to that.
std::vector<Span> CutFixed(const PhraseNoteList& list, int64_t size, int32_t cut_mode,
                           int64_t end) {
  std::vector<Span> spans;
  int64_t previous = 0;
  for (int64_t b = size; b < end; b += size) {
    if (cut_mode < kCutThroughNotes && SoundsAcross(list, b)) continue;
    spans.push_back({previous, b - previous, false});
    previous = b;
  }
  if (end > previous) spans.push_back({previous, end - previous, false});
  return spans;
}

// Cuts in the rests between notes. From the end v of one event it goes to the next onset, and cuts
// there if nothing else sounds across v.
std::vector<Span> CutByStructure(const PhraseNoteList& list, int64_t end) {
  std::vector<Span> spans;
  int64_t previous = 0;
  auto close = [&](int64_t b) {
    if (b > previous) spans.push_back({previous, b - previous, false});
    previous = b;
  };
  int32_t current = list.CountEvents() > 0 ? 0 : -1;
  while (current >= 0) {
    const Event& e = list.EventAt(current);
    // An event without length would find itself again as the next onset.
    const int64_t v = e.length > 0 ? e.End() : int64_t(e.start) + 1;
    const int32_t next = list.Queries().NextOnsetIndex(SaturateTicks(v));
    if (next < 0) break;
    if (!SoundsAcross(list, v)) {
      const int32_t s = list.EventAt(next).start;
      int64_t boundary = s;
      // Pulls the cut back from the onset to a grid line, but not to before v, so the previous
      // note stays whole. For v 520 and an onset at 600, grids 256 and 128 both give 512, which is
      // too early, and grid 64 gives 576. If no grid fits, the cut stays on the onset.
      for (int32_t grid : kStructureGrids) {
        const int32_t snapped = SnapTickDown(s, grid);
        if (snapped >= v) {
          boundary = snapped;
          break;
        }
      }
      if (boundary >= 0) close(boundary);
    }
    current = next;
  }
  close(end);
  return spans;
}

// The two spans must be neighbours, since adding the lengths is right only when they touch. A lock
// on either one holds for the merged span.
void MergeInto(std::vector<Span>& spans, size_t first) {
  spans[first].length += spans[first + 1].length;
  spans[first].locked = spans[first].locked || spans[first + 1].locked;
  spans.erase(spans.begin() + ptrdiff_t(first) + 1);
}

// Merges in stages, and stops as soon as at most `most` spans remain. Neighbouring locked spans go
// first, as they would not be moved anyway; then cuts that lie off the grids; then the shortest
// neighbouring pair. With lengths 256, 64, 128, 512 and room for three, the last stage joins 64
// and 128. One span is left even when `most` is 0 or less.
void Reduce(std::vector<Span>& spans, int32_t most, bool merge_locked) {
  auto too_many = [&] { return int64_t(spans.size()) > most; };
  if (merge_locked) {
    while (too_many()) {
      size_t k = 0;
      while (k + 1 < spans.size() && !(spans[k].locked && spans[k + 1].locked)) k++;
      if (k + 1 >= spans.size()) break;
      MergeInto(spans, k);
    }
  }
  for (int32_t grid : kMergeGrids) {
    while (too_many()) {
      // Starts at 1 because the first span has no neighbour before it to merge into.
      size_t k = 1;
      while (k < spans.size() &&
             SnapTickNearest(SaturateTicks(spans[k].start), grid) == spans[k].start)
        k++;
      if (k >= spans.size()) break;
      MergeInto(spans, k - 1);
    }
  }
  while (too_many() && spans.size() >= 2) {
    size_t best = 0;
    for (size_t k = 1; k + 1 < spans.size(); k++)
      if (spans[k].length + spans[k + 1].length < spans[best].length + spans[best + 1].length)
        best = k;
    MergeInto(spans, best);
  }
}

template <typename Segments>
void CollectMembers(const PhraseNoteList& list, const std::vector<Span>& spans, int32_t cut_mode,
                    Segments& segments) {
  for (size_t k = 0; k < spans.size(); k++) {
    segments.InsertAt(-1);
    auto& s = segments.Items()[segments.CountItems() - 1];
    s.id = int32_t(k);
    s.start = SaturateTicks(spans[k].start);
    s.length = SaturateTicks(spans[k].length);
    // The end comes from the 64-bit sum, before either part is limited to the tick range.
    const int32_t end = SaturateTicks(spans[k].start + spans[k].length);
    if (cut_mode == kTakeSoundingNotes)
      list.Queries().FindSoundingIn(s.indexes, s.start, end);
    else
      list.Queries().FindOnsetsIn(s.indexes, s.start, end);
  }
}

// Entries name segments in bits 0..15; a silent entry leaves its time empty.
template <typename Segments>
void Place(const PhraseNoteList& source, const Segments& segments, const TArray<int32_t>& order,
           PhraseNoteList& destination) {
  // This empties the destination, so it must not be the list that source refers to.
  destination.Clear(source.Length());
  const int32_t count = segments.CountItems();
  int64_t cursor = 0;
  for (int32_t p = 0; p < order.CountItems() && count > 0; p++) {
    const int32_t entry = order[p];
    // Patterns can come from the caller, so a segment number past the last one is clamped to the
    // last.
    const auto& g = segments[std::clamp(entry & PhraseNoteList::kPatternIdMask, 0, count - 1)];
    if ((entry & PhraseNoteList::kPatternSilent) == 0) {
      const int64_t end = cursor + g.length;
      for (int32_t k = 0; k < g.indexes.CountItems(); k++) {
        Event e = source.EventAt(g.indexes[k]);
        // Keeps the event's distance from the start of its segment: an event at 600 in a segment
        // starting at 512, placed at cursor 256, lands on 344. An event that began before its
        // segment is put at the cursor.
        e.start = SaturateTicks(std::max(cursor, cursor + e.start - g.start));
        // A note may not ring on into the segment placed after this one.
        if (e.End() > end) e.length = SaturateTicks(end - e.start);
        destination.AppendEvent(e);
      }
    }
    // A silent entry advances the time too, so it leaves a rest as long as its segment.
    cursor += g.length;
  }
  destination.SortByStart();
}

std::vector<Span> Segment(const PhraseNoteList& list, int32_t size, int32_t cut_mode,
                          int32_t end_tick) {
  return size > 0 ? CutFixed(list, size, cut_mode, end_tick) : CutByStructure(list, end_tick);
}

// floor(n * share), at most n: no more steps can change anything.
int32_t StepsFor(int32_t n, float share) {
  const float v = float(n) * share;
  // Written as a negation so that NaN also gives 0 steps.
  if (!(v >= 1.0f)) return 0;
  return v >= float(n) ? n : int32_t(std::floor(v));
}

// trunc(RandomFloat * c) kept within 0 .. c - 1.
int32_t PickBelow(int32_t c, RandomState* state) {
  // Needs c of at least 1, as clamp requires an upper bound not below the lower one. The callers
  // check this first.
  return std::clamp(int32_t(RandomFloat(state) * float(c)), 0, c - 1);
}

}  // namespace

// Picks an index from 0 to m - 1, for m of at least 1. Without a state it takes 15 random bits
// from the global generator. The cap near 1 keeps the product from reaching m; for m 4, an x of
// 0.5 gives 2.
int32_t PickWithState(int32_t m, RandomState* state) {
  const float x = state != nullptr ? RandomFloat(state) : float(RandomUInt32() & 0x7fff) / 32768.0f;
  if (x < 0.0f) return 0;
  if (x > 0.999f) return m - 1;
  return int32_t(float(m) * x);
}

void PhraseNoteList::ShuffleSegments(int32_t most_segments, int32_t size, int32_t swaps,
                                     int32_t cut_mode, int32_t end_tick, RandomState* state,
                                     PhraseNoteList& destination) const {
  if (&destination == this) {
    // The destination is emptied before the source is read.
    const PhraseNoteList source(*this);
    source.ShuffleSegments(most_segments, size, swaps, cut_mode, end_tick, state, destination);
    return;
  }
  std::vector<Span> spans = Segment(*this, size, cut_mode, end_tick);
  // A span is locked if a locked event has its nominal start inside it. This has to be known
  // before Reduce, which treats locked spans differently and passes locks on when merging.
  for (Span& s : spans) {
    for (int32_t i = 0; i < CountEvents() && !s.locked; i++) {
      const int64_t ns = events_[i].NominalStart();
      s.locked = events_[i].IsLocked() && ns >= s.start && ns < s.start + s.length;
    }
  }
  Reduce(spans, most_segments, true);
  PhraseSegmentArray segments;
  CollectMembers(*this, spans, cut_mode, segments);
  // order maps positions to segments, while unlocked lists the positions that may take part in
  // swaps. Locked segments therefore keep their place in the sequence.
  TArray<int32_t> order, unlocked;
  for (size_t k = 0; k < spans.size(); k++) {
    order.Append(int32_t(k));
    if (!spans[k].locked) unlocked.Append(int32_t(k));
    segments.Items()[k].locked = spans[k].locked ? 1 : 0;
  }
  const int32_t m = unlocked.CountItems();
  if (spans.size() < 2 || m < 2) {
    destination.CopyFrom(*this);
    return;
  }
  for (int32_t t = 0; t < swaps; t++) {
    const int32_t u = PickWithState(m, state);
    int32_t k = PickWithState(m, state);
    // Moves on to the next candidate so that a swap involves two different positions.
    if (k == u) k = (k + 1) % m;
    std::swap(order[unlocked[u]], order[unlocked[k]]);
    // With two candidates a second swap would undo the first.
    if (m == 2) break;
  }
  Place(*this, segments, order, destination);
}

// The pattern is both input and output. Mode 1 plays it as given, mode 0 overwrites it with the
// new order, and other modes replace just the entries not marked fixed. After a mode 0 call, the
// same source and cutting settings with mode 1 replay the result.
void PhraseNoteList::RearrangeSegments(int32_t most_segments, int32_t size_index, int32_t moves,
                                       int32_t cut_mode, int32_t end_tick, RandomState* state,
                                       PhraseNoteList& destination, int32_t pattern_mode,
                                       TArray<int32_t>& pattern, float repeat_share,
                                       float silence_share) const {
  if (&destination == this) {
    const PhraseNoteList source(*this);
    source.RearrangeSegments(most_segments, size_index, moves, cut_mode, end_tick, state,
                             destination, pattern_mode, pattern, repeat_share, silence_share);
    return;
  }
  const int32_t size =
      size_index < 0 ? kDefaultSegmentSize : kSegmentSizes[std::min(size_index, 9)];
  std::vector<Span> spans = Segment(*this, size, cut_mode, end_tick);
  Reduce(spans, most_segments, false);
  PatternSegmentArray segments;
  CollectMembers(*this, spans, cut_mode, segments);
  const int32_t n = segments.CountItems();
  // A pattern made for another number of segments cannot be matched to these, so it is replaced.
  if (pattern.CountItems() != n) pattern_mode = 0;
  if (pattern_mode == 1) {
    Place(*this, segments, pattern, destination);
    return;
  }
  TArray<int32_t> order;
  for (int32_t k = 0; k < n; k++) order.Append(k);
  for (int32_t t = 0; t < moves && n > 0; t++) {
    const int32_t u = PickWithState(n, state);
    int32_t k = PickWithState(n, state);
    if (k == u) k = (k + 1) % n;
    const int32_t entry = order[u];
    order.RemoveAt(u);
    // After the removal n - 1 entries remain, so k equal to n - 1 inserts at the end. With order 0
    // 1 2 3, u 0 and k 2, the result is 1 2 0 3.
    order.InsertAt(k, entry);
  }
  auto id = [](int32_t entry) { return entry & kPatternIdMask; };
  const int32_t repeats = StepsFor(n, repeat_share);
  int32_t differences = 0;
  for (int32_t i = 0; i + 1 < n; i++)
    if (id(order[i]) != id(order[i + 1])) differences++;
  // Each step picks one place where neighbours differ and copies the left segment over the whole
  // run to its right: 2 0 1 3 with r 1 becomes 2 0 0 3. Since order starts as a permutation, a
  // segment stays in one unbroken run, and each step removes exactly one difference.
  for (int32_t t = 0; t < repeats; t++, differences--) {
    if (differences <= 0) continue;
    const int32_t r = PickBelow(differences, state);
    int32_t seen = 0, p = -1;
    for (int32_t i = 0; i + 1 < n; i++) {
      if (id(order[i]) == id(order[i + 1])) continue;
      if (seen++ == r) {
        p = i;
        break;
      }
    }
    if (p < 0) continue;
    const int32_t run = order[p + 1];
    for (int32_t i = p + 1; i < n && order[i] == run; i++) order[i] = order[p];
  }
  const int32_t silences = StepsFor(n, silence_share);
  int32_t sounding = n;
  for (int32_t t = 0; t < silences; t++, sounding--) {
    if (sounding <= 0) continue;
    int32_t r = PickBelow(sounding, state);
    // Finds the entry numbered r among those still sounding, so no step is spent on an entry that
    // is already silent.
    for (int32_t i = 0; i < n; i++) {
      if (order[i] & kPatternSilent) continue;
      if (r-- == 0) {
        order[i] |= kPatternSilent;
        break;
      }
    }
  }
  if (pattern_mode == 0) {
    pattern = order;
  } else {
    // Takes one matching entry out of order for each fixed position, so that a segment already
    // fixed in the pattern is not dealt out again below.
    for (int32_t i = 0; i < pattern.CountItems(); i++) {
      if (!(pattern[i] & kPatternFixed)) continue;
      for (int32_t k = 0; k < order.CountItems(); k++) {
        if (order[k] == id(pattern[i])) {
          order.RemoveAt(k);
          break;
        }
      }
    }
    int32_t next = 0;
    for (int32_t i = 0; i < pattern.CountItems() && order.CountItems() > 0; i++) {
      if (pattern[i] & kPatternFixed) continue;
      if (next >= order.CountItems()) next = 0;
      pattern[i] = order[next++];
    }
  }
  Place(*this, segments, pattern, destination);
}
