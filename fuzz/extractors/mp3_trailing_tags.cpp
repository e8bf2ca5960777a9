#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "extractors/audio/Mp3TrailingTags.h"
#include "fuzz/FuzzTemp.h"
#include "platform/FileAccess.h"

// The tags after an MP3's audio come from anywhere: APE items, Lyrics3
// sizes, ID3v2 footers and ID3v1 tags stacked in any order. The first two
// bytes give where the audio starts; the rest is the file. The end found
// lies between the audio's start and the file's end, and reading the same
// bytes from memory and from a file gives the same answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (4 << 20)) return 0;
  const int64_t audio_start = int64_t(data[0]) << 8 | data[1];
  const uint8_t* bytes = data + 2;
  const int64_t length = int64_t(size - 2);
  const Mp3AudioEnd in_memory = FindMp3AudioEnd(bytes, length, audio_start);
  if (in_memory.end < 0 || in_memory.end > length ||
      (audio_start <= length && in_memory.end < audio_start))
    abort();
  const FuzzInputFile file("trailing.mp3", bytes, size_t(length));
  if (!file.ok()) return 0;
  const platform::FileHandle handle = platform::OpenFile(file.c_str(), 0);
  if (handle == platform::kInvalidFile) return 0;
  const Mp3AudioEnd from_file = FindMp3AudioEnd(handle, audio_start);
  platform::CloseFile(handle);
  if (from_file.end != in_memory.end || from_file.damaged != in_memory.damaged) abort();
  return 0;
}
