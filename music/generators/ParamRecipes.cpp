/*
 * Appends parameters of three recurring shapes to a processor, so that generators state only what
 * differs. A shared helper appends the parameter and fills in its key, label and help; each recipe
 * then sets flags, kind, range and default value. The returned pointer lets the caller adjust the
 * new parameter further.
 */
#include "music/generators/ParamRecipes.h"

#include "music/phrases/PhraseProcessor.h"

namespace {

// The range reaches below zero because named accents are negative values: kAccentStrong is -1 and
// kAccentMedium is -2.
constexpr float kAccentMin = -3.0f;
constexpr float kAccentMax = 127.0f;

ProcessorParam* Add(PhraseProcessor* p, const char* key, const char* label, const char* help) {
  ProcessorParam* param = p->AddParam(-1);
  param->key = key;
  param->label = label;
  param->help = help;
  return param;
}

}  // namespace

ProcessorParam* AddNumericParam(PhraseProcessor* p, const char* key, const char* label,
                                const char* help, const char* format, int32_t flags, float min,
                                float max, const char* left, const char* right, float value) {
  ProcessorParam* param = Add(p, key, label, help);
  param->format = format;
  // The constant flag is added to whatever the caller passes, so a numeric parameter starts out
  // constant in every case.
  param->flags = flags | ProcessorParam::kConstant;
  param->caps = ProcessorParam::kMayBeConstant;
  param->kind = 0;
  param->min = min;
  param->max = max;
  // Only the two end labels are set; the middle one, index 1, keeps what AddParam gave it.
  param->tick_label[0] = left;
  param->tick_label[2] = right;
  param->value = value;
  return param;
}

ProcessorParam* AddChoiceParam(PhraseProcessor* p, const char* key, const char* label,
                               const char* help, int32_t kind, float max, float value) {
  ProcessorParam* param = Add(p, key, label, help);
  param->flags = ProcessorParam::kConstant;
  param->caps = kChoiceCaps;
  param->kind = kind;
  param->min = 0;
  // The maximum is the index of the last choice, not their number: 23 choices need 22.
  param->max = max;
  param->value = value;
  return param;
}

ProcessorParam* AddAccentParam(PhraseProcessor* p, const char* key, const char* label,
                               const char* help, float value) {
  ProcessorParam* param = Add(p, key, label, help);
  param->flags = ProcessorParam::kConstant;
  param->caps = kChoiceCaps;
  param->kind = kAccentChooser;
  param->min = kAccentMin;
  param->max = kAccentMax;
  param->value = value;
  return param;
}
