/*
 * Connects a host that works in float buffers to an ASIO-style driver that works in its own sample
 * formats. Registered drivers whose server file exists become a numbered list, and
 * AsioHost::Command opens one of them, sets up its buffers, and starts and stops it. While
 * processing is on, the driver calls back with a buffer index: inputs are converted to float, the
 * installed callback runs, and its outputs are converted back. List, driver and buffers live in
 * one static State that commands and driver callbacks share. kInstall comes before kLoad, since it
 * reads the list and sets the window handed to the driver.
 */
#include "audio/devices/detail/AsioHost.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "audio/engine/AudioAlert.h"
#include "framework/app/PLooper.h"

namespace {

constexpr const char* kErrorCaption = "ASIO Error";
// Least length of a float buffer: with a driver size of 256 frames each buffer still gets 1024
// samples.
constexpr int32_t kMinFloatFrames = 1024;
constexpr int32_t kMaxInfos = 2 * AsioHost::kMaxSelected;

// One listed driver. Its number is its index in State::entries, and it owns the driver object from
// OpenDriver until CloseDriver or until the list is cleared.
struct Entry {
  int32_t number;
  std::string name;
  AsioDriverRegistration registration;
  std::unique_ptr<AsioDriver> driver;
};

// What commands and driver callbacks share. infos and channel_infos use the same index, selected
// inputs first and outputs right after them: with 2 inputs and 2 outputs, the outputs are at 2 and
// 3.
struct State {
  std::vector<AsioDriverRegistration> registrations;
  std::vector<Entry> entries;
  bool read = false;

  // Borrowed from the entry that owns it, so it has to be nulled whenever that entry's driver is
  // closed.
  AsioDriver* driver = nullptr;
  int32_t number = -1;
  // open is set once the driver object exists, loaded only once its Init has succeeded; kUnload
  // calls Stop only for a loaded driver.
  bool loaded = false;
  bool open = false;
  // Gate for the driver's callbacks: while it is false, BufferSwitchTimeInfo returns before
  // touching a buffer.
  std::atomic<bool> processing{false};
  int32_t inputs = 0, outputs = 0;
  int32_t minimum = 0, maximum = 0, current = 0, granularity = 0;
  double rate = 0;
  bool output_ready = false;
  uint32_t input_mask = 0, output_mask = 0;
  int32_t selected_inputs = 0, selected_outputs = 0;
  AsioBufferInfo infos[kMaxInfos] = {};
  AsioChannelInfo channel_infos[kMaxInfos] = {};
  std::vector<float> input_buffers[AsioHost::kMaxSelected];
  std::vector<float> output_buffers[AsioHost::kMaxSelected];
  float* input_pointers[AsioHost::kMaxSelected] = {};
  float* output_pointers[AsioHost::kMaxSelected] = {};
  // Frames the driver's buffers were made with; 0 while there are none.
  int32_t buffer_frames = 0;
  AsioBufferCallback callback = nullptr;
  PLooper* window = nullptr;
  std::atomic<int32_t> sample_position{0};
  std::atomic<bool> reset_requested{false};
  AsioCallbacks callbacks = {&AsioHost::BufferSwitch, &AsioHost::SampleRateDidChange,
                             &AsioHost::Message, &AsioHost::BufferSwitchTimeInfo};
};

// Built on first use, so a Register call made during static initialisation already finds it
// constructed.
State& S() {
  static State state;
  return state;
}

// Success of stat is enough, so a directory counts as well; an empty path does not.
bool FileExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

// Without a window from kInstall the message is dropped.
void Post(uint32_t what) {
  if (PLooper* window = S().window) window->PostWhat(what);
}

int32_t CountBits(uint32_t mask) {
  return __builtin_popcount(mask);
}

// Cuts the text to size - 1 bytes, so the target always ends in a zero: with size 4, "abcdef"
// becomes "abc".
void CopyText(const char* text, void* target, size_t size) {
  if (!target || size == 0) return;
  auto* out = static_cast<char*>(target);
  size_t length = std::min(strlen(text), size - 1);
  memcpy(out, text, length);
  out[length] = 0;
}

}  // namespace

// ---------------------------------------------------------------- driver list

