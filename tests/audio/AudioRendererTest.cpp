#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "audio/AudioTestFiles.h"
#include "audio/LoopbackSequencerClient.h"
#include "audio/devices/detail/MmeOutput.h"
#include "audio/devices/detail/WasapiHost.h"
#include "audio/engine/AudioAlert.h"
#include "audio/engine/AudioRenderer.h"
#include "audio/engine/AudioRingBuffer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/MidiOutput.h"
#include "audio/midi/RTSequencer.h"
#include "audio/synth/SoundfontHost.h"
#include "framework/app/Eventually.h"
#include "platform/ChildProcess.h"
#include "platform/alsa/AlsaPcm.h"

namespace {

// Captures the engine's warnings instead of showing message boxes.
struct Alerts {
  static std::vector<std::pair<std::string, std::string>>& Seen() {
    static std::vector<std::pair<std::string, std::string>> seen;
    return seen;
  }
  static void Capture(const char* caption, const char* text) {
    Seen().emplace_back(caption ? caption : "", text ? text : "");
  }
};

class AudioRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetAudioAlertHandler(&Alerts::Capture);
    Alerts::Seen().clear();
    folder_ = audiotest::MakeTempFolder("renderer");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    SetAudioAlertHandler(previous_);
    audiotest::RemoveFolder(folder_);
  }

  AudioAlertHandler previous_ = nullptr;
  std::string folder_;
};

TEST_F(AudioRendererTest, OpensByApiName) {
  struct Case {
    const char* api;
    const char* device;
    status_t result;
    int32_t code;
    const char* alert;  // null: no message
  };
  const Case cases[] = {
      {"Audio Disabled", "whatever", kOk, kApiDisabled, nullptr},
      {"None", "", kOk, kApiDisabled, nullptr},
      {"Bogus API", "x", kError, kApiDefault, nullptr},
      {"ASIO", "", kError, kApiDefault, nullptr},  // no ASIO drivers here
      {nullptr, "x", kError, kApiDefault, "SetDevice: host api is NULL"},
      {"ALSA", nullptr, kError, kApiDefault, "SetDevice: device name is NULL"},
  };
  for (const Case& c : cases) {
    AudioRenderer renderer;
    Alerts::Seen().clear();
    EXPECT_EQ(renderer.SetDevice(c.api, c.device, 44100, 20, 0, false, nullptr), c.result)
        << (c.api ? c.api : "null");
    EXPECT_EQ(renderer.ApiCode(), c.code) << (c.api ? c.api : "null");
    EXPECT_FALSE(renderer.IsOpen());
    if (c.alert) {
      ASSERT_EQ(Alerts::Seen().size(), 1u);
      EXPECT_EQ(Alerts::Seen()[0].first, "Audio Error");
      EXPECT_EQ(Alerts::Seen()[0].second, c.alert);
    } else {
      EXPECT_TRUE(Alerts::Seen().empty()) << c.api;
    }
    if (c.code == kApiDisabled) {
      EXPECT_EQ(renderer.SampleRate(), 48000);
      EXPECT_EQ(renderer.BlockFrames(), 480u);
      PString api, device;
      renderer.GetDeviceNames(&api, &device);
      EXPECT_EQ(api, "Audio Disabled");
      EXPECT_EQ(device, "Audio Disabled");
      EXPECT_EQ(renderer.Start(), kError);
    }
  }
  AudioRenderer fresh;
  PString api, device;
  fresh.GetDeviceNames(&api, &device);
  EXPECT_EQ(api, "Default API");
  EXPECT_EQ(device, "Default Device");
  fresh.SetDisabled(44100, 10);
  EXPECT_EQ(fresh.BlockFrames(), 440u);  // 441 to a multiple of 8
}

