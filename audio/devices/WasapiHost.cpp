/*
 * Lists the ALSA outputs and inputs under numeric ids and plays a callback's 16-bit stereo audio
 * through one output stream at a time. WasapiHost::Open finds the entry by name, stores the
 * callback and creates a WasapiStream, which copies the entry, opens its PCM and probes the
 * formats it takes. Initialize then configures the device and starts RenderThread, which fetches
 * the callback from the host, so the host must outlive the stream. Failures are kept in the
 * stream's error code, which Open returns.
 */
#include "audio/devices/detail/WasapiHost.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr int32_t kProbeRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
constexpr int32_t kProbeBits[] = {16, 24, 32};

// Takes a negative errno value; codes without a case of their own become the general failure.
int32_t StreamErrorFor(int error) {
  if (error == -EBUSY) return kStreamDeviceInUse;
  if (error == -EACCES || error == -EPERM) return kStreamExclusiveNotAllowed;
  return kStreamFailed;
}

}  // namespace

// ---------------------------------------------------------------- WasapiStream

WasapiStream::WasapiStream(int32_t device_id, bool shared, WasapiHost* host)
    : fHost(host), fShared(shared) {
  // FindById copies the entry, so the stream keeps its own data when a Refresh deletes the host's
  // list.
  if (!host || host->FindById(device_id, &fEntry) != kOk || fEntry.is_input) {
    fErrorCode = kStreamFailed;
    return;
  }
  int error = fPcm.Open(PcmName().Text(), !fShared);
  if (error != 0) {
    fErrorCode = StreamErrorFor(error);
    return;
  }
  // A hundredth of the rate is 10 ms: 480 frames at 48000 Hz.
  fDefaultPeriodFrames = uint32_t(fEntry.format.sample_rate / 100);
  for (int32_t channels = 1; channels <= 2; channels++) {
    for (int32_t rate : kProbeRates) {
      for (int32_t bits : kProbeBits) {
        if (fPcm.TestFormat(uint32_t(rate), channels, bits))
          fSupported.push_back(WasapiFormat{rate, channels, bits});
      }
    }
  }
}

WasapiStream::~WasapiStream() {
  // The render thread uses the PCM, so it must be joined before the PCM is closed.
  Stop();
  fPcm.Close();
}

PString WasapiStream::PcmName() const {
  return fShared ? SharedPcmName(fEntry.endpoint_id.Text()) : PString(fEntry.endpoint_id.Text());
}

PString WasapiStream::SharedPcmName(const char* name) {
  // The shared role goes through plug (format, channel and rate conversion)
  // and, for a hardware device, dmix (mixing with other programs).
  if (!name) return PString();
  // Names that already start with plug, such as plughw:0,0, and the default device are passed
  // through unchanged.
  if (strncmp(name, "plug", 4) == 0 || strcmp(name, "default") == 0) return PString(name);
  PString wrapped;
  // "hw:0,0" becomes "plug:'dmix:0,0'". The quotes keep the commas and colons of the inner name
  // together as one argument to plug. A name without a colon needs none: "pulse" becomes
  // "plug:pulse".
  if (strncmp(name, "hw:", 3) == 0) {
    wrapped = "plug:'dmix:";
    wrapped.AppendText(name + 3);
    wrapped.AppendText("'");
  } else if (strchr(name, ':')) {
    wrapped = "plug:'";
    wrapped.AppendText(name);
    wrapped.AppendText("'");
  } else {
    wrapped = "plug:";
    wrapped.AppendText(name);
  }
  return wrapped;
}

bool WasapiStream::IsFormatSupported(const WasapiFormat& format) const {
  for (const WasapiFormat& f : fSupported) {
    if (f.sample_rate == format.sample_rate && f.channels == format.channels &&
        f.bits_per_sample == format.bits_per_sample)
      return true;
  }
  return false;
}

status_t WasapiStream::GetSupportedFormat(int32_t index, WasapiFormat* format) const {
  if (index < 0 || size_t(index) >= fSupported.size() || !format) return kError;
  *format = fSupported[size_t(index)];
  return kOk;
}

// Accepts only an exact match with a probed combination; a refusal leaves the current format in
// place.
status_t WasapiStream::SetFormat(const WasapiFormat& format) {
  if (!IsFormatSupported(format)) return kError;
  fEntry.format = format;
  return kOk;
}

void WasapiStream::SetBufferFrames(int32_t frames) {
  fRequestedFrames = frames != 0 ? frames : int32_t(fDefaultPeriodFrames);
}

