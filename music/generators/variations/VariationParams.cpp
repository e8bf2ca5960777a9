/*
 * Builds variation parameters with shared flags, caps and widths, and reads them back as bounded
 * numbers. Callers adjust the returned parameter where the shared defaults do not fit, and must do
 * so before adding the next one, since adding may move earlier parameters. The conversions at the
 * end turn doubles into int32 with a fixed answer for NaN and for values that do not fit.
 */
#include "music/generators/variations/detail/VariationParams.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "music/phrases/processors/PhraseProcessor.h"

ProcessorParam* AddVariationSlider(PhraseProcessor* processor, const char* key, const char* label,
                                   float min, float max, float value, const char* format,
                                   const char* left, const char* middle, const char* right,
                                   const char* help) {
  ProcessorParam* p = processor->AddParam(-1);
  p->key = key;
  p->label = label;
  p->help = help;
  p->format = format;
  p->flags = kVariationConstantFlags;
  p->caps = kVariationSliderCaps;
  p->width = kVariationSliderWidth;
  p->min = min;
  p->max = max;
  p->value = value;
  p->tick_label[0] = left;
  p->tick_label[1] = middle;
  p->tick_label[2] = right;
  return p;
}

ProcessorParam* AddVariationChoice(PhraseProcessor* processor, const char* key, const char* label,
                                   float max, float value, const char* help) {
  ProcessorParam* p = processor->AddParam(-1);
  p->key = key;
  p->label = label;
  p->help = help;
  p->kind = kVariationChoiceKind;
  p->flags = kVariationConstantFlags;
  p->caps = kVariationChoiceCaps;
  p->width = kVariationChoiceWidth;
  p->min = 0.0f;
  p->max = max;
  p->value = value;
  return p;
}

ProcessorParam* AddVariationSwitch(PhraseProcessor* processor, const char* key, const char* label,
                                   float value, const char* help) {
  // A switch is a choice with the values 0 and 1; only its kind and number format differ.
  ProcessorParam* p = AddVariationChoice(processor, key, label, 1.0f, value, help);
  p->kind = kVariationSwitchKind;
  p->format = "%.0f";
  return p;
}

ProcessorParam* AddPolyphonyParam(PhraseProcessor* processor) {
  ProcessorParam* p = AddVariationSlider(processor, "poly", "Polyphony", float(kMinPolyphony),
                                         float(kMaxPolyphony), 2.0f, "%.0f",
                                         "2", "", "12", "Specify polyphony.");
  // Replaces the slider caps and width set just before, so this must follow the call above.
  p->caps = 1;
  p->width = kVariationChoiceWidth;
  return p;
}

float VariationValue(const PhraseProcessor& processor, int32_t i, int32_t tick) {
  const float v = processor.GetParamValue(i, tick);
  // ParamAt needs a real index, so for an unknown one the value is passed on as it came.
  if (i < 0 || i >= processor.CountParams()) return v;
  const ProcessorParam* p = processor.ParamAt(i);
  // A choice outside its list already means "none" to every variation.
  if (p->kind == kVariationChoiceKind || p->kind == kVariationSwitchKind) return v;
  // The bounds may be stored the wrong way round, and std::clamp requires the lower one first.
  const float lo = std::min(p->min, p->max);
  const float hi = std::max(p->min, p->max);
  if (std::isnan(v)) return lo;
  return std::clamp(v, lo, hi);
}

int32_t TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  // Clamped before the cast because converting a double outside int32 is undefined. -2.7 becomes
  // -2 here and -3 in FloorToInt.
  return int32_t(std::clamp(v, double(std::numeric_limits<int32_t>::min()),
                            double(std::numeric_limits<int32_t>::max())));
}

int32_t FloorToInt(double v) {
  return TruncToInt(std::floor(v));
}

int32_t TruncClamped(double v, int32_t lo, int32_t hi) {
  // NaN gives lo, not the 0 of TruncToInt, so the choice does not depend on where 0 lies. lo must
  // not exceed hi.
  if (std::isnan(v)) return lo;
  return std::clamp(TruncToInt(v), lo, hi);
}

int32_t FloorClamped(double v, int32_t lo, int32_t hi) {
  if (std::isnan(v)) return lo;
  return std::clamp(FloorToInt(v), lo, hi);
}
