#pragma once

// A MIDI file played through the composition player, the engine and the
// SoundFont synthesiser into the offline back end's WAV file, for the
// whole-process comparison with the reference renderer and the in-process
// benchmark. The import's notes reach the player through a road of their own
// (one window at a time), standing in for the composition's track rendering.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A generated General MIDI file at 120 bpm: `seconds` long, 16 channels
// (drums on channel 10) playing a note every beat each, or, `separated`,
// one note at a time with two seconds of silence between onsets.
std::vector<uint8_t> MakeGeneralMidiFile(int32_t seconds, bool separated);

struct PlayResult {
  int64_t frames = 0;
  int32_t notes = 0;
};

// Plays the file with the SoundFont at 48 kHz, reverb and chorus off, into
// `wav` ("" writes none). False when the file or the SoundFont cannot be
// read.
bool PlayMidiFile(const char* midi, const char* soundfont, const char* wav, float gain,
                  PlayResult* result);