status_t WasapiStream::Initialize() {
  // An error code stays set, so a stream that failed once refuses every later Initialize and has
  // to be replaced by a new one.
  if (fErrorCode != 0 || !fPcm.IsOpen()) {
    if (fErrorCode == 0) fErrorCode = kStreamFailed;
    return kError;
  }
  // The callback writes 16-bit stereo. The shared role converts whatever the
  // device wants; the exclusive role plays the device as it is and refuses a
  // device that does not take that layout.
  const WasapiFormat& format = fEntry.format;
  if (!fShared &&
      (format.channels != 2 || format.bits_per_sample != 16 || !IsFormatSupported(format))) {
    fErrorCode = kStreamFailed;
    fBufferFrames = 0;
    return kError;
  }
  // The mask rounds down to a multiple of 32, so 500 frames become 480. A request under 32 would
  // become 0 and is raised to 32 below.
  uint32_t period =
      fRequestedFrames > 0 ? uint32_t(fRequestedFrames) & 0x0FFFFFE0u : fDefaultPeriodFrames;
  if (period < 32) period = 32;
  uint32_t rate = uint32_t(format.sample_rate);
  uint32_t buffer = 0;
  int error = fPcm.Configure(&rate, &period, fShared ? 3 : 2, !fShared, &buffer);
  if (error != 0) {
    fErrorCode = StreamErrorFor(error);
    fBufferFrames = 0;
    return kError;
  }
  // Configure may have changed the rate and period, so the values actually in use are stored.
  fEntry.format.sample_rate = int32_t(rate);
  fBufferFrames = period;
  // Sized for the whole device buffer, since the shared role may fill all of it in one pass: a
  // period of 480 with a buffer of 1440 frames takes 2880 samples.
  fBuffer.assign(size_t(buffer > period ? buffer : period) * 2, 0);
  // Pre-roll one period of silence so the device starts with the first fill.
  fPcm.Write(fBuffer.data(), period);
  fRunning.store(true);
  fThread = std::make_unique<PThread>("AlsaRender", &WasapiStream::ThreadEntry, 120, this);
  if (fThread->Resume() != kOk) {
    fRunning.store(false);
    fThread.reset();
    fErrorCode = kStreamFailed;
    return kError;
  }
  return kOk;
}

// Stop clears fRunning, so a Start after it configures the device again and launches a new thread.
void WasapiStream::Start() {
  if (!fRunning.load()) Initialize();
}

void WasapiStream::Stop() {
  // The flag is cleared before the wake, so the woken thread sees it and leaves instead of waiting
  // again.
  fRunning.store(false);
  fPcm.Wake();
  if (fThread) {
    fThread->WaitForExit();
    fThread.reset();
  }
}

int32_t WasapiStream::ThreadEntry(void* stream) {
  return static_cast<WasapiStream*>(stream)->RenderThread();
}

// Reads the callback, context and capacity once, so they must be in place before the thread starts
// and stay unchanged until it is joined.
int32_t WasapiStream::RenderThread() {
  DeviceCallbackFunction callback = fHost->Callback();
  void* context = fHost->CallbackContext();
  const uint32_t capacity = uint32_t(fBuffer.size() / 2);
  while (fRunning.load()) {
    // Ten seconds without the device asking for data end the thread.
    int result = fPcm.WaitWritable(10000);
    if (!fRunning.load() || result == -ETIMEDOUT) break;
    if (result == 0) continue;
    if (result < 0) break;
    int64_t avail = fPcm.Writable();
    if (avail < 0) break;
    uint32_t frames;
    if (fShared) {
      // The shared role fills whatever room there is, up to the buffer's capacity, so the
      // callback's frame count can differ from call to call.
      frames = avail > int64_t(capacity) ? capacity : uint32_t(avail);
    } else {
      // The exclusive role hands out whole periods: with a period of 480, room for 300 frames
      // waits again, and room for 960 gives 480 in this pass.
      if (avail < int64_t(fBufferFrames)) continue;
      frames = fBufferFrames;
    }
    if (frames == 0) continue;
    if (callback) callback(context, fBuffer.data(), int32_t(frames));
    if (fPcm.Write(fBuffer.data(), frames) < 0) break;
  }
  return 0;
}

// ------------------------------------------------------------------ WasapiHost

WasapiHost::WasapiHost() {
  ClearDevices();
  EnumerateDevices();
}

WasapiHost::~WasapiHost() {
  Close();
  ClearDevices();
}

// Appends to the lists, so Refresh empties them first. Ids keep counting up across refreshes, so
// an id from an earlier listing finds nothing instead of another device.
status_t WasapiHost::EnumerateDevices() {
  for (const std::string& name : platform::ListAlsaOutputs(fListed)) {
    auto* entry = new WasapiDeviceEntry;
    entry->id = fNextId++;
    entry->name = name.c_str();
    entry->endpoint_id = name.c_str();
    fOutputs.AddItem(entry);
  }
  for (const std::string& name : platform::ListAlsaInputs()) {
    auto* entry = new WasapiDeviceEntry;
    entry->id = fNextId++;
    entry->name = name.c_str();
    entry->endpoint_id = name.c_str();
    entry->is_input = true;
    fInputs.AddItem(entry);
  }
  fListed = true;
  fErrorCode = 0;
  return kOk;
}

