/*
 * Changes where the events of a phrase note list start and end, and clears up the overlaps that
 * result. The methods work straight on the list's event array; several first mark what has to go,
 * by an invalid rendered note, a length of -1 or a flag, and remove it in one pass after the walk,
 * so indexes hold while it runs. Tick sums that could pass 32 bits are formed in int64_t and
 * stored through SaturateTicks. FixOverlaps is the shared last step of several length and timing
 * edits.
 */
#include "music/phrases/notes/PhraseNoteTimeEdits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "music/notes/Meter.h"
#include "music/notes/NoteList.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using Event = PhraseNoteEvent;

// note_rendered that makes RemoveInvalidNotes take an event.
constexpr int16_t kRemoveMark = 129;
constexpr int32_t kShortestStretched = 15;
constexpr int32_t kStretchedMinimum = 16;
constexpr int32_t kShortestRandomLength = 32;
constexpr int32_t kMonophonicEnd = 0x7FFFFF00;

// Grid step in ticks for each code. Uneven tuplet steps are rounded down, such as 512 / 3 = 170
// and 768 / 5 = 153, so Quantize counts them afresh in each cycle.
constexpr int32_t kQuantizeSteps[PhraseNoteList::kQuantizeGridCodes] = {
    256, 128, 64, 32, 16, 384, 170, 85, 42, 192, 153, 204, 146, 219};
// Beats in one cycle of the tuplet grids (codes 5..13).
constexpr int32_t kQuantizeCycleBeats[PhraseNoteList::kQuantizeGridCodes] = {0, 0, 0, 0, 0, 3, 2,
                                                                             1, 1, 3, 3, 4, 4, 6};

int32_t SetEnd(Event& e, int64_t end) {
  return e.length = SaturateTicks(end - e.start);
}

// One hash key for the whole designation. The uint8_t casts keep a negative value from spreading
// its sign bits over the neighbouring fields.
uint64_t DesignationKey(const Event& e) {
  return uint64_t(uint8_t(e.note_index)) | uint64_t(uint8_t(e.steps)) << 8 |
         uint64_t(uint8_t(e.semitones)) << 16 | uint64_t(uint8_t(e.octave)) << 24 |
         uint64_t(e.flags & Event::kDesignationMask) << 32;
}

bool IsSortedByStart(const PhraseNoteArray& events) {
  for (int32_t i = 1; i < events.CountItems(); i++)
    if (events[i].start < events[i - 1].start) return false;
  return true;
}

// Indexes of the events per rendered note, each list ascending.
struct PitchBuckets {
  // Groups by the pitch at this moment and holds indexes, so the buckets go stale once events are
  // inserted, removed or sorted; a walk that changes note_rendered has to compare it again.
  explicit PitchBuckets(const PhraseNoteArray& events) {
    for (int32_t i = 0; i < events.CountItems(); i++) buckets[events[i].note_rendered].push_back(i);
  }
  std::unordered_map<int16_t, std::vector<int32_t>> buckets;
};

}  // namespace

// Clears the ticks from..from + span. An event crossing the front is cut there, and one crossing
// the back may keep its tail; with remove_all an event reaching into the range goes whole. Erasing
// 256..512 from a note at 128..640 with keep_tail leaves 128..256 and a second note at 512..640.
void PhraseNoteTimeEdits::EraseRange(int32_t from, int32_t span, bool keep_tail, bool remove_all) {
  PhraseNoteArray& events = list_.events_;
  if (span == 0) return;
  const int64_t f = from;
  const int64_t e = int64_t(from) + span;
  // Tails are inserted after the walk, which then never meets them.
  PhraseNoteArray tails;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    const int64_t end = v.End();
    if (v.start >= e || end <= f) continue;
    if (v.start >= f && end <= e) {
      v.note_rendered = kRemoveMark;
    } else if (v.start < f) {
      if (remove_all) {
        v.note_rendered = kRemoveMark;
        continue;
      }
      SetEnd(v, f);
      if (end > e && keep_tail) {
        Event tail = v;
        tail.start = int32_t(e);
        tail.length = SaturateTicks(end - e);
        tails.Append(std::move(tail));
      }
    } else if (!remove_all && keep_tail) {
      v.start = int32_t(e);
      v.length = SaturateTicks(end - e);
      if (v.length == 0) v.note_rendered = kRemoveMark;
    } else {
      v.note_rendered = kRemoveMark;
    }
  }
  for (int32_t i = 0; i < tails.CountItems(); i++) list_.InsertSorted(tails[i], false);
  RemoveInvalidNotes();
}

