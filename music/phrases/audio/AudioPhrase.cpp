/*
 * Loads the sound of an audio phrase, keeps it as float samples at the output rate, and mixes it
 * into stereo buffers. A load resolves the stored path, reads PCM through the installed opener,
 * converts or resamples it, then derives the length in ticks from the tempo and a row of peaks.
 * The rate source and the file opener are shared by all threads, while load messages and the
 * composition folder belong to the loading thread. The opener must be installed, and the folder
 * set, before a load that needs them.
 */
#include "music/phrases/audio/AudioPhrase.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "music/phrases/audio/detail/AudioResampler.h"
#include "music/phrases/audio/detail/SampleConversion.h"
#include "music/phrases/instances/PhraseDef.h"
#include "platform/FileAccess.h"

namespace {

// Atomic because one thread may install these while others load; both are null until then.
std::atomic<AudioOutputRateFunction> g_rate_source{nullptr};
std::atomic<AudioFileOpener> g_file_opener{nullptr};
// Per thread, so compositions loading at the same time mix neither their messages nor their
// folders.
thread_local PString t_load_messages;
thread_local PString t_composition_folder;

// A peak covers 1/128 of a second: 48000 >> 7 is 375 frames.
constexpr int32_t kPeakBlockShift = 7;
// Lower than any magnitude, so it marks a block without samples, whereas silence gives 0.
constexpr float kNoPeak = -100.0f;
constexpr double kTicksPerBeat = 256.0;

void AppendMessage(const char* format, const PString& path) {
  const std::string text = std::string(format) + path.Text() + "\n";
  t_load_messages.AppendText(text.c_str());
}

// The length test keeps the comparison from starting before the text.
bool EndsWithNoCase(const PString& path, const char* end) {
  const int32_t n = int32_t(strlen(end));
  const int32_t length = path.Length();
  return length >= n && strcasecmp(path.Text() + length - n, end) == 0;
}

// Cuts after the last separator of either kind: "a/b\c.wav" gives "c.wav", and a path without one
// stays whole.
PString LeafName(const PString& path) {
  const char* text = path.Text();
  const char* slash = strrchr(text, '/');
  const char* back = strrchr(text, '\\');
  const char* cut = std::max(slash ? slash : text - 1, back ? back : text - 1);
  return PString(cut + 1);
}

// AIFF samples stand big-endian and 8-bit ones signed; WAV samples
// little-endian and 8-bit ones unsigned. The AIFF bytes are turned into
// the WAV order in place.
PcmFormat SourceFormat(int32_t bits, bool aiff, uint8_t* data, int64_t bytes) {
  PcmFormat format;
  format.bits = bits;
  format.kind = bits == 8 && !aiff ? PcmFormat::kUnsigned : PcmFormat::kSigned;
  const int32_t size = bits / 8;
  if (aiff && size > 1)
    for (int64_t i = 0; i + size <= bytes; i += size) std::reverse(data + i, data + i + size);
  return format;
}

}  // namespace

void SetAudioOutputRateSource(AudioOutputRateFunction source) {
  g_rate_source.store(source);
}

void SetAudioFileOpener(AudioFileOpener opener) {
  g_file_opener.store(opener);
}

int32_t AudioOutputRate() {
  // Read once, so that the null test and the call see the same function.
  const AudioOutputRateFunction source = g_rate_source.load();
  const int32_t rate = source ? source() : 0;
  return rate > 0 && rate <= kHighestAudioRate ? rate : kDefaultAudioOutputRate;
}

PString& CompositionLoadMessages() {
  return t_load_messages;
}

// The former folder is saved before it is replaced, so scopes may nest. They must end in reverse
// order and on the thread that opened them.
ScopedCompositionFolder::ScopedCompositionFolder(const char* folder)
    : previous_(t_composition_folder) {
  t_composition_folder = folder;
}

ScopedCompositionFolder::~ScopedCompositionFolder() {
  t_composition_folder = previous_;
}

PString ResolveAudioPath(const PString& stored) {
  PString path = stored.ReplaceChar('\\', '/');
  // Tested after the separators are replaced, so a leading backslash also counts as absolute. With
  // folder "/songs", "a\b.wav" becomes "/songs/a/b.wav".
  if (path.Length() == 0 || path.FirstChar() == '/' || t_composition_folder.Length() == 0)
    return path;
  PString joined = t_composition_folder;
  if (joined.LastChar() != '/') joined.AppendChar('/');
  joined.Append(path);
  return joined;
}

