#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/devices/detail/DeviceCallback.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"

// An output without a device: whoever drives it calls Pump, which runs the
// device callback for one buffer at a time and appends the frames to a
// 16-bit stereo WAV file (or drops them when no file was named). Renders as
// fast as the caller pumps; no clock, no thread of its own.
//
// Threads: one thread opens, pumps and closes.
class OfflineOutput {
 public:
  OfflineOutput() = default;
  ~OfflineOutput();
  OfflineOutput(const OfflineOutput&) = delete;
  OfflineOutput& operator=(const OfflineOutput&) = delete;

  // path empty or null: frames are not kept. kError when the file cannot be
  // made.
  status_t Open(const char* path, int32_t rate, uint32_t frames_per_buffer,
                DeviceCallbackFunction callback, void* context);
  // Runs `callbacks` callbacks; frames produced, or -1 when not open or the
  // file cannot be written.
  int64_t Pump(int32_t callbacks);
  // Completes the WAV header and closes the file.
  status_t Close();

  bool IsOpen() const { return fOpen; }
  uint32_t FramesPerBuffer() const { return fFramesPerBuffer; }
  int32_t Rate() const { return fRate; }
  int64_t FramesWritten() const { return fFramesWritten; }
  const int16_t* LastBuffer() const { return fBuffer.data(); }

 private:
  status_t WriteHeader();

  bool fOpen = false;
  FILE* fFile = nullptr;
  PString fPath;
  int32_t fRate = 48000;
  uint32_t fFramesPerBuffer = 480;
  DeviceCallbackFunction fCallback = nullptr;
  void* fContext = nullptr;
  std::vector<int16_t> fBuffer;
  int64_t fFramesWritten = 0;
};