// Opens amount ticks at the position: later events move, and a note sounding across it grows
// unless keep_lengths is set. With position 512 and amount 256, a note at 256..512 grows to
// 256..768 when move_at_position is set; otherwise it stays, as its end then has to lie past 512.
void PhraseNoteTimeEdits::InsertTime(int32_t position, int32_t amount, bool move_at_position,
                                     bool keep_lengths) {
  PhraseNoteArray& events = list_.events_;
  const int64_t p = position;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    const int64_t end = v.End();
    const bool moves = move_at_position ? v.start >= p : v.start > p;
    const bool grows = move_at_position ? (v.start < p && end >= p) : (v.start <= p && end > p);
    if (moves)
      v.start = SaturateTicks(int64_t(v.start) + amount);
    else if (grows && !keep_lengths)
      v.length = SaturateTicks(int64_t(v.length) + amount);
    if (v.start >= list_.Length())
      v.length = -1;
    else if (v.End() >= list_.Length())
      SetEnd(v, list_.Length());
  }
  RemoveNegativeLengths();
}

// Closes the ticks from..from + amount. Cutting 512..768 makes a note at 256..1024 end at 768, and
// one at 640..1024 start at 512 with length 256, the part that lay behind the cut.
void PhraseNoteTimeEdits::DeleteTime(int32_t from, int32_t amount, bool keep_tails,
                                     bool drop_tails) {
  PhraseNoteArray& events = list_.events_;
  const int64_t f = from;
  const int64_t e = int64_t(from) + amount;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    const int64_t end = v.End();
    if (v.start >= e) {
      v.start = SaturateTicks(int64_t(v.start) - amount);
    } else if (v.start < f) {
      if (end > e)
        v.length = SaturateTicks(int64_t(v.length) - amount);
      else if (end > f)
        SetEnd(v, f);
    } else if (end > e && (keep_tails || !drop_tails)) {
      // keep_tails outweighs drop_tails: the remainder is lost only when drop_tails is set and
      // keep_tails is not.
      v.start = int32_t(f);
      v.length = SaturateTicks(end - e);
    } else {
      v.length = -1;
    }
  }
  RemoveNegativeLengths();
}

// Length 0 stays: only a negative one, such as the -1 the walks here use as a mark, is taken.
void PhraseNoteTimeEdits::RemoveNegativeLengths() {
  PhraseNoteArray& events = list_.events_;
  RemovePhraseNotesWhere(events, [](const Event& e) { return e.length < 0; });
}

void PhraseNoteTimeEdits::RemoveEventsFrom(int32_t tick) {
  PhraseNoteArray& events = list_.events_;
  RemovePhraseNotesWhere(events, [tick](const Event& e) { return e.start >= tick; });
}

void PhraseNoteTimeEdits::CutAt(int32_t tick) {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    if (v.start < tick && v.End() > tick) SetEnd(v, tick);
  }
  RemovePhraseNotesWhere(events,
                         [tick](const Event& e) { return e.start >= tick || !e.HasValidNote(); });
}

// Gives a note sounding across 0 its part from 0 on: start -64 with length 192 ends at 128 and
// becomes start 0, length 128.
void PhraseNoteTimeEdits::ClipBeforeZero() {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    const int64_t end = v.End();
    if (end > 0 && v.start < 0) {
      v.start = 0;
      v.length = SaturateTicks(end);
    }
  }
  // What still starts before 0 ended by 0; a note of no length at 0 stays.
  RemovePhraseNotesWhere(events, [](const Event& e) { return e.start < 0 || !e.HasValidNote(); });
}

// Runs each event up to the start of the next one in the list, the last to the list's end. An
// event sharing its start with the next gets length 0.
void PhraseNoteTimeEdits::MakeLegato() {
  PhraseNoteArray& events = list_.events_;
  const int32_t n = list_.CountEvents();
  Event* items = events.Items();
  for (int32_t i = 0; i < n; i++)
    SetEnd(items[i], i + 1 < n ? int64_t(items[i + 1].start) : int64_t(list_.Length()));
}

void PhraseNoteTimeEdits::SetAllLengths(int32_t new_length, bool no_overlap) {
  PhraseNoteArray& events = list_.events_;
  const int32_t n = list_.CountEvents();
  Event* items = events.Items();
  for (int32_t i = 0; i < n; i++) {
    Event& v = items[i];
    v.length = new_length;
    if (no_overlap && i + 1 < n && v.End() > items[i + 1].start) SetEnd(v, items[i + 1].start);
  }
  for (int32_t i = 0; i < n; i++)
    if (items[i].End() > list_.Length()) SetEnd(items[i], list_.Length());
}

