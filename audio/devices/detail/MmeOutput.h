#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/devices/detail/DeviceCallback.h"
#include "framework/app/PThread.h"
#include "framework/support/PString.h"
#include "platform/alsa/AlsaPcm.h"

// The period-driven output ("ALSA"): opens an ALSA PCM by name as 16-bit
// stereo and keeps `count` periods queued from an output thread. Each time a
// period is free the thread writes the buffer filled at its last wake-up and
// has the callback fill the next one.
//
// Threads: one interface thread opens and closes; the output thread is the
// only caller of the callback after the pre-fill (which runs on the opening
// thread before the output thread starts).
class MmeOutput {
 public:
  // Rates tried, in order, when the caller asks for the device's own.
  static constexpr int32_t kProbeRates[] = {48000,  44100, 32000, 24000, 22050, 88200, 96000,
                                            192000, 16000, 12000, 11025, 9600,  8000};
  // Frames per buffer are kept within what the renderer renders per block.
  static constexpr uint32_t kMaximumFramesPerBuffer = 24000;
  static constexpr uint32_t kMaximumBuffers = 4;

  explicit MmeOutput(int32_t bits_per_sample);
  virtual ~MmeOutput();
  MmeOutput(const MmeOutput&) = delete;
  MmeOutput& operator=(const MmeOutput&) = delete;

  // Output PCM names; n out of range: "(Device Error)".
  static int32_t CountDevices();
  static PString DeviceName(int32_t n);
  static bool DeviceAvailable();

  // 0 or -1. An empty name opens device 0; rate < 1 probes the device's.
  status_t Open(const char* name, int32_t rate, int32_t milliseconds,
                DeviceCallbackFunction callback, void* context, uint32_t buffer_count);
  bool OpenDevice(int32_t device_index, int32_t rate, uint32_t frames_per_buffer,
                  DeviceCallbackFunction callback, void* context, uint32_t buffer_count);
  bool Reopen();
  void Reset();
  void Close();
  void Pause();
  void Restart();

  // Frames per buffer for a rate and a length (rounded up to 256; below
  // 5 ms counts as 50 ms), before the limit above.
  static uint32_t FramesFor(int32_t rate, int32_t milliseconds);

  uint32_t FramesPerBuffer() const { return fFramesPerBuffer; }
  uint32_t BufferCount() const { return fBufferCount; }
  uint32_t Rate() const { return fRate; }
  const PString& Name() const { return fDeviceName; }
  bool IsOpen() const { return fPcm.IsOpen(); }
  // True when the last open asked for more frames than a buffer may hold.
  bool WasClamped() const { return fClamped; }

 private:
  static int32_t ThreadEntry(void* output);
  int32_t RenderThread();
  void FillSlot(uint32_t i);
  // Writes the slot at the next index; false on a device error.
  bool WriteNext();

  uint32_t fBufferCount = 2;
  uint32_t fFramesPerBuffer = 1200;
  int32_t fBytesPerSample;
  platform::AlsaPcm fPcm;
  int32_t fDeviceIndex = 0;
  int32_t fRequestedRate = 48000;
  bool fPaused = false;
  uint32_t fRate = 0;
  DeviceCallbackFunction fCallback = nullptr;
  void* fContext = nullptr;
  std::unique_ptr<PThread> fThread;
  std::atomic<bool> fRunning{false};
  uint32_t fNext = 0;
  uint32_t fWritten = 0;  // frames of the next slot already written
  PString fDeviceName;
  std::vector<int16_t> fSlots;  // buffer count x frames per buffer stereo frames
  bool fClamped = false;
};
