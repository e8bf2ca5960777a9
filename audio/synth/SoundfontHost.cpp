/*
 * Wraps one FluidSynth synthesiser and turns immediate channel calls and queued, time-stamped MIDI
 * events into interleaved stereo. Render hands out frames from a fixed 64-frame step and has
 * RenderStep make a new one when the last is used up; RenderStep first drains the due events, then
 * runs the synthesiser, applies channel gains, raises the meters and sums the result. Queued times
 * are converted from the host's clock to the synthesiser's on entry, so SyncClock has to come
 * before the events that rely on it. Without a synthesiser, loading and channel calls report
 * failure and Render yields silence.
 */
#include "audio/synth/SoundfontHost.h"

#include <fluidsynth.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/LazyLibrary.h"

namespace lazy {
// Opened with the first synthesiser: its library stack (sound servers,
// instrument formats) is not needed before.
constexpr const char kSynth[] = "libfluidsynth.so.3";
// A FluidSynth function that the code below calls through lazy:: needs its own line in this list.
QUORL_LAZY_FUNCTION(kSynth, delete_fluid_settings);
QUORL_LAZY_FUNCTION(kSynth, delete_fluid_synth);
QUORL_LAZY_FUNCTION(kSynth, fluid_settings_setint);
QUORL_LAZY_FUNCTION(kSynth, fluid_settings_setnum);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_all_notes_off);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_all_sounds_off);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_cc);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_channel_pressure);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_chorus_on);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_get_active_voice_count);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_noteoff);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_noteon);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_pitch_bend);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_process);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_program_select);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_reverb_on);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_set_gain);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_set_sample_rate);
#pragma GCC diagnostic pop
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_sfload);
QUORL_LAZY_FUNCTION(kSynth, fluid_synth_sfunload);
QUORL_LAZY_FUNCTION(kSynth, new_fluid_settings);
QUORL_LAZY_FUNCTION(kSynth, new_fluid_synth);
}  // namespace lazy

namespace {

// Atomic so that HasInstance and ClearInstance work without the lock; sInstanceLock keeps two
// simultaneous first calls of Instance from making two hosts.
std::atomic<SoundfontHost*> sInstance{nullptr};
std::mutex sInstanceLock;

std::atomic<SoundfontHost::KnownFilesReader> sKnownFilesReader{nullptr};

void RaisePeak(std::atomic<float>& peak, float value) {
  // One writer (the render thread); the meter only lowers or resets it.
  if (value > peak.load(std::memory_order_relaxed)) peak.store(value, std::memory_order_relaxed);
}

// True when both step buffers hold only zeros (of either sign).
bool IsSilent(const float* left, const float* right) {
  // Works on the bit patterns: a sample other than zero leaves some bit set in the union. The
  // final mask drops the sign bit, so -0.0 (0x80000000) still counts as silence.
  uint32_t bits = 0;
  for (int32_t i = 0; i < SoundfontHost::kStepFrames; i++) {
    uint32_t l, r;
    std::memcpy(&l, left + i, 4);
    std::memcpy(&r, right + i, 4);
    bits |= l | r;
  }
  return (bits & 0x7fffffffu) == 0;
}

// Times are 32-bit sample counts that wrap: compare by signed difference.
inline bool IsLater(uint32_t a, uint32_t b) {
  // Right across the wrap as long as the two times lie less than 2^31 samples apart. With a = 5
  // and b = 0xFFFFFFFB the difference is 10, so a is later although its number is smaller.
  return int32_t(a - b) > 0;
}

}  // namespace

// The arguments matter only to the call that creates the host; later calls return the existing one
// unchanged.
SoundfontHost* SoundfontHost::Instance(float gain, bool reverb, bool chorus,
                                       const void* known_files, int32_t sample_rate) {
  std::lock_guard<std::mutex> hold(sInstanceLock);
  SoundfontHost* host = sInstance.load();
  if (!host) {
    host = new SoundfontHost(gain, reverb, chorus, sample_rate);
    sInstance.store(host);
    KnownFilesReader reader = sKnownFilesReader.load();
    // Runs after the host is published but with sInstanceLock still held, so a reader may ask
    // HasInstance but must not call Instance: the mutex is not recursive.
    if (reader != nullptr && known_files != nullptr) reader(known_files);
  }
  return host;
}