TEST_F(AudioRendererTest, ListsTheAlsaRolesAndReadsOlderNames) {
  AudioRenderer renderer;
  EXPECT_EQ(renderer.CountHostApis(), 3);
  EXPECT_STREQ(renderer.HostApiName(0), "ALSA");
  EXPECT_STREQ(renderer.HostApiName(1), "ALSA Shared");
  EXPECT_STREQ(renderer.HostApiName(2), "ALSA Exclusive");
  EXPECT_EQ(renderer.HostApiName(3), nullptr);
  EXPECT_EQ(renderer.HostApiName(-1), nullptr);
  EXPECT_TRUE(renderer.CanListDevices(2));
  EXPECT_FALSE(renderer.CanListDevices(3));
  ASSERT_GT(renderer.CountDevices(0), 0);
  EXPECT_EQ(renderer.FindHostApi("ALSA"), 0);
  EXPECT_EQ(renderer.FindHostApi("Windows MME"), 0);
  EXPECT_EQ(renderer.FindHostApi("WASAPI Shared Mode"), 1);
  EXPECT_EQ(renderer.FindHostApi("WASAPI Exclusive Mode"), 2);
  EXPECT_EQ(renderer.FindHostApi("alsa"), -1);  // exact names
  EXPECT_EQ(renderer.FindHostApi("ASIO"), -1);
  bool has_null = false;
  for (int32_t i = 0; i < renderer.CountDevices(1); i++)
    has_null |= strcmp(renderer.DeviceName(1, i), "null") == 0;
  EXPECT_TRUE(has_null);
}

TEST_F(AudioRendererTest, MasterGainIsKeptInRange) {
  AudioRenderer renderer;
  struct Case {
    float gain, stored;
  };
  const Case cases[] = {{0.0f, 0.0001f}, {3.0f, 2.0f}, {-1.0f, 0.0001f},
                        {1.0f, 1.0f},    {0.5f, 0.5f}, {NAN, 0.0001f}};
  for (const Case& c : cases) {
    renderer.SetMasterGain(c.gain);
    EXPECT_EQ(renderer.MasterGain(), c.stored) << c.gain;
  }
}

TEST_F(AudioRendererTest, MidiThruGoesThroughTheSequencerToTheOutput) {
  auto owned = std::make_unique<audiotest::LoopbackClient>(std::vector<std::string>{"Synth"});
  audiotest::LoopbackClient* client = owned.get();
  MidiOutput output(std::move(owned));
  ASSERT_EQ(output.Open("Synth"), kOk);
  PlaybackEngine engine;
  AudioRenderer renderer;
  renderer.AttachEngine(&engine);
  renderer.SetMidiOutput(&output);
  renderer.SetSamplePosition(48000);
  renderer.SendNoteOn(1, 60, 0);     // velocity 0 would be a note off: 1
  renderer.SendNoteOn(2, 200, 130);  // bit 7 set: 127
  renderer.SendNoteOff(3, 61, 0);
  renderer.SendControlChange(4, 300, -5);
  renderer.SendPitchBend(5, 0x2001);
  renderer.SendChannelPressure(6, 90);
  renderer.SendProgramAndBank(7, 129, 1, 2);
  // Scheduled at the device position, so due at once.
  engine.Sequencer()->DispatchDue();
  const std::vector<audiotest::Bytes> expected = {
      {0x91, 60, 1}, {0x92, 127, 127}, {0x83, 61, 1}, {0xB4, 127, 0}, {0xE5, 0x01, 0x40},
      {0xD6, 90},    {0xB7, 0, 1},     {0xB7, 32, 2}, {0xC7, 127},
  };
  EXPECT_EQ(client->Take(), expected);
  EXPECT_EQ(output.HeldMask(60), 1u << 1);
  EXPECT_EQ(engine.Sequencer()->HostPosition(), 48000);
  renderer.AttachEngine(nullptr);
  EXPECT_EQ(engine.Sequencer()->HostPosition(), 0);
}

