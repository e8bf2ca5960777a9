/*
 * Connects the audio output back ends to the playback engine and its sequencer. SetDevice opens a
 * back end and publishes its rate and block size; an unmuted device callback then advances the
 * device position, wakes the render thread and copies frames out of a ring buffer, with silence
 * for what is missing. The render thread turns the new position into a block that the engine
 * renders into that ring. Offline output has no such handover and renders inside the callback. The
 * sequencer takes the device position as its clock, and the MIDI thru methods stamp their events
 * with it.
 */
#include "audio/engine/AudioRenderer.h"

#include <cmath>
#include <cstring>

#include "audio/devices/detail/AsioHost.h"
#include "audio/devices/detail/MmeOutput.h"
#include "audio/devices/detail/OfflineOutput.h"
#include "audio/devices/detail/WasapiHost.h"
#include "audio/engine/AudioAlert.h"
#include "audio/engine/AudioRingBuffer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/MidiOutput.h"
#include "audio/midi/RTSequencer.h"

namespace {

// The ASIO buffer callback carries no context pointer, so AsioBufferEntry finds its renderer here.
// The renderer constructed last is the current one.
std::atomic<AudioRenderer*> sCurrent{nullptr};

constexpr const char* kAudioCaption = "Audio Error";
constexpr const char* kAlsaCaption = "ALSA Error";

constexpr const char* kApiNames[] = {"ALSA", "ALSA Shared", "ALSA Exclusive"};
// Runs parallel to kApiNames: entry i of one belongs to entry i of the other. A new role also
// needs the literal counts of 3 and 4 in the lookups below changed.
constexpr int32_t kApiCodes[] = {kApiAlsa, kApiAlsaShared, kApiAlsaExclusive};

// Settings written on other systems name the host APIs differently; they
// mean the same roles here.
const char* CanonicalApiName(const char* name) {
  // Null passes through, because strcmp must not see it; FindHostApi tests for it after this call.
  if (!name) return name;
  if (strcmp(name, "Windows MME") == 0) return "ALSA";
  if (strcmp(name, "WASAPI Shared Mode") == 0) return "ALSA Shared";
  if (strcmp(name, "WASAPI Exclusive Mode") == 0) return "ALSA Exclusive";
  return name;
}

const char* StreamErrorText(int32_t error) {
  switch (error) {
    case kStreamExclusiveNotAllowed:
      return "Exclusive mode not allowed. Access to the device was refused.\n";
    case kStreamDeviceInUse:
      return "Exclusive mode not allowed. Device is already in use.\n";
    case kStreamBufferNotAligned:
      return "Audio buffer size is not aligned.\n";
    case kStreamBufferError:
      return "ALSA buffer error.\n";
    case kStreamBufferTooLarge:
      return "ALSA buffer too large error.\n";
    case kStreamBufferSizeError:
      return "ALSA buffer size error.\n";
    default:
      return "ALSA device initialization failed.\n";
  }
}

// Any value with bit 7 set becomes 127, otherwise the low seven bits are kept: 128 and -1 give
// 127, while 256 gives 0.
inline uint8_t Data7(int32_t value) {
  return (value & 0x80) ? 127 : uint8_t(value & 0x7F);
}

// Saturates at both ends, so 256 gives 127 and -1 gives 0, the reverse of what Data7 makes of
// them.
inline uint8_t Clamp7(int32_t value) {
  return value < 0 ? 0 : value > 127 ? 127 : uint8_t(value);
}

}  // namespace

AudioRenderer::AudioRenderer()
    : fMme(std::make_unique<MmeOutput>(16)),
      fWasapi(std::make_unique<WasapiHost>()),
      fOffline(std::make_unique<OfflineOutput>()),
      fRing(std::make_unique<AudioRingBuffer>(128000, 256000, 8)) {
  // The members are built before this body runs, so the thread finds them complete. It blocks on
  // the semaphore until an unmuted callback or Shutdown releases it.
  fRenderThread =
      std::make_unique<PThread>("AudioRenderer", &AudioRenderer::RenderThreadEntry, 120, this);
  fRenderThread->Resume();
  sCurrent.store(this);
}

AudioRenderer::~AudioRenderer() {
  // Runs first, so the back ends and the render thread have ended before the members they use go
  // away.
  Shutdown();
  AttachSequencer(nullptr);  // its clock and rate are ours
  AudioRenderer* self = this;
  // Clears the pointer only if it still names this renderer, so destroying an older one leaves a
  // newer one current. The exchange writes into its first argument on a mismatch, hence the local
  // copy.
  sCurrent.compare_exchange_strong(self, nullptr);
}

