#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/notes/PhraseNoteList.h"

class ChordDatabase;
class ChordRootTable;
class DrumMap;
struct HarmonyAnalysisRecord;
class HarmonyContext;
class MidiWriter;
class MVMIDIEventList;
class PBuffer;
class PDictionary;
class PhraseProcessor;
class PhraseTrack;

// A phrase placed on a track: its own copy of a definition plus everything
// about the placement (position, resizing, transposition, variations, the
// rendered and edited notes, a ghost link, own chord and scale, key-switch
// and voicing settings, regeneration settings and the history).
// The history is guarded by its own mutex; everything else belongs to the
// thread that owns the track.
class PhraseInstance {
 public:
  // Resize kinds.
  static constexpr int32_t kResizeNone = 0;
  static constexpr int32_t kResizeStretch = 1;
  static constexpr int32_t kResizeRepeat = 2;
  static constexpr int32_t kResizeExtend = 3;
  static constexpr int32_t kResizeRegenerate = 4;
  // The shortest a resize leaves after the trimmed start.
  static constexpr int32_t kMinResizedSpan = 256;
  // Notes ending this close before the old end are extended (kind 3).
  static constexpr int32_t kExtendSlack = 16;
  static constexpr int32_t kDefaultDesignationMode = 3;
  static constexpr int32_t kDefaultTransposeMode = 2;
  static constexpr int32_t kDefaultVoicingSource = 2;
  static constexpr int16_t kEmptyRangeLow = 256;
  static constexpr uint32_t kRegenAutoEnabled = 0x80;

  explicit PhraseInstance(const PhraseDef* definition = nullptr);
  PhraseInstance(const PhraseInstance&) = delete;
  PhraseInstance& operator=(const PhraseInstance&) = delete;
  ~PhraseInstance();

  // A new copy; the history only when asked (taken under the source's lock).
  static std::unique_ptr<PhraseInstance> CloneFrom(const PhraseInstance& other, bool with_history);
  // Assignment: keeps its own edited notes and regeneration settings.
  void CopyFrom(const PhraseInstance& other);

  // Record 'phrs' version 1 with its 'hist'.
  void Write(PBuffer& buffer) const;
  // kError on a wrong tag or version (also of the history), a definition
  // or variation that does not read, or a variation name the variation
  // source does not know; values read before a failure stay.
  status_t Read(PBuffer& buffer);

  // Produces the rendered notes: a static phrase copies its definition's
  // notes, a generated one whose definition asks for it runs its rhythm
  // generator and generator first (with a default harmony when none is
  // given), and a ghost copies its source's notes (or, when the source's
  // track has not generated yet in this pass, asks its own track to
  // generate it later and returns).
  void Generate(HarmonyContext* context);
  // The edited notes for the piano roll: the source's edited notes for a
  // ghost (generated first when the ghost starts at or before it), the
  // generator's fresh output when it is asked for, else the definition's
  // notes (open lengths closed at the next note); every pitch unresolved
  // and notes from the list's length on removed.
  void GenerateEdited(HarmonyContext* context);
  void ResetEditedNotes();
  // The edited notes become the definition's (a plain phrase first fits
  // its position and length to them).
  void CommitEditedNotes(bool keep_start);
  // A generated phrase keeps its notes and loses its generator.
  void ConvertToStatic();
  // One cycle of the automatic regeneration at the end of a loop or at
  // stop, by the bits of `regen_settings`.
  void AdvanceAutoRegeneration(bool end_of_loop);
  // Appends the note-ons, note-offs, key switches and controller events of
  // the rendered notes that fall in the track ticks [from, to).
  void EmitMidiEvents(int32_t from, int32_t to, MVMIDIEventList* list);
  // The velocity of a level: below 128 itself; accent codes from the
  // "Expression" variation of the track (its accent parameter at the
  // phrase's position, in percent), else the default accent velocities.
  int32_t GetAccentVelocity(uint8_t level) const;
  // Runs only the rhythm generator (without a context in one that has no
  // chords or scales); the rhythm, with the settings when asked, becomes
  // the notes of `target` (a copy of this definition) or of this one.
  void RenderRhythm(HarmonyContext* context, PhraseDef* target, bool apply_settings);
  // Generates and resolves the phrase and writes it as a format-1 file of
  // two tracks at 96 ticks a quarter; kError when the file is not written.
  status_t WriteMidiFile(const char* path, const Chord* chord, const Scale* scale, float tempo);
  // The phrase track of that file: the name, its events at file ticks
  // (a repeated note-on at one tick dropped, a note-on of a sounding note
  // ending it first) and note-offs at the end for what still sounds.
  int32_t WriteMidiTrack(MidiWriter& writer);

  // One debug line: identity, track, ghost source, position and lengths.
  PString Dump();
  // "name" and "length" (in whole quarter notes) of the definition.
  void Describe(PDictionary& out) const;

