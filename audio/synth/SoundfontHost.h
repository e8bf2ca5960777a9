#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "framework/support/PList.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;

// A loaded SoundFont and how many users hold it.
struct LoadedSoundfont {
  int32_t soundfont_id;  // the synthesiser's
  PString path;
  int32_t reference_count;
};

// The SoundFont synthesiser: 32 MIDI channels, each rendered into its own
// stereo pair so that it can carry a gain and a level meter, and a queue of
// MIDI events stamped with sample times so that scheduled events sound at
// their step inside a block.
//
// Threads: Render (and the queue drain inside it) runs on the render thread
// under the playback engine's lock. QueueEvent, DropQueuedEventsAfter and
// ClearQueue may come from any thread: the queue has its own mutex. The
// immediate channel calls may come from any thread: the synthesiser
// serialises them. Loading, folders and settings belong to one interface
// thread at a time.
class SoundfontHost {
 public:
  static constexpr int32_t kChannels = 32;
  static constexpr int32_t kStepFrames = 64;
  static constexpr int32_t kQueueSize = 1024;

  // The application's one host: the first call creates it with these values.
  // known_files is kept for the SoundFont registry and may be null.
  static SoundfontHost* Instance(float gain, bool reverb, bool chorus, const void* known_files,
                                 int32_t sample_rate);
  static bool HasInstance();
  // Called with the known-files message when Instance creates the host; the
  // SoundFont registry, which lives above this library, installs it.
  using KnownFilesReader = void (*)(const void* known_files);
  static void SetKnownFilesReader(KnownFilesReader reader);
  // Forgets the instance (it is not deleted).
  static void ClearInstance();

  // A host of its own (tests, offline renders). sample_rate 0: 44100.
  SoundfontHost(float gain, bool reverb, bool chorus, int32_t sample_rate);
  ~SoundfontHost();
  SoundfontHost(const SoundfontHost&) = delete;
  SoundfontHost& operator=(const SoundfontHost&) = delete;

  bool IsValid() const { return fSynth != nullptr; }

  void SetSampleRate(int32_t rate);
  int32_t SampleRate() const { return fSampleRate; }
  void SetReverb(bool on);
  void SetChorus(bool on);
  void SetGain(float gain);

  // Index of the folder (compared without regard to case) or of the one
  // appended; -1 when present and fail_if_present is set.
  int32_t AddFolder(const char* path, bool fail_if_present);
  int32_t CountFolders() const { return fFolders.CountItems(); }
  const char* FolderAt(int32_t index) const;

  // Soundfont id, or -1 when the file cannot be loaded. A path already
  // loaded is counted once more and keeps its id.
  int32_t LoadSoundfont(const char* path);
  int32_t LoadSoundfontFromFolder(int32_t folder_index, const char* file_name);
  // One user less; unloads at zero. Unknown ids change nothing.
  void ReleaseSoundfont(int32_t soundfont_id);
  int32_t ReferenceCount(int32_t soundfont_id) const;

  status_t SelectProgram(int32_t soundfont_id, int32_t program, int32_t bank, int32_t channel);
  // These act at the start of the next 64-frame step.
  status_t NoteOn(int32_t channel, int32_t key, int32_t velocity);
  status_t NoteOff(int32_t channel, int32_t key);
  status_t ControlChange(int32_t channel, int32_t controller, int32_t value);
  status_t PitchBend(int32_t channel, int32_t value);
  status_t ChannelPressure(int32_t channel, int32_t value);
  void ResetChannel(int32_t channel);
  // Voices sounding now (all channels).
  int32_t ActiveVoices() const;

  void SetOutputGain(int32_t index, float gain);
  float OutputGain(int32_t index) const;

  // Renders `frames` frames into the interleaved stereo mix, replacing its
  // content. Any frame count: steps are kept whole across calls.
  void Render(float* mix, int32_t frames);
  void DecayMeters();
  float ChannelPeakLeft(int32_t channel) const;
  float ChannelPeakRight(int32_t channel) const;
  float PeakLeft() const { return fPeakLeft.load(std::memory_order_relaxed); }
  float PeakRight() const { return fPeakRight.load(std::memory_order_relaxed); }

  // Sample-stamped events: `time` is a host sample time (the renderer's
  // device position, 32 bits that wrap); see SyncClock.
  void QueueEvent(uint32_t time, uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2);
  void DropQueuedEventsAfter(uint32_t time);
  void ClearQueue();
  int32_t CountQueued();
  // The queue as text lines (also what DumpQueue writes to standard error).
  PString QueueText();
  void DumpQueue();
  // Host sample `position` is now the synthesiser's current sample.
  void SyncClock(int32_t position);
  // Frames handed out by Render so far (32 bits, wrapping).
  uint32_t SynthSamples() const { return fHandedOut.load(std::memory_order_relaxed); }

 private:
  struct QueuedEvent {
    uint32_t time;
    uint8_t status;
    uint8_t channel;
    uint8_t data1;
    uint8_t data2;
  };

  void CreateSynth();
  void DrainQueue(uint32_t now);
  void Dispatch(const QueuedEvent& event);
  void RenderStep();
  uint32_t ToSynthTime(uint32_t host_time) const;

  _fluid_synth_t* fSynth = nullptr;
  _fluid_hashtable_t* fSettings = nullptr;  // the synthesiser's settings
  int32_t fSampleRate;
  float fGain;
  bool fReverb;
  bool fChorus;
  PList fLoaded;   // LoadedSoundfont*, owned
  PList fFolders;  // PString*, owned

  std::atomic<float> fPeakLeft{0};
  std::atomic<float> fPeakRight{0};
  std::atomic<float> fChannelPeakLeft[kChannels];
  std::atomic<float> fChannelPeakRight[kChannels];
  std::atomic<float> fChannelGain[kChannels];

  // One rendered step: 32 channel pairs and 2 effect pairs, planar.
  float* fStep = nullptr;
  float* fOut[2 * kChannels];
  float* fFx[4];
  float fStepMix[2 * kStepFrames];  // the step's channels and effects, summed
  int32_t fStepUsed = kStepFrames;  // frames of the step already handed out
  uint32_t fNextStep = 0;           // synthesiser sample where the next step starts
  std::atomic<uint32_t> fHandedOut{0};

  std::mutex fQueueLock;
  QueuedEvent fQueue[kQueueSize];
  int32_t fRead = 0;
  int32_t fWrite = 0;
  std::atomic<int32_t> fHostStart{0};
  std::atomic<int32_t> fSynthStart{0};
};