AudioRenderer* AudioRenderer::Current() {
  return sCurrent.load();
}

void AudioRenderer::AttachEngine(PlaybackEngine* engine) {
  fEngine = engine;
  AttachSequencer(engine ? engine->Sequencer() : nullptr);
}

// The sequencer is given the addresses of two members, so a replaced one has its sources cleared
// first. Attaching the same sequencer again just sets them once more.
void AudioRenderer::AttachSequencer(RTSequencer* sequencer) {
  if (fSequencer && fSequencer != sequencer) {
    fSequencer->SetClockSource(nullptr);
    fSequencer->SetSampleRateSource(nullptr);
  }
  fSequencer = sequencer;
  if (fSequencer) {
    fSequencer->SetClockSource(&fDevicePosition);
    fSequencer->SetSampleRateSource(&fSampleRate);
  }
}

// A positive driver count puts ASIO at API index 0 and moves the three ALSA roles up by one, so an
// index obtained before this call can mean another API afterwards.
int32_t AudioRenderer::InitAsio(void* window) {
  fAsioWindow = window;
  fAsioAvailable = false;
  AsioHost::Command(AsioHost::kInstall, reinterpret_cast<uint64_t>(&AsioBufferEntry), window);
  fAsioDriverCount = int32_t(AsioHost::Command(AsioHost::kCountDrivers, 0, nullptr));
  fAsioAvailable = fAsioDriverCount > 0;
  return fAsioDriverCount;
}

void AudioRenderer::ShowAsioControlPanel() {
  if (fAsioAvailable && fOpen.load() && IsAsio())
    AsioHost::Command(AsioHost::kControlPanel, 0, nullptr);
}

int32_t AudioRenderer::AsioBufferEntry(float** inputs, float** outputs, int32_t input_count,
                                       int32_t output_count, int32_t frames,
                                       int32_t sample_position) {
  AudioRenderer* renderer = Current();
  return renderer ? renderer->AsioBufferCallback(inputs, outputs, input_count, output_count, frames,
                                                 sample_position)
                  : 0;
}

// ---------------------------------------------------------------- API lists

int32_t AudioRenderer::ApiCodeAt(int32_t api) const {
  // With ASIO present, index 2 becomes 1 and yields ALSA Shared; without it, index 2 is ALSA
  // Exclusive. Out of range gives 0.
  if (fAsioAvailable) {
    if (api == 0) return kApiAsio;
    api--;
  }
  return api >= 0 && api < 3 ? kApiCodes[api] : 0;
}

int32_t AudioRenderer::CountHostApis() const {
  return fAsioAvailable ? 4 : 3;
}

const char* AudioRenderer::HostApiName(int32_t api) const {
  int32_t code = ApiCodeAt(api);
  if (code == kApiAsio) return "ASIO";
  for (int32_t i = 0; i < 3; i++)
    if (kApiCodes[i] == code) return kApiNames[i];
  return nullptr;
}

int32_t AudioRenderer::FindHostApi(const char* name) {
  name = CanonicalApiName(name);
  if (!name) return -1;
  for (int32_t api = 0; api < CountHostApis(); api++) {
    // An API without devices counts as not found even when its name matches, so the caller gets -1
    // for it.
    if (CountDevices(api) == 0) continue;
    if (strcmp(HostApiName(api), name) == 0) return api;
  }
  return -1;
}

int32_t AudioRenderer::CountDevices(int32_t api) {
  switch (ApiCodeAt(api)) {
    case kApiAsio:
      return int32_t(AsioHost::Command(AsioHost::kCountDrivers, 0, nullptr));
    case kApiAlsa:
      return MmeOutput::CountDevices();
    case kApiAlsaShared:
    case kApiAlsaExclusive:
      return fWasapi->CountDevices();
    default:
      return 0;
  }
}

// The ASIO and plain ALSA names come from a local array and a temporary, so they are kept in
// members. The returned pointer holds only until that member is assigned again, as the next call
// for the same API does.
const char* AudioRenderer::DeviceName(int32_t api, int32_t n) {
  switch (ApiCodeAt(api)) {
    case kApiAsio: {
      char name[AsioHost::kNameSize];
      AsioHost::Command(AsioHost::kDriverName, uint64_t(n), name);
      fAsioDeviceName = name;
      return fAsioDeviceName.Text();
    }
    case kApiAlsa:
      fMmeDeviceName = MmeOutput::DeviceName(n);
      return fMmeDeviceName.Text();
    case kApiAlsaShared:
    case kApiAlsaExclusive:
      return fWasapi->DeviceName(n);
    default:
      return nullptr;
  }
}

bool AudioRenderer::CanListDevices(int32_t api) const {
  return api >= 0 && api < CountHostApis();
}

