/*
 * Edits the event list through sorting, duplicating, splitting, joining, tying and inserting, and
 * derives start offsets from the beat or a grid. Several methods expect start order and stop early
 * once an event starts too late, so sort after using the Append methods, which add at the end. The
 * insert methods go through InsertSorted or InsertSortedAll instead. Where a source may be the
 * list itself, a snapshot is read so that inserts don't disturb the reading. Tick sums are formed
 * in 64 bits and then limited by SaturateTicks.
 */
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "framework/support/PList.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {
constexpr uint32_t kSelected = PhraseNoteEvent::kSelected;
constexpr int32_t kBeat = 256;
constexpr int32_t kDefaultBeatTolerance = 24;
// How far before a note a same-pitch note may end and still join it.
constexpr int32_t kJoinReach = 256;

PhraseNoteEvent Shifted(const PhraseNoteEvent& e, int32_t shift) {
  PhraseNoteEvent copy(e);
  copy.start = SaturateTicks(int64_t(copy.start) + shift);
  return copy;
}

// Same note for tying: the rendered pitch when p has one above 0, else the
// whole designation and every flag.
bool SameForTie(const PhraseNoteEvent& p, const PhraseNoteEvent& q) {
  if (p.note_rendered > 0) return q.note_rendered == p.note_rendered;
  return p.note_index == q.note_index && p.steps == q.steps && p.semitones == q.semitones &&
         p.octave == q.octave && p.flags == q.flags;
}

// The tie walk of TieNotes and TieNotesExcept: `may_tie` says whether a
// pair takes part.
template <typename MayTie>
void Tie(PhraseNoteArray& events, int32_t tolerance, MayTie may_tie) {
  // Lets the event at p absorb later events that begin within tolerance of its end, whether after
  // a gap or an overlap. Its end is read again on each pass, so chains collapse: equal notes at
  // 0-256, 256-512 and 512-768 become one note of length 768.
  for (int32_t p = 0; p < events.CountItems(); p++) {
    int32_t q = p + 1;
    while (q < events.CountItems()) {
      PhraseNoteEvent& a = events.Items()[p];
      const PhraseNoteEvent& b = events.Items()[q];
      const int64_t a_end = int64_t(a.NominalStart()) + a.length;
      const int64_t b_start = b.NominalStart();
      if (may_tie(a, b) && std::llabs(a_end - b_start) <= tolerance && SameForTie(a, b)) {
        const int64_t b_end = b_start + b.length;
        // If b ends inside a, the length of a stays and b is still removed.
        if (b_end >= a_end) a.length = SaturateTicks(b_end - a.NominalStart());
        RemovePhraseNoteAt(events, q);
        // The removal moves the next event to q, so q must not advance.
        continue;
      }
      q++;
    }
  }
}
}  // namespace

// Orders by start, then note_index, then steps or semitones, then octave. Semitones are compared
// only when neither event has steps.
int32_t ComparePhraseNotes(const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
  if (a.start != b.start) return a.start < b.start ? -1 : 1;
  if (a.note_index != b.note_index) return a.note_index - b.note_index;
  if (a.steps != 0 || b.steps != 0) {
    if (a.steps != b.steps) return a.steps - b.steps;
  } else if (a.semitones != b.semitones) {
    return a.semitones - b.semitones;
  }
  return a.octave - b.octave;
}

// Moves a tick forward to the next beat if it lies less than tolerance before it. With tolerance
// 24, tick 1010 is 242 into its beat, above the limit of 232, and becomes 1024; tick 1000 is
// exactly at 232 and stays. A negative tolerance selects the default, and 0 changes nothing.
int32_t RoundUpToBeatNear(int32_t tick, int32_t tolerance) {
  if (tolerance < 0) tolerance = kDefaultBeatTolerance;
  const int32_t r = tick % kBeat;
  if (r > kBeat - tolerance) return SaturateTicks(int64_t(tick) - r + kBeat);
  return tick;
}

