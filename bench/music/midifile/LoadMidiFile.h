#pragma once

#include <cstdint>
#include <vector>

// A generated Standard MIDI File of about `bytes` bytes: eight tracks of
// notes, program changes and controllers, the load of the reader's
// benchmarks and whole-process comparisons.
std::vector<uint8_t> MakeLoadMidiFile(int32_t bytes);
