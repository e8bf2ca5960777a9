/*
 * Turns a phrase's rhythm notes into a melody by a random walk over the steps of the scale at the
 * phrase's position. Parameters are read back by index, so the order in which they are added must
 * match the order in which they are read. The walk's state is a step and an octave: a note is
 * written from it first, then random draws move it for the next note. Adding or reordering draws
 * changes the melody a given seed produces.
 */
#include "music/generators/melody/RandomMelody.h"

#include <algorithm>

#include "music/generators/melody/MelodyGenerator.h"
#include "music/generators/rhythm/RhythmCommon.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

constexpr int32_t kKindFlags = kMelodyKindFlags;
constexpr int32_t kLongNote = 512;
constexpr uint32_t kStepFlags = PhraseNoteEvent::kGenerated | PhraseNoteEvent::kScaleNote;
constexpr int32_t kMaxCorrection = 5;

// A step brought into 0..count-1, the octave carrying what it wrapped.
void Wrap(int32_t* step, int32_t* octave, int32_t count) {
  // With 7 steps, step 9 becomes step 2 an octave up and step -1 becomes step 6 an octave down.
  // The count must be above 0 or these loops would not end.
  while (*step >= count) {
    *step -= count;
    (*octave)++;
  }
  while (*step < 0) {
    *step += count;
    (*octave)--;
  }
}

void WriteStep(PhraseNoteEvent& e, int32_t step, int32_t octave) {
  e.flags = kStepFlags;
  e.note_index = int8_t(step);
  e.steps = 0;
  e.semitones = 0;
  e.octave = int8_t(std::clamp(octave, -128, 127));
}

}  // namespace

void DescribeRandomMelodyGenerator(PhraseProcessor* processor) {
  processor->name = "Random Melody Generator";
  processor->kind_flags = kKindFlags;
  processor->run = GenerateRandomMelody;
  AddOptionParam(processor, "options",
                 "Options|Wide Melody (Bigger Steps)|Last Note Is 'I'|Force Chord Note For Notes "
                 "Longer Than 2/4",
                 "Specify melody options", kControlBitSet6, 7, 7);
  ProcessorParam* harmony = AddSliderParam(
      processor, "harmonyprob", "Harmony Note Probability",
      "Specify the probability when a note becomes chord note.\nThis is not an exact "
      "percentage of chord notes because a note can be chord note by chance.",
      "%0F %%", 0, 0, 1, "0%", "100%", 0.5f);
  harmony->caps = kChoiceMask;
  AddMelodyNoteRange(processor);
  ProcessorParam* repetition = AddSliderParam(
      processor, "repetition", "Note Repetition Probability",
      "Specify the probability of a note repeating.", "%0F %%", 0, 0, 1, "0%", "100%", 0.2f);
  repetition->caps = kChoiceMask;
}

void GenerateRandomMelody(PhraseProcessor* processor, PhraseInstance* instance,
                          HarmonyContext* context) {
  if (instance == nullptr || processor->CountParams() < 4) return;
  HarmonyContext own;
  if (context == nullptr) {
    own.SetDefault();
    context = &own;
  }
  const int32_t pos = instance->GetPos();
  const int32_t options = ParamInt(processor, 0, instance, 0, 7);
  const float harmony = ParamFloat(processor, 1, instance, 0, 1);
  const float repetition = ParamFloat(processor, 3, instance, 0, 1);
  int32_t low = 0, high = 127;
  ReadMelodyNoteRange(processor, 2, &low, &high);
  RandomState random = SeededState(processor, 0);
  const Scale& scale = *context->GetScaleAt(pos);
  const int32_t count = std::clamp(scale.note_count, 0, Scale::kMaxNotes);
  const int32_t base = scale.Base();

  // Finds the starting octave: with base 0 and a range of 36 to 55, 60 drops to 48 and the octave
  // to -1. The low bound is applied last, so it wins when the range is narrower than an octave.
  int32_t pitch = base + 60, octave = 0;
  while (high < pitch) {
    pitch -= 12;
    octave--;
  }
  while (pitch < low) {
    pitch += 12;
    octave++;
  }
  int32_t step = 0;

  PhraseDef& def = instance->GetPhraseDef();
  PhraseNoteList& notes = def.notes;
  notes.CopyFrom(def.rhythm_notes);
  notes.PurgeDeleted();
  const int32_t n = notes.CountEvents();
  if (n == 0) return;
  // A scale without steps (from a record) has nowhere to walk: every note
  // is its step 0.
  if (count == 0) {
    for (int32_t i = 0; i < n; i++) WriteStep(notes.EventAt(i), 0, octave);
    return;
  }
  auto offset = [&](int32_t s) { return int32_t(scale.notes[std::clamp(s, 0, count - 1)]); };
  const bool wide = (options & kRandomMelodyWide) != 0;
  for (int32_t i = 0; i < n; i++) {
    PhraseNoteEvent& e = notes.EventAt(i);
    // Drawn before the long-note test, so that option does not shift the later random draws.
    const bool draw_chord = RandomFloat(&random) < harmony;
    if (draw_chord || ((options & kRandomMelodyLongChordNotes) != 0 && e.length >= kLongNote)) {
      const int32_t tick = SaturateTicks(int64_t(e.start) + pos);
      const int32_t p = octave * 12 + offset(step) + base + 60;
      // The chord pitch is turned back into a scale step, and the walk goes on from there. The
      // semitone result is not used, so the note stays a plain scale step.
      const int32_t c = context->GetChordAt(tick)->NearestChordPitch(p, &scale);
      int8_t semitone = 0, oct = 0;
      step = scale.NearestStep(c, &semitone, &oct);
      octave = oct;
      if (step < 0) step = 0;
    }
    WriteStep(e, step, octave);

    const float f = RandomFloat(&random);
    int32_t move;
    // The move is never 0: f = 0.6 gives 3 - 3 = 0, which is raised to 1, so wide moves run from
    // -3 to 3 without 0. The test above 0.99 keeps f = 1 from giving 4.
    if (wide) {
      move = int32_t(6.0f * f) - 3;
      if (move >= 0) move++;
      if (f < 0.0f) move = -3;
      if (f > 0.99f) move = 3;
    } else {
      move = int32_t(4.0f * f) - 2;
      if (move >= 0) move++;
      if (f < 0.0f) move = -2;
      if (f > 0.99f) move = 2;
    }
    int32_t next = RandomFloat(&random) < repetition ? step : step + move;
    Wrap(&next, &octave, count);
    const int32_t at = base + offset(next) + 12 * octave + 60;
    // One pull of 0 to 5 steps towards the range: 46 under a low bound of 48 with r = 0.5 moves up
    // 3 steps. It is not repeated, so a note may still lie outside.
    if (at < low || at > high) {
      const float r = RandomFloat(&random);
      const int32_t correction = r > 0.99f ? kMaxCorrection : std::max(int32_t(6.0f * r), 0);
      next += at < low ? correction : -correction;
      Wrap(&next, &octave, count);
    }
    step = next;
  }
  if ((options & kRandomMelodyTonicLast) != 0) {
    // The step is where the walk would have gone next. Above step 4 the step 0 of the octave above
    // is taken, below it the one beneath, and step 4 itself is settled by a coin toss.
    int32_t last_octave = octave;
    if (step > 4) last_octave++;
    if (step == 4 && RandomFloat(&random) < 0.5f) last_octave++;
    WriteStep(notes.EventAt(n - 1), 0, last_octave);
  }
}
