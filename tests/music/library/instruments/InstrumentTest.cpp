/*
 * Checks how Instrument turns an assigned preset into real output: a SoundFont slot that is
 * loaded, shared or released, a program sent over MIDI, or a channel pointer that moves. Most
 * tests run on a fixture that puts a real SoundfontHost and a MidiOutput over a loopback client
 * behind process-wide setters. One test attaches a recorder through SetInstrumentOutputs instead
 * and compares the exact call sequence. The setters take plain pointers, so whatever is attached
 * has to be detached before it is destroyed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioTestFiles.h"
#include "audio/LoopbackSequencerClient.h"
#include "audio/midi/MidiOutput.h"
#include "audio/synth/SoundfontHost.h"
#include "music/library/TempFolder.h"
#include "music/library/instruments/Instrument.h"
#include "music/library/instruments/InstrumentOutputs.h"
#include "music/playback/InstrumentAudio.h"

namespace {

using audiotest::Bytes;
using audiotest::LoopbackClient;

// Members are destroyed in reverse order, so the MIDI output goes before the host, and the folder
// outlasts the host that loaded sine.sf2 from it.
struct InstrumentFixture : testing::Test {
  void SetUp() override {
    ASSERT_TRUE(audiotest::WriteSineSoundfont(folder.Path("sine.sf2")));
    SetInstrumentSoundfontHost(&host);
    auto owned = std::make_unique<LoopbackClient>(std::vector<std::string>{"USB MIDI"});
    // MidiOutput takes ownership of the client; this plain pointer is kept to read back the sent
    // bytes and is valid only while output lives.
    client = owned.get();
    output = std::make_unique<MidiOutput>(std::move(owned));
    ASSERT_EQ(output->Open("USB MIDI"), kOk);
    // Discards whatever opening the port may have sent, so that a later Take() shows the bytes of
    // the Assign under test alone.
    client->Take();
    SetInstrumentMidiOutput(output.get());
    folder_index = host.AddFolder(folder.path.c_str(), false);
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the process-wide pointers are cleared
    // while host and output still exist.
    SetInstrumentSoundfontHost(nullptr);
    SetInstrumentMidiOutput(nullptr);
  }
  void MakeSoundfontPreset(Instrument& preset, int32_t program, const char* file = "sine.sf2") {
    preset.name = "Sine";
    preset.kind = Instrument::kKindSoundfont;
    preset.soundfont_folder = folder_index;
    preset.file = file;
    preset.program = program;
    preset.bank = 0;
  }

  TempFolder folder;
  SoundfontHost host{1.0f, false, false, 48000};
  LoopbackClient* client = nullptr;
  std::unique_ptr<MidiOutput> output;
  int32_t folder_index = -1;
  // Only the address matters: &owner makes an Assign owned, while nullptr makes it an ownerless
  // audition.
  int owner = 0;
};

TEST(InstrumentNames, ProgramAndFunctionTables) {
  EXPECT_STREQ(GeneralMidiProgramName(0), "Acoustic Piano");
  EXPECT_STREQ(GeneralMidiProgramName(69), "English Horn");
  EXPECT_STREQ(GeneralMidiProgramName(127), "Gunshot");
  // Just outside 0 to 127, on either side, the table answers with a fallback text rather than
  // null, so callers can print the result unchecked.
  EXPECT_STREQ(GeneralMidiProgramName(128), "No PRG");
  EXPECT_STREQ(GeneralMidiProgramName(-1), "No PRG");
  int32_t bit = -7;
  EXPECT_STREQ(InstrumentFunctionName(3, &bit), "Percussion");
  // The value written is 1 shifted by the index: index 3 gives 8 and index 5 gives 32.
  EXPECT_EQ(bit, 8);
  EXPECT_STREQ(InstrumentFunctionName(5, &bit), "Sound FX");
  EXPECT_EQ(bit, 32);
  // Set back to a value no index produces, so the last check proves that an index out of range
  // leaves the output argument untouched.
  bit = -7;
  EXPECT_EQ(InstrumentFunctionName(6, &bit), nullptr);
  EXPECT_EQ(InstrumentFunctionName(-1, &bit), nullptr);
  EXPECT_EQ(bit, -7);
}

// The library reaches the sound outputs only through what is attached: a
// stand-in sees every load, program and release; with nothing attached a
// SoundFont instrument holds no slot and a program goes nowhere.
TEST(InstrumentOutputsAttached, InstrumentsUseOnlyTheAttachedOutputs) {
  // Logs its calls as text in one list, so the comparison at the end covers their order across
  // loads, selections and releases as well as their arguments.
  struct Recorder : InstrumentOutputs {
    int32_t AddSoundfontFolder(const char* path) override {
      folder = path;
      return 0;
    }
    const char* SoundfontFolderAt(int32_t index) override {
      return index == 0 && !folder.empty() ? folder.c_str() : nullptr;
    }
    int32_t LoadSoundfont(int32_t folder_index, const char* file) override {
      calls.push_back("load " + std::to_string(folder_index) + " " + file);
      // A fixed slot number that differs from the other numbers used here, so it can be recognised
      // in the later select and release entries.
      return 5;
    }
    void ReleaseSoundfont(int32_t slot) override {
      calls.push_back("release " + std::to_string(slot));
    }
    void SelectSoundfontProgram(int32_t slot, int32_t program, int32_t bank,
                                int32_t channel) override {
      calls.push_back("select " + std::to_string(slot) + " " + std::to_string(program) + " " +
                      std::to_string(bank) + " " + std::to_string(channel));
    }
    void SendMidiProgram(int32_t channel, int32_t program, int32_t msb, int32_t lsb) override {
      calls.push_back("program " + std::to_string(channel) + " " + std::to_string(program) + " " +
                      std::to_string(msb) + " " + std::to_string(lsb));
    }
    void SetSoundfontGain(int32_t channel, float gain) override {
      calls.push_back("gain " + std::to_string(channel) + " " + std::to_string(gain));
    }
    std::string folder;
    std::vector<std::string> calls;
  };
  TempFolder folder;
  // The file has to exist because only regular files get as far as LoadSoundfont; four bytes are
  // enough since the recorder doesn't parse them.
  folder.Write("a.sf2", "RIFF");
  Instrument preset;
  preset.kind = Instrument::kKindSoundfont;
  preset.soundfont_folder = 0;
  preset.file = "a.sf2";
  preset.program = 7;
  preset.bank = 1;
  Instrument midi;
  // No bank is set here, and the unset bank numbers reach SendMidiProgram as 255 and 255.
  midi.program = 9;
  int32_t channel = 2;

  SetInstrumentOutputs(nullptr);
  {
    Instrument live;
    live.channel = &channel;
    live.Assign(&preset, nullptr, 0);
    EXPECT_EQ(live.soundfont_slot, -1);
    // An ownerless program with no outputs attached must simply do nothing.
    live.Assign(&midi, nullptr, -1);
  }

  Recorder recorder;
  recorder.AddSoundfontFolder(folder.path.c_str());
  SetInstrumentOutputs(&recorder);
  {
    Instrument live;
    live.channel = &channel;
    live.Assign(&preset, nullptr, 0);
    EXPECT_EQ(live.soundfont_slot, 5);
    // Replacing the SoundFont preset by a MIDI one gives slot 5 back first and then sends program
    // 9 on channel 2.
    live.Assign(&midi, nullptr, -1);
  }
  SetInstrumentOutputs(nullptr);
  // "release 5" appears once: the slot was already given up by the second Assign, so destroying
  // live added no second release.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"load 0 a.sf2", "select 5 7 1 2", "release 5",
                                                      "program 2 9 255 255"}));
}

// Both presets name the same file, so the second Assign has to take its new reference before it
// drops the old one, and still end with a count of 1.
TEST_F(InstrumentFixture, SameSoundfontStaysLoadedAcrossPresets) {
  Instrument first, second;
  MakeSoundfontPreset(first, 0);
  MakeSoundfontPreset(second, 1);
  int32_t channel = 3;
  {
    Instrument live;
    live.channel = &channel;
    live.Assign(&first, &owner, 0);
    ASSERT_GE(live.soundfont_slot, 0);
    int32_t slot = live.soundfont_slot;
    EXPECT_EQ(host.ReferenceCount(slot), 1);
    live.Assign(&second, &owner, 0);
    // A drop before the new reference would have unloaded it and given a new id.
    EXPECT_EQ(live.soundfont_slot, slot);
    EXPECT_EQ(host.ReferenceCount(slot), 1);
    EXPECT_EQ(live.program, 1);
    EXPECT_EQ(live.channel, &channel);
  }
  // Leaving the block destroyed live, whose destructor drops the last reference.
  EXPECT_EQ(host.ReferenceCount(0), 0);
}

TEST_F(InstrumentFixture, AuditionChannelsAndOwnerChannel) {
  Instrument preset;
  MakeSoundfontPreset(preset, 0);
  int32_t channel = 4;
  Instrument audition;
  audition.channel = &channel;
  audition.Assign(&preset, nullptr, -3);
  // Without an owner, code -3 points the instrument at another channel variable that holds 29. The
  // caller's variable is not written through, so it still reads 4.
  EXPECT_EQ(*audition.channel, 29);
  EXPECT_EQ(channel, 4);
  Instrument owned;
  owned.channel = &channel;
  owned.Assign(&preset, &owner, -3);
  // With an owner the same code is ignored and the pointer stays where it was.
  EXPECT_EQ(owned.channel, &channel);
}

TEST_F(InstrumentFixture, AssignedPresetSounds) {
  Instrument preset;
  MakeSoundfontPreset(preset, 0);
  int32_t channel = 0;
  Instrument live;
  live.channel = &channel;
  live.Assign(&preset, &owner, 0);
  ASSERT_GE(live.soundfont_slot, 0);
  host.NoteOn(0, 60, 100);
  // Room for 4800 interleaved stereo frames, a tenth of a second at the host's 48000 Hz.
  std::vector<float> mix(2 * 4800);
  host.Render(mix.data(), 4800);
  EXPECT_GT(audiotest::Rms(mix.data(), 4800), 0.01);
}

TEST_F(InstrumentFixture, MidiProgramsAreSentOnlyForOwnerlessAuditions) {
  Instrument midi;
  midi.kind = Instrument::kKindMidi;
  midi.program = 7;
  Instrument with_bank;
  // Copies kind and program from midi, so the "banks" case differs from "program only" by its two
  // bank numbers alone.
  with_bank.CopyFrom(midi);
  with_bank.bank = 2;
  with_bank.bank_lsb = 3;
  Instrument vsti;
  vsti.kind = Instrument::kKindVsti;
  vsti.program = 4;
  Instrument vst3;
  vst3.kind = Instrument::kKindVst3;
  struct Case {
    const char* what;
    const Instrument* preset;
    bool has_owner;
    int32_t code;
    // The MIDI messages expected on channel 2; an empty list means that nothing may be sent.
    // Controllers 0 and 32 carry the bank's two halves and must precede the program change 0xC2,
    // because a bank takes effect with the next program change.
    std::vector<Bytes> sent;
  };
  const Case cases[] = {
      {"program only", &midi, false, -1, {{0xC2, 7}}},
      {"banks", &with_bank, false, -2, {{0xB2, 0, 2}, {0xB2, 32, 3}, {0xC2, 7}}},
      {"owner", &midi, true, -1, {}},
      {"code 0", &midi, false, 0, {}},
      {"vsti", &vsti, false, -1, {}},
      {"vst3", &vst3, false, -1, {}},
  };
  for (const Case& c : cases) {
    int32_t channel = 2;
    Instrument live;
    live.channel = &channel;
    live.Assign(c.preset, c.has_owner ? &owner : nullptr, c.code);
    // Take() also empties the client, so one case's bytes cannot be counted in the next.
    EXPECT_EQ(client->Take(), c.sent) << c.what;
    EXPECT_EQ(live.plugin, nullptr) << c.what;
    EXPECT_EQ(live.channel, &channel) << c.what;
    EXPECT_EQ(live.soundfont_slot, -1) << c.what;
  }
}

// A null preset is no reset: kind, program and the loaded slot survive both Assign and
// AssignAndReload.
TEST_F(InstrumentFixture, NullPresetOnlyEmptiesNameAndFile) {
  Instrument preset;
  MakeSoundfontPreset(preset, 9);
  int32_t channel = 1;
  Instrument live;
  live.channel = &channel;
  live.Assign(&preset, &owner, 0);
  int32_t slot = live.soundfont_slot;
  ASSERT_GE(slot, 0);
  live.Assign(nullptr, &owner, 0);
  EXPECT_EQ(live.name, "");
  EXPECT_EQ(live.file, "");
  EXPECT_EQ(live.kind, Instrument::kKindSoundfont);
  EXPECT_EQ(live.program, 9);
  EXPECT_EQ(live.soundfont_slot, slot);
  live.AssignAndReload(nullptr);
  EXPECT_EQ(live.soundfont_slot, slot);
}

TEST_F(InstrumentFixture, OnlyRegularFilesReachTheSynthesiser) {
  // Opening a pipe that has no writer would block, so a loader that skipped the file-type check
  // would hang here instead of failing.
  ASSERT_EQ(mkfifo(folder.Path("pipe.sf2").c_str(), 0600), 0);
  mkdir(folder.Path("dir.sf2").c_str(), 0700);
  for (const char* name : {"pipe.sf2", "dir.sf2", "missing.sf2"}) {
    Instrument preset;
    MakeSoundfontPreset(preset, 0, name);
    Instrument live;
    live.Assign(&preset, &owner, 0);
    EXPECT_LT(live.soundfont_slot, 0) << name;
    // The reload takes its own way to the file, so it is held to the same refusal.
    live.AssignAndReload(&preset);
    EXPECT_LT(live.soundfont_slot, 0) << name;
  }
}

// Reloading the same preset must swap its reference rather than add one, so two reloads still
// count 1.
TEST_F(InstrumentFixture, AssignAndReloadHoldsOneReference) {
  Instrument preset;
  MakeSoundfontPreset(preset, 0);
  Instrument live;
  live.AssignAndReload(&preset);
  ASSERT_GE(live.soundfont_slot, 0);
  int32_t slot = live.soundfont_slot;
  live.AssignAndReload(&preset);
  EXPECT_EQ(host.ReferenceCount(live.soundfont_slot), 1);
  // An explicit release also sets the slot to -1, which leaves the destructor nothing to release
  // again.
  live.ReleaseSoundfont();
  EXPECT_EQ(host.ReferenceCount(slot), 0);
  EXPECT_EQ(live.soundfont_slot, -1);
}

}  // namespace
