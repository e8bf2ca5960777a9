// Giving a placed phrase's rhythm the pitches of a curve.
#include <algorithm>
#include <cmath>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr int32_t kRhythmTolerance = 16;
constexpr int16_t kEveryNote = -1;
}  // namespace

void PhraseInstance::ApplyPitchCurve(const PhraseProcessor& processor) {
  PhraseNoteList rhythm;
  rhythm.Transfer().ExtractRhythm(rendered_notes, kRhythmTolerance, false, kEveryNote);
  for (int32_t i = 0; i < rhythm.CountEvents(); i++) {
    PhraseNoteEvent& e = rhythm.EventAt(i);
    const int32_t tick = SaturateTicks(int64_t(pos) + e.start);
    // Held to the MIDI range, which a note index can carry.
    const int32_t p = int32_t(std::clamp(std::floor(processor.GetParamValue(0, tick)), 0.0f, 127.0f));
    int8_t s = 0;
    Chord chord;
    Scale scale;
    // Without harmony at the tick the curve's pitch stands as it is.
    if (track != nullptr && track->HarmonyAt(tick, &chord, &scale)) scale.NearestStep(p, &s, nullptr);
    const int32_t pitch = std::clamp(p - s, 0, 127);
    e.note_index = decltype(e.note_index)(pitch);
    e.note_rendered = decltype(e.note_rendered)(pitch);
    e.steps = 0;
    e.semitones = 0;
    e.octave = 0;
    e.flags = PhraseNoteEvent::kAbsolute | PhraseNoteEvent::kGenerated;
  }
  rendered_notes = rhythm;
  transpose = 0;
}