void PhraseNoteTimeEdits::SetLengths(int32_t new_length, bool selected_only) {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    if (IsEditable(v, selected_only)) v.length = new_length;
  }
  FixOverlaps();
}

void PhraseNoteTimeEdits::AddToLengths(int32_t delta, bool fix_overlaps, int32_t minimum,
                                       bool selected_only) {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    if (!IsEditable(v, selected_only)) continue;
    v.length = SaturateTicks(int64_t(v.length) + delta);
    // The minimum holds only until FixOverlaps below, which may cut the note shorter again.
    if (v.length < minimum) v.length = minimum;
  }
  if (fix_overlaps) FixOverlaps();
}

// Gives each event a whole number of units, bounded by what fits before the next start: a gap of
// 700 with unit 128 allows at most 700 / 128 = 5.
void PhraseNoteTimeEdits::RandomLengths(int32_t unit, RandomState* state) {
  PhraseNoteArray& events = list_.events_;
  if (unit <= 0) return;
  const int32_t n = list_.CountEvents();
  Event* items = events.Items();
  for (int32_t i = 0; i < n; i++) {
    const int64_t next = i + 1 < n ? int64_t(items[i + 1].start) : int64_t(list_.Length());
    const int32_t units = SaturateTicks((next - items[i].start) / unit);
    const int32_t k = RandomIntRange(1, units, state);
    items[i].length = SaturateTicks(int64_t(unit) * k);
  }
}

void PhraseNoteTimeEdits::ShiftEvents(int32_t first_index, int32_t delta) {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = std::max(first_index, 0); i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    v.start = SaturateTicks(int64_t(v.start) + delta);
  }
}

void PhraseNoteTimeEdits::RotateEvents(int32_t shift, int32_t period, int32_t grid) {
  PhraseNoteArray& events = list_.events_;
  if (period <= 0) return;
  const int32_t snapped = SnapTickNearest(shift, grid);
  if (snapped == 0) return;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    int64_t s = int64_t(v.start) + snapped;
    // The % operator keeps the sign of a negative value, so whole periods are added first, enough
    // for starts down to -8 periods. Start 64 moved by -256 in a period of 1024 gives (-192 +
    // 8192) % 1024 = 832.
    if (s < 0)
      s = (s + 8 * int64_t(period)) % period;
    else if (s >= period)
      s %= period;
    v.start = SaturateTicks(s);
  }
  list_.SortByStart();
}

// Trims what has a nominal start before 0 or ends past the clip; a clip_length of 0 or less means
// the list's length. Returns true when an event met either case.
bool PhraseNoteTimeEdits::ClipToLength(int32_t clip_length, bool drop_early) {
  PhraseNoteArray& events = list_.events_;
  const int64_t clip = clip_length <= 0 ? list_.Length() : clip_length;
  bool changed = false;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    if (v.NominalStart() < 0) {
      if (drop_early) {
        v.length = -1;
      } else {
        const int64_t end = v.End();
        // With start equal to start_offset the nominal start is exactly 0. Start 10, offset 30 and
        // end 200 give start 30 and length 170.
        v.start = v.start_offset;
        v.length = SaturateTicks(end - v.start);
      }
      changed = true;
      if (v.length < 1) v.length = -1;
      continue;
    }
    if (v.End() <= clip) continue;
    if (v.start < clip)
      SetEnd(v, clip);
    else
      v.length = -1;
    changed = true;
  }
  RemoveNegativeLengths();
  return changed;
}

// Appends copies of the events, each round one period later, up to target; a target shorter than
// one period cuts the list instead. Needs the events in start order, because the first copy that
// would start at or past target ends the work.
void PhraseNoteTimeEdits::RepeatPattern(int32_t period, int32_t target) {
  PhraseNoteArray& events = list_.events_;
  if (period <= 0) return;
  if (target < period) {
    for (int32_t i = 0; i < list_.CountEvents(); i++) {
      Event& v = events.Items()[i];
      if (v.start < target && v.End() > target) SetEnd(v, target);
    }
    RemoveEventsFrom(target);
    return;
  }
  const int32_t n = list_.CountEvents();
  for (int64_t c = period; c < target; c += period) {
    for (int32_t i = 0; i < n; i++) {
      // Appending may move the storage: read through the index each time.
      if (c + events[i].start >= target) return;
      Event copy = events[i];
      copy.start = SaturateTicks(c + copy.start);
      if (copy.End() > target) SetEnd(copy, target);
      events.Append(std::move(copy));
    }
  }
}

