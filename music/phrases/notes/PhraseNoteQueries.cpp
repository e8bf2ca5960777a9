/*
 * Answers questions about a phrase's events by scanning the array, without changing it. Results
 * come back as values, as array indexes with -1 for none in most searches, or in a list the caller
 * passes in; sums of ticks are worked out in 64 bits and saturated on return. Two starts are in
 * use: the plain start, and the nominal start that the onset queries compare. Several queries
 * compare neighbours or stop early and so need the events sorted by start, among them the onset
 * count, the gaps and the pitch windows.
 */
#include "music/phrases/notes/PhraseNoteQueries.h"

#include <algorithm>

#include "music/notes/TimeSignature.h"

namespace {

template <typename Counts>
void FirstAndLast(const PhraseNoteArray& events, int32_t* first, int32_t* last, Counts counts) {
  int32_t f = -1;
  int32_t l = -1;
  for (int32_t i = 0; i < events.CountItems(); i++) {
    const PhraseNoteEvent& e = events[i];
    if (!counts(e)) continue;
    // Strict comparisons keep the lower index on a tie. The earliest start and the latest end may
    // belong to different events, and both stay -1 if nothing counts.
    if (f < 0 || e.start < events[f].start) f = i;
    if (l < 0 || e.End() > events[l].End()) l = i;
  }
  if (first) *first = f;
  if (last) *last = l;
}

// The gap candidate of each event (see SmallestOnsetGap); false when the
// event gives none. The gap from tick 0 reports index -1.
template <typename Visit>
void OnsetGaps(const PhraseNoteArray& events, int32_t end, bool edges, Visit visit) {
  const int32_t n = events.CountItems();
  for (int32_t i = 0; i < n; i++) {
    const int32_t start = events[i].start;
    // Each event gives at most one candidate. For starts 480, 960 and 1920 and an end of 3840,
    // edges give 480 with index -1, then 960 and 1920; without edges only the 960 is left. Notes
    // of one chord give gaps of 0.
    if (i == 0 && start >= 1) {
      if (edges) visit(int64_t(start), -1);
      continue;
    }
    if (i + 1 < n)
      visit(int64_t(events[i + 1].start) - start, i);
    else if (edges)
      visit(int64_t(end) - start, i);
  }
}

}  // namespace

void PhraseNoteQueries::FindFirstAndLast(int32_t* first, int32_t* last) const {
  FirstAndLast(events_, first, last, [](const PhraseNoteEvent&) { return true; });
}

void PhraseNoteQueries::FindFirstAndLastSelected(int32_t* first, int32_t* last) const {
  FirstAndLast(events_, first, last, [](const PhraseNoteEvent& e) { return e.IsSelected(); });
}

void PhraseNoteQueries::FindFirstAndLastEditable(int32_t* first, int32_t* last) const {
  FirstAndLast(events_, first, last,
               [](const PhraseNoteEvent& e) { return e.IsSelected() && !e.IsLocked(); });
}

int32_t PhraseNoteQueries::EarliestStart() const {
  if (events_.CountItems() == 0) return 0;
  int32_t best = events_[0].start;
  for (int32_t i = 1; i < events_.CountItems(); i++) best = std::min(best, events_[i].start);
  return best;
}

int32_t PhraseNoteQueries::LastEnd() const {
  if (events_.CountItems() == 0) return 0;
  // Only notes with a valid pitch count, so a list that has events but no valid one returns this
  // starting value rather than 0.
  int64_t best = kNoValidEnd;
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].HasValidNote()) best = std::max(best, events_[i].End());
  return SaturateTicks(best);
}

int32_t PhraseNoteQueries::FirstSelectedStart() const {
  // 0 means an empty list or a selected note at tick 0; -1 means that there are events but none is
  // selected.
  if (events_.CountItems() == 0) return 0;
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].IsSelected()) return events_[i].start;
  return -1;
}

int32_t PhraseNoteQueries::FirstSelected() const {
  int32_t found = -1;
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    if (!events_[i].IsSelected()) continue;
    // A second selected event makes the answer -1, so an index is returned only for a selection of
    // exactly one.
    if (found >= 0) return -1;
    found = i;
  }
  return found;
}

bool PhraseNoteQueries::AnySelected() const {
  return CountSelected() > 0;
}

int32_t PhraseNoteQueries::CountSelected() const {
  int32_t n = 0;
  for (int32_t i = 0; i < events_.CountItems(); i++) n += events_[i].IsSelected();
  return n;
}

int16_t PhraseNoteQueries::HighestNote() const {
  // Without a valid note this gives 0 and LowestNote gives 127, so a highest below the lowest
  // means there was none.
  int16_t best = 0;
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].HasValidNote()) best = std::max(best, events_[i].note_rendered);
  return best;
}

