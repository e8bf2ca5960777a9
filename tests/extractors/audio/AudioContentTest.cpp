/*
 * Feeds sound files of many kinds, good, disguised and damaged, to the audio content and metadata
 * extractors and checks the blobs they return. A blob is an 8-byte header followed by 16-bit
 * values: one mean per bucket and channel for short sounds, a peak and an RMS value for longer
 * ones. ExpectedEnvelope works out the same values apart from the tested code, so whole blobs can
 * be compared. The later tests look at limits: frame counts, channel counts, chunk tables that do
 * not add up, and the number of reads a file may cost. The number of points is an option shared by
 * the process, which PointsOption changes for the length of a block.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "extractors/audio/AiffFile.h"
#include "extractors/audio/AudioExtractors.h"
#include "extractors/audio/detail/GuardedSoundFile.h"
#include "extractors/audio/WavFile.h"
#include "tests/extractors/audio/Id3Support.h"

using namespace audio_test;

namespace {

// Views the extractor's result as 16-bit words: 0 and 1 hold the code, 2 the points, 3 the
// channels, and the values start at word 4. The accessors need data that is not null, and the
// destructor releases it with free.
struct Blob {
  void* data = nullptr;
  int32_t size = 0;
  ~Blob() { free(data); }
  int32_t Code() const { return *static_cast<const int32_t*>(data); }
  int16_t At(int32_t index) const { return static_cast<const int16_t*>(data)[4 + index]; }
  int16_t Points() const { return static_cast<const int16_t*>(data)[2]; }
  int16_t Channels() const { return static_cast<const int16_t*>(data)[3]; }
};

// Sets the extractor's point count for one test.
class PointsOption {
 public:
  // The old count is saved in the initialiser, before the body overwrites it, and the destructor
  // writes it back. The option is shared, so an object of this class must not live while another
  // thread extracts.
  explicit PointsOption(int64_t points) : saved_(Option().wide.integer) {
    Option().wide.integer = points;
  }
  ~PointsOption() { Option().wide.integer = saved_; }

 private:
  static ExtractorOption& Option() { return GetAudioExtractors()[0].options[0]; }
  int64_t saved_;
};

// Interleaved 16-bit frames of `channels`, sample(frame, channel).
std::vector<int16_t> Samples(int64_t frames, int channels,
                             const std::function<int16_t(int64_t, int)>& sample) {
  // Frames form the outer loop, so the function is called in the order in which the samples lie in
  // the file; a function that draws from rand() then gives the same samples for the same seed.
  std::vector<int16_t> s(size_t(frames * channels));
  for (int64_t f = 0; f < frames; f++)
    for (int c = 0; c < channels; c++) s[size_t(f * channels + c)] = sample(f, c);
  return s;
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, int channels,
              int rate = 44100) {
  // False if any step fails, Finish included. The vector must hold whole frames, since its size is
  // divided by the channel count.
  WavFile file(path.c_str(), 1);
  if (file.WriteHeader(AudioFormat{kFormatPcm, int16_t(channels), 16, rate}) != 0) return false;
  return file.WriteFrames(samples.data(), int32_t(samples.size() / size_t(channels))) == 0 &&
         file.Finish() == 0;
}

}  // namespace

// While logging is on, each audio extractor writes one line to the program
// log as it starts on a file, with the file's path as it is; while it is
// off, none.
TEST(AudioContent, ExtractorsTraceTheirStartWhileLoggingIsOn) {
  TempFolder dir;
  const std::string wav = dir.File("a song, 2 takes.wav");
  ASSERT_TRUE(WriteWav(wav, std::vector<int16_t>(4000, 100), 1));
  const std::string log = dir.File("Documents/QuorlLog.txt");
  {
    LoggingInto logging(dir.File("Documents"));
    Blob blob;
    EXPECT_EQ(ExtractAudioContent(wav.c_str(), &blob.data, &blob.size, nullptr), 0);
    MetadataItem* items = nullptr;
    int32_t count = 0;
    EXPECT_EQ(ExtractAudioMetadata(wav.c_str(), &items, &count), 0);
    FreeMetadataItems(items, count);
    // The path stands in the line without quotes or escapes, though it holds spaces and a comma.
    // The order is that of the calls.
    EXPECT_EQ(LoggedLines(log), (std::vector<std::string>{"ExtractAudioContent " + wav + "...",
                                                          "ExtractAudioMetadata " + wav + "..."}));
    SetLoggingEnabled(false);
    Blob again;
    EXPECT_EQ(ExtractAudioContent(wav.c_str(), &again.data, &again.size, nullptr), 0);
    EXPECT_EQ(ExtractAudioMetadata(wav.c_str(), &items, &count), 0);
    FreeMetadataItems(items, count);
  }
  // Still two: the calls made after logging was turned off succeeded but added nothing.
  EXPECT_EQ(LoggedLines(log).size(), 2u);
}

namespace {

// The envelope worked out independently: buckets close once more frames than
// the bucket length have gone in; the last open bucket counts too.
std::vector<int16_t> ExpectedEnvelope(const std::vector<int16_t>& s, int channels, int points,
                                      bool means) {
  const int64_t frames = int64_t(s.size()) / channels;
  const int stored = std::min(channels, 4);
  // Usually not a whole number: 1000 frames at 512 points make 1.95 frames per bucket.
  const double length = double(frames) / points;
  std::vector<int16_t> out;
  std::vector<int64_t> first = {0};
  double f = 0;
  for (int64_t i = 0; i < frames; i++) {
    // Taking off the length instead of setting f to 0 keeps the fraction for the next bucket, so
    // the lengths even out: at 1.95 most buckets get 2 frames and now and then one gets 1. As this
    // is an if and not a loop, a bucket has at least one frame, and fewer frames than points give
    // fewer buckets than points.
    if (f > length) {
      first.push_back(i);
      f -= length;
    }
    f += 1;
  }
  // The end of the last bucket, so that bucket b always runs from first[b] to first[b + 1].
  first.push_back(frames);
  for (size_t b = 0; b + 1 < first.size() && int(b) < points; b++) {
    for (int c = 0; c < stored; c++) {
      int64_t sum = 0, peak = 0;
      double squares = 0;
      const int64_t n = first[b + 1] - first[b];
      for (int64_t i = first[b]; i < first[b + 1]; i++) {
        // The step is the full channel count even if just four channels are stored.
        const int64_t v = s[size_t(i * channels + c)];
        sum += v;
        // Worked out in 64 bits, where the size of -32768 is 32768; it is cut to 32767 when
        // stored.
        peak = std::max<int64_t>(peak, std::llabs(v));
        squares += double(v) * double(v);
      }
      if (means) {
        // trunc rounds towards zero, so negative means move up and positive ones down, as a plain
        // cast would do.
        out.push_back(int16_t(std::trunc(double(sum) / double(n))));
      } else {
        out.push_back(int16_t(std::min<int64_t>(peak, 32767)));
        out.push_back(int16_t(std::min(std::trunc(std::sqrt(squares / double(n))), 32767.0)));
      }
    }
  }
  return out;
}

}  // namespace

TEST(AudioContent, ShortMonoWavKeepsBucketMeans) {
  TempFolder dir;
  const std::string path = dir.File("short.wav");
  const auto s = Samples(1000, 1, [](int64_t f, int) { return int16_t(f * 30 - 15000); });
  ASSERT_TRUE(WriteWav(path, s, 1));
  Blob blob;
  ASSERT_EQ(ExtractAudioContent(path.c_str(), &blob.data, &blob.size, nullptr), 0);
  EXPECT_EQ(blob.Code(), kBlobPcmSamples);
  // The 8-byte header and 512 means of 2 bytes each: 8 + 1024 = 1032.
  EXPECT_EQ(blob.size, 1032);
  EXPECT_EQ(blob.Points(), 512);
  EXPECT_EQ(blob.Channels(), 1);
  const auto expected = ExpectedEnvelope(s, 1, 512, true);
  ASSERT_EQ(expected.size(), 512u) << "the last bucket is emitted too";
  // The first bucket holds -15000 and -14970, whose mean is -14985.
  EXPECT_EQ(blob.At(0), -15000 + 15) << "buckets of two frames";
  for (size_t i = 0; i < expected.size(); i++) ASSERT_EQ(blob.At(int32_t(i)), expected[i]) << i;
}

TEST(AudioContent, StereoFlacEnvelopeMatchesComputedPeaksAndRms) {
  TempFolder dir;
  const std::string wav = dir.File("source.wav");
  const std::string flac = dir.File("stereo.flac");
  // A fixed seed makes the noise in the second channel the same on each run with the same C
  // library.
  srand(7);
  // 8193 frames at 512 points make 16.002 per bucket. The first takes 17 frames, as 16 is not yet
  // more than that, and the other 511 take 16, so one frame put in the wrong bucket would shift
  // the rest.
  const auto s = Samples(8193, 2, [](int64_t f, int c) {
    return int16_t(c == 0 ? (f % 97) * 300 - 14000 : (rand() % 60000) - 30000);
  });
  ASSERT_TRUE(WriteWav(wav, s, 2));
  // FLAC loses nothing, so the values computed from the WAV samples must match exactly.
  RunTool("flac", {"-s", "-f", "-o", flac, wav});
  ASSERT_FALSE(ReadAll(flac).empty()) << "flac is needed";
  Blob blob;
  ASSERT_EQ(ExtractAudioContent(flac.c_str(), &blob.data, &blob.size, nullptr), 0);
  EXPECT_EQ(blob.Code(), kBlobPcmEnvelope);
  // Two 16-bit values, peak and RMS, for each of the 512 points in each of the 2 channels.
  EXPECT_EQ(blob.size, 8 + 4 * 512 * 2);
  EXPECT_EQ(blob.Channels(), 2);
  const auto expected = ExpectedEnvelope(s, 2, 512, false);
  ASSERT_EQ(expected.size(), size_t(512 * 2 * 2));
  for (size_t i = 0; i < expected.size(); i++) ASSERT_EQ(blob.At(int32_t(i)), expected[i]) << i;
  // The first bucket starts at the file's first frame.
  EXPECT_EQ(blob.At(0), 14000);
}

TEST(AudioContent, LoudestNegativeSampleIsThePeak) {
  TempFolder dir;
  const std::string path = dir.File("low.wav");
  // -32768 has no positive counterpart in 16 bits. Peak and RMS both come to 32768 and have to be
  // held at 32767; without that they would wrap to a negative value.
  ASSERT_TRUE(WriteWav(path, std::vector<int16_t>(9000, -32768), 1));
  Blob blob;
  ASSERT_EQ(ExtractAudioContent(path.c_str(), &blob.data, &blob.size, nullptr), 0);
  ASSERT_EQ(blob.Code(), kBlobPcmEnvelope);
  for (int32_t i = 0; i < 512; i++) {
    ASSERT_EQ(blob.At(2 * i), 32767) << i;
    ASSERT_EQ(blob.At(2 * i + 1), 32767) << i;
  }
}

TEST(AudioContent, SixChannelsStoreFourWithTheFullStride) {
  TempFolder dir;
  const std::string path = dir.File("six.wav");
  // Each channel has its own constant. If the reader stepped by the four stored channels instead
  // of six, the second frame would start at the fifth channel and mix 5000 into the first mean.
  const auto s = Samples(600, 6, [](int64_t, int c) { return int16_t(1000 * (c + 1)); });
  ASSERT_TRUE(WriteWav(path, s, 6));
  Blob blob;
  ASSERT_EQ(ExtractAudioContent(path.c_str(), &blob.data, &blob.size, nullptr), 0);
  EXPECT_EQ(blob.Channels(), 4);
  EXPECT_EQ(blob.size, 8 + 2 * 512 * 4);
  for (int32_t c = 0; c < 4; c++) EXPECT_EQ(blob.At(c), 1000 * (c + 1));
}

TEST(AudioContent, DecodersFallBackAcrossExtensions) {
  TempFolder dir;
  const std::string mp3 = dir.File("tone.mp3");
  ASSERT_TRUE(MakeMp3(mp3, {}, 1.0)) << "ffmpeg is needed";
  // MP3 data under a capital WAV name; a WAV under an AIFF name.
  const std::string disguised = dir.File("TONE.WAV");
  WriteAll(disguised, ReadAll(mp3));
  const std::string wav_as_aif = dir.File("wave.aif");
  ASSERT_TRUE(WriteWav(wav_as_aif, std::vector<int16_t>(300, 1234), 1));
  const std::string aiff = dir.File("real.aiff");
  {
    AiffFile file(aiff.c_str(), 1);
    ASSERT_EQ(file.WriteHeader(AudioFormat{kFormatPcm, 1, 16, 44100}, false), 0);
    std::vector<int16_t> s(300, -2000);
    ASSERT_EQ(file.WriteFrames(s.data(), 300), 0);
  }
  // The value of first is compared for blobs of means alone; the MP3 cases carry a 0 that is not
  // looked at.
  const struct {
    std::string path;
    int32_t code;
    int16_t first;
  } cases[] = {
      {mp3, kBlobPcmEnvelope, 0},
      {disguised, kBlobPcmEnvelope, 0},
      {wav_as_aif, kBlobPcmSamples, 1234},
      {aiff, kBlobPcmSamples, -2000},
  };
  for (const auto& c : cases) {
    Blob blob;
    ASSERT_EQ(ExtractAudioContent(c.path.c_str(), &blob.data, &blob.size, nullptr), 0) << c.path;
    EXPECT_EQ(blob.Code(), c.code) << c.path;
    if (c.code == kBlobPcmSamples) {
      EXPECT_EQ(blob.At(0), c.first) << c.path;
    }
  }
  Blob mp3_blob;
  ASSERT_EQ(ExtractAudioContent(mp3.c_str(), &mp3_blob.data, &mp3_blob.size, nullptr), 0);
  int16_t loudest = 0;
  // Peaks lie at the even places and RMS values at the odd ones, hence the step of 2.
  for (int32_t i = 0; i < 512; i++) loudest = std::max(loudest, mp3_blob.At(2 * i));
  EXPECT_GT(loudest, 3000) << "the tone's peaks (an eighth of full scale) reach the envelope";
}

TEST(AudioContent, RefusalsAndStops) {
  TempFolder dir;
  const std::string text = dir.File("notes.wav");
  // A familiar extension is not enough: 5000 letters under a WAV name are refused when no decoder
  // can read them.
  WriteAll(text, std::vector<uint8_t>(5000, 'x'));
  const std::string other = dir.File("tone.aac");
  WriteAll(other, std::vector<uint8_t>(100, 0));
  const std::string wav = dir.File("ok.wav");
  ASSERT_TRUE(WriteWav(wav, std::vector<int16_t>(20000, 5000), 1));
  Blob blob;
  EXPECT_EQ(ExtractAudioContent(text.c_str(), &blob.data, &blob.size, nullptr), -1);
  EXPECT_EQ(ExtractAudioContent(other.c_str(), &blob.data, &blob.size, nullptr), -1);
  EXPECT_EQ(blob.data, nullptr);
  {
    // With no points there is nothing to build, so the extractor refuses even a good file. The
    // block ends the change before the next one is made.
    PointsOption none(0);
    EXPECT_EQ(ExtractAudioContent(wav.c_str(), &blob.data, &blob.size, nullptr), -1);
  }
  {
    // 20000 frames at 100 points make 200 per bucket. A bucket closes when the count goes past
    // 200, so the first takes 201 frames and the last 199. That last one is ended by the end of
    // the sound, not by the count, and must still be stored.
    PointsOption hundred(100);
    Blob b;
    ASSERT_EQ(ExtractAudioContent(wav.c_str(), &b.data, &b.size, nullptr), 0);
    EXPECT_EQ(b.Points(), 100);
    EXPECT_EQ(b.size, 8 + 4 * 100);
    EXPECT_EQ(b.At(2 * 99), 5000) << "the last bucket is filled";
  }
  // A set stop byte ends before the first batch: a blob of zeros.
  const uint8_t stop = 1;
  Blob stopped;
  // A stopped run still returns 0, and its blob has the full size, so the result code does not
  // tell a caller that the envelope is incomplete.
  ASSERT_EQ(ExtractAudioContent(wav.c_str(), &stopped.data, &stopped.size, &stop), 0);
  ASSERT_EQ(stopped.size, 8 + 4 * 512);
  for (int32_t i = 0; i < 2 * 512; i++) ASSERT_EQ(stopped.At(i), 0);
}

TEST(AudioContent, UnknownWaveFormatGivesAnEmptyZeroedBlob) {
  TempFolder dir;
  const std::string path = dir.File("odd.wav");
  // The false picks little-endian numbers, as RIFF needs; the AIFF builders leave the argument out
  // and get big-endian ones.
  Bytes fmt{{}, false};
  fmt.U16(0x1234).U16(1).U32(8000).U32(8000).U16(1).U16(8);
  Bytes body{{}, false};
  body.Chunk("fmt ", fmt.b).Chunk("data", std::vector<uint8_t>(400, 0x55));
  Bytes file{{}, false};
  file.Form("RIFF", "WAVE", body);
  WriteAll(path, file.b);
  // The format number 0x1234 is one that the reader does not convert. The header is good enough
  // for a blob, but none of the 0x55 bytes may show up in it as sound.
  Blob blob;
  ASSERT_EQ(ExtractAudioContent(path.c_str(), &blob.data, &blob.size, nullptr), 0);
  EXPECT_EQ(blob.Code(), kBlobPcmSamples);
  for (int32_t i = 0; i < 512; i++) ASSERT_EQ(blob.At(i), 0);
}

TEST(AudioContent, SeveralFilesAtOnce) {
  TempFolder dir;
  const std::string mp3 = dir.File("a.mp3");
  ASSERT_TRUE(MakeMp3(mp3, {"-metadata", "title=T"}, 0.5)) << "ffmpeg is needed";
  const std::string wav = dir.File("b.wav");
  ASSERT_TRUE(WriteWav(wav, std::vector<int16_t>(3000, 700), 1));
  std::vector<std::thread> threads;
  // The threads count into an atomic, and the one check is made after the joins, by the test's own
  // thread.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      // Even threads take the MP3 and odd ones the WAV, so both decoders run side by side and each
      // file is also read by two threads at once.
      const std::string& path = t % 2 ? wav : mp3;
      for (int i = 0; i < 3; i++) {
        Blob blob;
        if (ExtractAudioContent(path.c_str(), &blob.data, &blob.size, nullptr) != 0) failures++;
        MetadataItem* items = nullptr;
        int32_t count = 0;
        if (ExtractAudioMetadata(path.c_str(), &items, &count) != 0 || count < 5) failures++;
        // Called after a failure too; items and count start as null and 0 for that case.
        FreeMetadataItems(items, count);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(AudioContent, FloatSamplesBeyondFullScaleAreClipped) {
  TempFolder dir;
  const std::string path = dir.File("float.wav");
  Bytes fmt{{}, false};
  // Format 3 is 32-bit float: one channel, 8000 frames of 4 bytes, so 32000 bytes a second.
  fmt.U16(3).U16(1).U32(8000).U32(32000).U16(4).U16(32);
  Bytes data{{}, false};
  for (float v : {0.25f, 1.5f, -1.5f}) {
    uint32_t bits;
    // memcpy takes over the bit pattern of the float; a cast would convert 0.25 to 0.
    memcpy(&bits, &v, 4);
    data.U32(bits);
  }
  Bytes body{{}, false};
  body.Chunk("fmt ", fmt.b).Chunk("data", data.b);
  Bytes file{{}, false};
  file.Form("RIFF", "WAVE", body);
  WriteAll(path, file.b);
  Blob blob;
  ASSERT_EQ(ExtractAudioContent(path.c_str(), &blob.data, &blob.size, nullptr), 0);
  ASSERT_EQ(blob.Code(), kBlobPcmSamples);
  // Three frames: every frame is a bucket of its own.
  EXPECT_NEAR(blob.At(0), 8192, 1);
  EXPECT_EQ(blob.At(1), 32767);
  // Both -32767 and -32768 pass, since the two ends of the range depend on how a decoder scales.
  EXPECT_LE(blob.At(2), -32767);
}

namespace {

// COMM of one AIFF file at 8000 Hz.
std::vector<uint8_t> AiffComm(int channels, uint32_t frames, int bits,
                              const std::string& compression) {
  Bytes c;
  c.U16(uint32_t(channels)).U32(frames).U16(uint32_t(bits));
  // Exponent 0x400B is 16383 + 12, and the mantissa FA00 stands for 1.953125; 1.953125 * 4096 =
  // 8000.
  c.Raw({0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0});  // 8000 as an extended number
  if (!compression.empty()) c.Text(compression).Raw({0, 0});
  return c.b;
}

std::vector<uint8_t> AiffWith(const std::vector<uint8_t>& comm, const std::vector<uint8_t>& samples,
                              bool aifc) {
  Bytes ssnd;
  ssnd.U32(0).U32(0).Raw(samples);
  Bytes body;
  body.Chunk("COMM", comm).Chunk("SSND", ssnd.b);
  Bytes file;
  file.Form("FORM", aifc ? "AIFC" : "AIFF", body);
  return file.b;
}

}  // namespace

TEST(AudioContent, AiffOfWidthsNoReaderConvertsIsRefusedNotLoopedOver) {
  TempFolder dir;
  // 0, 40 and 64 bits are no widths for linear PCM here, and 24-bit "ulaw" and 16-bit "fl32" do
  // not fit their type. The 800 sample bytes are enough for 100 frames even at 64 bits, so a
  // refusal is not due to missing data.
  const struct {
    int bits;
    std::string compression;
  } cases[] = {{0, ""}, {40, ""}, {64, ""}, {40, "NONE"}, {24, "ulaw"}, {16, "fl32"}};
  for (const auto& c : cases) {
    // The WAV and MP3 names make sure that the fallback from one decoder to the next ends in a
    // refusal as well.
    for (const std::string name : {"bad.aif", "bad.wav", "bad.mp3"}) {
      const std::string path = dir.File(name);
      WriteAll(path, AiffWith(AiffComm(1, 100, c.bits, c.compression),
                              std::vector<uint8_t>(800, 0x11), !c.compression.empty()));
      Blob blob;
      EXPECT_EQ(ExtractAudioContent(path.c_str(), &blob.data, &blob.size, nullptr), -1)
          << c.bits << c.compression << " " << name;
      MetadataItem* items = nullptr;
      int32_t count = 0;
      EXPECT_EQ(ExtractAudioMetadata(path.c_str(), &items, &count), -1) << c.bits << name;
      FreeMetadataItems(items, count);
    }
  }
}

TEST(AudioContent, FloatAiffcIsDecodedUnderAnyName) {
  TempFolder dir;
  Bytes samples;
  // 40 frames are fewer than the 512 points, so each frame is a bucket of its own and the first
  // mean is the first sample: 0.5 * 32767 cut to 16383, and -16383 for -0.5.
  for (int i = 0; i < 40; i++) samples.U32(0x3F000000u);  // 0.5
  Bytes doubles;
  for (int i = 0; i < 40; i++) doubles.U32(0xBFE00000u).U32(0);  // -0.5
  const struct {
    std::string name;
    std::vector<uint8_t> bytes;
    int16_t first;
  } cases[] = {
      {"f32.aif", AiffWith(AiffComm(1, 40, 32, "fl32"), samples.b, true), 16383},
      {"f64.aiff", AiffWith(AiffComm(1, 40, 64, "fl64"), doubles.b, true), -16383},
      {"f32.mp3", AiffWith(AiffComm(1, 40, 32, "fl32"), samples.b, true), 16383},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File(c.name);
    WriteAll(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    Blob blob;
    ASSERT_EQ(ExtractAudioContent(path.c_str(), &blob.data, &blob.size, nullptr), 0) << c.name;
    EXPECT_EQ(blob.Code(), kBlobPcmSamples);
    EXPECT_EQ(blob.At(0), c.first) << c.name;
  }
}

TEST(AudioContent, ReadsStopAtTheFrameCountTheHeaderPromises) {
  // A reader that never runs dry: the envelope still ends at the count.
  int64_t handed = 0;
  void* blob = nullptr;
  int32_t size = 0;
  // 16 points, 2 channels and 100000 frames. The callback grants every request in full, so the sum
  // of the requests must come to the promised count exactly.
  ASSERT_EQ(BuildAudioEnvelope(&blob, &size, 16, 2, 100000, nullptr,
                               [&](int32_t frames, int16_t* buffer) {
                                 // The buffer is interleaved, so a batch of stereo frames fills
                                 // twice as many values.
                                 std::fill(buffer, buffer + 2 * frames, int16_t(100));
                                 handed += frames;
                                 return frames;
                               }),
            0);
  free(blob);
  EXPECT_EQ(handed, 100000);

  // An AIFF whose sample chunk holds more than its COMM promises.
  TempFolder dir;
  const std::string path = dir.File("short.aiff");
  Bytes body;
  // 1000 frames are promised, with the value 1000; the 2000 after them are at 30000. A mean above
  // 1000 would show that reading went past the promise.
  for (int i = 0; i < 3000; i++) body.U16(i < 1000 ? 1000 : 30000);
  WriteAll(path, AiffWith(AiffComm(1, 1000, 16, ""), body.b, false));
  Blob b;
  ASSERT_EQ(ExtractAudioContent(path.c_str(), &b.data, &b.size, nullptr), 0);
  for (int32_t i = 0; i < 512; i++) ASSERT_LE(b.At(i), 1000) << i;
}

TEST(AudioContent, ChannelCountsBeyondTheDecodeLimitAreRefusedWithoutLargeBuffers) {
  TempFolder dir;
  // The smallest count lies just above 32, and the largest is the most the 16-bit field can hold.
  // A buffer sized from such a count before the check would be very large.
  for (uint32_t channels : {33u, 17993u, 32767u, 65535u}) {
    // A 44-byte WAV: a header and no samples.
    Bytes fmt{{}, false};
    fmt.U16(1).U16(channels).U32(8000).U32(8000 * 2 * channels).U16(2 * channels).U16(16);
    Bytes body{{}, false};
    body.Chunk("fmt ", fmt.b).Chunk("data", {});
    Bytes file{{}, false};
    file.Form("RIFF", "WAVE", body);
    // 12 bytes of RIFF header, 8 + 16 of format and 8 of an empty data chunk.
    ASSERT_EQ(file.b.size(), 44u);
    const std::string wav = dir.File("many.wav");
    WriteAll(wav, file.b);
    const std::string aiff = dir.File("many.aiff");
    WriteAll(aiff, AiffWith(AiffComm(int(channels), 0, 16, ""), {}, false));
    for (const std::string& path : {wav, aiff}) {
      Blob blob;
      EXPECT_EQ(ExtractAudioContent(path.c_str(), &blob.data, &blob.size, nullptr), -1)
          << channels << " " << path;
    }
  }
  // The envelope itself takes no more channels, and its batches stay within
  // a fixed budget at the largest count.
  void* blob = nullptr;
  int32_t size = 0;
  const auto endless = [](int32_t frames, int16_t*) { return frames; };
  EXPECT_EQ(BuildAudioEnvelope(&blob, &size, 16, kMaxDecodeChannels + 1, 10, nullptr, endless), -1);
  // Records the largest batch asked for. Its size in bytes is frames times channels times 2 and
  // must stay within 4 << 20, about 4 million.
  int32_t largest = 0;
  ASSERT_EQ(BuildAudioEnvelope(&blob, &size, 16, kMaxDecodeChannels, 1 << 20, nullptr,
                               [&](int32_t frames, int16_t*) {
                                 largest = std::max(largest, frames);
                                 return frames;
                               }),
            0);
  free(blob);
  EXPECT_LE(int64_t(largest) * kMaxDecodeChannels * 2, int64_t(4) << 20);
}

namespace {

// Lowest byte first, as RIFF stores its numbers.
std::string Le32(uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A RIFF WAVE file of the chunks given, each "id" + length + bytes.
std::string Riff(const std::vector<std::string>& chunks) {
  // The RIFF length counts the word WAVE and the chunks, but not the 8 bytes in front of it.
  std::string body = "WAVE";
  for (const std::string& c : chunks) body += c;
  return "RIFF" + Le32(uint32_t(body.size())) + body;
}

// The length is given apart from the bytes and is not checked against them, so that a test can
// write a chunk that claims more than it holds. No pad byte is added either.
std::string Chunk(const char* id, uint32_t length, const std::string& bytes) {
  return std::string(id, 4) + Le32(length) + bytes;
}

// PCM, one channel, 8000 Hz, 16000 bytes a second, 2 bytes a frame, 16 bits: 24 bytes with the
// header. The strings are given their length because they contain zero bytes, at which they would
// otherwise end.
const std::string kFmt = Chunk("fmt ", 16,
                               std::string("\x01\x00\x01\x00", 4) + Le32(8000) + Le32(16000) +
                                   std::string("\x02\x00\x10\x00", 4));

}  // namespace

// Chunk tables the decoding library loops on for ever: a list chunk that
// claims gigabytes, or one nested in a list of a fitting length. The
// content extractor answers at once; a file whose samples come after such a
// list still plays up to the list; sound files keep every byte of their view.
TEST(AudioContent, ChunkTablesThatHangTheDecoderAreNotHandedToIt) {
  TempFolder dir;
  const std::string samples = Chunk("data", 8, std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8));
  // Rounded up to even, 0xfffffff7 plus the 8-byte header is exactly 2 to the 32nd, so a sum kept
  // in 32 bits comes out as 0 and does not move forward.
  const std::string overlong = Chunk("LIST", 0xfffffff7u, "INFO") + std::string(13, '\0');
  const std::string nested_list = "INFO" + Chunk("LIST", 0xfffffff7u, "abcd");
  // The outer list states its true length of 16, so the bad claim can be found only by looking
  // inside it.
  const std::string nested = Chunk("LIST", uint32_t(nested_list.size()), nested_list);
  struct Case {
    const char* what;
    std::string bytes;
    int32_t result;
  };
  const Case cases[] = {
      {"a list claiming gigabytes, no samples (61 bytes)", Riff({kFmt, overlong}), -1},
      {"a nested list claiming gigabytes, samples after", Riff({kFmt, nested, samples}), 0},
      {"a nested list claiming gigabytes, samples before", Riff({kFmt, samples, nested}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("hang.wav");
    WriteAll(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    Blob blob;
    EXPECT_EQ(ExtractAudioContent(path.c_str(), &blob.data, &blob.size, nullptr), c.result);
  }
  // 12 for the RIFF header, 24 for the format chunk and 8 + 4 + 13 for the list.
  EXPECT_EQ(Riff({kFmt, overlong}).size(), 61u);
}

TEST(GuardedSoundFile, TheViewEndsBeforeAChunkThatClaimsWhatIsNotThere) {
  const std::string samples = Chunk("data", 4, "abcd");
  struct Case {
    const char* what;
    std::string bytes;
    int64_t length;  // the view's; -1: the whole file
    std::vector<int64_t> patched;
  };
  const std::string fits = Riff({kFmt, samples});
  // The format chunk ends at 12 + 24 = 36. A list there that claims too much ends the view at 36,
  // while a list that fits is kept and has its id patched at 36. A data chunk that is cut short
  // does not shorten the view, so samples that are present can still be played.
  const Case cases[] = {
      {"a plain file", fits, -1, {}},
      {"samples cut short", Riff({kFmt, Chunk("data", 1000, "ab")}), -1, {}},
      {"a list claiming too much", Riff({kFmt, Chunk("LIST", 1000, "INFO")}), 36, {}},
      {"a fitting list, shown as a chunk to pass over",
       Riff({kFmt, Chunk("LIST", 4, "INFO"), samples}),
       -1,
       {36}},
      {"not a chunk file", "ID3\x04" + std::string(40, 'x'), -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GuardedSoundFile::Patch> patches;
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const int64_t size = int64_t(c.bytes.size());
    // The length of -1 in the table stands for the file's own size, which differs from case to
    // case.
    EXPECT_EQ(GuardedSoundFile::Plan(bytes, size, size, &patches), c.length < 0 ? size : c.length);
    std::vector<int64_t> at;
    for (const auto& p : patches) at.push_back(p.at);
    EXPECT_EQ(at, c.patched);
  }
  // Reads and seeks stay inside the view; patched bytes read as patched.
  TempFolder dir;
  const std::string path = dir.File("view.wav");
  const std::string file = Riff({kFmt, Chunk("LIST", 4, "INFO"), samples});
  WriteAll(path, std::vector<uint8_t>(file.begin(), file.end()));
  GuardedSoundFile view(path.c_str());
  ASSERT_TRUE(view.IsOpen());
  char id[4];
  ASSERT_EQ(view.Seek(36, SEEK_SET), 36);
  ASSERT_EQ(view.Read(id, 4), 4);
  // The file on disk says LIST at this place; the view shows JUNK, an id that decoders pass over.
  EXPECT_EQ(std::string(id, 4), "JUNK");
  // Seeks to before the start or past the end are refused, not moved to the nearest end. The end
  // itself is a valid place, where a read gives 0 bytes.
  EXPECT_EQ(view.Seek(1, SEEK_END), -1);
  EXPECT_EQ(view.Seek(-1, SEEK_SET), -1);
  EXPECT_EQ(view.Seek(0, SEEK_END), view.Length());
  EXPECT_EQ(view.Read(id, 4), 0);
}

namespace {

// The read calls this process has made so far; -1 where the system does
// not count them.
int64_t ReadCalls() {
  FILE* io = fopen("/proc/self/io", "r");
  if (!io) return -1;
  // 31 characters and the closing zero, matching the width limit in the format below.
  char key[32];
  long long value = 0;
  int64_t calls = -1;
  // Ends at the end of the file as well as at a line that is not a name and a number.
  while (fscanf(io, "%31s %lld", key, &value) == 2)
    if (strcmp(key, "syscr:") == 0) calls = value;
  fclose(io);
  return calls;
}

}  // namespace

// Damaged and odd files cost work in proportion to their size, never a read
// of the file per byte or a pass over all chunks per chunk: counted in read
// calls of the process and chunks visited, both extractors on each file.
TEST(AudioContent, DamagedFilesCostBoundedWork) {
  if (ReadCalls() < 0) GTEST_SKIP() << "/proc/self/io counts no reads here";
  TempFolder dir;
  // 2.3 MB of tone whose header lost its RIFF: no longer a WAV, so the
  // other decoders look for their streams in it.
  std::string flipped = Riff({kFmt, Chunk("data", 2300000, "")});
  for (int i = 0; i < 1150000; i++) {
    const int16_t s = int16_t(8000 * std::sin(i * 0.0627));
    flipped.append({char(s), char(s >> 8)});
  }
  // Turns the R (0x52) into 0x12, so the file no longer begins with RIFF while all its other bytes
  // stay in place.
  flipped[0] ^= 0x40;
  // Three tables of 100000 chunks: empty ones, lists without entries, and one-letter texts of 10
  // bytes each. One read per chunk would already be 250 times over the limit checked below.
  std::string small_chunks, lists, texts;
  for (int i = 0; i < 100000; i++) {
    small_chunks += Chunk("abcd", 0, "");
    lists += Chunk("LIST", 4, "INFO");
    texts += Chunk("INAM", 2, std::string("a\0", 2));
  }
  const std::string samples = Chunk("data", 1600, std::string(1600, '\0'));
  std::string sync;
  // What looks like a sync word turns up at every fourth byte, 51200 times, so a decoder that went
  // back to the file for each of them would be noticed.
  for (int i = 0; i < 51200; i++) sync += "\xFF\xFB\x90\x64";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"flipped.wav", flipped},
      {"sync-words.mp3", sync},
      {"small-chunks.wav", Riff({kFmt, small_chunks, samples})},
      {"lists.wav", Riff({kFmt, lists, samples})},
      {"texts.wav",
       Riff({kFmt, Chunk("LIST", uint32_t(texts.size() + 4), "INFO" + texts), samples})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    WriteAll(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    const int64_t before = ReadCalls();
    void* blob = nullptr;
    int32_t size = 0;
    // The results are not checked, since some of these files may be refused; what counts is the
    // cost. Memory is given back only after a success.
    if (ExtractAudioContent(path.c_str(), &blob, &size, nullptr) == 0) free(blob);
    MetadataItem* items = nullptr;
    int32_t count = 0;
    if (ExtractAudioMetadata(path.c_str(), &items, &count) == 0) FreeMetadataItems(items, count);
    EXPECT_LT(ReadCalls() - before, 400);
    // The chunk tree of the same file, its texts listed in order.
    WavFile wav(path.c_str(), 0);
    uint32_t id = 0;
    int32_t listed = 0;
    while (wav.GetTextList(listed, &id)) listed++;
    // Linear in the number of chunks. If each GetTextList call began again at the first chunk,
    // 100000 texts would need billions of visits.
    EXPECT_LE(wav.ChunkVisits(), 8 * int64_t(wav.CountChunks()) + 8);
    if (std::string(c.name) == "texts.wav") {
      // Makes sure that the visit count above was reached by really listing texts, not by stopping
      // early.
      EXPECT_GT(listed, 50000);
    }
  }
}

// Patched bytes are found by their place: a read looks at the patches it
// meets, not at every patch of the file.
TEST(GuardedSoundFile, ReadsLookOnlyAtThePatchesTheyMeet) {
  std::vector<GuardedSoundFile::Patch> patches;
  // Patches are in rising order and 12 bytes apart, 99999 of them, so a search by position can go
  // straight to the first one that matters.
  for (int64_t at = 12; at < 1200000; at += 12) patches.push_back({at, {'J', 'U', 'N', 'K'}});
  std::vector<char> bytes(30, '.');
  // The read covers the bytes 600002 to 600031. The result is the number of patches looked at, and
  // three is just those that overlap this range.
  const int64_t looked = GuardedSoundFile::ApplyPatches(patches, 600002, bytes.data(), 30);
  EXPECT_EQ(looked, 3);
  // The patches at 600000 (its last two bytes), 600012 and 600024.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "NK........JUNK........JUNK....");
}