// The order counts: events from period on are cleared before the repeat, or the copies would be
// laid among them.
void PhraseNoteTimeEdits::Resize(int32_t period) {
  ClipToLength(period, false);
  list_.MarkRangeDeleted(period, PhraseNoteList::kEndOfTime);
  list_.PurgeDeleted();
  RepeatPattern(period, list_.Length());
}

// The pair walk of each event runs over the events that can touch it (the
// same designation, or the same rendered note) rather than over the whole
// list; on a list in order of start it stops where no later event can.
void PhraseNoteTimeEdits::RemoveDuplicateNotes() {
  PhraseNoteArray& events = list_.events_;
  const int32_t n = list_.CountEvents();
  Event* items = events.Items();
  const bool sorted = IsSortedByStart(events);
  std::unordered_map<uint64_t, std::vector<int32_t>> by_designation;
  for (int32_t i = 0; i < n; i++) by_designation[DesignationKey(items[i])].push_back(i);
  PitchBuckets by_pitch(events);
  std::vector<bool> removed(size_t(n), false);
  static const std::vector<int32_t> kNone;
  for (int32_t i = 0; i < n; i++) {
    if (removed[size_t(i)]) continue;
    Event& a = items[i];
    const std::vector<int32_t>& same = by_designation[DesignationKey(a)];
    const bool pitched = a.note_rendered >= 1 && a.note_rendered <= 127;
    const std::vector<int32_t>& pitch = pitched ? by_pitch.buckets[a.note_rendered] : kNone;
    size_t x = std::upper_bound(same.begin(), same.end(), i) - same.begin();
    size_t y = std::upper_bound(pitch.begin(), pitch.end(), i) - pitch.begin();
    while (x < same.size() || y < pitch.size()) {
      int32_t j;
      const int32_t sx = x < same.size() ? same[x] : INT32_MAX;
      const int32_t sy = y < pitch.size() ? pitch[y] : INT32_MAX;
      // Merges the two lists in index order, with INT32_MAX for one that is used up. An index
      // found in both advances both, so that event is not met twice.
      j = std::min(sx, sy);
      if (sx == j) x++;
      if (sy == j) y++;
      if (removed[size_t(j)]) continue;
      Event& b = items[j];
      // Asks for a later start too, so that an event of no length still meets those sharing its
      // start.
      if (sorted && b.start > a.start && b.start >= a.End()) break;
      const bool same_designation = sx == j;
      if (a.start == b.start) {
        if (!same_designation) continue;
        // Of two events with one designation and start the shorter stays, and on equal lengths the
        // later in the list.
        if (a.length < b.length) {
          removed[size_t(j)] = true;
          continue;
        }
        removed[size_t(i)] = true;
        break;
      }
      if (a.start < b.start && b.start < a.End()) SetEnd(a, b.start);
    }
  }
  // The counter matches events to removed[] only if RemovePhraseNotesWhere asks about each event
  // once and in list order.
  int32_t k = 0;
  RemovePhraseNotesWhere(events, [&](const Event&) { return removed[size_t(k++)]; });
}

// Only events of the same rendered note meet in the inner walk, so it runs
// over that note's events; once the outer event is given up nothing it
// meets later can change what stays.
void PhraseNoteTimeEdits::FixOverlaps() {
  PhraseNoteArray& events = list_.events_;
  Event* items = events.Items();
  PitchBuckets by_pitch(events);
  for (auto& [pitch, indexes] : by_pitch.buckets) {
    if (uint16_t(pitch) > 127) continue;
    for (size_t x = 0; x < indexes.size(); x++) {
      Event& p = items[indexes[x]];
      if (p.note_rendered != pitch) continue;
      if (p.End() > list_.Length()) SetEnd(p, list_.Length());
      for (size_t y = x + 1; y < indexes.size(); y++) {
        Event& q = items[indexes[y]];
        if (q.note_rendered != pitch) continue;
        if (q.start >= p.End()) break;
        if (q.start == p.start) {
          // The shorter of two notes with one start stays, and on equal lengths the later in the
          // list: lengths 256 and 128 keep the 128.
          if (p.length >= q.length) {
            p.note_rendered = Event::kUnresolved;
            break;
          }
          q.note_rendered = Event::kUnresolved;
        } else if (q.start > p.start) {
          SetEnd(p, q.start);
          break;
        }
      }
    }
  }
  // This also drops events flagged kExtendedBeyondChord and those with a rendered note outside
  // 0..127, so each caller loses them even where nothing overlapped. The cast turns a negative
  // note into a large one, so one comparison covers both ends.
  RemovePhraseNotesWhere(events, [](const Event& e) {
    return (e.flags & Event::kExtendedBeyondChord) != 0 || uint16_t(e.note_rendered) > 127;
  });
}