// ---------------------------------------------------------------- opening

void AudioRenderer::StopDevice() {
  if (IsAsio() && fOpen.load()) {
    // Raised before the stop command, so that a buffer callback arriving in between returns
    // without touching the ring or the clock.
    fAsioPaused.store(true);
    AsioHost::Command(AsioHost::kStopProcessing, 0, nullptr);
    AsioHost::Command(AsioHost::kUnload, 0, nullptr);
    // Keeps a second StopDevice from sending the ASIO commands again. The other back ends are
    // closed below whichever API is active.
    fOpen.store(false);
  }
  fWasapi->Close();
  fMme->Reset();
  fMme->Close();
  fOffline->Close();
}

status_t AudioRenderer::SetDevice(const char* api, const char* device, int32_t sample_rate,
                                  int32_t milliseconds, int32_t asio_channel_pair, bool start,
                                  PString* chosen_device) {
  if (!api) {
    ShowAudioWarning(kAudioCaption, "SetDevice: host api is NULL");
    return kError;
  }
  if (!device) {
    ShowAudioWarning(kAudioCaption, "SetDevice: device name is NULL");
    return kError;
  }
  api = CanonicalApiName(api);

  if (strcmp(api, "None") == 0 || strcmp(api, "Audio Disabled") == 0) {
    // No device is opened here, yet the rate and block size get usable values: 480 frames at 48000
    // Hz are 10 ms.
    fBlockFrames.store(480);
    fSampleRate.store(48000);
    fApiCode.store(kApiDisabled);
    fOpen.store(false);
    return kOk;
  }

  if (strcmp(api, "ALSA") == 0) {
    // Only one back end plays at a time.
    StopDevice();
    status_t result = fMme->Open(device, sample_rate, milliseconds, &DeviceCallbackEntry, this, 3);
    // Written before the result is checked, so the caller learns the name on failure too. It can
    // differ from the request, since an empty name opens device 0.
    if (chosen_device) *chosen_device = fMme->Name();
    fMmeDeviceName = device;
    if (result != kOk) {
      PString text;
      text.SetTo("Failed to initialize '");
      text.AppendText(device);
      text.AppendText("'");
      ShowAudioWarning(kAlsaCaption, text.Text());
      fOpen.store(false);
      // After a failed open the requested rate stays visible, or 48000 if the device's own was
      // asked for. The block size of 0 keeps RenderPendingBlock from calling the engine.
      fSampleRate.store(sample_rate < 1 ? 48000 : sample_rate);
      fBlockFrames.store(0);
      return kError;
    }
    uint32_t rate = fMme->Rate();
    // A rate outside 1 to 384000 is replaced by 48000, and below a block outside 1 to 24000 by
    // 1200 frames, so later arithmetic has usable numbers.
    fSampleRate.store(rate >= 1 && rate <= 384000 ? int32_t(rate) : 48000);
    uint32_t frames = fMme->FramesPerBuffer();
    fBlockFrames.store(frames >= 1 && frames <= 24000 ? frames : 1200);
    fApiCode.store(kApiAlsa);
    fOpen.store(true);
    return kOk;
  }

  if (strcmp(api, "ALSA Shared") == 0 || strcmp(api, "ALSA Exclusive") == 0) {
    bool shared = strcmp(api, "ALSA Shared") == 0;
    int32_t code = shared ? kApiAlsaShared : kApiAlsaExclusive;
    StopDevice();
    int32_t error =
        fWasapi->Open(device, sample_rate, milliseconds, &DeviceCallbackEntry, this, shared);
    if (shared && chosen_device) *chosen_device = device;
    // Null when the host did not know the name; otherwise the stream exists even if it failed, and
    // its error code selects the warning text.
    WasapiStream* stream = fWasapi->Stream();
    // A stream that failed, or that has no buffer, is a failed open: the
    // caller is told and the device stays closed.
    if (!stream || error != 0 || stream->GetBufferSize() == 0) {
      // Named as the plain role names it, then why.
      PString text;
      text.SetTo("Failed to initialize '");
      text.AppendText(device);
      text.AppendText("': ");
      text.AppendText(StreamErrorText(stream ? error : kStreamFailed));
      ShowAudioWarning(kAlsaCaption, text.Text());
      fWasapi->Close();
      fApiCode.store(code);
      fOpen.store(false);
      fSampleRate.store(48000);
      fBlockFrames.store(0);
      return kError;
    }
    int32_t rate = stream->CurrentFormat()->sample_rate;
    fSampleRate.store(rate > 0 ? rate : 48000);
    fBlockFrames.store(stream->GetBufferSize());
    fWasapiDeviceName = device;
    fApiCode.store(code);
    fOpen.store(true);
    return kOk;
  }

  if (strcmp(api, "Offline") == 0) {
    StopDevice();
    int32_t rate = sample_rate > 0 ? sample_rate : 48000;
    // The product is taken in 64 bits before dividing. 44100 Hz and 10 ms give 441 frames; 192000
    // Hz and 200 ms give 38400, which is cut to 24000 below.
    int64_t frames = int64_t(rate) * (milliseconds > 0 ? milliseconds : 10) / 1000;
    if (frames < 1) frames = 1;
    if (frames > 24000) frames = 24000;
    if (fOffline->Open(device, rate, uint32_t(frames), &DeviceCallbackEntry, this) != kOk) {
      PString text;
      text.SetTo("Failed to initialize '");
      text.AppendText(device);
      text.AppendText("'");
      ShowAudioWarning(kAudioCaption, text.Text());
      fOpen.store(false);
      return kError;
    }
    if (chosen_device) *chosen_device = device;
    // For this API the device string is the path of the output file, and GetDeviceNames reports it
    // as the device.
    fOfflinePath = device;
    fSampleRate.store(rate);
    fBlockFrames.store(uint32_t(frames));
    fApiCode.store(kApiOffline);
    fOpen.store(true);
    return kOk;
  }

  if (strcmp(api, "ASIO") == 0)
    return OpenAsio(device, sample_rate, milliseconds, asio_channel_pair, start, chosen_device);

  // Unknown APIs: the caller reports.
  return kError;
}

