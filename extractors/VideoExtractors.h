#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filemanager/model/Extractor.h"

// "Video Extractor" (one frame through ffmpeg) and "Video Metadata
// Extractor" (ffprobe's flat output), then the end record.
ExtractorDescriptor* GetVideoExtractors();

int32_t ExtractVideoThumbnail(const char* path, void** blob, int32_t* size, const uint8_t* stop);
int32_t ExtractVideoMetadata(const char* path, MetadataItem** items, int32_t* count);

// The folder that holds ffmpeg and ffprobe; empty (the default) searches
// PATH. A folder without them makes both extractors fail.
void SetVideoToolsFolder(const char* folder);

// The argument vector of one thumbnail run (after the program name).
std::vector<std::string> VideoThumbnailArguments(const char* path, int64_t height, int64_t seconds,
                                                 const std::string& output);

// One line of ffprobe's flat output into the array (see the source).
class MetadataItemArray;
void MapProbeFormatKeys(const std::string& line, MetadataItemArray& items);
// Returns the stream-summary values it captured through `summary`.
struct ProbeSummary {
  std::string codec, profile, width, height, frame_rate;
  std::string sample_rate, channel_layout, sample_format;
  float bit_rate = 0;
};
void MapProbeVideoStream(const std::string& line, const std::string& prefix,
                         MetadataItemArray& items, ProbeSummary& summary);
void MapProbeAudioStream(const std::string& line, const std::string& prefix,
                         MetadataItemArray& items, ProbeSummary& summary);

// Seconds the child may run before its whole process group is killed.
constexpr int64_t kVideoToolTimeoutMs = 60000;
