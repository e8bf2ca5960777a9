/*
 * Treats a note list as a series of onsets, where notes starting together or within a tolerance
 * form a group with a gap to the next one. Groups are looked up by number, matched in order with
 * those of another list to take over its timing, or picked at random for a small rhythm edit.
 * Group indexes and returned event pointers refer to the sorted array as it stood, so they must be
 * used before the list is changed again. Missing groups are reported as a duration of 0.
 */
#include <algorithm>
#include <cstdlib>

#include "music/notes/NoteList.h"

// Reduces each cluster to one event at its first start, with the greatest length found among its
// members. out is emptied before the events are read, so it must be another list.
void NoteList::ClusterOnsets(NoteList& out, int32_t tolerance) {
  SortByPosition();
  out.length = length;
  out.events.MakeEmpty();
  const int32_t n = events.CountItems();
  for (int32_t i = 0; i < n;) {
    const NoteEvent& first = events[i];
    NoteEvent cluster{};
    cluster.pos = first.pos;
    cluster.len = first.len;
    cluster.note = 60;
    cluster.velo = first.velo;
    cluster.id = first.id;
    int32_t j = i + 1;
    // Distance is measured from the first member, not the previous one, so clusters cannot creep:
    // with tolerance 8, starts 0, 6, 12 give clusters at 0 and 12.
    while (j < n && int64_t(events[j].pos) - first.pos <= tolerance) {
      cluster.len = std::max(cluster.len, events[j].len);
      j++;
    }
    out.events.Append(cluster);
    i = j;
  }
}

// Appends to groups without clearing it. Each group stores indexes into the list as sorted here,
// so sorting or removing events later makes them stale.
void NoteList::GroupByOnset(TOwnedList<OnsetGroup>& groups, int32_t tolerance, int32_t minimum_gap,
                            bool keep_locked) {
  SortByPosition();
  const int32_t n = events.CountItems();
  int32_t prev_gap = 0;
  uint8_t prev_locked = 0;
  for (int32_t i = 0; i < n;) {
    const NoteEvent& f = events[i];
    int32_t min_pos = f.pos;
    int32_t max_pos = f.pos;
    int32_t max_end = f.pos;
    uint8_t locked = 0;
    float velocity_sum = 0;
    int32_t j = i;
    while (j < n && int64_t(events[j].pos) >= int64_t(f.pos) - tolerance &&
           int64_t(events[j].pos) <= int64_t(f.pos) + tolerance) {
      const NoteEvent& e = events[j];
      min_pos = std::min(min_pos, e.pos);
      max_pos = std::max(max_pos, e.pos);
      max_end = std::max(max_end, e.End());
      if (e.flags & NoteEvent::kLocked) locked = 1;
      velocity_sum += e.velo;
      j++;
    }
    // Runs to the first start of the next group or, for the last group, to the list's length.
    // Starts 0, 10, 256 with tolerance 32 and length 512 give two gaps of 256.
    const int32_t gap = j < n ? events[j].pos - min_pos : length - f.pos;
    if (gap >= minimum_gap && (keep_locked || !locked)) {
      OnsetGroup* group = new OnsetGroup;
      group->pos = f.pos;
      group->gap = gap;
      group->min_pos = min_pos;
      group->max_pos = max_pos;
      group->max_end = max_end;
      group->prev_gap = prev_gap;
      group->locked = locked;
      // is_first and is_last refer to the whole list, not to the groups that pass the filter.
      group->is_first = i == 0;
      group->is_last = j == n;
      group->prev_locked = prev_locked;
      group->mean_velo = velocity_sum / float(j - i);
      group->indexes.SetCapacity(j - i);
      for (int32_t k = i; k < j; k++) group->indexes.Append(k);
      groups.AddItem(group);
    }
    // Updated for skipped groups too, so that a kept group describes its real neighbour in time.
    prev_gap = gap;
    prev_locked = locked;
    i = j;
  }
}