void AsioDriverList::Register(AsioDriverRegistration registration) {
  S().registrations.push_back(std::move(registration));
}

void AsioDriverList::ClearRegistrations() {
  S().registrations.clear();
}

// Rebuilds the list from the registrations, which destroys the driver objects of the old entries.
// A registration without a create function or an existing server file takes no number: if the
// second of three is left out, the third gets number 1. An empty name falls back to the key.
int32_t AsioDriverList::Read() {
  State& s = S();
  s.entries.clear();
  for (const AsioDriverRegistration& registration : s.registrations) {
    if (!registration.create || !FileExists(registration.server_file)) continue;
    Entry entry;
    entry.number = int32_t(s.entries.size());
    entry.name = registration.name.empty() ? registration.key : registration.name;
    entry.registration = registration;
    s.entries.push_back(std::move(entry));
  }
  s.read = true;
  return int32_t(s.entries.size());
}

bool AsioDriverList::IsRead() {
  return S().read;
}

int32_t AsioDriverList::Count() {
  return int32_t(S().entries.size());
}

// An out-of-range number leaves the buffer untouched, unlike kDriverName, which writes a text and
// returns -1.
void AsioDriverList::DriverName(int32_t n, char* buffer, size_t size) {
  if (n < 0 || n >= Count()) return;
  CopyText(S().entries[size_t(n)].name.c_str(), buffer, size);
}

// Creates the driver object without initialising it; LoadDriver does that. An entry holds one
// object at a time, so a second open is refused until CloseDriver.
int32_t AsioDriverList::OpenDriver(int32_t n) {
  if (n < 0 || n >= Count()) return kAsioNoSuchDriver;
  Entry& entry = S().entries[size_t(n)];
  if (entry.driver) return kAsioAlreadyOpen;
  entry.driver = entry.registration.create();
  return entry.driver ? 0 : kAsioNoPlace;
}

void AsioDriverList::CloseDriver(int32_t n) {
  if (n >= 0 && n < Count()) S().entries[size_t(n)].driver.reset();
}

AsioDriver* AsioDriverList::Driver(int32_t n) {
  return n >= 0 && n < Count() ? S().entries[size_t(n)].driver.get() : nullptr;
}

void AsioDriverList::Destroy() {
  State& s = S();
  s.entries.clear();
  s.read = false;
}

// ---------------------------------------------------------------- conversion

int32_t AsioHost::SampleWidth(int32_t type) {
  switch (type) {
    case kAsioInt16Msb:
    case kAsioInt16Lsb:
      return 2;
    case kAsioInt24Msb:
    case kAsioInt24Lsb:
      return 3;
    case kAsioFloat64Msb:
    case kAsioFloat64Lsb:
      return 8;
    default:
      return 4;
  }
}

// Integers are divided by their negative full scale, so the lowest value gives exactly -1.0 and
// the highest stays just below 1.0. Formats without a case here, such as the Msb ones, are read as
// silence.
void AsioHost::ToFloat(int32_t type, const void* source, float* target, int32_t frames) {
  if (!source || !target || frames <= 0) return;
  const auto* bytes = static_cast<const uint8_t*>(source);
  for (int32_t i = 0; i < frames; i++) {
    switch (type) {
      case kAsioInt16Lsb: {
        int16_t value;
        memcpy(&value, bytes + 2 * i, 2);
        target[i] = float(value) / 32768.0f;
        break;
      }
      case kAsioInt24Lsb: {
        const uint8_t* b = bytes + 3 * i;
        // The three bytes go into the top of the word so that the third one carries the sign.
        // Bytes 00 00 80 give -2147483648, which / 256 makes -8388608, and so -1.0. The low byte
        // is zero, so the division is exact.
        int32_t value = int32_t(uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24);
        target[i] = float(value / 256) / 8388608.0f;
        break;
      }
      case kAsioInt32Lsb: {
        int32_t value;
        memcpy(&value, bytes + 4 * i, 4);
        target[i] = float(double(value) / 2147483648.0);
        break;
      }
      case kAsioFloat32Lsb:
        memcpy(&target[i], bytes + 4 * i, 4);
        break;
      default:
        target[i] = 0;
    }
  }
}

