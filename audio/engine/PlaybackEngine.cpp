/*
 * Mixes audio block by block from a shared list of players and decides when finished players are
 * deleted. A block makes two passes over the list: one lets players queue events, the other adds
 * their own audio after the synthesiser has rendered. Gain, peaks and clamping follow in the
 * shared mix buffer. RenderBlock does all this for a ring, while CollectEvents and RenderSplit
 * divide the work for an outside host. Finished players move from fPlayers to fRetired when a
 * block meets them, and a later purge deletes them.
 */
#include "audio/engine/PlaybackEngine.h"

#include <cstring>
#include <thread>

#include "audio/engine/AudioRenderer.h"
#include "audio/engine/AudioRingBuffer.h"
#include "audio/midi/RTSequencer.h"
#include "audio/synth/SoundfontHost.h"
#include "framework/app/PClock.h"

// The mix is interleaved stereo, two floats per frame, so it has twice the length of the scratch
// buffers. All are sized for the largest block here, and rendering never has to allocate them.
PlaybackEngine::PlaybackEngine()
    : fMix(size_t(2) * kMaximumFrames),
      fScratchA(size_t(kMaximumFrames)),
      fScratchB(size_t(kMaximumFrames)),
      fSequencer(std::make_unique<RTSequencer>()) {
  // -1 marks a slot no host has used yet; CollectEvents turns it into 0 on first use.
  for (int64_t& slot : fSlotPositions) slot = -1;
}

// Takes no lock, so no other thread may still be inside the engine. Listed players that have not
// finished are left to their users.
PlaybackEngine::~PlaybackEngine() {
  for (int32_t i = 0; i < fRetired.CountItems(); i++) {
    auto* entry = static_cast<Retirement*>(fRetired.ItemAt(i));
    delete entry->player;
    delete entry;
  }
  // A player that finished after the last block was never retired, but it
  // belongs to the engine all the same.
  for (int32_t i = 0; i < fPlayers.CountItems(); i++) {
    auto* player = static_cast<Player*>(fPlayers.ItemAt(i));
    if (player->finished.load()) delete player;
  }
}

PlaybackEngine::InterfaceHold::InterfaceHold(PlaybackEngine& engine) : fEngine(engine) {
  // Counted before blocking and uncounted only once the lock is held, so GiveWay sees a positive
  // count for as long as this thread waits.
  fEngine.fWaiting.fetch_add(1);
  fEngine.fLock.Lock();
  fEngine.fWaiting.fetch_sub(1);
}

PlaybackEngine::InterfaceHold::~InterfaceHold() {
  fEngine.fLock.Unlock();
}

void PlaybackEngine::GiveWay() {
  // The lock is not fair: a render loop that runs block after block takes it
  // again before a waiting thread wakes. It waits here, outside the lock,
  // until the waiting calls got in. Never while holding the lock itself:
  // they would be waiting for this thread.
  if (fLock.IsLockedByCaller()) return;
  while (fWaiting.load() > 0) std::this_thread::yield();
}

void PlaybackEngine::SetRenderer(AudioRenderer* renderer) {
  InterfaceHold hold(*this);
  fRenderer = renderer;
}

void PlaybackEngine::SetSoundfontHost(SoundfontHost* host) {
  InterfaceHold hold(*this);
  fSynth = host;
  // Tells a host set to null from one never set: after SetSoundfontHost(nullptr) the engine
  // renders no synthesiser instead of falling back to the application's.
  fSynthSet = true;
}

SoundfontHost* PlaybackEngine::Synth() {
  if (fSynthSet) return fSynth;
  return SoundfontHost::HasInstance() ? SoundfontHost::Instance(0, false, false, nullptr, 0)
                                      : nullptr;
}

// Compares owner keys by address and returns the first match in list order. The caller holds the
// lock.
Player* PlaybackEngine::FindPlayerLocked(const void* owner_key) {
  for (int32_t i = 0; i < fPlayers.CountItems(); i++) {
    auto* player = static_cast<Player*>(fPlayers.ItemAt(i));
    if (player->owner_key == owner_key) return player;
  }
  return nullptr;
}

