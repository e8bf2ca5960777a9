// Choosing a placed phrase's transposition to fit a target pitch.
#include <cmath>

#include "music/phrases/PhraseInstance.h"
#include "music/phrases/PhraseTrack.h"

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

}  // namespace

bool PhraseInstance::InComposition() const {
  int32_t ticks = 0;
  return track != nullptr && track->GetSongLength(&ticks) == kOk;
}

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
  if (!AverageSoundingPitch(previous.rendered_notes, &average)) return;
  FitTransposeToAveragePitch(float(average), chord, scale);
}