int16_t PhraseNoteQueries::LowestNote() const {
  int16_t best = 127;
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].HasValidNote()) best = std::min(best, events_[i].note_rendered);
  return best;
}

int16_t PhraseNoteQueries::HighestNoteIn(int32_t from, int32_t span) const {
  const int32_t index = HighestNoteIndexIn(from, span);
  // The index query takes notes above 0 only; a window of note 0 still has 0.
  return index < 0 ? 0 : events_[index].note_rendered;
}

int32_t PhraseNoteQueries::HighestNoteIndexIn(int32_t from, int32_t span) const {
  const int64_t to = int64_t(from) + span;
  int32_t best = -1;
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    const PhraseNoteEvent& e = events_[i];
    // Leaving early needs the events sorted by start. The window is half-open: from 480 with a
    // span of 480, a note at 960 is outside.
    if (e.start > to) break;
    if (e.start < from || e.start >= to || !e.HasValidNote() || e.note_rendered <= 0) continue;
    if (best < 0 || e.note_rendered > events_[best].note_rendered) best = i;
  }
  return best;
}

int32_t PhraseNoteQueries::LowestNoteIndexIn(int32_t from, int32_t span) const {
  const int64_t to = int64_t(from) + span;
  int32_t best = -1;
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    const PhraseNoteEvent& e = events_[i];
    if (e.start > to) break;
    // Note 0 counts here, unlike in HighestNoteIndexIn.
    if (e.start < from || e.start >= to || !e.HasValidNote()) continue;
    if (best < 0 || e.note_rendered < events_[best].note_rendered) best = i;
  }
  return best;
}

int16_t PhraseNoteQueries::HighestNoteIndexValue() const {
  int16_t best = 0;
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].note_index >= 0) best = std::max<int16_t>(best, events_[i].note_index);
  return best;
}

int16_t PhraseNoteQueries::LowestNoteIndexValue() const {
  int16_t best = 127;
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].note_index >= 0) best = std::min<int16_t>(best, events_[i].note_index);
  return best;
}

void PhraseNoteQueries::FindEventsNear(TArray<int32_t>& out, int32_t tick,
                                       int32_t tolerance) const {
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    const int64_t s = events_[i].start;
    // Both ends are included: tick 480 with tolerance 10 takes starts from 470 to 490.
    if (int64_t(tick) - tolerance <= s && s <= int64_t(tick) + tolerance) out.Append(i);
  }
}

void PhraseNoteQueries::FindEndsNear(TArray<int32_t>& out, int32_t tick, int32_t tolerance) const {
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    const int64_t e = events_[i].End();
    if (int64_t(tick) - tolerance <= e && e <= int64_t(tick) + tolerance) out.Append(i);
  }
}

void PhraseNoteQueries::FindEndsIn(TArray<int32_t>& out, int32_t a, int32_t b) const {
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    const int64_t e = events_[i].End();
    if (a <= e && e <= b) out.Append(i);
  }
}

void PhraseNoteQueries::FindEventsWithin(TArray<int32_t>& out, int32_t a, int32_t b) const {
  // The left edge is tested against the nominal start, the right one against the end, and both
  // edges are included.
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].NominalStart() >= a && events_[i].End() <= b) out.Append(i);
}

int32_t PhraseNoteQueries::FindOnsetsIn(TArray<int32_t>& out, int32_t a, int32_t b) const {
  int64_t greatest = 0;
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    const int64_t ns = events_[i].NominalStart();
    if (a <= ns && ns < b) {
      out.Append(i);
      greatest = std::max(greatest, events_[i].End());
    }
  }
  return SaturateTicks(greatest);
}

int32_t PhraseNoteQueries::FindSoundingIn(TArray<int32_t>& out, int32_t a, int32_t b) const {
  int64_t greatest = 0;
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    const int64_t ns = events_[i].NominalStart();
    if (a <= ns && ns < b) {
      out.Append(i);
      greatest = std::max(greatest, events_[i].End());
    } else if (ns < a && a < ns + events_[i].length) {
      // Already sounding at a: it is listed, but its end doesn't count towards the returned value.
      // One whose length runs out exactly at a is left out.
      out.Append(i);
    }
  }
  return SaturateTicks(greatest);
}

int32_t PhraseNoteQueries::FirstIndexFrom(int32_t tick) const {
  // Takes the first match in array order, which is the earliest only in a sorted list;
  // NextOnsetIndex doesn't need the order.
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].start >= tick) return i;
  return -1;
}

int32_t PhraseNoteQueries::NextOnsetIndex(int32_t tick) const {
  const int32_t n = events_.CountItems();
  if (n == 0) return -1;
  // The candidate may start before the tick until an event at or after it turns up; from then on
  // only an earlier such event replaces it. If none turns up, the final test gives -1.
  int32_t candidate = 0;
  for (int32_t i = 1; i < n; i++) {
    const int32_t c = events_[candidate].start;
    const int32_t s = events_[i].start;
    if ((c < tick && s >= tick) || (c >= tick && s >= tick && s < c)) candidate = i;
  }
  return events_[candidate].start < tick ? -1 : candidate;
}

