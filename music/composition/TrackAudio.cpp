/*
 * Mixes the track's audio phrases into the caller's buffer, one block per call, with a gain ramp
 * taken from the first variation; clip peaks can raise the track's stored peaks but never lower
 * them.
 */
#include <algorithm>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"

void Track::RenderAudio(int64_t sample_position, float* buffer, int32_t frames) {
  if (composition == nullptr || buffer == nullptr || frames <= 0) return;
  float start_gain = gain;
  float end_gain = gain;
  const PhraseProcessor* envelope = variations.empty() ? nullptr : variations.front();
  if (envelope != nullptr && envelope->CountParams() > 0) {
    if (envelope->kind_flags & PhraseProcessor::kKindTrackChain) {
      start_gain = end_gain = gain * envelope->GetParamConstant(0);
    } else {
      start_gain = gain * envelope->GetParamValue(0, composition->SampleToTick(sample_position));
      end_gain =
          gain * envelope->GetParamValue(0, composition->SampleToTick(sample_position + frames));
    }
  }
  const int64_t block_end = sample_position + frames;
  float left = 0.0f;
  float right = 0.0f;
  // The walk relies on phrases being sorted by position: the first one starting past the block
  // ends it. A ghost keeps its own place and length but plays its source's audio.
  for (PhraseInstance* phrase : phrases) {
    const PhraseInstance* source = phrase->GhostSource();
    if (source == nullptr) source = phrase;
    const int64_t start = composition->TickToSample(phrase->GetPos());
    if (start > block_end) break;
    if (start == block_end) continue;
    const int64_t end = composition->TickToSample(phrase->GetPos() + phrase->GetLength());
    if (sample_position >= end) continue;
    float clip_left = 0.0f;
    float clip_right = 0.0f;
    // The offset is negative when a clip starts inside the block: a block at 900 and a start at
    // 1000 give -100.
    source->phrase_def.MixAudio(sample_position - start, buffer, frames, start_gain, end_gain,
                                &clip_left, &clip_right);
    left = std::max(left, clip_left);
    right = std::max(right, clip_right);
  }
  peakLeft = std::max(peakLeft, left);
  peakRight = std::max(peakRight, right);
}