// Has to be installed before the first Instance call, since the reader runs only when a host is
// created.
void SoundfontHost::SetKnownFilesReader(KnownFilesReader reader) {
  sKnownFilesReader.store(reader);
}

bool SoundfontHost::HasInstance() {
  return sInstance.load() != nullptr;
}

// The next Instance call creates a new host; whoever holds the old pointer still has to delete it.
void SoundfontHost::ClearInstance() {
  sInstance.store(nullptr);
}

SoundfontHost::SoundfontHost(float gain, bool reverb, bool chorus, int32_t sample_rate)
    : fSampleRate(sample_rate > 0 ? sample_rate : 44100),
      fGain(gain),
      fReverb(reverb),
      fChorus(chorus) {
  for (int32_t c = 0; c < kChannels; c++) {
    fChannelPeakLeft[c] = 0;
    fChannelPeakRight[c] = 0;
    fChannelGain[c] = 1.0f;
  }
  // One zeroed block holds all the planar buffers: 2 * 32 channel buffers plus 4 for effects, 68 *
  // 64 = 4352 floats. Only fStep is freed; fOut and fFx point into it. Channel c has its left side
  // at fOut[2 * c] and its right side at fOut[2 * c + 1].
  fStep = static_cast<float*>(std::calloc(size_t(2 * kChannels + 4) * kStepFrames, sizeof(float)));
  for (int32_t i = 0; i < 2 * kChannels; i++) fOut[i] = fStep + size_t(i) * kStepFrames;
  for (int32_t i = 0; i < 4; i++) fFx[i] = fStep + size_t(2 * kChannels + i) * kStepFrames;
  CreateSynth();
}

void SoundfontHost::CreateSynth() {
  // Without the library the host stays silent, as without a synthesiser.
  if (!platform::LibraryAvailable(lazy::kSynth)) return;
  // The settings are filled in before the synthesiser is made because it takes its channel layout
  // from them at creation.
  fSettings = lazy::new_fluid_settings();
  if (!fSettings) return;
  lazy::fluid_settings_setint(fSettings, "synth.reverb.active", fReverb ? 1 : 0);
  lazy::fluid_settings_setint(fSettings, "synth.chorus.active", fChorus ? 1 : 0);
  lazy::fluid_settings_setnum(fSettings, "synth.gain", fGain);
  lazy::fluid_settings_setnum(fSettings, "synth.sample-rate", fSampleRate);
  lazy::fluid_settings_setint(fSettings, "synth.midi-channels", kChannels);
  // As many audio channels as MIDI channels, so that each MIDI channel comes out in a stereo pair
  // of its own; RenderStep's gains and meters depend on this.
  lazy::fluid_settings_setint(fSettings, "synth.audio-channels", kChannels);
  lazy::fluid_settings_setint(fSettings, "synth.audio-groups", kChannels);
  fSynth = lazy::new_fluid_synth(fSettings);
}

SoundfontHost::~SoundfontHost() {
  // A host made directly with the constructor must not clear the shared instance when it goes,
  // hence the comparison.
  if (sInstance.load() == this) sInstance.store(nullptr);
  // Frees just the bookkeeping records; the soundfonts themselves go with the synthesiser.
  for (int32_t i = 0; i < fLoaded.CountItems(); i++)
    delete static_cast<LoadedSoundfont*>(fLoaded.ItemAt(i));
  for (int32_t i = 0; i < fFolders.CountItems(); i++)
    delete static_cast<PString*>(fFolders.ItemAt(i));
  // The synthesiser goes before its settings, which must outlive it.
  if (fSynth) lazy::delete_fluid_synth(fSynth);
  if (fSettings) lazy::delete_fluid_settings(fSettings);
  std::free(fStep);
}

void SoundfontHost::SetSampleRate(int32_t rate) {
  // Without a synthesiser the call is ignored altogether, so SampleRate keeps its former value.
  if (rate <= 0 || !fSynth) return;
  fSampleRate = rate;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  lazy::fluid_synth_set_sample_rate(fSynth, float(rate));
#pragma GCC diagnostic pop
}

void SoundfontHost::SetReverb(bool on) {
  fReverb = on;
  // The group number -1 addresses all effect groups at once.
  if (fSynth) lazy::fluid_synth_reverb_on(fSynth, -1, on ? 1 : 0);
}

