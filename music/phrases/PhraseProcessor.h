#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/TObjectArray.h"
#include "music/phrases/ProcessorParam.h"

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
  void ReseedParams();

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
};
