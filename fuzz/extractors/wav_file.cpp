#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extractors/audio/WavFile.h"
#include "framework/support/FourCC.h"
#include "fuzz/FuzzTemp.h"

// WAV files come from anywhere: parse the chunk tree, read frames, and walk
// the INFO texts, all within the file's bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzInputFile input("wav-file", data, size);
  if (!input.ok()) return 0;
  const std::string& path = input.path();
  WavFile file(path.c_str(), 0);
  if (const AudioFormat* format = file.GetFormat()) {
    int32_t frame_size = 0;
    if (file.FrameOffset(0, &frame_size) >= 0 && frame_size > 0 && frame_size <= 4096) {
      std::vector<uint8_t> buffer(size_t(frame_size) * 64);
      for (int pass = 0; pass < 4; pass++) {
        int32_t frames = 64;
        if (file.ReadFrames(buffer.data(), &frames) != 0) break;
      }
    }
    (void)format;
  }
  file.GetText(FrameworkTag("INAM"));
  uint32_t id = 0;
  for (int32_t i = 0; file.GetTextList(i, &id); i++) {
  }
  std::string text;
  DescribeWavFile(path.c_str(), &text);
  return 0;
}
