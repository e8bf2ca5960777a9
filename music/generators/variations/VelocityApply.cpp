/*
 * Connects the run entries of the velocity variations to their calculations: one entry takes a
 * single phrase, its partner a track range. Phrase entries pass the rendered notes and the phrase
 * position to the ToNotes functions. Range entries for Velocity, Velocity Range and Accents walk
 * the live notes here and write through WriteNoteVelocity in track mode, which changes the
 * expression and keeps the level. Expression and the generator hand their ranges to functions
 * shared with or placed beside the phrase versions.
 */
#include "music/generators/variations/detail/VelocityApply.h"

#include <algorithm>
#include <cmath>

#include "framework/support/Random.h"
#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/detail/VariationParams.h"
#include "music/generators/variations/VelocityVariations.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
// Calls `note` with every live note of the walk and its track tick.
template <typename Note>
void ForEachRangeNote(const VariationRange& range, Note&& note) {
  ForEachRangePhrase(range, [&](PhraseInstance& instance) {
    PhraseNoteList& notes = instance.rendered_notes;
    for (int32_t n = 0; n < notes.CountEvents(); n++) {
      PhraseNoteEvent& e = notes.EventAt(n);
      if (!e.IsDeleted()) note(e, NoteTrackTick(instance, e));
    }
  });
}

// Accent amounts become whole numbers. The bounds keep the cast defined, and infinity or NaN
// counts as no accent.
int32_t Whole(float v) {
  return std::isfinite(v) ? int32_t(std::clamp(v, -1000.0f, 1000.0f)) : 0;
}
}  // namespace

int32_t RangeSongLength(const VariationRange& range) {
  // The length comes from the track of the first phrase, which stands for the whole range because
  // MakeVariationRange takes its phrases from one track. An empty range, a phrase without a track
  // or a failed query gives kNoSongLength.
  if (range.phrases.empty() || range.phrases.front() == nullptr) return kNoSongLength;
  const PhraseTrack* track = range.phrases.front()->track;
  int32_t ticks = 0;
  if (track == nullptr || track->GetSongLength(&ticks) != kOk) return kNoSongLength;
  return ticks;
}

void ApplyExpression(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  ApplyExpressionToNotes(*processor, &instance->rendered_notes, instance->GetPos());
}

void ApplyExpressionToRange(PhraseProcessor* processor, VariationRange* range, HarmonyContext*) {
  // Expression writes the expression and keeps the level in both modes, so the phrase function
  // serves here too. Each phrase passes its own position, which keeps parameter curves and
  // backbeats on track ticks.
  ForEachRangePhrase(*range, [&](PhraseInstance& instance) {
    ApplyExpressionToNotes(*processor, &instance.rendered_notes, instance.GetPos());
  });
}

void ApplyVelocityGenerator(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  // The length of the phrase is the span of the Linear ramp here; the range version uses the song
  // length instead.
  ApplyVelocityGeneratorToNotes(processor, &instance->rendered_notes, instance->GetPos(),
                                instance->GetEffectiveLength());
}

void ApplyVelocityGeneratorToRange(PhraseProcessor* processor, VariationRange* range,
                                   HarmonyContext*) {
  ApplyVelocityGeneratorToRangeNotes(processor, range, RangeSongLength(*range));
}

void ApplyVelocity(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  ApplyVelocityToNotes(*processor, &instance->rendered_notes, instance->GetPos());
}

void ApplyVelocityToRange(PhraseProcessor* processor, VariationRange* range, HarmonyContext*) {
  ForEachRangeNote(*range, [&](PhraseNoteEvent& e, int32_t t) {
    WriteNoteVelocity(e, VariationValue(processor, 0, t), true);
  });
}

void ApplyVelocityRange(PhraseProcessor* processor, PhraseInstance* instance,
                        HarmonyContext* context) {
  ApplyVelocityRangeToNotes(processor, &instance->rendered_notes, instance->GetPos(), context);
}

void ApplyVelocityRangeToRange(PhraseProcessor* processor, VariationRange* range,
                               HarmonyContext* context) {
  // The seeds must exist before they are copied into the local state. Drawing from the copy leaves
  // the stored seeds as they are.
  processor->EnsureParamSeeds(0);
  // One draw sequence over the whole walk, so a run repeats.
  RandomState state{processor->ParamAt(0)->seed[0], processor->ParamAt(0)->seed[1]};
  // Without a harmony context the bars are taken as 4/4 counted from tick 0.
  const int32_t beats = context != nullptr ? context->time_signature.beats : 4;
  const int32_t unit = context != nullptr ? context->time_signature.beat_unit : 4;
  const int64_t origin = context != nullptr ? context->bar_origin : 0;
  ForEachRangeNote(*range, [&](PhraseNoteEvent& e, int32_t t) {
    const int32_t c = VelocityRangeCategory(t, beats, unit, origin);
    // Parameters lie in pairs by category: category 3 (eighth) reads its minimum from 6 and its
    // random range from 7. Each live note takes one draw, so adding or removing a note changes the
    // draws of the notes after it.
    const float minimum = VariationValue(processor, 2 * c, t);
    const float spread = VariationValue(processor, 2 * c + 1, t);
    WriteNoteVelocity(e, minimum + RandomFloat(&state) * spread, true);
  });
}

void ApplyAccents(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext*) {
  ApplyAccentsToNotes(*processor, &instance->rendered_notes, instance->GetPos());
}

void ApplyAccentsToRange(PhraseProcessor* processor, VariationRange* range, HarmonyContext*) {
  ForEachRangeNote(*range, [&](PhraseNoteEvent& e, int32_t t) {
    // The base comes from the level, which track mode does not change, so a second run over the
    // same notes does not add the accents twice.
    const int32_t v = AccentedVelocity(
        t, AccentLevelToVelocity(e.level), Whole(VariationValue(processor, 0, t)),
        Whole(VariationValue(processor, 1, t)), Whole(VariationValue(processor, 2, t)));
    WriteNoteVelocity(e, float(v), true);
  });
}

void ApplyAudioGain(PhraseProcessor*, PhraseInstance*, HarmonyContext*) {}
