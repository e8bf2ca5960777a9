/*
 * Receives MIDI input, tracks held keys, records, and passes events on to listeners or a thru
 * instrument. Handle updates the state on the calling thread and queues an event with a snapshot
 * of the held keys. The worker thread then offers it to the listeners and plays it through if none
 * consumed it, so slow listeners do not hold up the input. A timer thread, started with the first
 * recording, reports silence to a looper. The device slot lock is taken before fStateLock, never
 * after it, and the timer lock is likewise taken first.
 */
#include "audio/midi/MidiInputManager.h"

#include <chrono>
#include <cstring>

#include "audio/midi/detail/MidiDeviceSlots.h"
#include "audio/midi/MidiOutput.h"
#include "audio/synth/SoundfontHost.h"
#include "framework/app/PClock.h"
#include "framework/app/PLooper.h"
#include "framework/app/PMessage.h"
#include "framework/app/PThread.h"

namespace {

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControl = 0xB0;
constexpr uint8_t kPressure = 0xD0;
constexpr uint8_t kPitchBend = 0xE0;
constexpr uint8_t kSongPosition = 0xF2;
constexpr uint8_t kClock = 0xF8;
constexpr uint8_t kStart = 0xFA;
constexpr uint8_t kContinue = 0xFB;
constexpr uint8_t kStop = 0xFC;
constexpr uint8_t kActiveSensing = 0xFE;
constexpr int32_t kMidiChannels = 16;
constexpr int32_t kSynthChannels = 32;

// This and the two values below are guarded by MidiDeviceSlotLock.
MidiInputManager* gInstance = nullptr;
int32_t gReferences = 0;
bool gCounted = false;  // the instance belongs to Acquire/Release

int32_t TimerEntry(void* manager) {
  SetThreadName("MIDITimer");
  static_cast<MidiInputManager*>(manager)->TimerLoopEntry();
  return 0;
}

}  // namespace

MidiInputManager::MidiInputManager() {
  // Started in the body, when every member exists, because WorkerLoop uses the locks and the queue
  // straight away.
  fWorker = std::thread([this] { WorkerLoop(); });
}

MidiInputManager::~MidiInputManager() {
  {
    std::lock_guard<std::mutex> hold(fStateLock);
    fRecording = false;
  }
  // The timer thread exists only if something was ever recorded. It is ended first, while the rest
  // of the manager still works.
  if (fTimer) {
    {
      std::lock_guard<std::mutex> hold(fTimerLock);
      // Set under the lock the thread waits with; otherwise the wake could fall between its check
      // and its sleep and be lost.
      fTimerQuit = true;
    }
    fTimerWake.notify_all();
    // Called with fTimerLock released, since the timer thread needs that lock to see the flag and
    // leave.
    fTimer->WaitForExit();
  }
  {
    std::lock_guard<std::mutex> hold(fQueueLock);
    // The worker tests this flag before the queue, so events still queued are dropped.
    fRunning = false;
  }
  fWork.notify_all();
  // Joined, not detached: nothing of the manager is used after this.
  if (fWorker.joinable()) fWorker.join();
}

MidiInputManager* MidiInputManager::Instance() {
  std::lock_guard<std::recursive_mutex> hold(MidiDeviceSlotLock());
  if (!gInstance) {
    // Assigned before the output is asked for: the lock is recursive, and a nested call that found
    // no instance would make a second one. An instance made here is not counted, so Release never
    // deletes it.
    gInstance = new MidiInputManager();
    gInstance->ListenTo(MidiOutput::Instance()->Input());
  }
  return gInstance;
}

MidiInputManager* MidiInputManager::Acquire() {
  std::lock_guard<std::recursive_mutex> hold(MidiDeviceSlotLock());
  // Only the first reference can create the manager. If Instance made it earlier, references are
  // counted but gCounted stays false.
  if (gReferences++ == 0 && !gInstance) {
    gInstance = new MidiInputManager();
    gCounted = true;
    // Input goes to the process-wide manager, whichever way it was made.
    if (MidiOutput* output = MidiOutput::Existing()) gInstance->ListenTo(output->Input());
  }
  return gInstance;
}

