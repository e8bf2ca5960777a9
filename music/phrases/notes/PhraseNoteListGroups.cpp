/*
 * Gathers events that start close together into groups, by two routes. GroupNotes leaves the list
 * as it is and measures each group to the next one. GroupByOnset sorts the list first and also
 * collects rests. Groups refer to events by index, so they hold only until the list is next
 * reordered.
 */
#include <cstdlib>

#include "music/notes/TimeSignature.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

// Gaps shorter than this between groups are not rests.
constexpr int32_t kShortestRest = 16;
constexpr int32_t kSnapGrids[] = {256, 128, 64};

}  // namespace

void PhraseNoteList::GroupNotes(NoteGroupArray& groups, int32_t tolerance, bool snap) const {
  groups.Clear();
  for (int32_t i = 0; i < CountEvents(); i++) {
    const int32_t start = events_[i].start;
    const int32_t count = groups.CountItems();
    if (count > 0) {
      NoteGroup& last = groups.Items()[count - 1];
      // Only the newest group is tried, and by its snapped start: with tolerance 24, a group begun
      // at 250 and snapped to 256 takes in 275.
      if (std::llabs(int64_t(start) - last.start) < tolerance) {
        last.indexes.Append(i);
        continue;
      }
    }
    NoteGroup& group = groups.AppendGroup();
    group.start = start;
    group.indexes.Append(i);
    if (!snap) continue;
    // The coarsest grid within reach wins: with tolerance 24, a start of 120 is too far from 0 and
    // snaps to 128.
    for (int32_t grid : kSnapGrids) {
      const int32_t snapped = SnapTickNearest(start, grid);
      if (std::llabs(int64_t(snapped) - start) < tolerance) {
        group.start = snapped;
        break;
      }
    }
  }
  const int32_t count = groups.CountItems();
  if (count == 0) return;
  groups.SortByStart();
  for (int32_t k = 0; k < count; k++) {
    const int64_t next = k + 1 < count ? int64_t(groups[k + 1].start) : int64_t(length_);
    groups.Items()[k].length = SaturateTicks(next - groups[k].start);
  }
}

void PhraseNoteList::GroupByOnset(TOwnedList<PhraseOnsetGroup>& groups, TArray<int32_t>& rests,
                                  bool legato, int32_t tolerance) {
  SortByStart();
  const int32_t n = CountEvents();
  const int64_t total = length_;
  int32_t prev_gap = 0;
  uint8_t prev_locked = 0;
  PhraseOnsetGroup* last = nullptr;
  for (int32_t c = 0; c < n;) {
    const PhraseNoteEvent& first = events_[c];
    PhraseOnsetGroup* group = new PhraseOnsetGroup;
    int64_t min_start = first.start, max_start = first.start, max_end = first.start;
    float level_sum = 0;
    int32_t j = c;
    // The tolerance must be 0 or more, so that the first event joins its own group and the outer
    // loop advances. Distance counts from that event: 0, 20, 40 with tolerance 24 split before 40.
    while (j < n && std::llabs(int64_t(events_[j].start) - first.start) <= tolerance) {
      const PhraseNoteEvent& e = events_[j];
      min_start = std::min<int64_t>(min_start, e.start);
      max_start = std::max<int64_t>(max_start, e.start);
      max_end = std::max(max_end, e.End());
      if (e.IsLocked()) group->locked = 1;
      level_sum += float(int8_t(e.level)) * (1.0f / 127.0f);
      group->indexes.Append(j);
      j++;
    }
    const int64_t next = j < n ? int64_t(events_[j].start) : total;
    group->start = group->min_start = SaturateTicks(min_start);
    group->max_start = SaturateTicks(max_start);
    group->max_end = SaturateTicks(max_end);
    group->gap = SaturateTicks(next - min_start);
    // Still the full distance between onsets, as it was copied before the previous group's gap is
    // cut at a rest below.
    group->prev_gap = prev_gap;
    group->prev_locked = prev_locked;
    group->is_first = c == 0;
    group->is_last = j == n;
    group->mean_level = level_sum / float(j - c);
    prev_gap = group->gap;
    prev_locked = group->locked;
    if (c == 0 && group->start > 0) rests.Append(group->start);
    PhraseOnsetGroup* previous =
        groups.CountItems() > 0 ? groups.ItemAt(groups.CountItems() - 1) : nullptr;
    if (previous != nullptr && !legato) {
      // For a previous group from 0 to 200 and an onset at 256, the rest is 56 and the gap 200. An
      // end of 250 or 300 becomes 256 instead, with no rest.
      const int64_t d = int64_t(group->start) - previous->max_end;
      if (d >= kShortestRest) {
        rests.Append(SaturateTicks(d));
        previous->gap = SaturateTicks(int64_t(previous->max_end) - previous->start);
      } else {
        previous->gap = SaturateTicks(int64_t(group->start) - previous->start);
        previous->max_end = group->start;
      }
    } else if (previous != nullptr) {
      previous->gap = SaturateTicks(int64_t(group->start) - previous->start);
    }
    groups.AddItem(group);
    last = group;
    c = j;
  }
  if (last == nullptr || legato) return;
  // The list length closes the last group likewise: in 1024 ticks, an end at 1020 stretches to
  // 1024, while one at 960 leaves a rest of 64.
  if (total - last->max_end < kShortestRest) {
    last->gap = SaturateTicks(total - last->start);
    last->max_end = SaturateTicks(total);
  } else {
    rests.Append(SaturateTicks(total - last->max_end));
    last->gap = SaturateTicks(int64_t(last->max_end) - last->start);
  }
}
