#pragma once

#include <cstdint>

#include "music/phrases/processors/ProcessorParam.h"

class PhraseProcessor;

// The controls variations describe, with the values every row has unless
// it says otherwise: constant values, sliders 48 wide with flag mask 31,
// choices and switches 100 wide with flag mask 57.
constexpr int32_t kVariationConstantFlags = ProcessorParam::kConstant | ProcessorParam::kVariationBit;
constexpr int32_t kVariationSliderCaps = 31;
constexpr int32_t kVariationSliderWidth = 48;
constexpr int32_t kVariationChoiceCaps = 57;
constexpr int32_t kVariationChoiceWidth = 100;
constexpr int32_t kVariationChoiceKind = 3;
constexpr int32_t kVariationSwitchKind = 2;
// A function display (the curve a velocity generator draws) and its flag
// mask.
constexpr int32_t kVariationFunctionDisplayKind = 7;
constexpr int32_t kVariationFunctionDisplayCaps = 66;

ProcessorParam* AddVariationSlider(PhraseProcessor* processor, const char* key, const char* label,
                                   float min, float max, float value, const char* format,
                                   const char* left, const char* middle, const char* right,
                                   const char* help);
// Options follow the label after "|"; the value is the option index.
ProcessorParam* AddVariationChoice(PhraseProcessor* processor, const char* key, const char* label,
                                   float max, float value, const char* help);
// On (1) or off (0), formatted "%.0f".
ProcessorParam* AddVariationSwitch(PhraseProcessor* processor, const char* key, const char* label,
                                   float value, const char* help);
// "Polyphony", 2 to 12 notes.
constexpr int32_t kMinPolyphony = 2;
constexpr int32_t kMaxPolyphony = 12;
ProcessorParam* AddPolyphonyParam(PhraseProcessor* processor);

// A parameter read at a tick; a slider's value held to the slider's range
// (min..max): values from a stored record, an envelope or a parameter
// message may lie anywhere. Not a number gives min. A choice comes as it
// is: an option outside the list does nothing. Every variation reads its
// parameters through this.
float VariationValue(const PhraseProcessor& processor, int32_t i, int32_t tick);
inline float VariationValue(const PhraseProcessor* processor, int32_t i, int32_t tick) {
  return VariationValue(*processor, i, tick);
}

// A parameter value as an int: truncated toward zero or rounded toward
// minus infinity, held to int32, NaN as 0.
int32_t TruncToInt(double v);
int32_t FloorToInt(double v);
// A value that sizes a loop or a range: held to lo..hi, NaN as lo.
int32_t TruncClamped(double v, int32_t lo, int32_t hi);
int32_t FloorClamped(double v, int32_t lo, int32_t hi);