void MidiInputManager::Release() {
  MidiInputManager* doomed = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(MidiDeviceSlotLock());
    // A Release without a matching Acquire is ignored.
    if (gReferences <= 0) return;
    if (--gReferences == 0 && gCounted) {
      doomed = gInstance;
      gInstance = nullptr;
      gCounted = false;
      // No input message may arrive at the manager once it is gone.
      if (MidiOutput* output = MidiOutput::Existing()) output->Input().RemoveListener(doomed);
    }
  }
  // Deleted outside the slot lock: the destructor joins the worker, and a listener or the thru
  // path running there may need that lock to finish.
  delete doomed;
}

MidiInputManager* MidiInputManager::Existing() {
  std::lock_guard<std::recursive_mutex> hold(MidiDeviceSlotLock());
  return gInstance;
}

// Drops both thru targets before connecting the new output's input. Null only clears them, and a
// manager is never created here.
void MidiInputManager::AdoptOutput(MidiOutput* output) {
  std::lock_guard<std::recursive_mutex> hold(MidiDeviceSlotLock());
  if (!gInstance) return;
  gInstance->ClearThru();
  if (output) gInstance->ListenTo(output->Input());
}

int64_t MidiInputManager::NowMilliseconds() {
  return CurrentClock().Monotonic() / 1000;
}

// ---------------------------------------------------------------- input

void MidiInputManager::ListenTo(MidiInput& input) {
  input.SetListener(&MidiInputManager::OnDeviceMessage, this);
}

void MidiInputManager::OnDeviceMessage(const MidiMessage& message, int64_t /*milliseconds*/,
                                       void* manager) {
  auto* self = static_cast<MidiInputManager*>(manager);
  // System exclusive messages do not fit the packed form and are ignored.
  if (!self || message.sysex) return;
  uint8_t status = message.status;
  if (status >= 0xF0 && status != kSongPosition && status != kClock && status != kStart &&
      status != kContinue && status != kStop)
    return;
  int32_t time;
  {
    std::lock_guard<std::mutex> hold(self->fStateLock);
    // Measured under the lock because StartRecording, TakeRecording and a first note move the
    // start. The time passed in by the device is not used.
    time = int32_t(NowMilliseconds() - self->fRecordingStart);
  }
  // Status lies in the low byte, then data1, then data2: 90 3C 64 becomes 0x643C90.
  int32_t packed =
      status | (int32_t(message.data1 & 0x7F) << 8) | (int32_t(message.data2 & 0x7F) << 16);
  self->Handle(packed, time);
}

void MidiInputManager::HandleMessage(int32_t message, int32_t time, MidiInputManager* manager) {
  // Without a manager the process-wide one is used, and created if need be.
  if (!manager) manager = Instance();
  manager->Handle(message, time);
}

void MidiInputManager::Handle(int32_t message, int32_t time) {
  uint8_t status = uint8_t(message & 0xFF);
  // Data bytes come from outside: seven bits each, so every key and value
  // indexes the 128-entry tables.
  uint8_t data1 = uint8_t((message >> 8) & 0x7F);
  uint8_t data2 = uint8_t((message >> 16) & 0x7F);
  if (status == kStart || status == kContinue || status == kStop || status == kSongPosition) {
    MidiTransportCallback transport;
    {
      std::lock_guard<std::mutex> hold(fStateLock);
      // Copied under the lock and called outside it, so the callback may use the manager;
      // fStateLock is not recursive.
      transport = fTransport;
    }
    if (!transport) return;
    // The two data bytes form a 14-bit position, passed on times 16 plus 3: data1 4 and data2 1
    // give position 132, so 2115.
    if (status == kSongPosition)
      transport(int32_t(data2) * 2048 + int32_t(data1) * 16 + 3);
    else
      transport(status == kStart      ? kTransportStart
                : status == kContinue ? kTransportContinue
                                      : kTransportStop);
    return;
  }
  if (status == kActiveSensing || status == kClock) return;
  if (status < 0x80) return;  // no status byte: nothing to say

  uint8_t kind = status & 0xF0;
  // MIDI lets a note-on with velocity 0 stand for a note-off. Turned into one here, recording,
  // held keys and thru see a single form: 90 3C 00 becomes 80 3C 00.
  if (kind == kNoteOn && data2 == 0) {
    status = uint8_t(kNoteOff | (status & 0x0F));
    kind = kNoteOff;
  }
  int32_t packed = status | (int32_t(data1) << 8) | (int32_t(data2) << 16);
  {
    std::lock_guard<std::mutex> hold(fStateLock);
    int64_t now = NowMilliseconds();
    // A time of -1 asks for the present moment, relative to the recording start.
    if (time == -1) time = int32_t(now - fRecordingStart);
    if (fRecording) {
      bool note = kind == kNoteOn || kind == kNoteOff;
      // Notes qualify in either mode. Other messages need kRecordModeAll and must wait until the
      // first note has come.
      bool qualifies = note || (fRecordMode == kRecordModeAll && !fWaitForFirstNote);
      // A note-off for a key not known to be down is not recorded, such as one pressed before the
      // recording began. This has to read fHeld before the update below, which clears the flag.
      if (kind == kNoteOff && !fHeld[data1]) qualifies = false;
      if (qualifies) {
        // The first note defines time zero, so the pause before it is not part of the recording.
        if (fWaitForFirstNote) {
          fRecordingStart = now;
          fWaitForFirstNote = false;
          time = 0;
        }
        fRecorded.push_back({time, packed});
        // Kept as absolute milliseconds for the timer thread, where 0 means nothing recorded yet.
        fLastRecorded = time + fRecordingStart;
      }
    }
    // Counted only when a key's flag changes: a stray note-off or a repeated
    // note-on leaves the count alone.
    if (kind == kNoteOff && fHeld[data1]) {
      fHeld[data1] = 0;
      fHeldCount--;
    } else if (kind == kNoteOn && !fHeld[data1]) {
      fHeld[data1] = 1;
      fHeldCount++;
    }
  }
  // Called after the state lock is released, because PostEvent takes it again.
  PostEvent(packed, time);
}