// Trims like FixOverlaps but walks the whole list and removes nothing: an event given up stays at
// its index with an unresolved note. Lengths are not held to the list's end either.
void PhraseNoteTimeEdits::TrimOverlaps() {
  PhraseNoteArray& events = list_.events_;
  const int32_t n = list_.CountEvents();
  Event* items = events.Items();
  for (int32_t i = 0; i < n; i++) {
    Event& p = items[i];
    for (int32_t j = i + 1; j < n; j++) {
      Event& q = items[j];
      if (q.note_rendered != p.note_rendered) continue;
      if (q.start >= p.End()) break;
      if (q.start == p.start) {
        if (p.length >= q.length)
          p.note_rendered = Event::kUnresolved;
        else
          q.note_rendered = Event::kUnresolved;
      } else if (q.start > p.start) {
        SetEnd(p, q.start);
        break;
      }
    }
  }
}

// The first pair after a merge is either an earlier event meeting the
// merged one, or a pair from the merged one on: the search resumes there
// instead of from the beginning. Notes of different pitches never meet, so
// each pitch is searched on its own.
void PhraseNoteTimeEdits::MergeOverlappingSameNotes(int32_t tolerance, bool keep_earlier_start,
                                                    bool keep_earlier_end) {
  PhraseNoteArray& events = list_.events_;
  Event* items = events.Items();
  // Tells whether q may be joined to p. The window is half open: with tolerance 16 and p at 256, q
  // may start at 240..271. Tolerance 0 would leave it empty, so that case asks for equal starts.
  auto pairs = [tolerance](const Event& p, const Event& q) {
    if (q.IsDeleted() || !PhraseNotesOverlap(p, q)) return false;
    if (tolerance == 0) return p.start == q.start;
    return int64_t(q.start) >= int64_t(p.start) - tolerance &&
           int64_t(q.start) < int64_t(p.start) + tolerance;
  };
  // Makes p stand for both and leaves q as a deleted event, so indexes hold until the purge.
  // Joining 256..512 and 264..600 with the earlier start and the later end gives 256..600, length
  // 344.
  auto merge = [&](Event& p, Event& q) {
    const int64_t old_end = p.End();
    const int32_t start =
        keep_earlier_start ? std::min(p.start, q.start) : std::max(p.start, q.start);
    int64_t end = old_end;
    if (keep_earlier_end ? q.End() < old_end : q.End() > old_end) end = q.End();
    p.start = start;
    SetEnd(p, end);
    q.flags = Event::kDeleted;
  };
  // In a list in start order whose merges keep the earlier start, starts
  // stay in order: a partner lies within the tolerance of the start, so
  // the searches may begin and end there instead of walking the bucket.
  const bool ordered = keep_earlier_start && IsSortedByStart(events);
  const int64_t reach = std::max(tolerance, 0);
  PitchBuckets by_pitch(events);
  for (auto& [pitch, idx] : by_pitch.buckets) {
    const size_t m = idx.size();
    size_t i = 0;
    while (i < m) {
      Event& p = items[idx[i]];
      if (p.IsDeleted()) {
        i++;
        continue;
      }
      size_t j = i + 1;
      if (ordered) {
        while (j < m && int64_t(items[idx[j]].start) <= p.start + reach && !pairs(p, items[idx[j]]))
          j++;
        if (j < m && int64_t(items[idx[j]].start) > p.start + reach) j = m;
      } else {
        while (j < m && !pairs(p, items[idx[j]])) j++;
      }
      if (j == m) {
        i++;
        continue;
      }
      merge(p, items[idx[j]]);
      // Looks for the first earlier event that the changed p now meets. When there is none, a ends
      // at i and p itself is searched again; each merge deletes one event, so this comes to an
      // end.
      size_t a = 0;
      if (ordered)
        a = size_t(std::partition_point(
                       idx.begin(), idx.begin() + int64_t(i),
                       [&](int32_t k) { return int64_t(items[k].start) < p.start - reach; }) -
                   idx.begin());
      while (a < i && (items[idx[a]].IsDeleted() || !pairs(items[idx[a]], p))) a++;
      i = a;
    }
  }
  list_.PurgeDeleted();
}