void SoundfontHost::SetChorus(bool on) {
  fChorus = on;
  if (fSynth) lazy::fluid_synth_chorus_on(fSynth, -1, on ? 1 : 0);
}

void SoundfontHost::SetGain(float gain) {
  fGain = gain;
  if (fSynth) lazy::fluid_synth_set_gain(fSynth, gain);
}

int32_t SoundfontHost::AddFolder(const char* path, bool fail_if_present) {
  if (!path) return -1;
  for (int32_t i = 0; i < fFolders.CountItems(); i++) {
    if (strcasecmp(static_cast<PString*>(fFolders.ItemAt(i))->Text(), path) == 0)
      return fail_if_present ? -1 : i;
  }
  fFolders.AddItem(new PString(path));
  return fFolders.CountItems() - 1;
}

const char* SoundfontHost::FolderAt(int32_t index) const {
  auto* folder = static_cast<PString*>(fFolders.ItemAt(index));
  return folder ? folder->Text() : nullptr;
}

int32_t SoundfontHost::LoadSoundfont(const char* path) {
  if (!path || !*path || !fSynth) return -1;
  for (int32_t i = 0; i < fLoaded.CountItems(); i++) {
    auto* loaded = static_cast<LoadedSoundfont*>(fLoaded.ItemAt(i));
    if (loaded->path == path) {
      // The file is not loaded again: each successful load must be matched by one
      // ReleaseSoundfont, and two loads of a path need two releases before it is unloaded.
      loaded->reference_count++;
      return loaded->soundfont_id;
    }
  }
  // The last argument 0 leaves the presets already chosen on the channels alone; a new soundfont
  // is heard once SelectProgram picks it.
  int id = lazy::fluid_synth_sfload(fSynth, path, 0);
  if (id == FLUID_FAILED) return -1;
  fLoaded.AddItem(new LoadedSoundfont{id, PString(path), 1});
  return id;
}

int32_t SoundfontHost::LoadSoundfontFromFolder(int32_t folder_index, const char* file_name) {
  const char* folder = FolderAt(folder_index);
  if (!folder || !file_name) return -1;
  PString path(folder);
  // Adds the separator only where it is missing: "/a" and "b.sf2" give "/a/b.sf2", as does "/a/".
  // An empty folder leaves the file name as it is.
  if (path.Length() > 0 && path.LastChar() != '/') path.AppendChar('/');
  path.AppendText(file_name);
  return LoadSoundfont(path.Text());
}

void SoundfontHost::ReleaseSoundfont(int32_t soundfont_id) {
  for (int32_t i = 0; i < fLoaded.CountItems(); i++) {
    auto* loaded = static_cast<LoadedSoundfont*>(fLoaded.ItemAt(i));
    if (loaded->soundfont_id != soundfont_id) continue;
    if (--loaded->reference_count <= 0) {
      if (fSynth) lazy::fluid_synth_sfunload(fSynth, soundfont_id, 0);
      // The loop may remove an item while walking the list because it returns straight afterwards.
      fLoaded.RemoveItemAt(i);
      delete loaded;
    }
    return;
  }
}

int32_t SoundfontHost::ReferenceCount(int32_t soundfont_id) const {
  for (int32_t i = 0; i < fLoaded.CountItems(); i++) {
    auto* loaded = static_cast<LoadedSoundfont*>(fLoaded.ItemAt(i));
    if (loaded->soundfont_id == soundfont_id) return loaded->reference_count;
  }
  return 0;
}

namespace {
inline status_t Result(int fluid) {
  return fluid == FLUID_OK ? kOk : kError;
}
}  // namespace

status_t SoundfontHost::SelectProgram(int32_t soundfont_id, int32_t program, int32_t bank,
                                      int32_t channel) {
  if (!fSynth) return kError;
  // FluidSynth takes the bank before the program, the reverse of this method's own order.
  return Result(lazy::fluid_synth_program_select(fSynth, channel, soundfont_id, bank, program));
}

status_t SoundfontHost::NoteOn(int32_t channel, int32_t key, int32_t velocity) {
  if (!fSynth) return kError;
  // By MIDI convention a note-on with velocity 0 is a note-off. Queued note-ons get the same
  // treatment because Dispatch goes through here.
  if (velocity == 0) return Result(lazy::fluid_synth_noteoff(fSynth, channel, key));
  return Result(lazy::fluid_synth_noteon(fSynth, channel, key, velocity));
}

