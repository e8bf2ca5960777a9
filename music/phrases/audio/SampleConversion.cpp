/*
 * Decodes raw PCM bytes into floats and changes the rate of 16-bit audio by repeating or dropping
 * whole frames, with no filtering. The float converters check the format once, derive the bytes
 * per sample and then decode sample by sample. The rate changers share one fixed-point walk over
 * the source and hand it a small copier that knows the frame layout; growing a 16-bit buffer in
 * place takes a separate backward walk. No state is kept between calls.
 */
#include "music/phrases/audio/detail/SampleConversion.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kFixedOne = 1024;

int64_t ReadSample(const uint8_t* p, int32_t bits) {
  switch (bits) {
    case 8:
      return int8_t(p[0]);
    case 16:
      return int16_t(uint16_t(p[0] | (p[1] << 8)));
    case 24: {
      const int32_t v = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
      // Bit 23 is the sign, so 0xFFFFFF becomes -1 and 0x800000 becomes -8388608.
      return (v & 0x800000) ? v - 0x1000000 : v;
    }
    // Supported has already turned away other depths, so what arrives here is 32 bits wide.
    default:
      return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                     (uint32_t(p[3]) << 24));
  }
}

uint64_t ReadUnsigned(const uint8_t* p, int32_t bits) {
  uint64_t v = 0;
  for (int32_t i = 0; i < bits / 8; i++) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

bool Supported(const PcmFormat& f) {
  // The depth is not looked at for floats: BytesPerSample takes four bytes for them whatever bits
  // says.
  if (f.kind == PcmFormat::kFloat) return true;
  return (f.kind == PcmFormat::kSigned || f.kind == PcmFormat::kUnsigned) &&
         (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
}

int32_t BytesPerSample(const PcmFormat& f) {
  return f.kind == PcmFormat::kFloat ? 4 : f.bits / 8;
}

float Sample(const uint8_t* p, const PcmFormat& f) {
  if (f.kind == PcmFormat::kFloat) {
    float v;
    memcpy(&v, p, sizeof v);
    return v;
  }
  // One over half the range: at 16 bits this is 1/32768, so -32768 gives exactly -1 and 32767
  // falls just short of 1.
  const double scale = 1.0 / double(int64_t(1) << (f.bits - 1));
  if (f.kind == PcmFormat::kSigned) return float(double(ReadSample(p, f.bits)) * scale);
  const int64_t centred = int64_t(ReadUnsigned(p, f.bits)) - (int64_t(1) << (f.bits - 1));
  return float(double(centred) * scale);
}

int32_t Step(int32_t b, int32_t c) {
  // The fraction is cut off: b 44100 and c 48000 give 940, not 940.8.
  return int32_t(double(b) * kFixedOne / double(c));
}

// Output frame n takes source frame e / 1024, e advancing by the step,
// until the source or the room ends. 0 for a ratio that does not advance.
template <typename Copy>
int32_t ResampleForward(int32_t source_frames, int32_t b, int32_t c, int32_t room, Copy copy) {
  if (b <= 0 || c <= 0) return 0;
  const int32_t step = Step(b, c);
  if (step <= 0) return 0;
  // Held in 64 bits because 1024 times the frame count passes the 32-bit range from 2097152 frames
  // on.
  const int64_t end = int64_t(source_frames) * kFixedOne;
  int32_t n = 0;
  // With b 2 and c 1 the step is 2048, so the output takes source frames 0, 2, 4 and so on.
  for (int64_t e = 0; e < end && n < room; e += step, n++) copy(n, e / kFixedOne);
  return n;
}

}  // namespace

void ConvertPcmToFloat(const uint8_t* source, const PcmFormat& format, int32_t count, float* out) {
  if (source == nullptr || out == nullptr || !Supported(format)) return;
  const int32_t size = BytesPerSample(format);
  for (int32_t i = 0; i < count; i++) out[i] = Sample(source + int64_t(i) * size, format);
}

void ConvertPcmToFloatStereo(const uint8_t* source, const PcmFormat& format, int32_t frames,
                             float* left, float* right) {
  if (source == nullptr || left == nullptr || right == nullptr || !Supported(format)) return;
  const int32_t size = BytesPerSample(format);
  for (int32_t i = 0; i < frames; i++) {
    left[i] = Sample(source + int64_t(i) * 2 * size, format);
    right[i] = Sample(source + (int64_t(i) * 2 + 1) * size, format);
  }
}

int32_t ResampleStereoToFloat(const int16_t* pairs, int32_t source_frames, int32_t b, float* out,
                              int32_t out_bytes, int32_t c) {
  if (pairs == nullptr || out == nullptr) return 0;
  return ResampleForward(source_frames, b, c, out_bytes / 8, [&](int32_t n, int64_t frame) {
    out[2 * n] = pairs[2 * frame];
    out[2 * n + 1] = pairs[2 * frame + 1];
  });
}

int32_t ResampleMonoToFloat(const int16_t* samples, int32_t source_frames, int32_t b, float* out,
                            int32_t out_bytes, int32_t c) {
  if (samples == nullptr || out == nullptr) return 0;
  return ResampleForward(source_frames, b, c, out_bytes / 8, [&](int32_t n, int64_t frame) {
    out[2 * n] = out[2 * n + 1] = samples[frame];
  });
}

int32_t ResampleStereo16(const int16_t* pairs, int32_t source_frames, int32_t b, int16_t* out,
                         int32_t out_bytes, int32_t c) {
  if (b <= 0 || c <= 0 || pairs == nullptr || out == nullptr || source_frames <= 0) return 0;
  const int32_t step = Step(b, c);
  if (step <= 0) return 0;
  const int32_t room = std::max(out_bytes / 4, 0);
  if (out == pairs && c >= b) {
    // In place, growing: from the last frame down, so no source frame is
    // overwritten before it is read.
    const int32_t n = int32_t(std::min<int64_t>(int64_t(c) * source_frames / b, int64_t(room)));
    // Four frames with b 1 and c 2 give n 8 and step 512: outputs 7 and 6 take frame 3, outputs 5
    // and 4 take frame 2.
    for (int32_t i = n - 1; i >= 0; i--) {
      const int64_t frame = std::min<int64_t>(int64_t(i) * step / kFixedOne, source_frames - 1);
      out[2 * i] = pairs[2 * frame];
      out[2 * i + 1] = pairs[2 * frame + 1];
    }
    return n;
  }
  // Shrinking in place also comes here: with c below b the step is at least 1024, so the read
  // position never falls behind the write position.
  return ResampleForward(source_frames, b, c, room, [&](int32_t n, int64_t frame) {
    out[2 * n] = pairs[2 * frame];
    out[2 * n + 1] = pairs[2 * frame + 1];
  });
}
