#pragma once

class MidiOutput;
class SoundfontHost;

// The audio engine behind the instruments (InstrumentOutputs): the
// synthesiser that loads their SoundFonts and the MIDI output that takes
// their program changes. Null: the process's own (SoundfontHost::Instance,
// MidiOutput::Instance), looked up at each use. Setting either attaches
// the outputs; tests set their own.
void SetInstrumentSoundfontHost(SoundfontHost* host);
SoundfontHost* InstrumentSoundfontHost();
void SetInstrumentMidiOutput(MidiOutput* output);
MidiOutput* InstrumentMidiOutput();

// Has the compositions time their audio at the rate of the current audio
// renderer (AudioRenderer::Current). A player of compositions attaches it.
void AttachOutputSampleRate();

// At start-up: attaches the outputs and the sound output's sample rate to
// the compositions, and has the process's synthesiser, when it is made, read
// its known-files message into the application's SoundFont registry.
void AttachInstrumentAudio();