status_t SoundfontHost::NoteOff(int32_t channel, int32_t key) {
  return fSynth ? Result(lazy::fluid_synth_noteoff(fSynth, channel, key)) : kError;
}

status_t SoundfontHost::ControlChange(int32_t channel, int32_t controller, int32_t value) {
  return fSynth ? Result(lazy::fluid_synth_cc(fSynth, channel, controller, value)) : kError;
}

status_t SoundfontHost::PitchBend(int32_t channel, int32_t value) {
  // The value is the 14-bit MIDI one, 0 to 16383, with 8192 as the centre.
  return fSynth ? Result(lazy::fluid_synth_pitch_bend(fSynth, channel, value)) : kError;
}

status_t SoundfontHost::ChannelPressure(int32_t channel, int32_t value) {
  return fSynth ? Result(lazy::fluid_synth_channel_pressure(fSynth, channel, value)) : kError;
}

void SoundfontHost::ResetChannel(int32_t channel) {
  // Controller 123 releases the held notes, 121 resets the controllers, and 120 last cuts off what
  // is still sounding, release tails included.
  ControlChange(channel, 123, 0);
  ControlChange(channel, 121, 0);
  ControlChange(channel, 120, 0);
}

int32_t SoundfontHost::ActiveVoices() const {
  return fSynth ? lazy::fluid_synth_get_active_voice_count(fSynth) : 0;
}

// An index out of range is ignored here and reads as 0 in OutputGain. The render thread picks the
// new gain up with its next step, without a lock.
void SoundfontHost::SetOutputGain(int32_t index, float gain) {
  if (index < 0 || index >= kChannels) return;
  fChannelGain[index].store(gain, std::memory_order_relaxed);
}

float SoundfontHost::OutputGain(int32_t index) const {
  if (index < 0 || index >= kChannels) return 0;
  return fChannelGain[index].load(std::memory_order_relaxed);
}

void SoundfontHost::RenderStep() {
  // Events due at or before the step's first sample take effect now, so a step never changes
  // midway. An event for sample 64 sounds in the step starting at 64, one for sample 65 in the
  // step starting at 128.
  DrainQueue(fNextStep);
  fNextStep += kStepFrames;
  // fluid_synth_process adds to its buffers instead of overwriting them, so the previous step must
  // be cleared or it would sound again.
  std::memset(fStep, 0, sizeof(float) * size_t(2 * kChannels + 4) * kStepFrames);
  if (fSynth) lazy::fluid_synth_process(fSynth, kStepFrames, 4, fFx, 2 * kChannels, fOut);
  // The channel gain scales the dry signal of the channel; effect sends (off
  // unless reverb or chorus are switched on) keep their level.
  for (int32_t k = 0; k < kStepFrames; k++) {
    // The effect buffers come as two stereo pairs, even indexes left and odd ones right. This
    // assignment also starts the mix afresh; the channels below are added to it.
    fStepMix[2 * k] = fFx[0][k] + fFx[2][k];
    fStepMix[2 * k + 1] = fFx[1][k] + fFx[3][k];
  }
  for (int32_t c = 0; c < kChannels; c++) {
    float* left = fOut[2 * c];
    float* right = fOut[2 * c + 1];
    // Most channels are silent: a bitwise scan (which vectorises) finds
    // them, and they need no gain, meter or mixing.
    if (IsSilent(left, right)) continue;
    // Read once, so the whole step uses one gain even if SetOutputGain is called meanwhile. The
    // meters are taken after the gain: a channel at gain 0 does not raise its meter.
    float gain = fChannelGain[c].load(std::memory_order_relaxed);
    float peak_left = fChannelPeakLeft[c].load(std::memory_order_relaxed);
    float peak_right = fChannelPeakRight[c].load(std::memory_order_relaxed);
    float high_left = peak_left, high_right = peak_right;
    for (int32_t i = 0; i < kStepFrames; i++) {
      if (gain != 1.0f) {
        left[i] *= gain;
        right[i] *= gain;
      }
      if (left[i] > high_left) high_left = left[i];
      if (right[i] > high_right) high_right = right[i];
      fStepMix[2 * i] += left[i];
      fStepMix[2 * i + 1] += right[i];
    }
    if (high_left > peak_left) RaisePeak(fChannelPeakLeft[c], high_left);
    if (high_right > peak_right) RaisePeak(fChannelPeakRight[c], high_right);
  }
  // Marks the new step as untouched, which lets Render start copying from its first frame.
  fStepUsed = 0;
}

