#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/support/PString.h"
#include "framework/support/TObjectArray.h"
#include "music/phrases/processors/ProcessorParam.h"

class HarmonyContext;
class MelodyEngine;
class PercussionLaneList;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
class ProcessorSource;
struct VariationRange;

// The generator whose notes are the phrase's own, edited by hand: stored
// by this name, matched in any case.
constexpr const char* kManualEditingName = "Manual Editing";

// The one record that describes a generator or a variation. So far it holds
// its parameters: describe functions add them in order, generators read
// them by index, the editors and the tracks edit values and curve points.
//
// Index operations clamp the index into 0..count-1, so an empty array gives
// its one spare slot; GetParamValue alone answers 0.0 outside the range.
// Belongs to its owner's thread.
class PhraseProcessor {
 public:
  static constexpr int32_t kParamGrowStep = 16;

  PhraseProcessor();
  // Deep: nothing owned is shared with the source.
  PhraseProcessor(const PhraseProcessor& other);
  PhraseProcessor& operator=(const PhraseProcessor& other);
  ~PhraseProcessor();
  void CopyFrom(const PhraseProcessor& other);

  using RunFunction = void (*)(PhraseProcessor*, PhraseInstance*, HarmonyContext*);
  PString GetName() const { return name; }
  uint32_t GetColor() const { return color; }
  // Nothing when there is no run function or the descriptor is disabled.
  void Run(PhraseInstance* instance, HarmonyContext* context);
  // The track-mode entry of a variation: the same disabled check, the
  // phrases of a track range instead of one instance.
  using RangeRunFunction = void (*)(PhraseProcessor*, VariationRange*, HarmonyContext*);
  void RunOnRange(VariationRange* range, HarmonyContext* context);

  // Record 'ctrl' version 1. Reading restores saved state onto a descriptor
  // that is already described: it never adds or removes parameters. kError
  // with nothing changed on a wrong tag or version, a damaged inner record,
  // nesting deeper than kMaxNesting, or embedded phrases this reader does
  // not take yet.
  void Write(PBuffer& buffer) const;
  status_t Read(PBuffer& buffer);
  // The older aligned chunk "ctrl"/"ctrp", versions 1 to 8. A chunk whose
  // size is below its header or runs past the data is refused.
  status_t ReadLegacy(PBuffer& buffer);
  // Record 'PrcG', written only when there are lanes.
  void WritePercussionLanes(PBuffer& buffer) const;
  status_t ReadPercussionLanes(PBuffer& buffer);

  int32_t CountParams() const { return params.CountItems(); }
  // A default parameter at the index, later ones one place up; -1 (or any
  // index outside 0..count) appends. The pointer lasts until the array
  // next grows.
  ProcessorParam* AddParam(int32_t index = -1);
  ProcessorParam* ParamAt(int32_t i) { return &params[i]; }
  const ProcessorParam* ParamAt(int32_t i) const { return &params[i]; }
  int32_t FindParam(const char* key) const;

  // 0.0 outside 0..count-1; the constant value, or the curve at the tick.
  float GetParamValue(int32_t i, int32_t tick) const;
  void SetParamValue(int32_t i, float v) { params[i].value = v; }
  float GetParamConstant(int32_t i) const { return params[i].value; }
  void SetParamValue2(int32_t i, float v) { params[i].value2 = v; }
  float GetParamValue2(int32_t i) const { return params[i].value2; }
  void SetParamValue3(int32_t i, float v) { params[i].value3 = v; }
  float GetParamValue3(int32_t i) const { return params[i].value3; }
  float* ParamValueRef(int32_t i) { return &params[i].value; }
  // The first parameter with exactly this key; nothing when none has it.
  void SetParamByName(const char* key, float v);

  // One point per tick: a point already there is replaced. Returns its index.
  int32_t SetParamPoint(int32_t i, int32_t tick, float v);
  // At the end of the curve, order not kept.
  int32_t AppendParamPoint(int32_t i, int32_t tick, float v, int32_t tag);
  // kOk with the point, or kError with 0 and 0.0 when k is outside the points.
  status_t GetParamPoint(int32_t i, int32_t k, int32_t* tick, float* v) const;
  int32_t ParamPointCount(int32_t i) const { return params[i].CurvePointCount(); }
  const AutomationPoint& ParamPointAt(int32_t i, int32_t k) const {
    return params[i].CurvePointAt(k);
  }
  // Nothing for an index at or past the count.
  void ClearParamEnvelope(int32_t i);
  void ShiftParamPoints(int32_t i, int32_t tick, int32_t delta);
  void RemoveParamRange(int32_t i, int32_t tick, int32_t length);
  void DuplicateParamRange(int32_t i, int32_t tick, int32_t length);
  void CopyParamRange(int32_t i, int32_t from, int32_t length, int32_t to);
  // Fresh 48-bit seeds from the clock and the global generator.
  void ReseedParam(int32_t i);
  // Seeds for the parameter (index clamped) when its first seed is 0;
  // seeded parameters keep theirs, so a run repeats.
  void EnsureParamSeeds(int32_t i);
  // Every parameter, the lanes that are not locked and the melody engine.
  void ReseedParams();

