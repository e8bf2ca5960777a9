/*
 * Keeps a time-sorted list of pending events, stored in a fixed array of slots, and fires each one
 * through its callback once it is due. Scheduling converts the caller's time to the current slot
 * unit, microseconds on an own time base or host samples when slaved, then claims a slot and
 * inserts it. Events leave either through Dispatch, run by the timer thread or by DispatchDue, or
 * through TakeDueEvents, after which the caller returns the slots with ReleaseSlot. One recursive
 * lock guards slots, list and active notes, while a separate mutex serves the timer thread's
 * sleeping, quitting and pass reports.
 */
#include "audio/midi/RTSequencer.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <typeinfo>

#include "audio/engine/AudioAlert.h"
#include "framework/app/PClock.h"
#include "framework/app/PThread.h"
#include "platform/PlatformThread.h"

namespace {

// Marks a time base that has no origin yet; the first Preamble call outside slaved mode replaces
// it.
constexpr int64_t kNoReference = INT64_MIN;
constexpr int32_t kTimerPriority = 120;  // time critical
constexpr int32_t kActiveNotesGrowStep = 128;

std::atomic<RTSequencer::RealtimeRequest> gRealtimeRequest{nullptr};

// Only the machine's own clock is waited on directly; any other installed
// clock (a test's virtual one) is waited on through its own interface.
bool OnRealClock() {
  PClock& clock = CurrentClock();
  // The comparison is for the exact type, so a clock derived from PSystemClock is also waited on
  // through its own interface.
  return typeid(clock) == typeid(PSystemClock);
}

// a * b / c truncated toward zero, saturated to the int64 range.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  // The product is formed in 128 bits, since a large sample position times 1000000 would not fit
  // in 64. For example, 4800 samples at 48000 give 4800 * 1000000 / 48000 = 100000 microseconds.
  // The divisor must not be zero.
  __int128 value = static_cast<__int128>(a) * b / c;
  if (value > INT64_MAX) return INT64_MAX;
  if (value < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(value);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  // A sum can only overflow when both operands have the same sign, so the sign of b alone tells
  // which end to saturate to.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

}  // namespace

int64_t ReadPerformanceCounter() {
  return MonotonicMicroseconds();
}

int64_t ReadPerformanceFrequency() {
  return 1000000;
}

RTSequencer::RTSequencer() : fReference(kNoReference) {
  // Up to 128 port and channel pairs can be recorded before the vector has to reallocate.
  fActiveNotes.reserve(kActiveNotesGrowStep);
  Reset();
  fRunning.store(true);
  // Taken here, not on the new thread, so the first pass does not depend on
  // when that thread gets to run.
  fFirstDue = MonotonicMicroseconds() + kTimerFirstDue;
  fTimer = std::make_unique<PThread>("RTSequencer", &RTSequencer::TimerEntry, kTimerPriority, this);
  status_t status = fTimer->Status();
  if (status == kOk) status = fTimer->Resume();
  if (status != kOk) {
    // Scheduled events will never fire: say so once.
    ShowAudioWarning("Fatal error",
                     FormatString("The MIDI timer thread could not be created! Error 0x%X",
                                  unsigned(status))
                         .Text());
    // With fTimer gone the destructor has no thread to wait for, and Status reports the failure.
    fStatus = kError;
    fTimer.reset();
  }
}

RTSequencer::~RTSequencer() {
  // The timer thread ends before anything it reads goes away; a callback in
  // progress finishes first.
  fAlive.store(false);
  {
    // The flag is set under the mutex so that the timer thread cannot test it, miss the change and
    // then start a wait that the notify has already passed. A thread sleeping on the real clock
    // does not hear the notify and sees the flag after at most kRealWaitCap.
    std::lock_guard<std::mutex> guard(fWakeMutex);
    fQuit = true;
  }
  fWake.notify_all();
  if (fTimer) fTimer->WaitForExit();
}

int32_t RTSequencer::TimerEntry(void* sequencer) {
  return static_cast<RTSequencer*>(sequencer)->TimerLoop();
}

RTSequencer::RealtimeRequest RTSequencer::SetRealtimeRequest(RealtimeRequest request) {
  return gRealtimeRequest.exchange(request);
}

// A nice level alone leaves the timer thread behind every busy thread of a
// loaded machine, late by milliseconds. Where the system refuses real-time
// scheduling the thread carries on as before, with the least timer slack.
void RTSequencer::PrepareTimerThread() {
  RealtimeRequest request = gRealtimeRequest.load();
  if (!request) request = &PlatformSetThreadRealtime;
  // The answer is only recorded for TimerIsRealtime; the slack below is set whether or not the
  // request was granted.
  fRealtime.store(request(kTimerRealtimePriority) == 0);
  PlatformSetThreadTimerSlack(kTimerSlack);
}

// Deadlines are monotonic. On the real clock the thread sleeps to each
// deadline on the machine's monotonic clock itself (absolute, so no drift
// from converting or rounding a relative wait). On any other clock each wait
// is turned into a system-time deadline just before it starts, so a step of
// the wall clock can stretch at most one wait, never the schedule.
int32_t RTSequencer::TimerLoop() {
  PrepareTimerThread();
  int64_t next = fFirstDue;
  std::unique_lock<std::mutex> lock(fWakeMutex);
  while (!fQuit) {
    int64_t now = MonotonicMicroseconds();
    if (now < next) {
      if (OnRealClock()) {
        // A distant deadline is reached in several capped sleeps: the first tick, 100000
        // microseconds after start, takes about ten of them, with fQuit checked between them.
        int64_t until = std::min(next, now + kRealWaitCap);
        // Spinning is considered only for the sleep that reaches the tick itself. FiresAt takes
        // fLock while fWakeMutex is held, so the lock order is fWakeMutex first; code holding
        // fLock must not take fWakeMutex.
        bool spin = until == next && FiresAt(next);
        lock.unlock();
        // With next at 5000 and an event due, the sleep ends at 4920 and the loop below burns the
        // last 80 microseconds.
        PlatformSleepUntilMonotonic(spin ? until - kTimerSpin : until);
        if (spin) {
          while (MonotonicMicroseconds() < until) {
          }
        }
        lock.lock();
      } else {
        CurrentClock().WaitUntil(fWake, lock, SystemTimeMicroseconds() + (next - now));
      }
      // Back to the top rather than on to the pass: the wait may have ended early, at the cap or
      // because of the destructor, so both fQuit and the time are checked again.
      continue;
    }
    // The pass runs without the mutex, so a long callback does not block the destructor from
    // setting fQuit or a caller from entering WaitForTimerPass.
    lock.unlock();
    OnTimer(this);
    lock.lock();
    // Records when the pass started, not when it ended, because WaitForTimerPass promises a pass
    // that began at or after the given time.
    fLastPass = now;
    fPassed.notify_all();
    next += kTimerPeriod;
    // A slightly late pass keeps the grid: due at 5000 and run at 5200, the next is 6000. Run at
    // 6300, the next would already be past, so the grid restarts at 7300.
    if (next <= now) next = now + kTimerPeriod;  // missed ticks are not caught up one by one
  }
  return 0;
}

// Applies the same bound as OnTimer, including kFireEarly, but only to the first pending event,
// which is enough because the list is sorted. The answer only decides whether to spin, so an event
// scheduled during the sleep still fires, just without the precise wake-up.
bool RTSequencer::FiresAt(int64_t monotonic) {
  if (!fRunning.load() || fSlaved.load()) return false;
  int64_t reference = fReference.load();
  if (reference == kNoReference) return false;
  PAutoLock hold(fLock);
  if (fPending.IsEmpty()) return false;
  return static_cast<EventSlot*>(fPending.ItemAt(0))->time <= monotonic - reference + kFireEarly;
}

bool RTSequencer::WaitForTimerPass(int64_t monotonic, int real_timeout_ms) {
  std::unique_lock<std::mutex> lock(fWakeMutex);
  return fPassed.wait_for(lock, std::chrono::milliseconds(real_timeout_ms),
                          [&] { return fLastPass >= monotonic; });
}

// ---------------------------------------------------------------- clock

void RTSequencer::SetClockSource(const std::atomic<int64_t>* clock) {
  fClock.store(clock);
}

void RTSequencer::SetClockFunction(ClockFunction function) {
  fClockFunction.store(function);
}

void RTSequencer::SetSampleRateSource(const std::atomic<int32_t>* rate) {
  fRate.store(rate);
}

int64_t RTSequencer::HostPosition() const {
  // The atomic source wins over the function when both are set; with neither, the position stays
  // at 0.
  if (const std::atomic<int64_t>* clock = fClock.load()) return clock->load();
  if (ClockFunction function = fClockFunction.load()) return function();
  return 0;
}

int32_t RTSequencer::SampleRate() const {
  const std::atomic<int32_t>* rate = fRate.load();
  int32_t value = rate ? rate->load() : kDefaultSampleRate;
  // A missing, zero or negative rate falls back to the default, which keeps the divisions by the
  // rate valid.
  return value > 0 ? value : kDefaultSampleRate;
}

int64_t RTSequencer::Now() const {
  return MonotonicMicroseconds();
}

// Slaved, the origin is moved on each call so that the time base equals the host position: sample
// 24000 at 48000 returns 500000. Otherwise the first call fixes the origin and later calls measure
// from it, and an origin left over from slaved mode stays in use.
int64_t RTSequencer::Preamble() {
  int64_t now = Now();
  if (fSlaved.load()) {
    int64_t reference = now - MulDiv(HostPosition(), 1000000, SampleRate());
    fReference.store(reference);
    return now - reference;
  }
  int64_t expected = kNoReference;
  // The exchange succeeds only while no origin is set, so threads racing through their first call
  // agree on a single one.
  fReference.compare_exchange_strong(expected, now);
  return now - fReference.load();
}

// Converts a host sample time to the current slot unit. In microsecond mode the distance from the
// host position is converted and added to base_now: time 52800 with the host at 48000 and a rate
// of 48000 lies 4800 samples ahead, giving base_now + 100000. In sample mode only a relative time
// needs the host position added.
int64_t RTSequencer::SlotTimeFromSamples(int64_t time, bool absolute, int64_t base_now) {
  int64_t host = HostPosition();
  if (fMicroseconds.load()) {
    int64_t samples = absolute ? time - host : time;
    return SaturatingAdd(MulDiv(samples, 1000000, SampleRate()), base_now);
  }
  return absolute ? time : SaturatingAdd(time, host);
}

// ---------------------------------------------------------------- slots

void RTSequencer::Reset() {
  PAutoLock hold(fLock);
  // This also frees slots handed out by TakeDueEvents, so a later Insert may refill them.
  for (EventSlot& slot : fSlots) slot.time = -1;
  fPending.MakeEmpty();
}

void RTSequencer::FreeAllSlots() {
  PAutoLock hold(fLock);
  for (EventSlot& slot : fSlots) slot.time = -1;
}

// The index is only a finding, not a claim: the slot counts as taken once its time is set. A
// caller that means to fill it must hold fLock from here until then.
int32_t RTSequencer::FindFreeSlot() {
  PAutoLock hold(fLock);
  for (int32_t i = 0; i < kSlotCount; i++)
    if (fSlots[i].time < 0) return i;
  return -1;
}

int32_t RTSequencer::CountPending() {
  PAutoLock hold(fLock);
  return fPending.CountItems();
}

void RTSequencer::ReleaseSlot(EventSlot* slot) {
  // Null and pointers from outside the slot array are ignored, and a slot still in the pending
  // list is not freed, since the list would then point at a reusable slot.
  if (!slot || slot < fSlots || slot >= fSlots + kSlotCount) return;
  PAutoLock hold(fLock);
  if (!fPending.HasItem(slot)) slot->time = -1;
}

void RTSequencer::InsertSorted(EventSlot* slot) {
  int32_t count = fPending.CountItems();
  int32_t index = count;
  for (int32_t i = 0; i < count; i++) {
    // The strict comparison puts a new event behind those of equal time, so events for the same
    // moment fire in the order they were scheduled.
    if (static_cast<EventSlot*>(fPending.ItemAt(i))->time > slot->time) {
      index = i;
      break;
    }
  }
  fPending.AddItem(slot, index);
}

status_t RTSequencer::Insert(int64_t slot_time, EventCallback callback, void* target,
                             uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2) {
  PAutoLock hold(fLock);
  int32_t index = FindFreeSlot();
  if (index < 0) return kError;
  EventSlot* slot = &fSlots[index];
  // A negative time would read as free: such events are simply due now.
  slot->time = slot_time < 0 ? 0 : slot_time;
  slot->callback = callback;
  slot->target = target;
  slot->status = status;
  slot->channel = channel;
  slot->data1 = data1;
  slot->data2 = data2;
  InsertSorted(slot);
  return kOk;
}

// ---------------------------------------------------------------- scheduling

status_t RTSequencer::ScheduleMidi(int64_t time, bool absolute, EventCallback callback,
                                   void* target, uint8_t status, uint8_t channel, uint8_t data1,
                                   uint8_t data2) {
  int64_t base_now = Preamble();
  int64_t slot_time = SlotTimeFromSamples(time, absolute, base_now);
  return Insert(slot_time, callback, target, status, channel, data1, data2);
}

status_t RTSequencer::ScheduleMidiMicroseconds(int64_t time, bool absolute, EventCallback callback,
                                               void* target, uint8_t status, uint8_t channel,
                                               uint8_t data1, uint8_t data2) {
  int64_t base_now = Preamble();
  int64_t slot_time;
  if (fMicroseconds.load()) {
    slot_time = absolute ? time : SaturatingAdd(time, base_now);
  } else {
    // Slot times are host samples here, so the distance from now is converted and added to the
    // host position: 500000 absolute with base_now at 400000 is 100000 microseconds, or 4800
    // samples at 48000.
    int64_t relative = absolute ? time - base_now : time;
    slot_time = SaturatingAdd(MulDiv(relative, SampleRate(), 1000000), HostPosition());
  }
  return Insert(slot_time, callback, target, status, channel, data1, data2);
}

status_t RTSequencer::ScheduleMidiReplacing(int64_t time, bool absolute, EventCallback callback,
                                            void* target, uint8_t status, uint8_t channel,
                                            uint8_t data1, uint8_t data2) {
  int64_t base_now = Preamble();
  int64_t slot_time = SlotTimeFromSamples(time, absolute, base_now);
  // Clamped before the comparison below; against a time of -5, a pending event at 0 would count as
  // later and be dropped.
  if (slot_time < 0) slot_time = 0;
  PAutoLock hold(fLock);
  for (int32_t i = 0; i < fPending.CountItems();) {
    auto* slot = static_cast<EventSlot*>(fPending.ItemAt(i));
    // Events of this channel at exactly slot_time stay. Entries whose slot was already freed, as
    // FreeAllSlots does without touching the list, are removed whatever their channel.
    if ((slot->channel == channel && slot->time > slot_time) || slot->time < 0) {
      slot->time = -1;
      fPending.RemoveItemAt(i);
    } else {
      i++;
    }
  }
  return Insert(slot_time, callback, target, status, channel, data1, data2);
}

status_t RTSequencer::ReleaseChannel(int64_t time, bool absolute, EventCallback callback,
                                     void* target, uint8_t channel, int32_t port) {
  int64_t base_now = Preamble();
  int64_t t = SlotTimeFromSamples(time, absolute, base_now);
  if (t < 0) t = 0;
  PAutoLock hold(fLock);
  for (int32_t i = 0; i < fPending.CountItems();) {
    auto* slot = static_cast<EventSlot*>(fPending.ItemAt(i));
    if ((slot->time > t && slot->channel == channel) || slot->time < 0) {
      slot->time = -1;
      fPending.RemoveItemAt(i);
    } else {
      i++;
    }
  }
  int32_t count = fPending.CountItems();
  // The note-offs go behind everything due at or before t, so a note-on at the same time is still
  // followed by its note-off.
  int32_t index = count;
  for (int32_t i = 0; i < count; i++) {
    if (static_cast<EventSlot*>(fPending.ItemAt(i))->time > t) {
      index = i;
      break;
    }
  }
  bool at_end = index == count;
  uint8_t keys[128];
  // Reading the keys also clears them, so a second release does not schedule the same note-offs
  // again.
  int32_t held = GetActiveNotes(port, channel, true, keys);
  status_t result = kOk;
  for (int32_t k = 0; k < held; k++) {
    int32_t free_index = FindFreeSlot();
    if (free_index < 0) {
      result = kError;
      break;
    }
    EventSlot* slot = &fSlots[free_index];
    slot->time = t;
    slot->callback = callback;
    slot->target = target;
    slot->status = kNoteOff;
    slot->channel = channel;
    slot->data1 = keys[k];
    slot->data2 = 0;
    if (at_end)
      fPending.AddItem(slot);
    else
      fPending.AddItem(slot, index);  // in front of the earlier ones: descending keys
  }
  return result;
}

void RTSequencer::DropEventsAfter(int64_t time) {
  int64_t limit = time;
  // In sample mode the given time is already in the slot unit and is compared as it is. Events of
  // every channel are affected, and one exactly at the limit stays.
  if (fMicroseconds.load()) limit = SlotTimeFromSamples(time, true, Preamble());
  PAutoLock hold(fLock);
  for (int32_t i = 0; i < fPending.CountItems();) {
    auto* slot = static_cast<EventSlot*>(fPending.ItemAt(i));
    if (slot->time > limit || slot->time < 0) {
      slot->time = -1;
      fPending.RemoveItemAt(i);
    } else {
      i++;
    }
  }
}

// ---------------------------------------------------------------- dispatch

void RTSequencer::Dispatch(int64_t limit, int64_t host) {
  bool microseconds = fMicroseconds.load();
  PAutoLock hold(fLock);
  while (fAlive.load() && !fPending.IsEmpty()) {
    auto* slot = static_cast<EventSlot*>(fPending.ItemAt(0));
    // The list is sorted, so the first event that is not due ends the pass. The limit applies to
    // microsecond slots, the host position to sample slots.
    if (slot->time > (microseconds ? limit : host)) break;
    if (!slot->callback) {
      Reset();  // a flush marker drops everything still pending
      continue;
    }
    // The slot stays in the list with its time set while the callback runs, so events scheduled by
    // the callback cannot claim it.
    slot->callback(slot);
    // The callback may have scheduled (in front of it, too) or flushed.
    int32_t index = fPending.IndexOf(slot);
    // The position is looked up again because new events may have shifted it; a negative index
    // means the callback emptied the list.
    if (index >= 0) {
      fPending.RemoveItemAt(index);
      slot->time = -1;
    }
  }
}

void RTSequencer::OnTimer(RTSequencer* sequencer) {
  if (!sequencer->fAlive.load() || !sequencer->fRunning.load()) return;
  int64_t host = sequencer->HostPosition();
  int64_t base_now = sequencer->Preamble();
  // Passes are 1000 microseconds apart, so an event at 10200 fires in the pass at 10000, 200
  // early, instead of 800 late in the next one.
  sequencer->Dispatch(base_now + kFireEarly, host);
}

// Unlike OnTimer this does not look at fRunning, which SetSlaved clears, so the host can still
// fire events from its own thread.
void RTSequencer::DispatchDue() {
  int64_t host = HostPosition();
  int64_t base_now = Preamble();
  Dispatch(base_now + kFireEarly, host);
}

void RTSequencer::TakeDueEvents(int64_t host_position, PList* out) {
  if (!out) return;
  int64_t base_now = Preamble();
  bool microseconds = fMicroseconds.load();
  int64_t limit = microseconds ? SlotTimeFromSamples(host_position, true, base_now) : host_position;
  int64_t host = HostPosition();
  int32_t rate = SampleRate();
  PAutoLock hold(fLock);
  out->MakeEmpty();
  while (!fPending.IsEmpty()) {
    auto* slot = static_cast<EventSlot*>(fPending.ItemAt(0));
    // An event exactly at host_position is left for the next call, so consecutive ranges neither
    // overlap nor leave a gap.
    if (slot->time >= limit) break;
    fPending.RemoveItemAt(0);
    // Back to host samples, the inverse of the scheduling conversion.
    if (microseconds)
      slot->time = SaturatingAdd(host, MulDiv(slot->time - base_now, rate, 1000000));
    // A negative time would mark the slot as free while the caller still holds it.
    if (slot->time < 0) slot->time = 0;
    if (slot->status == kNoteOn && slot->data1 < 128) MarkNoteActive(slot->data1, slot->channel, 0);
    out->AddItem(slot);
  }
}

// ---------------------------------------------------------------- running

void RTSequencer::SetRunning(bool on) {
  // The timer thread lives as long as the sequencer; running only gates
  // what its passes do.
  fRunning.store(on);
}

void RTSequencer::SetSlaved(bool on) {
  fSlaved.store(on);
  // The slot unit changes with the mode, so the Reset at the end drops pending events whose times
  // would be read in the wrong unit. Leaving slaved mode starts running even if it was switched
  // off before.
  fMicroseconds.store(!on);
  if (on)
    fRunning.store(false);
  else
    SetRunning(true);
  Reset();
}

// ---------------------------------------------------------------- active notes

ActiveNoteRecord* RTSequencer::FindRecord(int32_t port, int32_t channel) {
  for (ActiveNoteRecord& record : fActiveNotes)
    if (record.port == port && record.channel == channel) return &record;
  return nullptr;
}

void RTSequencer::MarkNoteActive(int32_t key, int32_t channel, int32_t port) {
  if (key < 0 || key > 127) return;
  PAutoLock hold(fLock);
  ActiveNoteRecord* record = FindRecord(port, channel);
  if (!record) {
    ActiveNoteRecord added{};
    added.port = port;
    added.channel = int16_t(channel);
    fActiveNotes.push_back(added);
    record = &fActiveNotes.back();
  }
  record->keys[key] = 1;
}

// Keys come out in ascending order. A null `keys` only counts them, and a pair that never had a
// note gives 0.
int32_t RTSequencer::GetActiveNotes(int32_t port, int32_t channel, bool clear, uint8_t* keys) {
  PAutoLock hold(fLock);
  ActiveNoteRecord* record = FindRecord(port, channel);
  if (!record) return 0;
  int32_t count = 0;
  for (int32_t key = 0; key < 128; key++) {
    if (!record->keys[key]) continue;
    if (keys) keys[count] = uint8_t(key);
    count++;
    if (clear) record->keys[key] = 0;
  }
  return count;
}

void RTSequencer::ClearActiveNotes() {
  PAutoLock hold(fLock);
  // Only the key flags are wiped; the records stay for reuse, and DumpActiveNotes lists them as
  // "none".
  for (ActiveNoteRecord& record : fActiveNotes) std::memset(record.keys, 0, sizeof(record.keys));
}

void RTSequencer::DumpActiveNotes(PString* out) {
  if (!out) return;
  PAutoLock hold(fLock);
  out->SetTo("RTSequencer active notes:\n");
  for (const ActiveNoteRecord& record : fActiveNotes) {
    out->AppendText(
        FormatString("  MIDI Port %d, Channel %d: ", record.port, record.channel).Text());
    bool any = false;
    for (int32_t key = 0; key < 128; key++) {
      if (!record.keys[key]) continue;
      out->AppendText(FormatString("%d ,", key).Text());
      any = true;
    }
    out->AppendText(any ? "\n" : "none\n");
  }
}
