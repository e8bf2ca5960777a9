#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/devices/detail/DeviceCallback.h"
#include "framework/app/PThread.h"
#include "framework/support/PList.h"
#include "framework/support/PString.h"
#include "platform/alsa/AlsaPcm.h"

struct WasapiFormat {
  int32_t sample_rate;
  int32_t channels;
  int32_t bits_per_sample;
};

// One ALSA PCM as the host lists it.
struct WasapiDeviceEntry {
  int32_t id = -1;  // counting from 1 in listing order
  PString name;
  WasapiFormat format{48000, 2, 16};
  bool is_input = false;
  bool is_loopback = false;
  PString endpoint_id;  // the ALSA PCM name
};

// Stream error codes.
enum : int32_t {
  kStreamFailed = -1,
  kStreamExclusiveNotAllowed = -10,
  kStreamDeviceInUse = -11,
  kStreamBufferNotAligned = -12,
  kStreamBufferError = -13,
  kStreamBufferTooLarge = -14,
  kStreamBufferSizeError = -15,
};

class WasapiHost;

// One open ALSA PCM in the shared role (through the plug/dmix layer, which
// converts whatever the device wants) or the exclusive role (the device
// directly: it must take 16-bit stereo at the rate asked, or the stream
// refuses). An output thread fills each free stretch of the device buffer
// through the callback.
//
// Threads: made, started, stopped and destroyed by the host's thread; the
// output thread is the only caller of the callback.
class WasapiStream {
 public:
  WasapiStream(int32_t device_id, bool shared, WasapiHost* host);
  virtual ~WasapiStream();
  WasapiStream(const WasapiStream&) = delete;
  WasapiStream& operator=(const WasapiStream&) = delete;

  virtual const char* Name() const { return fEntry.name.Text(); }
  virtual const char* EndpointId() const { return fEntry.endpoint_id.Text(); }
  virtual const WasapiFormat* CurrentFormat() const { return &fEntry.format; }
  virtual const WasapiFormat* Format() const { return &fEntry.format; }
  virtual bool IsFormatSupported(const WasapiFormat& format) const;
  virtual status_t GetSupportedFormat(int32_t index, WasapiFormat* format) const;
  virtual status_t SetFormat(const WasapiFormat& format);
  virtual void SetBufferFrames(int32_t frames);
  virtual uint32_t GetBufferSize() const { return fBufferFrames; }
  virtual void SetVolume(float volume) { fVolume = volume; }
  virtual float GetVolume() const { return fVolume; }

  status_t Initialize();
  void Start();
  void Stop();

  int32_t ErrorCode() const { return fErrorCode; }
  bool IsShared() const { return fShared; }
  bool IsRunning() const { return fRunning.load(); }
  // The ALSA name the stream opens.
  PString PcmName() const;
  // The name the shared role opens for a listed PCM name.
  static PString SharedPcmName(const char* name);

 private:
  static int32_t ThreadEntry(void* stream);
  int32_t RenderThread();

  WasapiHost* fHost;
  bool fShared;
  int32_t fErrorCode = 0;
  uint32_t fBufferFrames = 0;
  WasapiDeviceEntry fEntry;
  uint32_t fDefaultPeriodFrames = 0;
  int32_t fRequestedFrames = 0;
  std::vector<WasapiFormat> fSupported;
  platform::AlsaPcm fPcm;
  float fVolume = 1.0f;
  std::atomic<bool> fRunning{false};
  std::unique_ptr<PThread> fThread;
  std::vector<int16_t> fBuffer;
};

// Lists the ALSA PCMs (outputs, and inputs for other users of the engine)
// and opens one output at a time as a WasapiStream.
//
// Threads: one interface thread.
class WasapiHost {
 public:
  WasapiHost();
  ~WasapiHost();
  WasapiHost(const WasapiHost&) = delete;
  WasapiHost& operator=(const WasapiHost&) = delete;

  status_t EnumerateDevices();
  void ClearDevices();
  void Refresh();

  int32_t CountDevices() const { return fOutputs.CountItems(); }
  // Output n's name, or null.
  const char* DeviceName(int32_t n) const;
  int32_t CountInputs() const { return fInputs.CountItems(); }
  int32_t CountOutputs() const { return fOutputs.CountItems(); }
  int32_t GetOutputInfo(int32_t index, PString* name, WasapiFormat* format) const;
  int32_t GetInputInfo(int32_t index, PString* name, WasapiFormat* format, bool* loopback) const;
  status_t FindById(int32_t id, WasapiDeviceEntry* entry) const;
  status_t FindByName(const char* name, WasapiDeviceEntry* entry) const;
  int32_t FindIdByEndpointId(const char* endpoint_id) const;
  int32_t LastError() const { return fErrorCode; }
  const char* ErrorText() const { return fErrorText.Text(); }

  // The new stream's error code, or -1 (and no stream) for an unknown name.
  int32_t Open(const char* name, int32_t sample_rate, int32_t milliseconds,
               DeviceCallbackFunction callback, void* context, bool shared);
  void Close();
  WasapiStream* Stream() const { return fStream.get(); }

  DeviceCallbackFunction Callback() const { return fCallback; }
  void* CallbackContext() const { return fContext; }
  const WasapiFormat& RequestedFormat() const { return fRequested; }

 private:
  PList fInputs;   // WasapiDeviceEntry*, owned
  PList fOutputs;  // WasapiDeviceEntry*, owned
  int32_t fNextId = 1;
  bool fListed = false;  // a later enumeration asks ALSA again
  DeviceCallbackFunction fCallback = nullptr;
  void* fContext = nullptr;
  std::unique_ptr<WasapiStream> fStream;
  WasapiFormat fRequested{48000, 2, 16};
  PString fErrorText;
  int32_t fErrorCode = 0;
};
