/*
 * Rewrites the pitch designations of a phrase's events in place: index, steps, semitones, octave
 * and flags. An event flagged absolute carries a MIDI note in its index, another one an index that
 * still has to be resolved, so some edits branch on that flag. The edits that weigh pitches
 * against each other read note_rendered, which has to be current when they are called, and a
 * changed designation generally needs rendering again afterwards. Events to be dropped are marked
 * or collected during a loop and removed after it, which keeps indexes steady.
 */
#include "music/phrases/notes/PhraseNotePitchEdits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "music/library/progressions/ChordProgression.h"
#include "music/library/scales/Scale.h"
#include "music/notes/NoteList.h"
#include "music/notes/OnsetGroup.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

constexpr int32_t kRhythmNote = 60;
constexpr uint32_t kRhythmFlags = PhraseNoteEvent::kGeneratedAbsolute;
constexpr int32_t kSemitoneIntervals = 12;
constexpr int32_t kStepIntervals = 7;
constexpr int32_t kLowestIndex = 127;  // where the search for the smallest index starts
constexpr int32_t kApproachTolerance = 64;
// Modes 4 to 7 give the same kinds as 0 to 3 but with two grace notes: mode 5 masks to kind 1.
// Modes from 8 up still mask to 8 or more, which means no step.
constexpr int32_t kPlainGraceModeMask = ~4;
constexpr int32_t kTwoGraceModes = 3;
constexpr int32_t kNoGraceStepModes = 8;
constexpr uint32_t kKeptBits = PhraseNoteEvent::kSelected | PhraseNoteEvent::kLocked;

int8_t Byte(int64_t v) {
  return int8_t(std::clamp<int64_t>(v, INT8_MIN, INT8_MAX));
}

// An absolute note's index is its MIDI note before the instance's own
// transposition (which may be positive, so a negative index is a note too).
// A move past what the byte holds ends whole octaves back inside it, so the
// note keeps its pitch class rather than sticking at the edge.
int8_t NoteIndexByOctaves(int64_t v) {
  // The 11 rounds the number of octaves up. 130 is 3 too high, so one octave goes off and 118
  // comes back; 140 is 13 too high and loses two, giving 116.
  if (v > INT8_MAX) v -= 12 * ((v - INT8_MAX + 11) / 12);
  if (v < INT8_MIN) v += 12 * ((INT8_MIN - v + 11) / 12);
  return int8_t(v);
}

// Average rendered pitch of the events whose nominal start is the tick.
double AverageRenderedAt(const PhraseNoteList& list, int64_t tick) {
  double sum = 0;
  int32_t n = 0;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const PhraseNoteEvent& e = list.EventAt(i);
    if (e.IsDeleted() || e.NominalStart() != tick) continue;
    sum += e.note_rendered;
    n++;
  }
  return n ? sum / n : 0.0;
}

}  // namespace

void PhraseNotePitchEdits::Transpose(int32_t n) {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = events[i];
    if (e.IsDeleted()) continue;
    // A relative note takes whole octaves in its octave field and other amounts entirely in
    // semitones: 24 adds 2 octaves, but 13 adds 13 semitones, not an octave and one.
    if (e.flags & PhraseNoteEvent::kAbsolute) {
      if (!(e.flags & PhraseNoteEvent::kNoTranspose))
        e.note_index = NoteIndexByOctaves(int64_t(e.note_index) + n);
    } else if (n % 12 != 0) {
      e.semitones = Byte(e.semitones + n);
    } else {
      e.octave = Byte(e.octave + n / 12);
    }
  }
}

void PhraseNotePitchEdits::AddSteps(int32_t n) {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++)
    if (!events[i].IsDeleted()) events[i].steps = Byte(events[i].steps + n);
}

void PhraseNotePitchEdits::ClearSemitones() {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++)
    if (!events[i].IsDeleted()) events[i].semitones = 0;
}

void PhraseNotePitchEdits::ClearImportedMarks() {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++)
    if (!events[i].IsDeleted()) events[i].flags &= ~PhraseNoteEvent::kImported;
}

