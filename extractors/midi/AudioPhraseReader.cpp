/*
 * Lets audio phrases read WAV and AIFF files through AudioFile: the installed opener makes an
 * adapter that passes on status and frames and translates the format.
 */
#include "extractors/midi/AudioPhraseReader.h"

#include <memory>

#include "extractors/audio/AudioFile.h"
#include "music/phrases/audio/AudioPhrase.h"

namespace {

class FileContentReader final : public AudioFileReader {
 public:
  FileContentReader(const char* path, bool aiff)
      : file_(path, aiff ? kAudioFileAiff : kAudioFileWav, 0) {}

  int32_t Status() override { return file_.Status(); }

  bool GetFormat(Format* format) override {
    const AudioFormat* read = file_.GetFormat();
    if (read == nullptr) return false;
    // Any encoding other than PCM, float included, is reported as false.
    format->integer_pcm = read->format_type == kFormatPcm;
    format->bits_per_sample = read->bits_per_sample;
    format->channels = read->channels;
    format->sample_rate = read->sample_rate;
    return true;
  }

  int32_t ReadFrames(void* buffer, int32_t* frames) override {
    return file_.ReadFrames(buffer, frames);
  }

 private:
  AudioFile file_;
};

std::unique_ptr<AudioFileReader> OpenAudioFile(const char* path, bool aiff) {
  // A reader is returned even when the file could not be opened; the failure shows only in Status.
  return std::make_unique<FileContentReader>(path, aiff);
}

}  // namespace

void InstallAudioPhraseReader() {
  SetAudioFileOpener(OpenAudioFile);
}