void MidiInputManager::PostEvent(int32_t message, int32_t time) {
  MidiInputEvent event;
  event.message = message;
  event.time = time;
  {
    // Count and flags are copied under one hold, so they agree with each other. The queue lock is
    // taken afterwards, not inside this one.
    std::lock_guard<std::mutex> hold(fStateLock);
    event.held_count = fHeldCount;
    std::memcpy(event.held, fHeld, sizeof event.held);
  }
  {
    std::lock_guard<std::mutex> hold(fQueueLock);
    fQueue.push_back(event);
  }
  fWork.notify_one();
}

// ---------------------------------------------------------------- listeners

void MidiInputManager::AddListener(MidiInputCallback callback, void* data) {
  if (!callback) return;
  std::lock_guard<std::recursive_mutex> hold(fListenerLock);
  fListeners.push_back({callback, data});
}

void MidiInputManager::RemoveListener(MidiInputCallback callback, void* data) {
  // The worker holds this lock during callbacks. Once a removal from another thread returns, the
  // callback is no longer running and its data may be freed. Being recursive, the lock also lets a
  // listener remove itself.
  std::lock_guard<std::recursive_mutex> hold(fListenerLock);
  for (size_t i = 0; i < fListeners.size();) {
    if (fListeners[i].callback == callback && fListeners[i].data == data)
      fListeners.erase(fListeners.begin() + long(i));
    else
      i++;
  }
}

void MidiInputManager::SetTransportCallback(MidiTransportCallback callback) {
  std::lock_guard<std::mutex> hold(fStateLock);
  fTransport = callback;
}

// ---------------------------------------------------------------- worker

void MidiInputManager::WorkerLoop() {
  std::unique_lock<std::mutex> lock(fQueueLock);
  for (;;) {
    fWork.wait(lock, [this] { return !fRunning || !fQueue.empty(); });
    if (!fRunning) break;
    // Nothing queued means nothing to hand on: an all-zero event would
    // reach the listeners as a message.
    MidiInputEvent event = fQueue.front();
    fQueue.pop_front();
    // Set before the lock is released, so WaitIdle does not take the empty queue for idle while
    // this event is still being handled.
    fWorkerBusy = true;
    // Released so that input threads can queue more events while the listeners run.
    lock.unlock();
    bool consumed = false;
    {
      std::lock_guard<std::recursive_mutex> hold(fListenerLock);
      for (size_t i = 0; i < fListeners.size(); i++) {
        // A copy, because the callback may change the list.
        Listener listener = fListeners[i];
        // A listener that consumes the event does not hide it from the rest; it only prevents the
        // thru.
        if (listener.callback(listener.data, event.message, event.held_count, event.held))
          consumed = true;
      }
    }
    if (!consumed) PlayThru(event);
    lock.lock();
    fWorkerBusy = false;
    if (fQueue.empty()) fIdle.notify_all();
  }
  fWorkerBusy = false;
  // Wakes threads in WaitIdle, which would otherwise sit out their timeout when the manager ends.
  fIdle.notify_all();
}