  // A selected phrase on a track sets the value on every selected phrase
  // of the track and regenerates it; otherwise only this one changes (the
  // track regenerates when mute or snapping really changed).
  void SetMute(bool value);
  void SetScaleSnap(bool value);
  void SetAutoRegeneration(bool value);

  PhraseDef& GetPhraseDef() { return phrase_def; }
  void SetPhraseDef(const PhraseDef& definition);
  int32_t GetId() const { return id; }
  int32_t GetPos() const { return pos; }
  void SetPos(int32_t p) { pos = p; }
  int32_t GetLength();
  void SetLength(int32_t ticks);
  // Follows the ghost chain to its source. A chain longer than the track
  // has phrases is a cycle: its first phrase in track order is taken.
  const PhraseInstance* GhostSource() const;
  int32_t GetEffectiveLength() const;
  int32_t GetEffectiveLengthCached();
  void Resize(int32_t ticks);
  int32_t GetLeadIn() const { return lead_in < 0 ? lead_in : 0; }
  void UpdateRenderedExtent();
  void ClipRenderedNotes();
  void SetKind(int32_t k);
  int32_t GetKind() const { return kind; }
  void ApplyResize();

  // Harmony analysis (HarmonyAnalysis.cpp) of the definition's notes. The
  // time signature holds beats per bar in its low byte and the beat unit in
  // its high byte; beat_in_bar is the bar beat the instance starts on.
  // Appends the chords found, with positions and lengths in ticks from the
  // instance's first beat line. Marks anticipations on the definition.
  void AnalyzeHarmony(int16_t time_signature, int32_t beat_in_bar, const ChordDatabase& database,
                      std::vector<std::unique_ptr<Chord>>& out, bool merge_equal_chords,
                      int16_t bass_limit);
  // The notes sounding in [from, to) (ticks from the first beat line); true
  // when a chord explains them, copied into out when given.
  bool AnalyzeSegment(int32_t from, int32_t to, int16_t bass_limit, const ChordRootTable& table,
                      Chord* out, HarmonyAnalysisRecord& record);
  void MarkAnticipations();
  // Beat alignment of the definition's or the edited notes; the position
  // grows by what the notes were moved back by.
  void AlignDefinitionToBeatPhase();
  void AlignDefinitionToBeats();
  void AlignEditedToBeats();
  // The edited notes moved by the offset of lowest beat-phase cost in
  // -127..128 (the first lowest), or by the given shift; a start pushed
  // before 0 wraps by a beat (then, with clamp, what is still negative
  // becomes 0), and with wrap a list starting a beat or more late comes
  // back by a beat.
  void AlignEditedToBeatPhase(bool wrap, bool clamp);
  void ShiftEditedNotes(int32_t shift, bool wrap, bool clamp);
  void SetResizeFirst(int32_t v) { resize_first = v; }
  int32_t GetResizeFirst() const { return resize_first; }

  // Transposition: an amount of 128 keeps the amount, a negative mode
  // keeps the mode; amounts are held to -127..127. Marks the track.
  static constexpr int32_t kKeepTranspose = 128;
  static constexpr int32_t kMaxTranspose = 127;
  void SetTranspose(int32_t amount, int32_t mode);

  // Drum names: the name and note of every drum the rendered notes sound
  // under `map` go into drum_map_text ("Kick=36;"); mapping onto another
  // kit moves each drum to the entry whose name matches best (a drum
  // without a match keeps its note) and empties the text.
  void StoreDrumNames(DrumMap* map);
  void MapDrumNames(DrumMap& target);
  int32_t GetTranspose() const { return transpose; }
  int32_t GetTransposeMode() const { return transpose_mode; }

  // Variations, in running order; out-of-range indexes do nothing.
  int32_t CountVariations() const { return int32_t(variations.size()); }
  PhraseProcessor* GetVariation(int32_t index) const;
  PhraseProcessor* InsertVariation(const PhraseProcessor& source, int32_t index);
  void RemoveVariationAt(int32_t index);
  void RemoveVariationNamed(const PString& name, int32_t index);
  void MoveVariationUp(int32_t index);
  void MoveVariationDown(int32_t index);
  void ClearVariations();
  bool NeedsFollowingPhrase() const;
  void ApplyVariations(HarmonyContext* context);
  void ApplyLateVariations(HarmonyContext* context);
  // Each note's expression from its level: accent codes 1.0, 0.8 and 0.6,
  // other levels level / 127 (as a signed byte) held to 0..1.
  void ApplyNoteLevels(bool edited);

  // Resolves the pitch of every note of the rendered list (or the edited
  // one) that starts in [from, from + length) or crosses the track's tick 0,
  // under `chord` (a major triad when null) and `scale`, widening the note
  // range. Every note's expression goes back to 1.0. Nothing without a
  // scale or when the chord has no tones in it.
  void ResolvePitches(int32_t from, int32_t length, const Chord* chord, const Scale* scale,
                      bool apply_transpose, bool extend, bool edited);

