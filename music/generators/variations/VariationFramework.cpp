/*
 * Carries a chain of processors over a track: the phrases are gathered into a range, each eligible
 * processor runs on it, and the result tells the track what to refresh. The small helpers turn
 * phrase and note positions into track ticks and write velocities the way phrase or track mode
 * expects. The mode is a bit on the processor itself, set by the chain run and read by the helpers
 * afterwards.
 */
#include "music/generators/variations/VariationFramework.h"

#include <algorithm>
#include <cmath>

#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/notes/PhraseNoteEvent.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr float kMaxVelocity = 127.0f;

int32_t ClampTick(int64_t tick) {
  return int32_t(std::clamp<int64_t>(tick, INT32_MIN, INT32_MAX));
}
}  // namespace

VariationRange MakeVariationRange(const PhraseTrack& track, int32_t first_tick, int32_t end_tick) {
  VariationRange range;
  range.first_tick = first_tick;
  range.end_tick = end_tick;
  const int32_t count = track.CountPhrases();
  // Phrases outside the ticks are kept too; ForEachRangePhrase leaves them out later and depends
  // on this list order to stop early.
  for (int32_t i = 0; i < count; i++) {
    if (PhraseInstance* instance = track.PhraseAt(i)) range.phrases.push_back(instance);
  }
  return range;
}

TrackPassResult RunTrackChain(const std::vector<PhraseProcessor*>& chain, VariationRange* range,
                              HarmonyContext* context) {
  TrackPassResult result;
  for (PhraseProcessor* processor : chain) {
    if (processor == nullptr) continue;
    if ((processor->kind_flags & PhraseProcessor::kKindTrackChain) == 0) continue;
    if ((processor->kind_flags & PhraseProcessor::kKindDisabled) != 0) continue;
    processor->kind_flags |= PhraseProcessor::kKindTrackMode;
    processor->RunOnRange(range, context);
    // Flags and transpose are read after the run. Shifts add up, so +12 and -5 give 7. A processor
    // with both bits set counts as a shift and asks for no recompute.
    if ((processor->kind_flags & kKindShiftedNotes) != 0)
      result.note_shift += processor->transpose;
    else if ((processor->kind_flags & kKindChangesNotes) != 0)
      result.recompute_range = true;
  }
  return result;
}

bool IsTrackMode(const PhraseProcessor& processor) {
  return (processor.kind_flags & PhraseProcessor::kKindTrackMode) != 0;
}

bool PhraseBeginsAtOrAfter(PhraseInstance& instance, int32_t tick) {
  return int64_t(instance.GetPos()) + instance.GetLeadIn() >= tick;
}

bool PhraseEndsBefore(PhraseInstance& instance, int32_t tick) {
  // Strict, so a phrase at 0 with length 1024 is still visited when the range begins at 1024.
  return int64_t(instance.GetPos()) + instance.GetEffectiveLengthCached() < tick;
}

int32_t NoteTrackTick(const PhraseInstance& instance, const PhraseNoteEvent& note) {
  return ClampTick(int64_t(instance.GetPos()) + note.start);
}

int32_t OncePerRunTick(const PhraseProcessor& processor, const PhraseInstance* instance) {
  if (IsTrackMode(processor) || instance == nullptr) return 0;
  return instance->GetPos();
}

void WriteNoteVelocity(PhraseNoteEvent& note, float velocity, bool track_mode) {
  const float v = std::isnan(velocity) ? 0.0f : std::clamp(velocity, 0.0f, kMaxVelocity);
  if (track_mode) {
    note.expression = v / kMaxVelocity;
  } else {
    note.level = uint8_t(int32_t(v));
    note.expression = 1.0f;
  }
}