void SoundfontHost::Render(float* mix, int32_t frames) {
  if (frames <= 0) return;
  float high_left = PeakLeft(), high_right = PeakRight();
  const float start_left = high_left, start_right = high_right;
  int32_t done = 0;
  while (done < frames) {
    // fStepUsed starts at kStepFrames, so the first call renders at once. A call for 480 frames
    // uses seven whole steps and 32 frames of an eighth; the next call begins with the 32 left
    // over.
    if (fStepUsed == kStepFrames) RenderStep();
    int32_t count = kStepFrames - fStepUsed;
    if (count > frames - done) count = frames - done;
    float* out = mix + 2 * int64_t(done);
    for (int32_t i = 0; i < count; i++) {
      int32_t k = fStepUsed + i;
      float left = fStepMix[2 * k];
      float right = fStepMix[2 * k + 1];
      if (left > high_left) high_left = left;
      if (right > high_right) high_right = right;
      out[2 * i] = left;
      out[2 * i + 1] = right;
    }
    fStepUsed += count;
    done += count;
    // Counts frames handed out, not rendered: after a first call for 100 frames it is 100 while
    // fNextStep is 128. SyncClock takes this count as the present moment.
    fHandedOut.fetch_add(uint32_t(count), std::memory_order_relaxed);
  }
  if (high_left > start_left) RaisePeak(fPeakLeft, high_left);
  if (high_right > start_right) RaisePeak(fPeakRight, high_right);
}

// Each call lowers the channel meters to 0.8 of their level (1.0, 0.8, 0.64), so the speed of the
// fall depends on how often it is called.
void SoundfontHost::DecayMeters() {
  for (int32_t c = 0; c < kChannels; c++) {
    fChannelPeakLeft[c].store(fChannelPeakLeft[c].load() * 0.8f);
    fChannelPeakRight[c].store(fChannelPeakRight[c].load() * 0.8f);
  }
}

float SoundfontHost::ChannelPeakLeft(int32_t channel) const {
  return channel >= 0 && channel < kChannels ? fChannelPeakLeft[channel].load() : 0;
}

float SoundfontHost::ChannelPeakRight(int32_t channel) const {
  return channel >= 0 && channel < kChannels ? fChannelPeakRight[channel].load() : 0;
}

uint32_t SoundfontHost::ToSynthTime(uint32_t host_time) const {
  // Shifts by the distance between the two clocks at the last SyncClock: with host start 1000 and
  // synthesiser start 5000, host time 1100 becomes 5100. Unsigned arithmetic lets the sum wrap.
  return host_time + uint32_t(fSynthStart.load(std::memory_order_relaxed)) -
         uint32_t(fHostStart.load(std::memory_order_relaxed));
}

void SoundfontHost::QueueEvent(uint32_t time, uint8_t status, uint8_t channel, uint8_t data1,
                               uint8_t data2) {
  std::lock_guard<std::mutex> hold(fQueueLock);
  uint32_t t = ToSynthTime(time);
  // Adding kQueueSize keeps the count positive after the write index has wrapped: read 1000 and
  // write 10 give 34.
  int32_t count = (fWrite - fRead + kQueueSize) % kQueueSize;
  // One slot stays free, because equal indexes mean an empty queue; it thus holds 1023 events, and
  // a further one is dropped without notice.
  if (count >= kQueueSize - 1) return;
  // Walk back from the newest event over those later than t; equal times
  // stay behind their elders.
  int32_t slot = fWrite;
  // Keeps the ring sorted by time, which DrainQueue and DropQueuedEventsAfter rely on. With 10, 20
  // and 30 queued, a new 20 moves 30 up one slot and lands behind the older 20. Events arriving in
  // order need no moves.
  while (slot != fRead) {
    int32_t previous = (slot + kQueueSize - 1) % kQueueSize;
    if (!IsLater(fQueue[previous].time, t)) break;
    fQueue[slot] = fQueue[previous];
    slot = previous;
  }
  fQueue[slot] = QueuedEvent{t, status, channel, data1, data2};
  fWrite = (fWrite + 1) % kQueueSize;
}

