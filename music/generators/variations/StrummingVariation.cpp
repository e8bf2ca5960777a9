/*
 * Spreads notes that share a nominal start over time, so a chord sounds string by string, and can
 * grade their velocities along the stroke. ApplyStrumming gathers the groups, picks a stroke for
 * each, shifts and grades the notes, can set one velocity for the notes outside the groups, and
 * last trims overlaps of equal pitch. Groups hold indexes into the phrase's rendered note list, so
 * notes are just marked as deleted on the way and purged in the final step.
 */
#include "music/generators/variations/detail/StrummingVariation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/detail/VariationParams.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
// The delay slider's 100 is a sixteenth between strings.
constexpr double kDelayTicksPerStep = 0.64;
constexpr int32_t kMaxVelocity = 127;

struct StrumGroup {
  int64_t nominal = 0;
  int32_t delay = 0;
  int32_t velocity_change = 0;
  int32_t first_velocity = 0;
  std::vector<int32_t> items;  // note indexes, lowest rendered pitch first
};

// The level a graded note starts from: the accent codes as the velocities
// they stand for in a strum, else the level as a signed byte.
int32_t BaseLevel(uint8_t level) {
  switch (level) {
    case PhraseNoteEvent::kStrongAccent:
      return 120;
    case PhraseNoteEvent::kMediumAccent:
      return 100;
    case PhraseNoteEvent::kWeakAccent:
      return 80;
    default:
      // A level above 127 that is no accent code turns negative here: 200 becomes -56, and
      // ClampLevel later holds the graded result at 0 or more.
      return int8_t(level);
  }
}

uint8_t ClampLevel(int64_t v) {
  return uint8_t(std::clamp<int64_t>(v, 0, kMaxVelocity));
}

// Takes runs of neighbouring events with equal NominalStart, so notes of one start must lie next
// to each other to share a group. It has to run before Strum moves the notes. Groups come out in
// list order, which Strokes relies on for alternating.
std::vector<StrumGroup> CollectGroups(const PhraseProcessor& processor, PhraseInstance& instance) {
  PhraseNoteList& notes = instance.rendered_notes;
  std::vector<StrumGroup> groups;
  const int32_t count = notes.CountEvents();
  int32_t m = 0;
  while (m < count) {
    const PhraseNoteEvent& e = notes.EventAt(m);
    if (e.IsDeleted() || e.note_rendered < 0) {
      m++;
      continue;
    }
    const int32_t tick = NoteTrackTick(instance, e);
    const float delay = VariationValue(processor, 1, tick);
    // A delay of exactly 0 or NaN keeps the note out of the groups, so it later counts as
    // unstrummed. A small delay still forms a group: 1 gives 0.64, cut to a shift of 0 ticks, yet
    // the velocity settings apply.
    if (delay == 0.0f || std::isnan(delay)) {
      m++;
      continue;
    }
    int32_t end = m + 1;
    while (end < count && notes.EventAt(end).NominalStart() == e.NominalStart()) end++;
    if (end - m < 2) {
      m++;
      continue;
    }
    // The whole group shares the values read at the tick of the run's first usable note. A delay
    // of 50 gives 32 ticks per string.
    StrumGroup group;
    group.nominal = e.NominalStart();
    group.delay = TruncToInt(delay * kDelayTicksPerStep);
    group.velocity_change = TruncToInt(VariationValue(processor, 2, tick));
    group.first_velocity = TruncToInt(VariationValue(processor, 3, tick));
    // A group holds every note of its start, however many.
    for (int32_t i = m; i < end; i++) {
      const PhraseNoteEvent& item = notes.EventAt(i);
      if (!item.IsDeleted() && item.HasValidNote()) group.items.push_back(i);
    }
    // The stable sort keeps notes of equal pitch in list order.
    std::stable_sort(group.items.begin(), group.items.end(), [&](int32_t a, int32_t b) {
      return CompareStrumNotes(notes.EventAt(a), notes.EventAt(b));
    });
    groups.push_back(std::move(group));
    m = end;
  }
  return groups;
}

