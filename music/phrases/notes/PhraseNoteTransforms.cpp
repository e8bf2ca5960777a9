/*
 * Transforms the held list in place, in time, pitch designation, length or display data. The time
 * mirrors share one formula and finish with SortByStart, because mirroring turns the order of
 * starts around; the other transforms leave starts alone and need no sort. Selection and locks are
 * honoured differently from method to method, so check the conditions in each loop before relying
 * on them.
 */
#include "music/phrases/notes/PhraseNoteTransforms.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

// At -100 percent a length lands exactly here, and shorter lengths grow towards it: 264 at -50
// percent gives 164.
constexpr int32_t kShortestScaledLength = 64;
constexpr float kTicksPerPercentAbove100 = 6.4f;

// start' = a - length - start, the mirror of a note in a span summing to a.
int32_t Mirrored(int64_t a, const PhraseNoteEvent& e) {
  // With a sum of 1920, a note at 0 of length 480 moves to 1440: its old end determines its new
  // start.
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
  // With values from 2 to 7, 2 becomes 7 and 3 becomes 6. Passing only values that were added
  // keeps the result inside the range.
  int8_t Mirror(int32_t v) const { return int8_t(highest + lowest - v); }
};

}  // namespace

// Swaps events pairwise from both ends. With keep_starts the starts are swapped back, so the
// onsets stay while notes and lengths run backwards; otherwise each note is mirrored within the
// list's length.
void PhraseNoteTransforms::Reverse(bool keep_starts, bool around_selection) {
  if (around_selection) {
    MirrorAroundSelection();
    return;
  }
  const int32_t n = list_.CountEvents();
  for (int32_t i = 0; i < n / 2; i++) {
    PhraseNoteEvent& a = list_.EventAt(i);
    PhraseNoteEvent& b = list_.EventAt(n - 1 - i);
    std::swap(a, b);
    if (keep_starts) {
      std::swap(a.start, b.start);
    } else {
      a.start = Mirrored(list_.Length(), a);
      b.start = Mirrored(list_.Length(), b);
    }
  }
  // The middle event of an odd count belongs to no pair and needs its own mirroring.
  if (!keep_starts && n % 2 == 1)
    list_.EventAt(n / 2).start = Mirrored(list_.Length(), list_.EventAt(n / 2));
  list_.SortByStart();
}

// The selection only sets the axis; all events are mirrored, including unselected ones. If the
// selection runs from 480 to 1200 the sum is 1680, and a note at 480 of length 240 moves to 960.
void PhraseNoteTransforms::MirrorAroundSelection() {
  int32_t first = -1;
  int32_t last = -1;
  list_.Queries().FindFirstAndLastSelected(&first, &last);
  if (first < 0) return;
  const int64_t hi = int64_t(list_.EventAt(last).start) + list_.EventAt(last).length;
  const int64_t sum = int64_t(list_.EventAt(first).start) + hi;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = list_.EventAt(i);
    e.start = Mirrored(sum, e);
  }
  list_.SortByStart();
}

void PhraseNoteTransforms::MirrorTime(bool selected_only) {
  if (!selected_only) {
    for (int32_t i = 0; i < list_.CountEvents(); i++) {
      PhraseNoteEvent& e = list_.EventAt(i);
      if (!e.IsLocked()) e.start = Mirrored(list_.Length(), e);
    }
  } else {
    int32_t first = -1;
    int32_t last = -1;
    list_.Queries().FindFirstAndLastEditable(&first, &last);
    if (first < 0) return;
    // The span runs from the first editable start to the last editable note's end, so the selected
    // group turns around within its own place.
    const int64_t sum = int64_t(list_.EventAt(first).start) + int64_t(list_.EventAt(last).start) +
                        list_.EventAt(last).length;
    for (int32_t i = 0; i < list_.CountEvents(); i++) {
      PhraseNoteEvent& e = list_.EventAt(i);
      if (e.IsSelected() && !e.IsLocked()) e.start = Mirrored(sum, e);
    }
  }
  list_.SortByStart();
}

