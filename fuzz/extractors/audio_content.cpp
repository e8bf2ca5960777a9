#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "extractors/audio/AudioExtractors.h"
#include "fuzz/FuzzTemp.h"

// The decode loop over any file: it must end, within its memory budget,
// whatever the headers promise.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  static const char* const kExtensions[] = {"wav", "aiff", "mp3", "flac", "ogg"};
  const FuzzInputFile file(std::string("audio-content.") + kExtensions[data[0] % 5], data + 1,
                           size - 1);
  if (!file.ok()) return 0;
  void* blob = nullptr;
  int32_t blob_size = 0;
  if (ExtractAudioContent(file.c_str(), &blob, &blob_size, nullptr) == 0) free(blob);
  return 0;
}