// Returns true if events had to be reordered. A list already in start order is left alone, so
// notes with equal starts keep their order there even if ComparePhraseNotes would rank them
// otherwise.
bool PhraseNoteList::SortByStart() {
  PhraseNoteEvent* items = events_.Items();
  const int32_t n = CountEvents();
  bool ordered = true;
  for (int32_t i = 1; i < n && ordered; i++) ordered = items[i - 1].start <= items[i].start;
  if (ordered) return false;
  std::stable_sort(items, items + n, [](const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
    return ComparePhraseNotes(a, b) < 0;
  });
  return true;
}

void PhraseNoteList::DuplicateSelected() {
  for (int32_t i = 0; i < CountEvents(); i++) {
    if (!events_.Items()[i].IsSelected()) continue;
    InsertPhraseNoteCopyAt(events_, events_.Items()[i], i);
    events_.Items()[i].flags &= ~kSelected;
    // The copy now sits at i without its selection, and the original, still selected, at i + 1.
    // Without this step the loop would duplicate that one again and not end.
    i++;
  }
}

// The tick must lie strictly inside the event, so neither half is empty. Splitting an event at 100
// with length 300 at tick 256 gives 100 with length 156 and 256 with length 144. An index out of
// range is clamped to the nearest event.
void PhraseNoteList::SplitEventAt(int32_t index, int32_t tick, bool deselect_first) {
  if (CountEvents() == 0) return;
  index = std::clamp(index, 0, CountEvents() - 1);
  const int32_t s = events_.Items()[index].start;
  const int64_t e = events_.Items()[index].End();
  if (!(s < tick && tick < e)) return;
  InsertPhraseNoteCopyAt(events_, events_.Items()[index], index);
  PhraseNoteEvent& first = events_.Items()[index];
  first.length = int32_t(int64_t(tick) - s);
  if (deselect_first) first.flags &= ~kSelected;
  PhraseNoteEvent& second = events_.Items()[index + 1];
  second.start = tick;
  second.length = int32_t(e - tick);
}

// Expects the list in start order and the ticks ascending. A second half is placed right after its
// first half, perhaps ahead of events that start earlier, but with ascending ticks it starts no
// later than the current tick and so does not trigger the break. The closing sort restores the
// order, and the result says whether it had to.
bool PhraseNoteList::SplitAtTicks(const TArray<int32_t>& ticks, bool selected_only) {
  for (int32_t k = 0; k < ticks.CountItems(); k++) {
    const int32_t tick = ticks[k];
    for (int32_t i = 0; i < CountEvents(); i++) {
      const PhraseNoteEvent& e = events_.Items()[i];
      if (selected_only && !e.IsSelected()) continue;
      if (e.start > tick) break;
      if (e.start < tick && tick < e.End()) SplitEventAt(i, tick, false);
    }
  }
  return SortByStart();
}

// Merges the event with the nearest event of the same rendered pitch that does not overlap it.
// Backwards, the gap may be at most kJoinReach; forwards there is no limit. Going backwards from
// 256-512 with a match at 0-200, the gap is 56 and the result runs 0-512.
void PhraseNoteList::JoinSameNote(int32_t index, bool backwards) {
  if (index < 0 || index >= CountEvents()) return;
  const PhraseNoteEvent& b = events_.Items()[index];
  const int64_t b_start = b.start;
  const int64_t b_end = int64_t(b.start) + b.length;
  int32_t best = -1;
  int64_t best_gap = 0;
  const int32_t from = backwards ? 0 : index + 1;
  const int32_t to = backwards ? index : CountEvents();
  for (int32_t j = from; j < to; j++) {
    const PhraseNoteEvent& c = events_.Items()[j];
    if (c.IsDeleted() || c.note_rendered != b.note_rendered) continue;
    const int64_t c_end = int64_t(c.start) + c.length;
    int64_t gap;
    if (backwards) {
      gap = b_start - c_end;
      if (gap < 0 || gap > kJoinReach) continue;
    } else {
      gap = int64_t(c.start) - b_end;
      if (gap < 0) continue;
    }
    if (best < 0 || gap < best_gap) {
      best = j;
      best_gap = gap;
    }
  }
  if (best < 0) return;
  const PhraseNoteEvent& c = events_.Items()[best];
  PhraseNoteEvent& target = events_.Items()[index];
  if (backwards) {
    target.start = c.start;
    target.length = SaturateTicks(b_end - c.start);
  } else {
    target.length = SaturateTicks(int64_t(c.start) + c.length - b_start);
  }
  // Removed last, because both events are still read above. After a backwards join the merged
  // event sits at index - 1.
  RemovePhraseNoteAt(events_, best);
}

