#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "framework/app/PLock.h"
#include "framework/support/PString.h"
#include "music/composition/LineAnchor.h"
#include "music/composition/TrackInfo.h"
#include "music/library/drums/DrumMap.h"
#include "music/library/instruments/Instrument.h"
#include "music/notes/automation/AutomationLaneList.h"
#include "music/notes/automation/MVMIDIEventList.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/notes/PhraseNoteList.h"

class Composition;
class CompositionNode;
class PhraseDef;
class PhraseInstance;
class PhraseProcessor;
class ChordList;
struct TimeSignature;

// One lane of a composition: played on one MIDI channel, rendered into a
// double buffer of event lists, with its controller automation and its
// mute, solo and folder state.
//
// The track owns its placed phrases (sorted by position), generates them
// where it is dirty and renders their events into the event list the
// composition selects.
//
// Edited on the interface thread; generation and rendering run on the
// thread that asks the composition (the player's or the interface's),
// under the composition's lock and then `phraseLock`. The mute and solo
// flags and `heldKeys` are plain values the audio side reads without a
// lock, and the lanes guard themselves.
class Track : public PhraseTrack {
 public:
  // The 'trak' record and its 'trki' chunk.
  static constexpr uint32_t kRecordTag = 0x7472616B;
  static constexpr uint8_t kRecordVersion = 1;
  static constexpr uint32_t kInfoTag = 0x696B7274;
  static constexpr int32_t kInfoVersion = 1;
  static constexpr int32_t kDefaultViewCode = 139;
  static constexpr int32_t kMinHeight = 8;
  static constexpr int32_t kMaxHeight = 4095;
  static constexpr int32_t kReadHeight = 64;
  // A phrase stored with this id is dropped when read.
  static constexpr int32_t kDroppedPhraseId = -1000;
  static constexpr int32_t kInstrumentTrack = 0;
  static constexpr int32_t kDrumTrack = 1;
  static constexpr int32_t kAudioTrack = 3;
  static constexpr int32_t kFolderTrack = 4;
  // A track with this id ignores the other tracks' solo.
  static constexpr int32_t kIgnoresSolo = -100;
  static constexpr int32_t kNoFolder = -1;
  static constexpr int32_t kDefaultHeight = 40;

  // Dirty ranges up to this tick mean "to the end of the song".
  static constexpr int32_t kEndOfSong = 0x7FFFFF;
  static constexpr int16_t kNoKey = 255;
  static constexpr int32_t kNoKeySwitch = -1;
  // Phrase definition flags read by the phrase list.
  static constexpr uint32_t kGeneratedLast = 0x4000;
  static constexpr uint32_t kPhraseMorpher = 0x8000;
  static constexpr uint32_t kMorphing = 0x2100;

  Track(int32_t kind, int32_t id, Composition* owner);
  ~Track() override;
  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;

  int32_t GetId() const override { return id; }
  void SetId(int32_t value) { id = value; }
  Composition* GetComposition() const { return composition; }
  void SetComposition(Composition* owner) { composition = owner; }
  int32_t GetKind() const { return kind; }
  void SetKind(int32_t value) { kind = value; }
  int32_t GetMidiChannel() const { return midiChannel; }
  // Stored; a SoundFont instrument's program and gain go to the new channel.
  void SetMidiChannel(int32_t channel);
  float GetGain() const { return gain; }
  // Stored; a SoundFont instrument's channel plays at this gain.
  void SetGain(float value);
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

  // Mixes the clips of an audio track sounding in the block of frames
  // from the song sample on into the stereo buffer, raising the peaks.
  void RenderAudio(int64_t sample_position, float* buffer, int32_t frames);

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
  PhraseProcessor* FindVariation(const char* name) const override;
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