void PhraseNotePitchEdits::SetAbsoluteNoteIndexes(int32_t midi_note) {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = events[i];
    if (!e.IsDeleted() && (e.flags & PhraseNoteEvent::kAbsolute)) e.note_index = Byte(midi_note);
  }
}

void PhraseNotePitchEdits::MoveNoteIndexes(bool selected_only, int32_t d) {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = events[i];
    if (e.IsDeleted() || !IsEditable(e, selected_only)) continue;
    if (e.semitones == 0) {
      e.note_index = Byte(e.note_index + d);
    } else {
      // A note raised by semitones already sits above its index: moving
      // down lands on the index itself.
      e.semitones = 0;
      // With index 4 and a raised semitone, -1 gives 4, -2 gives 3 and +1 gives 5.
      e.note_index = Byte(e.note_index + (d <= 0 ? d + 1 : d));
    }
  }
}

void PhraseNotePitchEdits::ScaleNoteIndexes(bool selected_only, float factor, int32_t centre) {
  PhraseNoteArray& events = list_.events_;
  if (list_.CountEvents() == 0) return;
  // Read once before the loop, which may change the first event's own index.
  if (centre == PhraseNoteList::kFirstIndexCentre) centre = events[0].note_index;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = events[i];
    if (e.IsDeleted() || !IsEditable(e, selected_only)) continue;
    // Halves round up: around centre 4 with factor 0.5, index 7 gives 1.5 and becomes 6, index 1
    // gives -1.5 and becomes 3. The clamp keeps a large factor within what the integer cast can
    // hold.
    const double scaled = std::floor(double(e.note_index - centre) * factor + 0.5);
    e.note_index = Byte(int64_t(centre) + int64_t(std::clamp(scaled, -512.0, 512.0)));
  }
}

void PhraseNotePitchEdits::MakeRhythmNotes() {
  PhraseNoteArray& events = list_.events_;
  int64_t previous_start = 0;
  bool have_previous = false;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = events[i];
    if (e.IsDeleted()) continue;
    // Only the previous undeleted event is compared, so the notes of a chord must be adjacent in
    // the list; the first of them stays.
    const bool same = have_previous && e.start == previous_start;
    previous_start = e.start;
    have_previous = true;
    if (same) {
      list_.MarkDeleted(i);
      continue;
    }
    e.flags = kRhythmFlags;
    e.note_index = int8_t(kRhythmNote);
    e.steps = e.semitones = e.octave = 0;
  }
  list_.PurgeDeleted();
}

void PhraseNotePitchEdits::CloseNoteIndexGaps() {
  PhraseNoteArray& events = list_.events_;
  const int32_t count = list_.CountEvents();
  if (count < 2) return;
  // The first event's index is the fixed point. Above it, an unused index brings the indexes
  // beyond it down by one; below it, the mirror image moves them up. With 4, 5 and 7, finding 6
  // unused turns 7 into 6.
  const int32_t first = events[0].note_index;
  int32_t largest = first;
  int32_t smallest = kLowestIndex;
  for (int32_t i = 0; i < count; i++) {
    largest = std::max<int32_t>(largest, events[i].note_index);
    if (events[i].note_index >= 0) smallest = std::min<int32_t>(smallest, events[i].note_index);
  }
  for (int32_t i = first + 1; i <= largest; i++) {
    if (list_.Queries().HasNoteIndex(i)) continue;
    for (int32_t k = 0; k < count; k++)
      if (events[k].note_index > i) events[k].note_index--;
  }
  for (int32_t j = first - 1; j >= smallest; j--) {
    if (list_.Queries().HasNoteIndex(j)) continue;
    for (int32_t k = 0; k < count; k++)
      if (events[k].note_index < j) events[k].note_index++;
  }
}

