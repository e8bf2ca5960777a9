#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/app/PSemaphore.h"
#include "framework/app/PThread.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"

class AudioRingBuffer;
class MidiOutput;
class MmeOutput;
class OfflineOutput;
class PlaybackEngine;
class RTSequencer;
class WasapiHost;

// The application's render callback: adds its signal into the interleaved
// stereo float mix. Runs on the render thread under the engine's lock.
using RenderCallback = void (*)(int64_t position, uint32_t frames, float* mix, void* data);

// Host-API codes.
enum : int32_t {
  kApiDefault = -1,
  kApiDisabled = -2,
  kApiAsio = -3,
  kApiAlsa = -4,           // period-driven ALSA output
  kApiAlsaShared = -5,     // ALSA through the plug/dmix layer
  kApiAlsaExclusive = -6,  // the hardware device directly
  kApiOffline = -7,        // hidden: callbacks pumped by a caller, frames into a WAV file
};

// The audio device manager: chooses a host API and an output device, owns
// the render thread "AudioRenderer" that renders blocks through the playback
// engine into a ring buffer, and receives the device callbacks that drain the
// ring. Its device position (frames handed to the device) is the clock of the
// whole engine.
//
// Threads: device callbacks run on the back end's output thread (or on the
// caller of PumpOffline); blocks render on the render thread; everything else
// is called from interface threads, one at a time. Values shared between them
// are atomics; the render callback changes under the engine's lock.
class AudioRenderer {
 public:
  AudioRenderer();
  ~AudioRenderer();
  AudioRenderer(const AudioRenderer&) = delete;
  AudioRenderer& operator=(const AudioRenderer&) = delete;

  // The renderer other engine parts read the clock and rate from.
  static AudioRenderer* Current();

  // Stores the engine and points its sequencer's clock at the device
  // position and its rate at the sample rate. The engine outlives the
  // renderer (or is detached with null first).
  void AttachEngine(PlaybackEngine* engine);
  // The same for a sequencer alone.
  void AttachSequencer(RTSequencer* sequencer);
  PlaybackEngine* Engine() const { return fEngine; }
  RTSequencer* Sequencer() const { return fSequencer; }
  // Installs the driver host's callback and the looper (a PLooper*) that
  // receives driver notifications; returns the number of drivers, and ASIO
  // is offered only when it is above 0 (never on Linux, which has none).
  int32_t InitAsio(void* window);

  int32_t CountHostApis() const;
  const char* HostApiName(int32_t api) const;
  int32_t FindHostApi(const char* name);
  int32_t CountDevices(int32_t api);
  const char* DeviceName(int32_t api, int32_t n);
  bool CanListDevices(int32_t api) const;

  // api: a host-API name (older settings' names are read as their ALSA
  // counterparts), "None"/"Audio Disabled", or "Offline" with a WAV path (or
  // "") as device. 0 or -1.
  status_t SetDevice(const char* api, const char* device, int32_t sample_rate, int32_t milliseconds,
                     int32_t asio_channel_pair, bool start, PString* chosen_device);
  void GetDeviceNames(PString* api, PString* device) const;
  void SetDisabled(int32_t rate, int32_t milliseconds);
  status_t Start();
  void Stop();
  void Close();
  void Shutdown();
  status_t AsioReset(int32_t rate, int32_t milliseconds);
  void ShowAsioControlPanel();
  bool IsAsio() const { return fApiCode.load() == kApiAsio; }
  bool IsNotAsio() const { return !IsAsio(); }

  void SetRenderCallback(RenderCallback callback, void* data);
  void ClearRenderCallback();
  // Called by the engine under its lock.
  void CallRenderCallback(int64_t position, uint32_t frames, float* mix);

  void SetMasterGain(float gain);
  float MasterGain() const { return fMasterGain.load(std::memory_order_relaxed); }
  void SetMuted(bool muted) { fMuted.store(muted); }
  bool IsMuted() const { return fMuted.load(); }
  int64_t GetSamplePosition() const { return fDevicePosition.load(); }
  void SetSamplePosition(int64_t position) { fDevicePosition.store(position); }
  int64_t RenderPosition() const { return fRenderPosition.load(); }
  int32_t SampleRate() const { return fSampleRate.load(); }
  uint32_t BlockFrames() const { return fBlockFrames.load(); }
  int32_t ApiCode() const { return fApiCode.load(); }
  bool IsOpen() const { return fOpen.load(); }
  bool IsRunning() const { return fRunning.load(); }
  AudioRingBuffer* Ring() const { return fRing.get(); }

  // Peaks: raised by the render thread, read and reset by the level meter.
  void RaisePeaks(float left, float right);
  float PeakLeft() const { return fPeakLeft.load(std::memory_order_relaxed); }
  float PeakRight() const { return fPeakRight.load(std::memory_order_relaxed); }
  void ResetPeaks();

  int32_t UnderrunCount() const { return fUnderrunCount.load(); }
  int32_t UnderrunFrames() const { return fUnderrunFrames.load(); }
  int32_t MaxFill() const { return fMaxFill.load(); }