  // After ResolvePitches: resolves the window's rendered notes again in the
  // voicing of `chord` nearest to `reference` (when given) and, by
  // `scale_snap` (1 nearest, 2 up, 3 down), moves pitches outside the
  // scale onto it.
  void SnapRenderedPitches(int32_t from, int32_t length, const Chord* chord, const Scale* scale,
                           const Chord* reference);

  // The pitch of one note under the harmony of the track's composition at
  // the note's place; 0 where there is no such harmony. Absolute notes
  // need none.
  int16_t ResolveNoteAt(PhraseNoteEvent& note, bool extend) const;

  // Note ranges: [0] highest, [1] lowest; pairs are only ever widened.
  static constexpr int16_t kOpenBound = 255;
  void ResetNoteRange(bool resolved);
  void GetNoteRange(bool resolved, int16_t* low, int16_t* high);
  void ComputeNoteRange(int16_t* low, int16_t* high);

  // History, each operation under history_mutex.
  static constexpr int32_t kHistoryLimit = 15;
  void AppendHistoryEntry();
  void StoreHistoryEntry();
  void DeleteHistoryEntry();
  void RestoreHistoryEntry();
  void SaveHistoryEntry();
  void TrimHistory(int32_t limit);
  void ClearHistory();
  int32_t CountHistory() const;

  // Fits the instance to its edited notes on the quarter-note grid: keeping
  // the start (and then, with only_extend, only growing), or moving the
  // position to the first note's quarter.
  void TrimToNotes(bool keep_start, bool only_extend);
  // Cuts the definition's notes to the instance; true when anything changed.
  bool ClipDefinitionNotes();
  // Cuts at the absolute tick: this keeps the first part, the second is
  // returned (not yet on a track). Null for a tick outside the phrase, a
  // phrase of no length and a second part without notes. A generated
  // phrase becomes plain notes and a ghost a plain copy of its source first.
  std::unique_ptr<PhraseInstance> SplitAt(int32_t tick);
  // Makes every definition note absolute at the pitch it sounds now (an
  // imported note at its entered pitch); notes that resolve outside the
  // MIDI range are removed. The transpose amount becomes 0.
  void FreezePitches();
  // One way: the rendered notes become the definition's plain notes (named
  // "Rendered"); generator, variations and regeneration settings are gone
  // and a trimmed start is cut away.
  void ConvertToRendered();
  // A voicing moved by this phrase's transposition (amount and mode); a
  // guitar track keeps its shapes.
  void TransposeVoicing(int32_t count, int16_t notes[]) const;
  void TransposeVoicingWithBass(int32_t count, int16_t notes[], int16_t* bass) const;

  // Key-switch settings, read by the track's MIDI output.
  int32_t GetKeySwitch() const { return key_switch; }
  int32_t GetKeySwitchAuxA() const { return ks_aux_a; }
  int32_t GetKeySwitchAuxB() const { return ks_aux_b; }
  int32_t GetKeySwitchAux() const { return key_switch_aux; }
  void SetKeySwitchAuxA(int32_t value) { ks_aux_a = value; }
  void SetKeySwitchAuxB(int32_t value) { ks_aux_b = value; }
  void SetKeySwitch(int32_t value, int32_t aux) {
    key_switch = value;
    key_switch_aux = aux;
  }
  // Every note of the definition and of the edited list loses its key
  // switch and its aux1, aux3 and aux4 links.
  void ResetNoteLinks();
  // Fitting the transposition (-47..47, keeping the mode) so that the
  // average sounding pitch comes nearest the target, or the average of
  // `previous`'s rendered notes (nothing when none of them sounds). Stops
  // at amount 0 without a track in a composition or sounding notes; the
  // track is marked on every trial.
  void FitTransposeToAveragePitch(float target, const Chord* chord, const Scale* scale);
  // Fitting the transposition so that this phrase's first notes move least
  // from the notes that end `previous` (paired from the top), preferring
  // the smallest net movement.
  void LeadVoicesFrom(const PhraseInstance& previous, const Chord* chord, const Scale* scale);
  // The rendered notes become their rhythm (onsets 16 ticks apart or
  // less are one), each note an absolute pitch taken from the processor's
  // first parameter at its tick and moved onto the scale there. The
  // transpose amount becomes 0.
  void ApplyPitchCurve(const PhraseProcessor& processor);
  // The transposition (-60..60) that brings the highest rendered note
  // nearest the target under the harmony at the phrase's position; stored
  // and returned. 0 (amount 0) without notes, a track or a harmony there;
  // 0 at once (amount left at the trial) when a trial sounds nothing. At
  // the limit without reaching the target the last trial is taken.
  int32_t FitTransposeToHighestNote(float target, int32_t mode);
  // The same over the notes starting in a window (relative to the start),
  // -48..48, without regenerating; the choice is returned, not stored.
  int32_t FitTransposeInWindow(int32_t window_start, int32_t window_length, float target,
                               int32_t mode);
  // FitTransposeToHighestNote in the current mode; the harmony is the
  // track's at the phrase's position, as there.
  void FitHighestNoteTo(float target, const Chord* chord, const Scale* scale);
  // Octave copies (flagged kRemovalFlag) of the chord notes that the
  // chord's voicing doubles.
  void AddVoicingDoublings(const Chord& chord);
  void MatchAveragePitchOf(const PhraseInstance& previous, const Chord* chord, const Scale* scale);
  int32_t HistoryIndex() const;
  // Record 'hist'. Neither takes the mutex for the whole record: the owner
  // must not write while another thread changes the history.
  void WriteHistory(PBuffer& buffer) const;
  status_t ReadHistory(PBuffer& buffer);