void WasapiHost::ClearDevices() {
  // The lists hold untyped pointers and own the entries, so each is cast back to its type for the
  // delete to run its destructor.
  for (int32_t i = 0; i < fOutputs.CountItems(); i++)
    delete static_cast<WasapiDeviceEntry*>(fOutputs.ItemAt(i));
  for (int32_t i = 0; i < fInputs.CountItems(); i++)
    delete static_cast<WasapiDeviceEntry*>(fInputs.ItemAt(i));
  fOutputs.MakeEmpty();
  fInputs.MakeEmpty();
}

void WasapiHost::Refresh() {
  ClearDevices();
  EnumerateDevices();
}

// The text belongs to the entry and is valid only until the next Refresh or the host's end.
const char* WasapiHost::DeviceName(int32_t n) const {
  auto* entry = static_cast<WasapiDeviceEntry*>(fOutputs.ItemAt(n));
  if (!entry || entry->id == -1) return nullptr;
  return entry->name.Text();
}

int32_t WasapiHost::GetOutputInfo(int32_t index, PString* name, WasapiFormat* format) const {
  auto* entry = static_cast<WasapiDeviceEntry*>(fOutputs.ItemAt(index));
  if (!entry) return -1;
  if (name) *name = entry->name;
  if (format) *format = entry->format;
  return entry->id;
}

int32_t WasapiHost::GetInputInfo(int32_t index, PString* name, WasapiFormat* format,
                                 bool* loopback) const {
  auto* entry = static_cast<WasapiDeviceEntry*>(fInputs.ItemAt(index));
  if (!entry) return -1;
  if (name) *name = entry->name;
  if (format) *format = entry->format;
  if (loopback) *loopback = entry->is_loopback;
  return entry->id;
}

status_t WasapiHost::FindById(int32_t id, WasapiDeviceEntry* out) const {
  for (const PList* list : {&fOutputs, &fInputs}) {
    for (int32_t i = 0; i < list->CountItems(); i++) {
      auto* entry = static_cast<WasapiDeviceEntry*>(list->ItemAt(i));
      if (entry->id == id) {
        if (out) *out = *entry;
        return kOk;
      }
    }
  }
  return kError;
}

// Outputs are searched first, so a name present on both sides yields the output, the only kind a
// stream accepts.
status_t WasapiHost::FindByName(const char* name, WasapiDeviceEntry* out) const {
  if (!name) return kError;
  for (const PList* list : {&fOutputs, &fInputs}) {
    for (int32_t i = 0; i < list->CountItems(); i++) {
      auto* entry = static_cast<WasapiDeviceEntry*>(list->ItemAt(i));
      if (entry->name == name) {
        if (out) *out = *entry;
        return kOk;
      }
    }
  }
  return kError;
}

int32_t WasapiHost::FindIdByEndpointId(const char* endpoint_id) const {
  if (!endpoint_id) return -1;
  for (const PList* list : {&fOutputs, &fInputs}) {
    for (int32_t i = 0; i < list->CountItems(); i++) {
      auto* entry = static_cast<WasapiDeviceEntry*>(list->ItemAt(i));
      if (entry->endpoint_id == endpoint_id) return entry->id;
    }
  }
  return -1;
}

int32_t WasapiHost::Open(const char* name, int32_t sample_rate, int32_t milliseconds,
                         DeviceCallbackFunction callback, void* context, bool shared) {
  // Joins the old stream's thread before the callback and context it was started with are
  // replaced. It comes before the lookup, so an unknown name also leaves the host closed.
  Close();
  WasapiDeviceEntry entry;
  if (FindByName(name, &entry) != kOk) return kStreamFailed;
  fCallback = callback;
  fContext = context;
  fStream = std::make_unique<WasapiStream>(entry.id, shared, this);
  fRequested = *fStream->CurrentFormat();
  if (sample_rate > 0) fRequested.sample_rate = sample_rate;
  fRequested.bits_per_sample = 16;
  fRequested.channels = 2;
  // The result is not checked: after a refusal the stream keeps the entry's own format, and
  // Initialize decides whether the chosen role can play it.
  fStream->SetFormat(fRequested);
  // Multiplies in 64 bits. 10 ms at 44100 Hz ask for 441 frames, which Initialize rounds down to
  // 416.
  if (milliseconds > 0)
    fStream->SetBufferFrames(int32_t(int64_t(milliseconds) * fRequested.sample_rate / 1000));
  if (!fStream->IsRunning()) fStream->Initialize();
  return fStream->ErrorCode();
}

// Destroying the stream joins its thread, so the callback is not called after this returns. Do not
// call it from the callback, which runs on that same thread.
void WasapiHost::Close() {
  fStream.reset();
}