// Keeps one event of each run sharing a start and cuts it where the next run begins, so the events
// need to be in start order. A negative end_tick means no end.
void PhraseNoteTimeEdits::ReduceToMonophonic(int32_t choice, int32_t end_tick, RandomState* state) {
  PhraseNoteArray& events = list_.events_;
  const int32_t n = list_.CountEvents();
  Event* items = events.Items();
  const bool has_end = end_tick >= 0;
  int32_t kept = -1;
  auto cut_kept = [&](int64_t at) {
    if (kept >= 0 && items[kept].End() > at) SetEnd(items[kept], at);
  };
  int32_t i = 0;
  while (i < n) {
    const int32_t first = i;
    const int32_t start = items[i].start;
    if (has_end && start >= end_tick) {
      cut_kept(end_tick);
      list_.MarkRangeDeleted(start, kMonophonicEnd);
      break;
    }
    int32_t last = i;
    while (last + 1 < n && items[last + 1].start == start) last++;
    int32_t best = first;
    if (last > first) {
      if (choice == PhraseNoteList::kHighest || choice == PhraseNoteList::kLowest) {
        for (int32_t k = first + 1; k <= last; k++) {
          const bool better = choice == PhraseNoteList::kHighest
                                  ? items[k].IsHigherThan(items[best])
                                  : items[k].IsLowerThan(items[best]);
          if (better) best = k;
        }
      } else {
        // Only members behind the last valid one are left out: of four with just the fourth
        // invalid, the first three are drawn from.
        int32_t last_valid = last;
        while (last_valid >= first && !items[last_valid].HasValidNote()) last_valid--;
        // A chord with no rendered member draws among all its members.
        const int32_t candidates = last_valid >= first ? last_valid - first + 1 : last - first + 1;
        best = first + std::clamp(PickIndex(candidates, RandomFloat(state)), 0, candidates - 1);
      }
      for (int32_t k = first; k <= last; k++)
        if (k != best) items[k].flags = Event::kDeleted;
    }
    cut_kept(has_end ? std::min(start, end_tick) : start);
    kept = best;
    i = last + 1;
  }
  if (has_end) cut_kept(end_tick);
  list_.PurgeDeleted();
}

// Scales starts and lengths separately by 2, 3, 1/2 or 1/3 (codes 2, 3, -2, -3); other codes leave
// that value unscaled. Starts scale about tick 0, or with selected_only about the start of the
// first selected event in list order.
void PhraseNoteTimeEdits::StretchTime(int32_t start_code, int32_t length_code, bool selected_only) {
  PhraseNoteArray& events = list_.events_;
  if (start_code == 1 && length_code == 1) return;
  int64_t b = 0;
  if (selected_only) {
    b = -1;
    for (int32_t i = 0; i < list_.CountEvents(); i++) {
      if (events[i].IsSelected()) {
        b = events[i].start;
        break;
      }
    }
    if (b < 0) return;
  }
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    if (!IsEditable(v, selected_only)) continue;
    const int64_t s = v.start;
    switch (start_code) {
      case 2:
        // The same as b + 2 * (s - b). With b 256 and s 512 this gives 768, code 3 gives 1024, and
        // code -3 gives 256 + 256 / 3 = 341.
        v.start = SaturateTicks(s * 2 - b);
        break;
      case 3:
        v.start = SaturateTicks(s * 3 - 2 * b);
        break;
      case -2:
        v.start = SaturateTicks(b + ((s - b) >> 1));
        break;
      case -3:
        v.start = SaturateTicks(b + (s - b) / 3);
        break;
      default:
        break;
    }
    switch (length_code) {
      case 2:
        v.length = SaturateTicks(int64_t(v.length) * 2);
        break;
      case 3:
        v.length = SaturateTicks(int64_t(v.length) * 3);
        break;
      case -2:
        v.length >>= 1;
        break;
      case -3:
        v.length /= 3;
        break;
      default:
        break;
    }
    // Applies whatever the length code: 40 / 3 = 13 becomes 16, and so does a short length left
    // unscaled.
    if (v.length <= kShortestStretched) v.length = kStretchedMinimum;
  }
  list_.SortByStart();
}