  // Own notes ("Manual Editing" and rhythms built from notes): rendered
  // as absolute notes into `out`, whose length is the working length, or
  // when that is 0 the last note end rounded up to a beat.
  void RenderOwnNotes(PhraseNoteList& out) const;
  // The notes (copied) become the own notes, in a list of the given length
  // (the source's own when negative): how a rhythm pattern is handed to a
  // variation that slices or maps along it.
  void SetInputNotes(const PhraseNoteList& notes, int32_t length);
  // The onsets of the source (starts within 16 ticks are one) become the
  // own notes, repeated over `length` when it is given. A source of no
  // length is taken as 64 ticks long.
  void SetRhythmFromNotes(PhraseNoteList& source, int32_t length);
  // The same for the events of one rendered note (-1: all).
  void SetRhythmFromNotesOf(PhraseNoteList& source, int32_t length, int32_t note);
  // New pattern parameters for the two pattern generators; others are
  // left alone.
  void RandomizePattern();

  TObjectArray<ProcessorParam> params;
  // Identity set by a describe function: the display name, one line of
  // help, the kind word (bits such as kKindTrackChain are read by the
  // track pass), the working length in beats (0: the phrase's) and the
  // colour of the editor's panel.
  static constexpr int32_t kKindTrackChain = 0x1;
  static constexpr int32_t kKindTrackMode = 0x2;
  static constexpr int32_t kKindDisabled = 0x400;
  static constexpr uint32_t kDefaultColor = 0xFFDDDDDD;
  PString name;
  PString help;
  int32_t kind_flags = 0;
  int32_t fixed_beats = 0;
  uint32_t color = kDefaultColor;

  static constexpr int32_t kKindNeedsNextPhrase = 0x4000;
  static constexpr int32_t kKindHasInputs = 0x10000;
  static constexpr int32_t kKindRegenerateAlways = 0x40000;
  static constexpr int32_t kKindGhostsOwnNotes = 0x80000;
  static constexpr int32_t kKindLate = 0x200000;
  static constexpr int32_t kKindTranspose = 0x800000;
  // Generator bits. A phrase whose generator follows the harmony is made
  // again when a chord under it changes; the phrase editor draws history
  // arrows over a rhythm that keeps its history, and tells a rest by its bit.
  static constexpr int32_t kKindMelodic = 0x40;  // carried; nothing reads it
  static constexpr int32_t kKindFollowsHarmony = 0x80;
  static constexpr int32_t kKindKeepsHistory = 0x20000;
  static constexpr int32_t kKindRest = 0x100000;
  // Marks of single generators, carried with them; nothing reads them.
  static constexpr int32_t kKindPercussion = 0x1000000;
  static constexpr int32_t kKindPianoChordPattern = 0x4000000;
  static constexpr int32_t kKindStrumPattern = 0x8000000;
  static constexpr int32_t kKindRhythmMapper = 0x10000000;
  static constexpr int32_t kKindMotive = 0x60000000;
  // The only kind bits a record carries; the describe function owns the rest.
  static constexpr int32_t kStoredKindMask = 0x801C00;
  static constexpr int32_t kMaxNesting = 32;

  std::unique_ptr<PhraseNoteList> own_notes;
  int32_t transpose = 0;
  RunFunction run = nullptr;
  RangeRunFunction range_run = nullptr;
  // The generator's memory of its last run; kept, copied and stored only.
  uint64_t cache_state[2] = {1, 1};
  int32_t cache_keys[4] = {-1, -1, -1, -1};
  // What the inputs were when the cache was built; 0 unknown (a loaded or
  // copied processor takes its stored key as it stands). Not stored.
  uint64_t cache_inputs = 0;
  std::unique_ptr<PercussionLaneList> lanes;
  std::unique_ptr<MelodyEngine> melody_engine;
  // Input phrases and the instances built from them (kind kKindHasInputs);
  // has_inputs tells an empty list from none.
  bool has_inputs = false;
  std::vector<std::unique_ptr<PhraseDef>> inputs;
  std::vector<std::unique_ptr<PhraseInstance>> instances;
  std::unique_ptr<PhraseDef> phrase_def;

 private:
  friend class ProcessorRecordReader;
  void ResetCaches();
};

// Reads a stored variation: the registry describes a fresh descriptor for
// the name (given, or peeked from the record without moving), and the
// record is read into it. Null, with nothing read, for a name the registry
// does not know or a record that does not read.
std::unique_ptr<PhraseProcessor> ReadVariation(const ProcessorSource& registry, const char* name,
                                               PBuffer& buffer);
std::unique_ptr<PhraseProcessor> ReadVariationLegacy(const ProcessorSource& registry,
                                                     const char* name, PBuffer& buffer);
