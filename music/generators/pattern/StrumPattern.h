#pragma once

#include <cstdint>

#include "framework/support/Random.h"

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;

// "Strum Pattern Generator": each rhythm note plays one guitar strum from
// the strum sequence held as the points of parameter 0's envelope (one
// point per strum: six 5-bit string codes in the tick, strum flags in the
// shape, the delay between strings in the flags byte); strums the user has
// not drawn are walked at random over nine strum shapes.
void DescribeStrumPatternGenerator(PhraseProcessor* processor);
void GenerateStrumPattern(PhraseProcessor* processor, PhraseInstance* instance,
                          HarmonyContext* context);
// Appends strums a .. b - 1 to parameter 0's envelope (emptied first when
// a is 0); `excluded` clears string-code bits.
void GenerateStrumPoints(PhraseProcessor* processor, int32_t a, int32_t b, RandomState* state,
                         int32_t excluded);

constexpr int32_t kStrumStrings = 6;
constexpr int32_t kStringCodeBits = 5;
// String actions (low three bits of a string code).
constexpr int32_t kStringRing = 0;
constexpr int32_t kStringMute = 1;
constexpr int32_t kStringSoft = 2;
constexpr int32_t kStringNormal = 3;
constexpr int32_t kStringHard = 4;
// Strum flags (the point's shape byte).
constexpr uint8_t kStrumDirectionMask = 3;
constexpr uint8_t kStrumDownward = 2;  // strings 5 .. 0
constexpr uint8_t kStrumMuted = 4;
// Spread bits of a strum's flags and of a string code: +-20, 30 or 50 %.
constexpr int32_t kSpreadShift = 3;
// Every string a normal pluck.
constexpr int32_t kAllStringsNormal = 0x6318C63;
constexpr uint8_t kGeneratedStrumDelay = 3;
// Strings take the top six notes of the chord.
constexpr uint32_t kStrumNoteFlags = 0xA01;
constexpr uint32_t kKeySwitchNoteFlags = 0x8C800;
constexpr int32_t kKeySwitchLength = 64;
constexpr uint8_t kKeySwitchLevel = 100;
constexpr int32_t kStrumNoteLength = 512;