// With a pointer argument kSampleRate reads the rate into it; with null it sets the rate from the
// integer argument. The result stays 0 if nothing is written.
float AudioRenderer::AsioRate() {
  float rate = 0;
  AsioHost::Command(AsioHost::kSampleRate, 0, &rate);
  return rate;
}

// Looks the driver up before StopDevice, so an unknown name leaves the present device running.
// Channels, rate and buffer size are requested before the driver is loaded, then rate and size are
// read back, because the values in force may differ from those asked for.
status_t AudioRenderer::OpenAsio(const char* device, int32_t sample_rate, int32_t milliseconds,
                                 int32_t asio_channel_pair, bool start, PString* chosen_device) {
  // Without a driver the API is not offered: the caller reports.
  if (!fAsioAvailable) return kError;
  int32_t count = int32_t(AsioHost::Command(AsioHost::kCountDrivers, 0, nullptr));
  char name[AsioHost::kNameSize] = {};
  int32_t chosen = -1;
  for (int32_t i = 0; i < count; i++) {
    AsioHost::Command(AsioHost::kDriverName, uint64_t(i), name);
    if (strcmp(name, device) == 0) {
      chosen = i;
      break;
    }
  }
  // Only an empty name falls back to the first driver, and only then is chosen_device written.
  if (chosen < 0 && device[0] == 0 && count > 0) {
    chosen = 0;
    AsioHost::Command(AsioHost::kDriverName, 0, name);
    if (chosen_device) *chosen_device = name;
  }
  if (chosen < 0) return kError;
  StopDevice();
  fAsioDeviceName = name;
  // Pair n selects bits 2n and 2n+1 of the channel mask: pair 2 gives 3 << 4, or 0x30. Keeping n
  // below 16 keeps the shift within 32 bits; anything else means pair 0.
  int32_t pair = asio_channel_pair >= 0 && asio_channel_pair < 16 ? asio_channel_pair : 0;
  AsioHost::Command(AsioHost::kSelectChannels, 0,
                    reinterpret_cast<void*>(uintptr_t(3u << (2 * pair))));
  fAsioDriverIndex = chosen;
  float rate = AsioRate();
  if (sample_rate > 0) {
    AsioHost::Command(AsioHost::kSampleRate, uint64_t(sample_rate), nullptr);
    rate = AsioRate();
  }
  fSampleRate.store(rate > 0 ? int32_t(rate) : 48000);
  // The length is not converted to frames here, as AsioReset does. A nonzero value requests the
  // frame count kept from an earlier open, while zero takes the size the host reports.
  if (milliseconds != 0) {
    if (fAsioBufferFrames >= 1 && fAsioBufferFrames <= 47999)
      AsioHost::Command(AsioHost::kBufferSize, uint64_t(fAsioBufferFrames), nullptr);
  } else {
    fBlockFrames.store(uint32_t(AsioHost::Command(AsioHost::kBufferSize, 0, nullptr)));
  }
  if (AsioHost::Command(AsioHost::kLoad, uint64_t(chosen), nullptr) < 0) {
    fApiCode.store(kApiAsio);
    fOpen.store(false);
    return kError;
  }
  rate = AsioRate();
  // Written as a negated comparison so that a NaN rate also counts as unusable and is replaced by
  // 48000.
  if (!(rate > 0) || rate > 192000) {
    AsioHost::Command(AsioHost::kSampleRate, 48000, nullptr);
    rate = AsioRate();
  }
  int32_t whole = rate < 1 ? 48000 : int32_t(rate);
  fSampleRate.store(whole);
  fAsioSampleRate = whole;
  int64_t frames = AsioHost::Command(AsioHost::kBufferSize, 0, nullptr);
  if (frames < 24 || frames > 12000) {
    // The host makes the driver's buffers again with this size.
    AsioHost::Command(AsioHost::kBufferSize, 480, nullptr);
    // Asked again instead of assuming 480, since the render block must match the size the host
    // really uses.
    frames = AsioHost::Command(AsioHost::kBufferSize, 0, nullptr);
  }
  fBlockFrames.store(uint32_t(frames));
  fAsioBufferFrames = int32_t(frames);
  if (start) {
    // Cleared before processing starts, because AsioBufferCallback drops buffers while it is set.
    // Without `start` the driver stays loaded and Start does both steps later.
    fAsioPaused.store(false);
    AsioHost::Command(AsioHost::kStartProcessing, 0, nullptr);
  }
  fApiCode.store(kApiAsio);
  fOpen.store(true);
  return kOk;
}