TArray<NoteEvent>& NoteList::GroupEvents(const NoteList& source, TArray<NoteEvent>& out,
                                         const OnsetGroup& group) {
  out = TArray<NoteEvent>();
  for (int32_t k = 0; k < group.indexes.CountItems(); k++) {
    const int32_t i = group.indexes[k];
    // Indexes outside the source are skipped, so out can hold fewer events than the group has
    // indexes.
    if (i >= 0 && i < source.events.CountItems()) out.Append(source.events[i]);
  }
  return out;
}

NoteList& OnsetGroupsToRhythm(NoteList& out, const TOwnedList<OnsetGroup>& groups) {
  out.events.MakeEmpty();
  // The length is left at 0; a caller that needs one has to set it.
  out.length = 0;
  for (int32_t k = 0; k < groups.CountItems(); k++) {
    const OnsetGroup* g = groups.ItemAt(k);
    out.AddEvent(g->min_pos, g->max_end - g->min_pos, 60, 1.0f);
  }
  return out;
}

namespace {

// The sorted list's onset group n by exact position: [first, last) and its
// duration. False when there is no group n.
bool FindOnsetGroup(const NoteList& list, int32_t n, int32_t* first, int32_t* last,
                    int32_t* duration) {
  const int32_t count = list.events.CountItems();
  int32_t group = 0;
  for (int32_t i = 0; i < count;) {
    int32_t j = i + 1;
    while (j < count && list.events[j].pos == list.events[i].pos) j++;
    // Groups are numbered from 0, so a negative n matches none and the walk ends with false.
    if (group == n) {
      *first = i;
      *last = j;
      *duration = (j < count ? list.events[j].pos : list.length) - list.events[i].pos;
      return true;
    }
    group++;
    i = j;
  }
  return false;
}

}  // namespace

int32_t NoteList::OnsetGroupAt(int32_t n, TArray<NoteEvent*>& out, int32_t* pos_out) {
  SortByPosition();
  int32_t first = 0, last = 0, duration = 0;
  // When the group is missing, out and pos_out keep what they held before the call.
  if (!FindOnsetGroup(*this, n, &first, &last, &duration)) return 0;
  out.MakeEmpty();
  for (int32_t i = first; i < last; i++) out.Append(&events[i]);
  if (pos_out != nullptr) *pos_out = events[first].pos;
  return duration;
}

TArray<NoteEvent*>& NoteList::OnsetGroupEvents(TArray<NoteEvent*>& out, int32_t n) {
  // Replaced first, because OnsetGroupAt leaves out alone for a missing group; the caller then
  // gets an empty array.
  out = TArray<NoteEvent*>();
  OnsetGroupAt(n, out, nullptr);
  return out;
}

int32_t NoteList::CopyOnsetGroup(int32_t n, TArray<NoteEvent>& out, int32_t* pos_out) {
  SortByPosition();
  int32_t first = 0, last = 0, duration = 0;
  if (!FindOnsetGroup(*this, n, &first, &last, &duration)) {
    // Unlike OnsetGroupAt, a missing group resets the position, though out still keeps its old
    // contents.
    if (pos_out != nullptr) *pos_out = 0;
    return 0;
  }
  out.MakeEmpty();
  for (int32_t i = first; i < last; i++) out.Append(events[i]);
  if (pos_out != nullptr) *pos_out = events[first].pos;
  return duration;
}

// A last group that starts exactly at length also has duration 0, so 0 alone does not prove that
// the group is missing.
int32_t NoteList::OnsetDuration(int32_t n) {
  SortByPosition();
  int32_t first = 0, last = 0, duration = 0;
  return FindOnsetGroup(*this, n, &first, &last, &duration) ? duration : 0;
}

int32_t NoteList::OnsetPosition(int32_t n) {
  SortByPosition();
  int32_t first = 0, last = 0, duration = 0;
  return FindOnsetGroup(*this, n, &first, &last, &duration) ? events[first].pos : 0;
}