// Works in two passes: the first gathers the range of each kind of designation, the second mirrors
// within it. Ranges must be complete before any value changes.
void PhraseNoteTransforms::InvertPitches(bool selected_only) {
  if (list_.IsEmpty() || (selected_only && list_.Queries().CountSelected() < 2)) return;
  using E = PhraseNoteEvent;
  auto counts = [selected_only](const E& e) {
    return !e.IsDeleted() && !e.IsLocked() && (!selected_only || e.IsSelected());
  };
  auto is_chord_from_bottom = [](const E& e) {
    return (e.flags & (E::kChordNote | E::kCountedFromTop)) == E::kChordNote;
  };
  auto is_scale = [](const E& e) { return (e.flags & (E::kScaleNote | E::kScaleXNote)) != 0; };
  Range absolute, chord, scale, octave;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    const E& e = list_.EventAt(i);
    if (!counts(e)) continue;
    if (e.flags & E::kAbsolute) absolute.Add(e.note_index);
    if (is_chord_from_bottom(e)) chord.Add(e.note_index);
    if (is_scale(e)) scale.Add(e.note_index);
    // Octaves share one range across all counted events, so absolute notes widen it although their
    // own octave is not mirrored.
    octave.Add(e.octave);
  }
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    E& e = list_.EventAt(i);
    if (!counts(e)) continue;
    if (e.flags & E::kAbsolute) {
      e.note_index = absolute.Mirror(e.note_index);
    } else if (e.flags & E::kChordNote) {
      e.octave = octave.Mirror(e.octave);
      // An index counted from the top is complemented instead, 0 to -1 and 2 to -3, which needs no
      // range and undoes itself when repeated.
      e.note_index =
          (e.flags & E::kCountedFromTop) ? int8_t(~e.note_index) : chord.Mirror(e.note_index);
    } else if (is_scale(e)) {
      e.note_index = scale.Mirror(e.note_index);
      e.octave = octave.Mirror(e.octave);
    } else {
      continue;
    }
    e.steps = int8_t(-e.steps);
    e.semitones = int8_t(-e.semitones);
  }
}

// Moves the octave into the index, so absolute 60 with octave 1 becomes 72. In a seven-note scale,
// index 2 with octave 1 and step 1 becomes 10; chord notes keep their steps. A null scale or chord
// disables its branch.
void PhraseNoteTransforms::FoldOctaves(const Scale* scale, const Chord* chord) {
  using E = PhraseNoteEvent;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    E& e = list_.EventAt(i);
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

// Negative percentages pull lengths towards the shortest scaled length, those up to 100 fill the
// gap to the next onset, and those above add a fixed amount per percent, 320 ticks at 150.
void PhraseNoteTransforms::ScaleLengths(float percent, bool selected_only) {
  if (percent == 0.0f || std::isnan(percent)) return;
  const int32_t n = list_.CountEvents();
  for (int32_t i = 0; i < n; i++) {
    PhraseNoteEvent& e = list_.EventAt(i);
    if (selected_only && !e.IsSelected()) continue;
    const float f = float(e.length);
    if (percent < 0.0f) {
      e.length = TruncateTicks(percent * 0.01f * (f - float(kShortestScaledLength)) + f);
    } else if (percent <= 100.0f) {
      const int64_t end = int64_t(e.start) + e.length;
      int64_t reach = list_.Length();
      for (int32_t j = i + 1; j < n; j++) {
        // Starts before the note's end, such as those of chord partners, are passed over. For a
        // note 0..240 with the next start at 480, 50 percent gives length 360; without a later
        // start the list's length is the goal.
        if (list_.EventAt(j).start >= end) {
          reach = list_.EventAt(j).start;
          break;
        }
      }
      e.length = TruncateTicks(percent * 0.01f * float(reach - e.start - e.length) + f);
    } else {
      e.length = TruncateTicks((percent - 100.0f) * kTicksPerPercentAbove100 + f);
    }
  }
}

void PhraseNoteTransforms::ResetKeySwitch() {
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = list_.EventAt(i);
    e.key_switch = PhraseNoteEvent::kNoKeySwitch;
    e.aux1 = 0;
    e.aux3 = 0;
    e.aux4 = 0;
  }
}

void PhraseNoteTransforms::ClearViewState(int32_t k) {
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = list_.EventAt(i);
    // Only 0 and 1 index display_tone; for other values just the display state is reset.
    if (k == 0 || k == 1) e.display_tone[k] = 0;
    e.display_state = 0;
  }
}
