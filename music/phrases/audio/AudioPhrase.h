#pragma once

#include <cstdint>
#include <memory>

#include "framework/support/PString.h"

// What audio phrases need from outside this library: the output rate of
// the audio device (this library does not link the engine), the reader of
// their WAV and AIFF files (nor the file-content readers), and the load
// context of the composition being read.

using AudioOutputRateFunction = int32_t (*)();
constexpr int32_t kDefaultAudioOutputRate = 48000;
// Rates beyond these are refused as file rates and ignored as output rates.
constexpr int32_t kLowestAudioFileRate = 1000;
constexpr int32_t kHighestAudioRate = 768000;
// Tempos outside this range read as the default.
constexpr float kLowestAudioTempo = 1.0f;
constexpr float kHighestAudioTempo = 999.0f;

// Installed at start-up; null (or an answer outside 1..768000) gives 48000.
void SetAudioOutputRateSource(AudioOutputRateFunction source);
int32_t AudioOutputRate();

// One WAV or AIFF file, open for reading on the loading thread.
class AudioFileReader {
 public:
  struct Format {
    bool integer_pcm = false;
    int32_t bits_per_sample = 0;
    int32_t channels = 0;
    int32_t sample_rate = 0;
  };

  virtual ~AudioFileReader() = default;
  // -1: the file did not open; 0: it reads as a file of its kind; other
  // values: it does not.
  virtual int32_t Status() = 0;
  // False when the file holds no format the reader understands.
  virtual bool GetFormat(Format* format) = 0;
  // Frames as the file stores them (AIFF samples big-endian); on entry
  // *frames is the room in frames, on return the frames read. 0 on success.
  virtual int32_t ReadFrames(void* buffer, int32_t* frames) = 0;
};
// Opens the file at `path` as an AIFF (`aiff`) or a WAV file.
using AudioFileOpener = std::unique_ptr<AudioFileReader> (*)(const char* path, bool aiff);

// Installed at start-up by whoever links the file-content readers; without
// one, no audio file opens.
void SetAudioFileOpener(AudioFileOpener opener);

// Messages of the composition load on this thread; its reader empties them
// when it starts and its caller shows them.
PString& CompositionLoadMessages();

// The folder relative audio paths resolve against while a composition
// loads on this thread (empty: as given).
class ScopedCompositionFolder {
 public:
  explicit ScopedCompositionFolder(const char* folder);
  ~ScopedCompositionFolder();
  ScopedCompositionFolder(const ScopedCompositionFolder&) = delete;
  ScopedCompositionFolder& operator=(const ScopedCompositionFolder&) = delete;

 private:
  PString previous_;
};

// The stored path as opened: "\" read as "/", relative ones against the
// composition's folder.
PString ResolveAudioPath(const PString& stored);
float SaneAudioTempo(float tempo);