float SaneAudioTempo(float tempo) {
  // Written as a range test that must succeed, so a NaN also gives the default.
  return tempo >= kLowestAudioTempo && tempo <= kHighestAudioTempo ? tempo
                                                                   : PhraseDef::kDefaultAudioTempo;
}

// Clearing alone would keep the memory, hence the shrinking. Path, tempo, flags and length stay.
void PhraseDef::FreeAudio() {
  audio_samples.clear();
  audio_samples.shrink_to_fit();
  audio_peaks.clear();
  audio_peaks.shrink_to_fit();
  audio_frames = 0;
  peak_count = 0;
}

int32_t PhraseDef::SetAudioFile(const char* path, float tempo) {
  audio_path = path;
  return LoadAudio(tempo);
}

// Returns 0 on success and for an empty path, -1 on failure. Every failure drops the previous
// audio but keeps the path, length and name; the new tempo is stored in any case. New samples are
// built in locals and moved in only once complete.
int32_t PhraseDef::LoadAudio(float tempo) {
  audio_tempo = SaneAudioTempo(tempo);
  if (audio_path.Length() == 0) {
    FreeAudio();
    return 0;
  }
  const PString path = ResolveAudioPath(audio_path);
  const bool aiff = EndsWithNoCase(path, "aif") || EndsWithNoCase(path, "aiff");
  // Regular files only: a FIFO or a device would block or never end.
  const platform::PathStatus status = platform::StatPath(path.Text());
  const AudioFileOpener opener = g_file_opener.load();
  std::unique_ptr<AudioFileReader> file;
  if (status.kind == platform::EntryKind::kFile && opener != nullptr)
    file = opener(path.Text(), aiff);
  if (file == nullptr || file->Status() == -1) {
    FreeAudio();
    AppendMessage("Audio file not found:\n", path);
    return -1;
  }
  AudioFileReader::Format format;
  // The format is asked for only when the status is 0; otherwise its zero defaults are refused
  // below.
  const bool known = file->Status() == 0 && file->GetFormat(&format);
  const int32_t bits = format.bits_per_sample;
  const int32_t channels = format.channels;
  const int32_t rate = format.sample_rate;
  if (!known || !format.integer_pcm || (bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
      channels <= 0 || rate < kLowestAudioFileRate || rate > kHighestAudioRate) {
    FreeAudio();
    AppendMessage("Unsupported audio format:\n", path);
    return -1;
  }
  const int32_t frame_bytes = channels * bits / 8;
  // The file size, header included, gives an upper bound for the frames, so the buffer never
  // depends on a count claimed by the file. The second bound keeps bytes, and with them frames
  // times channels, inside int32. A 600-byte file of 24-bit stereo allows 600 / 6 = 100 frames.
  const int64_t most = std::min<int64_t>(status.size / frame_bytes, INT32_MAX / frame_bytes);
  int32_t frames = int32_t(most);
  std::vector<uint8_t> pcm(size_t(std::max<int64_t>(most, 1)) * frame_bytes);
  if (most <= 0 || file->ReadFrames(pcm.data(), &frames) != 0 || frames <= 0) {
    FreeAudio();
    return -1;
  }
  // Drops the room that was not filled, so only frames really read are converted.
  pcm.resize(size_t(frames) * frame_bytes);
  const PcmFormat pcm_format = SourceFormat(bits, aiff, pcm.data(), int64_t(pcm.size()));
  const int32_t output_rate = AudioOutputRate();
  std::vector<float> samples;
  int64_t produced = frames;
  if (rate == output_rate) {
    samples.resize(size_t(frames) * channels);
    ConvertPcmToFloat(pcm.data(), pcm_format, frames * channels, samples.data());
  } else {
    produced = ResamplePcm(pcm.data(), pcm_format, channels, frames, rate, output_rate, samples);
    // The frame count and the total number of samples must both still fit int32 after resampling.
    if (produced <= 0 || produced > INT32_MAX / channels) {
      FreeAudio();
      return -1;
    }
  }
  pcm.clear();
  pcm.shrink_to_fit();
  audio_samples = std::move(samples);
  audio_channels = channels;
  audio_frames = int32_t(produced);
  flags = kAudio;
  // Seconds times beats per second times 256, rounded: 96000 frames at 48000 and tempo 120 are 2
  // seconds, 4 beats, 1024 ticks.
  const double ticks =
      double(audio_frames) / output_rate * audio_tempo * kTicksPerBeat / 60.0 + 0.5;
  length = int32_t(std::min<double>(ticks, INT32_MAX));
  name = LeafName(audio_path);
  // Must follow the assignment of audio_channels, which ComputePeaks uses as its stride.
  ComputePeaks(audio_samples.data(), audio_frames, output_rate);
  return 0;
}

// Takes interleaved stereo that is already at the output rate; nothing is resampled. A null
// pointer gives an empty phrase.
int32_t PhraseDef::SetAudioSamples(const float* stereo, int32_t frames) {
  frames = stereo ? std::max(frames, 0) : 0;
  audio_samples.assign(stereo, stereo + size_t(frames) * 2);
  audio_channels = 2;
  audio_frames = frames;
  flags = kAudio;
  const int32_t rate = AudioOutputRate();
  // Two beats per second, a fixed tempo of 120 whatever audio_tempo holds: 48000 frames at 48000
  // give 512 ticks.
  length = int32_t(2.0 * kTicksPerBeat / rate * frames + 0.5);
  name = "audio";
  ComputePeaks(audio_samples.data(), frames, rate);
  return 0;
}

void PhraseDef::ComputePeaks(const float* samples, int32_t frames, int32_t rate) {
  // At least 1, since the block divides below and a rate under 128 would shift to 0.
  const int32_t block = std::max(rate >> kPeakBlockShift, 1);
  frames = samples ? std::max(frames, 0) : 0;
  const int32_t channels = std::max(audio_channels, 1);
  peak_count = frames / block;
  // peak_count covers whole blocks only; the two extra entries hold a partial last block and an
  // end mark. With 1000 frames and blocks of 375, the count is 2, entry 2 covers the last 250
  // frames and entry 3 stays at kNoPeak.
  audio_peaks.assign(size_t(peak_count) + 2, kNoPeak);
  for (int64_t start = 0, k = 0; start < frames; start += block, k++) {
    float peak = kNoPeak;
    const int64_t end = std::min<int64_t>(start + block, frames);
    // Only the first channel is measured.
    for (int64_t i = start; i < end; i++) peak = std::max(peak, std::fabs(samples[i * channels]));
    audio_peaks[size_t(k)] = peak;
  }
}

// Adds to what `out` already holds. `start` is a frame position in the phrase and may be negative
// when the phrase begins inside the buffer.
void PhraseDef::MixAudio(int64_t start, float* out, int32_t count, float gain_start, float gain_end,
                         float* peak_left, float* peak_right) const {
  float left_peak = 0.0f;
  float right_peak = 0.0f;
  // Used on both ways out, so the caller gets peaks of 0 when nothing is mixed.
  auto report = [&] {
    if (peak_left) *peak_left = left_peak;
    if (peak_right) *peak_right = right_peak;
  };
  if (audio_samples.empty() || out == nullptr || count <= 0 || start >= audio_frames ||
      start + count <= 0 || (audio_channels != 1 && audio_channels != 2)) {
    report();
    return;
  }
  if (start < 0) {
    // Skips the part of the buffer before the phrase: start -100 with count 256 moves `out` by 200
    // floats and leaves 156 frames from frame 0.
    out -= start * 2;
    count = int32_t(count + start);
    start = 0;
  }
  // At least 1 after the tests above, so the division below is defined.
  const int32_t n = int32_t(std::min<int64_t>(count, audio_frames - start));
  // The ramp spans the frames really mixed and would reach gain_end one frame after the last: from
  // 0 to 1 over 4 frames it gives 0, 0.25, 0.5, 0.75.
  const float step = (gain_end - gain_start) / float(n);
  float gain = gain_start;
  const bool ramp = gain_start != gain_end;
  float* o = out;
  for (int32_t i = 0; i < n; i++) {
    const int64_t frame = start + i;
    const float g = ramp ? gain : gain_start;
    float left;
    float right;
    if (audio_channels == 2) {
      left = audio_samples[size_t(frame) * 2] * g;
      right = audio_samples[size_t(frame) * 2 + 1] * g;
    } else {
      left = right = audio_samples[size_t(frame)] * g;
    }
    o[2 * i] += left;
    o[2 * i + 1] += right;
    left_peak = std::max(left_peak, left);
    right_peak = std::max(right_peak, right);
    gain += step;
  }
  report();
}
