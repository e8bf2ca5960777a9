#pragma once

#include <cstdint>

// PCM into float samples, and nearest-sample rate conversion of 16-bit
// samples, for decoding audio phrases. Pure functions on caller buffers.

struct PcmFormat {
  static constexpr int32_t kSigned = 1;
  static constexpr int32_t kUnsigned = 2;
  static constexpr int32_t kFloat = 3;
  int32_t kind = kSigned;
  int32_t bits = 16;  // 8, 16, 24 or 32; integer samples little-endian
};

// count samples scaled into -1..1 (floats copied; unsigned 8-bit b reads
// (b - 128) / 128); an unknown kind or depth writes nothing.
void ConvertPcmToFloat(const uint8_t* source, const PcmFormat& format, int32_t count, float* out);
void ConvertPcmToFloatStereo(const uint8_t* source, const PcmFormat& format, int32_t frames,
                             float* left, float* right);

// Output frame i takes source frame i * b / c (fixed point, 1/1024); the
// float forms copy the sample values unscaled, mono to both channels.
// Frames written; 0 when b or c is not positive. out_bytes bounds the
// output (8 bytes a float frame, 4 a 16-bit stereo frame).
int32_t ResampleStereoToFloat(const int16_t* pairs, int32_t source_frames, int32_t b, float* out,
                              int32_t out_bytes, int32_t c);
int32_t ResampleMonoToFloat(const int16_t* samples, int32_t source_frames, int32_t b, float* out,
                            int32_t out_bytes, int32_t c);
// out may be the source: upsampling in place writes from the end.
int32_t ResampleStereo16(const int16_t* pairs, int32_t source_frames, int32_t b, int16_t* out,
                         int32_t out_bytes, int32_t c);
