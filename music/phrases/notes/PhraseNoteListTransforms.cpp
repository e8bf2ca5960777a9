/*
 * Changes the events of a list in place: mirrors them in time, inverts pitches, folds octaves,
 * rescales lengths, resets fields and removes events. The time mirrors end with SortByStart, since
 * reflection turns the order round and indexes held before the call no longer fit. Deletion has
 * two steps: the Mark methods flag an event and leave it in its slot, so indexes stay valid, and
 * PurgeDeleted later takes flagged events out.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

constexpr int32_t kShortestScaledLength = 64;
constexpr float kTicksPerPercentAbove100 = 6.4f;

// start' = a - length - start, the mirror of a note in a span summing to a.
int32_t Mirrored(int64_t a, const PhraseNoteEvent& e) {
  // With a 1024, a note at 100 of length 200 moves to 724. It then ends at 924, as far from the
  // end as it once began from the start.
  return SaturateTicks(a - e.length - e.start);
}

// The lowest and highest value of one kind of designation. The highest
// starts below every value, so a range of negative values mirrors within
// itself.
struct Range {
  int32_t lowest = 10000;
  int32_t highest = INT32_MIN;
  void Add(int32_t v) {
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  // With lowest 60 and highest 67, 64 becomes 63 and the two ends trade places. At least one Add
  // must come first, or the starting values would be used.
  int8_t Mirror(int32_t v) const { return int8_t(highest + lowest - v); }
};

}  // namespace

// With keep_starts the events trade contents in reverse order while the rhythm of starts stays;
// otherwise the starts are mirrored within the list's length. Mirroring around the selection
// ignores keep_starts.
void PhraseNoteList::Reverse(bool keep_starts, bool around_selection) {
  if (around_selection) {
    MirrorAroundSelection();
    return;
  }
  const int32_t n = CountEvents();
  PhraseNoteEvent* items = events_.Items();
  for (int32_t i = 0; i < n / 2; i++) {
    PhraseNoteEvent& a = items[i];
    PhraseNoteEvent& b = items[n - 1 - i];
    std::swap(a, b);
    if (keep_starts) {
      // Swapping the starts back leaves each slot with its old start and the other event's
      // remaining values.
      std::swap(a.start, b.start);
    } else {
      a.start = Mirrored(length_, a);
      b.start = Mirrored(length_, b);
    }
  }
  // The loop skips the middle event of an odd count. It needs its own mirror, but has nothing to
  // do when starts are kept.
  if (!keep_starts && n % 2 == 1) items[n / 2].start = Mirrored(length_, items[n / 2]);
  SortByStart();
}

// The selection sets the axis, but the whole list is mirrored. If the first selected event starts
// at 256 and the last ends at 640, the sum is 896, and an event at 256 of length 256 moves to 384.
void PhraseNoteList::MirrorAroundSelection() {
  int32_t first = -1;
  int32_t last = -1;
  Queries().FindFirstAndLastSelected(&first, &last);
  if (first < 0) return;
  const int64_t hi = int64_t(events_[last].start) + events_[last].length;
  const int64_t sum = int64_t(events_[first].start) + hi;
  for (int32_t i = 0; i < CountEvents(); i++) {
    PhraseNoteEvent& e = events_.Items()[i];
    e.start = Mirrored(sum, e);
  }
  SortByStart();
}

// Locked events keep their place in both modes. With selected_only, the span runs from the first
// editable event to the end of the last, and if there is none nothing changes.
void PhraseNoteList::MirrorTime(bool selected_only) {
  if (!selected_only) {
    for (int32_t i = 0; i < CountEvents(); i++) {
      PhraseNoteEvent& e = events_.Items()[i];
      if (!e.IsLocked()) e.start = Mirrored(length_, e);
    }
  } else {
    int32_t first = -1;
    int32_t last = -1;
    Queries().FindFirstAndLastEditable(&first, &last);
    if (first < 0) return;
    const int64_t sum =
        int64_t(events_[first].start) + int64_t(events_[last].start) + events_[last].length;
    for (int32_t i = 0; i < CountEvents(); i++) {
      PhraseNoteEvent& e = events_.Items()[i];
      if (e.IsSelected() && !e.IsLocked()) e.start = Mirrored(sum, e);
    }
  }
  SortByStart();
}

void PhraseNoteList::InvertPitches(bool selected_only) {
  if (IsEmpty() || (selected_only && Queries().CountSelected() < 2)) return;
  using E = PhraseNoteEvent;
  auto counts = [selected_only](const E& e) {
    return !e.IsDeleted() && !e.IsLocked() && (!selected_only || e.IsSelected());
  };
  auto is_chord_from_bottom = [](const E& e) {
    return (e.flags & (E::kChordNote | E::kCountedFromTop)) == E::kChordNote;
  };
  auto is_scale = [](const E& e) { return (e.flags & (E::kScaleNote | E::kScaleXNote)) != 0; };
  // The ranges need a full pass before the first note changes, since mirroring depends on the
  // final lowest and highest values. Each kind of designation has its own range because their
  // numbers are not comparable.
  Range absolute, chord, scale, octave;
  for (int32_t i = 0; i < CountEvents(); i++) {
    const E& e = events_[i];
    if (!counts(e)) continue;
    if (e.flags & E::kAbsolute) absolute.Add(e.note_index);
    if (is_chord_from_bottom(e)) chord.Add(e.note_index);
    if (is_scale(e)) scale.Add(e.note_index);
    octave.Add(e.octave);
  }
  for (int32_t i = 0; i < CountEvents(); i++) {
    E& e = events_.Items()[i];
    if (!counts(e)) continue;
    if (e.flags & E::kAbsolute) {
      e.note_index = absolute.Mirror(e.note_index);
    } else if (e.flags & E::kChordNote) {
      e.octave = octave.Mirror(e.octave);
      e.note_index =
          (e.flags & E::kCountedFromTop) ? int8_t(~e.note_index) : chord.Mirror(e.note_index);
    } else if (is_scale(e)) {
      e.note_index = scale.Mirror(e.note_index);
      e.octave = octave.Mirror(e.octave);
    } else {
      // Other kinds of note, such as bass notes, stay as they are, including their steps and
      // semitones.
      continue;
    }
    e.steps = int8_t(-e.steps);
    e.semitones = int8_t(-e.semitones);
  }
}

// Moves the octave into note_index, leaving octave at 0. An absolute note 5 in octave 2 becomes
// 29; in a scale of 7 notes, index 2 with octave 1 and 1 step becomes 10. Scale notes absorb their
// steps too, while chord notes keep theirs. A null scale or chord leaves notes that depend on it
// unchanged.
void PhraseNoteList::FoldOctaves(const Scale* scale, const Chord* chord) {
  using E = PhraseNoteEvent;
  for (int32_t i = 0; i < CountEvents(); i++) {
    E& e = events_.Items()[i];
    if (e.flags & E::kAbsolute) {
      e.note_index = int8_t(e.note_index + 12 * e.octave);
      e.octave = 0;
    } else if ((e.flags & E::kScaleNote) && scale) {
      e.note_index = int8_t(e.note_index + int8_t(scale->note_count) * e.octave + e.steps);
      e.octave = 0;
      e.steps = 0;
    } else if ((e.flags & E::kChordNote) && chord) {
      e.note_index = int8_t(e.note_index + int8_t(chord->note_count) * e.octave);
      e.octave = 0;
    }
  }
}

// Three ranges work differently. Below 0, lengths move towards 64 ticks: -50 turns 264 into 164.
// Up to 100, a note fills that share of the gap after it: 50 turns length 128 with a gap of 384
// into 320. Above 100, each further point adds 6.4 ticks, so 150 adds 320.
void PhraseNoteList::ScaleLengths(float percent, bool selected_only) {
  if (percent == 0.0f || std::isnan(percent)) return;
  const int32_t n = CountEvents();
  PhraseNoteEvent* items = events_.Items();
  for (int32_t i = 0; i < n; i++) {
    PhraseNoteEvent& e = items[i];
    if (selected_only && !e.IsSelected()) continue;
    const float f = float(e.length);
    if (percent < 0.0f) {
      e.length = TruncateTicks(percent * 0.01f * (f - float(kShortestScaledLength)) + f);
    } else if (percent <= 100.0f) {
      const int64_t end = int64_t(e.start) + e.length;
      int64_t reach = length_;
      // The first later event starting at or after this one's end bounds the gap, which relies on
      // start order. Without one, the list's end is used.
      for (int32_t j = i + 1; j < n; j++) {
        if (items[j].start >= end) {
          reach = items[j].start;
          break;
        }
      }
      e.length = TruncateTicks(percent * 0.01f * float(reach - e.start - e.length) + f);
    } else {
      e.length = TruncateTicks((percent - 100.0f) * kTicksPerPercentAbove100 + f);
    }
  }
}

void PhraseNoteList::ResetKeySwitch() {
  for (int32_t i = 0; i < CountEvents(); i++) {
    PhraseNoteEvent& e = events_.Items()[i];
    e.key_switch = PhraseNoteEvent::kNoKeySwitch;
    e.aux1 = 0;
    e.aux3 = 0;
    e.aux4 = 0;
  }
}

void PhraseNoteList::ClearViewState(int32_t k) {
  for (int32_t i = 0; i < CountEvents(); i++) {
    PhraseNoteEvent& e = events_.Items()[i];
    // Values of k other than 0 and 1 match no display tone, and then display_state alone is
    // cleared.
    if (k == 0 || k == 1) e.display_tone[k] = 0;
    e.display_state = 0;
  }
}

// Finds the earliest start at or after tick without needing a sorted list; equal starts give the
// lowest index. For starts 0, 512, 256 and tick 100, the candidate goes from 0 to 1 to 2.
int32_t PhraseNoteList::NextOnsetIndex(int32_t tick) const {
  const int32_t n = CountEvents();
  if (n == 0) return -1;
  int32_t candidate = 0;
  for (int32_t i = 1; i < n; i++) {
    const int32_t c = events_[candidate].start;
    const int32_t s = events_[i].start;
    if ((c < tick && s >= tick) || (c >= tick && s >= tick && s < c)) candidate = i;
  }
  // The candidate began as event 0 untested, so it may still lie before tick, which means there is
  // no match.
  return events_[candidate].start < tick ? -1 : candidate;
}

void PhraseNoteList::MarkRangeDeleted(int32_t from, int32_t to) {
  for (int32_t i = 0; i < CountEvents(); i++) {
    PhraseNoteEvent& e = events_.Items()[i];
    // The range includes from but not to, and looks at starts alone. Assigning rather than adding
    // the flag also wipes selection, lock and note kind, so the mark cannot be undone by clearing
    // it.
    if (from <= e.start && e.start < to) e.flags = PhraseNoteEvent::kDeleted;
  }
}

void PhraseNoteList::MarkDeleted(int32_t index) {
  if (index >= 0 && index < CountEvents()) events_.Items()[index].flags = PhraseNoteEvent::kDeleted;
}

// The result counts events without length even if they were already marked deleted.
int32_t PhraseNoteList::MarkEmptyDeleted() {
  int32_t marked = 0;
  for (int32_t i = 0; i < CountEvents(); i++) {
    PhraseNoteEvent& e = events_.Items()[i];
    if (e.length < 1) {
      e.flags = PhraseNoteEvent::kDeleted;
      marked++;
    }
  }
  return marked;
}

void PhraseNoteList::PurgeDeleted() {
  RemovePhraseNotesWhere(events_, [](const PhraseNoteEvent& e) { return e.IsDeleted(); });
}

void PhraseNoteList::PurgeMarked() {
  RemovePhraseNotesWhere(events_, [](const PhraseNoteEvent& e) {
    return (e.flags & PhraseNoteEvent::kTransientMark) != 0;
  });
}

void PhraseNoteList::RemoveUnplayable() {
  RemovePhraseNotesIf(events_, [](const PhraseNoteEvent& e) {
    return (e.flags & PhraseNoteEvent::kExtendedBeyondChord) != 0 || !e.HasValidNote();
  });
}
