#pragma once

// Small files the audio tests make and read: a SoundFont with one preset
// (bank 0, program 0) playing one looped sine sample, a one-note MIDI file,
// and 16-bit WAV reading.

#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

// A fresh folder under the build's temporary area, removed by the fixture.
std::string MakeTempFolder(const char* prefix);
void RemoveFolder(const std::string& path);

// The sample is a 480 Hz sine (100 frames a cycle at 48 kHz, amplitude 0.5),
// original key 60, looped whole, so key 60 plays 480 Hz.
bool WriteSineSoundfont(const std::string& path);

struct SoundfontPresetSpec {
  std::string name;  // at most 19 bytes are kept
  int32_t bank;
  int32_t program;
};
// The same sine under each preset, in this order; extra_frames lengthens the
// sample (a large file).
bool WriteSineSoundfont(const std::string& path, const std::vector<SoundfontPresetSpec>& presets,
                        uint32_t extra_frames = 0);

// Format 0, 480 ticks a quarter at 120 bpm: one note from 0 for `seconds`.
bool WriteOneNoteMidi(const std::string& path, int key, int velocity, double seconds);

struct Wav {
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t bits = 0;
  std::vector<int16_t> samples;  // interleaved
};
bool ReadWav(const std::string& path, Wav* wav);

// RMS of the interleaved samples of frames [first, first + count), in
// full-scale units (1.0 = 32768).
double Rms(const Wav& wav, int64_t first, int64_t count);
double Rms(const float* interleaved, int64_t frames);

}  // namespace audiotest