// Integer results are truncated toward zero. Types without a case are filled with zero bytes of
// their SampleWidth, so the driver gets silence rather than old data.
void AsioHost::FromFloat(int32_t type, const float* source, void* target, int32_t frames) {
  if (!source || !target || frames <= 0) return;
  auto* bytes = static_cast<uint8_t*>(target);
  for (int32_t i = 0; i < frames; i++) {
    // Clamped first: a value beyond full scale must not overflow the cast.
    double v = std::clamp(double(source[i]), -1.0, 1.0);
    switch (type) {
      case kAsioInt16Lsb: {
        // Full scale gives 32767.49999, which truncates to 32767; -1.0 gives -32767, so -32768 is
        // not produced.
        auto value = int16_t(int32_t(v * 32767.49999));
        memcpy(bytes + 2 * i, &value, 2);
        break;
      }
      case kAsioInt24Lsb: {
        auto value = int32_t(v * 8388607.0);
        uint8_t* b = bytes + 3 * i;
        b[0] = uint8_t(value);
        b[1] = uint8_t(value >> 8);
        b[2] = uint8_t(value >> 16);
        break;
      }
      case kAsioInt32Lsb: {
        auto value = int32_t(int64_t(v * 2147483647.49999));
        memcpy(bytes + 4 * i, &value, 4);
        break;
      }
      case kAsioFloat32Lsb:
        // Copies the source value itself, not the clamped one, so floats beyond full scale reach
        // the driver unchanged.
        memcpy(bytes + 4 * i, &source[i], 4);
        break;
      default:
        memset(bytes + size_t(SampleWidth(type)) * size_t(i), 0, size_t(SampleWidth(type)));
    }
  }
}

// ---------------------------------------------------------------- driver

int32_t AsioHost::CreateBuffers() {
  // Lists the selected channels, inputs first, has the driver make its buffers, then sizes the
  // float ones. Needs a driver and at least two outputs, which LoadDriver checks: the shift for
  // the pair limit would be negative with fewer.
  State& s = S();
  int32_t count = 0;
  for (int32_t i = 0; i < s.inputs && i < kMaxChannels; i++) {
    if (!(s.input_mask & (1u << i))) continue;
    if (count >= kMaxInfos) return -1;
    s.infos[count++] = {true, i, {nullptr, nullptr}};
  }
  // The last complete output pair bounds the mask.
  uint32_t limit = 3u << (2 * (s.outputs / 2) - 2);
  // With 6 outputs the limit is 3 << 4 = 0x30. A mask of 0xC0 lies above it and becomes 0x30, the
  // last pair; 0x03 stays as it is.
  if (s.output_mask > limit) s.output_mask = limit;
  int32_t built_inputs = count;
  for (int32_t i = 0; i < s.outputs && i < kMaxChannels; i++) {
    if (!(s.output_mask & (1u << i))) continue;
    if (count >= kMaxInfos) return -1;
    s.infos[count++] = {false, i, {nullptr, nullptr}};
  }
  // Counting the mask bits again finds bits that name channels the driver lacks. With 2 inputs and
  // mask 0b101, one info was built but two are counted, so the check below fails before the driver
  // is asked for anything.
  s.selected_inputs = std::min(s.inputs, CountBits(s.input_mask));
  s.selected_outputs = std::min(s.outputs, CountBits(s.output_mask));
  if (built_inputs != s.selected_inputs || count - built_inputs != s.selected_outputs) return -1;
  // Only this many float buffers exist per side.
  if (s.selected_inputs > kMaxSelected || s.selected_outputs > kMaxSelected) return -1;
  // The driver fills the two buffer pointers of each info and is given the address of the
  // callbacks, which stay valid because State is static.
  int32_t result = s.driver->CreateBuffers(s.infos, count, s.current, &s.callbacks);
  if (result != kAsioOk) return result;
  for (int32_t k = 0; k < count; k++) {
    s.channel_infos[k] = {};
    s.channel_infos[k].channel = s.infos[k].channel;
    s.channel_infos[k].is_input = s.infos[k].is_input;
    if (s.driver->GetChannelInfo(&s.channel_infos[k]) != kAsioOk) break;
  }
  size_t samples = size_t(std::max(s.current, kMinFloatFrames));
  for (int32_t k = 0; k < kMaxSelected; k++) {
    s.input_buffers[k].assign(samples, 0.0f);
    s.output_buffers[k].assign(samples, 0.0f);
    s.input_pointers[k] = s.input_buffers[k].data();
    s.output_pointers[k] = s.output_buffers[k].data();
  }
  // Set last: 0 means there are no buffers, and BufferSwitchTimeInfo and kBufferSize both test for
  // it.
  s.buffer_frames = s.current;
  return kAsioOk;
}

