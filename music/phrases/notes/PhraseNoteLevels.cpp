/*
 * Sets, shifts, scales, accents and randomizes the loudness of a phrase's notes, and can loosen
 * their timing and length. The simple edits walk the list event by event, while the onset edits
 * first group the notes through a temporary NoteList so that a chord is treated as one. Accent
 * codes are turned into velocities before any arithmetic. Most edits write the level and its
 * matching expression together, but ScaleLevels leaves the expression alone and Humanize resets it
 * to 1.
 */
#include "music/phrases/notes/PhraseNoteLevels.h"

#include <algorithm>
#include <cmath>

#include "music/notes/NoteList.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using Event = PhraseNoteEvent;

constexpr float kMaxVelocity = 127.0f;
// 0.3 of a beat: at 100 percent a shift stays within +-38 ticks.
constexpr float kHumanizeTicks = 76.8f;
// Replaces a length that went negative; it is not a general minimum, so a length of 3 stays 3.
constexpr int32_t kShortestHumanized = 8;
// Fixed starting words for Humanize: without a caller's state, each pass begins from the same pair
// and repeats its result.
constexpr uint64_t kHumanizeWord = 0x1969FEB6C001DA7EULL;
constexpr uint64_t kTimingWord = 0x758305720785445AULL;
constexpr uint64_t kLengthWord = 0xF58B05B2078D445AULL;
constexpr uint64_t kLevelWord = 0x5B2078D445AF58B0ULL;

// Without this conversion a weak accent, stored as 253, would count as louder than velocity 127.
int32_t Velocity(const Event& e) {
  return AccentLevelToVelocity(e.level);
}

int32_t ClampLevel(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, 0, 127));
}

int32_t TruncateLevel(float v) {
  if (std::isnan(v)) return 0;
  // The float is limited before the cast because converting one beyond the integer range is
  // undefined.
  return ClampLevel(int64_t(std::clamp(v, -1.0e9f, 1.0e9f)));
}

// The events of each onset group of the list, by their list index.
template <typename Fn>
void ForEachOnsetGroup(PhraseNoteList& list, int32_t tolerance, Fn fn) {
  // The groups index this temporary list, and the id of each of its events leads back to the
  // phrase list. Those indexes stay right as long as the callback neither adds, removes nor
  // reorders events.
  NoteList notes = list.ToNoteList();
  TOwnedList<OnsetGroup> groups;
  notes.GroupByOnset(groups, tolerance, 0, true);
  TArray<int32_t> indexes;
  for (int32_t g = 0; g < groups.CountItems(); g++) {
    const OnsetGroup* group = groups.ItemAt(g);
    indexes.MakeEmpty();
    for (int32_t k = 0; k < group->indexes.CountItems(); k++)
      indexes.Append(notes.EventAt(group->indexes[k]).id);
    fn(g, *group, indexes);
  }
}

// Takes the level as given, so its range is the caller's concern; 127 gives an expression of 1.
void SetGivenLevel(Event& e, int32_t level) {
  e.level = uint8_t(level);
  e.expression = float(level) / kMaxVelocity;
}

}  // namespace

void PhraseNoteLevels::SetLevels(int16_t level, bool selected_only) {
  const int32_t v = ClampLevel(level);
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& e = list_.EventAt(i);
    if (IsEditable(e, selected_only)) SetGivenLevel(e, v);
  }
}

void PhraseNoteLevels::AddToLevels(int32_t delta, int16_t bound, bool selected_only) {
  // The bound and 127 form the allowed range in either order. With a bound of 40, level 60 lowered
  // by 30 stops at 40, and level 10 raised by 5 is lifted to 40.
  const int64_t low = std::min<int64_t>(bound, 127);
  const int64_t high = std::max<int64_t>(bound, 127);
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& e = list_.EventAt(i);
    if (!IsEditable(e, selected_only)) continue;
    // A bound above 127 would let levels run into the accent codes: a level
    // stays a velocity.
    SetGivenLevel(e, ClampLevel(std::clamp(int64_t(Velocity(e)) + delta, low, high)));
  }
}

// Applies to every event, locked or not. A weak accent scaled by 0.5 goes from 76 to 38 and is a
// plain velocity from then on.
void PhraseNoteLevels::ScaleLevels(float factor) {
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& e = list_.EventAt(i);
    e.level = uint8_t(TruncateLevel(float(Velocity(e)) * factor));
  }
}

void PhraseNoteLevels::ResetExpression() {
  for (int32_t i = 0; i < list_.CountEvents(); i++) list_.EventAt(i).expression = 1.0f;
}

void PhraseNoteLevels::RandomLevels(bool selected_only, float spread, RandomState* state) {
  // Leaves before any draw, so a zero spread does not advance the random state and keeps the
  // accent codes.
  if (spread == 0.0f) return;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& e = list_.EventAt(i);
    if (!IsEditable(e, selected_only)) continue;
    const float c = RandomAround(state, float(Velocity(e)), spread, 0.0f, kMaxVelocity);
    e.level = uint8_t(TruncateLevel(c));
    // The expression keeps the fraction that the level loses by truncation.
    e.expression = c / kMaxVelocity;
  }
}

