/*
 * Runs the audio front end without sound hardware and checks what it puts out, in two ways. Some
 * tests call Render straight through Block and compare floats; others open the "Offline" host,
 * pump it by hand and read the WAV file back with ReadWavSamples once Stop has been called. The
 * fixture diverts message boxes into gBoxes and holds the settings that each front end points at,
 * so a test fills these in before Start. The soundfont tests add a private instrument database
 * behind the global pointer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioTestFiles.h"
#include "audio/engine/AudioRenderer.h"
#include "extractors/previews/AudioFilePlayer.h"
#include "filemanager/app/Application.h"
#include "filemanager/app/AudioFrontEnd.h"
#include "framework/app/PClock.h"
#include "music/library/instruments/Instrument.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "platform/MessageBox.h"
#include "tests/filemanager/app/AppTempFolder.h"

namespace {

// Phase advance in radians for one frame of a 440 Hz tone at 48 kHz.
constexpr double kStep = 2.0 * M_PI * 440.0 / 48000.0;

// Expected tone sample at frame k, counted from the moment the tone was switched on. The fmod
// keeps the sine's argument within one turn.
float Tone(int64_t k) {
  return 0.25f * float(std::sin(std::fmod(kStep * double(k), 2.0 * M_PI)));
}

// The preview stand-in: every sample set to the value behind `data`.
void ConstantMix(float* out, uint32_t frames, int32_t, void* data) {
  // `data` is read at every call, so the float must outlive the rendering. Samples are interleaved
  // stereo, hence two per frame.
  const float v = *static_cast<float*>(data);
  for (uint32_t i = 0; i < 2 * frames; i++) out[i] = v;
}

// Renders one block in a single call. The tone's phase carries over between calls, so after two
// blocks of 100 frames the third begins at Tone(200).
std::vector<float> Block(AudioFrontEnd& front, uint32_t frames) {
  std::vector<float> mix(2 * size_t(frames), 0.0f);
  front.Render(frames, mix.data());
  return mix;
}

// Global because CaptureBox receives no context argument. SetUp empties it, so a test sees just
// its own boxes.
std::vector<std::pair<std::string, std::string>> gBoxes;
void CaptureBox(const char* caption, const char* text, platform::MessageBoxIcon) {
  gBoxes.emplace_back(caption, text);
}

// 16-bit PCM samples of a WAV file (the offline back end's output).
std::vector<int16_t> ReadWavSamples(const std::string& path) {
  const std::string bytes = ReadText(path);
  std::vector<int16_t> samples;
  // Chunks start after the 12-byte RIFF header, each with a 4-byte id and a 4-byte size.
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + pos + 4, 4);
    if (bytes.compare(pos, 4, "data") == 0) {
      // Capped by the bytes really present, so a size field larger than the file cannot read past
      // its end.
      size = uint32_t(std::min<size_t>(size, bytes.size() - pos - 8));
      samples.resize(size / 2);
      std::memcpy(samples.data(), bytes.data() + pos + 8, samples.size() * 2);
      break;
    }
    // To the next chunk: a 16-byte chunk at 12 leads to 12 + 8 + 16 = 36.
    pos += 8 + size;
  }
  // Empty when no data chunk was found, which the callers' size checks catch.
  return samples;
}

class AudioFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gBoxes.clear();
    // The former function is kept so that TearDown can put it back for later tests.
    previous_ = platform::SetMessageBoxFunction(&CaptureBox);
  }
  void TearDown() override { platform::SetMessageBoxFunction(previous_); }
  AppSettings settings_;
  AppTempFolder folder_;
  platform::MessageBoxFunction previous_ = nullptr;
};

TEST_F(AudioFrontEndTest, ToneFadesInAndOutWithAContinuousPhase) {
  AudioFrontEnd front(&settings_);
  float preview = 0.125f;
  front.SetPreviewMix(&ConstantMix, &preview);

  front.SetTestTone(true);
  std::vector<float> on = Block(front, 100);
  std::vector<float> on2 = Block(front, 100);
  front.SetTestTone(false);
  std::vector<float> off = Block(front, 100);

  for (int k = 0; k < 100; k++) {
    // Fade-in over 64 frames: silent at k = 0, half level at 32, full from 64 on.
    const float ramp = k < 64 ? float(k) / 64.0f : 1.0f;
    // The tone replaces the preview mix for the whole block.
    EXPECT_NEAR(on[2 * k], Tone(k) * ramp, 1e-5) << k;
    EXPECT_EQ(on[2 * k], on[2 * k + 1]) << k;
    EXPECT_NEAR(on2[2 * k], Tone(100 + k), 1e-5) << k;
    // The fade-out starts one step down, 63/64 at k = 0, and reaches zero at 63. From frame 64 the
    // preview is heard again within the same block.
    const float expected_off = k < 64 ? Tone(200 + k) * float(63 - k) / 64.0f : preview;
    EXPECT_NEAR(off[2 * k], expected_off, 1e-5) << k;
  }
}

TEST_F(AudioFrontEndTest, LongBlocksArePiecedWithoutABreakInTheTone) {
  AudioFrontEnd front(&settings_);
  front.SetTestTone(true);
  Block(front, 64);  // past the fade-in
  std::vector<float> mix = Block(front, 24000);
  int bad = 0;
  // Deviations are counted rather than expected one by one, so a break gives one failure and not
  // thousands. The phase goes on from the 64 frames already rendered.
  for (int64_t k = 0; k < 24000; k++) bad += std::fabs(mix[2 * k] - Tone(64 + k)) > 1e-4f;
  EXPECT_EQ(bad, 0);
}

TEST_F(AudioFrontEndTest, GainClampsAndPeaksFollowPositiveSwingsOnly) {
  struct Case {
    float preview;
    float gain;
    float output;
    float peak;
  };
  const Case cases[] = {
      {1.0f, 2.0f, 1.0f, 2.0f},     // full scale doubled: clamped in the output only
      {0.5f, 3.0f, 1.0f, 1.0f},     // the gain itself stops at 2
      {0.25f, 1.0f, 0.25f, 0.25f},  // unity
      {-0.5f, 1.0f, -0.5f, 0.0f},   // all negative: no peak
      {-1.0f, 2.0f, -1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // A new front end for each case, so no peak or gain carries over from the one before.
    AudioFrontEnd front(&settings_);
    float preview = c.preview;
    front.SetPreviewMix(&ConstantMix, &preview);
    front.SetMasterGain(c.gain);
    std::vector<float> mix = Block(front, 32);
    EXPECT_FLOAT_EQ(mix[0], c.output) << c.preview << " x " << c.gain;
    // Index 63 is the right channel of the last of 32 frames, so both ends of the block are
    // checked.
    EXPECT_FLOAT_EQ(mix[63], c.output) << c.preview << " x " << c.gain;

    // Stays empty unless the sink is called, which the size check below relies on.
    std::vector<float> seen;
    front.SetPeakSink([&](float left, float right) { seen = {left, right}; });
    front.HandOverPeaks();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FLOAT_EQ(seen[0], c.peak) << c.preview << " x " << c.gain;
    EXPECT_FLOAT_EQ(seen[1], c.peak) << c.preview << " x " << c.gain;
    EXPECT_EQ(front.Renderer()->PeakLeft(), 0.0f);  // handed over and reset
  }
}

TEST_F(AudioFrontEndTest, OfflineDeviceRecordsTheToneAndReportsTheDeviceOpened) {
  const std::string wav = folder_ / "out.wav";
  settings_.hostapi = "Offline";
  settings_.audiodevice = wav.c_str();
  settings_.millisecs = 10;
  AudioFrontEnd front(&settings_);
  int statuses = 0;
  front.SetStatusListener([&] { statuses++; });
  front.SetTestTone(true);
  ASSERT_EQ(front.Start(), kOk);
  EXPECT_TRUE(front.IsRunning());
  EXPECT_TRUE(front.HasPeakThread());
  EXPECT_EQ(statuses, 1);
  EXPECT_EQ(settings_.hostapi, "Offline");
  // 20 blocks of 10 ms, 480 frames each at 48 kHz, give 9600 frames.
  ASSERT_EQ(front.Renderer()->PumpOffline(20), 9600);
  front.Stop();
  EXPECT_FALSE(front.IsRunning());
  EXPECT_EQ(statuses, 2);
  EXPECT_TRUE(gBoxes.empty());

  std::vector<int16_t> samples = ReadWavSamples(wav);
  ASSERT_EQ(samples.size(), 2u * 9600);
  // Past the fade-in: amplitude 0.25, 440 rising zero crossings a second.
  int16_t high = 0;
  int rising = 0;
  for (size_t k = 64; k < 9600; k++) {
    high = std::max(high, samples[2 * k]);
    // A rising crossing is a negative sample followed by one at or above zero. Starting at k = 64
    // keeps k - 1 inside the recording.
    rising += samples[2 * (k - 1)] < 0 && samples[2 * k] >= 0;
    EXPECT_NEAR(samples[2 * k], samples[2 * k + 1], 2);  // a 16-bit conversion step
  }
  EXPECT_NEAR(high, 0.25 * 32767, 40);
  // 440 × 0.2 = 88; one either way is allowed because the count leaves out the fade-in.
  EXPECT_NEAR(rising, 88, 1);  // 9600 frames = 0.2 s
}

// The program's pacing of the offline device: the whole blocks due on the
// installed clock since the device started; nothing without pacing.
TEST_F(AudioFrontEndTest, OfflinePacingPumpsTheBlocksDueOnTheClock) {
  PVirtualClock clock;
  // Installs the virtual clock for this scope, so time moves only through Advance and the block
  // counts are exact.
  PScopedClock scoped(&clock);
  const std::string wav = folder_ / "paced.wav";
  settings_.hostapi = "Offline";
  settings_.audiodevice = wav.c_str();
  settings_.millisecs = 10;  // blocks of 480 frames at 48 kHz
  AudioFrontEnd front(&settings_);
  front.SetTestTone(true);
  ASSERT_EQ(front.Start(), kOk);
  front.PaceOffline();
  clock.Advance(100000);
  front.PaceOffline();  // pacing is off: nothing
  // The switch is static and thus shared by all front ends, which is why it is turned off again
  // before the test ends.
  AudioFrontEnd::SetOfflinePacing(true);
  front.PaceOffline();  // counts from now ("peak_renderer" may come first)
  // 100,000 microseconds are 4800 frames, ten whole blocks.
  clock.Advance(100000);
  front.PaceOffline();
  clock.Advance(15000);  // 720 frames more: one whole block
  front.PaceOffline();
  AudioFrontEnd::SetOfflinePacing(false);
  front.Stop();
  // The 100 ms passed before pacing was on are not made up, and the 240 frames beyond the last
  // whole block are not written. Two samples a frame.
  EXPECT_EQ(ReadWavSamples(wav).size(), 2u * (4800 + 480));
}

// A preview voice of a 44.1 kHz sine file played through the offline device
// at 48 kHz: the recorded level is the file's (as `sox -n stat` gives RMS).
TEST_F(AudioFrontEndTest, PreviewPlayerPlaysIntoTheOfflineDevice) {
  const std::string sine = folder_ / "sine.wav";
  {
    constexpr int32_t kFrames = 44100;
    std::vector<uint8_t> b = {'R',  'I',  'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V',  'E',  'f', 'm',
                              't',  ' ',  16,  0,   0, 0, 1,  0, 2,   0,   0x44, 0xac, 0,   0,
                              0x10, 0xb1, 2,   0,   4, 0, 16, 0, 'd', 'a', 't',  'a'};
    // Two channels of 16 bits make 4 bytes a frame, 176,400 in all, appended low byte first.
    const uint32_t data = kFrames * 4;
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(data >> (8 * i)));
    for (int32_t i = 0; i < kFrames; i++) {
      const int16_t v = int16_t(std::lrint(16384.0 * std::sin(2 * M_PI * 1000.0 * i / 44100.0)));
      for (int c = 0; c < 2; c++) b.insert(b.end(), {uint8_t(v), uint8_t(uint16_t(v) >> 8)});
    }
    // The RIFF size counts everything after its own field, so it is filled in last: 44 + 176,400 -
    // 8 = 176,436.
    const uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; i++) b[4 + i] = uint8_t(riff >> (8 * i));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // player opens it.
    std::ofstream(sine, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  const std::string wav = folder_ / "out.wav";
  settings_.hostapi = "Offline";
  settings_.audiodevice = wav.c_str();
  settings_.millisecs = 10;
  // Declared before the front end and so destroyed after it: the preview mix keeps a pointer to
  // the player.
  AudioFilePlayer player;
  AudioFrontEnd front(&settings_);
  front.SetPreviewMix(
      [](float* out, uint32_t frames, int32_t rate, void* data) {
        static_cast<AudioFilePlayer*>(data)->Mix(out, int32_t(frames), rate);
      },
      &player);
  ASSERT_EQ(front.Start(), kOk);
  // The rate is taken from the renderer after Start has opened the device, and set before a voice
  // is added.
  player.SetOutputRate(front.Renderer()->SampleRate());
  int32_t finished = 0;
  FileVoice* voice = player.AddVoice(sine.c_str(), 0, false, [&] { finished++; });
  ASSERT_NE(voice, nullptr);
  // 1 s of the file is 48,000 output frames; a little more is pumped.
  for (int i = 0; i < 110 && finished == 0; i++) {
    front.Renderer()->PumpOffline(1);
    // The loop runs faster than real time, so it waits here for the file reads to catch up before
    // the next block.
    player.WaitForRefills();
  }
  front.Stop();
  EXPECT_EQ(finished, 1);
  voice->Release();
  const std::vector<int16_t> samples = ReadWavSamples(wav);
  ASSERT_GT(samples.size(), 2u * 40000);
  double sum = 0;
  // The 44,000 frames summed leave out both ends, where the voice starts and stops.
  for (size_t k = 2000; k < 46000; k++) sum += double(samples[2 * k]) * samples[2 * k];
  const double rms = std::sqrt(sum / 44000) / 32768.0;
  // 16384 of 32768 is amplitude 0.5, an RMS of 0.354 or about -9.03 dB.
  EXPECT_NEAR(20 * std::log10(rms), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.1);
}

TEST_F(AudioFrontEndTest, ADeviceThatDoesNotOpenShowsAnAudioError) {
  settings_.hostapi = "Offline";
  // The parent folders do not exist, so the WAV file cannot be created.
  settings_.audiodevice = (folder_ / "no/such/folder/out.wav").c_str();
  AudioFrontEnd front(&settings_);
  EXPECT_EQ(front.Start(), kError);
  EXPECT_FALSE(front.IsRunning());
  EXPECT_FALSE(front.HasPeakThread());
  bool found = false;
  for (const auto& box : gBoxes) {
    if (box.first != "Audio error") continue;
    found = true;
    EXPECT_EQ(box.second.rfind("Could not set 'Offline' audio device '", 0), 0u) << box.second;
    EXPECT_NE(box.second.find("Please select a working device.\n"), std::string::npos);
  }
  EXPECT_TRUE(found);
}

TEST_F(AudioFrontEndTest, StartsFromTwoThreadsOpenTheDeviceOnce) {
  const std::string wav = folder_ / "two.wav";
  settings_.hostapi = "Offline";
  settings_.audiodevice = wav.c_str();
  AudioFrontEnd front(&settings_);
  std::thread a([&] { EXPECT_EQ(front.Start(), kOk); });
  std::thread b([&] {
    EXPECT_EQ(front.Start(), kOk);
    // Toggles the tone while the other thread may still be in Start. The last pass, i = 49, leaves
    // it off.
    for (int i = 0; i < 50; i++) front.SetTestTone(i % 2 == 0);
  });
  a.join();
  b.join();
  EXPECT_TRUE(front.IsRunning());
  EXPECT_TRUE(front.HasPeakThread());
  // Pumping and handing over peaks run at once, as both touch the renderer's peaks.
  std::thread pump([&] { front.Renderer()->PumpOffline(4); });
  std::thread stop([&] { front.HandOverPeaks(); });
  pump.join();
  stop.join();
  front.Stop();
  EXPECT_FALSE(front.IsRunning());
  EXPECT_EQ(front.LoadSoundfont(nullptr), -1);  // no soundfont set
}

// The global instrument database, restored afterwards.
class GmSoundfontTest : public AudioFrontEndTest {
 protected:
  void SetUp() override {
    AudioFrontEndTest::SetUp();
    previous_database_ = GlobalInstrumentDatabase;
    database_ = std::make_unique<InstrumentDatabase>((folder_ / "Instruments").c_str());
    GlobalInstrumentDatabase = database_.get();
  }
  void TearDown() override {
    // The global pointer goes back before the fixture destroys database_, so it never points at a
    // dead database.
    GlobalInstrumentDatabase = previous_database_;
    AudioFrontEndTest::TearDown();
  }
  std::unique_ptr<InstrumentDatabase> database_;
  InstrumentDatabase* previous_database_ = nullptr;
};

TEST_F(GmSoundfontTest, ListsThePresetsAndKeepsTheDatabaseWhenTheSameFileComesAgain) {
  const std::string gm = folder_ / "gm.sf2";
  ASSERT_TRUE(audiotest::WriteSineSoundfont(gm, {{"Grand Piano", 0, 0}, {"Strings", 0, 48}}));
  // An earlier record, there to show that loading a soundfont clears the database.
  database_->LoadText("name=\"Old\"; kind=MIDI; program=1;\r\n", "old.mvINST", 0);
  settings_.gm_soundfont = gm.c_str();
  AudioFrontEnd front(&settings_);
  const std::string data = folder_ / "data";
  ASSERT_EQ(front.LoadSoundfont(data.c_str()), kOk);
  // Emptied first: only the soundfont's presets, in a set named by its file.
  ASSERT_EQ(database_->CountRecords(), 2);
  EXPECT_NE(database_->FindPreset("gm.sf2", "Grand Piano"), nullptr);
  Instrument* strings = database_->FindPreset("gm.sf2", "Strings");
  ASSERT_NE(strings, nullptr);
  EXPECT_EQ(strings->program, 48);
  EXPECT_EQ(database_->FindPreset(nullptr, "Old"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "data/gm.sf2.mvINST"));

  // Emptied by hand as a marker: a second real load would bring the count back to 2.
  database_->MakeEmpty();
  EXPECT_EQ(front.LoadSoundfont(data.c_str()), kOk);
  EXPECT_EQ(database_->CountRecords(), 0);  // untouched

  settings_.gm_soundfont = (folder_ / "missing.sf2").c_str();
  EXPECT_EQ(front.LoadSoundfont(data.c_str()), AudioFrontEnd::kSoundfontNotLoaded);
  front.ReleaseSoundfont();
}

TEST_F(GmSoundfontTest, ASoundfontWithoutPresetsLeavesItsListInTheDataFolder) {
  const std::string empty = folder_ / "empty.sf2";
  ASSERT_TRUE(audiotest::WriteSineSoundfont(empty, {}));
  settings_.gm_soundfont = empty.c_str();
  AudioFrontEnd front(&settings_);
  const std::string data = folder_ / "data";
  // Made beforehand so that the list file has a folder to go into.
  std::filesystem::create_directories(data);
  const status_t result = front.LoadSoundfont(data.c_str());
  ASSERT_EQ(result, AudioFrontEnd::kSoundfontNoPresets);
  EXPECT_EQ(database_->CountRecords(), 0);
  const std::string list = ReadText(folder_ / "data/empty.sf2.mvINST");
  EXPECT_EQ(list.rfind("#Instruments generated from soundfont:", 0), 0u) << list;
  front.ReleaseSoundfont();
}

}  // namespace