bool PhraseNoteQueries::HasOnsetIn(int32_t a, int32_t b) const {
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    const int64_t ns = events_[i].NominalStart();
    if (a <= ns && ns < b) return true;
  }
  return false;
}

bool PhraseNoteQueries::HasOnsetAt(int32_t tick) const {
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].NominalStart() == tick) return true;
  return false;
}

int32_t PhraseNoteQueries::CountOnsets() const {
  // Counts runs of equal nominal starts, so a chord counts once provided its notes are adjacent.
  int32_t count = 0;
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (i == 0 || events_[i].NominalStart() != events_[i - 1].NominalStart()) count++;
  return count;
}

void PhraseNoteQueries::CollectOnsetAt(TArray<int32_t>& out, int32_t n) const {
  // Which onset exists is a state of its own: no nominal start can stand
  // for "none".
  const int32_t count = events_.CountItems();
  bool found = false;
  int64_t value = 0;
  int32_t seen = 0;
  // From 0 up, n counts onsets from the front; a negative n counts from the back. With nominal
  // starts 0, 0, 480 and 960, both 1 and -2 pick 480, and a number out of range appends nothing.
  if (n >= 0) {
    for (int32_t i = 0; i < count && !found; i++) {
      if (i > 0 && events_[i].NominalStart() == events_[i - 1].NominalStart()) continue;
      if (seen++ == n) {
        found = true;
        value = events_[i].NominalStart();
      }
    }
  } else {
    for (int32_t i = count - 1; i >= 0 && !found; i--) {
      if (i < count - 1 && events_[i].NominalStart() == events_[i + 1].NominalStart()) continue;
      if (--seen == n) {
        found = true;
        value = events_[i].NominalStart();
      }
    }
  }
  if (!found) return;
  for (int32_t i = 0; i < count; i++)
    if (events_[i].NominalStart() == value) out.Append(i);
}

int32_t PhraseNoteQueries::CountStartsIn(int32_t a, int32_t b) const {
  int32_t count = 0;
  for (int32_t i = 0; i < events_.CountItems(); i++)
    count += a <= events_[i].start && events_[i].start < b;
  return count;
}

int32_t PhraseNoteQueries::CountBarStartsIn(int32_t a, int32_t b,
                                            const TimeSignature& signature) const {
  const int32_t bar = signature.BarLength();
  int32_t count = 0;
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    const int32_t s = events_[i].start;
    if (a <= s && s < b && bar > 0 && s % bar == 0) count++;
  }
  return count;
}

int32_t PhraseNoteQueries::ShortestEventIndex() const {
  // An empty list also gives index 0, here and in LongestEventIndex, so the caller has to know
  // that there are events.
  int32_t best = kNoGap;
  int32_t index = 0;
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    if (events_[i].length < best) {
      best = events_[i].length;
      index = i;
    }
  }
  return index;
}

int32_t PhraseNoteQueries::LongestEventIndex() const {
  int32_t best = 0;
  int32_t index = 0;
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    if (events_[i].length > best) {
      best = events_[i].length;
      index = i;
    }
  }
  return index;
}

void PhraseNoteQueries::CollectShortest(TArray<int32_t>& out) const {
  int32_t best = kNoGap;
  for (int32_t i = 0; i < events_.CountItems(); i++) best = std::min(best, events_[i].length);
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].length == best) out.Append(i);
}

void PhraseNoteQueries::CollectLongest(TArray<int32_t>& out) const {
  int32_t best = 0;
  for (int32_t i = 0; i < events_.CountItems(); i++) best = std::max(best, events_[i].length);
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].length == best) out.Append(i);
}

int32_t PhraseNoteQueries::SmallestOnsetGap(int32_t end, bool edges, TArray<int32_t>* out) const {
  // One pass finds the gap and a second collects the events that have it. Without a candidate the
  // result is kNoGap and the list stays as it was; with edges it may receive -1 for the gap before
  // the first event.
  int64_t best = kNoGap;
  OnsetGaps(events_, end, edges, [&best](int64_t gap, int32_t) { best = std::min(best, gap); });
  if (out)
    OnsetGaps(events_, end, edges, [&](int64_t gap, int32_t index) {
      if (gap == best) out->Append(index);
    });
  return SaturateTicks(best);
}

int32_t PhraseNoteQueries::LargestOnsetGap(int32_t end, bool edges, TArray<int32_t>* out) const {
  // Starting at 0 means that a list without candidates gives the same result as one whose starts
  // all coincide.
  int64_t best = 0;
  OnsetGaps(events_, end, edges, [&best](int64_t gap, int32_t) { best = std::max(best, gap); });
  if (out)
    OnsetGaps(events_, end, edges, [&](int64_t gap, int32_t index) {
      if (gap == best) out->Append(index);
    });
  return SaturateTicks(best);
}