// Down (true) or up for each group; empty when the direction strums
// nothing.
std::vector<bool> Strokes(const std::vector<StrumGroup>& groups, int32_t direction) {
  std::vector<bool> down(groups.size(), true);
  for (size_t g = 0; g < groups.size(); g++) {
    switch (direction) {
      case kStrumDown:
        break;
      case kStrumUp:
        down[g] = false;
        break;
      case kStrumDownUp:
        down[g] = g % 2 == 0;
        break;
      case kStrumUpDown:
        down[g] = g % 2 == 1;
        break;
      case kStrumAutomatic:
        // Groups closer together than kStrumAlternateWithin turn the stroke round; the first
        // group, or one after a longer gap, keeps the downstroke set above.
        if (g > 0 && groups[g].nominal - groups[g - 1].nominal < kStrumAlternateWithin)
          down[g] = !down[g - 1];
        break;
      // An unknown direction gives an empty list, so the loop over the strokes in ApplyStrumming
      // moves nothing. The grouped notes still count as strummed there.
      default:
        return {};
    }
  }
  return down;
}

// Step k along the stroke starts k times the delay later: with a delay of 32, three notes shift by
// 0, 32 and 64 ticks. An upstroke reads the items backwards, so the highest pitch comes first.
void Strum(PhraseNoteList& notes, const StrumGroup& group, bool down, bool count_pitches) {
  const int32_t n = int32_t(group.items.size());
  int32_t k = 0;
  int16_t previous = 0;
  for (int32_t i = 0; i < n; i++) {
    const int32_t index = group.items[size_t(down ? i : n - 1 - i)];
    PhraseNoteEvent& e = notes.EventAt(index);
    // With count_pitches, notes of equal pitch share a step: pitches 60, 60, 64 get k = 0, 0, 1
    // instead of 0, 1, 2.
    if (count_pitches) {
      if (i > 0 && e.note_rendered != previous) k++;
      previous = e.note_rendered;
    } else {
      k = i;
    }
    const int64_t shift = int64_t(k) * group.delay;
    e.start = TruncToInt(double(e.start) + double(shift));
    // The offset grows by the same shift as the start, which keeps the difference between the two.
    e.start_offset = TruncToInt(double(e.start_offset) + double(shift));
    // The slot stays in the list, because the group indexes are used again after this.
    if (e.length < 1) notes.MarkDeleted(index);
    // A first velocity replaces the notes' own levels: 100 with a change of -10 gives 100, 90, 80.
    // Without it the change is added to each note's own level, and with both at 0 the levels stay.
    if (group.first_velocity > 0) {
      e.expression = 1.0f;
      e.level = ClampLevel(int64_t(group.first_velocity) + int64_t(k) * group.velocity_change);
    } else if (group.velocity_change != 0) {
      e.expression = 1.0f;
      e.level = ClampLevel(int64_t(BaseLevel(e.level)) + int64_t(k) * group.velocity_change);
    }
  }
}

// A note sounding into a later note of the same pitch ends there; one that
// starts with or after it goes.
void SeparateSamePitches(PhraseNoteList& notes) {
  const int32_t count = notes.CountEvents();
  std::vector<std::vector<int32_t>> by_pitch;
  for (int32_t i = 0; i < count; i++) {
    const PhraseNoteEvent& e = notes.EventAt(i);
    if (e.IsDeleted() || e.note_rendered < 0) continue;
    if (size_t(e.note_rendered) >= by_pitch.size()) by_pitch.resize(size_t(e.note_rendered) + 1);
    by_pitch[size_t(e.note_rendered)].push_back(i);
  }
  for (const std::vector<int32_t>& same : by_pitch) {
    for (size_t a = 0; a < same.size(); a++) {
      PhraseNoteEvent& first = notes.EventAt(same[a]);
      for (size_t b = a + 1; b < same.size(); b++) {
        const PhraseNoteEvent& later = notes.EventAt(same[b]);
        if (later.IsDeleted()) continue;
        // Strumming can push a note past one that follows it in the list, so the starts decide. A
        // note at 0 with length 100 before one at 64 is cut to 64; with equal starts the one
        // earlier in the list goes.
        if (first.start < later.start) {
          if (int64_t(first.start) + first.length >= later.start)
            first.length = later.start - first.start;
        } else {
          notes.MarkDeleted(same[a]);
          break;
        }
      }
    }
  }
  notes.PurgeDeleted();
}
}  // namespace