void PhraseNotePitchEdits::RedesignateInScale(const Scale& scale) {
  PhraseNoteArray& events = list_.events_;
  Chord none;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = events[i];
    if (e.IsDeleted()) continue;
    const uint32_t kept = e.flags & kKeptBits;
    // Only note_index goes in, so the old steps, semitones and octave have no part in the result
    // and are overwritten below.
    const PitchDesignation d = DesignateNote(kDesignateScale, e.note_index, &scale, none);
    e.flags = d.flags | kept;
    e.note_index = d.index;
    e.steps = d.steps;
    e.semitones = d.semitones;
    e.octave = d.octave;
  }
}

void PhraseNotePitchEdits::ResolveToAbsolute(const Scale& scale,
                                             const ChordProgression& progression) {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = events[i];
    if (e.IsDeleted()) continue;
    const Chord* in_force = progression.ChordAtTick(e.start);
    // Rendered on a copy: the progression's chords stay as they are.
    Chord chord;
    if (in_force) chord = *in_force;
    const int16_t pitch =
        ResolveNotePitch(e, in_force ? &chord : nullptr, &scale, false, false, 0, 0, true);
    if (pitch < 0 || pitch > 127) continue;
    // Saved before SetAbsoluteNote and put back after it, so selection and lock outlive the change
    // of designation.
    const uint32_t kept = e.flags & kKeptBits;
    e.SetAbsoluteNote(pitch);
    e.flags |= kept;
  }
}

void PhraseNotePitchEdits::RenderedToAbsolute() {
  PhraseNoteArray& events = list_.events_;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    PhraseNoteEvent& e = events[i];
    if (e.IsDeleted()) continue;
    // Unlike ResolveToAbsolute, this relies on the pitch already rendered, and an event without a
    // valid one is dropped from the list.
    if (e.HasValidNote())
      e.SetAbsoluteNote(e.note_rendered);
    else
      list_.MarkDeleted(i);
  }
  list_.PurgeDeleted();
}

void PhraseNotePitchEdits::RandomTranspose(bool selected_only, int32_t count, bool semitone_mode,
                                           uint32_t up, uint32_t down, RandomState* state) {
  PhraseNoteArray& events = list_.events_;
  if (up == 0 && down == 0) return;
  std::vector<int32_t> chosen;
  for (int32_t i = 0; i < list_.CountEvents(); i++)
    if (!events[i].IsDeleted() && IsEditable(events[i], selected_only)) chosen.push_back(i);
  // A count of 0 or less, or one that covers all eligible events, leaves the whole set. Otherwise
  // random entries are struck out until count remain, before the moves are drawn from the same
  // state.
  if (count > 0 && count < int32_t(chosen.size())) {
    while (int32_t(chosen.size()) > count)
      chosen.erase(chosen.begin() + PickWithState(int32_t(chosen.size()), state));
  }
  std::vector<int32_t> intervals;
  const int32_t reach = semitone_mode ? kSemitoneIntervals : kStepIntervals;
  // Bit k - 1 stands for a move of k, so an up mask of 5 allows +1 and +3. Bits past the reach are
  // ignored; if no others are set, nothing moves.
  for (int32_t k = 1; k <= reach; k++)
    if (up & (1u << (k - 1))) intervals.push_back(k);
  for (int32_t k = 1; k <= reach; k++)
    if (down & (1u << (k - 1))) intervals.push_back(-k);
  if (intervals.empty()) return;
  for (int32_t index : chosen) {
    const int32_t move = intervals[size_t(PickWithState(int32_t(intervals.size()), state))];
    PhraseNoteEvent& e = events[index];
    if (e.flags & PhraseNoteEvent::kAbsolute) {
      const int8_t before = e.note_index;
      e.note_index = NoteIndexByOctaves(e.note_index + move);
      // The real difference is used because the index may have wrapped by octaves: 125 + 5 becomes
      // 118, so the rendered note goes down 7 rather than up 5.
      if (semitone_mode) e.note_rendered = int16_t(e.note_rendered + (e.note_index - before));
    } else {
      e.note_index = Byte(e.note_index + move);
      if (semitone_mode) e.note_rendered = int16_t(e.note_rendered + move);
    }
  }
}