  // The instrument: a copy of a preset. With `use_preset` the track takes
  // the preset's name template and program.
  void SetInstrument(const Instrument* preset, bool use_preset);
  // Binds the preset to the track's live instrument on `channel`, or, with
  // a negative channel and a channel pending, on the channel the preset
  // needs (9 for a percussion preset outside any set, else the first one
  // free for its kind). A SoundFont preset is loaded and its program
  // selected on the channel. A preset that cannot be played here (a
  // plug-in, a SoundFont that does not load) is reported to the
  // application as an 'Alrt' message ("s:msg") from whichever thread, and
  // the track takes the instrument database's default preset. Returns
  // false when the fallback was taken.
  bool SetInstrument(const Instrument* preset, int32_t channel);
  // A copy of the preset whose SoundFont is loaded anew, its bank and
  // program chosen on the track's channel; a track without a name takes
  // the instrument's, and the channel plays at the track's gain.
  // A preset that cannot play is told and replaced as SetInstrument does.
  void ReloadInstrument(const Instrument* preset);
  void SetChannelPending(bool value) { channelPending = value; }
  bool IsChannelPending() const { return channelPending; }
  const Instrument& GetInstrument() const { return instrument; }
  // Live MIDI input goes to this track's instrument while armed, through
  // the route the application installs (none: arming only stores).
  using MidiInputRoute = void (*)(Track* track, Instrument* instrument, void* reserved);
  static void SetMidiInputRoute(MidiInputRoute route);
  bool IsInputArmed() const { return inputArmed; }
  void SetInputArmed(bool value);
  // The placed phrases whose selected flag is set, in track order.
  void SelectedPhrases(std::vector<PhraseInstance*>& out) const;
  // 0: the events are stale and must be rendered again.
  int32_t EventsRendered() const { return eventsRendered; }
  void SetEventsRendered(int32_t value) { eventsRendered = value; }
  int32_t InstrumentKind() const { return instrument.kind; }

  // ---- phrase list (TrackPhrases.cpp) ----
  int32_t CountPhrases() const override { return int32_t(phrases.size()); }
  PhraseInstance* PhraseAt(int32_t index) const override;
  bool HasPhrase(const PhraseInstance* phrase) const;
  // Places the phrase (owned from here on, also when placement fails and
  // it is deleted) and a copy for every further node showing its node.
  // True when the phrase is on the track afterwards.
  bool PreparePhrase(PhraseInstance* phrase, int32_t position);
  // The phrase when it was on the track and is not deleted, else null.
  PhraseInstance* RemovePhrase(PhraseInstance* phrase, bool delete_it, bool remove_invalid);
  void RemovePhrasesInRange(int32_t from, int32_t to);
  void RemoveInvalidPhrases() override;
  PhraseInstance* SplitPhrase(PhraseInstance* phrase, int32_t tick);
  PhraseInstance* GluePhrases(const std::vector<PhraseInstance*>& list);
  void FillRange(const PhraseDef& definition, int32_t from, int32_t to, int32_t mark,
                 bool as_ghosts, bool with_transition);
  void RepeatPhrase(PhraseInstance* phrase, int32_t until, int32_t mark, bool as_ghosts);
  PhraseInstance* FindPhraseById(int32_t phrase_id) const;
  PhraseInstance* PhraseAtTick(int32_t tick) const;
  PhraseInstance* FindPhraseStarting(int32_t tick, bool or_later) const;
  void CollectInRange(std::vector<PhraseInstance*>& out, int32_t from, int32_t to,
                      bool touching) const;
  int32_t ClearMarks();
  int32_t MarkAll();
  void CollectMarked(std::vector<PhraseInstance*>& out) const;
  bool MarkedRange(int32_t* start, int32_t* end) const;
  // The phrase whose end is nearest the tick (see the walk); null unless
  // `any_distance` or an end lies exactly on the tick.
  PhraseInstance* NearestPhraseEnd(int32_t tick, bool any_distance) const;
  // Copies of the definition notes starting in [from, to), at track ticks.
  void CollectNotesInRange(PhraseNoteList& out, int32_t from, int32_t to) const;
  // Every rendered note of every phrase at its track tick.
  void CollectRenderedNotes(PhraseDef& out) const;
  // The effective scale or chord at the tick (clamped into the song);
  // without a node null with `no_default`, else the chromatic scale "None"
  // or the chord "Major", filled into the fallback.
  const Scale* ScaleAt(int32_t tick, bool no_default, Scale& fallback) const;
  const Chord* ChordAt(int32_t tick, bool no_default, Chord& fallback) const;
  void SplitAllAt(int32_t tick);
  void SetPhraseDefForGroup(PhraseInstance* phrase, const PhraseDef& definition,
                            bool clear_history);
  void SyncGhostLengths(PhraseInstance* source);
  void ResetPhraseStates();
  // Generates one phrase at once in the harmony of its nodes and resolves
  // its pitches in the chord and scale of its first node.
  void RegeneratePhrase(PhraseInstance* phrase);
  // With `align` the notes move so the first starts in the phrase's first
  // beat and the phrase moves by as much; with `trim_start` the empty
  // quarters before the first note are cut and the phrase moves there.
  void TidyPhrase(PhraseInstance* phrase, bool align, bool trim_start);
  // The edited notes become the definitions' notes (a plain phrase first
  // fits itself to them, keeping its start unless `mode` is 0), or the
  // reverse.
  void CommitPhrases(int32_t mode);
  void RevertPhrases();
  int32_t GetKeyA() const { return keyA; }
  int32_t GetKeyB() const { return keyB; }
  int32_t GetKeyC() const { return keyC; }
  void SetKeyA(int32_t v);
  void SetKeyB(int32_t v);
  void SetKeyC(int32_t v, int32_t code);
  // The composition's lock, unless another thread owns the composition.
  bool LockComposition();
  // The report of the last removal of invalid phrases ("" when none).
  const PString& LastRemovalReport() const { return removalReport; }