bool CompareStrumNotes(const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
  return a.note_rendered < b.note_rendered;
}

// The order of the Add calls fixes the indexes passed to VariationValue: 0 direction, 1 delay, 2
// velocity change, 3 first velocity, 4 velocity of the rest.
void DescribeStrumming(PhraseProcessor* processor) {
  processor->name = "Strumming";
  processor->help = "Simulates guitar strumming by offseting\nnotes that begin at the same time.";
  processor->kind_flags = 0;
  processor->run = ApplyStrumming;
  AddVariationChoice(processor, "direction",
                     "Direction|Downstroke|Upstroke|Down-Up Alternating Stroke|Up-Down "
                     "Alternating Stroke|Automatic",
                     4.0f, 0.0f,
                     "Specify downstroke, upstroke or alternating stroke.\n'Automatic' means "
                     "that short notes are strummed alternating\nbut it always begins with a "
                     "downstroke.");
  AddVariationSlider(processor, "strumming", "Strumming Delay", 0.0f, 100.0f, 0.0f, "%.0f", "0", "",
                     "MAX", "Strumming delay between strings, max. 1/4th beat");
  AddVariationSlider(processor, "deltavelo", "Velocity Change", -30.0f, 30.0f, 0.0f, "%.0f", "-30",
                     "", "+30", "");
  AddVariationSlider(processor, "firstvelo", "First Note Velocity", 0.0f, 127.0f, 0.0f, "%.0f", "0",
                     "", "127",
                     "(Optional) specify velocity of the first strum note.\n"
                     "Leave it on zero to not change any velocities.");
  AddVariationSlider(processor, "restvelo", "Unstrum Notes Velocity", 0.0f, 127.0f, 0.0f, "%.0f",
                     "0", "", "127",
                     "(Optional) specify velocity for unstrum notes.\n"
                     "Leave it on zero to not change any velocities.");
}

// The processor is handed out as a raw pointer from new, so releasing it is left to the caller.
PhraseProcessor* NewStrummingVariation() {
  auto* processor = new PhraseProcessor;
  DescribeStrumming(processor);
  return processor;
}

void ApplyStrumming(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  if (processor == nullptr || instance == nullptr) return;
  PhraseNoteList& notes = instance->rendered_notes;
  // Direction and the velocity of the rest are read once, at the phrase's position, while
  // CollectGroups reads its values at the ticks of the notes.
  const int32_t position = instance->GetPos();
  const int32_t unstrum = TruncToInt(VariationValue(processor, 4, position));
  const std::vector<StrumGroup> groups = CollectGroups(*processor, *instance);
  const int32_t direction =
      processor->CountParams() > 0 ? TruncToInt(VariationValue(processor, 0, position)) : kStrumDown;
  const std::vector<bool> down = Strokes(groups, direction);
  for (size_t g = 0; g < down.size(); g++)
    Strum(notes, groups[g], down[g], direction == kStrumDown);
  if (unstrum > 0) {
    // Built before the purge in SeparateSamePitches, while the group indexes still match the list.
    std::vector<bool> strummed(size_t(notes.CountEvents()), false);
    for (const StrumGroup& group : groups)
      for (int32_t index : group.items) strummed[size_t(index)] = true;
    for (int32_t i = 0; i < notes.CountEvents(); i++) {
      if (strummed[size_t(i)]) continue;
      PhraseNoteEvent& e = notes.EventAt(i);
      if (e.IsDeleted()) continue;
      e.expression = 1.0f;
      e.level = ClampLevel(unstrum);
    }
  }
  SeparateSamePitches(notes);
}
