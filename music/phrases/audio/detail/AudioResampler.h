#pragma once

#include <cstdint>
#include <vector>

#include "music/phrases/audio/detail/SampleConversion.h"

// Input frames a piece of a long file holds when it is converted beside the
// others (rounded up to whole periods of the two rates).
constexpr int32_t kResamplePieceFrames = 1 << 20;

// Interleaved PCM at `in_rate` as interleaved floats at `out_rate`, through
// the best-quality sinc converter, one over all channels (it shares its
// filter arithmetic between them). A long input is cut at points where
// input and output samples coincide and the pieces, each started early
// enough to fill the filter with the samples before it, are converted side
// by side. Frames produced; -1 when
// a converter cannot be made.
int64_t ResamplePcm(const uint8_t* pcm, const PcmFormat& format, int32_t channels, int32_t frames,
                    int32_t in_rate, int32_t out_rate, std::vector<float>& out,
                    int32_t piece_frames = kResamplePieceFrames);
