#include <cstddef>
#include <cstdint>
#include <string>

#include "extractors/VideoExtractors.h"
#include "filemanager/model/MetadataItem.h"

// The video tool's output names and values come from the file it read: each
// line goes through the format and both stream mappers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  MetadataItemArray items;
  ProbeSummary video, audio;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    MapProbeFormatKeys(line, items);
    MapProbeVideoStream(line, "streams.stream.0.", items, video);
    MapProbeAudioStream(line, "streams.stream.1.", items, audio);
    start = end + 1;
  }
  MetadataItem* block = nullptr;
  int32_t count = 0;
  if (items.Detach(&block, &count) == 0) FreeMetadataItems(block, count);
  return 0;
}