// Returns true when the queue is empty and the worker has finished, or when the manager is ending;
// false on timeout. Called from a listener it runs into the timeout, as the worker is busy with
// that very event.
bool MidiInputManager::WaitIdle(int real_timeout_ms) {
  std::unique_lock<std::mutex> lock(fQueueLock);
  return fIdle.wait_for(lock, std::chrono::milliseconds(real_timeout_ms),
                        [this] { return !fRunning || (fQueue.empty() && !fWorkerBusy); });
}

// ---------------------------------------------------------------- thru

SoundfontHost* MidiInputManager::Synth() {
  // Reads fSynth, so the caller holds fStateLock. A null host here means the application's
  // synthesiser, if one exists.
  if (fSynth) return fSynth;
  return SoundfontHost::HasInstance() ? SoundfontHost::Instance(0, false, false, nullptr, 0)
                                      : nullptr;
}

MidiOutput* MidiInputManager::Output() {
  // Atomic so that it can be read without fStateLock, which must not be held when the fallback is
  // looked up.
  MidiOutput* output = fOutput.load();
  return output ? output : MidiOutput::Instance();
}

void MidiInputManager::SetSoundfontHost(SoundfontHost* host) {
  std::lock_guard<std::mutex> hold(fStateLock);
  fSynth = host;
}

void MidiInputManager::SetMidiOutput(MidiOutput* output) {
  fOutput.store(output);
}

void MidiInputManager::PlayThru(const MidiInputEvent& event) {
  MidiThruInstrument target;
  int32_t channel;
  SoundfontHost* synth;
  bool is_default;
  {
    std::lock_guard<std::mutex> hold(fStateLock);
    // The default instrument plays only while no thru target has been chosen.
    is_default = fThru.kind == MidiThruInstrument::kNone;
    target = is_default ? fDefaultThru : fThru;
    channel = fThruChannel;
    synth = Synth();
  }
  // Looked up outside the state lock: the output's slot lock comes first.
  MidiOutput* output = Output();
  // Targets with a loaded plugin get nothing from here, whatever their kind.
  if (target.kind == MidiThruInstrument::kNone || target.plugin_loaded) return;
  uint8_t kind = uint8_t(event.message & 0xF0);
  int32_t data1 = (event.message >> 8) & 0x7F;
  int32_t data2 = (event.message >> 16) & 0x7F;
  if (target.kind == MidiThruInstrument::kSoundfont) {
    int32_t ch = target.channel;
    // A default SoundFont plays on the channel it carries; a chosen one plays on fThruChannel.
    if (!is_default) ch = channel;
    if (!synth || ch < 0 || ch >= kSynthChannels) return;
    switch (kind) {
      case kNoteOn:
        synth->NoteOn(ch, data1, data2);
        break;
      case kNoteOff:
        synth->NoteOff(ch, data1);
        break;
      case kControl:
        synth->ControlChange(ch, data1, data2);
        break;
      case kPitchBend:
        // Joins the two seven-bit halves into 14 bits: data2 64 with data1 0 gives the centre,
        // 8192.
        synth->PitchBend(ch, data2 * 128 + data1);
        break;
      case kPressure:
        synth->ChannelPressure(ch, data1);
        break;
      default:
        break;
    }
    return;
  }
  if (target.kind == MidiThruInstrument::kVsti || target.kind == MidiThruInstrument::kVst3) return;
  // The default device target plays on channel 0. Devices accept 16 channels, where the
  // synthesiser has 32.
  int32_t ch = is_default ? 0 : channel;
  if (!output || ch < 0 || ch >= kMidiChannels) return;
  switch (kind) {
    case kNoteOn:
      output->NoteOn(ch, data1, data2);
      break;
    case kNoteOff:
      output->NoteOff(ch, data1, data2);
      break;
    case kControl:
      output->ControlChange(ch, data1, data2);
      break;
    case kPitchBend:
      output->PitchBend(ch, data2 * 128 + data1);
      break;
    case kPressure:
      // Channel pressure goes only to a chosen device, not to the default one.
      if (!is_default) output->ChannelPressure(ch, data1);
      break;
    default:
      break;
  }
}

