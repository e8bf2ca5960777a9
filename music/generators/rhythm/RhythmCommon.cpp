/*
 * Turns stored lengths and parameter values into bounded numbers, and builds the events and
 * parameter descriptions that rhythm generators work with. The parameter readers evaluate a value
 * at the instance's position, or at tick 0 without an instance, and pass it through the clamp
 * helpers. The describe-side helpers fill a parameter made by AddNamed and return it, so a caller
 * can still change fields. Run functions read parameters by index, so the order of those calls in
 * a describe function matters.
 */
#include "music/generators/rhythm/RhythmCommon.h"

#include <algorithm>
#include <cmath>

#include "music/notes/NoteList.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {
constexpr float kAccentMin = -3.0f;
constexpr float kAccentMax = 127.0f;

ProcessorParam* AddNamed(PhraseProcessor* p, const char* key, const char* label,
                         const char* help) {
  ProcessorParam* param = p->AddParam(-1);
  param->key = key;
  param->label = label;
  param->help = help;
  return param;
}
}  // namespace

// The product is formed in 64 bits so that a large beat count is cut by the clamp instead of
// overflowing before it. With neither fixed beats nor an instance the result is 0.
int32_t WorkingLength(const PhraseProcessor* processor, PhraseInstance* instance) {
  int64_t length = 0;
  if (processor != nullptr && processor->fixed_beats != 0)
    length = int64_t(processor->fixed_beats) * kTicksPerQuarter;
  else if (instance != nullptr) {
    length = instance->GetLength();
    if (length == 0) length = instance->GetPhraseDef().rhythm_notes.Length();
  }
  return int32_t(std::clamp<int64_t>(length, 0, kMaxWorkingLength));
}

// The test comes first because std::clamp would hand a not-a-number value back unchanged.
float ClampValue(float v, float lo, float hi) {
  if (std::isnan(v)) return lo;
  return std::clamp(v, lo, hi);
}

// The bounds are compared as floats before the cast, since converting a float outside the integer
// range is undefined.
int32_t ClampToInt(float v, int32_t lo, int32_t hi) {
  if (std::isnan(v)) return lo;
  if (v <= float(lo)) return lo;
  if (v >= float(hi)) return hi;
  return std::clamp(int32_t(v), lo, hi);
}

float ParamFloat(const PhraseProcessor* processor, int32_t i, const PhraseInstance* instance,
                 float lo, float hi) {
  const int32_t tick = instance != nullptr ? instance->GetPos() : 0;
  return ClampValue(processor->GetParamValue(i, tick), lo, hi);
}

int32_t ParamInt(const PhraseProcessor* processor, int32_t i, const PhraseInstance* instance,
                 int32_t lo, int32_t hi) {
  const int32_t tick = instance != nullptr ? instance->GetPos() : 0;
  return ClampToInt(processor->GetParamValue(i, tick), lo, hi);
}

// Draws advance only the returned copy, not the seeds in the parameter. EnsureParamSeeds has to
// run before they are read; a processor without parameters gets a fixed state.
RandomState SeededState(PhraseProcessor* processor, int32_t k) {
  RandomState state{1, 1};
  if (processor->CountParams() == 0) return state;
  k = std::clamp(k, 0, processor->CountParams() - 1);
  processor->EnsureParamSeeds(k);
  state.s0 = processor->ParamAt(k)->seed[0];
  state.s1 = processor->ParamAt(k)->seed[1];
  return state;
}

PhraseNoteEvent RhythmEvent(int32_t start, int32_t length, uint32_t flags, uint8_t level) {
  PhraseNoteEvent e;
  e.start = start;
  e.length = length;
  e.flags = flags;
  e.level = level;
  if ((flags & PhraseNoteEvent::kAbsolute) != 0) e.note_index = kMiddleC;
  return e;
}

void AppendBuiltNote(NoteList* list, int32_t pos, int32_t len, float velo, int32_t id) {
  NoteEvent& e = list->AddEvent(pos, len, 0, velo);
  e.semi = 0;
  e.octave = 0;
  e.id = id;
  e.flags = 0;
}

// Widths are truncated, so steps fall short: with width 85 the third step lands on 255 and is
// moved to 256. Width 42 runs 42, 84 to 85, 127 to 128, 170, 212, 254 to 256.
int32_t CorrectTripletStep(int32_t x, int32_t width) {
  int32_t r = x % kTicksPerQuarter;
  if (r == 254) x += 2;
  r = x % kTicksPerQuarter;
  if (r == 255) x += 1;
  r = x % kTicksPerQuarter;
  if (width == 42 && (r == 84 || r == 127)) x += 1;
  if (width == 170 && r == 84) x += 1;
  return x;
}

// The cast wraps negative codes to the top of the byte: -1 becomes 255 and -3 becomes 253.
uint8_t AccentLevel(float value) {
  return uint8_t(ClampToInt(value, int32_t(kAccentMin), int32_t(kAccentMax)));
}

// The middle tick label is left to the caller, and min may exceed max for a slider that runs
// backwards.
ProcessorParam* AddSliderParam(PhraseProcessor* p, const char* key, const char* label,
                               const char* help, const char* format, int32_t flags, float min,
                               float max, const char* left, const char* right, float value) {
  ProcessorParam* param = AddNamed(p, key, label, help);
  param->format = format;
  param->flags = flags | ProcessorParam::kConstant;
  param->caps = ProcessorParam::kMayBeConstant;
  param->kind = kControlSlider;
  param->min = min;
  param->max = max;
  param->tick_label[0] = left;
  param->tick_label[2] = right;
  param->value = value;
  return param;
}

// For a choice, max is the index of the last entry; for a bit set it is the mask with every bit
// on.
ProcessorParam* AddOptionParam(PhraseProcessor* p, const char* key, const char* label,
                               const char* help, int32_t kind, float max, float value) {
  ProcessorParam* param = AddNamed(p, key, label, help);
  param->flags = ProcessorParam::kConstant;
  param->caps = kChoiceMask;
  param->kind = kind;
  param->min = 0.0f;
  param->max = max;
  param->value = value;
  return param;
}

ProcessorParam* AddAccentChooser(PhraseProcessor* p, const char* key, const char* label,
                                 const char* help, float value) {
  ProcessorParam* param = AddNamed(p, key, label, help);
  param->flags = ProcessorParam::kConstant;
  param->caps = kChoiceMask;
  param->kind = kControlAccent;
  param->min = kAccentMin;
  param->max = kAccentMax;
  param->value = value;
  return param;
}