void PhraseNoteList::TieNotes(bool selected_only, int32_t tolerance) {
  Tie(events_, tolerance, [selected_only](const PhraseNoteEvent& p, const PhraseNoteEvent& q) {
    return !selected_only || (p.IsSelected() && q.IsSelected());
  });
}

void PhraseNoteList::TieNotesExcept(const TArray<int32_t>& nominal_starts, int32_t tolerance) {
  Tie(events_, tolerance, [&nominal_starts](const PhraseNoteEvent&, const PhraseNoteEvent& q) {
    // The later note of a pair is tested, so a note starting at one of these ticks is not
    // absorbed, though it may still absorb others.
    for (int32_t i = 0; i < nominal_starts.CountItems(); i++)
      if (nominal_starts[i] == q.NominalStart()) return false;
    return true;
  });
}

// Takes source events whether selected or not, and leaves the copies as the new selection.
void PhraseNoteList::InsertSelectedCopies(const PhraseNoteList& source, int32_t shift) {
  // Pasting a list into itself reads a copy taken before anything changes.
  const PhraseNoteList snapshot = &source == this ? source : PhraseNoteList();
  const PhraseNoteList& from = &source == this ? snapshot : source;
  Selection().DeselectAll();
  PhraseNoteArray copies;
  copies.SetCapacity(from.CountEvents());
  for (int32_t i = 0; i < from.CountEvents(); i++) {
    PhraseNoteEvent copy = Shifted(from.EventAt(i), shift);
    // Stops rather than skips, which relies on the source being in start order: what follows would
    // start past the end too.
    if (copy.start >= length_) break;
    copy.flags |= kSelected;
    copies.Append(copy);
  }
  InsertCopiesInOrder(copies.Items(), copies.CountItems());
}

// The copies must not lie in this list's own array, since inserting one by one changes it between
// reads.
void PhraseNoteList::InsertCopiesInOrder(const PhraseNoteEvent* copies, int32_t count) {
  const PhraseNoteEvent* items = events_.Items();
  const bool in_order = std::is_sorted(items, items + CountEvents(),
                                       [](const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
                                         return a.start < b.start;
                                       });
  // A list in start order takes them all at once, as one insertion after
  // another would place them; any other list the slow way, one by one.
  if (in_order) {
    InsertSortedAll(copies, count);
    return;
  }
  for (int32_t k = 0; k < count; k++) InsertSorted(copies[k], false);
}

// Unlike InsertSelectedCopies, this neither shifts the events nor drops those past the end of the
// list.
void PhraseNoteList::InsertSelectedCopiesFrom(const PhraseNoteEvent* source, int32_t count) {
  Selection().DeselectAll();
  PhraseNoteArray copies;
  copies.SetCapacity(std::max(count, 0));
  for (int32_t i = 0; i < count; i++) {
    PhraseNoteEvent copy(source[i]);
    copy.flags |= kSelected;
    copies.Append(copy);
  }
  InsertCopiesInOrder(copies.Items(), copies.CountItems());
}

// Moves unselected events out as heap copies that the receiver must delete; InsertOwnedEvents does
// so when it puts them back. The predicate makes the copy as well as the decision, so it has to
// run once per event.
void PhraseNoteList::ExtractUnselected(PList& out) {
  RemovePhraseNotesIf(events_, [&out](const PhraseNoteEvent& e) {
    if (e.IsSelected()) return false;
    out.AddItem(new PhraseNoteEvent(e));
    return true;
  });
}

void PhraseNoteList::InsertOwnedEvents(PList& owned) {
  for (int32_t i = 0; i < owned.CountItems(); i++) {
    auto* e = static_cast<PhraseNoteEvent*>(owned.ItemAt(i));
    InsertSorted(*e, false);
    delete e;
  }
  owned.MakeEmpty();
}