// Draws starts towards the grid by strength, 0 leaving them and 1 putting them on it; lengths
// stay, so the ends move along. The offset counts on the tuplet grids only.
void PhraseNoteTimeEdits::Quantize(int32_t grid_code, float strength, int32_t offset,
                                   bool selected_only) {
  PhraseNoteArray& events = list_.events_;
  // Codes past the table are read as no grid, like negative ones.
  if (grid_code < 0 || grid_code >= PhraseNoteList::kQuantizeGridCodes) return;
  const int64_t step = kQuantizeSteps[grid_code];
  const int64_t beats = kQuantizeCycleBeats[grid_code];
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    if (!IsEditable(v, selected_only)) continue;
    int64_t target;
    if (beats == 0) {
      target = SnapTickNearest(v.start, int32_t(step));
    } else {
      const int64_t shifted = int64_t(v.start) + offset;
      // Finds the cycle's first tick, from which the steps are counted. Code 6 has step 170 and 2
      // beats: start 700 with offset 0 gives cycle start 512 and r = 188, one step and 18 over, so
      // the target is 682. Only a remainder above half a step, 85 here, rounds up.
      const int64_t cycle_start = shifted / 256 / beats * (beats * 256);
      const int64_t r = shifted - cycle_start;
      target = cycle_start + step * (r / step + (step / 2 < r % step ? 1 : 0)) - offset;
    }
    // At strength 0.5, start 700 with target 682 moves by -9 to 691.
    const float moved = float(target - v.start) * strength;
    int64_t s = int64_t(v.start) + TruncateTicks(moved);
    v.start = SaturateTicks(s < 0 ? 0 : s);
  }
}

void PhraseNoteTimeEdits::Swing(int32_t swing_type) {
  PhraseNoteArray& events = list_.events_;
  if (swing_type == 0) return;
  int32_t unit = 256;
  switch (swing_type) {
    case 2:
    case 5:
      unit = 128;
      break;
    case 3:
    case 6:
      unit = 64;
      break;
    case 7:
    case 8:
      unit = 512;
      break;
    default:
      break;
  }
  int32_t amount = unit / 2;
  if (swing_type == 4 || swing_type == 5 || swing_type == 6 || swing_type == 8) amount += unit / 4;
  Event* items = events.Items();
  for (int32_t i = 0; i + 1 < list_.CountEvents(); i++) {
    Event& a = items[i];
    Event& b = items[i + 1];
    if (a.start % (2 * unit) != 0 || a.length != unit || b.length != unit) continue;
    a.length += amount;
    b.start = SaturateTicks(int64_t(b.start) + amount);
    b.length -= amount;
  }
}

namespace {

int32_t RandomShift(float range, RandomState* state) {
  return TruncateTicks(RandomFloatRange(-range, range, state));
}

void ShiftStart(Event& v, int32_t d) {
  const int64_t s = int64_t(v.start) + d;
  v.start = SaturateTicks(s < 0 ? 0 : s);
}

// The floor applies even for a shift of 0: a length of 20 becomes 32.
void ShiftLength(Event& v, int32_t d) {
  const int64_t l = int64_t(v.length) + d;
  v.length = SaturateTicks(l < kShortestRandomLength ? kShortestRandomLength : l);
}

}  // namespace

// Modes 0, 1 and 2 shift the start, the length or both, with a separate draw for each; another
// mode counts as 0. A range of 0 returns before FixOverlaps, so the list is left wholly unchanged.
void PhraseNoteTimeEdits::RandomTiming(bool selected_only, int32_t mode, float range,
                                       RandomState* state) {
  PhraseNoteArray& events = list_.events_;
  if (range == 0.0f) return;
  if (mode < 0 || mode > 2) mode = 0;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    if (!IsEditable(v, selected_only)) continue;
    if (mode == 0 || mode == 2) ShiftStart(v, RandomShift(range, state));
    if (mode == 1 || mode == 2) ShiftLength(v, RandomShift(range, state));
  }
  FixOverlaps();
}

// Shifts the events of an onset group by one shared amount, so that a chord stays together; a
// locked group is passed over whole.
void PhraseNoteTimeEdits::RandomTimingByOnsets(bool selected_only, int32_t mode, float range,
                                               int32_t tolerance, RandomState* state) {
  PhraseNoteArray& events = list_.events_;
  if (range == 0.0f) return;
  if (mode < 0 || mode > 2) mode = 0;
  NoteList notes = list_.ToNoteList();
  TOwnedList<OnsetGroup> groups;
  notes.GroupByOnset(groups, tolerance, 0, true);
  for (int32_t g = 0; g < groups.CountItems(); g++) {
    const OnsetGroup* group = groups.ItemAt(g);
    if (group->locked) continue;
    const int32_t d1 = RandomShift(range, state);
    const int32_t d2 = RandomShift(range, state);
    for (int32_t k = 0; k < group->indexes.CountItems(); k++) {
      // The id is used as the event's index in this list, so nothing may be sorted or removed
      // until all groups are done.
      Event& v = events[notes.EventAt(group->indexes[k]).id];
      if (selected_only && !v.IsSelected()) continue;
      if (mode != 1) ShiftStart(v, d1);
      if (mode == 1) ShiftLength(v, d1);
      if (mode == 2) ShiftLength(v, d2);
    }
  }
  list_.SortByStart();
  FixOverlaps();
}

