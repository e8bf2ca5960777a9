#include "music/generators/variations/VelocityVariations.h"

#include "music/phrases/PhraseProcessor.h"

namespace {
// Variation sliders unless a row says otherwise.
constexpr int32_t kSliderFlags = 0x1000001;
constexpr int32_t kSliderCaps = 31;
constexpr int32_t kSliderWidth = 48;

ProcessorParam* Slider(PhraseProcessor* processor, const char* key, const char* label, float max,
                       float value, const char* format, const char* left, const char* middle,
                       const char* right, const char* help) {
  ProcessorParam* p = processor->AddParam(-1);
  p->key = key;
  p->label = label;
  p->help = help;
  p->format = format;
  p->flags = kSliderFlags;
  p->caps = kSliderCaps;
  p->width = kSliderWidth;
  p->min = 0.0f;
  p->max = max;
  p->value = value;
  p->tick_label[0] = left;
  p->tick_label[1] = middle;
  p->tick_label[2] = right;
  return p;
}
}  // namespace

void DescribeExpression(PhraseProcessor* processor) {
  processor->name = "Expression";
  processor->help = "Set strong/medium/weak accent note on velocities.";
  processor->kind_flags = kExpressionKindFlags;
  Slider(processor, "expression", "Expression", 200.0f, 100.0f, "%.0f %%", "0", "", "200%",
         "Note on expression from 0 (silence) to 200%.\n"
         "200% means the velocity values are multiplied by 2.")
      ->flags = 0x1000003;
  Slider(processor, "strong", "Strong Accent", 100.0f, 100.0f, "%.0f %%", "0", "", "100%",
         "Expression used for strong accent notes.\n"
         "The rhythm generators create strong/middle/weak\naccent notes.");
  Slider(processor, "middle", "Medium Accent", 100.0f, 80.0f, "%.0f %%", "0", "", "100%", "");
  Slider(processor, "weak", "Weak Accent", 100.0f, 60.0f, "%.0f %%", "0", "", "100%", "");
  Slider(processor, "offbeat", "Backbeat Emphasis", 50.0f, 0.0f, "%.0f", "MIN", "", "MAX",
         "Emphasis for 2nd and 4th beats when\n4 beats/measure is used ('1','2','3','4')");
}

PhraseProcessor* NewExpressionVariation() {
  auto* processor = new PhraseProcessor;
  DescribeExpression(processor);
  return processor;
}

void DescribeAudioGain(PhraseProcessor* processor) {
  processor->name = "Audio Gain";
  processor->help = "Set audio gain.";
  processor->kind_flags = kAudioGainKindFlags;
  processor->color = 0xFFFFFFFF;
  Slider(processor, "gain", "Gain", 4.0f, 1.0f, "%.2f", "0", "2x", "4x",
         "Audio samples will be multiplied with the gain value.")
      ->flags = 1;
}

PhraseProcessor* NewAudioGainVariation() {
  auto* processor = new PhraseProcessor;
  DescribeAudioGain(processor);
  return processor;
}

ExpressionSettings ExpressionSettingsAt(const PhraseProcessor& processor, int32_t tick) {
  ExpressionSettings s;
  s.master = processor.GetParamValue(0, tick);
  s.strong = processor.GetParamValue(1, tick);
  s.medium = processor.GetParamValue(2, tick);
  s.weak = processor.GetParamValue(3, tick);
  s.backbeat = processor.GetParamValue(4, tick);
  return s;
}
