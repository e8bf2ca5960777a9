#pragma once

#include <cstdint>
#include <functional>

#include "extractors/audio/AudioDecoders.h"
#include "filemanager/model/Extractor.h"

class MetadataItemArray;

// "Audio Extractor", "Audio Metadata Extractor", "MP3 Metadata Writer", then
// the end record.
ExtractorDescriptor* GetAudioExtractors();

// Blob codes of the audio envelope.
constexpr int32_t kBlobPcmSamples = 0x50434d57;   // 'PCMW': one mean per bucket and channel
constexpr int32_t kBlobPcmEnvelope = 0x50434d4d;  // 'PCMM': peak and RMS per bucket and channel
// Files of at most this many frames keep their (averaged) samples.
constexpr int64_t kMaxSampleBlobFrames = 8192;

int32_t ExtractAudioContent(const char* path, void** blob, int32_t* size, const uint8_t* stop);
int32_t ExtractAudioMetadata(const char* path, MetadataItem** items, int32_t* count);
int32_t WriteMp3Tags(const char* path, MetadataItem* item);

// (frames wanted, buffer) → frames written, 0 at the end of the stream.
using AudioFrameReader = std::function<int32_t(int32_t, int16_t*)>;

// Builds the blob of `points` buckets for at most four of the channels. 0
// with the blob; -1 for no points or channels outside 1 to
// kMaxDecodeChannels; -3 when memory ran out. Slots of buckets the stream
// never reached are zero. At most `total_frames` frames are read when it is
// above 0.
int32_t BuildAudioEnvelope(void** blob, int32_t* size, int32_t points, int32_t channels,
                           int64_t total_frames, const uint8_t* stop, AudioFrameReader reader);

// The name of a WAVE format tag ("PCM", "IEEE FLOAT", "MPEGLAYER3"…), or
// "Unknown".
const char* WaveFormatName(uint16_t format_tag);

// One item per "key=value" line of the text.
void AddKeyValueItems(const char* text, MetadataItemArray* items);
