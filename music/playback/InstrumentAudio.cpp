/*
 * Connects the instrument code to the audio engine: SoundFont loading and gain go to a
 * synthesiser, program changes to a MIDI output. Both targets are held in atomic pointers that
 * fall back to the process-wide instances while null, and the adapter fetches them again on each
 * call, so a replacement takes effect with the next request. The adapter itself receives calls
 * once one of the setters or AttachInstrumentAudio has registered it.
 */
#include "music/playback/InstrumentAudio.h"

#include <atomic>

#include "audio/engine/AudioRenderer.h"
#include "audio/midi/MidiOutput.h"
#include "audio/synth/SoundfontHost.h"
#include "music/composition/TempoMap.h"
#include "music/library/instruments/InstrumentOutputs.h"
#include "music/library/instruments/SoundfontRegistry.h"

namespace {

std::atomic<SoundfontHost*> gHost{nullptr};
std::atomic<MidiOutput*> gMidi{nullptr};

class EngineOutputs final : public InstrumentOutputs {
 public:
  int32_t AddSoundfontFolder(const char* path) override {
    return InstrumentSoundfontHost()->AddFolder(path, false);
  }
  const char* SoundfontFolderAt(int32_t index) override {
    return InstrumentSoundfontHost()->FolderAt(index);
  }
  int32_t LoadSoundfont(int32_t folder_index, const char* file) override {
    return InstrumentSoundfontHost()->LoadSoundfontFromFolder(folder_index, file);
  }
  void ReleaseSoundfont(int32_t slot) override {
    InstrumentSoundfontHost()->ReleaseSoundfont(slot);
  }
  void SelectSoundfontProgram(int32_t slot, int32_t program, int32_t bank,
                              int32_t channel) override {
    InstrumentSoundfontHost()->SelectProgram(slot, program, bank, channel);
  }
  void SendMidiProgram(int32_t channel, int32_t program, int32_t bank_msb,
                       int32_t bank_lsb) override {
    InstrumentMidiOutput()->SendProgram(channel, program, bank_msb, bank_lsb);
  }
  void SetSoundfontGain(int32_t channel, float gain) override {
    if (SoundfontHost* host = InstrumentSoundfontHost()) host->SetOutputGain(channel, gain);
  }
};

EngineOutputs gOutputs;

}  // namespace

// The host is stored before the outputs are registered, so the first request arriving through them
// already finds it. Null returns to the process-wide synthesiser.
void SetInstrumentSoundfontHost(SoundfontHost* host) {
  gHost.store(host);
  SetInstrumentOutputs(&gOutputs);
}

SoundfontHost* InstrumentSoundfontHost() {
  SoundfontHost* host = gHost.load();
  if (host != nullptr) return host;
  return SoundfontHost::Instance(1.0f, false, false, nullptr, 0);
}

void SetInstrumentMidiOutput(MidiOutput* output) {
  gMidi.store(output);
  SetInstrumentOutputs(&gOutputs);
}

MidiOutput* InstrumentMidiOutput() {
  MidiOutput* output = gMidi.load();
  return output != nullptr ? output : MidiOutput::Instance();
}

// The function looks the renderer up at each query instead of keeping a pointer, so a renderer
// created or replaced later is followed. It reports 0 while there is none.
void AttachOutputSampleRate() {
  SetOutputSampleRateSource([] {
    AudioRenderer* renderer = AudioRenderer::Current();
    return renderer ? renderer->SampleRate() : 0;
  });
}

void AttachInstrumentAudio() {
  SetInstrumentOutputs(&gOutputs);
  AttachOutputSampleRate();
  SoundfontHost::SetKnownFilesReader(SoundfontRegistry::ReadKnownFiles);
}
