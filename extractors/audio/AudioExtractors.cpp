#include "extractors/audio/AudioExtractors.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extractors/audio/AudioDecoders.h"
#include "filemanager/model/ProgramLog.h"

namespace {

constexpr const char* kAudioMasks = "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg";
constexpr int32_t kDefaultPoints = 512;
constexpr int32_t kDecodeFrames = 65536;
// The decode buffer's size whatever the channel count.
constexpr int64_t kDecodeBufferBytes = 4 << 20;
// Revision 2: an MP3's bit rate counts its audio from the first frame,
// after every tag in front of it and any junk; the rates stored before,
// which counted a second tag or the junk as audio, are extracted again.
// Revision 3: tags after an MP3's audio (APE, Lyrics3, an ID3v2 tag with
// its footer) no longer count as audio, and a stream that begins after 64
// KiB of junk or more is read; the rates stored before, and the files
// stored without values, are extracted again.
constexpr int32_t kAudioMetadataVersion = 3 * kExtractorVersion1;

ExtractorOption gAudioOptions[] = {
    {"VALUEEDIT;Number of samples to cache;100;8000;1;10;%d;samples",
     "Select the number of audio frames to cache.\nFor small files (e.g. wavetables) the sample "
     "data is cached,\nfor bigger files the envelope is cached.",
     1,
     1,
     2,
     {.integer = kDefaultPoints}},
    {nullptr, nullptr, 0, 0, 0, {.integer = 0}},
};

ExtractorDescriptor gAudioExtractors[] = {
    {"Audio Extractor", nullptr, "Extracts audio envelope", nullptr, kAudioMasks, kExtractorContent,
     kExtractorVersion1, reinterpret_cast<void*>(&ExtractAudioContent), gAudioOptions},
    {"Audio Metadata Extractor", nullptr,
     "Extracts {Sampling Rate}, {Channels}, {Frames}, {Bits Per Sample}, {Duration}, {Format}, "
     "and other tags from audio files, like ID3v2 tags from mp3",
     "Duration: {Duration}|{Channels}-ch {Sampling Rate} Hz {Format}", kAudioMasks,
     kExtractorMetadata, kAudioMetadataVersion, reinterpret_cast<void*>(&ExtractAudioMetadata),
     nullptr},
    {"MP3 Metadata Writer", nullptr,
     "Embeds {Album}, {Album Artist}, {Artist}, {Comment}, {Composer}, {Genre}, {Title}, {Track}, "
     "{Year} into mp3 files",
     nullptr, "*.mp3", kExtractorTagWriter, kExtractorVersion1,
     reinterpret_cast<void*>(&WriteMp3Tags), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr},
};

int16_t Clamp16(double v) {
  if (!(v > -32768.0)) return -32768;
  if (v > 32767.0) return 32767;
  return int16_t(v);  // truncated toward zero
}

}  // namespace

ExtractorDescriptor* GetAudioExtractors() {
  return gAudioExtractors;
}

int32_t BuildAudioEnvelope(void** blob, int32_t* size, int32_t points, int32_t channels,
                           int64_t total_frames, const uint8_t* stop, AudioFrameReader reader) {
  *blob = nullptr;
  *size = 0;
  if (points <= 0 || channels <= 0 || channels > kMaxDecodeChannels || !reader) return -1;
  const int32_t stored = std::min(channels, 4);
  const bool samples = total_frames <= kMaxSampleBlobFrames;
  const double bucket_length = double(std::max<int64_t>(total_frames, 0)) / points;
  const int32_t slot = samples ? 1 : 2;  // int16 values per channel and bucket
  const int64_t bytes = 8 + 2 * int64_t(slot) * points * stored;
  // Zeroed: slots no bucket reaches are drawn too.
  auto* out = static_cast<uint8_t*>(calloc(size_t(bytes), 1));
  if (!out) return -3;
  const int32_t code = samples ? kBlobPcmSamples : kBlobPcmEnvelope;
  const int16_t header_points = int16_t(points);
  const int16_t header_channels = int16_t(stored);
  memcpy(out, &code, 4);
  memcpy(out + 4, &header_points, 2);
  memcpy(out + 6, &header_channels, 2);
  int16_t* values = reinterpret_cast<int16_t*>(out + 8);

  const int32_t batch =
      int32_t(std::min<int64_t>(kDecodeFrames, kDecodeBufferBytes / (2 * int64_t(channels))));
  // A known length ends the stream: a reader that keeps handing out frames
  // past it is not followed.
  int64_t remaining = total_frames > 0 ? total_frames : INT64_MAX;
  std::vector<int16_t> buffer;
  try {
    buffer.assign(size_t(batch) * size_t(channels), 0);
  } catch (const std::bad_alloc&) {
    free(out);
    return -3;
  }
  int32_t sum[4] = {};
  uint64_t squares[4] = {};
  int32_t peak[4] = {};
  int64_t n = 0;
  double f = 0;
  int32_t emitted = 0;
  auto emit = [&] {
    if (emitted < points) {
      int16_t* v = values + int64_t(emitted) * stored * slot;
      const double scale = n > 0 ? 1.0 / double(n) : 0.0;
      for (int32_t c = 0; c < stored; c++) {
        if (samples) {
          v[c] = Clamp16(float(sum[c]) * float(scale));
        } else {
          v[2 * c] = Clamp16(peak[c]);
          v[2 * c + 1] = Clamp16(std::sqrt(double(squares[c]) * scale));
        }
      }
      emitted++;
    }
    memset(sum, 0, sizeof sum);
    memset(squares, 0, sizeof squares);
    memset(peak, 0, sizeof peak);
    n = 0;
  };
  for (;;) {
    if ((stop && *stop) || remaining <= 0) break;
    const int32_t want = int32_t(std::min<int64_t>(batch, remaining));
    const int32_t got = std::min(reader(want, buffer.data()), want);
    if (got <= 0) break;
    remaining -= got;
    const int16_t* frame = buffer.data();
    for (int32_t i = 0; i < got; i++, frame += channels) {
      if (f > bucket_length) {
        emit();
        f -= bucket_length;
      }
      for (int32_t c = 0; c < stored; c++) {
        const int32_t s = frame[c];
        if (samples) {
          sum[c] += s;
        } else {
          // In 32 bits, so that -32768 counts as the loudest sample.
          peak[c] = std::max(peak[c], std::abs(s));
          squares[c] += uint64_t(int64_t(s) * s);
        }
      }
      n++;
      f += 1;
    }
  }
  // The bucket still open when the stream ended.
  if (n > 0) emit();
  reader = nullptr;
  *blob = out;
  *size = int32_t(bytes);
  return 0;
}

int32_t ExtractAudioContent(const char* path, void** blob, int32_t* size, const uint8_t* stop) {
  LogExtractorStart("ExtractAudioContent", path);
  const int32_t points = int32_t(gAudioOptions[0].wide.integer);
  if (points <= 0) return -1;
  AudioDecoderKind order[5];
  const int32_t tries =
      AudioDecoderOrder(AudioDecoderForName(path), order, AudioDecoderForContent(path));
  for (int32_t i = 0; i < tries; i++) {
    std::unique_ptr<AudioDecoder> decoder = OpenAudioDecoder(order[i], path);
    if (!decoder) continue;
    AudioDecoder* d = decoder.get();
    const int32_t result = BuildAudioEnvelope(
        blob, size, points, d->Channels(), d->Frames(), stop,
        [d](int32_t frames, int16_t* buffer) { return d->Read(frames, buffer); });
    return result == -3 ? -3 : 0;
  }
  return -1;
}