// Reports the API code whether or not the device is open, so a failed ASIO load still reads as
// ASIO. Either output pointer may be null.
void AudioRenderer::GetDeviceNames(PString* api, PString* device) const {
  const char* a = "N/A";
  const char* d = "N/A";
  switch (fApiCode.load()) {
    case kApiAlsaExclusive:
      a = "ALSA Exclusive";
      d = fWasapiDeviceName.Text();
      break;
    case kApiAlsaShared:
      a = "ALSA Shared";
      d = fWasapiDeviceName.Text();
      break;
    case kApiAlsa:
      a = "ALSA";
      d = fMmeDeviceName.Text();
      break;
    case kApiAsio:
      a = "ASIO";
      d = fAsioDeviceName.Text();
      break;
    case kApiDisabled:
      a = d = "Audio Disabled";
      break;
    case kApiDefault:
      a = "Default API";
      d = "Default Device";
      break;
    case kApiOffline:
      a = "Offline";
      d = fOfflinePath.Text();
      break;
  }
  if (api) *api = a;
  if (device) *device = d;
}

void AudioRenderer::SetDisabled(int32_t rate, int32_t milliseconds) {
  fSampleRate.store(rate);
  // The mask applies last, after the division, and rounds down to a multiple of eight: 44100 Hz
  // and 10 ms give 441, stored as 440.
  fBlockFrames.store(uint32_t(rate) * uint32_t(milliseconds) / 1000u & 0xfff8u);
  fOpen.store(false);
}

// Only ASIO has a start command of its own here; for the other back ends just fRunning changes.
status_t AudioRenderer::Start() {
  if (!fOpen.load()) return kError;
  if (IsAsio()) {
    fAsioPaused.store(false);
    AsioHost::Command(AsioHost::kStartProcessing, 0, nullptr);
  }
  fRunning.store(true);
  return kOk;
}

// Closes the back end instead of pausing it. fOpen stays set, and CloseAsio depends on that: run
// after Stop by Close and Shutdown, it would otherwise return early and not free the driver list.
void AudioRenderer::Stop() {
  if (!fOpen.load()) return;
  fRunning.store(false);
  switch (fApiCode.load()) {
    case kApiAlsaShared:
    case kApiAlsaExclusive:
      fWasapi->Close();
      break;
    case kApiAlsa:
      fMme->Reset();
      fMme->Close();
      break;
    case kApiOffline:
      fOffline->Close();
      break;
    case kApiAsio:
      fAsioPaused.store(true);
      AsioHost::Command(AsioHost::kStopProcessing, 0, nullptr);
      AsioHost::Command(AsioHost::kUnload, 0, nullptr);
      break;
  }
}

void AudioRenderer::CloseAsio() {
  if (!IsAsio() || !fOpen.load()) return;
  fAsioPaused.store(true);
  AsioHost::Command(AsioHost::kStopProcessing, 0, nullptr);
  AsioHost::Command(AsioHost::kUnload, 0, nullptr);
  AsioHost::Command(AsioHost::kFreeList, 0, nullptr);
}

void AudioRenderer::Close() {
  // Tells Shutdown that Stop and CloseAsio have already run; it still calls StopDevice.
  fClosed.store(true);
  Stop();
  CloseAsio();
}

