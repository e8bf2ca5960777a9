/*
 * Compares onset groups and fits the events of one note list onto the timing of another.
 * MatchSpanEnds chooses which two entries of one position array best stand for the ends of a run
 * in another. Both group-copying wrappers choose a target span and leave the work to
 * CopyGroupToSpan, which copies a group, maps its time window onto that span and appends the
 * result to the output list. AlignEventToReference works differently: it changes a single event of
 * its own list in place.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "music/notes/detail/FloatTicks.h"
#include "music/notes/NoteList.h"

bool OnsetGroup::HasSameNotes(const OnsetGroup& other, const NoteKey& key) const {
  // With equal counts the search runs one way only, and one event of the other group may answer
  // for several here: C, C against C, E gives true, while C, E against C, C gives false.
  if (indexes.CountItems() != other.indexes.CountItems()) return false;
  for (int32_t i = 0; i < indexes.CountItems(); i++) {
    int32_t note = 0;
    int32_t octave = 0;
    key(indexes[i], &note, &octave);
    bool found = false;
    for (int32_t j = 0; j < other.indexes.CountItems() && !found; j++) {
      int32_t other_note = 0;
      int32_t other_octave = 0;
      key(other.indexes[j], &other_note, &other_octave);
      found = other_note == note && other_octave == octave;
    }
    if (!found) return false;
  }
  return true;
}

namespace {

// Widened before subtracting, because two int32 values can lie further apart than an int32 can
// hold.
int64_t Distance(int32_t a, int32_t b) {
  return std::llabs(int64_t(a) - int64_t(b));
}

// The index in [from, to] nearest to value, the first on ties.
int32_t Nearest(const TArray<int32_t>& b, int32_t from, int32_t to, int32_t value) {
  int32_t best = from;
  for (int32_t j = from + 1; j <= to; j++)
    if (Distance(b[j], value) < Distance(b[best], value)) best = j;
  return best;
}

}  // namespace

void MatchSpanEnds(const TArray<int32_t>& a, const TArray<int32_t>& b, int32_t ia, int32_t ib,
                   int32_t start, int32_t end, int32_t* s1, int32_t* s2) {
  // The chosen indexes must lie at least as far apart as ia and ib, so that every entry of the run
  // can have an entry of its own.
  const int32_t d = ib - ia;
  if (end - start == d) {
    *s1 = start;
    *s2 = end;
    return;
  }
  if (start == end || end - start < d) {
    // Too narrow to hold the run apart: the ends of the range are the best
    // that can be done.
    *s1 = start;
    *s2 = start == end ? start : end;
    return;
  }
  // Leaving end out of the first search and start out of the second keeps room for the other
  // index.
  const int32_t first = Nearest(b, start, end - 1, a[ia]);
  const int32_t second = Nearest(b, start + 1, end, a[ib]);
  if (second - first >= d) {
    *s1 = first;
    *s2 = second;
    return;
  }
  // The nearest ends lie too close together: among the pairs that keep d
  // apart, take the one with the least summed distance (first on ties).
  // best_after[j] is the nearest index to a[ib] in [j, end].
  const int32_t count = end - start + 1;
  TArray<int32_t> best_after(count);
  best_after[count - 1] = end;
  for (int32_t j = end - 1; j >= start; j--) {
    const int32_t later = best_after[j + 1 - start];
    best_after[j - start] = Distance(b[j], a[ib]) <= Distance(b[later], a[ib]) ? j : later;
  }
  int64_t best_cost = -1;
  // The range is wider than d here, so at least one pair exists and both results get set. With b =
  // 0, 100, 110, 300, d = 2 and run ends 100 and 110, the nearest indexes 1 and 2 are too close.
  // Pair (0, 2) costs 100 + 0 and pair (1, 3) costs 0 + 190, so (0, 2) wins.
  for (int32_t j = start; j + d <= end; j++) {
    const int32_t k = best_after[j + d - start];
    const int64_t cost = Distance(b[j], a[ia]) + Distance(b[k], a[ib]);
    if (best_cost < 0 || cost < best_cost) {
      best_cost = cost;
      *s1 = j;
      *s2 = k;
    }
  }
}

void CopyGroupToSpan(NoteList& out, NoteList& source, int32_t group, int32_t start, int32_t length,
                     int32_t mode) {
  TArray<NoteEvent> copies;
  int32_t pos = 0;
  const int32_t duration = source.CopyOnsetGroup(group, copies, &pos);
  MapTimeWindow(copies, pos, duration, start, length, mode);
  for (int32_t i = 0; i < copies.CountItems(); i++) out.events.Append(copies[i]);
}

void CopyGroupToEvent(NoteList& out, NoteList& source, int32_t group, TArray<NoteEvent>& targets,
                      int32_t target, int32_t mode) {
  const NoteEvent& t = targets[target];
  CopyGroupToSpan(out, source, group, t.pos, t.len, mode);
}

void CopyGroupToMatchedSpan(NoteList& out, NoteList& source, int32_t group,
                            TArray<NoteEvent>& targets, int32_t target,
                            const TArray<int32_t>& matched, int32_t limit, int32_t mode) {
  // The span runs on over the unmatched events that follow the target. With target 2, matched 2
  // and 5 and limit 8, the scan stops at 5 and the span ends where event 4 ends.
  int32_t next = target + 1;
  auto is_matched = [&matched](int32_t index) {
    for (int32_t k = 0; k < matched.CountItems(); k++)
      if (matched[k] == index) return true;
    return false;
  };
  while (next < limit && !is_matched(next)) next++;
  const int32_t start = targets[target].pos;
  const int32_t end = next < limit ? targets[next - 1].End() : targets[limit - 1].End();
  CopyGroupToSpan(out, source, group, start, end - start, mode);
}

void NoteList::AlignEventToReference(int32_t index, NoteList& reference,
                                     const TOwnedList<OnsetGroup>& reference_groups,
                                     int32_t reference_index, int32_t mode,
                                     int32_t minimum_length) {
  if (events.IsEmpty()) return;
  NoteEvent& event = events[index];
  // The old position and length are kept because mode 0 still needs the old end after pos is
  // overwritten.
  const int32_t e = event.pos;
  const int32_t f = event.len;
  const NoteEvent& target = reference.events[reference_index];
  event.pos = target.pos;
  if (mode == 1) {
    event.len = std::min(f, target.len);
  } else if (mode == 3) {
    event.len = target.len;
  } else if (mode == 0) {
    const int32_t groups = reference_groups.CountItems();
    const int64_t end = int64_t(e) + f;
    int32_t g = groups;
    for (int32_t k = 0; k < groups; k++) {
      if (reference_groups.ItemAt(k)->pos > end) {
        g = k;
        break;
      }
    }
    // g - 1 is the last group starting at or before the old end; an end before the first group
    // falls back to group 0.
    g = std::max(g, 1);
    if (g >= reference.events.CountItems()) return;
    const OnsetGroup* from = reference_groups.ItemAt(g - 1);
    if (from == nullptr) return;
    const int64_t m = from->pos;
    const int64_t o = m + from->gap;
    const NoteEvent& span = reference.events[g - 1];
    // The end keeps its relative place. For a group at 100 with gap 200, an end of 150 is a
    // quarter of the way, so a span at 400 of length 80 gives 420. An end past the gap is clipped
    // to it, and a zero gap skips the division.
    const int64_t clipped = std::min(end, o);
    float mapped = float(span.pos);
    if (o != m) mapped = float(clipped - m) / float(o - m) * float(span.len) + float(span.pos);
    event.len = TruncateToTicks(mapped) - event.pos;
  }
  if (event.len < minimum_length) event.len = minimum_length;
}
