#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/TArray.h"

// Fixed knowledge about MIDI controllers. A controller code is one byte: 0 to
// 127 are the control changes, 128 pitch bend, 129 note-on velocity, 130
// note-off velocity, 131 channel aftertouch, 132 key pressure, 133 note
// number, 254 automation. Only the low byte of a code counts.
//
// An automation lane runs from 0 to 63: lanes 0 to 61 are the automatable
// control changes in the order of AutomatableControllers(), lane 62 is pitch
// bend and lane 63 note-on velocity.
//
// The tables are built once, on first use, and only read afterwards: any
// thread. Readers clamp their index like every TArray access.

// 128 lanes by control change, -1 for controllers without a lane.
const TArray<int32_t>& ControllerLaneTable();
// 128 display names by control change; those without a lane begin with "#".
const TArray<const char*>& ControllerLongNames();
const TArray<const char*>& ControllerShortNames();
// 128 by control change: v > 0 pairs the controller with controller + v as
// its least significant half; 0 a plain 7-bit controller; < 0 neither.
const TArray<int8_t>& ControllerPairOffsets();
// The 62 control changes that have a lane, in lane order.
const TArray<uint8_t>& AutomatableControllers();

const char* ControllerLongName(int32_t code);
const char* ControllerShortName(int32_t code);
bool ControllerIs14Bit(int32_t code);
// 255 for codes of 128 or more; else 0 plain, 1 paired, 2 neither.
uint8_t ControllerPairKind(int32_t code);
// The least significant partner of a 14-bit pair, or 255.
uint8_t ControllerLsbPartner(int32_t code);
// Minimum is always 0. The partner is written only for control changes.
void ControllerRange(int32_t code, int32_t* minimum, int32_t* maximum, uint8_t* partner);
int32_t ControllerLane(int32_t code);
uint8_t LaneController(int32_t lane);

// A packed short message (status in bits 0-7, data bytes in 8-15 and 16-23)
// as a one-line debug text.
PString MidiEventText(uint32_t message);