  // ---- generation (TrackGeneration.cpp) ----
  // A process-wide hook told of every regenerating pass before it runs:
  // the window, the track and the context it was set with.
  using TrackEventCallback = void (*)(int32_t from, int32_t to, Track* track, void* context);
  static void SetTrackEventCallback(TrackEventCallback function, void* context);
  // Transition modes of a placed phrase: from the phrase ending at its
  // start, or from the phrase envelope's value at its start.
  static constexpr int32_t kTransitionContinue = 1;
  static constexpr int32_t kTransitionAveragePitch = 2;
  static constexpr int32_t kTransitionEnvelopeTranspose = 128;
  static constexpr int32_t kTransitionEnvelopePitch = 129;
  static constexpr int32_t kTransitionEnvelopeCurve = 130;

  void Invalidate(int32_t from, int32_t to, bool regenerate);
  void InvalidateAll(bool regenerate) { Invalidate(0, kEndOfSong, regenerate); }
  void InvalidateAll(PhraseInstance* /*instance*/, bool regenerate) override {
    InvalidateAll(regenerate);
  }
  void WidenDirtyRange(int32_t from, int32_t to);
  void SetForceRegenerate(bool value, bool remove_invalid);
  void GeneratePhrases() override;
  // Re-resolves the pitches of the phrases over a range without generating.
  void RenderPhraseEvents(int32_t from, int32_t to);
  int32_t TransposeAmount() const;
  // The phrases strictly between two (indexes at least two apart) get the
  // transposition (in `mode`, within ±48) whose highest note comes nearest
  // the straight line between the highest notes of the two.
  void InterpolateTranspositions(int32_t first, int32_t last, int32_t mode);
  bool UsesScaleChords() const { return voicingMode == 1 && voicingSource == 0; }
  static bool ComparePhrases(const PhraseInstance* a, const PhraseInstance* b);
  status_t GetSongLength(int32_t* ticks) const override;
  bool IsGuitarTrack() const override { return UsesScaleChords(); }
  bool HarmonyAt(int32_t tick, Chord* chord, Scale* scale) const override;
  bool HasGenerated() const override { return generatedThisPass; }
  void DeferPhrase(PhraseInstance* instance) override;
  int32_t GetTrackKind() const override { return kind; }
  bool IsDirty() const { return dirty; }

  // ---- records (TrackRecord.cpp) ----
  // Appends the 'trak' record. 0.
  status_t Write(PBuffer& buffer) const;
  // Reads a 'trak' record at the position: 0, or -1 on a wrong tag or
  // version, a nested record that does not read, or a missing 'trki' chunk
  // (the track then partly filled). A record cut short takes defaults.
  status_t Read(PBuffer& buffer);
  status_t WriteRecord(PBuffer& buffer) const { return Write(buffer); }
  // Read, then id -1 (the caller numbers the track); always 0.
  status_t ReadRecord(PBuffer& buffer);
  void ResetInfo() { info.Reset(); }

  // ---- time editing, clipboard and anchoring (TrackTimeEditing.cpp) ----
  // Each takes the composition's lock and then the phrase lock, does
  // nothing when another thread owns either, and invalidates the track.
  // The curves carried along: the own envelope's first curve, the
  // automation lanes and every non-constant curve of the variations.
  void InsertTime(int32_t at, int32_t length);
  void DeleteTime(int32_t at, int32_t length);
  void DuplicateRangeAsGhosts(int32_t at, int32_t length);
  void DuplicateRange(int32_t at, int32_t length);
  void SwapRanges(int32_t a, int32_t length_a, int32_t c, int32_t length_c);
  void CopyRangeTo(int32_t at, int32_t length, int32_t target);
  // Copies of the group with history, at the originals' positions; a ghost
  // whose source is copied too follows that copy, any other ghost becomes
  // independent. The index of the focus phrase's copy, or -1. `origins`
  // receives the phrase each copy was made from.
  int32_t ClonePhraseGroup(const std::vector<PhraseInstance*>& group,
                           std::vector<std::unique_ptr<PhraseInstance>>& out,
                           std::vector<const PhraseInstance*>* origins,
                           const PhraseInstance* focus) const;
  void CopyRange(int32_t start, int32_t length);
  // An origin below -1000 is the first marked phrase's position.
  void CopyMarked(int32_t origin);
  void PasteInsert(int32_t at);
  void PasteAt(int32_t at);
  void CutRange(int32_t start, int32_t length);
  int32_t CountCopied() const { return int32_t(copiedPhrases.size()); }
  PhraseInstance* CopiedAt(int32_t index) const;
  int32_t CopiedLength() const { return copiedLength; }
  // Phrases and own-envelope points remember the line they lie in and the
  // offset into it, and go back there after the tree changed; a phrase
  // whose line left the tree, or that would start at or past its end, is
  // removed.
  void AnchorPhrases();
  void AnchorEnvelopes();
  void ReanchorPhrases();
  void ReanchorEnvelopes();

