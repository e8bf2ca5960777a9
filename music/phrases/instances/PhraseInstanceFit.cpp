// Choosing a placed phrase's transposition to fit a target pitch.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"

namespace {

constexpr int32_t kFitReach = 47;

// The mean of the sounding (MIDI-range) rendered pitches; false when none.
bool AverageSoundingPitch(const PhraseNoteList& list, double* average) {
  double sum = 0;
  int32_t count = 0;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const PhraseNoteEvent& e = list.EventAt(i);
    if (e.IsDeleted() || !e.HasValidNote()) continue;
    sum += e.note_rendered;
    count++;
  }
  if (count == 0) return false;
  *average = sum / count;
  return true;
}

// The sounding pitches of the listed notes, ascending.
std::vector<int32_t> SoundingPitches(const PhraseNoteList& list, const TArray<int32_t>& indexes) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < indexes.CountItems(); i++) {
    const int32_t at = indexes[i];
    // LeadVoicesFrom gathers its opening indexes once and then resolves the notes again for each
    // trial, so indexes are checked against the list as it stands.
    if (at < 0 || at >= list.CountEvents()) continue;
    const PhraseNoteEvent& e = list.EventAt(at);
    if (!e.IsDeleted() && e.HasValidNote()) out.push_back(e.note_rendered);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Movement {
  int64_t sum = 0;    // of absolute differences
  int64_t total = 0;  // of signed differences, this minus previous
};

// Pairs the two pitch sets from the top, leaving out the larger one's
// lowest notes.
Movement Measure(const std::vector<int32_t>& previous, const std::vector<int32_t>& now) {
  // With 48, 60, 64, 67 before and 59, 62, 67 now, the 48 is left out and the differences -1, -2
  // and 0 give sum 3 and total -3. An empty set gives zeros.
  const size_t n = std::min(previous.size(), now.size());
  Movement m;
  for (size_t i = 0; i < n; i++) {
    const int64_t d = int64_t(now[now.size() - n + i]) - previous[previous.size() - n + i];
    m.sum += std::llabs(d);
    m.total += d;
  }
  return m;
}

}  // namespace

// Picks the transposition that brings the opening notes near the last notes of previous, comparing
// them through Measure at each trial. Outside a composition, or with nothing rendered, the
// transposition stays at 0.
void PhraseInstance::LeadVoicesFrom(const PhraseInstance& previous, const Chord* chord,
                                    const Scale* scale) {
  TArray<int32_t> ending;
  previous.rendered_notes.Queries().FindEndsNear(ending, previous.GetEffectiveLength(), 0);
  const std::vector<int32_t> before = SoundingPitches(previous.rendered_notes, ending);
  SetTranspose(0, -1);
  if (!InComposition()) return;
  ResolvePitches(0, GetEffectiveLength(), chord, scale, true, false, false);
  if (rendered_notes.IsEmpty()) return;
  TArray<int32_t> opening;
  rendered_notes.Queries().FindEventsNear(opening, 0, 0);
  if (opening.CountItems() == 0) rendered_notes.Queries().CollectOnsetAt(opening, 0);
  // Transposition 0 is the mark to beat, and best_move carries over from the upward pass into the
  // downward one.
  int32_t best = 0;
  Movement best_move = Measure(before, SoundingPitches(rendered_notes, opening));
  for (int32_t direction : {1, -1}) {
    for (int32_t step = 1; step <= kFitReach; step++) {
      SetTranspose(direction * step, -1);
      ResolvePitches(0, GetEffectiveLength(), chord, scale, true, false, false);
      const Movement m = Measure(before, SoundingPitches(rendered_notes, opening));
      // A larger sum than the best ends this direction; otherwise a smaller net shift wins. If the
      // voices start 5 too low and each step raises them by 1, step 5 brings the net shift to 0
      // and step 6 stops the climb.
      if (m.sum > best_move.sum) break;
      if (std::llabs(m.total) < std::llabs(best_move.total)) {
        best = direction * step;
        best_move = m;
      }
    }
  }
  // Only the transposition is set to the winner; rendered_notes still hold the last trial's
  // pitches.
  SetTranspose(best, -1);
}

// True when the track can report a song length; the length itself is not used.
bool PhraseInstance::InComposition() const {
  int32_t ticks = 0;
  return track != nullptr && track->GetSongLength(&ticks) == kOk;
}

// Walks outward from 0, up and then down, leaving a direction once the distance exceeds the best
// so far. With an average of 60 rising by 1 per step and a target of 65.25, step 5 leaves 0.25 and
// step 6, at 0.75, ends the climb.
void PhraseInstance::FitTransposeToAveragePitch(float target, const Chord* chord,
                                                const Scale* scale) {
  SetTranspose(0, -1);
  if (!InComposition()) return;
  // Resolves at the trial amount; false (leaving that amount) when
  // nothing sounds.
  auto distance_at = [&](int32_t amount, double* distance) {
    SetTranspose(amount, -1);
    ResolvePitches(0, GetEffectiveLength(), chord, scale, true, false, false);
    double average = 0;
    if (rendered_notes.IsEmpty() || !AverageSoundingPitch(rendered_notes, &average)) return false;
    *distance = std::fabs(average - double(target));
    return true;
  };
  double d = 0;
  if (!distance_at(0, &d)) return;
  int32_t best = 0;
  for (int32_t direction : {1, -1}) {
    for (int32_t step = 1; step <= kFitReach; step++) {
      double e = 0;
      if (!distance_at(direction * step, &e)) return;
      if (e > d) break;
      // A later trial at the same distance keeps the earlier best.
      if (e < d) {
        best = direction * step;
        d = e;
      }
    }
  }
  SetTranspose(best, -1);
}

void PhraseInstance::MatchAveragePitchOf(const PhraseInstance& previous, const Chord* chord,
                                         const Scale* scale) {
  double average = 0;
  // If nothing sounds in previous, the transposition is left untouched, not even reset to 0.
  if (!AverageSoundingPitch(previous.rendered_notes, &average)) return;
  FitTransposeToAveragePitch(float(average), chord, scale);
}
