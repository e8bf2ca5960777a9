/*
 * Defines atomics shared across the program, starting as false and zero.
 */
#include "music/composition/detail/EngineFlags.h"

std::atomic<bool> gEngineExternalEvents{false};
std::atomic<bool> gEngineSequencerMode{false};
std::atomic<int32_t> gEngineMidiClock{0};
