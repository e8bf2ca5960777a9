/*
 * Builds small WAV and AIFF files in memory, writes them to a temporary folder and checks what a
 * phrase holds after loading them: frames at the output rate, length, peaks, level and load
 * messages. The byte builders feed the fixture's Write, whose path goes to SetAudioFile, and Rms
 * then measures the loaded samples. Other tests hand samples straight to the phrase and look at
 * peaks and mixing. The output rate source, the file opener and the load messages are shared by
 * the whole process, so the fixture sets them back before each test.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "extractors/midi/AudioPhraseReader.h"
#include "framework/storage/PBuffer.h"
#include "music/phrases/audio/AudioPhrase.h"
#include "music/phrases/instances/PhraseDef.h"

// posix_spawnp takes the child's environment as an argument, and POSIX leaves it to the program to
// declare this variable.
extern char** environ;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAmplitude = 0.5;

// Appends the low bytes of v in the order asked for: 0x0102 in two bytes becomes 01 02 when big
// and 02 01 otherwise. Higher bytes are dropped, which is how a negative sample cast to uint64_t
// still comes out as two's complement.
void Put(std::string& s, uint64_t v, int bytes, bool big) {
  for (int i = 0; i < bytes; i++) {
    const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
    s.push_back(char((v >> shift) & 0xFF));
  }
}

// A 440 Hz sine of the given amplitude on every channel, in integer PCM.
std::string SineData(int channels, int bits, int rate, int frames, bool big, bool aiff) {
  std::string data;
  // The zero-bit header case comes through here, and the shift below would be by -1 without this
  // return.
  if (bits <= 0) return data;
  // A header with rate 0 is also built on purpose, so the sine is then computed with a divisor of
  // 1.
  const double r = rate > 0 ? rate : 1;
  const double full = double(int64_t(1) << (bits - 1));
  for (int i = 0; i < frames; i++) {
    const double v = kAmplitude * std::sin(2.0 * kPi * 440.0 * i / r);
    // Scaled by the largest positive sample, so 16 bits at amplitude 0.5 peak near 0.5 * 32767,
    // about 16384.
    int64_t q = int64_t(std::lround(v * (full - 1)));
    if (bits == 8 && !aiff) q += 128;  // WAV 8-bit samples are unsigned
    for (int c = 0; c < channels; c++) Put(data, uint64_t(q), bits / 8, big);
  }
  return data;
}

// A canonical 44-byte header followed by little-endian PCM. The arguments go into the header
// unchecked, so the tests can also build formats that must be refused.
std::string Wav(int channels, int bits, int rate, int frames) {
  const std::string data = SineData(channels, bits, rate, frames, false, false);
  std::string s = "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data chunk's header make 36.
  Put(s, 36 + data.size(), 4, false);
  s += "WAVEfmt ";
  Put(s, 16, 4, false);
  Put(s, 1, 2, false);
  Put(s, channels, 2, false);
  Put(s, rate, 4, false);
  Put(s, uint64_t(rate) * channels * bits / 8, 4, false);
  Put(s, channels * bits / 8, 2, false);
  Put(s, bits, 2, false);
  s += "data";
  Put(s, data.size(), 4, false);
  return s + data;
}

// The big-endian counterpart of Wav. The rate must be at least 1, since the exponent search below
// starts from 2^0.
std::string Aiff(int channels, int bits, int rate, int frames) {
  const std::string data = SineData(channels, bits, rate, frames, true, true);
  std::string comm;
  Put(comm, channels, 2, true);
  Put(comm, frames, 4, true);
  Put(comm, bits, 2, true);
  // The rate is stored as an 80-bit extended float: e is the position of its highest set bit, the
  // exponent is biased by 16383, and the mantissa is shifted until that bit is at the top. For
  // 44100, e is 15, as 32768 <= 44100 < 65536.
  int e = 0;
  while ((uint64_t(1) << (e + 1)) <= uint64_t(rate)) e++;
  Put(comm, 16383 + e, 2, true);
  Put(comm, uint64_t(rate) << (63 - e), 8, true);
  std::string s = "FORM";
  Put(s, 4 + 8 + comm.size() + 8 + 8 + data.size(), 4, true);
  s += "AIFFCOMM";
  Put(s, comm.size(), 4, true);
  s += comm + "SSND";
  Put(s, 8 + data.size(), 4, true);
  // The sound chunk begins with two 4-byte fields, offset and block size, both zero here; they are
  // the extra 8 in the chunk size above.
  Put(s, 0, 8, true);
  return s + data;
}

// Root mean square of one channel of the interleaved samples. The frames skipped at both ends keep
// the resampler's run-in and run-out from pulling the level down. Gives 0 when the skips leave no
// frame.
double Rms(const PhraseDef& def, int channel, int skip_frames) {
  double sum = 0;
  int n = 0;
  for (int i = skip_frames; i < def.audio_frames - skip_frames; i++, n++) {
    const double v = def.audio_samples[size_t(i) * def.audio_channels + channel];
    sum += v * v;
  }
  return n ? std::sqrt(sum / n) : 0.0;
}

// Gives each test an empty folder of its own and removes what the test registered in files.
class AudioPhraseTest : public testing::Test {
 protected:
  void SetUp() override {
    // The counter separates tests within one process, and the process id separates test runs going
    // on at the same time.
    static int serial = 0;
    folder = std::string(testing::TempDir()) + "/audio_phrase_" + std::to_string(getpid()) + "_" +
             std::to_string(serial++);
    mkdir(folder.c_str(), 0700);
    // Tests compare the whole message text, so nothing may be left from an earlier test.
    CompositionLoadMessages() = "";
    SetAudioOutputRateSource(nullptr);
    InstallAudioPhraseReader();
  }
  void TearDown() override {
    SetAudioOutputRateSource(nullptr);
    InstallAudioPhraseReader();
    // rmdir removes just an empty folder, so the files go first. A path that a test has already
    // unlinked fails here without harm.
    for (const std::string& f : files) unlink(f.c_str());
    rmdir(folder.c_str());
  }
  // The path is registered for removal in TearDown. A subfolder in the name must exist already,
  // because the stream does not create it.
  std::string Write(const char* name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    files.push_back(path);
    return path;
  }
  std::string folder;
  std::vector<std::string> files;
};

TEST_F(AudioPhraseTest, StereoSineResampledToTheOutputRate) {
  struct Case {
    // The upper-case .AIF also checks that the file's kind is found whatever the case of its
    // extension.
    const char* name;
    std::string bytes;
  } cases[] = {{"sine.wav", Wav(2, 16, 44100, 44100)}, {"sine.AIF", Aiff(2, 16, 44100, 44100)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    PhraseDef def;
    // Stale flags: loading must replace them with kAudio, not add to them.
    def.flags = 0x401;
    ASSERT_EQ(0, def.SetAudioFile(path.c_str(), 120.0f));
    // The resampler may give a few frames more or less than the exact 48000, so later checks
    // compute from audio_frames.
    EXPECT_NEAR(def.audio_frames, 48000, 64);
    EXPECT_EQ(2, def.audio_channels);
    EXPECT_EQ(PhraseDef::kAudio, def.flags);
    EXPECT_STREQ(c.name, def.name.Text());
    // Length counts 256 to the beat, rounded to nearest: one second at 120 beats per minute is 2
    // beats, or 512.
    EXPECT_EQ(int32_t(def.audio_frames / 48000.0 * 120 * 256 / 60 + 0.5), def.length);
    // A peak block is 1/128 of a second, 375 frames at 48000. The array has two entries more than
    // the whole blocks: one for the remainder and one end mark.
    EXPECT_EQ(def.audio_frames / 375, def.peak_count);
    ASSERT_EQ(size_t(def.peak_count + 2), def.audio_peaks.size());
    // At 440 Hz a period is about 109 frames, so a block of 375 spans three of them and must
    // contain a crest.
    EXPECT_NEAR(kAmplitude, def.audio_peaks[10], 0.01);
    // A sine's root mean square is its amplitude over the square root of 2, here about 0.354.
    EXPECT_NEAR(kAmplitude / std::sqrt(2.0), Rms(def, 0, 1000), 0.002);
    EXPECT_NEAR(kAmplitude / std::sqrt(2.0), Rms(def, 1, 1000), 0.002);
    EXPECT_STREQ("", CompositionLoadMessages().Text());
  }
}

TEST_F(AudioPhraseTest, EightBitAndSixChannelsLoadAtTheSineLevel) {
  const std::string mono8 = Write("mono8.wav", Wav(1, 8, 44100, 44100));
  const std::string aiff8 = Write("mono8.aiff", Aiff(1, 8, 22050, 22050));
  const std::string six = Write("six.wav", Wav(6, 16, 44100, 44100));
  for (const std::string& path : {mono8, aiff8, six}) {
    SCOPED_TRACE(path);
    PhraseDef def;
    ASSERT_EQ(0, def.SetAudioFile(path.c_str(), 120.0f));
    EXPECT_NEAR(def.audio_frames, 48000, 64);
    // The channel count is taken from the loaded phrase, so this test does not settle how many
    // channels six become. The tolerance is wider than for 16 bits because one 8-bit step is
    // already 1/128.
    for (int c = 0; c < def.audio_channels; c++)
      EXPECT_NEAR(kAmplitude / std::sqrt(2.0), Rms(def, c, 1000), 0.01) << "channel " << c;
  }
}

TEST_F(AudioPhraseTest, OutputRateLengthsAndPeakBlocks) {
  const std::string path = Write("long.wav", Wav(2, 16, 48000, 96000));
  PhraseDef def;
  ASSERT_EQ(0, def.SetAudioFile(path.c_str(), 120.0f));
  // The file is already at the output rate, so the count is exact: 96000 frames are 2 seconds, 4
  // beats at 120, 1024 in length.
  EXPECT_EQ(96000, def.audio_frames);
  EXPECT_EQ(1024, def.length);

  // A stored tempo that would overflow the length reads as 120.
  for (float tempo : {0.0f, std::nanf(""), 1e30f, -5.0f}) {
    // LoadAudio reads again from the path that SetAudioFile stored.
    ASSERT_EQ(0, def.LoadAudio(tempo));
    EXPECT_EQ(120.0f, def.audio_tempo);
    EXPECT_EQ(1024, def.length);
  }

  std::vector<float> stereo(2 * 48000, 0.25f);
  PhraseDef set;
  set.flags = 0x100;
  EXPECT_EQ(0, set.SetAudioSamples(stereo.data(), 48000));
  EXPECT_EQ(512, set.length);
  EXPECT_STREQ("audio", set.name.Text());
  EXPECT_EQ(PhraseDef::kAudio, set.flags);

  std::vector<float> ramp(2 * 1000);
  // The left channel falls from 0 to -0.999 and the right stays silent, so the peaks must come
  // from absolute values over both channels.
  for (int i = 0; i < 1000; i++) ramp[2 * i] = -float(i) / 1000.0f;
  set.SetAudioSamples(ramp.data(), 1000);
  ASSERT_EQ(2, set.peak_count);
  ASSERT_EQ(4u, set.audio_peaks.size());
  // Block 0 covers frames 0 to 374, block 1 frames 375 to 749, and the 250 frames left form the
  // third entry. The last entry, -100, marks the end.
  EXPECT_FLOAT_EQ(374.0f / 1000, set.audio_peaks[0]);
  EXPECT_FLOAT_EQ(749.0f / 1000, set.audio_peaks[1]);
  EXPECT_FLOAT_EQ(999.0f / 1000, set.audio_peaks[2]);
  EXPECT_EQ(-100.0f, set.audio_peaks[3]);

  // An output rate below 128 still has blocks of one frame.
  SetAudioOutputRateSource([] { return 100; });
  set.SetAudioSamples(ramp.data(), 10);
  EXPECT_EQ(10, set.peak_count);
}

TEST_F(AudioPhraseTest, InjectedOutputRate) {
  const std::string path = Write("rate.wav", Wav(1, 16, 44100, 44100));
  PhraseDef def;
  // The rate is asked for at each load, so the same phrase changes its frame count when it is
  // loaded again under another source.
  SetAudioOutputRateSource([] { return 22050; });
  ASSERT_EQ(0, def.SetAudioFile(path.c_str(), 120.0f));
  EXPECT_NEAR(def.audio_frames, 22050, 64);
  SetAudioOutputRateSource([] { return 0; });  // no device: the default
  ASSERT_EQ(0, def.LoadAudio(120.0f));
  EXPECT_NEAR(def.audio_frames, 48000, 64);
}

TEST_F(AudioPhraseTest, MixOffsetsRampsAndPeaks) {
  PhraseDef def;
  std::vector<float> stereo(2 * 200);
  for (int i = 0; i < 200; i++) {
    stereo[2 * i] = 0.5f;
    stereo[2 * i + 1] = -0.5f;
  }
  def.SetAudioSamples(stereo.data(), 200);
  std::vector<float> out(2 * 100, 0.0f);
  // Values no mix here can give, to show that both peaks are overwritten.
  float left = 9, right = 9;
  // The first argument is the phrase frame that falls on the first output frame. At -10 the phrase
  // starts ten frames into the buffer, and those ten stay silent.
  def.MixAudio(-10, out.data(), 100, 1.0f, 1.0f, &left, &right);
  for (int i = 0; i < 100; i++) {
    EXPECT_EQ(i < 10 ? 0.0f : 0.5f, out[2 * i]) << i;
    EXPECT_EQ(i < 10 ? 0.0f : -0.5f, out[2 * i + 1]) << i;
  }
  EXPECT_EQ(0.5f, left);
  EXPECT_EQ(0.0f, right);  // signed: the largest product, from 0

  // Cut to the frames left; nothing past the end or wholly before it.
  std::vector<float> tail(2 * 100, 0.0f);
  // Only 50 of the 200 frames are left from 150, so output frame 49 is the last one written, at
  // 0.5 * 2. A null peak pointer is accepted.
  def.MixAudio(150, tail.data(), 100, 2.0f, 2.0f, &left, nullptr);
  EXPECT_EQ(1.0f, tail[2 * 49]);
  EXPECT_EQ(0.0f, tail[2 * 50]);
  EXPECT_EQ(1.0f, left);
  std::vector<float> none(2 * 10, 0.0f);
  // One call starts exactly at the end, the other stops exactly before frame 0. Neither writes a
  // sample, and the left peak still goes back to 0.
  def.MixAudio(200, none.data(), 10, 1, 1, &left, &right);
  def.MixAudio(-10, none.data(), 10, 1, 1, &left, &right);
  for (float v : none) EXPECT_EQ(0.0f, v);
  EXPECT_EQ(0.0f, left);

  PhraseDef mono;
  // The fields are filled directly to get a mono phrase, whose one channel goes to both outputs.
  mono.audio_channels = 1;
  mono.audio_frames = 4;
  mono.audio_samples = {1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<float> ramp(8, 0.0f);
  mono.MixAudio(0, ramp.data(), 4, 0.0f, 1.0f, &left, &right);
  // The gain at frame i is i / 4, so the end gain of 1 belongs to the frame after the last. A
  // following call that starts at 1 continues the ramp without repeating a step.
  const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f};
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(expected[i], ramp[2 * i]);
    EXPECT_FLOAT_EQ(expected[i], ramp[2 * i + 1]);
  }
  EXPECT_FLOAT_EQ(0.75f, left);
  EXPECT_FLOAT_EQ(0.75f, right);
}

TEST_F(AudioPhraseTest, MissingUnsupportedAndSpecialFiles) {
  PhraseDef def;
  std::vector<float> stereo(20, 0.5f);
  // Loaded samples must be there first, or the checks that a failed load frees them would show
  // nothing.
  def.SetAudioSamples(stereo.data(), 10);

  const std::string missing = folder + "/missing.wav";
  EXPECT_EQ(-1, def.SetAudioFile(missing.c_str(), 120.0f));
  EXPECT_STREQ(("Audio file not found:\n" + missing + "\n").c_str(),
               CompositionLoadMessages().Text());
  EXPECT_TRUE(def.audio_samples.empty());
  EXPECT_TRUE(def.audio_peaks.empty());

  // Each header breaks one rule: no channels, 12 bits, rate 0, a rate too high, no bits. The last
  // has no frames either and still gets the message, while empty.wav below gets none, so the
  // format is judged before the frame count.
  struct Case {
    const char* name;
    std::string bytes;
  } unsupported[] = {
      {"zero.wav", Wav(0, 16, 44100, 10)},    {"bits12.wav", Wav(1, 12, 44100, 10)},
      {"rate0.wav", Wav(1, 16, 0, 10)},       {"fast.wav", Wav(1, 16, 800000, 10)},
      {"zerobits.aiff", Aiff(1, 0, 8000, 0)},
  };
  for (const Case& c : unsupported) {
    SCOPED_TRACE(c.name);
    CompositionLoadMessages() = "";
    def.SetAudioSamples(stereo.data(), 10);
    const std::string path = Write(c.name, c.bytes);
    EXPECT_EQ(-1, def.SetAudioFile(path.c_str(), 120.0f));
    EXPECT_STREQ(("Unsupported audio format:\n" + path + "\n").c_str(),
                 CompositionLoadMessages().Text());
    EXPECT_TRUE(def.audio_samples.empty());
  }

  // Without frames: freed, no message.
  CompositionLoadMessages() = "";
  const std::string empty = Write("empty.wav", Wav(2, 16, 44100, 0));
  EXPECT_EQ(-1, def.SetAudioFile(empty.c_str(), 120.0f));
  EXPECT_STREQ("", CompositionLoadMessages().Text());

  // A FIFO is not opened (it would block until a writer came).
  const std::string fifo = folder + "/pipe.wav";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  files.push_back(fifo);
  EXPECT_EQ(-1, def.SetAudioFile(fifo.c_str(), 120.0f));
  EXPECT_STREQ(("Audio file not found:\n" + fifo + "\n").c_str(), CompositionLoadMessages().Text());

  // An empty path unloads and succeeds.
  def.SetAudioSamples(stereo.data(), 10);
  EXPECT_EQ(0, def.SetAudioFile(nullptr, 120.0f));
  EXPECT_TRUE(def.audio_samples.empty());
}

// The phrase reads its file only through the reader installed from above:
// with none, a good file does not open; an installed one is asked with
// the file's kind and its format and frames are what the phrase holds.
TEST_F(AudioPhraseTest, FilesReadThroughTheInstalledReader) {
  const std::string wav = Write("good.wav", Wav(2, 16, 48000, 100));
  const std::string aiff = Write("good.aiff", Aiff(2, 16, 48000, 100));
  PhraseDef def;
  // Takes away the reader that SetUp installed; TearDown installs it again.
  SetAudioFileOpener(nullptr);
  EXPECT_EQ(-1, def.SetAudioFile(wav.c_str(), 120.0f));
  EXPECT_STREQ(("Audio file not found:\n" + wav + "\n").c_str(), CompositionLoadMessages().Text());

  // Mono 8-bit frames at the output rate, each byte 0xC0: a half as a
  // WAV's unsigned sample, minus a half as an AIFF's signed one; the file's
  // own contents are never looked at.
  struct Fake : AudioFileReader {
    int32_t Status() override { return 0; }
    bool GetFormat(Format* format) override {
      *format = {true, 8, 1, 48000};
      return true;
    }
    // Has no end of its own: each call gives up to seven frames again. The expected total of 7
    // therefore rests on a short read ending the load.
    int32_t ReadFrames(void* buffer, int32_t* frames) override {
      *frames = std::min(*frames, 7);
      std::memset(buffer, 0xC0, size_t(*frames));
      return 0;
    }
  };
  // Static, so that the lambda can reach it without a capture. It is cleared because it outlives
  // the test when tests are repeated in one process.
  static std::vector<std::pair<std::string, bool>> opened;
  opened.clear();
  SetAudioFileOpener([](const char* path, bool is_aiff) -> std::unique_ptr<AudioFileReader> {
    opened.emplace_back(path, is_aiff);
    return std::make_unique<Fake>();
  });
  // 0xC0 is 192: unsigned, (192 - 128) / 128 is 0.5; signed, it is -64, and -64 / 128 is -0.5.
  for (const auto& [path, level] : {std::pair{wav, 0.5f}, std::pair{aiff, -0.5f}}) {
    ASSERT_EQ(0, def.SetAudioFile(path.c_str(), 120.0f)) << path;
    EXPECT_EQ(1, def.audio_channels);
    ASSERT_EQ(7, def.audio_frames);
    EXPECT_FLOAT_EQ(level, def.audio_samples[3]);
  }
  const std::vector<std::pair<std::string, bool>> expected = {{wav, false}, {aiff, true}};
  EXPECT_EQ(expected, opened);
}

TEST_F(AudioPhraseTest, HeaderClaimingMoreThanTheFileHolds) {
  std::string bytes = Wav(2, 16, 48000, 100);
  // The data chunk claims a gigabyte.
  bytes[40] = 0;
  // Bytes 40 to 43 are the data size at the end of Wav's 44-byte header. Little-endian, they now
  // read 0x40000000, while 400 bytes of samples follow.
  bytes[41] = 0;
  bytes[42] = 0;
  bytes[43] = 0x40;
  const std::string path = Write("liar.wav", bytes);
  PhraseDef def;
  ASSERT_EQ(0, def.SetAudioFile(path.c_str(), 120.0f));
  EXPECT_EQ(100, def.audio_frames);
}

TEST_F(AudioPhraseTest, StoredPathsRelativeAndWithBackslashes) {
  mkdir((folder + "/Audio").c_str(), 0700);
  const std::string path = Write("Audio/take.wav", Wav(1, 16, 48000, 480));
  PhraseDef def;
  {
    // A relative path is looked up in this folder while the object lives, so the load has to
    // happen inside the block.
    ScopedCompositionFolder in_folder(folder.c_str());
    ASSERT_EQ(0, def.SetAudioFile("Audio\\take.wav", 120.0f));
  }
  EXPECT_STREQ("Audio\\take.wav", def.audio_path.Text());  // kept as stored
  EXPECT_STREQ("take.wav", def.name.Text());
  EXPECT_EQ(480, def.audio_frames);
  EXPECT_EQ(-1, def.LoadAudio(120.0f));  // outside the composition: not found
  files.push_back(folder + "/Audio");
  // The file has to go before its subfolder, and the subfolder before TearDown can remove the
  // test's own folder.
  unlink(path.c_str());
  rmdir((folder + "/Audio").c_str());
}

TEST_F(AudioPhraseTest, AudioRecordLoadsItsFile) {
  const std::string path = Write("take.wav", Wav(2, 16, 48000, 4800));
  PhraseDef def;
  ASSERT_EQ(0, def.SetAudioFile(path.c_str(), 90.0f));
  PBuffer out;
  def.Write(out);
  PBuffer in(out.Data(), out.Position());
  PhraseDef read;
  ASSERT_EQ(kOk, read.Read(in));
  EXPECT_EQ(4800, read.audio_frames);
  EXPECT_EQ(90.0f, read.audio_tempo);
  EXPECT_EQ(def.length, read.length);
  // The samples are read from the file again while the record is read, as the second half shows by
  // deleting that file.
  EXPECT_EQ(def.audio_samples, read.audio_samples);

  // The file gone: the record still reads, keeps its path and says why.
  unlink(path.c_str());
  PBuffer again(out.Data(), out.Position());
  PhraseDef lost;
  ASSERT_EQ(kOk, lost.Read(again));
  EXPECT_STREQ(path.c_str(), lost.audio_path.Text());
  EXPECT_TRUE(lost.audio_samples.empty());
  EXPECT_NE(nullptr, strstr(CompositionLoadMessages().Text(), "Audio file not found:\n"));
}

// The same file converted by ffmpeg has the same level within 0.1 dB.
TEST_F(AudioPhraseTest, MatchesAnIndependentConverter) {
  const std::string path = Write("cross.wav", Wav(2, 16, 44100, 44100));
  const std::string converted = folder + "/cross48.wav";
  // Registered before the converter runs, so a failed run leaves nothing behind.
  files.push_back(converted);
  // -nostdin keeps ffmpeg from waiting for input and -y from asking before it overwrites. The
  // entries point into path and converted, which must outlive the spawn.
  const char* argv[] = {"ffmpeg",     "-nostdin", "-loglevel", "error",           "-y",   "-i",
                        path.c_str(), "-ar",      "48000",     converted.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(0, posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ));
  int status = 0;
  // The converted file is complete only when the child has ended, so it must be waited for before
  // loading.
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  PhraseDef ours;
  PhraseDef theirs;
  ASSERT_EQ(0, ours.SetAudioFile(path.c_str(), 120.0f));
  // The converted file already has this rate, so theirs keeps ffmpeg's resampling and only ours
  // has gone through the phrase's own.
  SetAudioOutputRateSource([] { return 48000; });
  ASSERT_EQ(0, theirs.SetAudioFile(converted.c_str(), 120.0f));
  EXPECT_NEAR(ours.audio_frames, theirs.audio_frames, 64);
  for (int c = 0; c < 2; c++) {
    const double a = Rms(ours, c, 2000);
    const double b = Rms(theirs, c, 2000);
    // 0.1 dB allows the two levels to differ by about 1.2 percent.
    EXPECT_NEAR(0.0, 20.0 * std::log10(a / b), 0.1) << "channel " << c;
  }
}

}  // namespace
