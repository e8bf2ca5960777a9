#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/midi/MidiByteParser.h"

class MidiInput;
class MidiOutput;
class PLooper;
class PThread;
class SoundfontHost;

// One message handed to the worker: status in bits 0-7, data1 in 8-15,
// data2 in 16-23; the time in milliseconds of the recording clock; the keys
// held on the input when it arrived.
struct MidiInputEvent {
  int32_t message = 0;
  int32_t time = 0;
  int32_t held_count = 0;
  uint8_t held[128] = {};
};

// A listener sees every message on the worker thread; true consumes it (it
// is then not played through).
using MidiInputCallback = bool (*)(void* data, int32_t message, int32_t held_count,
                                   const uint8_t* held);
// Start 0, continue 1, stop 2, or a song position (beats x 16 + 3).
using MidiTransportCallback = void (*)(int32_t value);

// What MIDI thru plays on: an instrument's kind (the music library's codes:
// 0 MIDI program, 1 and 4 plug-ins, 2 SoundFont preset), whether a plug-in
// is loaded, and the channel.
struct MidiThruInstrument {
  static constexpr int32_t kNone = -1;
  static constexpr int32_t kMidi = 0;
  static constexpr int32_t kVsti = 1;
  static constexpr int32_t kSoundfont = 2;
  static constexpr int32_t kVst3 = 4;

  int32_t kind = kNone;
  bool plugin_loaded = false;
  int32_t channel = 0;
};

struct RecordedMidiEvent {
  int32_t time;  // milliseconds since the recording started
  int32_t message;
};

// Receives the messages of the MIDI input: keeps the keys held on it,
// records notes with their times, watches a recording for silence on the
// "MIDITimer" thread, hands every message to listeners on a worker thread of
// its own and plays what no listener consumed on the MIDI-thru target.
// Times are milliseconds of the installed clock's monotonic time.
//
// Threads: HandleMessage runs on the input thread (or any caller); the
// listeners and the thru sends on the worker; the timer only reads. The held
// keys, the recording and the thru target are under one lock; the listener
// list under its own, held while listeners run (a listener may add or
// remove listeners on its own thread).
class MidiInputManager {
 public:
  static constexpr uint32_t kTimeoutWhat = 12754;
  static constexpr const char* kTimeoutItem = "lParam";
  static constexpr int64_t kTimerPeriod = 200000;  // microseconds
  static constexpr int32_t kRecordModeAll = 1;
  static constexpr int32_t kTransportStart = 0;
  static constexpr int32_t kTransportContinue = 1;
  static constexpr int32_t kTransportStop = 2;

  MidiInputManager();
  ~MidiInputManager();
  MidiInputManager(const MidiInputManager&) = delete;
  MidiInputManager& operator=(const MidiInputManager&) = delete;

  // The process-wide manager, made on first use; it listens to the
  // process-wide MIDI input.
  static MidiInputManager* Instance();
  // Reference-counted alternative: the first reference makes a fresh
  // manager, the last one destroys it.
  static MidiInputManager* Acquire();
  static void Release();
  // The process-wide manager when one exists; never makes one.
  static MidiInputManager* Existing();
  // A fresh process-wide MIDI output: the thru target, the default thru
  // instrument and the thru channel start afresh, and the process-wide
  // manager (if any) listens to the output's input.
  static void AdoptOutput(MidiOutput* output);

  // The milliseconds the manager counts in.
  static int64_t NowMilliseconds();

  // What the input device delivers: system messages other than song
  // position, clock, start, continue and stop are dropped.
  void ListenTo(MidiInput& input);
  static void OnDeviceMessage(const MidiMessage& message, int64_t milliseconds, void* manager);

  // time -1: now on the recording clock. manager null: the instance.
  static void HandleMessage(int32_t message, int32_t time, MidiInputManager* manager = nullptr);
  void Handle(int32_t message, int32_t time);
  void PostEvent(int32_t message, int32_t time);