// Copies the events in but does not delete them, so their owner must still do that.
// InsertOwnedEvents is the variant that takes ownership.
void PhraseNoteList::InsertEventsFromList(PList& events_list) {
  for (int32_t i = 0; i < events_list.CountItems(); i++)
    InsertSorted(*static_cast<PhraseNoteEvent*>(events_list.ItemAt(i)), false);
  events_list.MakeEmpty();
}

void PhraseNoteList::InsertByIndexes(TArray<int32_t>& indexes, const PhraseNoteList& source,
                                     int32_t shift) {
  // Inserting into the list being read would shift the positions that indexes refers to, hence the
  // snapshot.
  const PhraseNoteList snapshot = &source == this ? source : PhraseNoteList();
  const PhraseNoteList& from = &source == this ? snapshot : source;
  if (from.CountEvents() > 0) {
    for (int32_t k = 0; k < indexes.CountItems(); k++)
      InsertSorted(Shifted(from.EventAt(indexes[k]), shift), false);
  }
  indexes.MakeEmpty();
}

void PhraseNoteList::InsertShifted(const PhraseNoteArray& source, int32_t shift) {
  const PhraseNoteArray snapshot = &source == &events_ ? source : PhraseNoteArray();
  const PhraseNoteArray& from = &source == &events_ ? snapshot : source;
  for (int32_t i = 0; i < from.CountItems(); i++) InsertSorted(Shifted(from[i], shift), false);
}

void PhraseNoteList::AppendShifted(const PhraseNoteArray& source, int32_t shift) {
  // Reading the count first keeps the loop finite when source is this list's own array.
  const int32_t n = source.CountItems();
  for (int32_t i = 0; i < n; i++) events_.Append(Shifted(source[i], shift));
}

void PhraseNoteList::AppendByIndexesWithNote(TArray<int32_t>& indexes, const PhraseNoteList& source,
                                             int32_t shift, int32_t midi_note) {
  if (source.CountEvents() > 0) {
    for (int32_t k = 0; k < indexes.CountItems(); k++) {
      PhraseNoteEvent copy = Shifted(source.EventAt(indexes[k]), shift);
      // Both the written and the rendered note are set. note_index holds 8 bits, so midi_note has
      // to stay at or below 127.
      copy.note_index = int8_t(midi_note);
      copy.note_rendered = int16_t(midi_note);
      events_.Append(std::move(copy));
    }
  }
  indexes.MakeEmpty();
}

// Gives notes just before a beat a negative offset: with window 24, a start of 1010 is 242 into
// its beat, and 242 - 256 adds -14. The value is added to the stored offset, so repeated calls
// accumulate.
void PhraseNoteList::MarkAnticipations(int32_t window) {
  for (int32_t i = 0; i < CountEvents(); i++) {
    PhraseNoteEvent& e = events_.Items()[i];
    const int32_t r = e.start % kBeat;
    if (int64_t(r) > int64_t(kBeat) - window)
      e.start_offset = SaturateTicks(int64_t(e.start_offset) + r - kBeat);
  }
}

// Replaces the offset with the signed distance from the nearest grid line, or 0 if that is beyond
// tolerance. For grid 256 and tolerance 24, a start of 1010 gives -14, 1030 gives 6 and 900 gives
// 0. Halfway between two lines the lower one is used.
void PhraseNoteList::DeriveStartOffsets(int32_t grid, int32_t tolerance) {
  if (grid <= 0) grid = kBeat;
  if (tolerance <= 0) tolerance = kDefaultBeatTolerance;
  for (int32_t i = 0; i < CountEvents(); i++) {
    PhraseNoteEvent& e = events_.Items()[i];
    const int64_t up = int64_t(SnapTickUp(e.start, grid)) - e.start;
    const int64_t down = int64_t(e.start) - SnapTickDown(e.start, grid);
    if (up < down)
      e.start_offset = up <= tolerance ? int32_t(-up) : 0;
    else
      e.start_offset = down <= tolerance ? int32_t(down) : 0;
  }
}