// Takes a playing predecessor of the same owner off the list without stopping it; unless it has
// finished, it is still its user's to delete. Returns null, with nothing added, when the player is
// null or the lock is bound elsewhere.
Player* PlaybackEngine::AddPlayer(Player* player, const void* owner_key) {
  if (!player || fLock.IsBoundElsewhere()) return nullptr;
  InterfaceHold hold(*this);
  // RenderBlock retires players but purges none, so their deletion waits for a call like this one.
  PurgeRetired();
  Player* previous = FindPlayerLocked(owner_key);
  if (previous && previous->playing.load()) {
    fPlayers.RemoveItem(previous);
    // A finished player already belongs to the engine: taken out of the list
    // before a block retired it, it is retired here rather than lost.
    if (previous->finished.load()) RetirePlayer(previous);
  }
  fPlayers.AddItem(player);
  player->owner_key = owner_key;
  player->engine = this;
  return player;
}

Player* PlaybackEngine::FindPlayer(const void* owner_key) {
  if (fLock.IsBoundElsewhere()) return nullptr;
  // This hold ends on return, so the result is protected only if the caller already has the
  // recursive lock.
  InterfaceHold hold(*this);
  return FindPlayerLocked(owner_key);
}

// Returns 1 when a playing player was stopped, otherwise 0. The player stays in the list.
int32_t PlaybackEngine::StopPlayer(const void* owner_key) {
  if (fLock.IsBoundElsewhere()) return 0;
  InterfaceHold hold(*this);
  Player* player = FindPlayerLocked(owner_key);
  if (!player || !player->playing.load()) return 0;
  player->Stop(0);
  return 1;
}

// Only unlinks the player; deleting it is left to the caller.
void PlaybackEngine::RemovePlayer(Player* player) {
  if (fLock.IsBoundElsewhere()) return;
  InterfaceHold hold(*this);
  fPlayers.RemoveItem(player);
}

void PlaybackEngine::StopPlayerAt(int32_t index) {
  if (fLock.IsBoundElsewhere()) return;
  InterfaceHold hold(*this);
  // ItemAt answers null for an index past the end, which makes a stale index harmless here.
  if (auto* player = static_cast<Player*>(fPlayers.ItemAt(index))) player->Stop(0);
}

void PlaybackEngine::SetPlayerComposition(int32_t index, PlaybackSource* composition) {
  if (fLock.IsBoundElsewhere()) return;
  InterfaceHold hold(*this);
  auto* player = static_cast<Player*>(fPlayers.ItemAt(index));
  if (!player) return;
  // ReplaceSource expects a stopped player. Nothing here starts it again.
  player->Stop(0);
  player->ReplaceSource(composition);
}

// Deletes listed players whether finished or not, so no user may keep a pointer to one. Players
// already in fRetired stay there until their time is up.
void PlaybackEngine::DeleteAllPlayers() {
  if (fLock.IsBoundElsewhere()) return;
  InterfaceHold hold(*this);
  for (int32_t i = 0; i < fPlayers.CountItems(); i++)
    delete static_cast<Player*>(fPlayers.ItemAt(i));
  fPlayers.MakeEmpty();
}

Player* PlaybackEngine::PlayerAt(int32_t index) {
  return static_cast<Player*>(fPlayers.ItemAt(index));
}

int32_t PlaybackEngine::CountPlayers() {
  InterfaceHold hold(*this);
  return fPlayers.CountItems();
}

// Does not touch fPlayers: the caller unlinks the player first, or it would be rendered and later
// deleted while still listed.
void PlaybackEngine::RetirePlayer(Player* player) {
  fRetired.AddItem(new Retirement{SystemTimeMicroseconds(), player});
}

void PlaybackEngine::PurgeRetired() {
  int64_t now = SystemTimeMicroseconds();
  for (int32_t i = 0; i < fRetired.CountItems();) {
    auto* entry = static_cast<Retirement*>(fRetired.ItemAt(i));
    // Strictly more than the limit: a player retired at 1000000 is kept at 4000000 and deleted at
    // 4000001. The index stands still after a removal because the next entry moves into its place.
    if (now - entry->time > kRetireMicroseconds) {
      fRetired.RemoveItemAt(i);
      delete entry->player;
      delete entry;
    } else {
      i++;
    }
  }
}

int32_t PlaybackEngine::CountRetired() {
  InterfaceHold hold(*this);
  return fRetired.CountItems();
}

