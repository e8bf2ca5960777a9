/*
 * Turns a track into MIDI events for a tick range and keeps a count of held keys. Both public
 * render calls go through RenderPhrases, which first regenerates stale phrases, then adds the
 * start events and lets each phrase that meets the range emit its own. The phrase list must be in
 * order of position, as the loop stops at the first phrase beyond the range.
 */
#include "music/composition/Composition.h"
#include "music/composition/detail/EngineFlags.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {
constexpr int32_t kKeySwitchTicks = 32;

// Half-open ranges; an empty first range is a point.
bool RangesOverlap(int32_t from, int32_t to, int32_t start, int32_t end) {
  // An empty first range still hits when it lies inside the second: 480 to 480 meets 0 to 960 but
  // not 0 to 480.
  if (from == to) return start <= from && from < end;
  return from < end && start < to;
}
}  // namespace

void Track::RenderTrackStart(int32_t from, int32_t to, MVMIDIEventList* list) {
  // Program 0 means none, and 1 is sent as 0.
  if (from == 0 && gEngineSequencerMode.load() && program != 0)
    list->AddTickEvent(0, 0, MIDIEvent::kProgramChange, 0, uint8_t(program - 1));
  if (automation != nullptr) automation->RenderEvents(0, from, to, list);
}

void Track::RenderPhrases(int32_t from, int32_t to, MVMIDIEventList* list, int32_t filter_mode,
                          bool marked_only) {
  if (forceRegenerate || (dirty && RangesOverlap(from, to, dirtyStart, dirtyEnd)))
    GeneratePhrases();
  // A null list asks for the regeneration alone.
  if (list == nullptr) return;
  list->Clear();
  RenderTrackStart(from, to, list);
  if (from == 0 && keySwitch != kNoKeySwitch) {
    const uint32_t code = uint32_t(keySwitch);
    // The key sits in the top byte, so a negative value means no key. 0x2464FF00 plays key 36 with
    // 100 from the next byte, and its 0xFF suppresses the controller event.
    if (keySwitch >= 0) {
      const uint8_t key = uint8_t(code >> 24);
      list->AddTickEvent(0, kKeySwitchTicks, MIDIEvent::kNoteOn, uint8_t(code >> 16), key);
      list->AddTickEvent(kKeySwitchTicks, 0, MIDIEvent::kNoteOff, 0, key);
    }
    if (int8_t(code >> 8) >= 0)
      list->AddTickEvent(0, 0, MIDIEvent::kControlChange, uint8_t(code), uint8_t(code >> 8));
  }
  // Audio clips are mixed, not played as events.
  if (kind == kAudioTrack || kind == kFolderTrack) return;
  for (PhraseInstance* p : phrases) {
    if (marked_only && p->mark == 0) continue;
    if (filter_mode == 1 && p->mark == 0) continue;
    // Mode 1 keeps marked phrases, any other mode but 0 the unmarked ones.
    if (filter_mode != 0 && filter_mode != 1 && p->mark != 0) continue;
    if (int64_t(p->pos) + p->GetLeadIn() >= to) break;
    if (int64_t(p->pos) + p->GetEffectiveLengthCached() >= from) p->EmitMidiEvents(from, to, list);
  }
}

void Track::RenderEvents(int32_t from, int32_t to, MVMIDIEventList* list, bool filtered) {
  const int32_t mode = filtered && composition != nullptr ? composition->phrase_filter_mode : 0;
  RenderPhrases(from, to, list, mode, false);
}

void Track::RenderMarkedEvents(int32_t from, int32_t to, MVMIDIEventList* list) {
  RenderPhrases(from, to, list, 0, true);
}

void Track::ClearHeldKeys() {
  for (int8_t& count : heldKeys) count = 0;
}

void Track::CollectHeldKeys(std::vector<int32_t>& out) const {
  for (int32_t key = 0; key < 128; key++)
    if (heldKeys[key] > 0) out.push_back(key);
}

void Track::CountKey(int16_t key, bool on) {
  // The unsigned cast turns negative keys into large numbers, so one test rejects both ends.
  const uint16_t k = uint16_t(key);
  if (k >= 128) return;
  // A release at count 0 gives 255; its high bit brings the count back to 0.
  const uint8_t next = uint8_t(uint8_t(heldKeys[k]) + (on ? 1 : -1));
  heldKeys[k] = (next & 0x80) != 0 ? 0 : int8_t(next);
}