  // ---- harmony tools, drum map, controller curves (TrackHarmony.cpp) ----
  // The phrase's notes designated anew in `mode` against the harmony under
  // each note; nothing for a generated phrase. Its transposition becomes 0.
  void Redesignate(int32_t mode, PhraseInstance* phrase);
  void RedesignateToScaleSteps(PhraseInstance* phrase);
  // The chords a harmony analysis finds in a phrase, from the beat of the
  // bar its position falls on. By default the phrase's own analysis against
  // the chord database given as options (the chord library when null);
  // tests install their own, null restores the default.
  using PhraseHarmonyAnalyzer = bool (*)(PhraseInstance* phrase, const TimeSignature& signature,
                                         int32_t beat_in_bar, const void* options, bool flag,
                                         ChordList& chords);
  static void SetPhraseHarmonyAnalyzer(PhraseHarmonyAnalyzer analyzer);
  // Chord nodes from the analysed chords at the phrase (the tracks'
  // phrases anchored around the change), then the phrase designated anew
  // in `mode`. False when there is no analysis or it finds nothing.
  bool ChordsFromPhrase(int32_t mode, PhraseInstance* phrase, bool flag, const void* options);
  // With the process-wide remap switched on, percussion notes keep their
  // names across the change of map.
  static void SetDrumRemap(bool on);
  void SetDrumMap(const DrumMap& map);
  // The lanes of one controller in the phrases' definitions and notes, each
  // with its origin at its place on the track.
  void CollectControllerCurves(std::vector<AutomationCurve*>& out, uint8_t controller);

  // ---- rendering and playback state (TrackRendering.cpp) ----
  void RenderEvents(int32_t from, int32_t to, MVMIDIEventList* list, bool filtered);
  void RenderMarkedEvents(int32_t from, int32_t to, MVMIDIEventList* list);
  void RenderTrackStart(int32_t from, int32_t to, MVMIDIEventList* list);
  void ResetPlaybackState() { ClearHeldKeys(); }
  void ClearHeldKeys();
  void CollectHeldKeys(std::vector<int32_t>& out) const;
  void CountKey(int16_t key, bool on);
  int32_t HeldCount(int32_t key) const { return key >= 0 && key < 128 ? heldKeys[key] : 0; }

  int32_t id;
  int32_t kind;
  int32_t midiChannel = 0;
  float gain = 1.0f;
  int32_t color;
  int32_t height = kDefaultHeight;
  int32_t savedHeight = kDefaultHeight;
  int32_t folderId = kNoFolder;
  // The render thread reads these while the window's thread changes them.
  std::atomic<bool> muted{false};
  std::atomic<bool> soloed{false};
  int32_t muteState = 0;
  PString nameTemplate;
  PString displayName;
  Composition* composition;
  std::vector<PhraseProcessor*> variations;
  Instrument instrument;