void PhraseNotePitchEdits::AddApproachNotes(int32_t kind, int32_t mode, int32_t note_length,
                                            RandomState* state, int32_t target,
                                            const Scale& scale) {
  PhraseNoteArray& events = list_.events_;
  if (kind != 1 && kind != 2) {
    list_.SortByStart();
    return;
  }
  int32_t degree = 0;
  int32_t octave = 0;
  int32_t semitone = 0;
  // The approach notes are scale notes on the target's step and octave, moved by their steps
  // field; the semitone part isn't used.
  scale.NearestStepOctave(target, &degree, &octave, &semitone);
  degree = std::max(degree, 0);
  const int32_t notes = kind;
  // Makes room at the end for the new notes. The last event is looked up only afterwards, so the
  // side is judged from what remains.
  list_.TimeEdits().ClipToLength(list_.Length() - notes * note_length, false);
  const int32_t last = list_.CountEvents() - 1;
  const int32_t e = last >= 0 ? events[last].note_rendered : 0;
  auto make = [&](int32_t at, int32_t steps) {
    PhraseNoteEvent n = PhraseNoteEvent::MakeScaleNote(at, note_length, degree, 0, octave);
    n.steps = Byte(steps);
    n.level = PhraseNoteEvent::kMediumAccent;
    n.expression = 1.0f;
    return n;
  };
  const bool random = mode != 0 && mode != 1;
  // At the same pitch there is no side to come from, so modes 0 and 1 add nothing, although the
  // clip has already been applied.
  if (!random && e == target) {
    list_.SortByStart();
    return;
  }
  // Mode 0 approaches from the side of the last note, mode 1 from the other.
  const int32_t from_side = e > target ? 1 : -1;
  if (kind == 1) {
    int32_t steps;
    if (random)
      steps = RandomFloat(state) < 0.5f ? -1 : 1;
    else
      steps = mode == 0 ? from_side : -from_side;
    list_.InsertSorted(make(list_.Length() - note_length, steps), true);
  } else {
    int32_t first;
    int32_t second;
    if (random) {
      const bool high = RandomFloat(state) >= 0.5f;
      const bool above = high == (e > target);
      first = above ? -1 : 1;
      second = -first;
    } else {
      const int32_t side = mode == 0 ? from_side : -from_side;
      // With a last note of 72 and a target of 67, mode 0 gives +2 then +1, closing in from above;
      // mode 1 gives -2 then -1.
      first = 2 * side;
      second = side;
    }
    list_.InsertSorted(make(list_.Length() - 2 * note_length, first), false);
    list_.InsertSorted(make(list_.Length() - note_length, second), false);
  }
  list_.SortByStart();
}