  // MME/WASAPI-style device callback: `frames` interleaved 16-bit stereo frames.
  void DeviceCallback(void* buffer, int32_t frames);
  static void DeviceCallbackEntry(void* renderer, void* buffer, int32_t frames);
  // The driver host's buffer callback: reaches the current renderer.
  static int32_t AsioBufferEntry(float** inputs, float** outputs, int32_t input_count,
                                 int32_t output_count, int32_t frames, int32_t sample_position);
  // Float device callback (two output buffers). Returns 0.
  int32_t AsioBufferCallback(float** inputs, float** outputs, int32_t input_count,
                             int32_t output_count, int32_t frames, int32_t sample_position);

  // Offline API: runs `callbacks` device callbacks on the calling thread,
  // each rendering its block at once, and appends the frames to the WAV file.
  // Frames produced, or -1 when the offline API is not open.
  int64_t PumpOffline(int32_t callbacks);
  OfflineOutput* Offline() const { return fOffline.get(); }

  // MIDI thru: each send is scheduled on the sequencer at the device
  // position, to go out at once through the MIDI output (by default the
  // process-wide one). Nothing is sent without a sequencer.
  void SetMidiOutput(MidiOutput* output) { fMidiOutput = output; }
  void SendNoteOn(int32_t channel, int32_t key, int32_t velocity);
  void SendNoteOff(int32_t channel, int32_t key, int32_t velocity);
  void SendProgramAndBank(int32_t channel, int32_t program, int32_t bank_msb, int32_t bank_lsb);
  void SendControlChange(int32_t channel, int32_t controller, int32_t value);
  void SendPitchBend(int32_t channel, int32_t value);
  void SendChannelPressure(int32_t channel, int32_t value);

  // Test hooks: the render step of the render thread, and the drift state.
  void RenderPendingBlock();
  void SetPositions(int64_t device_position, int64_t render_position);
  int32_t DriftCounter() const { return fDriftCounter.load(); }

 private:
  static int32_t RenderThreadEntry(void* renderer);
  int32_t RenderThread();
  // Counts toward dropping a backlog; true when this callback drops one
  // callback's worth.
  bool DriftCorrect(int32_t frames, int32_t second_threshold);
  // Device position forward; a block is rendered (offline) or requested.
  void AdvanceClock(int32_t frames);
  void Send(uint8_t status, uint8_t data1, uint8_t data2);
  void StopDevice();
  // Maps an index of the API list to its code (0 when out of range).
  int32_t ApiCodeAt(int32_t api) const;
  status_t OpenAsio(const char* device, int32_t sample_rate, int32_t milliseconds,
                    int32_t asio_channel_pair, bool start, PString* chosen_device);
  // Reads the driver host's rate (0 when it has none).
  static float AsioRate();
  // Stops, unloads and forgets the driver list (close and shutdown).
  void CloseAsio();

  std::atomic<bool> fClosed{false};
  PlaybackEngine* fEngine = nullptr;
  std::atomic<bool> fOpen{false};
  std::atomic<bool> fRunning{false};
  std::atomic<bool> fMuted{false};
  std::atomic<int32_t> fApiCode{kApiDefault};
  bool fAsioAvailable = false;
  std::atomic<bool> fAsioPaused{false};
  int32_t fAsioDriverCount = 0;
  void* fAsioWindow = nullptr;
  int32_t fAsioDriverIndex = -1;
  int32_t fAsioBufferFrames = 0;
  int32_t fAsioSampleRate = 0;
  PString fAsioDeviceName;
  std::unique_ptr<MmeOutput> fMme;
  PString fMmeDeviceName;
  std::unique_ptr<WasapiHost> fWasapi;
  PString fWasapiDeviceName;
  std::unique_ptr<OfflineOutput> fOffline;
  PString fOfflinePath;
  PSemaphore fRenderSemaphore;
  std::atomic<int32_t> fSampleRate{48000};
  std::atomic<uint32_t> fBlockFrames{480};
  std::atomic<int64_t> fDevicePosition{0};
  std::atomic<int64_t> fRenderPosition{0};
  std::atomic<float> fMasterGain{1.0f};
  std::unique_ptr<AudioRingBuffer> fRing;
  std::atomic<int32_t> fUnderrunCount{0};
  std::atomic<int32_t> fUnderrunFrames{0};
  std::atomic<int32_t> fMaxFill{0};
  std::atomic<int32_t> fDriftCounter{0};
  std::atomic<bool> fQuit{false};
  std::unique_ptr<PThread> fRenderThread;
  bool fShutDown = false;
  std::atomic<float> fPeakLeft{0};
  std::atomic<float> fPeakRight{0};
  RenderCallback fRenderCallback = nullptr;
  void* fCallbackData = nullptr;
  RTSequencer* fSequencer = nullptr;
  MidiOutput* fMidiOutput = nullptr;
};