  // Phrases, owned, in ComparePhrases order once sorted.
  std::vector<PhraseInstance*> phrases;
  PLock phraseLock{"tracklock"};
  bool dirty = false;
  bool regenerate = false;
  bool forceRegenerate = false;
  int32_t dirtyStart = 0;
  int32_t dirtyEnd = 0;
  bool generatedThisPass = false;
  std::vector<PhraseInstance*> pendingPhrases;
  std::vector<PhraseInstance*> deferredPhrases;
  PhraseNoteList scratchNotes;
  int16_t lowKey = kNoKey;
  int16_t highKey = kNoKey;
  int32_t voicingMode = 0;
  int32_t voicingSource = 1;
  HarmonyContext harmony;
  TList<Chord> chordRefs;  // the composition's chords, lent to `harmony`
  Scale harmonyScale;
  // Program + 1; 0 sends no program change.
  int32_t program = 0;
  int32_t keySwitch = kNoKeySwitch;
  int32_t keyA = 0;
  int32_t keyB = 0;
  int32_t keyC = 0;
  int8_t heldKeys[128] = {};
  bool marked = false;
  bool channelPending = false;
  bool inputArmed = false;
  int32_t eventsRendered = 0;
  DrumMap drumMap;
  // The phrase editor's view state: row height (-1 unset), bottom note
  // (-1 unset), vertical offset.
  float tailA = -1.0f;
  int32_t tailB = -1;
  int32_t tailC = 0;
  std::unique_ptr<PhraseProcessor> phraseEnvelope;
  bool hasOwnEnvelope = false;
  bool automationShown = false;
  bool GetFlag5() const { return flag5 && kind != kDrumTrack; }
  // Output levels of an audio track and the copies the level pass keeps.
  float peakLeft = 0.0f;
  float peakRight = 0.0f;
  float heldPeakLeft = 0.0f;
  float heldPeakRight = 0.0f;
  bool flag5 = false;
  bool flag21 = true;
  // Saved view settings of the editors (meaning outside the composition).
  int32_t viewCode = kDefaultViewCode;
  int32_t viewB = 1;
  bool viewFlag8 = false;
  bool viewFlag10 = true;
  bool viewFlag11 = false;
  int32_t viewC = 2;
  int32_t viewD = 2;
  uint8_t viewBits = 0;
  bool viewFlag19 = false;
  bool viewFlag22 = true;
  bool viewFlag20 = false;
  PString voicingSpec;
  TrackInfo info;
  // The range clipboard: copies with positions relative to the range, and
  // the phrase each was copied from (compared, never followed).
  std::vector<std::unique_ptr<PhraseInstance>> copiedPhrases;
  std::vector<const PhraseInstance*> copiedOrigins;
  int32_t copiedLength = 0;

 private:
  // The database's default preset, or a General MIDI program when that
  // default is the preset that failed.
  void AssignDefaultInstrument(const Instrument* failed);
  void GeneratePhrase(PhraseInstance* phrase, int32_t* window_start, int32_t* window_end);
  void SetupHarmony(Chord* chord, Scale* scale, const CompositionNode* node,
                    const PhraseInstance* phrase);
  void PrepareHarmony(const CompositionNode* node, const CompositionNode* end_node,
                      const PhraseInstance* phrase);
  void ResolveOverNodes(PhraseInstance* phrase, const CompositionNode* node);
  void ApplyPhraseTransition(PhraseInstance* phrase, const Chord& chord, const Scale& scale);
  void ApplyEnvelopeTransition(PhraseInstance* phrase, const Chord& chord, const Scale& scale);
  void RenderPhrases(int32_t from, int32_t to, MVMIDIEventList* list, int32_t filter_mode,
                     bool marked_only);
  void SortPhrases();
  void PostRemovalReport(int32_t count, bool no_source, bool two_morphers);
  int32_t NewPhraseId();
  PString removalReport;

  enum class CurveEdit { kInsert, kRemove, kDuplicate };
  void CarryCurves(CurveEdit edit, int32_t at, int32_t length, bool with_envelope);
  // The phrases starting in [at, at + length); later ones move by `shift`.
  std::vector<PhraseInstance*> RangeMovingLater(int32_t at, int32_t length, int32_t shift);
  // A clipboard ghost follows the copy of its source, else plays on alone.
  void LinkCopiedGhosts();
  // The curves time edits carry along.
  void CollectTimeCurves(std::vector<AutomationCurve*>& out, bool with_envelope) const;
  void DropPhrases(const std::vector<PhraseInstance*>& doomed);
  // Places copies (owned from here on) at their position + offset with
  // fresh ids straight into the list.
  void AdoptCopies(std::vector<std::unique_ptr<PhraseInstance>>& copies, int32_t offset);
  std::vector<std::pair<const PhraseInstance*, LineAnchor>> phraseAnchors;
  std::vector<LineAnchor> envelopeAnchors;

  status_t WriteInfo(PBuffer& buffer) const;
  status_t ReadInfo(PBuffer& buffer);
  void BindStoredInstrument(const char* set_name, const char* preset_name);
  // A SoundFont instrument's channel in the synthesiser takes the track's
  // gain (and, with `select_program`, its program); other instruments and
  // folder tracks push nothing.
  void PushSoundfontChannel(bool select_program);

  int32_t IndexOfVariation(const PhraseProcessor* processor) const;
  // The folder track holding this one, or null.
  Track* Folder() const;

  MVMIDIEventList eventLists[2];
  AutomationLaneList* automation = nullptr;
};