void PhraseNoteLevels::RandomLevelsByOnsets(bool selected_only, float spread, int32_t tolerance,
                                            RandomState* state) {
  if (spread == 0.0f) return;
  ForEachOnsetGroup(list_, tolerance,
                    [&](int32_t, const OnsetGroup& group, const TArray<int32_t>& indexes) {
                      if (group.locked) return;
                      // One draw serves the whole group, so its notes end up equally loud. It is
                      // made before the selection is looked at, so groups with nothing selected
                      // use up a draw too, while locked groups do not.
                      const float v = RandomAround(state, group.mean_velo, spread, 0.0f, 1.0f);
                      for (int32_t k = 0; k < indexes.CountItems(); k++) {
                        Event& e = list_.EventAt(indexes[k]);
                        if (selected_only && !e.IsSelected()) continue;
                        e.level = uint8_t(TruncateLevel(v * kMaxVelocity));
                        e.expression = v;
                      }
                    });
}

void PhraseNoteLevels::AccentPatternByOnsets(bool selected_only, int16_t period,
                                             int32_t accent_level, int32_t other_level,
                                             int32_t tolerance) {
  if (period == 0) return;
  ForEachOnsetGroup(list_, tolerance,
                    [&](int32_t g, const OnsetGroup& group, const TArray<int32_t>& indexes) {
                      if (group.locked) return;
                      // Locked and unselected groups are counted as well, so the pattern keeps its
                      // place. A period of 4 accents groups 0, 4 and 8.
                      const int32_t level = g % period == 0 ? accent_level : other_level;
                      for (int32_t k = 0; k < indexes.CountItems(); k++) {
                        Event& e = list_.EventAt(indexes[k]);
                        if (selected_only && !e.IsSelected()) continue;
                        SetGivenLevel(e, level);
                      }
                    });
}

void PhraseNoteLevels::AccentByPosition(bool selected_only, int32_t period, int32_t near_level,
                                        int32_t between_level, int32_t width) {
  if (period == 0) return;
  for (int32_t i = 0; i < list_.CountEvents(); i++) {
    Event& e = list_.EventAt(i);
    if (!IsEditable(e, selected_only)) continue;
    const int64_t c = e.NominalStart() % period;
    // Both edges count as near. With a period of 256 and a width of 16, remainders 17 to 239 are
    // between, while 16 and 240 are near. The nominal start is used so that a humanized note is
    // judged by its unshifted place.
    const bool between = width < c && c < int64_t(period) - width;
    SetGivenLevel(e, between ? between_level : near_level);
  }
}

void PhraseNoteLevels::Humanize(float timing_percent, float length_percent, float level_percent,
                                int32_t, RandomState* state) {
  auto pass = [&](float percent, uint64_t word, auto&& apply) {
    // Written as a negation so that a percentage that is not a number skips the pass too.
    if (!(percent > 0.0f)) return;
    RandomState own = {kHumanizeWord, word};
    // A caller's state runs on through all the passes, so switching one off changes the numbers
    // the later ones get.
    RandomState* source = state != nullptr ? state : &own;
    const float f = percent * 0.01f;
    for (int32_t i = 0; i < list_.CountEvents(); i++)
      apply(list_.EventAt(i), f, RandomFloat(source));
  };
  float previous = 0.0f;
  pass(timing_percent, kTimingWord, [&](Event& e, float f, float x) {
    const float a = x - 0.5f;
    // Averaging with the previous draw smooths the drift from note to note. At 100 percent a first
    // draw of 0.9 gives 0.2 and a shift of 15 ticks; a following 0.1 cancels out to no shift.
    const float c = (a + previous) / 2.0f;
    previous = a;
    const int32_t shift = int32_t(f * c * kHumanizeTicks);
    e.start = SaturateTicks(int64_t(e.start) + shift);
    // Moving the offset along with the start leaves the nominal start where it was, except when
    // the start is stopped at 0.
    e.start_offset = SaturateTicks(int64_t(e.start_offset) + shift);
    if (e.start < 0) e.start = e.start_offset = 0;
  });
  pass(length_percent, kLengthWord, [&](Event& e, float f, float x) {
    const float grow = (x - 0.5f) * f * float(e.length);
    const int64_t length = int64_t(e.length) + int64_t(std::clamp(grow, -4.0e9f, 4.0e9f));
    e.length = length < 0 ? kShortestHumanized : SaturateTicks(length);
  });
  pass(level_percent, kLevelWord, [&](Event& e, float f, float x) {
    e.expression = 1.0f;
    // The sum is clamped so that it cannot reach the accent codes. A draw of 0.4 at 100 percent
    // takes 12 from the velocity.
    e.level = uint8_t(ClampLevel(int64_t((x - 0.5f) * f * kMaxVelocity) + Velocity(e)));
  });
}
