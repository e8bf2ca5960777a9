#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/app/PLock.h"
#include "framework/support/PList.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"

class PThread;
struct EventSlot;

// The high-resolution counter and its ticks per second: here the installed
// clock's monotonic microseconds.
int64_t ReadPerformanceCounter();
int64_t ReadPerformanceFrequency();

// Fires one event; runs on the sequencer's timer thread under its lock.
using EventCallback = void (*)(EventSlot* slot);

// One scheduled event. A slot is free exactly when its time is negative.
struct EventSlot {
  int64_t time = -1;
  EventCallback callback = nullptr;  // null marks a flush
  void* target = nullptr;            // passed along for the callback
  uint8_t status = 0;                // without channel bits, or a pseudo status
  uint8_t channel = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

struct ActiveNoteRecord {
  int32_t port;
  int16_t channel;
  uint8_t keys[128];  // 1 = the key sounds
};

// Holds time-stamped MIDI events and fires each when its time has come, from
// a timer thread that wakes every millisecond on the installed clock's
// monotonic time (so a virtual clock drives it in tests, and a step of the
// wall clock moves nothing).
//
// Times given by callers are host sample positions (the audio device's frame
// count, read through the clock source) or microseconds on the sequencer's
// own time base. In slaved mode slot times are host samples and the host
// drives dispatch itself (DispatchDue, TakeDueEvents).
//
// Threads: every operation may be called from any thread. The lock is
// recursive and is held while callbacks run, so a callback may schedule.
// The clock source and sample rate are atomics owned by the host, read
// without the lock; they must outlive the sequencer or be reset first.
class RTSequencer {
 public:
  static constexpr int32_t kSlotCount = 1024;
  static constexpr int32_t kDefaultSampleRate = 48000;
  static constexpr int64_t kTimerPeriod = 1000;      // microseconds
  static constexpr int64_t kTimerFirstDue = 100000;  // microseconds after start
  static constexpr int64_t kFireEarly = 300;         // microseconds
  static constexpr uint8_t kNoteOff = 0x80;
  static constexpr uint8_t kNoteOn = 0x90;

  // The timer thread asks for real-time scheduling at this priority: above
  // ordinary threads, below what an audio device's own thread may take.
  static constexpr int32_t kTimerRealtimePriority = 10;
  // Timer slack of the timer thread in nanoseconds, for when the request is
  // refused and the thread runs with a nice level only.
  static constexpr int64_t kTimerSlack = 1;
  // Longest single sleep of the timer thread on the real clock, so that
  // destruction is seen soon without waking the thread from outside.
  static constexpr int64_t kRealWaitCap = 10000;  // microseconds
  // Waking from a sleep takes tens of microseconds; before a tick that fires
  // an event the timer thread wakes this much early and waits the rest out
  // awake. Idle ticks only sleep.
  static constexpr int64_t kTimerSpin = 80;  // microseconds

  using ClockFunction = int64_t (*)();
  // How the timer thread asks for real-time scheduling for itself: takes the
  // priority and returns 0 or the errno of a refusal.
  using RealtimeRequest = int (*)(int priority);

  RTSequencer();
  ~RTSequencer();
  RTSequencer(const RTSequencer&) = delete;
  RTSequencer& operator=(const RTSequencer&) = delete;

  // 0, or -1 when the timer thread could not be made.
  status_t Status() const { return fStatus; }
  // True once the timer thread's request for real-time scheduling was
  // granted; a refused thread keeps its nice level.
  bool TimerIsRealtime() const { return fRealtime.load(); }
  // Replaces the request of timer threads started from now on (null: the
  // platform's); returns the previous one. For tests.
  static RealtimeRequest SetRealtimeRequest(RealtimeRequest request);

  void Reset();
  void SetClockSource(const std::atomic<int64_t>* clock);
  void SetClockFunction(ClockFunction function);
  // Null returns to the default rate.
  void SetSampleRateSource(const std::atomic<int32_t>* rate);

