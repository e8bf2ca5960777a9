/*
 * Drives the ASIO host, and the audio renderer above it, with an in-process driver in place of a
 * real one. A test sets gConfig, registers the driver, has the host read its list and load an
 * entry, then looks at the driver through gLast. Calling the callbacks that the driver was given
 * plays the hardware's part: samples go from its buffers through the host to Callback, which notes
 * them in gSeen, and back. The host's state is static and outlives a test, so the fixture resets
 * it before and after each one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/AudioTestFiles.h"
#include "audio/devices/detail/AsioHost.h"
#include "audio/engine/AudioAlert.h"
#include "audio/engine/AudioRenderer.h"
#include "framework/app/PLooper.h"

namespace {

// The settings a driver reports. FakeDriver copies gConfig when it is constructed, so a test must
// change gConfig before the load; later changes don't reach a driver already made.
struct FakeConfig {
  int32_t inputs = 2;
  int32_t outputs = 4;
  int32_t minimum = 64, maximum = 2048, preferred = 256, granularity = 64;
  double rate = 44100;
  int32_t type = kAsioInt24Lsb;
  bool init_ok = true;
};

class FakeDriver;
FakeConfig gConfig;
// The driver constructed last, not owned. Its destructor sets this to null, so a test may read it
// only while the driver is loaded.
FakeDriver* gLast = nullptr;

// An in-process driver: buffers of the asked size, calls counted.
class FakeDriver : public AsioDriver {
 public:
  FakeDriver() : config(gConfig) { gLast = this; }
  ~FakeDriver() override {
    // Destroying an older driver after a newer one was made must not clear the newer one's
    // pointer.
    if (gLast == this) gLast = nullptr;
  }
  bool Init(void*) override { return config.init_ok; }
  int32_t Start() override {
    starts++;
    return 0;
  }
  int32_t Stop() override {
    stops++;
    return 0;
  }
  int32_t GetChannels(int32_t* inputs, int32_t* outputs) override {
    *inputs = config.inputs;
    *outputs = config.outputs;
    return 0;
  }
  int32_t GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                        int32_t* granularity) override {
    *minimum = config.minimum;
    *maximum = config.maximum;
    *preferred = config.preferred;
    *granularity = config.granularity;
    return 0;
  }
  int32_t GetSampleRate(double* rate) override {
    *rate = config.rate;
    return 0;
  }
  int32_t SetSampleRate(double rate) override {
    // Changes this driver's copy alone; gConfig keeps its rate for the next driver.
    config.rate = rate;
    return 0;
  }
  int32_t GetSamplePosition(int64_t* position, int64_t* stamp) override { return 0; }
  int32_t GetChannelInfo(AsioChannelInfo* info) override {
    info->type = config.type;
    snprintf(info->name, sizeof(info->name), "%s %d", info->is_input ? "In" : "Out",
             info->channel + 1);
    return 0;
  }
  int32_t CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t size,
                        const AsioCallbacks* callbacks) override {
    creates++;
    created_size = size;
    // Two buffers per channel in one flat list: half h of entry k is at k * 2 + h, so halves[3] is
    // half 1 of entry 1. The list gets its full size before the loop, so the pointers handed out
    // below stay valid until the buffers are made again or disposed of.
    halves.assign(size_t(count) * 2, {});
    channels.clear();
    for (int32_t k = 0; k < count; k++) {
      channels.push_back(infos[k].channel + (infos[k].is_input ? 0 : 100));
      for (int half = 0; half < 2; half++) {
        auto& bytes = halves[size_t(k) * 2 + half];
        // With 24-bit samples and 256 frames this is 256 * 3 = 768 bytes, zeroed.
        bytes.assign(size_t(size) * size_t(AsioHost::SampleWidth(config.type)), 0);
        infos[k].buffers[half] = bytes.data();
      }
    }
    // The pointer is kept, not a copy of the table; tests call through it as a driver would.
    this->callbacks = callbacks;
    return 0;
  }
  int32_t DisposeBuffers() override {
    halves.clear();
    return 0;
  }
  // A recognisable value, which the loading test expects back from the kControlPanel command.
  int32_t ControlPanel() override { return 7; }
  int32_t OutputReady() override { return 0; }

  FakeConfig config;
  int starts = 0, stops = 0, creates = 0;
  int32_t created_size = 0;
  std::vector<std::vector<uint8_t>> halves;
  std::vector<int32_t> channels;  // outputs as 100 + n
  const AsioCallbacks* callbacks = nullptr;
};

// What the latest callback was given, and how many calls there were since SetUp.
struct Seen {
  int calls = 0;
  int32_t inputs = 0, outputs = 0, frames = 0, position = 0;
  float first_input = 0;
};
Seen gSeen;

int32_t Callback(float** inputs, float** outputs, int32_t input_count, int32_t output_count,
                 int32_t frames, int32_t position) {
  gSeen.calls++;
  gSeen.inputs = input_count;
  gSeen.outputs = output_count;
  gSeen.frames = frames;
  gSeen.position = position;
  // With no input channel selected there is no inputs[0] to read.
  gSeen.first_input = input_count > 0 ? inputs[0][0] : 0;
  // A constant the buffer switch test can find again, converted, in the driver's output buffers.
  for (int32_t k = 0; k < output_count; k++)
    for (int32_t i = 0; i < frames; i++) outputs[k][i] = 0.5f;
  return 0;
}

class AsioHostTest : public testing::Test {
 protected:
  void SetUp() override {
    // Silences alerts, since several tests provoke failures; TearDown puts the previous handler
    // back.
    previous_alerts_ = SetAudioAlertHandler([](const char*, const char*) {});
    folder_ = audiotest::MakeTempFolder("asio");
    server_ = folder_ + "/driver.so";
    // The file only has to exist for the driver to be listed; the driver itself comes from the
    // registered factory.
    std::ofstream(server_) << "x";
    gConfig = FakeConfig{};
    gSeen = Seen{};
    Reset();
  }
  void TearDown() override {
    Reset();
    audiotest::RemoveFolder(folder_);
    SetAudioAlertHandler(previous_alerts_);
  }
  static void Reset() {
    AsioHost::Command(AsioHost::kFreeList, 0, nullptr);
    AsioDriverList::ClearRegistrations();
    AsioHost::Command(AsioHost::kForgetFormat, 0, nullptr);
    AsioHost::Command(AsioHost::kSelectChannels, 0, nullptr);
    AsioHost::Command(AsioHost::kInstall, 0, nullptr);
    // Freed once more after kInstall, so that no list read while the registrations were empty
    // hides the drivers a test registers next.
    AsioHost::Command(AsioHost::kFreeList, 0, nullptr);
  }
  void RegisterFake(const std::string& name = "Fake Driver") {
    AsioDriverList::Register(
        {name, "fake", server_, [] { return std::unique_ptr<AsioDriver>(new FakeDriver()); }});
  }
  // Reads the list and installs the test callback and looper.
  void Install(PLooper* looper = nullptr) {
    // A list read earlier would lack drivers registered since, so it is dropped first.
    AsioHost::Command(AsioHost::kFreeList, 0, nullptr);
    AsioHost::Command(AsioHost::kInstall, reinterpret_cast<uint64_t>(&Callback), looper);
  }
  // Command takes the output channel mask in its pointer argument: the value itself, not an
  // address.
  static void* Mask(uint32_t mask) { return reinterpret_cast<void*>(uintptr_t(mask)); }

  AudioAlertHandler previous_alerts_ = nullptr;
  std::string folder_, server_;
};

TEST_F(AsioHostTest, ListsDriversWhoseServerFileExists) {
  AsioDriverList::Register({"Gone", "gone", folder_ + "/missing.so",
                            [] { return std::unique_ptr<AsioDriver>(new FakeDriver()); }});
  RegisterFake(std::string(200, 'n'));
  AsioDriverList::Register(
      {"", "keyname", server_, [] { return std::unique_ptr<AsioDriver>(new FakeDriver()); }});
  Install();
  // Three are registered, but the one whose file is missing gets no number, so the others are 0
  // and 1.
  ASSERT_EQ(AsioHost::Command(AsioHost::kCountDrivers, 0, nullptr), 2);
  char name[AsioHost::kNameSize];
  EXPECT_EQ(AsioHost::Command(AsioHost::kDriverName, 0, name), 0);
  // 124 characters and three dots make 127, which with the ending zero fill 128 bytes.
  EXPECT_EQ(std::string(name), std::string(124, 'n') + "...");
  AsioHost::Command(AsioHost::kDriverName, 1, name);
  EXPECT_STREQ(name, "keyname");  // no description: the key's name
  // Even when refused, the call writes a text into the buffer.
  EXPECT_EQ(AsioHost::Command(AsioHost::kDriverName, 2, name), -1);
  EXPECT_STREQ(name, "Out Of Range");
}

TEST_F(AsioHostTest, LoadingSelectsBuffersWithinTheDriversChannels) {
  RegisterFake();
  Install();
  gConfig.preferred = 0;
  // Asks for input 0 and outputs 8 and 9, which a driver with 4 outputs doesn't have.
  AsioHost::Command(AsioHost::kSelectChannels, 1, Mask(3u << 8));
  ASSERT_EQ(AsioHost::Command(AsioHost::kLoad, 0, nullptr), 0);
  ASSERT_NE(gLast, nullptr);
  EXPECT_EQ(AsioHost::OutputMask(), 3u << 2);  // the last complete pair of 4 outputs
  // Inputs come before outputs: input 0, then outputs 2 and 3 in the fake's 100 + n form.
  EXPECT_EQ(gLast->channels, (std::vector<int32_t>{0, 102, 103}));
  // A size of 0 asks for the current size and changes nothing.
  EXPECT_EQ(AsioHost::Command(AsioHost::kBufferSize, 0, nullptr), 512);  // preferred 0
  EXPECT_EQ(gLast->created_size, 512);
  int32_t inputs = -1, outputs = -1;
  EXPECT_EQ(
      AsioHost::Command(AsioHost::kChannelCounts, reinterpret_cast<uint64_t>(&inputs), &outputs),
      0);
  EXPECT_EQ(inputs, 2);
  EXPECT_EQ(outputs, 4);
  char name[32];
  // Channel numbers start at 0, while the fake's names start at 1.
  AsioHost::Command(AsioHost::kOutputChannelName, 3, name);
  EXPECT_STREQ(name, "Out 4");
  EXPECT_EQ(AsioHost::Command(AsioHost::kControlPanel, 0, nullptr), 7);
  AsioHost::Command(AsioHost::kUnload, 0, nullptr);
  EXPECT_FALSE(AsioHost::IsLoaded());
  EXPECT_EQ(
      AsioHost::Command(AsioHost::kChannelCounts, reinterpret_cast<uint64_t>(&inputs), &outputs),
      -1);
  // A failed query overwrites the 2 from before with 0.
  EXPECT_EQ(inputs, 0);
}

TEST_F(AsioHostTest, Refusals) {
  RegisterFake();
  Install();
  // More channels than float buffers.
  EXPECT_EQ(AsioHost::Command(AsioHost::kSelectChannels, 0, Mask(0x1FF)), -1);
  // 0x1FF has nine bits set; the limit holds for inputs as well as outputs.
  EXPECT_EQ(AsioHost::Command(AsioHost::kSelectChannels, 0x1FF, Mask(3)), -1);
  // The refused selections leave the empty mask set by Reset.
  EXPECT_EQ(AsioHost::OutputMask(), 0u);
  // A driver without a stereo output pair.
  gConfig.outputs = 1;
  AsioHost::Command(AsioHost::kSelectChannels, 0, Mask(3));
  EXPECT_EQ(AsioHost::Command(AsioHost::kLoad, 0, nullptr), -1);
  EXPECT_FALSE(AsioHost::IsLoaded());
  // A driver whose init fails; a number beyond the list.
  gConfig = FakeConfig{};
  // The other settings are back at their defaults, so the failed init is the sole reason for the
  // refusal.
  gConfig.init_ok = false;
  EXPECT_EQ(AsioHost::Command(AsioHost::kLoad, 0, nullptr), -1);
  EXPECT_EQ(AsioHost::Command(AsioHost::kLoad, 5, nullptr), -1);
}

TEST_F(AsioHostTest, ConversionsBothWays) {
  struct Case {
    int32_t type;
    std::vector<uint8_t> bytes;  // one sample, little-endian
    float value;
    // Differs from bytes because the two directions scale differently: reading divides by 32768,
    // writing multiplies by 32767 and drops the fraction. So 0x4000 reads as 0.5, and 0.5 * 32767
    // = 16383.5 is written as 0x3FFF; -1.0 becomes -32767, or 0x8001. The last two types read as 0
    // and are written as zero bytes.
    std::vector<uint8_t> back;  // value converted back
  };
  const Case cases[] = {
      {kAsioInt16Lsb, {0x00, 0x40}, 0.5f, {0xFF, 0x3F}},
      {kAsioInt16Lsb, {0x00, 0x80}, -1.0f, {0x01, 0x80}},
      {kAsioInt24Lsb, {0x00, 0x00, 0x40}, 0.5f, {0xFF, 0xFF, 0x3F}},
      {kAsioInt24Lsb, {0x00, 0x00, 0xC0}, -0.5f, {0x01, 0x00, 0xC0}},
      {kAsioInt32Lsb, {0x00, 0x00, 0x00, 0x40}, 0.5f, {0xFF, 0xFF, 0xFF, 0x3F}},
      {kAsioFloat32Lsb, {0x00, 0x00, 0x00, 0x3F}, 0.5f, {0x00, 0x00, 0x00, 0x3F}},
      {kAsioInt16Msb, {0x12, 0x34}, 0.0f, {0x00, 0x00}},
      {kAsioFloat64Lsb, {1, 2, 3, 4, 5, 6, 7, 8}, 0.0f, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // No case expects 9, so a conversion that leaves the value unwritten shows up, also for the
    // types that read as silence.
    float value = 9;
    AsioHost::ToFloat(c.type, c.bytes.data(), &value, 1);
    EXPECT_EQ(value, c.value) << c.type;
    // The fill also tells zeros that were written from bytes left alone.
    std::vector<uint8_t> back(c.back.size() + 1, 0xEE);  // one guard byte
    AsioHost::FromFloat(c.type, &value, back.data(), 1);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end() - 1), c.back) << c.type;
    EXPECT_EQ(back.back(), 0xEE) << c.type;
  }
  float loud = 3.0f;  // beyond full scale: clamped, not wrapped
  int16_t out = 0;
  // 3.0 * 32767 is 98301, whose low 16 bits would give 32765.
  AsioHost::FromFloat(kAsioInt16Lsb, &loud, &out, 1);
  EXPECT_EQ(out, 32767);
}

TEST_F(AsioHostTest, BufferSwitchConvertsAroundTheCallbackWhileProcessing) {
  RegisterFake();
  Install();
  // One input and outputs 0 and 1, so the driver's entries are 0 for the input, then 1 and 2 for
  // the outputs.
  AsioHost::Command(AsioHost::kSelectChannels, 1, Mask(3));
  ASSERT_EQ(AsioHost::Command(AsioHost::kLoad, 0, nullptr), 0);
  FakeDriver* driver = gLast;
  ASSERT_NE(driver, nullptr);
  // Input channel 0, half 1: first sample 0x400000.
  driver->halves[1][2] = 0x40;
  driver->callbacks->buffer_switch(1, true);
  EXPECT_EQ(gSeen.calls, 0);  // not processing yet
  AsioHost::Command(AsioHost::kStartProcessing, 0, nullptr);
  driver->callbacks->buffer_switch(1, true);
  ASSERT_EQ(gSeen.calls, 1);
  EXPECT_EQ(gSeen.inputs, 1);
  EXPECT_EQ(gSeen.outputs, 2);
  EXPECT_EQ(gSeen.frames, 256);
  // The position starts one buffer below zero and moves on by a buffer per processed switch: -256,
  // then 0, with 256 reached after the second.
  EXPECT_EQ(gSeen.position, -256);
  // The byte set above is the sample's highest: 0x400000 / 0x800000 = 0.5.
  EXPECT_EQ(gSeen.first_input, 0.5f);
  // Output channel 0 (info 1), half 1, last sample: 0.5 as 24 bits.
  const auto& out = driver->halves[3];
  // 0.5 * 8388607 without its fraction is 0x3FFFFF, and the highest byte comes last.
  EXPECT_EQ(out[out.size() - 1], 0x3F);
  EXPECT_EQ(driver->halves[2][0], 0);  // the other half untouched
  driver->callbacks->buffer_switch_time_info(0, true);
  EXPECT_EQ(gSeen.position, 0);
  EXPECT_EQ(AsioHost::SamplePosition(), 256);

  // A new size with buffers made: they are made again before any switch.
  AsioHost::Command(AsioHost::kBufferSize, 1024, nullptr);
  // The load made them the first time. Making them again replaces the contents of halves, so the
  // reference out must not be used from here on.
  EXPECT_EQ(driver->creates, 2);
  EXPECT_EQ(AsioHost::BufferFrames(), 1024);
  driver->callbacks->buffer_switch(0, true);
  EXPECT_EQ(gSeen.frames, 1024);
  // Half 1, the time info switch and this one; the switch before kStartProcessing isn't counted.
  EXPECT_EQ(gSeen.calls, 3);  // still processing
}

TEST_F(AsioHostTest, DriverNotificationsBecomeMessages) {
  RegisterFake();
  PLooper looper("asio test");
  Install(&looper);
  AsioHost::Command(AsioHost::kSelectChannels, 0, Mask(3));
  ASSERT_EQ(AsioHost::Command(AsioHost::kLoad, 0, nullptr), 0);
  const AsioCallbacks* callbacks = gLast->callbacks;
  struct Case {
    // For kAsioSelectorSupported, value is the selector being asked about; posted is how many
    // messages the call adds to the looper.
    int32_t selector, value, answer, posted;
  };
  const Case cases[] = {
      {kAsioSelectorSupported, kAsioResetRequest, 1, 0},
      {kAsioSelectorSupported, 1, 0, 0},
      {kAsioSelectorSupported, 8, 0, 0},
      {kAsioEngineVersion, 0, 2, 0},
      {kAsioResetRequest, 0, 1, 1},
      {kAsioBufferSizeChange, 0, 1, 1},
      {kAsioResyncRequest, 0, 1, 0},
      {kAsioLatenciesChanged, 0, 1, 0},
      {kAsioSupportsTimeInfo, 0, 1, 0},
      {99, 0, 0, 0},
  };
  // Counted from here, so messages queued by the load don't matter. Nothing takes messages out, so
  // the count only grows.
  int32_t queued = looper.CountQueued();
  for (const Case& c : cases) {
    EXPECT_EQ(callbacks->message(c.selector, c.value, nullptr, nullptr), c.answer) << c.selector;
    queued += c.posted;
    EXPECT_EQ(looper.CountQueued(), queued) << c.selector;
  }
  callbacks->sample_rate_changed(96000);
  EXPECT_EQ(looper.CountQueued(), queued + 1);
  // Done while the looper still exists: it is a local, gone before TearDown calls Reset.
  AsioHost::Command(AsioHost::kFreeList, 0, nullptr);
}

TEST_F(AsioHostTest, RendererOffersAndOpensAsioOnlyWithADriver) {
  {
    AudioRenderer renderer;
    // Without a registered driver ASIO isn't offered, and opening it by name fails.
    EXPECT_EQ(renderer.InitAsio(nullptr), 0);
    EXPECT_EQ(renderer.CountHostApis(), 3);
    EXPECT_EQ(renderer.SetDevice("ASIO", "", 0, 0, 0, false, nullptr), kError);
  }
  RegisterFake();
  // The renderer above met an empty list; it is dropped so that the new driver is found.
  AsioHost::Command(AsioHost::kFreeList, 0, nullptr);
  struct Case {
    double driver_rate;
    int32_t preferred;
    // 0 leaves the choice to the renderer, which takes the driver's rate if usable and 48000 if
    // not.
    int32_t requested_rate;
    int32_t rate;
    int32_t frames;
  };
  const Case cases[] = {
      {44100, 256, 0, 44100, 256},   {0, 256, 0, 48000, 256},  // a driver rate of 0
      {250000, 256, 0, 48000, 256},                            // a driver rate above 192 kHz
      {44100, 20, 0, 44100, 480},                              // too small a buffer
      {44100, 20000, 0, 44100, 480},                           // too large a buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferred);
    gConfig.rate = c.driver_rate;
    gConfig.preferred = c.preferred;
    // Keeps a preferred size of 20000 within the driver's own maximum, so the fallback to 480
    // doesn't come from that limit.
    gConfig.maximum = 32768;
    AudioRenderer renderer;
    ASSERT_EQ(renderer.InitAsio(nullptr), 1);
    ASSERT_EQ(renderer.CountHostApis(), 4);
    // With a driver present ASIO goes in front, moving ALSA to number 1.
    EXPECT_STREQ(renderer.HostApiName(0), "ASIO");
    EXPECT_STREQ(renderer.HostApiName(1), "ALSA");
    EXPECT_EQ(renderer.FindHostApi("ASIO"), 0);
    PString chosen;
    // An empty device name selects the listed driver, whose name is returned in chosen.
    ASSERT_EQ(renderer.SetDevice("ASIO", "", c.requested_rate, 0, 0, true, &chosen), kOk);
    EXPECT_STREQ(chosen.Text(), "Fake Driver");
    EXPECT_TRUE(renderer.IsAsio());
    EXPECT_EQ(renderer.SampleRate(), c.rate);
    EXPECT_EQ(int32_t(renderer.BlockFrames()), c.frames);
    EXPECT_EQ(AsioHost::BufferFrames(), c.frames);  // buffers made with the size in use
    PString api, device;
    renderer.GetDeviceNames(&api, &device);
    EXPECT_STREQ(api.Text(), "ASIO");
    EXPECT_STREQ(device.Text(), "Fake Driver");
    EXPECT_EQ(renderer.SetDevice("ASIO", "Other", 0, 0, 0, false, nullptr), kError);
    EXPECT_EQ(renderer.AsioReset(0, 0), kOk);
    EXPECT_TRUE(AsioHost::IsLoaded());
    renderer.Close();
    // Closing the renderer also unloads the driver, so the next case constructs one with its own
    // settings.
    EXPECT_FALSE(AsioHost::IsLoaded());
  }
}

}  // namespace