TEST_F(AudioRendererTest, RenderThreadCatchesUpAFewBlocksThenJumps) {
  AudioRenderer renderer;  // no engine: the step only moves the position
  const int64_t B = 480, R = 96000;
  struct Case {
    int64_t device;
    int64_t start;
  };
  const Case cases[] = {
      {R + B, R + B},     {R + 2 * B, R + B},     {R + 3 * B, R + B},
      {R + 4 * B, R + B}, {R + 5 * B, R + 5 * B}, {R, R},
      {R + 7, R + 7},
  };
  for (const Case& c : cases) {
    renderer.SetPositions(c.device, R);
    renderer.RenderPendingBlock();
    EXPECT_EQ(renderer.RenderPosition(), c.start) << c.device - R;
  }
}

// Fills the ring with `frames` frames of value 0.25.
void Fill(AudioRenderer& renderer, int32_t frames) {
  std::vector<float> block(size_t(2 * frames), 0.25f);
  ASSERT_EQ(renderer.Ring()->Write(block.data(), frames), kOk);
}

TEST_F(AudioRendererTest, DriftCorrectionDropsABlockFromABacklog) {
  // Each row: frames stored before every call (kept there by refilling what
  // the call takes), which call drops a block, and the second threshold.
  struct Case {
    int32_t fill;
    bool asio;
    int drop_at;  // 0: never within 45 calls
  };
  const Case cases[] = {
      {4800, false, 3}, {9600, false, 3}, {1440, false, 21}, {4799, false, 21},
      {1439, false, 0}, {4800, true, 3},  {2400, true, 21},  {2399, true, 0},
  };
  for (const Case& c : cases) {
    AudioRenderer renderer;
    std::vector<int16_t> pcm(960);
    std::vector<float> left(480), right(480);
    float* outputs[2] = {left.data(), right.data()};
    Fill(renderer, c.fill);
    int first_drop = 0;
    for (int call = 1; call <= 45 && !first_drop; call++) {
      int32_t before = renderer.Ring()->FramesAvailable();
      if (c.asio)
        renderer.AsioBufferCallback(nullptr, outputs, 0, 2, 480, 0);
      else
        renderer.DeviceCallback(pcm.data(), 480);
      int32_t taken = before - renderer.Ring()->FramesAvailable();
      if (taken == 960) first_drop = call;
      Fill(renderer, taken);
    }
    EXPECT_EQ(first_drop, c.drop_at) << c.fill << (c.asio ? " float" : " 16-bit");
    EXPECT_EQ(renderer.UnderrunCount(), 0);
    EXPECT_GE(renderer.MaxFill(), c.fill);
  }
}

TEST_F(AudioRendererTest, UnderrunsAndMutingFillSilence) {
  AudioRenderer renderer;
  Fill(renderer, 100);
  std::vector<int16_t> pcm(960, 77);
  renderer.DeviceCallback(pcm.data(), 480);
  EXPECT_EQ(pcm[0], 8191);  // 0.25 x 32767
  EXPECT_EQ(pcm[199], 8191);
  EXPECT_EQ(pcm[200], 0);
  EXPECT_EQ(pcm[959], 0);
  EXPECT_EQ(renderer.UnderrunCount(), 1);
  EXPECT_EQ(renderer.UnderrunFrames(), 380);
  EXPECT_EQ(renderer.GetSamplePosition(), 480);

  renderer.SetMuted(true);
  Fill(renderer, 480);
  std::fill(pcm.begin(), pcm.end(), 77);
  renderer.DeviceCallback(pcm.data(), 480);
  for (int16_t v : pcm) ASSERT_EQ(v, 0);
  EXPECT_EQ(renderer.GetSamplePosition(), 480);  // the clock stands still
  EXPECT_EQ(renderer.Ring()->FramesAvailable(), 480);
  // The device's buffer size becomes the block size.
  renderer.SetMuted(false);
  std::vector<int16_t> small(2 * 256);
  renderer.DeviceCallback(small.data(), 256);
  EXPECT_EQ(renderer.BlockFrames(), 256u);
}

