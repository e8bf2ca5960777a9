// Audio phrases load files from anywhere: the bytes go through the WAV and
// the AIFF reader into a phrase at two output rates. Loading may fail, but
// never reads past the file, and holds no more than the file's frames.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "extractors/midi/AudioPhraseReader.h"
#include "fuzz/FuzzTemp.h"
#include "music/phrases/audio/AudioPhrase.h"
#include "music/phrases/instances/PhraseDef.h"

namespace {
int32_t g_rate = 48000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetAudioOutputRateSource([] { return g_rate; });
  InstallAudioPhraseReader();
  for (const char* name : {"audio-phrase.wav", "audio-phrase.aiff"}) {
    const FuzzInputFile input(name, data, size);
    if (!input.ok()) return 0;
    const std::string& path = input.path();
    for (int32_t rate : {22050, 48000}) {
      g_rate = rate;
      PhraseDef def;
      if (def.SetAudioFile(path.c_str(), 120.0f) == 0) {
        float mix[2 * 64] = {};
        float left = 0, right = 0;
        def.MixAudio(-3, mix, 64, 0.0f, 1.0f, &left, &right);
        def.MixAudio(def.audio_frames - 10, mix, 64, 1.0f, 1.0f, &left, &right);
      }
    }
  }
  CompositionLoadMessages() = "";
  return 0;
}
