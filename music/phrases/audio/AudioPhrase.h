#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// What audio phrases need from outside this library: the output rate of
// the audio device (this library does not link the engine), and the load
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
