#pragma once

#include <cstdint>

#include "framework/support/Random.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/notes/PhraseNoteEvent.h"
#include "music/phrases/processors/ProcessorParam.h"

class HarmonyContext;
class NoteList;
class PhraseInstance;
class PhraseNoteList;
class PhraseProcessor;
class ProcessorParam;

// What every rhythm and pattern generator of this library shares: the
// working length, parameters read as numbers they can use, the seeded
// random state and the recipes their describe functions build parameters
// from. Run functions call these on their own thread; nothing here keeps
// state.

// Phrases end with the song, at most this many ticks in; a longer working
// length is cut to it so that a damaged record cannot ask for billions of
// events.
constexpr int32_t kMaxWorkingLength = 0x7FFFFF;

// Fixed beats x 256 when the processor has them, else the instance's
// length, else the length its rhythm notes carry; held to
// 0..kMaxWorkingLength.
int32_t WorkingLength(const PhraseProcessor* processor, PhraseInstance* instance);

// A parameter read at the phrase's position and held to lo..hi; not a
// number gives lo. Choices are truncated toward zero.
float ParamFloat(const PhraseProcessor* processor, int32_t i, const PhraseInstance* instance,
                 float lo, float hi);
int32_t ParamInt(const PhraseProcessor* processor, int32_t i, const PhraseInstance* instance,
                 int32_t lo, int32_t hi);
// A float held to lo..hi, not a number being lo.
float ClampValue(float v, float lo, float hi);
int32_t ClampToInt(float v, int32_t lo, int32_t hi);

// Seeds parameter k when it has none and returns a state copied from its
// seeds: the same seeds draw the same sequence on every run.
RandomState SeededState(PhraseProcessor* processor, int32_t k);

// A rhythm event: start offset 0, expression 1.0, no pitch unless the
// flags make it the absolute middle C (kRhythmMiddleC).
PhraseNoteEvent RhythmEvent(int32_t start, int32_t length, uint32_t flags, uint8_t level);
constexpr uint32_t kRhythmMiddleC = PhraseNoteEvent::kGeneratedAbsolute;
constexpr int8_t kMiddleC = 60;

// The builders' event on a plain note list: no pitch, no flags.
void AppendBuiltNote(NoteList* list, int32_t pos, int32_t len, float velo, int32_t id);

// After a step on a triplet grid, moves a position that drifted off the
// grid by the integer division of the beat back onto it.
int32_t CorrectTripletStep(int32_t x, int32_t width);

// An accent chooser's value as a level byte: -1 strong, -2 medium, -3
// weak, 0..127 a velocity.
uint8_t AccentLevel(float value);

// Control kinds and flag words of the parameter recipes.
constexpr int32_t kControlSlider = 0;
constexpr int32_t kControlSwitch = 2;
constexpr int32_t kControlShortChoice = 3;
constexpr int32_t kControlTwoShares = 4;
constexpr int32_t kControlShares = 5;
constexpr int32_t kControlBitSet6 = 6;
constexpr int32_t kControlRange = 8;
constexpr int32_t kControlChoice = 15;
constexpr int32_t kControlPianoPattern = 24;
constexpr int32_t kControlStrums = 25;
constexpr int32_t kControlLongChoice = 16;
constexpr int32_t kControlBitSet17 = 17;
constexpr int32_t kControlBitSet18 = 18;
constexpr int32_t kControlAccent = 31;
constexpr int32_t kControlNoteSelection = 32;
constexpr int32_t kChoiceMask = 57;
constexpr int32_t kDensityMask = 59;
constexpr int32_t kParamOutsideCurve = ProcessorParam::kConstant | ProcessorParam::kDisplayBit26;

ProcessorParam* AddSliderParam(PhraseProcessor* p, const char* key, const char* label,
                               const char* help, const char* format, int32_t flags, float min,
                               float max, const char* left, const char* right, float value);
ProcessorParam* AddOptionParam(PhraseProcessor* p, const char* key, const char* label,
                               const char* help, int32_t kind, float max, float value);
ProcessorParam* AddAccentChooser(PhraseProcessor* p, const char* key, const char* label,
                                 const char* help, float value);
