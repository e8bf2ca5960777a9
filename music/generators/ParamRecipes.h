#pragma once

#include <cstdint>

#include "music/phrases/ProcessorParam.h"

class PhraseProcessor;

// The three shapes nearly every generator parameter takes: numeric
// (mask 1, kind 0), choice (empty format, flags 1, mask 57) and accent
// (kind 31, -3..127). Each appends the parameter and returns it.
constexpr int32_t kChoiceOne = 15;
constexpr int32_t kChoiceLongList = 16;
constexpr int32_t kAccentChooser = 31;
constexpr int32_t kChoiceCaps = 57;
constexpr int32_t kNumericOutsideCurve = 0x4000001;
constexpr float kAccentStrong = -1.0f;
constexpr float kAccentMedium = -2.0f;

ProcessorParam* AddNumericParam(PhraseProcessor* p, const char* key, const char* label,
                                const char* help, const char* format, int32_t flags, float min,
                                float max, const char* left, const char* right, float value);
ProcessorParam* AddChoiceParam(PhraseProcessor* p, const char* key, const char* label,
                               const char* help, int32_t kind, float max, float value);
ProcessorParam* AddAccentParam(PhraseProcessor* p, const char* key, const char* label,
                               const char* help, float value);