void PhraseNotePitchEdits::AddGraceNotes(int32_t passes, int32_t mode, int32_t grace,
                                         RandomState* state) {
  PhraseNoteArray& events = list_.events_;
  if (list_.CountEvents() == 0) return;
  if (passes < 1) {
    list_.SortByStart();
    return;
  }
  // Onsets are picked from a copy and the used ones are marked there, so one pass steers the next
  // without unsetting pitches in the list.
  PhraseNoteList work(list_);
  const bool two = mode > kTwoGraceModes;
  // With two notes of 60 ticks the lead is 120: a chord at 0 lasting 960 ticks is cut to 840, and
  // the grace notes start at 840 and 900, right up to the next chord.
  const int32_t lead = two ? 2 * grace : grace;
  const int32_t gap = lead + kApproachTolerance;
  for (int32_t pass = 0; pass < passes; pass++) {
    const int32_t k = work.CountLongOnsets(gap);
    if (k < 2) break;
    const int32_t r = RandomIntRange(0, k - 1, state);
    TArray<PhraseNoteEvent*> found;
    int32_t onset = 0;
    const int32_t duration = work.FindLongOnset(r, gap, &found, &onset);
    const int64_t next = int64_t(onset) + duration;
    for (int32_t i = 0; i < list_.CountEvents(); i++) {
      PhraseNoteEvent& e = events[i];
      if (!e.IsDeleted() && e.NominalStart() == onset)
        e.length = std::min(e.length, duration - lead);
    }
    const double a = AverageRenderedAt(list_, onset);
    const double b = AverageRenderedAt(list_, next);
    // Kind 0 puts the grace note on the previous chord's side of the next one, kind 1 on the far
    // side; kinds 2 and 3 are fixed above and below. Equal averages are treated like a next chord
    // that is lower.
    const int32_t kind = mode & kPlainGraceModeMask;
    int32_t u = 0;
    if (kind >= kNoGraceStepModes)
      u = 0;
    else if (kind == 0)
      u = b > a ? -1 : 1;
    else if (kind == 1)
      u = b > a ? 1 : -1;
    else if (kind == 2)
      u = 1;
    else if (kind == 3)
      u = -1;
    // Fixed before the loop, because the appended grace notes would otherwise be visited too.
    const int32_t count = list_.CountEvents();
    for (int32_t i = 0; i < count; i++) {
      if (events[i].IsDeleted() || events[i].NominalStart() != next) continue;
      // A copy, not a reference, since appending may move the array. Its offset is folded into
      // start and length, so that the grace notes count back from the nominal start while the end
      // stays put.
      PhraseNoteEvent base(events[i]);
      base.length += base.start_offset;
      base.start -= base.start_offset;
      base.start_offset = 0;
      PhraseNoteEvent first(base);
      first.start = base.start - lead;
      first.length = grace;
      first.steps = Byte(base.steps + u);
      list_.AppendEvent(first);
      if (two) {
        PhraseNoteEvent second(base);
        second.start = base.start - grace;
        second.length = grace;
        second.steps = Byte(base.steps - u);
        list_.AppendEvent(second);
      }
    }
    for (int32_t i = 0; i < found.CountItems(); i++)
      found[i]->note_rendered = PhraseNoteEvent::kUnresolved;
  }
  list_.SortByStart();
}

bool PhraseNotePitchEdits::SmoothContour(bool selected_only) {
  PhraseNoteArray& events = list_.events_;
  bool changed = false;
  const int32_t count = list_.CountEvents();
  for (int32_t a = 1; a < count - 1; a++) {
    PhraseNoteEvent& ev = events[a];
    if (ev.IsDeleted() || !IsEditable(ev, selected_only)) continue;
    // Rendered pitches are read and only indexes are written, so a move in this pass doesn't
    // affect how the neighbours are judged.
    const int32_t b = ev.note_rendered;
    const int32_t d = events[a - 1].note_rendered;
    const int32_t e = events[a + 1].note_rendered;
    // Peaks go down and dips go up by one index. A note equal to one neighbour follows the other
    // only if that is more than one away: 60, 60, 64 moves the middle up, 60, 60, 61 leaves it.
    // The first and last events never move.
    int32_t move = 0;
    if (d < b && e < b)
      move = -1;
    else if (b < d && b < e)
      move = 1;
    else if (b == d)
      move = b == e ? 0 : e > b + 1 ? 1 : e < b - 1 ? -1 : 0;
    else if (b == e)
      move = d > b + 1 ? 1 : d < b - 1 ? -1 : 0;
    if (move != 0) {
      ev.note_index = Byte(ev.note_index + move);
      changed = true;
    }
  }
  return changed;
}

namespace {

constexpr int32_t kLowestChordShift = -4;
constexpr int32_t kHighestChordShift = 5;
// Used when both draws give 0, so that a picked chord still gets a shift.
constexpr int32_t kFallbackChordShift = -2;

// The list sorted and grouped by onset; each group's events as indexes
// into the phrase list.
struct PhraseChords {
  NoteList notes;
  TOwnedList<OnsetGroup> groups;
  std::vector<std::vector<int32_t>> members;