// Takes the ASIO host down completely and builds it up again with the remembered window and driver
// index. Channel selection returns to the first pair, and processing starts again on success. On a
// failed load the pause flag stays set.
status_t AudioRenderer::AsioReset(int32_t rate, int32_t milliseconds) {
  if (!IsAsio()) return kError;
  fAsioPaused.store(true);
  AsioHost::Command(AsioHost::kStopProcessing, 0, nullptr);
  AsioHost::Command(AsioHost::kUnload, 0, nullptr);
  AsioHost::Command(AsioHost::kFreeList, 0, nullptr);
  AsioHost::Command(AsioHost::kInstall, reinterpret_cast<uint64_t>(&AsioBufferEntry), fAsioWindow);
  AsioHost::Command(AsioHost::kSelectChannels, 0, reinterpret_cast<void*>(uintptr_t(3)));
  if (rate > 0) {
    AsioHost::Command(AsioHost::kSampleRate, uint64_t(rate), nullptr);
    fAsioSampleRate = rate;
  }
  if (milliseconds > 0) {
    // Gives the conversion a usable rate; the rate read back after loading replaces it.
    if (fAsioSampleRate < 24000) fAsioSampleRate = 48000;
    // 10 ms at 44100 Hz give 441 frames; a granularity of 64 takes off the remainder 57 and leaves
    // 384. The driver's limits apply next, each ignored when reported as zero or less, and a
    // result outside 24 to 12000 becomes 480.
    int64_t frames = int64_t(milliseconds) * fAsioSampleRate / 1000;
    int64_t granularity = AsioHost::Command(
        AsioHost::kBufferSize, 0, reinterpret_cast<void*>(intptr_t(AsioHost::kSizeGranularity)));
    if (granularity > 0) frames -= frames % granularity;
    int64_t minimum = AsioHost::Command(AsioHost::kBufferSize, 0,
                                        reinterpret_cast<void*>(intptr_t(AsioHost::kSizeMinimum)));
    int64_t maximum = AsioHost::Command(AsioHost::kBufferSize, 0,
                                        reinterpret_cast<void*>(intptr_t(AsioHost::kSizeMaximum)));
    if (minimum > 0 && frames < minimum) frames = minimum;
    if (maximum > 0 && frames > maximum) frames = maximum;
    AsioHost::Command(AsioHost::kBufferSize,
                      frames >= 24 && frames <= 12000 ? uint64_t(frames) : 480, nullptr);
  }
  if (AsioHost::Command(AsioHost::kLoad, uint64_t(fAsioDriverIndex), nullptr) < 0) {
    fApiCode.store(kApiAsio);
    fOpen.store(false);
    return kError;
  }
  float now = AsioRate();
  int32_t whole = now > 0 ? int32_t(now) : 48000;
  fSampleRate.store(whole);
  fAsioSampleRate = whole;
  int64_t frames = AsioHost::Command(AsioHost::kBufferSize, 0, nullptr);
  fBlockFrames.store(uint32_t(frames));
  fAsioBufferFrames = int32_t(frames);
  fAsioPaused.store(false);
  AsioHost::Command(AsioHost::kStartProcessing, 0, nullptr);
  return kOk;
}

void AudioRenderer::Shutdown() {
  if (fShutDown) return;
  fShutDown = true;
  // Set before any wake-up below, so a render thread that wakes from now on leaves its loop
  // instead of rendering.
  fQuit.store(true);
  if (!fClosed.load()) {
    Stop();
    CloseAsio();
  }
  // Whatever back end is still there stops before the thread it feeds.
  StopDevice();
  // Wakes a thread waiting in Acquire; without this the wait for its exit could block forever.
  fRenderSemaphore.Release();
  if (fRenderThread) {
    fRenderThread->WaitForExit();
    fRenderThread.reset();
  }
}

// ---------------------------------------------------------------- rendering

void AudioRenderer::SetRenderCallback(RenderCallback callback, void* data) {
  // Callback and data have to change as a pair, because CallRenderCallback reads both and takes no
  // lock itself. With an engine attached the change is made under its InterfaceHold.
  if (fEngine) {
    PlaybackEngine::InterfaceHold hold(*fEngine);
    fRenderCallback = callback;
    fCallbackData = data;
  } else {
    fRenderCallback = callback;
    fCallbackData = data;
  }
}

void AudioRenderer::ClearRenderCallback() {
  SetRenderCallback(nullptr, nullptr);
}

void AudioRenderer::CallRenderCallback(int64_t position, uint32_t frames, float* mix) {
  if (fRenderCallback) fRenderCallback(position, frames, mix, fCallbackData);
}

