/*
 * Plays 16-bit stereo audio on an ALSA output by letting a callback fill a ring of equal slots
 * that one thread writes to the device. Open picks the device, rate and slot size; OpenDevice then
 * configures the PCM, queues the first slots on the caller's thread and starts RenderThread. From
 * then on that thread moves the ring position, fNext and fWritten, until Close joins it. Reopen
 * repeats OpenDevice from the stored arguments.
 */
#include "audio/devices/detail/MmeOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

MmeOutput::MmeOutput(int32_t bits_per_sample) : fBytesPerSample(bits_per_sample / 8) {}

MmeOutput::~MmeOutput() {
  Close();
}

int32_t MmeOutput::CountDevices() {
  return int32_t(platform::ListAlsaOutputs().size());
}

PString MmeOutput::DeviceName(int32_t n) {
  std::vector<std::string> names = platform::ListAlsaOutputs();
  if (n < 0 || size_t(n) >= names.size()) return PString("(Device Error)");
  return PString(names[size_t(n)].c_str());
}

bool MmeOutput::DeviceAvailable() {
  return CountDevices() > 0;
}

// Works in 64 bits because rate times milliseconds can pass the 32-bit range, and rounds up to a
// multiple of 256. A length under 5 ms counts as 50: 48000 Hz and 3 ms give 2400 frames, rounded
// to 2560.
uint32_t MmeOutput::FramesFor(int32_t rate, int32_t milliseconds) {
  int64_t m = milliseconds >= 5 ? milliseconds : 50;
  int64_t frames = int64_t(rate) * m / 1000;
  frames = (frames + 255) / 256 * 256;
  return frames > 0xffffffffLL ? 0xffffffffu : uint32_t(frames);
}

status_t MmeOutput::Open(const char* name, int32_t rate, int32_t milliseconds,
                         DeviceCallbackFunction callback, void* context, uint32_t buffer_count) {
  fDeviceName = "";
  std::vector<std::string> names = platform::ListAlsaOutputs();
  if (names.empty()) return kError;
  int32_t index = 0;
  // A null or empty name takes the first listed output; any other name must match exactly.
  if (name && *name) {
    index = -1;
    for (size_t i = 0; i < names.size(); i++) {
      if (names[i] == name) {
        index = int32_t(i);
        break;
      }
    }
    if (index < 0) return kError;
  }
  if (rate < 1) {
    platform::AlsaPcm probe;
    // 48000 stays when the device does not open or accepts none of the candidate rates in stereo.
    rate = 48000;
    if (probe.Open(names[size_t(index)].c_str(), false) == 0) {
      for (int32_t candidate : kProbeRates) {
        if (probe.TestFormat(uint32_t(candidate), 2, fBytesPerSample * 8)) {
          rate = candidate;
          break;
        }
      }
    }
  }
  uint32_t frames = FramesFor(rate, milliseconds);
  fClamped = frames > kMaximumFramesPerBuffer;
  if (fClamped) {
    fprintf(stderr, "ALSA output: %u frames per buffer asked, %u used\n", frames,
            kMaximumFramesPerBuffer);
    frames = kMaximumFramesPerBuffer;
  }
  if (!OpenDevice(index, rate, frames, callback, context, buffer_count)) return kError;
  fDeviceName = names[size_t(index)].c_str();
  return kOk;
}

