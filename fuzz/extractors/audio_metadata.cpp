#include <cstddef>
#include <cstdint>

#include "extractors/audio/AudioDecoders.h"
#include "extractors/audio/AudioExtractors.h"
#include "fuzz/FuzzTemp.h"

// The first byte picks the file's name, and with it the reader tried first
// (WAV, AIFF, ID3 and MP3 stream, FLAC comments, Ogg comments); the rest is
// the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  static const char* const kExtensions[] = {"wav", "aiff", "mp3", "flac", "ogg"};
  const FuzzInputFile file(std::string("audio-metadata.") + kExtensions[data[0] % 5], data + 1,
                           size - 1);
  if (!file.ok()) return 0;
  MetadataItem* items = nullptr;
  int32_t count = 0;
  if (ExtractAudioMetadata(file.c_str(), &items, &count) == 0) FreeMetadataItems(items, count);
  Mp3HeaderBitRate(data + 1, size - 1);
  return 0;
}