// Numbers just the groups that qualify: with real notes, durations 256, 16, 128 and a minimum of
// 32, n = 1 is the third onset group. The loop ends when FindOnsetGroup runs out of groups.
int32_t NoteList::PlayableGroupAt(int32_t n, int32_t minimum_gap, TArray<NoteEvent*>* out,
                                  int32_t* pos_out) {
  SortByPosition();
  int32_t playable = 0;
  for (int32_t g = 0;; g++) {
    int32_t first = 0, last = 0, duration = 0;
    if (!FindOnsetGroup(*this, g, &first, &last, &duration)) break;
    bool real = false;
    for (int32_t i = first; i < last && !real; i++) real = events[i].note != NoteEvent::kNoNote;
    if (!real || duration < minimum_gap) continue;
    if (playable++ != n) continue;
    // The whole group is delivered, including any -1000 events that stand beside its real note.
    if (out != nullptr) {
      out->MakeEmpty();
      for (int32_t i = first; i < last; i++) out->Append(&events[i]);
    }
    if (pos_out != nullptr) *pos_out = events[first].pos;
    return duration;
  }
  if (pos_out != nullptr) *pos_out = 0;
  return 0;
}

int32_t NoteList::PlayableGroupAt(int32_t n, int32_t minimum_gap, TArray<NoteEvent*>& out) {
  return PlayableGroupAt(n, minimum_gap, &out, nullptr);
}

TArray<NoteEvent*> NoteList::PlayableGroupEvents(int32_t n, int32_t minimum_gap) {
  TArray<NoteEvent*> out;
  PlayableGroupAt(n, minimum_gap, &out, nullptr);
  return out;
}

int32_t NoteList::PlayableGroupPosition(int32_t n, int32_t minimum_gap) {
  int32_t pos = 0;
  PlayableGroupAt(n, minimum_gap, nullptr, &pos);
  return pos;
}

int32_t NoteList::PlayableGroupDuration(int32_t n, int32_t minimum_gap) {
  return PlayableGroupAt(n, minimum_gap, nullptr, nullptr);
}

TArray<int32_t>& MatchClusters(const TArray<int32_t>& x, const TArray<int32_t>& y,
                               TArray<int32_t>& out) {
  const int32_t n = x.CountItems();
  const int32_t m = y.CountItems();
  out = TArray<int32_t>(n);
  if (n == 0) return out;
  // Equal counts pair one to one, whatever the distances are.
  if (n == m) {
    for (int32_t j = 0; j < n; j++) out[j] = j;
    return out;
  }
  if (n == 1) return out;
  int32_t j = 0, i = n - 1, lo = 0, hi = m - 1;
  // Each round settles the outermost open pair of x and then narrows the targets to those strictly
  // between the two found. If 0..7 yields 1 and 6, the next round searches 2..5, so matches keep
  // their order.
  while (i >= j) {
    int32_t s1 = lo, s2 = hi;
    MatchSpanEnds(x, y, j, i, lo, hi, &s1, &s2);
    out[j] = s1;
    // With an odd count the last round has i == j, and this second target replaces the first.
    out[i] = s2;
    j++;
    i--;
    if (hi >= s2) hi = s2 - 1;
    if (s1 >= lo) lo = s1 + 1;
  }
  return out;
}

// Sums the distances between matched positions and skips negative matches. For x 0, 100, y 10, 90,
// 200 and matches 0, 1 the cost is 10 + 10 = 20.
int32_t MatchCost(const TArray<int32_t>& matches, const TArray<int32_t>& y,
                  const TArray<int32_t>& x) {
  int64_t cost = 0;
  for (int32_t j = 0; j < matches.CountItems(); j++)
    if (matches[j] >= 0) cost += std::llabs(int64_t(y[matches[j]]) - x[j]);
  return int32_t(std::min<int64_t>(cost, INT32_MAX));
}