// Maps both ends and takes the length between them, since the warp may move a note's start and end
// by different amounts. The offset is dropped, so the nominal start falls on the new start.
void PhraseNoteTimeEdits::WarpToMeter(const Meter& meter) {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    const int32_t end = SaturateTicks(v.End());
    v.start = meter.WarpTick(v.start);
    v.start_offset = 0;
    v.length = SaturateTicks(int64_t(meter.WarpTick(end)) - v.start);
  }
}

// The counterpart of WarpToMeter, by the same steps. Offsets cleared there do not come back.
void PhraseNoteTimeEdits::UnwarpFromMeter(const Meter& meter) {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& v = events.Items()[i];
    const int32_t end = SaturateTicks(v.End());
    v.start = meter.UnwarpTick(v.start);
    v.start_offset = 0;
    v.length = SaturateTicks(int64_t(meter.UnwarpTick(end)) - v.start);
  }
}

void PhraseNoteTimeEdits::RemoveShortNotes(bool selected_only, int32_t minimum) {
  PhraseNoteArray& events = list_.events_;
  RemovePhraseNotesWhere(
      events, [&](const Event& e) { return IsEditable(e, selected_only) && e.length < minimum; });
}

void PhraseNoteTimeEdits::RemoveInvalidNotes() {
  PhraseNoteArray& events = list_.events_;
  RemovePhraseNotesWhere(events, [](const Event& e) { return !e.HasValidNote(); });
}

// Compares the whole flag word, so an event with value and one more bit set stays.
void PhraseNoteTimeEdits::RemoveEventsWithFlags(uint32_t value) {
  PhraseNoteArray& events = list_.events_;
  RemovePhraseNotesWhere(events, [value](const Event& e) { return e.flags == value; });
}

void PhraseNoteTimeEdits::RemoveFlagged() {
  PhraseNoteArray& events = list_.events_;
  RemovePhraseNotesWhere(events,
                         [](const Event& e) { return (e.flags & Event::kRemovalFlag) != 0; });
}

// Marks first and removes afterwards, so the given indexes stay right and a repeated one counts
// once. An index outside the list is clamped: 99 in a list of five takes the last event.
bool PhraseNoteTimeEdits::RemoveEventsAt(const TArray<int32_t>& indexes) {
  PhraseNoteArray& events = list_.events_;
  const int32_t n = list_.CountEvents();
  // A mark left from earlier work would be purged along with the wanted ones.
  for (int32_t i = 0; i < n; i++) events.Items()[i].flags &= ~Event::kTransientMark;
  if (n > 0) {
    for (int32_t k = 0; k < indexes.CountItems(); k++)
      events.Items()[std::clamp(indexes[k], 0, n - 1)].flags |= Event::kTransientMark;
  }
  list_.PurgeMarked();
  return list_.SortByStart();
}

// Fits an event among others of the same note: one sounding at its start is cut there, and the new
// one ends where the next begins. Returns -1 with the list unchanged when the cut would leave less
// than minimum_head: with 64, a start at 300 over a note from 256 is refused, the head being 44.
int32_t PhraseNoteTimeEdits::InsertTrimmingSame(const PhraseNoteEvent& event,
                                                int32_t minimum_head) {
  PhraseNoteArray& events = list_.events_;
  Event e = event;
  Event* items = events.Items();
  const int32_t n = list_.CountEvents();
  int32_t from = 0;
  for (int32_t i = 0; i < n; i++) {
    Event& v = items[i];
    if (!(v.start <= e.start && e.start < v.End()) || !v.SameNote(e)) continue;
    if (int64_t(e.start) - v.start < minimum_head) return -1;
    SetEnd(v, e.start);
    from = i + 1;
    break;
  }
  for (int32_t j = from; j < n; j++) {
    const Event& v = items[j];
    if (e.start < v.start && v.start < e.End() && v.SameNote(e)) {
      SetEnd(e, v.start);
      break;
    }
  }
  return list_.InsertSorted(e, false);
}