void AudioRenderer::SetMasterGain(float gain) {
  // The negated test sends NaN to the lower bound too. A gain of 0 becomes 0.0001, so the stored
  // gain is never zero.
  if (!(gain >= 0.0001f)) gain = 0.0001f;
  if (gain > 2.0f) gain = 2.0f;
  fMasterGain.store(gain);
}

// Holds the highest level since ResetPeaks. A NaN compares false and leaves the peak as it was.
void AudioRenderer::RaisePeaks(float left, float right) {
  if (left > fPeakLeft.load(std::memory_order_relaxed)) fPeakLeft.store(left);
  if (right > fPeakRight.load(std::memory_order_relaxed)) fPeakRight.store(right);
}

void AudioRenderer::ResetPeaks() {
  fPeakLeft.store(0);
  fPeakRight.store(0);
}

int32_t AudioRenderer::RenderThreadEntry(void* renderer) {
  return static_cast<AudioRenderer*>(renderer)->RenderThread();
}

int32_t AudioRenderer::RenderThread() {
  while (true) {
    fRenderSemaphore.Acquire();
    if (fQuit.load()) break;
    RenderPendingBlock();
  }
  return 0;
}

void AudioRenderer::RenderPendingBlock() {
  uint32_t block = fBlockFrames.load();
  int64_t render = fRenderPosition.load();
  int64_t device = fDevicePosition.load();
  int64_t start = device;
  // A thread a few blocks behind renders the missed blocks one after the
  // other; after a longer gap it jumps to the device.
  for (uint32_t k = 2; k <= 4; k++) {
    if (device == render + int64_t(uint32_t(k * block))) {
      start = render + block;
      break;
    }
  }
  // Stored even when no engine renders, so the next distance is measured from this block.
  fRenderPosition.store(start);
  if (fEngine && block > 0) fEngine->RenderBlock(fRing.get(), start, int32_t(block));
}

void AudioRenderer::SetPositions(int64_t device_position, int64_t render_position) {
  fDevicePosition.store(device_position);
  fRenderPosition.store(render_position);
}

// Returns true when the caller should discard one callback's worth. With 480 frames and a
// threshold of 3, a fill of 1440 to 4799 drops on the 21st counted call, and 4800 or more as soon
// as the count passes 2, the third call from zero. A lower fill returns early and leaves the count
// standing, so counting resumes there.
bool AudioRenderer::DriftCorrect(int32_t frames, int32_t second_threshold) {
  int32_t fill = fRing->FramesAvailable();
  if (fill > fMaxFill.load()) fMaxFill.store(fill);
  int32_t limit = 0;
  if (int64_t(fill) >= 10 * int64_t(frames))
    limit = 2;
  else if (int64_t(fill) >= int64_t(second_threshold) * frames)
    limit = 20;
  if (limit == 0) return false;
  int32_t counter = fDriftCounter.load() + 1;
  bool drop = counter > limit;
  fDriftCounter.store(drop ? 0 : counter);
  return drop;
}

void AudioRenderer::DeviceCallbackEntry(void* renderer, void* buffer, int32_t frames) {
  static_cast<AudioRenderer*>(renderer)->DeviceCallback(buffer, frames);
}

void AudioRenderer::AdvanceClock(int32_t frames) {
  // Moves before the wake-up, because RenderPendingBlock takes the new position as the start of
  // its block. Offline renders on the pumping thread, so the block is handled before the callback
  // reads the ring.
  fDevicePosition.fetch_add(frames);
  if (fApiCode.load() == kApiOffline)
    RenderPendingBlock();  // no clock to keep: render the block now
  else
    fRenderSemaphore.Release();
}

void AudioRenderer::DeviceCallback(void* buffer, int32_t frames) {
  if (frames <= 0 || !buffer) return;
  // The size the device really asks for replaces the one published at open, and the next block is
  // rendered with it.
  if (uint32_t(frames) != fBlockFrames.load()) fBlockFrames.store(uint32_t(frames));
  int16_t* out = static_cast<int16_t*>(buffer);
  // Muting returns before AdvanceClock, so the device position, and with it the sequencer's clock,
  // stands still.
  if (fMuted.load()) {
    std::memset(buffer, 0, size_t(frames) * 4);
    return;
  }
  AdvanceClock(frames);
  int32_t got = 0;
  // A backlog loses one callback's worth: read into the buffer, which the
  // read below overwrites.
  if (DriftCorrect(frames, 3)) fRing->ReadInterleaved(out, frames, &got);
  fRing->ReadInterleaved(out, frames, &got);
  // If 300 of 480 frames arrive, the last 180 are zeroed from sample 600 on, at 4 bytes a frame.
  // That counts as one underrun of 180 frames.
  if (got < frames) {
    std::memset(out + 2 * int64_t(got), 0, size_t(frames - got) * 4);
    fUnderrunCount.fetch_add(1);
    fUnderrunFrames.fetch_add(frames - got);
  }
}

