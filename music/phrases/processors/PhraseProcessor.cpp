/*
 * Holds the parameter side of a generator descriptor: adding and finding parameters, reading a
 * value as a constant or from its curve, editing curve points, and handing out random seeds.
 * Reseeding also passes down to the input phrases, instances, percussion lanes and melody engine
 * that the descriptor owns.
 */
#include "music/phrases/processors/PhraseProcessor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "framework/support/Random.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PercussionLane.h"

PhraseProcessor::PhraseProcessor() {
  params.SetGrowStep(kParamGrowStep);
}

// Appends one slot, then moves the later parameters up: with 3 parameters and index 1, slot 2 goes
// to 3 and slot 1 to 2. Slot 1 is then reset, as it has been moved from. Indexes of later
// parameters change.
ProcessorParam* PhraseProcessor::AddParam(int32_t index) {
  const int32_t count = params.CountItems();
  if (index < 0 || index > count) index = count;
  params.Append(ProcessorParam());
  ProcessorParam* items = params.Items();
  for (int32_t k = count; k > index; k--) items[k] = std::move(items[k - 1]);
  if (index < count) items[index] = ProcessorParam();
  return &items[index];
}

int32_t PhraseProcessor::FindParam(const char* key) const {
  if (key == nullptr) return -1;
  return params.FindIndex([key](const ProcessorParam& p) { return p.key == key; });
}

float PhraseProcessor::GetParamValue(int32_t i, int32_t tick) const {
  if (i < 0 || i >= params.CountItems()) return 0.0f;
  const ProcessorParam& p = params[i];
  return p.IsConstant() ? p.value : p.curve.ValueAt(tick);
}

void PhraseProcessor::SetParamByName(const char* key, float v) {
  const int32_t i = FindParam(key);
  if (i >= 0) params[i].value = v;
}

int32_t PhraseProcessor::SetParamPoint(int32_t i, int32_t tick, float v) {
  return params[i].curve.ReplacePoint(tick, v);
}

int32_t PhraseProcessor::AppendParamPoint(int32_t i, int32_t tick, float v, int32_t tag) {
  return params[i].curve.AppendUnsorted(tick, v, tag);
}

status_t PhraseProcessor::GetParamPoint(int32_t i, int32_t k, int32_t* tick, float* v) const {
  const ProcessorParam& p = params[i];
  // Checked here so that a bad point number gives zeros and kError; either output pointer may be
  // null.
  const bool inside = k >= 0 && k < p.CurvePointCount();
  if (tick) *tick = inside ? p.CurvePointAt(k).tick : 0;
  if (v) *v = inside ? p.CurvePointAt(k).value : 0.0f;
  return inside ? kOk : kError;
}

void PhraseProcessor::ClearParamEnvelope(int32_t i) {
  // Without the check, an index past the end would be clamped and clear the last parameter's
  // curve.
  if (i < params.CountItems()) params[i].ClearCurve();
}

void PhraseProcessor::ShiftParamPoints(int32_t i, int32_t tick, int32_t delta) {
  params[i].curve.ShiftPointsAfter(tick, delta);
}

void PhraseProcessor::RemoveParamRange(int32_t i, int32_t tick, int32_t length) {
  params[i].curve.RemoveRange(tick, length);
}

void PhraseProcessor::DuplicateParamRange(int32_t i, int32_t tick, int32_t length) {
  params[i].curve.DuplicateRange(tick, length);
}

void PhraseProcessor::CopyParamRange(int32_t i, int32_t from, int32_t length, int32_t to) {
  params[i].curve.CopyRange(from, length, to);
}

void PhraseProcessor::ReseedParam(int32_t i) {
  RandomState fresh;
  RandomSeed(&fresh);
  params[i].seed[0] = fresh.s0;
  params[i].seed[1] = fresh.s1;
}

void PhraseProcessor::EnsureParamSeeds(int32_t i) {
  if (params.CountItems() == 0) return;
  // Clamped once, so the seed that is tested and the one that is replaced belong to the same
  // parameter.
  i = std::clamp(i, 0, params.CountItems() - 1);
  if (params[i].seed[0] == 0) ReseedParam(i);
}

void PhraseProcessor::ReseedParams() {
  for (int32_t i = 0; i < params.CountItems(); i++) ReseedParam(i);
  for (auto& instance : instances) instance->phrase_def.Reseed(true, true, false);
  for (auto& input : inputs) input->Reseed(true, true, false);
  if (lanes) {
    for (int32_t i = 0; i < lanes->CountItems(); i++) {
      PercussionLane* lane = lanes->ItemAt(i);
      // A lane's rhythm is a full descriptor, so this recurses into whatever it owns. A locked
      // lane keeps its seeds and therefore its rhythm.
      if (!lane->locked && lane->rhythm) lane->rhythm->ReseedParams();
    }
  }
  if (melody_engine) melody_engine->Reseed();
}