// Leaves the masks and the current size alone, so CreateBuffers can build the same selection
// again.
void AsioHost::DisposeBuffers() {
  State& s = S();
  if (s.driver) s.driver->DisposeBuffers();
  for (int32_t k = 0; k < kMaxSelected; k++) {
    s.input_buffers[k] = {};
    s.output_buffers[k] = {};
    s.input_pointers[k] = s.output_pointers[k] = nullptr;
  }
  s.buffer_frames = 0;
}

// Opens driver n, initialises it, reads its channels, sizes and rate, and makes the buffers;
// starting it is left to kLoad. Returns 0 or -1.
int32_t AsioHost::LoadDriver(int32_t n) {
  State& s = S();
  s.number = n;
  s.loaded = false;
  if (AsioDriverList::OpenDriver(n) != 0) {
    s.number = -1;
    return -1;
  }
  s.driver = AsioDriverList::Driver(n);
  s.open = true;
  // Undoes the open for the failures below, so that a failed load leaves no pointer to the
  // destroyed driver.
  auto release = [&] {
    AsioDriverList::CloseDriver(n);
    s.driver = nullptr;
    s.open = false;
    s.loaded = false;
    s.number = -1;
  };
  if (!s.driver->Init(s.window)) {
    release();
    return -1;
  }
  s.loaded = true;
  int32_t inputs = 0, outputs = 0;
  if (s.driver->GetChannels(&inputs, &outputs) != kAsioOk) {
    ShowAudioWarning(kErrorCaption, "getChannels failed");
  } else {
    s.inputs = std::clamp(inputs, 0, kMaxChannels);
    s.outputs = std::clamp(outputs, 0, kMaxChannels);
  }
  // The renderer plays a stereo pair: a driver without one cannot serve.
  if (s.outputs < 2) {
    ShowAudioWarning(kErrorCaption, "The driver has no stereo output pair");
    release();
    return -1;
  }
  int32_t preferred = 0;
  if (s.driver->GetBufferSize(&s.minimum, &s.maximum, &preferred, &s.granularity) != kAsioOk)
    ShowAudioWarning(kErrorCaption, "getBufferSize failed");
  else
    s.current = preferred == 0 ? kDefaultBufferSize : preferred;
  s.driver->GetSampleRate(&s.rate);
  // Asked once here: only a driver that accepts the call is told after each buffer switch that its
  // outputs are written.
  s.output_ready = s.driver->OutputReady() == kAsioOk;
  // A failure here is only warned about and the load still returns 0.
  if (CreateBuffers() != kAsioOk) ShowAudioWarning(kErrorCaption, "Failed to create buffers");
  return 0;
}