// Puts this list's notes into the timing of shape. Both are first reduced to onset clusters and
// the cluster counts decide how they pair. Both source lists end up sorted, and out must be
// neither of them because it is emptied first.
NoteList& NoteList::MergeShape(NoteList& out, NoteList& shape, int32_t mode) {
  out.length = length;
  out.events.MakeEmpty();
  NoteList s, c;
  shape.ClusterOnsets(s, 8);
  ClusterOnsets(c, 8);
  const int32_t ns = s.events.CountItems();
  const int32_t nc = c.events.CountItems();
  auto positions = [](const NoteList& list) {
    TArray<int32_t> p;
    for (int32_t i = 0; i < list.events.CountItems(); i++) p.Append(list.events[i].pos);
    return p;
  };
  if (ns == 0 || nc == 0) return out;
  if (ns == nc) {
    for (int32_t i = 0; i < ns; i++)
      CopyGroupToSpan(out, *this, i, s.events[i].pos, s.events[i].len, mode);
  } else if (ns < nc) {
    TArray<int32_t> matches;
    MatchClusters(positions(s), positions(c), matches);
    // With fewer clusters in the shape, each one takes a single matched group of this list; groups
    // that no match names do not reach out.
    for (int32_t j = 0; j < ns; j++) CopyGroupToEvent(out, *this, matches[j], s.events, j, mode);
  } else {
    TArray<int32_t> matches;
    MatchClusters(positions(c), positions(s), matches);
    for (int32_t k = 0; k < nc; k++)
      CopyGroupToMatchedSpan(out, *this, k, s.events, matches[k], matches, ns, mode);
    // Silence what falls between the shape's events, so the merged notes
    // keep the shape's rests.
    for (int32_t j = 0; j < ns; j++) {
      if (j == 0) {
        // Clears the rest before the first shape event; when that event starts at 0 the span is
        // empty and EraseRange returns at once.
        out.EraseRange(0, s.events[0].pos, true);
        continue;
      }
      // A shape event still sounding where the next begins leaves no gap:
      // the notes split there as they do where one ends as the next begins.
      const int32_t d = s.events[j - 1].End();
      if (s.events[j].pos > d)
        out.EraseRange(d, s.events[j].pos - d, true);
      else
        out.SplitAt(s.events[j].pos);
    }
    const int32_t end = s.events[ns - 1].End();
    if (end < length) out.EraseRange(end, length - end, true);
  }
  return out;
}

// Gives the events of the n-th onset the start and length of the n-th rhythm event. Nothing is
// sorted here, so notes of one chord must stand next to each other and both lists must already be
// in the intended order.
NoteList& NoteList::ApplyRhythm(NoteList& out, const NoteList& rhythm, bool keep_shorter) const {
  out = *this;
  const int32_t n = out.events.CountItems();
  int32_t group = 0;
  for (int32_t i = 0; i < n; group++) {
    int32_t j = i + 1;
    while (j < n && out.events[j].pos == out.events[i].pos) j++;
    const bool has = group < rhythm.events.CountItems();
    for (int32_t k = i; k < j; k++) {
      NoteEvent& e = out.events[k];
      if (!has) {
        // Onsets beyond the rhythm's last event keep their time but lose their note, which marks
        // them for a later RemoveMarked.
        e.note = NoteEvent::kNoNote;
        continue;
      }
      const NoteEvent& r = rhythm.events[group];
      e.pos = r.pos;
      // With keep_shorter the rhythm length acts as an upper limit; otherwise it replaces the old
      // length.
      e.len = keep_shorter ? std::min(e.len, r.len) : r.len;
    }
    i = j;
  }
  return out;
}

