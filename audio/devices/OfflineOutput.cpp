/*
 * Runs an audio callback without a device, as fast as the caller asks, and optionally stores the
 * 16-bit stereo result as a WAV file. Open writes a header with zero sizes, Pump appends one block
 * per callback on the caller's thread, and Close rewrites the header with the final sizes.
 */
#include "audio/devices/detail/OfflineOutput.h"

#include <cstring>

namespace {

void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

}  // namespace

OfflineOutput::~OfflineOutput() {
  Close();
}

status_t OfflineOutput::Open(const char* path, int32_t rate, uint32_t frames_per_buffer,
                             DeviceCallbackFunction callback, void* context) {
  Close();
  if (!callback || frames_per_buffer == 0) return kError;
  fRate = rate > 0 ? rate : 48000;
  fFramesPerBuffer = frames_per_buffer;
  fCallback = callback;
  fContext = context;
  fBuffer.assign(size_t(frames_per_buffer) * 2, 0);
  fFramesWritten = 0;
  fPath = path ? path : "";
  if (fPath.Length() > 0) {
    fFile = fopen(fPath.Text(), "wb");
    if (!fFile || WriteHeader() != kOk) {
      // Closed here because Close does nothing while fOpen is false.
      if (fFile) fclose(fFile);
      fFile = nullptr;
      return kError;
    }
  }
  fOpen = true;
  return kOk;
}

status_t OfflineOutput::WriteHeader() {
  // RIFF/WAVE, PCM, 2 channels, 16 bits; the sizes are completed on Close.
  uint64_t data_bytes = uint64_t(fFramesWritten) * 4;
  // Leaves room for the 36 header bytes counted in the RIFF size, so that sum still fits 32 bits.
  // 48000 frames give 192000 data bytes and a RIFF size of 192036.
  if (data_bytes > 0xffffffffull - 36) data_bytes = 0xffffffffull - 36;
  uint8_t header[44];
  std::memcpy(header, "RIFF", 4);
  PutLE32(header + 4, uint32_t(36 + data_bytes));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutLE32(header + 16, 16);
  PutLE16(header + 20, 1);
  PutLE16(header + 22, 2);
  PutLE32(header + 24, uint32_t(fRate));
  PutLE32(header + 28, uint32_t(fRate) * 4);
  PutLE16(header + 32, 4);
  PutLE16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  PutLE32(header + 40, uint32_t(data_bytes));
  if (fseek(fFile, 0, SEEK_SET) != 0) return kError;
  return fwrite(header, 1, sizeof header, fFile) == sizeof header ? kOk : kError;
}

// Returns the frames rendered by this call, or -1 when closed or on a short write; 3 callbacks of
// 512 frames return 1536.
int64_t OfflineOutput::Pump(int32_t callbacks) {
  if (!fOpen) return -1;
  int64_t frames = 0;
  for (int32_t i = 0; i < callbacks; i++) {
    fCallback(fContext, fBuffer.data(), int32_t(fFramesPerBuffer));
    if (fFile) {
      // WAV samples are little-endian, as are this machine's.
      if (fwrite(fBuffer.data(), 4, fFramesPerBuffer, fFile) != fFramesPerBuffer) return -1;
    }
    fFramesWritten += fFramesPerBuffer;
    frames += fFramesPerBuffer;
  }
  return frames;
}

status_t OfflineOutput::Close() {
  if (!fOpen) return kOk;
  fOpen = false;
  status_t result = kOk;
  if (fFile) {
    // A failed header still lets the file be closed. The destructor drops this result, so a caller
    // who needs it must call Close itself.
    if (WriteHeader() != kOk) result = kError;
    if (fclose(fFile) != 0) result = kError;
    fFile = nullptr;
  }
  return result;
}