// Single entry for the host's requests. What value and pointer mean depends on the operation:
// either may carry a number, a mask, an address or nothing.
int64_t AsioHost::Command(uint32_t operation, uint64_t value, void* pointer) {
  State& s = S();
  switch (operation) {
    case kInstall:
      s.callback = reinterpret_cast<AsioBufferCallback>(value);
      s.window = static_cast<PLooper*>(pointer);
      if (!s.read) AsioDriverList::Read();
      return 0;
    case kLoad:
      if (LoadDriver(int32_t(value)) < 0) return -1;
      // An error from Start is returned with the driver still loaded, so kUnload is needed to
      // close it.
      return s.driver->Start();
    case kUnload:
      if (s.loaded) {
        // Cleared before Stop, so a buffer switch that begins after this does no conversion.
        s.processing.store(false);
        s.driver->Stop();
      }
      if (s.open) {
        // Calls through s.driver, so it has to run before CloseDriver destroys the object.
        DisposeBuffers();
        AsioDriverList::CloseDriver(s.number);
        s.driver = nullptr;
        s.number = -1;
        s.open = false;
        s.loaded = false;
      }
      return 0;
    case kStartProcessing:
      // The callback sees the position before it is advanced: with 512 frames it gets -512, then
      // 0, then 512.
      s.sample_position.store(-s.current);
      s.processing.store(true);
      return 0;
    case kStopProcessing:
      s.processing.store(false);
      return 0;
    case kFreeList:
      // Destroy also destroys the driver objects, so the open one is stopped and let go first. The
      // next kInstall reads the list again.
      if (s.open) Command(kUnload, 0, nullptr);
      AsioDriverList::Destroy();
      return 0;
    case kControlPanel:
      if (s.driver) return s.driver->ControlPanel();
      ShowAudioWarning("ASIO Control Panel", "Driver is not active");
      return 0;
    case kCountDrivers:
      return AsioDriverList::Count();
    case kDriverName: {
      int32_t n = int32_t(value);
      if (n < 0 || n >= AsioDriverList::Count()) {
        CopyText("Out Of Range", pointer, kNameSize);
        return -1;
      }
      const std::string& name = s.entries[size_t(n)].name;
      // Keeps 124 characters and adds three dots, 127 in all, to show that the name was cut.
      if (name.size() >= size_t(kNameSize))
        CopyText((name.substr(0, 124) + "...").c_str(), pointer, kNameSize);
      else
        CopyText(name.c_str(), pointer, kNameSize);
      return 0;
    }
    case kBufferSize: {
      // A value of 0 is a query, and pointer then holds the selector of the size wanted, not an
      // address.
      if (value == 0) {
        switch (reinterpret_cast<intptr_t>(pointer)) {
          case kSizeCurrent:
            return s.current;
          case kSizeMinimum:
            return s.minimum;
          case kSizeMaximum:
            return s.maximum;
          case kSizeGranularity:
            return s.granularity;
          default:
            return 0;
        }
      }
      int32_t size = int32_t(std::min<uint64_t>(value, INT32_MAX));
      // Without buffers the size is only stored. A later kLoad replaces it with the driver's
      // preferred size, or with kDefaultBufferSize if that is 0, whenever GetBufferSize succeeds.
      if (s.buffer_frames == 0 || !s.driver) {
        s.current = size;
        return 0;
      }
      // Buffers exist with the old size: make them again with the new one,
      // so a buffer switch never converts more frames than they hold.
      bool processing = s.processing.exchange(false);
      // Stopped before its buffers are disposed of. The earlier processing state is put back at
      // the end, so a stream that was idle stays idle, and the sample position is not reset.
      s.driver->Stop();
      DisposeBuffers();
      s.current = size;
      if (CreateBuffers() != kAsioOk) ShowAudioWarning(kErrorCaption, "Failed to create buffers");
      s.driver->Start();
      s.processing.store(processing);
      return 0;
    }
    case kSampleRate:
      // A nonzero value sets the rate in whole hertz, 0 reads it into the float at pointer. After
      // setting, the rate is read back, so s.rate holds what the driver reports.
      if (value != 0) {
        s.rate = double(value);
        if (s.loaded && s.driver) {
          s.driver->SetSampleRate(s.rate);
          s.driver->GetSampleRate(&s.rate);
        }
      } else if (pointer) {
        *static_cast<float*>(pointer) = float(s.rate);
      }
      return 0;
    case kChannelCounts: {
      // Here value carries the address for the input count; either address may be null.
      auto* inputs = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(value));
      auto* outputs = static_cast<int32_t*>(pointer);
      if (!s.driver) {
        if (inputs) *inputs = 0;
        if (outputs) *outputs = 0;
        return -1;
      }
      if (inputs) *inputs = s.inputs;
      if (outputs) *outputs = s.outputs;
      return 0;
    }
    case kOutputChannelName:
    case kInputChannelName: {
      AsioChannelInfo info = {};
      info.channel = int32_t(value);
      info.is_input = operation == kInputChannelName;
      // Without a driver, or when it refuses the channel, the name comes back empty and the result
      // is still 0.
      if (!s.driver || s.driver->GetChannelInfo(&info) != kAsioOk) info.name[0] = 0;
      info.name[sizeof(info.name) - 1] = 0;
      CopyText(info.name, pointer, sizeof(info.name));
      return 0;
    }
    case kSelectChannels: {
      // Both arguments are bit masks, bit i for channel i. They reach the driver when
      // CreateBuffers next runs, on kLoad or on a size change with buffers in place.
      auto input_mask = uint32_t(value);
      auto output_mask = uint32_t(reinterpret_cast<uintptr_t>(pointer));
      // Only kMaxSelected float buffers exist per side.
      if (CountBits(input_mask) > kMaxSelected || CountBits(output_mask) > kMaxSelected) return -1;
      s.input_mask = input_mask;
      s.output_mask = output_mask;
      s.selected_inputs = CountBits(input_mask);
      s.selected_outputs = CountBits(output_mask);
      return 0;
    }
    case kForgetFormat:
      s.rate = 0;
      s.current = 0;
      return 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- driver thread

void AsioHost::BufferSwitch(int32_t index, bool direct) {
  // The position is asked for but unused; the work is the same as in the call with time
  // information.
  if (AsioDriver* driver = S().driver) {
    int64_t position = 0, stamp = 0;
    driver->GetSamplePosition(&position, &stamp);  // the time information is not used further
  }
  BufferSwitchTimeInfo(index, direct);
}

// One period of the stream: index picks which half of the driver's double buffer to read and fill,
// so only 0 and 1 are accepted.
void AsioHost::BufferSwitchTimeInfo(int32_t index, bool direct) {
  State& s = S();
  if (!s.processing.load() || index < 0 || index > 1 || s.buffer_frames == 0) return;
  // kForgetFormat can set current to 0 while buffers exist; taking the smaller value also keeps
  // the conversion within the buffers.
  int32_t frames = std::min(s.current, s.buffer_frames);
  int32_t inputs = s.selected_inputs, outputs = s.selected_outputs;
  for (int32_t k = 0; k < inputs; k++)
    ToFloat(s.channel_infos[k].type, s.infos[k].buffers[index], s.input_pointers[k], frames);
  if (s.callback)
    s.callback(s.input_pointers, s.output_pointers, inputs, outputs, frames,
               s.sample_position.load());
  for (int32_t k = 0; k < outputs; k++)
    FromFloat(s.channel_infos[inputs + k].type, s.output_pointers[k],
              s.infos[inputs + k].buffers[index], frames);
  // Comes after the output conversion, since it tells the driver that the data is ready.
  if (s.driver && s.output_ready) s.driver->OutputReady();
  s.sample_position.fetch_add(s.current);
}

// Only posts a message; the new rate is not stored here.
void AsioHost::SampleRateDidChange(double rate) {
  Post(kAsioSampleRateMessage);
}

// Answers the driver's questions and notices, 1 for accepted and 0 for unknown. Changes are posted
// to the window, so the driver is not reset from within its own callback.
int32_t AsioHost::Message(int32_t selector, int32_t value, void* message, double* opt) {
  switch (selector) {
    case kAsioSelectorSupported:
      return value >= kAsioEngineVersion && value <= kAsioSupportsTimeInfo ? 1 : 0;
    case kAsioEngineVersion:
      // The host announces version 2 of the ASIO interface.
      return 2;
    case kAsioResetRequest:
      S().reset_requested.store(true);
      Post(kAsioResetMessage);
      return 1;
    case kAsioBufferSizeChange:
      Post(kAsioBufferSizeMessage);
      return 1;
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
    case kAsioSupportsTimeInfo:
      return 1;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- state

bool AsioHost::IsLoaded() {
  return S().loaded;
}

int32_t AsioHost::SelectedInputs() {
  return S().selected_inputs;
}

int32_t AsioHost::SelectedOutputs() {
  return S().selected_outputs;
}

// Can differ from the mask given to kSelectChannels, because CreateBuffers lowers it to the last
// output pair.
uint32_t AsioHost::OutputMask() {
  return S().output_mask;
}

// Position the next callback will get; it is negative between kStartProcessing and the end of the
// first buffer switch.
int32_t AsioHost::SamplePosition() {
  return S().sample_position.load();
}

int32_t AsioHost::BufferFrames() {
  return S().buffer_frames;
}