int32_t AudioRenderer::AsioBufferCallback(float** inputs, float** outputs, int32_t input_count,
                                          int32_t output_count, int32_t frames,
                                          int32_t sample_position) {
  // Returning here leaves the output buffers untouched and the clock where it is; a stereo pair of
  // non-null buffers is required.
  if (fAsioPaused.load() || frames <= 0 || !outputs || output_count < 2 || !outputs[0] ||
      !outputs[1])
    return 0;
  float* left = outputs[0];
  float* right = outputs[1];
  if (fMuted.load()) {
    std::memset(left, 0, sizeof(float) * size_t(frames));
    std::memset(right, 0, sizeof(float) * size_t(frames));
    return 0;
  }
  AdvanceClock(frames);
  int32_t got = 0;
  // The extra read discards a callback's worth into the same buffers, which the next read
  // overwrites. The slow drop rate begins at five callbacks of backlog, against three in
  // DeviceCallback.
  if (DriftCorrect(frames, 5)) fRing->ReadStereo(left, right, frames, &got);
  fRing->ReadStereo(left, right, frames, &got);
  if (got < frames) {
    std::memset(left + got, 0, sizeof(float) * size_t(frames - got));
    std::memset(right + got, 0, sizeof(float) * size_t(frames - got));
    fUnderrunCount.fetch_add(1);
    fUnderrunFrames.fetch_add(frames - got);
  }
  return 0;
}

// The device callback runs on the calling thread, so rendering for the requested callbacks is done
// when this returns. Gives -1 unless the offline API is open.
int64_t AudioRenderer::PumpOffline(int32_t callbacks) {
  if (fApiCode.load() != kApiOffline || !fOpen.load()) return -1;
  return fOffline->Pump(callbacks);
}

// ---------------------------------------------------------------- MIDI thru

void AudioRenderer::Send(uint8_t status, uint8_t data1, uint8_t data2) {
  // Without a sequencer the event is dropped, since it is scheduled there at the current device
  // position instead of going straight to the output. The status byte is split for it: 0x93
  // becomes type 0x90 and channel 3.
  if (!fSequencer) return;
  MidiOutput* output = fMidiOutput ? fMidiOutput : MidiOutput::Instance();
  fSequencer->ScheduleMidi(fDevicePosition.load(), true, &MidiOutput::SendEvent, output,
                           uint8_t(status & 0xF0), uint8_t(status & 0x0F), data1, data2);
}

void AudioRenderer::SendNoteOn(int32_t channel, int32_t key, int32_t velocity) {
  uint8_t v = Data7(velocity);
  // MIDI reads a note on with velocity 0 as a note off, so 0 is raised to 1.
  Send(uint8_t(0x90 | (channel & 15)), Data7(key), v == 0 ? 1 : v);
}

void AudioRenderer::SendNoteOff(int32_t channel, int32_t key, int32_t velocity) {
  uint8_t v = Data7(velocity);
  Send(uint8_t(0x80 | (channel & 15)), Data7(key), v == 0 ? 1 : v);
}

void AudioRenderer::SendProgramAndBank(int32_t channel, int32_t program, int32_t bank_msb,
                                       int32_t bank_lsb) {
  uint8_t control = uint8_t(0xB0 | (channel & 15));
  // Both bank select controllers, 0 and 32, go ahead of the program change, because a receiver
  // applies the bank when the program change arrives.
  Send(control, 0, Data7(bank_msb));
  Send(control, 32, Data7(bank_lsb));
  Send(uint8_t(0xC0 | (channel & 15)), Data7(program), 0);
}

void AudioRenderer::SendControlChange(int32_t channel, int32_t controller, int32_t value) {
  Send(uint8_t(0xB0 | (channel & 15)), Clamp7(controller), Clamp7(value));
}

void AudioRenderer::SendPitchBend(int32_t channel, int32_t value) {
  // MIDI carries the 14-bit bend low seven bits first: the centre, 8192, goes out as 0 and 64.
  // Higher bits are cut off, so 16384 wraps to 0.
  Send(uint8_t(0xE0 | (channel & 15)), uint8_t(value & 0x7F), uint8_t((value >> 7) & 0x7F));
}

void AudioRenderer::SendChannelPressure(int32_t channel, int32_t value) {
  // Channel pressure has a single data byte, so the second is sent as 0.
  Send(uint8_t(0xD0 | (channel & 15)), Clamp7(value), 0);
}
