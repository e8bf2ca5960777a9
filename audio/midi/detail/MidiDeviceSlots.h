#pragma once

#include <mutex>

// Guards which objects are the process-wide MIDI output and input manager,
// and which manager listens to which output's input. Both singletons take it,
// so making, replacing and deleting them never races a lookup.
std::recursive_mutex& MidiDeviceSlotLock();