// Leaves *index alone on purpose: after the removal it already names the next player, so callers
// continue without counting up.
void PlaybackEngine::RetireFinishedAt(int32_t* index) {
  auto* player = static_cast<Player*>(fPlayers.ItemAt(*index));
  fPlayers.RemoveItemAt(*index);
  RetirePlayer(player);
}

void PlaybackEngine::FinishMix(int32_t frames) {
  float gain = fRenderer ? fRenderer->MasterGain() : 1.0f;
  float* mix = fMix.data();
  float high_left = fRenderer ? fRenderer->PeakLeft() : 0;
  float high_right = fRenderer ? fRenderer->PeakRight() : 0;
  const float start_left = high_left, start_right = high_right;
  for (int32_t i = 0; i < frames; i++) {
    float left = mix[2 * i], right = mix[2 * i + 1];
    if (gain != 1.0f) {
      left *= gain;
      right *= gain;
    }
    if (left > high_left) high_left = left;
    if (right > high_right) high_right = right;
    mix[2 * i] = left < -1.0f ? -1.0f : left > 1.0f ? 1.0f : left;
    mix[2 * i + 1] = right < -1.0f ? -1.0f : right > 1.0f ? 1.0f : right;
  }
  // The loop started from the renderer's own peaks, so it is called only when this block exceeded
  // them.
  if (fRenderer && (high_left > start_left || high_right > start_right))
    fRenderer->RaisePeaks(high_left, high_right);
}

void PlaybackEngine::RenderBlock(AudioRingBuffer* ring, int64_t position, int32_t frames) {
  if (fLock.IsBoundElsewhere()) return;
  if (frames <= 0) return;
  // A longer request is cut, and only the frames that remain are rendered and written to the ring.
  if (frames > kMaximumFrames) frames = kMaximumFrames;
  GiveWay();
  PAutoLock hold(fLock);
  float* mix = fMix.data();
  std::memset(mix, 0, sizeof(float) * 2 * size_t(frames));
  std::memset(fScratchA.data(), 0, sizeof(float) * size_t(frames));
  std::memset(fScratchB.data(), 0, sizeof(float) * size_t(frames));

  for (int32_t i = 0; i < fPlayers.CountItems();) {
    // Within the count, so never null (unlike ItemAt's answer past the end).
    auto* player = static_cast<Player*>(fPlayers.Items()[i]);
    // Checked before dispatching, so a finished player gets no further events. One that finishes
    // during this pass still takes part in the audio pass below and is retired by a later block.
    if (player->finished.load()) {
      RetireFinishedAt(&i);
      continue;
    }
    if (!player->suspended.load())
      player->DispatchBlockEvents(position, uint32_t(frames), mix, fScratchA.data(),
                                  fScratchB.data());
    i++;
  }

  // Must follow the dispatch pass, which queues this block's events in the synthesiser. Without
  // one the audio pass starts from silence.
  if (SoundfontHost* synth = Synth())
    synth->Render(mix, frames);
  else
    std::memset(mix, 0, sizeof(float) * 2 * size_t(frames));

  for (int32_t i = 0; i < fPlayers.CountItems(); i++)
    static_cast<Player*>(fPlayers.ItemAt(i))->MixAudioTracks(position, uint32_t(frames), mix);

  // Runs before FinishMix, so what the application adds is also subject to gain, peaks and clamp.
  // It runs under the engine's lock.
  if (fRenderer) fRenderer->CallRenderCallback(position, uint32_t(frames), mix);
  FinishMix(frames);
  // With no ring the block can still be read through MixBuffer.
  if (ring) ring->Write(mix, frames);
}

void PlaybackEngine::CollectEvents(bool running, int64_t position, int32_t delta_base,
                                   int32_t frames, int32_t* event_count, MidiEventRecord* events,
                                   int32_t slot) {
  if (slot < 0 || slot >= 16 || fLock.IsBoundElsewhere()) return;
  GiveWay();
  PAutoLock hold(fLock);
  PurgeRetired();
  if (fSlotPositions[slot] == -1) fSlotPositions[slot] = 0;
  // True only on the change from stopped to running, so a run of calls with running set reports a
  // start once.
  bool started = running && !fRunning;
  fRunning = running;
  for (int32_t i = 0; i < fPlayers.CountItems();) {
    auto* player = static_cast<Player*>(fPlayers.Items()[i]);
    if (player->finished.load()) {
      RetireFinishedAt(&i);
      continue;
    }
    // Player 0 follows the host's transport: it is asked only while running and gets the host's
    // position. The others go by the slot's own position and are asked even when the host is
    // stopped.
    if ((i != 0 || running) && player->playing.load())
      player->CollectBlockEvents(started, fReset, i == 0, i == 0 ? position : fSlotPositions[slot],
                                 frames, event_count, events, slot, delta_base);
    i++;
  }
  fReset = false;
  // Needs the position from before the advance below, which is the start of this block.
  TakeSequencerEvents(fSlotPositions[slot], delta_base, frames, event_count, events);
  fSlotPositions[slot] += frames;
  // The outside host drives the clock.
  if (fRenderer) fRenderer->SetSamplePosition(fSlotPositions[slot]);
}