  // Each returns 0, or -1 when all slots are taken (the event is refused).
  status_t ScheduleMidi(int64_t time, bool absolute, EventCallback callback, void* target,
                        uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2);
  status_t ScheduleMidiMicroseconds(int64_t time, bool absolute, EventCallback callback,
                                    void* target, uint8_t status, uint8_t channel, uint8_t data1,
                                    uint8_t data2);
  status_t ScheduleMidiReplacing(int64_t time, bool absolute, EventCallback callback, void* target,
                                 uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2);
  // Cancels the channel's events later than `time` and schedules note-offs
  // for its active notes of `port` at `time`. 0, or -1 when a note-off found
  // no free slot.
  status_t ReleaseChannel(int64_t time, bool absolute, EventCallback callback, void* target,
                          uint8_t channel, int32_t port);
  void DropEventsAfter(int64_t time);

  void SetRunning(bool on);
  bool IsRunning() const { return fRunning.load(); }
  void SetSlaved(bool on);
  bool IsSlaved() const { return fSlaved.load(); }
  void DispatchDue();
  // Moves the events due before `host_position` into `out` (EventSlot*, in
  // time order, times in host samples). Their slots stay taken until the
  // caller hands them back with ReleaseSlot.
  void TakeDueEvents(int64_t host_position, PList* out);
  void ReleaseSlot(EventSlot* slot);

  void MarkNoteActive(int32_t key, int32_t channel, int32_t port);
  // `keys` holds at least 128 bytes. Number of keys written.
  int32_t GetActiveNotes(int32_t port, int32_t channel, bool clear, uint8_t* keys);
  void ClearActiveNotes();
  void DumpActiveNotes(PString* out);

  void FreeAllSlots();
  // Index of the first free slot, -1 when none is free.
  int32_t FindFreeSlot();
  int32_t CountPending();

  // The host position as the sequencer reads it (0 without a clock).
  int64_t HostPosition() const;
  // Now on the sequencer's own time base (microseconds since its reference).
  int64_t BaseNow() { return Preamble(); }

  // Runs one timer pass now (as the timer thread does every millisecond).
  static void OnTimer(RTSequencer* sequencer);

  // For tests: waits in real time until a timer pass that started at or
  // after the monotonic time `monotonic` has finished; false after
  // `real_timeout_ms`.
  bool WaitForTimerPass(int64_t monotonic, int real_timeout_ms = 10000);

 private:
  static int32_t TimerEntry(void* sequencer);
  int32_t TimerLoop();
  void PrepareTimerThread();
  // Whether a timer pass at this monotonic time would fire an event.
  bool FiresAt(int64_t monotonic);
  void StartTimer();
  void StopTimer();
  int32_t SampleRate() const;
  int64_t Now() const;
  // Refreshes the reference and returns the time base's now (now - reference).
  int64_t Preamble();
  int64_t SlotTimeFromSamples(int64_t time, bool absolute, int64_t base_now);
  // Under the lock: claims a free slot, fills it and inserts it in order.
  status_t Insert(int64_t slot_time, EventCallback callback, void* target, uint8_t status,
                  uint8_t channel, uint8_t data1, uint8_t data2);
  void InsertSorted(EventSlot* slot);
  void Dispatch(int64_t limit, int64_t host);
  ActiveNoteRecord* FindRecord(int32_t port, int32_t channel);

  std::vector<ActiveNoteRecord> fActiveNotes;
  std::atomic<bool> fRunning{false};
  std::atomic<bool> fSlaved{false};
  std::atomic<const std::atomic<int64_t>*> fClock{nullptr};
  std::atomic<ClockFunction> fClockFunction{nullptr};
  std::atomic<const std::atomic<int32_t>*> fRate{nullptr};
  std::atomic<bool> fMicroseconds{true};
  std::atomic<int64_t> fReference;
  status_t fStatus = 0;
  PLock fLock;
  PList fPending;  // EventSlot*, sorted by time, equal times in insertion order
  EventSlot fSlots[kSlotCount];
  std::atomic<bool> fAlive{true};
  std::atomic<bool> fRealtime{false};

  // The timer thread and what wakes it.
  std::unique_ptr<PThread> fTimer;
  std::mutex fWakeMutex;
  std::condition_variable fWake;
  bool fQuit = false;  // under fWakeMutex
  int64_t fFirstDue = 0;
  std::condition_variable fPassed;
  int64_t fLastPass = INT64_MIN;  // under fWakeMutex
};
