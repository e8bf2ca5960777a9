#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extractors/audio/AiffFile.h"
#include "framework/support/FourCC.h"
#include "fuzz/FuzzTemp.h"

// AIFF files come from anywhere: parse the chunk tree, read and convert the
// frames, and walk the texts, all within the file's bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInputFile input("aiff-file", data, size);
  if (!input.ok()) return 0;
  const std::string& path = input.path();
  AiffFile file(path.c_str(), 0);
  if (const AudioFormat* format = file.GetFormat()) {
    if (format->channels > 0 && format->channels <= 16 && format->bits_per_sample <= 64) {
      std::vector<int16_t> buffer(size_t(format->channels) * 64 * 4);
      for (int pass = 0; pass < 4; pass++) {
        int32_t frames = 64;
        if (file.ReadFrames16(buffer.data(), &frames) != 0) break;
      }
    }
    file.FrameCount();
    file.FrameOffset(3);
  }
  file.GetText(FrameworkTag("INAM"));
  uint32_t id = 0;
  int32_t length = 0;
  for (int32_t i = 0; file.GetTextList(i, &id, &length); i++) {
  }
  file.TotalSize();
  std::string text;
  DescribeAiffFile(path.c_str(), &text);
  return 0;
}