void PlaybackEngine::TakeSequencerEvents(int64_t slot_position, int32_t delta_base, int32_t frames,
                                         int32_t* event_count, MidiEventRecord* events) {
  PList due;
  fSequencer->TakeDueEvents(slot_position + frames, &due);
  for (int32_t i = 0; i < due.CountItems(); i++) {
    auto* slot = static_cast<EventSlot*>(due.ItemAt(i));
    // The caller's array holds kMaximumEvents records: what does not fit is
    // dropped, never written past it.
    if (event_count && events && *event_count >= 0 && *event_count < kMaximumEvents) {
      MidiEventRecord& record = events[*event_count];
      std::memset(&record, 0, sizeof(record));
      record.type = 1;
      record.size = int32_t(sizeof(MidiEventRecord));
      // With slot_position 1000 and delta_base 64, an event at 1100 gets delta 164. One at 900 is
      // already late and goes to the start of the block, delta 64.
      record.delta_frames = slot->time < slot_position
                                ? delta_base
                                : delta_base + int32_t(slot->time - slot_position);
      // The channel is split between status and port: channel 18 becomes low bits 2 on port 1.
      record.status = uint8_t(slot->status | (slot->channel & 15));
      record.data1 = slot->data1;
      record.data2 = slot->data2;
      record.port = uint8_t(slot->channel >> 4);
      ++*event_count;
    }
    // Released even when its event was dropped, or the sequencer would not get the slot back.
    fSequencer->ReleaseSlot(slot);
  }
}

// The audio half of the host interface: it dispatches no events and retires no players, since
// CollectEvents does that. Frames beyond kMaximumFrames are left unwritten in both outputs.
void PlaybackEngine::RenderSplit(bool running, int64_t position, int32_t frames, float* left,
                                 float* right) {
  if (!left || !right || frames <= 0 || fLock.IsBoundElsewhere()) return;
  if (frames > kMaximumFrames) frames = kMaximumFrames;
  GiveWay();
  PAutoLock hold(fLock);
  float* mix = fMix.data();
  if (SoundfontHost* synth = Synth())
    synth->Render(mix, frames);
  else
    std::memset(mix, 0, sizeof(float) * 2 * size_t(frames));
  int64_t device = fRenderer ? fRenderer->GetSamplePosition() : 0;
  for (int32_t i = 0; i < fPlayers.CountItems(); i++) {
    auto* player = static_cast<Player*>(fPlayers.ItemAt(i));
    // While the host runs, players follow its position. When it is stopped, only playing ones
    // sound, each counted from its own start: device position 96000 with start 48000 gives 48000.
    if (running)
      player->MixAudioTracks(position, uint32_t(frames), mix);
    else if (player->playing.load())
      player->MixAudioTracks(device - player->start_sample.load(), uint32_t(frames), mix);
  }
  FinishMix(frames);
  for (int32_t i = 0; i < frames; i++) {
    left[i] = mix[2 * i];
    right[i] = mix[2 * i + 1];
  }
}

void PlaybackEngine::AllNotesOff(int64_t time, int32_t delta, int32_t* event_count,
                                 MidiEventRecord* events) {
  if (fLock.IsBoundElsewhere()) return;
  InterfaceHold hold(*this);
  SoundfontHost* synth = Synth();
  for (int32_t i = 0; i < fPlayers.CountItems(); i++) {
    auto* player = static_cast<Player*>(fPlayers.ItemAt(i));
    // Players share one event_count, so each appends after the records of those before it.
    if (player->Source()) player->AllNotesOff(synth, time, delta, event_count, events);
  }
}
