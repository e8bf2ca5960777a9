#pragma once

#include <cstdint>
#include <vector>

// A generated Standard MIDI File of about `bytes` bytes: eight tracks of
// notes, program changes and controllers, the load of the reader's
// benchmarks and whole-process comparisons.
std::vector<uint8_t> MakeLoadMidiFile(int32_t bytes);

// A Standard MIDI File of about `bytes` bytes shaped as real songs are:
// fifteen tracks on their own channels (one on the drum channel), running
// status throughout, chords of one to four notes, note-offs as note-ons of
// velocity 0 and as note-offs, controllers, pitch-bend sweeps and varied
// delta times of one to three bytes; the same bytes for the same size.
std::vector<uint8_t> MakeVariedMidiFile(int32_t bytes);