bool MmeOutput::OpenDevice(int32_t device_index, int32_t rate, uint32_t frames_per_buffer,
                           DeviceCallbackFunction callback, void* context, uint32_t buffer_count) {
  // Joins an earlier thread before the callback, sizes and slots it reads are replaced.
  Close();
  // RenderThread recognizes a finished slot by fNext changing, which with a single slot would
  // never happen.
  if (buffer_count < 2) buffer_count = 2;
  if (buffer_count > kMaximumBuffers) buffer_count = kMaximumBuffers;
  if (frames_per_buffer < 1) frames_per_buffer = 1;
  if (frames_per_buffer > kMaximumFramesPerBuffer) frames_per_buffer = kMaximumFramesPerBuffer;
  fCallback = callback;
  fContext = context;
  fBufferCount = buffer_count;
  fFramesPerBuffer = frames_per_buffer;
  fDeviceIndex = device_index;
  fRequestedRate = rate;
  std::vector<std::string> names = platform::ListAlsaOutputs();
  if (device_index < 0 || size_t(device_index) >= names.size() || !callback) return false;
  if (fPcm.Open(names[size_t(device_index)].c_str(), false) != 0) return false;
  uint32_t actual_rate = uint32_t(rate);
  uint32_t period = frames_per_buffer;
  uint32_t buffer = 0;
  // Rate and period go in by pointer and may come back changed, so the slots are sized from the
  // returned period: 4 slots of 512 stereo frames take 4096 samples.
  if (fPcm.Configure(&actual_rate, &period, buffer_count, false, &buffer) != 0) {
    fPcm.Close();
    return false;
  }
  // The device may round the period; the callback always fills whole
  // buffers of the size the device plays.
  if (period > kMaximumFramesPerBuffer) period = kMaximumFramesPerBuffer;
  fFramesPerBuffer = period;
  fRate = actual_rate;
  fSlots.assign(size_t(fBufferCount) * fFramesPerBuffer * 2, 0);
  fNext = 0;
  fWritten = 0;
  fPaused = false;
  // Set before Resume, because RenderThread ends as soon as it reads false.
  fRunning.store(true);
  // Pre-fill: every slot once, queued at the device, then the slot written
  // at the first wake-up.
  for (uint32_t i = 0; i < fBufferCount; i++) FillSlot(i);
  for (uint32_t i = 0; i < fBufferCount; i++) {
    if (!WriteNext()) break;
  }
  FillSlot(fNext);
  fThread = std::make_unique<PThread>("WaveOutThread", &MmeOutput::ThreadEntry, 120, this);
  if (fThread->Resume() != kOk) {
    fRunning.store(false);
    fThread.reset();
    fPcm.Close();
    return false;
  }
  return true;
}

bool MmeOutput::Reopen() {
  return OpenDevice(fDeviceIndex, fRequestedRate, fFramesPerBuffer, fCallback, fContext,
                    fBufferCount);
}

void MmeOutput::FillSlot(uint32_t i) {
  if (fCallback)
    fCallback(fContext, fSlots.data() + size_t(i) * fFramesPerBuffer * 2,
              int32_t(fFramesPerBuffer));
}

// Sends what is left of the current slot. If the device takes 300 of 512 frames, the next call
// sends the other 212, starting at sample 600. False means a device error, not a short write.
bool MmeOutput::WriteNext() {
  const int16_t* slot = fSlots.data() + size_t(fNext) * fFramesPerBuffer * 2;
  int64_t n = fPcm.Write(slot + size_t(fWritten) * 2, fFramesPerBuffer - fWritten);
  if (n < 0) return false;
  fWritten += uint32_t(n);
  if (fWritten < fFramesPerBuffer) return true;  // the rest after the next wake-up
  fWritten = 0;
  fNext = (fNext + 1) % fBufferCount;
  return true;
}

int32_t MmeOutput::ThreadEntry(void* output) {
  return static_cast<MmeOutput*>(output)->RenderThread();
}

int32_t MmeOutput::RenderThread() {
  while (fRunning.load()) {
    int result = fPcm.WaitWritable(1000);
    if (!fRunning.load()) break;
    // A timeout only waits again, so a long silence from the device does not end the thread.
    if (result == 0 || result == -ETIMEDOUT) continue;
    if (result < 0) break;
    uint32_t next = fNext;
    if (!WriteNext()) break;
    // A partly written slot must keep its samples, so the callback runs only after fNext has moved
    // on.
    if (fNext != next) FillSlot(fNext);
  }
  return 0;
}

void MmeOutput::Reset() {
  // The output thread owns the slot index while it runs.
  if (fPcm.IsOpen() && !fThread) {
    fNext = 0;
    fWritten = 0;
  }
}

void MmeOutput::Close() {
  // The thread may be inside the callback: wake it and wait for it to leave
  // rather than end it from outside.
  fRunning.store(false);
  fPcm.Wake();
  if (fThread) {
    fThread->WaitForExit();
    fThread.reset();
  }
  // The thread uses both the PCM and the slots, so they go only after the join. The callback and
  // sizes stay for Reopen.
  fPcm.Close();
  fSlots.clear();
  fSlots.shrink_to_fit();
}

void MmeOutput::Pause() {
  if (fPcm.IsOpen() && !fPaused) {
    fPcm.Pause(true);
    fPaused = true;
  }
}

void MmeOutput::Restart() {
  if (fPcm.IsOpen() && fPaused) {
    fPcm.Pause(false);
    fPaused = false;
  }
}
