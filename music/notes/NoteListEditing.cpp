/*
 * Edits the pitches and times of a note list in place, and joins tied notes on a copy. Events to
 * be dropped get a negative length while a pass runs and leave the array in one RemoveMarked sweep
 * afterwards, so the array keeps its size during the pass. Transpose and Shift stop after marking
 * and leave that sweep to the caller. Insertions raise the list's length before opening time,
 * because InsertTime cuts events against that length. Appended pieces land at the end of the
 * array, so some edits finish with a sort.
 */
#include <algorithm>
#include <cmath>

#include "music/notes/detail/FloatTicks.h"
#include "music/notes/NoteList.h"
#include "music/notes/TimeSignature.h"

namespace {

// IsMarked tests for a length below 0, so a length of 0 would not do.
void Mark(NoteEvent& e) {
  e.len = -1;
}

// Pitches come from stored records and from scaling by stored factors:
// sums and negations are taken wide and held inside the int32 range.
int32_t Held(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void NoteList::Transpose(int32_t delta, int32_t lowest, int32_t highest) {
  events.ForEach([=](NoteEvent* e) {
    e->note = Held(int64_t(e->note) + delta);
    // The range is tested on the new note: 60 moved by 12 with a range of 0 to 71 becomes 72 and
    // is marked.
    if (e->note < lowest || e->note > highest) Mark(*e);
  });
}

// Mirrors the notes within their own range, so 60, 64, 67 become 67, 63, 60 and the reported
// extremes hold before and after. An empty list reports -1 for both.
void NoteList::InvertPitches(int32_t* lowest_out, int32_t* highest_out) {
  const int32_t lowest = LowestNote();
  const int32_t highest = HighestNote();
  InvertAround(lowest, highest);
  if (lowest_out != nullptr) *lowest_out = lowest;
  if (highest_out != nullptr) *highest_out = highest;
}

void NoteList::InvertAround(int32_t a, int32_t b) {
  events.ForEach([a, b](NoteEvent* e) {
    e->note = Held(int64_t(a) + b - e->note);
    // The semitone and octave offsets change sign too, so that they point the other way like the
    // mirrored interval.
    e->semi = Held(-int64_t(e->semi));
    e->octave = Held(-int64_t(e->octave));
  });
}

void NoteList::ScaleIntervals(float factor, int32_t pivot) {
  if (events.IsEmpty()) return;
  // This is the first event in array order, which need not be the earliest. It is fixed before the
  // pass starts to rewrite notes.
  if (pivot == NoteEvent::kNoNote) pivot = events[0].note;
  events.ForEach([factor, pivot](NoteEvent* e) {
    // Adding 0.5 and taking the floor rounds to the nearest step with halves upward: at factor 0.5
    // an interval of 3 becomes 2 and one of -3 becomes -1.
    e->note = pivot + TruncateToTicks(floorf(float(e->note - pivot) * factor + 0.5f));
  });
}

// Events pushed across tick 0 keep the part that still sounds: start 100, length 300 and delta
// -200 give start 0 and length 200. Those that end at or before 0 are marked.
void NoteList::Shift(int32_t delta) {
  events.ForEach([this, delta](NoteEvent* e) {
    e->pos += delta;
    if (e->pos < 0) {
      const int32_t end = e->End();
      if (end > 0) {
        e->pos = 0;
        e->len = end;
      } else {
        Mark(*e);
      }
    } else if (e->pos > length) {
      Mark(*e);
    }
  });
}

void NoteList::Reverse() {
  // The old end, measured back from length, becomes the new start: in a list of 1024, start 256
  // with length 128 moves to 640.
  events.ForEach([this](NoteEvent* e) { e->pos = length - e->len - e->pos; });
  SortByPosition();
}

void NoteList::MakeLegato() {
  // ExtendToNextOnset takes the first differing position it meets as the next onset, which needs
  // time order.
  SortByPosition();
  for (int32_t i = 0; i < events.CountItems(); i++) ExtendToNextOnset(events[i].pos, i);
}

void NoteList::ExtendToNextOnset(int32_t position, int32_t index) {
  const int32_t n = events.CountItems();
  if (index < 0) index = 0;
  int32_t next = index;
  while (next < n && events[next].pos == position) next++;
  // The first later event at another position ends the run; past the last
  // position the list's own length does.
  int32_t end = length;
  for (int32_t j = next; j < n; j++) {
    if (events[j].pos != position) {
      end = events[j].pos;
      break;
    }
  }
  // Does nothing when the event at index is not at position.
  for (int32_t i = index; i < n && events[i].pos == position; i++) events[i].len = end - position;
}

void NoteList::RepeatToCount(int32_t count, int32_t period) {
  const int32_t original = events.CountItems();
  if (original == 0 || count <= original) return;
  // Uses the last event in array order; sort first if the latest one is meant.
  if (period <= 0) period = SnapTickUp(events[original - 1].End(), 256);
  events.SetCapacity(count);
  for (int32_t k = 0; events.CountItems() < count; k++) {
    // With 3 originals and a count of 8, k = 4 copies event 1 and moves it by 4 / 3 + 1 = 2
    // periods. The final repetition may stop partway, and length is not changed.
    NoteEvent copy = events[k % original];
    copy.pos += period * (k / original + 1);
    events.Append(copy);
  }
}

void MapTimeWindow(TArray<NoteEvent>& events, int32_t s, int32_t sl, int32_t t, int32_t tl,
                   int32_t mode) {
  if (sl == 0) return;
  // Windows and events come from stored records: sums are taken wide and
  // every result is held inside the tick range.
  auto held = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const float source_start = float(s);
  const float source_span = float(int64_t(s) + sl) - source_start;
  const float target_start = float(t);
  const float target_span = float(int64_t(t) + tl) - target_start;
  auto map = [&](int64_t tick) {
    return TruncateToTicks((float(tick) - source_start) / source_span * target_span + target_start);
  };
  events.ForEach([&](NoteEvent* e) {
    // The end is taken before pos is overwritten. Mapping 0..256 onto 512..640 in mode 0, an event
    // at 128 with length 64 has its end 192 mapped to 608 and its start to 576, which leaves
    // length 32.
    const int64_t end = int64_t(e->pos) + e->len;
    const int32_t pos = map(e->pos);
    e->pos = pos;
    if (mode == 0) {
      e->len = held(int64_t(map(end)) - pos);
    } else if (mode == 1) {
      const int64_t limit = int64_t(t) + tl;
      if (int64_t(pos) + e->len > limit) e->len = held(limit - pos);
    }
  });
}

// at_or_after decides whether events starting exactly at p move. Events sounding across p grow by
// d unless keep_lengths is set.
void NoteList::InsertTime(int32_t p, int32_t d, bool at_or_after, bool keep_lengths) {
  events.ForEach([=, this](NoteEvent* e) {
    const int32_t end = e->End();
    if (at_or_after) {
      if (e->pos >= p)
        e->pos += d;
      else if (end >= p && !keep_lengths)
        e->len += d;
    } else {
      if (e->pos > p)
        e->pos += d;
      else if (end > p && !keep_lengths)
        e->len += d;
    }
    // The list's length stays put, so events pushed out are dropped or cut: in a list of 1024, an
    // event moved to 964 with length 100 is left with 60.
    if (e->pos >= length)
      Mark(*e);
    else if (e->End() >= length)
      e->len = length - e->pos;
  });
  RemoveMarked();
}

// Later events close up by d. With start 256 and d 128, an event at 200 with length 300 shrinks to
// 172; one at 300 with length 200 moves to 256 with length 116 if keep_tails is set and is removed
// otherwise.
void NoteList::DeleteTime(int32_t start, int32_t d, bool keep_tails) {
  const int32_t stop = start + d;
  events.ForEach([=](NoteEvent* e) {
    const int32_t end = e->End();
    if (e->pos >= stop) {
      e->pos -= d;
    } else if (e->pos >= start) {
      if (keep_tails && end > stop) {
        e->len = end - stop;
        e->pos = start;
      } else {
        Mark(*e);
      }
    } else if (end > stop) {
      e->len -= d;
    } else if (end > start) {
      e->len = start - e->pos;
    }
  });
  RemoveMarked();
}

void NoteList::EraseRange(int32_t start, int32_t d, bool keep_outside) {
  // A span that ends before it starts holds nothing; walked as one it would
  // lengthen the notes around it and copy their tails.
  if (d <= 0) return;
  const int32_t stop = start + d;
  // Tails are collected apart because appending during ForEach would grow the array being walked.
  TArray<NoteEvent> tails;
  events.ForEach([&](NoteEvent* e) {
    const int32_t end = e->End();
    if (e->pos >= stop) return;
    if (e->pos >= start) {
      if (keep_outside && end > stop) {
        e->len = end - stop;
        e->pos = stop;
      } else {
        Mark(*e);
      }
    } else if (end > stop) {
      if (keep_outside) {
        // Copied before the original is cut. Erasing 256..384 from a note of 0..512 leaves 0..256
        // and a tail of 384..512.
        NoteEvent tail = *e;
        tail.pos = stop;
        tail.len = end - stop;
        tails.Append(tail);
      }
      e->len = start - e->pos;
    } else if (end > start) {
      e->len = start - e->pos;
    }
  });
  for (int32_t i = 0; i < tails.CountItems(); i++) events.Append(tails[i]);
  RemoveMarked();
}

void NoteList::ClearRange(int32_t start, int32_t end, bool move_inside_tails) {
  events.ForEach([=](NoteEvent* e) {
    if (e->pos < start) {
      if (e->End() > start) e->len = start - e->pos;
    } else if (e->pos < end) {
      // The tail keeps its whole length and so now ends later than before.
      if (move_inside_tails && e->End() > end)
        e->pos = end;
      else
        Mark(*e);
    }
  });
  RemoveMarked();
}

// Events that reach start, even those ending exactly there, are made to end at end, which also
// shortens any that sounded beyond it.
void NoteList::HoldOverRange(int32_t start, int32_t end) {
  events.ForEach([=](NoteEvent* e) {
    if (e->pos < start && e->End() >= start)
      e->len = end - e->pos;
    else if (e->pos >= start && e->pos < end)
      Mark(*e);
  });
  RemoveMarked();
}

void NoteList::InsertList(const NoteList& other, int32_t position) {
  // Raised first, or InsertTime would cut the events it pushes past the old end.
  length += other.length;
  InsertTime(position, other.length, true, true);
  for (int32_t i = 0; i < other.events.CountItems(); i++) {
    NoteEvent copy = other.events[i];
    copy.pos += position;
    events.Append(copy);
  }
  SortByPosition();
}

void NoteList::InsertEvent(NoteEvent& event, int32_t position) {
  length += event.len;
  InsertTime(position, event.len, true, true);
  event.pos = position;
  events.Append(event);
  SortByPosition();
}

// Moves the seam between notes: for position 256 and delta 32, a note there starts at 288 and is
// 32 shorter, while one that ended there is 32 longer. A length driven below 0 counts as marked
// and is removed.
void NoteList::MoveBoundary(int32_t position, int32_t delta) {
  events.ForEach([=](NoteEvent* e) {
    if (e->pos == position) {
      e->pos += delta;
      e->len -= delta;
    } else if (e->End() == position) {
      e->len += delta;
    }
  });
  RemoveMarked();
}

void NoteList::MoveBoundaryNear(int32_t position, int32_t delta) {
  events.ForEach([=](NoteEvent* e) {
    const int32_t end = e->End();
    // The start test comes first, so a short note inside both windows is moved rather than
    // stretched.
    if (e->pos >= position - 32 && e->pos <= position + 32) {
      e->pos += delta;
      e->len -= delta;
    } else if (end >= position - 64 && end <= position) {
      e->len += delta;
    }
  });
  RemoveMarked();
}

void NoteList::ShiftGroupStart(int32_t position, int32_t delta, TArray<int32_t>& indexes) {
  const int32_t n = events.CountItems();
  // One flag per event, so an index listed twice shifts its event once.
  TArray<uint8_t> in_group(n);
  for (int32_t k = 0; k < indexes.CountItems(); k++) {
    const int32_t i = indexes[k];
    if (i >= 0 && i < n) in_group[i] = 1;
  }
  for (int32_t i = 0; i < n; i++) {
    NoteEvent& e = events[i];
    if (in_group[i]) {
      e.pos += delta;
      e.len -= delta;
    } else if (e.End() >= position - 63 && e.End() <= position) {
      e.len += delta;
    }
  }
  RemoveMarked();
  // RemoveMarked may have closed gaps in the array, after which the old indexes could name other
  // events.
  indexes = TArray<int32_t>();
}

void NoteList::SplitAt(int32_t position) {
  const int32_t n = events.CountItems();
  for (int32_t i = 0; i < n; i++) {
    NoteEvent& e = events[i];
    const int32_t end = e.End();
    if (e.pos < position && position < end) {
      e.len = position - e.pos;
      NoteEvent tail = e;
      tail.pos = position;
      tail.len = end - position;
      events.Append(tail);  // may move the storage: e is not used after this
    }
  }
  SortByPosition();
}

// Looks for a partner only further on in the array, so tied notes must stand in time order to be
// joined.
NoteList NoteList::JoinTiedNotes() const {
  NoteList out(*this);
  TArray<NoteEvent>& ev = out.events;
  for (int32_t i = 0; i < ev.CountItems(); i++) {
    bool absorbed = true;
    // Each absorbed note moves the end of ev[i], so the search restarts to follow chains: 0..256,
    // 256..384 and 384..512 of one pitch become 0..512.
    while (absorbed) {
      absorbed = false;
      for (int32_t j = i + 1; j < ev.CountItems(); j++) {
        if (ev[j].pos == ev[i].End() && ev[j].note == ev[i].note) {
          ev[i].len = ev[j].End() - ev[i].pos;
          ev.RemoveAt(j);
          absorbed = true;
          break;
        }
      }
    }
  }
  return out;
}

void NoteList::RemoveOverlaps() {
  int32_t i = 0;
  while (i < events.CountItems()) {
    bool removed_i = false;
    int32_t j = i + 1;
    while (j < events.CountItems()) {
      // Fetched anew on each pass, because RemoveAt shifts the events behind the removed one.
      NoteEvent& a = events[i];
      NoteEvent& b = events[j];
      if (a.note == b.note) {
        if (a.pos == b.pos) {
          // Of duplicates the shortest survives; of equals the later.
          if (a.len >= b.len) {
            events.RemoveAt(i);
            removed_i = true;
            break;
          }
          events.RemoveAt(j);
          // j stays, as the next event has slid into its place; i is likewise held back below when
          // its own event was removed.
          continue;
        }
        if (a.pos < b.pos && b.pos < a.End()) a.len = b.pos - a.pos;
      }
      j++;
    }
    if (!removed_i) i++;
  }
}