void MidiInputManager::ReleaseHeldOn(const MidiThruInstrument& target, int32_t channel,
                                     MidiOutput* output) {
  // The same targets PlayThru sends nothing to, so there is nothing to end on them. The caller
  // holds fStateLock, which covers fHeld and Synth.
  if (target.kind == MidiThruInstrument::kNone || target.plugin_loaded ||
      target.kind == MidiThruInstrument::kVsti || target.kind == MidiThruInstrument::kVst3)
    return;
  SoundfontHost* synth = Synth();
  for (int32_t key = 0; key < 128; key++) {
    // The flags are read but not cleared: the keys are still down, and their real note-offs are
    // yet to come.
    if (!fHeld[key]) continue;
    if (target.kind == MidiThruInstrument::kSoundfont) {
      if (synth && channel >= 0 && channel < kSynthChannels) synth->NoteOff(channel, key);
    } else if (output && channel >= 0 && channel < kMidiChannels) {
      output->NoteOff(channel, key, 0);
    }
  }
}

void MidiInputManager::SetDefaultThruInstrument(const MidiThruInstrument& instrument) {
  std::lock_guard<std::mutex> hold(fStateLock);
  fDefaultThru = instrument;
}

void MidiInputManager::SwitchThruTarget(const MidiThruInstrument* current, int32_t channel) {
  // Looked up before the state lock (the output's slot lock comes first),
  // and only when there is something to release.
  MidiOutput* output = current && HeldKeyCount() > 0 ? Output() : nullptr;
  std::lock_guard<std::mutex> hold(fStateLock);
  // Null returns to the default instrument without ending held notes.
  if (!current) {
    fThru = MidiThruInstrument();
    fThruChannel = 0;
    return;
  }
  // The note-offs must use the channel PlayThru played on: fThruChannel for a chosen target, its
  // own channel for a default SoundFont, 0 for another default.
  if (fHeldCount > 0) {
    // Keys still down would hang on the old target.
    if (fThru.kind != MidiThruInstrument::kNone)
      ReleaseHeldOn(fThru, fThruChannel, output);
    else
      ReleaseHeldOn(fDefaultThru,
                    fDefaultThru.kind == MidiThruInstrument::kSoundfont ? fDefaultThru.channel : 0,
                    output);
  }
  // Replaced only after the release above, which still needs the old target and channel.
  fThru = *current;
  fThruChannel = channel;
}

void MidiInputManager::ClearThru() {
  std::lock_guard<std::mutex> hold(fStateLock);
  // Forgets both targets without sending note-offs; the held-key flags stay as they are.
  fThru = MidiThruInstrument();
  fThruChannel = 0;
  fDefaultThru = MidiThruInstrument();
}

void MidiInputManager::SetThruChannel(int32_t channel) {
  std::lock_guard<std::mutex> hold(fStateLock);
  fThruChannel = channel;
}

MidiThruInstrument MidiInputManager::ThruTarget(int32_t* channel) {
  std::lock_guard<std::mutex> hold(fStateLock);
  if (fThru.kind != MidiThruInstrument::kNone) {
    if (channel) *channel = fThruChannel;
    return fThru;
  }
  // The default reports channel 0 here; a default SoundFont's real channel is in the returned
  // copy.
  if (channel) *channel = 0;
  return fDefaultThru;
}

// ---------------------------------------------------------------- recording

void MidiInputManager::StartRecording(PLooper* target, bool wait_for_first_note,
                                      int32_t silence_seconds, int32_t first_note_seconds) {
  {
    std::lock_guard<std::mutex> hold(fStateLock);
    fRecorded.clear();
    fTimeoutTarget = target;
    fRecordingStart = NowMilliseconds();
    fFirstNoteTimeout = first_note_seconds;
    fSilenceTimeout = silence_seconds;
    fWaitForFirstNote = wait_for_first_note;
    fLastRecorded = 0;
    fRecording = true;
    // Keys already down count as released, so their note-offs stay out of the recording.
    std::memset(fHeld, 0, sizeof fHeld);
    fHeldCount = 0;
  }
  // Taken after the state lock is released: the timer thread takes fStateLock while holding
  // fTimerLock, and the reverse nesting could deadlock. The thread is made once and serves later
  // recordings too.
  std::lock_guard<std::mutex> hold(fTimerLock);
  if (!fTimer) {
    fTimer = std::make_unique<PThread>("MIDITimer", &TimerEntry, kHighPriority, this);
    fTimer->Resume();
  }
}

