#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/app/PLock.h"
#include "framework/support/PString.h"
#include "music/library/drums/DrumMap.h"
#include "music/notes/automation/AutomationLaneList.h"
#include "music/notes/automation/MVMIDIEventList.h"

class Composition;
class PhraseInstance;
class PhraseProcessor;

// One lane of a composition: played on one MIDI channel, rendered into a
// double buffer of event lists, with its controller automation and its
// mute, solo and folder state.
//
// The placed phrases, the instrument binding and the variation chain come
// with the placed-phrase and instrument issues; this is the part of the
// track that stands without them.
//
// Edited on the interface thread; the mute and solo flags are plain values
// the audio side reads without a lock, and the lanes guard themselves.
class Track {
 public:
  static constexpr int32_t kInstrumentTrack = 0;
  static constexpr int32_t kDrumTrack = 1;
  static constexpr int32_t kAudioTrack = 3;
  static constexpr int32_t kFolderTrack = 4;
  // A track with this id ignores the other tracks' solo.
  static constexpr int32_t kIgnoresSolo = -100;
  static constexpr int32_t kNoFolder = -1;
  static constexpr int32_t kDefaultHeight = 40;

  Track(int32_t kind, int32_t id, Composition* owner);
  ~Track();
  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;

  int32_t GetId() const { return id; }
  void SetId(int32_t value) { id = value; }
  Composition* GetComposition() const { return composition; }
  void SetComposition(Composition* owner) { composition = owner; }
  int32_t GetKind() const { return kind; }
  void SetKind(int32_t value) { kind = value; }
  int32_t GetMidiChannel() const { return midiChannel; }
  void SetMidiChannel(int32_t channel) { midiChannel = channel; }
  float GetGain() const { return gain; }
  void SetGain(float value) { gain = value; }
  const PString& GetName() const { return nameTemplate; }
  void SetName(const char* text) { nameTemplate = text; }
  int32_t GetColor() const { return color; }
  void SetColor(int32_t value) { color = value; }

  // The list the composition's current buffer selects (0 without one).
  MVMIDIEventList* CurrentEventList();
  MVMIDIEventList* EventList(int32_t index) { return &eventLists[index & 1]; }

  // The name with {ch} (channel + 1) and {preset} ("Channel n") filled in;
  // other keys stay as written. Each call builds its own dictionary, so any
  // thread may ask.
  PString DisplayName();

  // Mute and solo. A soloed track is never silenced; a folder track is
  // silenced exactly when muted; any other track when some track is soloed
  // (unless its id is kIgnoresSolo), else when muted.
  bool IsSilenced() const;
  bool IsSoloedElsewhere() const;
  // Muting settles each enclosing folder: muted exactly when all its
  // members are silenced. The walk up stops after as many steps as there
  // are tracks, so a folder chain that loops cannot hold it.
  void SetMuted(bool value);
  // Soloing collects into `silenced` (when given) every non-folder track now
  // silenced, and solos each enclosing folder whose members are all soloed.
  void SetSoloed(bool value, std::vector<Track*>* silenced = nullptr);

  // Controller lanes, created on first use.
  int32_t CountAutomationLanes() const;
  AutomationCurve* AutomationLaneAt(int32_t index) const;
  bool HasAutomationLane(uint8_t controller) const;
  // A lane for the controller on channel - 1 (channel 1..16).
  AutomationCurve* AddAutomationLane(uint8_t controller, int32_t channel);
  void RemoveAutomationLane(uint8_t controller);
  void ClearAutomationLanes();
  // Every lane sends its start value again at the next render.
  void InvalidateAutomation();
  AutomationLaneList* Automation() { return automation; }

  // The processor chain, owned. A new track starts with "Audio Gain" when
  // it is an audio track, else with "Expression".
  int32_t CountVariations() const { return int32_t(variations.size()); }
  PhraseProcessor* VariationAt(int32_t index) const;
  PhraseProcessor* FindVariation(const char* name) const;
  bool IsLastVariation(const PhraseProcessor* processor) const;
  // Takes ownership; a null processor is ignored, an index outside the
  // chain appends.
  void InsertVariation(PhraseProcessor* processor, int32_t index);
  // Removes and deletes the processor when it is in the chain.
  void RemoveVariation(PhraseProcessor* processor);
  // Swap with the neighbour; nothing at the ends.
  void MoveVariationUp(PhraseProcessor* processor);
  void MoveVariationDown(PhraseProcessor* processor);

  // ---- placed phrases, as the editors read them ----
  // The phrase list owns its phrases; placement and ordering come with the
  // phrase-list operations, this is what reading them needs.
  int32_t CountPhrases() const { return int32_t(phrases.size()); }
  // Null out of range.
  PhraseInstance* PhraseAt(int32_t index) const;
  // The phrase lock; false (nothing taken) when the lock is bound to another
  // thread. Each true needs one UnlockPhrases.
  bool LockPhrases();
  void UnlockPhrases() { phraseLock.Unlock(); }
  // The mute state the interface shows: 0 audible, 1 greyed, 2 muted.
  int32_t GetMuteState() const { return muteState; }
  void SetMuteState(int32_t state) { muteState = state; }
  bool IsMarked() const { return marked; }
  void SetMarked(bool value) { marked = value; }
  // The track's phrase envelope: unless the track has its own, first a copy
  // of the composition's global one. EffectivePhraseEnvelope copies the
  // global one in either way.
  PhraseProcessor* PhraseEnvelope();
  PhraseProcessor* EffectivePhraseEnvelope();
  bool HasOwnEnvelope() const { return hasOwnEnvelope; }
  void SetHasOwnEnvelope(bool value) { hasOwnEnvelope = value; }
  // An envelope of one parameter whose curve applies, no points.
  static std::unique_ptr<PhraseProcessor> NewPhraseEnvelope();

  // The stored view code of older files' view index.
  static int32_t ViewCodeForIndex(int32_t index);

  int32_t id;
  int32_t kind;
  int32_t midiChannel = 0;
  float gain = 1.0f;
  int32_t color;
  int32_t height = kDefaultHeight;
  int32_t folderId = kNoFolder;
  bool muted = false;
  bool soloed = false;
  int32_t muteState = 0;
  PString nameTemplate;
  PString displayName;
  Composition* composition;
  std::vector<PhraseProcessor*> variations;
  // Phrases, owned.
  std::vector<PhraseInstance*> phrases;
  PLock phraseLock{"tracklock"};
  bool marked = false;
  DrumMap drumMap;
  // The phrase editor's view state: row height (-1 unset), bottom note
  // (-1 unset), vertical offset.
  float tailA = -1.0f;
  int32_t tailB = -1;
  int32_t tailC = 0;
  std::unique_ptr<PhraseProcessor> phraseEnvelope;
  bool hasOwnEnvelope = false;

 private:
  int32_t IndexOfVariation(const PhraseProcessor* processor) const;
  // The folder track holding this one, or null.
  Track* Folder() const;

  MVMIDIEventList eventLists[2];
  AutomationLaneList* automation = nullptr;
};
