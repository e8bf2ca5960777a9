#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/support/FourCC.h"

class PBitmap;

// Audio blob codes: code, u16 point count n, u16 channel count c, then int16
// values: 'PCMW' one mean and 'PCME' one envelope value per point and
// channel; 'PCMM' a peak and an RMS value per point and channel.
constexpr uint32_t kBlobPcmWave = FrameworkTag("PCMW");
constexpr uint32_t kBlobPcmEnv = FrameworkTag("PCME");
constexpr uint32_t kBlobPcmPeakRms = FrameworkTag("PCMM");
constexpr size_t kAudioBlobHeader = 8;

// An audio blob's header and values; `values` points into the blob.
struct AudioBlobView {
  uint32_t code = 0;
  int32_t points = 0;
  int32_t channels = 0;
  const uint8_t* values = nullptr;  // little-endian int16
};

// 0 when the blob is an audio blob whose length is exactly its header plus
// points x channels values (two for 'PCMM'); -1 otherwise.
int32_t ReadAudioBlob(const uint8_t* blob, size_t length, AudioBlobView* out);

// One channel's values drawn into a rectangle of a bitmap.
class WaveformPlot {
 public:
  enum Mode { kWaveform, kEnvelope, kPeakRms };

  std::vector<float> values;  // peak and RMS pairs in kPeakRms mode
  float x_min = 0, x_max = 100;
  float y_min = -1, y_max = 1;
  Mode mode = kWaveform;

  // `r` in whole pixels of the bitmap; colours are words (roles resolved).
  void Draw(PBitmap& bitmap, int32_t left, int32_t top, int32_t width, int32_t height,
            uint32_t background, uint32_t color, int32_t line_width, uint32_t second_color) const;
};

// A blob drawn into the whole bitmap, one strip per channel (1, 2 or 4
// channels; any other count leaves the background alone).
void DrawWaveformBlob(PBitmap& bitmap, const AudioBlobView& blob, uint32_t background,
                      uint32_t color);
void DrawEnvelopeBlob(PBitmap& bitmap, const AudioBlobView& blob, uint32_t background,
                      uint32_t color);
void DrawPeakRmsBlob(PBitmap& bitmap, const AudioBlobView& blob, uint32_t background,
                     uint32_t color, uint32_t second_color);
// By the blob's code, in the audio preview's colour roles.
void DrawAudioBlob(PBitmap& bitmap, const AudioBlobView& blob);