// Repeats the pattern over the list's time and cuts each note into the pieces that the pattern's
// events strike while it sounds.
NoteList& NoteList::ApplyRhythmPattern(NoteList& out, const NoteList& pattern, bool join_first,
                                       bool skip_sounding) const {
  const int64_t period = pattern.length;
  if (period <= 0) {
    out = *this;
    return out;
  }
  // A separate copy, so emptying out below does not lose the notes even when out is this list.
  const NoteList work = join_first ? JoinTiedNotes() : *this;
  out.length = work.length;
  out.events.MakeEmpty();
  for (int32_t i = 0; i < work.events.CountItems(); i++) {
    const NoteEvent& e = work.events[i];
    const int64_t end = int64_t(e.pos) + e.len;
    // Starts at the repetition that contains the note's start: with period 256, a note at 700
    // begins at 512. For a note of 700..1000 and a pattern event at 0 with length 128, the pass at
    // 512 misses it and the one at 768 gives a piece of 768..896.
    for (int64_t d = (e.pos / period) * period; d < end; d += period) {
      for (int32_t k = 0; k < pattern.events.CountItems(); k++) {
        const NoteEvent& q = pattern.events[k];
        const int64_t h = d + q.pos;
        const int64_t g = h + q.len;
        // Both spans are half-open, so a pattern event that merely touches the note gives nothing.
        if (!(e.pos < g && h < end)) continue;
        if (h >= e.pos) {
          NoteEvent copy = e;
          copy.pos = int32_t(h);
          copy.velo = q.velo;
          // A piece that would sound past the note's end is cut there.
          copy.len = int32_t(end < g ? end - h : q.len);
          out.events.Append(copy);
        } else if (!skip_sounding) {
          // The pattern event began before the note, so the note is taken over whole, with its own
          // velocity.
          out.events.Append(e);
        }
      }
    }
  }
  // One note can yield several pieces with the same start or overlapping spans; this keeps the
  // shortest of equal starts and trims earlier pieces at later ones.
  out.RemoveOverlaps();
  return out;
}

NoteList& NoteList::ApplyGroupRhythm(NoteList& out, NoteList& reference, int32_t mode) const {
  out = *this;
  TOwnedList<OnsetGroup> groups;
  // Grouped on out rather than on this list, because the indexes must fit the array that is edited
  // below.
  out.GroupByOnset(groups, 32, 0, true);
  // Group i goes with reference event i; groups beyond the shorter of the two counts are not
  // aligned.
  const int32_t count = std::min(groups.CountItems(), reference.events.CountItems());
  for (int32_t i = 0; i < count; i++) {
    const OnsetGroup* g = groups.ItemAt(i);
    for (int32_t k = 0; k < g->indexes.CountItems(); k++)
      out.AlignEventToReference(g->indexes[k], reference, groups, i, mode, 16);
  }
  return out;
}

namespace {

template <typename Pred>
void RemoveGroups(TOwnedList<OnsetGroup>& groups, Pred pred) {
  // Runs backwards so that a removal does not shift the groups still to be tested.
  for (int32_t i = groups.CountItems() - 1; i >= 0; i--)
    if (pred(*groups.ItemAt(i))) groups.RemoveItemAt(i);
}

// A random group of those left, or null when none is left or the pick has
// no gap or no events.
const OnsetGroup* Pick(const TOwnedList<OnsetGroup>& groups, RandomState* state) {
  if (groups.CountItems() == 0) return nullptr;
  const OnsetGroup* g = groups.ItemAt(RandomIntRange(0, groups.CountItems(), state));
  if (g == nullptr || g->gap == 0 || g->indexes.IsEmpty()) return nullptr;
  return g;
}

}  // namespace