  int32_t trim_start = 0;
  int32_t note_offset = 0;
  uint32_t regen_settings = 0;
  int32_t designation_mode = kDefaultDesignationMode;
  int32_t scale_snap = 0;
  PhraseDef phrase_def;
  PhraseNoteList rendered_notes;
  PhraseNoteList edited_notes;
  PhraseNoteList edit_base_notes;  // not stored, not copied
  PhraseInstance* ghost_of = nullptr;
  int32_t ghost_follows_definition = 0;
  int32_t id = 0;
  int32_t ghost_of_id = 0;
  int32_t pos = 0;
  int32_t len = 0;
  int32_t resized_len = 0;
  int32_t cached_len = 0;
  int32_t lead_in = 0;
  int32_t kind = kResizeNone;
  int32_t resize_first = 0;
  int32_t transpose = 0;
  int32_t transpose_mode = kDefaultTransposeMode;
  int32_t variation_transpose = 0;  // not stored, not copied
  std::vector<std::unique_ptr<PhraseProcessor>> variations;
  int32_t selected = 0;
  int32_t display_row = 0;  // not stored, not copied
  // The piano roll's: the place among phrases drawn at one position, and the
  // width of the history counter and arrows of the header. Not stored, not
  // copied.
  int32_t stacking_index = 0;
  float history_area_width = 0.0f;
  PhraseTrack* track = nullptr;
  int16_t resolved_range[2] = {0, kEmptyRangeLow};   // highest, lowest
  int16_t generated_range[2] = {0, kEmptyRangeLow};  // highest, lowest
  int32_t key_switch = -1;
  int32_t ks_aux_a = 0;
  int32_t ks_aux_b = 0;
  int32_t key_switch_aux = 0;
  int32_t fit_mode = 0;
  int32_t fit_transpose = 0;
  std::vector<std::unique_ptr<PhraseDef>> history;
  mutable std::mutex history_mutex;
  int32_t history_index = 0;
  PString drum_map_text;  // not stored, not copied
  // Placement on a track and playback; none of these is stored.
  int32_t mark = 0;     // 0 = unmarked
  int32_t overlap = 0;  // ticks a repeat overlaps the phrase before
  int32_t transition_mode = 0;
  int32_t transition_reference = 0;
  int64_t clip_samples = 0;  // an audio clip's length in samples

  int32_t voicing_kind = 0;
  int32_t voicing_source = kDefaultVoicingSource;
  PString voicing_text;
  int32_t voicing_text_mode = 0;
  int32_t mute = 0;
  int32_t own_chord = 0;
  int32_t own_scale = 0;
  Chord chord;
  Scale scale;
  PhraseNoteList mapper_notes;

 private:
  void CopyPlacement(const PhraseInstance& other);
  void CopyVoicingAndHarmony(const PhraseInstance& other);
  void CutAt(int32_t end);
  void SetSelectionSetting(int32_t PhraseInstance::*field, bool value);
  int32_t FitTransposeSearch(int32_t window_start, int32_t window_length, float target,
                             int32_t mode, bool whole);
  void MarkTrack();
  bool InComposition() const;
  bool HasHarmonyAt(const PhraseNoteEvent& note) const;
};

// A copy of the first phrase holding every phrase's rendered notes (the
// pasted ones selected), as long as the latest note end from the first's
// position. Null for an empty list.
// The smallest value (from 1000) and the first index holding it (0 when
// none); FindMaximumValue the largest from -1000.
int16_t FindMinimumValue(int32_t count, const int16_t values[], int32_t* index);
int16_t FindMaximumValue(int32_t count, const int16_t values[], int32_t* index);

std::unique_ptr<PhraseInstance> MergePhraseInstances(const std::vector<PhraseInstance*>& list);