void MidiInputManager::StopRecording() {
  std::lock_guard<std::mutex> hold(fStateLock);
  // Recorded events stay available until TakeRecording or the next start.
  fRecording = false;
}

bool MidiInputManager::IsRecording() {
  std::lock_guard<std::mutex> hold(fStateLock);
  return fRecording;
}

void MidiInputManager::SetRecordMode(int32_t mode) {
  std::lock_guard<std::mutex> hold(fStateLock);
  fRecordMode = mode;
}

void MidiInputManager::AppendRecorded(int32_t time, int32_t message) {
  std::lock_guard<std::mutex> hold(fStateLock);
  fRecorded.push_back({time, message});
  // Counts as activity, so it postpones the silence timeout. Neither the recording flag nor the
  // time order is checked.
  fLastRecorded = time + fRecordingStart;
}

int32_t MidiInputManager::RecordedCount() {
  std::lock_guard<std::mutex> hold(fStateLock);
  return int32_t(fRecorded.size());
}

bool MidiInputManager::RecordedEventAt(int32_t index, int32_t* time, int32_t* message) {
  std::lock_guard<std::mutex> hold(fStateLock);
  bool inside = index >= 0 && size_t(index) < fRecorded.size();
  // An index out of range yields -1 in both outputs, and either pointer may be null.
  if (time) *time = inside ? fRecorded[size_t(index)].time : -1;
  if (message) *message = inside ? fRecorded[size_t(index)].message : -1;
  return inside;
}

std::vector<RecordedMidiEvent> MidiInputManager::TakeRecording() {
  std::lock_guard<std::mutex> hold(fStateLock);
  std::vector<RecordedMidiEvent> out;
  // Hands the events over without copying and leaves an empty list. A recording in progress goes
  // on, with times counted from now and the first-note timeout in force again.
  out.swap(fRecorded);
  fRecordingStart = NowMilliseconds();
  fLastRecorded = 0;
  std::memset(fHeld, 0, sizeof fHeld);
  fHeldCount = 0;
  return out;
}

void MidiInputManager::ClearHeldKeys() {
  std::lock_guard<std::mutex> hold(fStateLock);
  std::memset(fHeld, 0, sizeof fHeld);
  fHeldCount = 0;
}

int32_t MidiInputManager::HeldKeyCount() {
  std::lock_guard<std::mutex> hold(fStateLock);
  return fHeldCount;
}

bool MidiInputManager::IsKeyHeld(int32_t key) {
  std::lock_guard<std::mutex> hold(fStateLock);
  return key >= 0 && key < 128 && fHeld[key];
}

// ---------------------------------------------------------------- timer

void MidiInputManager::TimerLoopEntry() {
  PClock& clock = CurrentClock();
  std::unique_lock<std::mutex> lock(fTimerLock);
  while (!fTimerQuit) {
    int64_t deadline = clock.SystemTime() + kTimerPeriod;
    // A wake before the deadline that does not mean quit goes back to waiting for the same
    // deadline, so the period is not stretched.
    while (!fTimerQuit && clock.WaitUntil(fTimerWake, lock, deadline)) {
    }
    if (fTimerQuit) break;
    PLooper* target = nullptr;
    {
      std::lock_guard<std::mutex> hold(fStateLock);
      int64_t now = NowMilliseconds();
      // With a timeout of 5 and the last event at 10000, silence is reported once the clock has
      // passed 15000. A timeout of 0 turns the check off.
      bool silent = fSilenceTimeout > 0 && fLastRecorded != 0 &&
                    fLastRecorded + int64_t(fSilenceTimeout) * 1000 < now;
      bool no_first = fFirstNoteTimeout > 0 && fLastRecorded == 0 &&
                      fRecordingStart + int64_t(fFirstNoteTimeout) * 1000 < now;
      // A key held down counts as activity however long it lasts. Nothing here ends the recording,
      // so the message is posted again each period until it is stopped or something is played.
      if (fRecording && fHeldCount <= 0 && (silent || no_first)) target = fTimeoutTarget;
    }
    if (target) {
      PMessage message(kTimeoutWhat);
      // The manager itself, whole: a 32-bit item would cut a 64-bit address.
      message.AddPointer(kTimeoutItem, this);
      target->PostMessage(message);
    }
  }
}