// Makes one random edit, selected by the two flags: without move_start it shortens a group or,
// with later, lengthens one; with move_start it moves a group's start. A step of 0 or less lets
// the gap of the chosen group set the amount. False means that no group qualified and no edit was
// made, though the list may have been sorted.
bool NoteList::RandomRhythmEdit(bool later, bool move_start, int32_t s, RandomState* state) {
  if (events.IsEmpty()) return false;
  // A group needs one and a half steps of room for some edits: a step of 64 asks for a gap of 96.
  const int32_t s3 = s * 3 / 2;
  TOwnedList<OnsetGroup> groups;

  if (!move_start && !later) {
    // Shorten a group by deleting time after its start.
    GroupByOnset(groups, 32, s > 0 ? s3 : 256, false);
    // The last group's gap runs to the end of the list, so there is no later onset to pull closer.
    RemoveGroups(groups, [](const OnsetGroup& g) { return g.is_last != 0; });
    const OnsetGroup* g = Pick(groups, state);
    if (g == nullptr) return false;
    int32_t amount = s;
    // The amount is at most half the gap: a gap of 600 gives 256.
    if (s <= 0) {
      if (g->gap >= 1024)
        amount = 512;
      else if (g->gap >= 512)
        amount = 256;
      else if (g->gap >= 256)
        amount = 128;
      else if (g->gap >= 128)
        amount = 64;
      else
        return false;
    }
    // With the group at 0, gap 512 and amount 256, ticks 256..512 go and the next onset moves from
    // 512 to 256.
    DeleteTime(g->pos + amount, amount, true);
    return true;
  }

  if (!move_start) {
    // Lengthen a group by opening time after it.
    GroupByOnset(groups, 32, 0, false);
    RemoveGroups(groups, [](const OnsetGroup& g) { return g.is_last != 0; });
    const OnsetGroup* g = Pick(groups, state);
    if (g == nullptr) return false;
    // The gap of the latest group left after filtering limits the amount: a picked gap of 300 asks
    // for 256, but a limit of 200 brings it down to 128.
    const int32_t last_gap = groups.ItemAt(groups.CountItems() - 1)->gap;
    int32_t amount = 0;
    if (s > 0) {
      if (s < last_gap) amount = s;
    } else if (g->gap >= 256) {
      amount = last_gap > 256 ? 256 : last_gap > 128 ? 128 : last_gap > 64 ? 64 : 0;
    } else if (g->gap >= 128) {
      amount = last_gap > 128 ? 128 : last_gap > 64 ? 64 : 0;
    } else if (g->gap >= 64) {
      amount = last_gap > 64 ? 64 : 0;
    }
    // Opened strictly after the group's latest start, so all its members stay put while notes
    // sounding across that point grow by the amount.
    if (amount > 0) InsertTime(g->max_pos, amount, false, false);
    // True is also returned when the limit left the amount at 0 and nothing changed.
    return true;
  }

  // Move the start of a group earlier or later.
  GroupByOnset(groups, 32, 0, false);
  // The first group has no earlier group to give or take time.
  RemoveGroups(groups, [](const OnsetGroup& g) { return g.is_first != 0; });
  // Moving a start also changes the length of notes that end near it, so groups behind a locked
  // one are left out.
  RemoveGroups(groups, [](const OnsetGroup& g) { return g.prev_locked != 0; });
  const int32_t threshold = s > 0 ? s3 : 128;
  // A later start uses up the group's own gap, an earlier one the gap of the group before.
  if (later)
    RemoveGroups(groups, [threshold](const OnsetGroup& g) { return g.gap < threshold; });
  else
    RemoveGroups(groups, [threshold](const OnsetGroup& g) { return g.prev_gap < threshold; });
  const OnsetGroup* g = Pick(groups, state);
  if (g == nullptr) return false;
  if (!later) {
    int32_t delta = -s;
    if (s <= 0) {
      if (g->prev_gap >= 512)
        delta = -256;
      else if (g->prev_gap >= 256)
        delta = -128;
      else if (g->prev_gap >= 128)
        delta = -64;
      else
        return false;
    }
    // Notes ending shortly before the group are shortened by the same amount, so they make way for
    // the earlier start.
    MoveBoundaryNear(g->pos, delta);
    return true;
  }
  int32_t delta = s;
  if (s <= 0) {
    if (g->gap >= 512)
      delta = 256;
    else if (g->gap >= 256)
      delta = 128;
    else if (g->gap >= 128)
      delta = 64;
    else
      return false;
  }
  // A copy, because ShiftGroupStart empties the array it is given and the picked group is const.
  TArray<int32_t> indexes(g->indexes);
  ShiftGroupStart(g->pos, delta, indexes);
  return true;
}