void PhraseNoteQueries::FindByRenderedNote(TArray<int32_t>& out, int16_t note) const {
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].note_rendered == note) out.Append(i);
}

void PhraseNoteQueries::UsedRenderedNotes(TArray<int32_t>& out) const {
  bool used[128] = {};
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].HasValidNote()) used[events_[i].note_rendered] = true;
  // Walking the table yields the pitches in ascending order, each once, without a sort.
  for (int32_t note = 0; note < 128; note++)
    if (used[note]) out.Append(note);
}

void PhraseNoteQueries::DistinctRenderedNotes(TArray<int16_t>& out) const {
  // Unlike UsedRenderedNotes, this replaces the list's content and skips only unresolved notes,
  // with no further test of the pitch.
  out.MakeEmpty();
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    const int16_t note = events_[i].note_rendered;
    if (note == PhraseNoteEvent::kUnresolved) continue;
    bool seen = false;
    for (int32_t k = 0; k < out.CountItems() && !seen; k++) seen = out[k] == note;
    if (!seen) out.Append(note);
  }
  if (out.CountItems() > 1) std::sort(&out[0], &out[0] + out.CountItems());
}

int32_t PhraseNoteQueries::FindFlags(uint32_t value) const {
  // Compares the whole flags word: an event with one more bit set doesn't match.
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (events_[i].flags == value) return i;
  return -1;
}

bool PhraseNoteQueries::HasAbsoluteNotes() const {
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (!events_[i].IsDeleted() && (events_[i].flags & PhraseNoteEvent::kAbsolute)) return true;
  return false;
}

bool PhraseNoteQueries::HasImportedNotes() const {
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (!events_[i].IsDeleted() && (events_[i].flags & PhraseNoteEvent::kImported)) return true;
  return false;
}

bool PhraseNoteQueries::HasNoteIndex(int32_t index) const {
  for (int32_t i = 0; i < events_.CountItems(); i++)
    if (!events_[i].IsDeleted() && events_[i].note_index == index) return true;
  return false;
}

bool PhraseNoteQueries::IsInsideNote(int32_t tick) const {
  for (int32_t i = 0; i < events_.CountItems(); i++) {
    const PhraseNoteEvent& e = events_[i];
    // Both comparisons are strict, so a tick on a note's start or end isn't inside it.
    if (!e.IsDeleted() && e.start < tick && e.End() > tick) return true;
  }
  return false;
}

bool PhraseNoteQueries::IsMonophonic() const {
  const int32_t count = events_.CountItems();
  for (int32_t k = 0; k < count; k++) {
    const PhraseNoteEvent& e = events_[k];
    int32_t n = 1;
    for (int32_t j = k + 1; j < count; j++) {
      const PhraseNoteEvent& later = events_[j];
      // An event without length is tested as a point. For others, starting before this one's end
      // is enough to overlap, which takes for granted that later events don't start earlier, so
      // the list must be sorted.
      const bool overlaps =
          e.length == 0 ? (later.start <= e.start && later.End() > e.start) : later.start < e.End();
      if (overlaps) n++;
    }
    if (n >= 2) return false;
  }
  return true;
}

// A from a to c, B from b to d.
bool PhraseNotesOverlap(const PhraseNoteEvent& a_event, const PhraseNoteEvent& b_event) {
  const int64_t a = a_event.start, c = a_event.End();
  const int64_t b = b_event.start, d = b_event.End();
  // Ends are exclusive, so 0 to 480 and 480 to 960 don't overlap. A zero-length A is a point that
  // must lie in B.
  if (a_event.length == 0) return b <= a && a < d;
  // A zero-length B counts at A's end as well: A from 0 to 480 and B at 480 overlap, but not with
  // the two swapped, so the order of the arguments matters.
  return (b >= a && b < c) || (a < d && (c >= d || b < c));
}

bool PhraseNoteQueries::HasOverlaps() const {
  const int32_t n = events_.CountItems();
  for (int32_t i = 0; i < n; i++)
    for (int32_t j = i + 1; j < n; j++)
      if (PhraseNotesOverlap(events_[i], events_[j])) return true;
  return false;
}

bool PhraseNoteQueries::OverlapsOthers(int32_t index) const {
  const int32_t n = events_.CountItems();
  if (n == 0) return false;
  // An index outside the list is answered for the nearest event, such as -1 for event 0.
  index = std::clamp(index, 0, n - 1);
  for (int32_t i = 0; i < n; i++)
    if (i != index && PhraseNotesOverlap(events_[i], events_[index])) return true;
  return false;
}