  PhraseChords(PhraseNoteList& list, int32_t tolerance) {
    // Sorting comes first because the ids are positions in the sorted list. They hold only until
    // the list is reordered or shortened, so users must finish with them before that.
    list.SortByStart();
    notes = list.ToNoteList();
    notes.GroupByOnset(groups, tolerance, 0, true);
    for (int32_t g = 0; g < groups.CountItems(); g++) {
      std::vector<int32_t> ids;
      const OnsetGroup* group = groups.ItemAt(g);
      for (int32_t k = 0; k < group->indexes.CountItems(); k++)
        ids.push_back(notes.EventAt(group->indexes[k]).id);
      members.push_back(std::move(ids));
    }
  }
};

}  // namespace

void PhraseNotePitchEdits::KeepHighestOfChords(bool selected_only, int32_t tolerance) {
  PhraseNoteArray& events = list_.events_;
  PhraseChords chords(list_, tolerance);
  TArray<int32_t> remove;
  for (size_t g = 0; g < chords.members.size(); g++) {
    const std::vector<int32_t>& ids = chords.members[g];
    if (chords.groups.ItemAt(int32_t(g))->locked) {
      for (int32_t id : ids)
        if (IsEditable(events[id], selected_only)) remove.Append(id);
      continue;
    }
    // Ties keep the earlier note. A chord without a rendered pitch above 0 among its eligible
    // notes keeps none of them.
    int32_t keep = -1;
    for (int32_t id : ids) {
      const PhraseNoteEvent& e = events[id];
      if (selected_only && !e.IsSelected()) continue;
      if (e.note_rendered > 0 && (keep < 0 || e.note_rendered > events[keep].note_rendered))
        keep = id;
    }
    for (int32_t id : ids)
      if (id != keep && (!selected_only || events[id].IsSelected())) remove.Append(id);
  }
  // Removal waits until all groups are done, as the collected ids would shift otherwise; overlaps
  // are fixed last, on the sorted remainder.
  if (remove.CountItems() > 0) list_.TimeEdits().RemoveEventsAt(remove);
  list_.SortByStart();
  list_.TimeEdits().FixOverlaps();
}

void PhraseNotePitchEdits::VaryRepeatedChords(bool selected_only, int32_t count,
                                              int32_t tolerance) {
  PhraseNoteArray& events = list_.events_;
  PhraseChords chords(list_, tolerance);
  const NoteList& notes = chords.notes;
  auto key = [&](int32_t index, int32_t* note_index, int32_t* octave) {
    *note_index = notes.events[index].note;
    *octave = notes.events[index].octave;
  };
  std::vector<int32_t> candidates;
  for (int32_t a = 1; a < chords.groups.CountItems(); a++) {
    const OnsetGroup* group = chords.groups.ItemAt(a);
    const OnsetGroup* before = chords.groups.ItemAt(a - 1);
    if (!group->HasSameNotes(*before, key) || (group->locked && before->locked)) continue;
    // A locked chord can't move, so the unlocked one before it is varied instead. That one may
    // already be listed as a repeat of its own predecessor, hence the search for duplicates.
    const int32_t entry = group->locked ? a - 1 : a;
    if (std::find(candidates.begin(), candidates.end(), entry) == candidates.end())
      candidates.push_back(entry);
  }
  for (int32_t n = 0; n < count && !candidates.empty(); n++) {
    const size_t pick = size_t(PickWithState(int32_t(candidates.size()), nullptr));
    const int32_t group = candidates[pick];
    candidates.erase(candidates.begin() + long(pick));
    int32_t d = RandomIntRange(kLowestChordShift, kHighestChordShift);
    if (d == 0) d = RandomIntRange(kLowestChordShift, kHighestChordShift);
    if (d == 0) d = kFallbackChordShift;
    for (int32_t id : chords.members[size_t(group)]) {
      PhraseNoteEvent& e = events[id];
      if (!selected_only || e.IsSelected()) e.note_index = Byte(e.note_index + d);
    }
  }
}