  void AddListener(MidiInputCallback callback, void* data);
  void RemoveListener(MidiInputCallback callback, void* data);
  // Runs on the input thread; it must not acquire or release the
  // process-wide MIDI objects.
  void SetTransportCallback(MidiTransportCallback callback);

  // Silence and first-note timeouts in seconds (0: none).
  void StartRecording(PLooper* target, bool wait_for_first_note, int32_t silence_seconds,
                      int32_t first_note_seconds);
  void StopRecording();
  bool IsRecording();
  void SetRecordMode(int32_t mode);
  void AppendRecorded(int32_t time, int32_t message);
  int32_t RecordedCount();
  // False (time and message -1) outside the recorded range.
  bool RecordedEventAt(int32_t index, int32_t* time, int32_t* message);
  // Hands the pairs over and starts afresh.
  std::vector<RecordedMidiEvent> TakeRecording();
  void ClearHeldKeys();
  int32_t HeldKeyCount();
  bool IsKeyHeld(int32_t key);

  // MIDI thru. Switching the target while keys are held on the input
  // releases them on the previous target first.
  void SetDefaultThruInstrument(const MidiThruInstrument& instrument);
  void SwitchThruTarget(const MidiThruInstrument* current, int32_t channel);
  void SetThruChannel(int32_t channel);
  // No thru target, no default instrument, channel 0; nothing is released.
  void ClearThru();
  MidiThruInstrument ThruTarget(int32_t* channel);

  // Where thru plays (by default the application's synthesiser and the
  // process-wide MIDI output).
  void SetSoundfontHost(SoundfontHost* host);
  void SetMidiOutput(MidiOutput* output);

  // Waits in real time until the worker has handled everything queued;
  // false after `real_timeout_ms`.
  bool WaitIdle(int real_timeout_ms = 10000);

  // The "MIDITimer" thread's body: every 200 ms of the installed clock,
  // while recording with no key held, posts the timeout message when the
  // input has been silent (or no first note came) for too long.
  void TimerLoopEntry();

 private:
  struct Listener {
    MidiInputCallback callback;
    void* data;
  };

  void WorkerLoop();
  void PlayThru(const MidiInputEvent& event);
  // Releases the held input keys on a target (called with fStateLock held).
  void ReleaseHeldOn(const MidiThruInstrument& target, int32_t channel, MidiOutput* output);
  SoundfontHost* Synth();
  MidiOutput* Output();

  std::mutex fStateLock;
  uint8_t fHeld[128] = {};
  int32_t fHeldCount = 0;
  bool fRecording = false;
  bool fWaitForFirstNote = false;
  std::vector<RecordedMidiEvent> fRecorded;
  int64_t fRecordingStart = 0;
  int32_t fSilenceTimeout = 0;
  int32_t fFirstNoteTimeout = 0;
  int64_t fLastRecorded = 0;
  PLooper* fTimeoutTarget = nullptr;
  int32_t fRecordMode = 0;
  MidiThruInstrument fThru;
  int32_t fThruChannel = 0;
  MidiThruInstrument fDefaultThru;
  SoundfontHost* fSynth = nullptr;
  std::atomic<MidiOutput*> fOutput{nullptr};
  MidiTransportCallback fTransport = nullptr;

  std::recursive_mutex fListenerLock;
  std::vector<Listener> fListeners;

  // The worker and its queue.
  std::mutex fQueueLock;
  std::condition_variable fWork;
  std::condition_variable fIdle;
  std::deque<MidiInputEvent> fQueue;
  bool fWorkerBusy = false;
  bool fRunning = true;
  std::thread fWorker;

  // The "MIDITimer" thread, made on the first recording.
  std::mutex fTimerLock;
  std::condition_variable fTimerWake;
  bool fTimerQuit = false;
  std::unique_ptr<PThread> fTimer;
};
