#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The driver-host layer for low-latency audio drivers that bring their own
// buffers and thread: a list of installed drivers, one loaded at a time, its
// buffers for a stereo output pair (and optional inputs), sample conversion
// to and from float, and driver notifications as messages to the
// application's looper.
//
// No such driver exists on Linux, so the installed list is empty there and
// the renderer never offers the API; drivers are registered in-process
// (tests register a fake one).

// Sample types of the driver interface (their published values).
enum : int32_t {
  kAsioInt16Msb = 0,
  kAsioInt24Msb = 1,
  kAsioInt32Msb = 2,
  kAsioFloat32Msb = 3,
  kAsioFloat64Msb = 4,
  kAsioInt32Msb16 = 8,
  kAsioInt32Msb24 = 11,
  kAsioInt16Lsb = 16,
  kAsioInt24Lsb = 17,
  kAsioInt32Lsb = 18,
  kAsioFloat32Lsb = 19,
  kAsioFloat64Lsb = 20,
  kAsioInt32Lsb16 = 24,
  kAsioInt32Lsb24 = 27,
};

// Message selectors a driver asks the host about.
enum : int32_t {
  kAsioSelectorSupported = 1,
  kAsioEngineVersion = 2,
  kAsioResetRequest = 3,
  kAsioBufferSizeChange = 4,
  kAsioResyncRequest = 5,
  kAsioLatenciesChanged = 6,
  kAsioSupportsTimeInfo = 7,
};

// What the application's looper receives for driver notifications (both
// parameters 0 in the originals: the messages carry no fields).
constexpr uint32_t kAsioResetMessage = 2011;
constexpr uint32_t kAsioBufferSizeMessage = 2012;
constexpr uint32_t kAsioSampleRateMessage = 2013;

constexpr int32_t kAsioOk = 0;
// Driver list results.
constexpr int32_t kAsioNoPlace = -5001;
constexpr int32_t kAsioAlreadyOpen = -5002;
constexpr int32_t kAsioNoSuchDriver = -5003;

struct AsioBufferInfo {
  bool is_input;
  int32_t channel;
  void* buffers[2];  // the two halves, filled by the driver
};

struct AsioChannelInfo {
  int32_t channel;  // asked for
  bool is_input;    // asked for
  bool is_active;
  int32_t group;
  int32_t type;  // sample type
  char name[32];
};

struct AsioCallbacks {
  void (*buffer_switch)(int32_t index, bool direct);
  void (*sample_rate_changed)(double rate);
  int32_t (*message)(int32_t selector, int32_t value, void* message, double* opt);
  void (*buffer_switch_time_info)(int32_t index, bool direct);
};

// One loaded driver: the calls of the published driver interface, with its
// meanings; kAsioOk (0) is success for those returning a code.
class AsioDriver {
 public:
  virtual ~AsioDriver() = default;
  virtual bool Init(void* window) = 0;
  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  virtual int32_t GetChannels(int32_t* inputs, int32_t* outputs) = 0;
  virtual int32_t GetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                int32_t* granularity) = 0;
  virtual int32_t GetSampleRate(double* rate) = 0;
  virtual int32_t SetSampleRate(double rate) = 0;
  virtual int32_t GetSamplePosition(int64_t* position, int64_t* stamp) = 0;
  virtual int32_t GetChannelInfo(AsioChannelInfo* info) = 0;
  virtual int32_t CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t size,
                                const AsioCallbacks* callbacks) = 0;
  virtual int32_t DisposeBuffers() = 0;
  virtual int32_t ControlPanel() = 0;
  // kAsioOk when the driver supports it.
  virtual int32_t OutputReady() = 0;
};

// An installed driver: listed only while its server file exists.
struct AsioDriverRegistration {
  std::string name;  // empty: listed under `key`
  std::string key;
  std::string server_file;
  std::function<std::unique_ptr<AsioDriver>()> create;
};

// The installed drivers, read once into numbered entries.
class AsioDriverList {
 public:
  // Adds an in-process driver to what Read finds.
  static void Register(AsioDriverRegistration registration);
  static void ClearRegistrations();

  // Count of drivers listed.
  static int32_t Read();
  static bool IsRead();
  static int32_t Count();
  static void DriverName(int32_t n, char* buffer, size_t size);
  static int32_t OpenDriver(int32_t n);
  static void CloseDriver(int32_t n);
  static AsioDriver* Driver(int32_t n);
  static void Destroy();
};

// Called on every buffer switch with the selected channels' float buffers.
using AsioBufferCallback = int32_t (*)(float** inputs, float** outputs, int32_t input_count,
                                       int32_t output_count, int32_t frames,
                                       int32_t sample_position);

// The command entry and process-wide driver state. Commands run on one
// caller thread at a time; buffer switches on the driver's thread.
class AsioHost {
 public:
  enum : uint32_t {
    kInstall = 0,
    kLoad = 1,
    kUnload = 2,
    kStartProcessing = 3,
    kStopProcessing = 4,
    kFreeList = 5,
    kControlPanel = 6,
    kCountDrivers = 7,
    kDriverName = 8,
    kBufferSize = 9,
    kSampleRate = 10,
    kChannelCounts = 13,
    kOutputChannelName = 14,
    kSelectChannels = 15,
    kInputChannelName = 16,
    kForgetFormat = 17,
  };
  // Buffer size selectors of kBufferSize reads.
  enum : int32_t { kSizeCurrent = 0, kSizeMinimum = 1, kSizeMaximum = 2, kSizeGranularity = 3 };
  static constexpr int32_t kMaxChannels = 32;
  static constexpr int32_t kMaxSelected = 8;  // float buffers per side
  static constexpr int32_t kNameSize = 128;
  static constexpr int32_t kDefaultBufferSize = 512;

  static int64_t Command(uint32_t operation, uint64_t value, void* pointer);

  // Sample conversion of `frames` samples of `type`.
  static void ToFloat(int32_t type, const void* source, float* target, int32_t frames);
  static void FromFloat(int32_t type, const float* source, void* target, int32_t frames);
  static int32_t SampleWidth(int32_t type);

  // The driver's callbacks (public for drivers registered in-process).
  static void BufferSwitch(int32_t index, bool direct);
  static void BufferSwitchTimeInfo(int32_t index, bool direct);
  static void SampleRateDidChange(double rate);
  static int32_t Message(int32_t selector, int32_t value, void* message, double* opt);

  // State readers for the renderer and tests.
  static bool IsLoaded();
  static int32_t SelectedInputs();
  static int32_t SelectedOutputs();
  static uint32_t OutputMask();
  static int32_t SamplePosition();
  static int32_t BufferFrames();  // frames the driver's buffers hold, 0 without buffers

 private:
  static int32_t LoadDriver(int32_t n);
  static int32_t CreateBuffers();
  static void DisposeBuffers();
};