void SoundfontHost::DropQueuedEventsAfter(uint32_t time) {
  std::lock_guard<std::mutex> hold(fQueueLock);
  uint32_t t = ToSynthTime(time);
  // The latest events are at the write end, so stepping fWrite back is enough to discard them. An
  // event exactly at the given time stays.
  while (fWrite != fRead) {
    int32_t newest = (fWrite + kQueueSize - 1) % kQueueSize;
    if (!IsLater(fQueue[newest].time, t)) break;
    fWrite = newest;
  }
}

void SoundfontHost::ClearQueue() {
  std::lock_guard<std::mutex> hold(fQueueLock);
  fRead = fWrite = 0;
}

int32_t SoundfontHost::CountQueued() {
  std::lock_guard<std::mutex> hold(fQueueLock);
  return (fWrite - fRead + kQueueSize) % kQueueSize;
}

void SoundfontHost::SyncClock(int32_t position) {
  fHostStart.store(position, std::memory_order_relaxed);
  // Events already queued keep the synthesiser time they were given; the new pairing applies to
  // later calls of QueueEvent and DropQueuedEventsAfter.
  fSynthStart.store(int32_t(fHandedOut.load(std::memory_order_relaxed)), std::memory_order_relaxed);
}

void SoundfontHost::DrainQueue(uint32_t now) {
  std::unique_lock<std::mutex> hold(fQueueLock);
  while (fRead != fWrite && !IsLater(fQueue[fRead].time, now)) {
    // Copied out because, once fRead has moved on and the lock is released, QueueEvent may reuse
    // the slot. The lock is not held during Dispatch, so threads queueing events need not wait for
    // the synthesiser.
    QueuedEvent event = fQueue[fRead];
    fRead = (fRead + 1) % kQueueSize;
    hold.unlock();
    Dispatch(event);
    hold.lock();
  }
}

void SoundfontHost::Dispatch(const QueuedEvent& event) {
  if (!fSynth) return;
  // The status carries no channel bits: the channel is a field of its own, and a value such as
  // 0x91 matches no case and is ignored.
  switch (event.status) {
    case 0x90:
      NoteOn(event.channel, event.data1, event.data2);
      break;
    case 0x80:
      lazy::fluid_synth_noteoff(fSynth, event.channel, event.data1);
      break;
    case 0xB0:
      if (event.data1 == 123)
        lazy::fluid_synth_all_notes_off(fSynth, event.channel);
      else if (event.data1 == 120)
        lazy::fluid_synth_all_sounds_off(fSynth, event.channel);
      else
        lazy::fluid_synth_cc(fSynth, event.channel, event.data1, event.data2);
      break;
    case 0xE0:
      // Joins the two 7-bit halves, low one first: data1 = 0 and data2 = 64 give 8192, the centre.
      lazy::fluid_synth_pitch_bend(fSynth, event.channel, event.data1 | (event.data2 << 7));
      break;
    default:
      break;
  }
}

PString SoundfontHost::QueueText() {
  std::lock_guard<std::mutex> hold(fQueueLock);
  char line[160];
  snprintf(line, sizeof line,
           "am_sf2_dump_events host_start_sample_position=%d  synth_start_sample_position=%d  "
           "first_event=%d  last_event=%d\n",
           fHostStart.load(), fSynthStart.load(), fRead, fWrite);
  PString text(line);
  // Walks from the oldest event to the newest across the wrap. The times shown are already on the
  // synthesiser's clock, not the host's.
  for (int32_t i = fRead; i != fWrite; i = (i + 1) % kQueueSize) {
    const QueuedEvent& e = fQueue[i];
    snprintf(line, sizeof line, " [%d]: time=%u  command=0x%X  ch=0x%X  data=0x%X 0x%X\n", i,
             e.time, e.status, e.channel, e.data1, e.data2);
    text.AppendText(line);
  }
  return text;
}

void SoundfontHost::DumpQueue() {
  // The text is built under the queue lock but written after its release, so slow output does not
  // hold up the render thread.
  PString text = QueueText();
  fputs(text.Text(), stderr);
}
