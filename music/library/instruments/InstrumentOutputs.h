#pragma once

#include <cstdint>

// What instruments use of the sound outputs: the synthesiser's SoundFont
// folders, slots and programs, and program changes on the MIDI output.
// This library does not link the audio engine: its synthesiser and MIDI
// output are attached from above (AttachInstrumentAudio), and until then
// SoundFont instruments load nothing and program changes go nowhere.
//
// Threads: attached at start-up, before instruments load; the outputs
// behind it take their own locks.
class InstrumentOutputs {
 public:
  virtual ~InstrumentOutputs() = default;

  // The index of the folder, added when new; -1 when it cannot be added.
  virtual int32_t AddSoundfontFolder(const char* path) = 0;
  // Null for an index that names no folder.
  virtual const char* SoundfontFolderAt(int32_t index) = 0;
  // One more reference on the SoundFont file of the folder: its slot, or a
  // negative value when it does not load.
  virtual int32_t LoadSoundfont(int32_t folder_index, const char* file) = 0;
  virtual void ReleaseSoundfont(int32_t slot) = 0;
  virtual void SelectSoundfontProgram(int32_t slot, int32_t program, int32_t bank,
                                      int32_t channel) = 0;
  // Bytes of 255 are not sent.
  virtual void SendMidiProgram(int32_t channel, int32_t program, int32_t bank_msb,
                               int32_t bank_lsb) = 0;
  // The synthesiser's gain of one channel's output.
  virtual void SetSoundfontGain(int32_t channel, float gain) = 0;
};

// Null detaches.
void SetInstrumentOutputs(InstrumentOutputs* outputs);
InstrumentOutputs* GetInstrumentOutputs();