// The test's render callback: a 1 kHz sine at 0.5, from the block position.
void Sine(int64_t position, uint32_t frames, float* mix, void* data) {
  auto* first = static_cast<int64_t*>(data);
  if (*first < 0) *first = position;
  for (uint32_t i = 0; i < frames; i++) {
    float v = 0.5f * std::sin(float(2 * M_PI * 1000.0 * double(position + i) / 48000.0));
    mix[2 * i] += v;
    mix[2 * i + 1] += v;
  }
}

TEST_F(AudioRendererTest, OfflineSinePassesRingAndCallbackBitExactly) {
  PlaybackEngine engine;
  engine.SetSoundfontHost(nullptr);
  AudioRenderer renderer;
  renderer.AttachEngine(&engine);
  engine.SetRenderer(&renderer);
  std::string wav_path = folder_ + "/sine.wav";
  PString chosen;
  ASSERT_EQ(renderer.SetDevice("Offline", wav_path.c_str(), 48000, 10, 0, false, &chosen), kOk);
  EXPECT_EQ(renderer.ApiCode(), kApiOffline);
  EXPECT_EQ(renderer.BlockFrames(), 480u);
  int64_t first = -1;
  renderer.SetRenderCallback(&Sine, &first);
  ASSERT_EQ(renderer.Start(), kOk);
  EXPECT_EQ(renderer.PumpOffline(100), 48000);
  renderer.Stop();  // completes the file
  renderer.ClearRenderCallback();

  audiotest::Wav wav;
  ASSERT_TRUE(audiotest::ReadWav(wav_path, &wav));
  EXPECT_EQ(wav.rate, 48000);
  EXPECT_EQ(wav.channels, 2);
  ASSERT_EQ(wav.samples.size(), 96000u);
  ASSERT_EQ(first, 480);  // the first block renders at the advanced clock
  int mismatches = 0;
  for (int64_t k = 0; k < 48000; k++) {
    float v = 0.5f * std::sin(float(2 * M_PI * 1000.0 * double(first + k) / 48000.0));
    int16_t expected = int16_t(v * 32767.0f);
    mismatches += wav.samples[size_t(2 * k)] != expected;
    mismatches += wav.samples[size_t(2 * k + 1)] != expected;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(renderer.UnderrunCount(), 0);
  EXPECT_NEAR(audiotest::Rms(wav, 0, 48000), 0.5 / std::sqrt(2.0), 0.001);
}

TEST_F(AudioRendererTest, OfflineOpenFailsForAFileItCannotWrite) {
  AudioRenderer renderer;
  std::string bad = folder_ + "/no/such/folder/out.wav";
  EXPECT_EQ(renderer.SetDevice("Offline", bad.c_str(), 48000, 10, 0, false, nullptr), kError);
  ASSERT_EQ(Alerts::Seen().size(), 1u);
  EXPECT_EQ(Alerts::Seen()[0].second, "Failed to initialize '" + bad + "'");
  EXPECT_FALSE(renderer.IsOpen());
  EXPECT_EQ(renderer.PumpOffline(1), -1);
}

TEST_F(AudioRendererTest, PeriodDrivenRoleOpensTheNullDevice) {
  struct Case {
    int32_t rate, milliseconds;
    uint32_t frames;
  };
  const Case cases[] = {{48000, 20, 1024}, {48000, 3, 2560}, {44100, 10, 512}, {0, 20, 1024}};
  for (const Case& c : cases) {
    PlaybackEngine engine;
    engine.SetSoundfontHost(nullptr);
    AudioRenderer renderer;
    renderer.AttachEngine(&engine);
    engine.SetRenderer(&renderer);
    PString chosen;
    ASSERT_EQ(renderer.SetDevice("ALSA", "null", c.rate, c.milliseconds, 0, false, &chosen), kOk)
        << c.rate << " " << c.milliseconds;
    EXPECT_EQ(renderer.ApiCode(), kApiAlsa);
    EXPECT_TRUE(renderer.IsOpen());
    EXPECT_EQ(chosen, "null");
    EXPECT_EQ(renderer.SampleRate(), c.rate ? c.rate : 48000);
    EXPECT_EQ(renderer.BlockFrames(), c.frames);
    ASSERT_EQ(renderer.Start(), kOk);
    // The output thread drains the device: the clock moves.
    EXPECT_TRUE(Eventually([&] { return renderer.GetSamplePosition() > 8 * int64_t(c.frames); }));
    PString api, device;
    renderer.GetDeviceNames(&api, &device);
    EXPECT_EQ(api, "ALSA");
    EXPECT_EQ(device, "null");
    renderer.Stop();
    EXPECT_FALSE(renderer.IsRunning());
    EXPECT_TRUE(renderer.IsOpen());
    renderer.Shutdown();
  }
  EXPECT_TRUE(Alerts::Seen().empty());
}

TEST_F(AudioRendererTest, PeriodDrivenRoleReportsAnUnknownDevice) {
  AudioRenderer renderer;
  PString chosen("old");
  EXPECT_EQ(renderer.SetDevice("Windows MME", "no such device", 44100, 20, 0, false, &chosen),
            kError);
  EXPECT_EQ(chosen, "");
  ASSERT_EQ(Alerts::Seen().size(), 1u);
  EXPECT_EQ(Alerts::Seen()[0].first, "ALSA Error");
  EXPECT_EQ(Alerts::Seen()[0].second, "Failed to initialize 'no such device'");
  EXPECT_FALSE(renderer.IsOpen());
  EXPECT_EQ(renderer.SampleRate(), 44100);
  EXPECT_EQ(renderer.BlockFrames(), 0u);
}

TEST_F(AudioRendererTest, PeriodBuffersAreLimitedToWhatABlockHolds) {
  EXPECT_EQ(MmeOutput::FramesFor(48000, 20), 1024u);
  EXPECT_EQ(MmeOutput::FramesFor(48000, 3), 2560u);
  EXPECT_EQ(MmeOutput::FramesFor(192000, 1000), 192000u);
  MmeOutput output(16);
  // Counted on the output thread, which goes on running while it is read.
  std::atomic<int> calls{0};
  auto count = [](void* data, void* buffer, int32_t frames) {
    ++*static_cast<std::atomic<int>*>(data);
    std::memset(buffer, 0, size_t(frames) * 4);
  };
  ASSERT_EQ(output.Open("null", 192000, 1000, count, &calls, 3), kOk);
  EXPECT_TRUE(output.WasClamped());
  EXPECT_LE(output.FramesPerBuffer(), MmeOutput::kMaximumFramesPerBuffer);
  EXPECT_GE(calls, 4);  // every buffer pre-filled, and the next one
  output.Close();
  EXPECT_FALSE(output.IsOpen());
}

TEST_F(AudioRendererTest, SharedAndExclusiveRolesOpenTheNullDevice) {
  struct Case {
    const char* api;
    int32_t code;
    const char* name;
  };
  const Case cases[] = {{"ALSA Shared", kApiAlsaShared, "ALSA Shared"},
                        {"WASAPI Shared Mode", kApiAlsaShared, "ALSA Shared"},
                        {"ALSA Exclusive", kApiAlsaExclusive, "ALSA Exclusive"},
                        {"WASAPI Exclusive Mode", kApiAlsaExclusive, "ALSA Exclusive"}};
  for (const Case& c : cases) {
    PlaybackEngine engine;
    engine.SetSoundfontHost(nullptr);
    AudioRenderer renderer;
    renderer.AttachEngine(&engine);
    engine.SetRenderer(&renderer);
    ASSERT_EQ(renderer.SetDevice(c.api, "null", 48000, 10, 0, false, nullptr), kOk) << c.api;
    EXPECT_EQ(renderer.ApiCode(), c.code);
    EXPECT_EQ(renderer.SampleRate(), 48000);
    // Exclusive: one period per callback. Shared: whatever is free, which the
    // output thread may already have asked for.
    if (c.code == kApiAlsaExclusive)
      EXPECT_EQ(renderer.BlockFrames(), 480u);
    else
      EXPECT_GE(renderer.BlockFrames(), 480u);
    ASSERT_EQ(renderer.Start(), kOk);
    EXPECT_TRUE(Eventually([&] { return renderer.GetSamplePosition() > 4800; })) << c.api;
    PString api, device;
    renderer.GetDeviceNames(&api, &device);
    EXPECT_EQ(api, c.name);
    EXPECT_EQ(device, "null");
    renderer.Stop();
    renderer.Shutdown();
  }
  EXPECT_TRUE(Alerts::Seen().empty());
}

// A clip played into the engine: a quiet tone for `frames` frames, then
// nothing. Called on the render thread.
struct Clip {
  std::atomic<int64_t> left{0};
  static void Render(int64_t position, uint32_t frames, float* mix, void* data) {
    auto* clip = static_cast<Clip*>(data);
    const int64_t left = clip->left.load();
    const int64_t n = std::min<int64_t>(left, frames);
    for (int64_t i = 0; i < n; i++) {
      const float v = 0.1f * float(std::sin(double(position + i) * 0.06));
      mix[2 * i] += v;
      mix[2 * i + 1] += v;
    }
    clip->left.store(left - n);
  }
};

// What the process did while the device clock moved on by `frames`: the
// share of one core its threads used (the waiting test thread left out),
// the frames moved and the wall time it took. Pacing to real time is the
// behaviour under test, so the device's clock is the real one; the test
// waits on the position it reports, not for a fixed time.
struct Window {
  bool reached;
  double core_share;
  int64_t frames;
  double seconds;
};
Window Measure(AudioRenderer& renderer, int64_t frames) {
  auto cpu = [](clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  const double process_before = cpu(CLOCK_PROCESS_CPUTIME_ID);
  const double waiter_before = cpu(CLOCK_THREAD_CPUTIME_ID);
  const int64_t position_before = renderer.GetSamplePosition();
  const auto wall_before = std::chrono::steady_clock::now();
  const bool reached = Eventually(
      [&] { return renderer.GetSamplePosition() - position_before >= frames; }, kWaitLimitMs);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double used = (cpu(CLOCK_PROCESS_CPUTIME_ID) - process_before) -
                      (cpu(CLOCK_THREAD_CPUTIME_ID) - waiter_before);
  return {reached, used / wall, renderer.GetSamplePosition() - position_before, wall};
}

// Machines without sound hardware (containers, virtual machines, remote
// desktops) list only the null device, which takes every frame at once. The
// engine keeps running there, at a real device's pace: after a clip has
// ended, and after the preview has stopped, the process stays near idle and
// the device clock moves at the rate, not faster.
TEST_F(AudioRendererTest, TheNullDeviceIsPacedByTheClock) {
  const char* roles[] = {"ALSA", "ALSA Shared", "ALSA Exclusive"};
  for (const char* role : roles) {
    SCOPED_TRACE(role);
    PlaybackEngine engine;
    engine.SetSoundfontHost(nullptr);
    AudioRenderer renderer;
    renderer.AttachEngine(&engine);
    engine.SetRenderer(&renderer);
    ASSERT_EQ(renderer.SetDevice(role, "null", 48000, 20, 0, false, nullptr), kOk);
    Clip clip;
    clip.left.store(4800);
    renderer.SetRenderCallback(&Clip::Render, &clip);
    ASSERT_EQ(renderer.Start(), kOk);
    ASSERT_TRUE(Eventually([&] { return clip.left.load() == 0; }, kWaitLimitMs));
    // What a device that keeps time could take beyond the rate: its buffer
    // filled at once, and a little more. The stretch waited for is twice
    // that, so a clock that ran ahead cannot pass.
    const int64_t slack = 4 * 48000 / 10;
    for (const char* after : {"the clip ended", "the preview stopped"}) {
      const Window window = Measure(renderer, 2 * slack);
      EXPECT_TRUE(window.reached) << "after " << after << ": the engine keeps running";
      EXPECT_LT(window.core_share, 0.2) << "after " << after;
      EXPECT_LE(window.frames, int64_t(window.seconds * 48000) + slack) << "after " << after;
      renderer.ClearRenderCallback();
    }
    renderer.Stop();
    renderer.Shutdown();
  }
  EXPECT_TRUE(Alerts::Seen().empty());
}

TEST_F(AudioRendererTest, SharedRoleFailureIsReportedAndLeavesTheDeviceClosed) {
  struct Case {
    const char* api;
    int32_t code;
  };
  for (const Case& c :
       {Case{"ALSA Shared", kApiAlsaShared}, Case{"ALSA Exclusive", kApiAlsaExclusive}}) {
    Alerts::Seen().clear();
    AudioRenderer renderer;
    EXPECT_EQ(renderer.SetDevice(c.api, "no such device", 48000, 10, 0, false, nullptr), kError);
    ASSERT_EQ(Alerts::Seen().size(), 1u) << c.api;
    EXPECT_EQ(Alerts::Seen()[0].first, "ALSA Error");
    // The device is named, as the plain role names it.
    EXPECT_EQ(Alerts::Seen()[0].second,
              "Failed to initialize 'no such device': ALSA device initialization failed.\n")
        << c.api;
    EXPECT_FALSE(renderer.IsOpen());
    EXPECT_EQ(renderer.ApiCode(), c.code);
    EXPECT_EQ(renderer.BlockFrames(), 0u);
    EXPECT_EQ(renderer.SampleRate(), 48000);
  }
}

TEST(AlsaRoles, SharedRoleWrapsDevicesInPlugAndDmix) {
  struct Case {
    const char* listed;
    const char* opened;
  };
  const Case cases[] = {
      {"null", "plug:null"},
      {"default", "default"},
      {"plughw:CARD=PCH,DEV=0", "plughw:CARD=PCH,DEV=0"},
      {"hw:CARD=PCH,DEV=0", "plug:'dmix:CARD=PCH,DEV=0'"},
      {"sysdefault:CARD=PCH", "plug:'sysdefault:CARD=PCH'"},
      {"dmix:CARD=PCH,DEV=0", "plug:'dmix:CARD=PCH,DEV=0'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WasapiStream::SharedPcmName(c.listed), c.opened) << c.listed;
  // ALSA parses the wrapped form: the null device opens through it.
  platform::AlsaPcm pcm;
  EXPECT_EQ(pcm.Open("plug:'null'", false), 0);
}

TEST_F(AudioRendererTest, ExclusiveRoleRefusesALayoutItWouldHaveToConvert) {
  WasapiHost host;
  WasapiDeviceEntry entry;
  ASSERT_EQ(host.FindByName("null", &entry), kOk);
  // The shared role takes 16-bit stereo whatever the device: plug converts.
  WasapiStream shared(entry.id, true, &host);
  EXPECT_EQ(shared.PcmName(), "plug:null");
  EXPECT_EQ(shared.SetFormat(WasapiFormat{44100, 2, 16}), kOk);
  // The exclusive role with a device left in a 24-bit layout refuses rather
  // than letting the callback's 16-bit frames overrun it.
  WasapiStream exclusive(entry.id, false, &host);
  EXPECT_EQ(exclusive.PcmName(), "null");
  ASSERT_EQ(exclusive.SetFormat(WasapiFormat{48000, 2, 24}), kOk);
  EXPECT_EQ(exclusive.Initialize(), kError);
  EXPECT_EQ(exclusive.ErrorCode(), kStreamFailed);
  EXPECT_EQ(exclusive.GetBufferSize(), 0u);
  EXPECT_EQ(exclusive.SetFormat(WasapiFormat{48000, 3, 16}), kError);
}

}  // namespace
