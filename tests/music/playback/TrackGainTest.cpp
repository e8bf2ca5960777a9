// A track's gain is its channel's gain in the synthesiser whenever the
// track plays a SoundFont, however the preset and the gain meet: a gain set
// before the preset is bound, a gain read back with a saved composition,
// and full level again for the next song on a channel the one before left
// quieter. Each song is a small MIDI file imported from disk and played by
// the composition player into the offline device's WAV file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/AudioRenderer.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/synth/SoundfontHost.h"
#include "framework/app/PClock.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/generators/variations/VariationList.h"
#include "music/library/instruments/Instrument.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/library/instruments/SoundfontPresets.h"
#include "music/library/instruments/SoundfontRegistry.h"
#include "music/midifile/MidiFileImport.h"
#include "music/phrases/processors/ProcessorSource.h"
#include "music/playback/CompositionPlayer.h"
#include "music/playback/InstrumentAudio.h"
#include "tests/audio/AudioTestFiles.h"

namespace trackgain {

constexpr int32_t kRate = 48000;
// Callbacks of 10 ms: the one-second note and its release.
constexpr int32_t kCallbacks = 150;
constexpr int32_t kWindow = kRate / 10;
const float kMinus6Db = float(std::pow(10.0, -6.0 / 20.0));

double Db(double a, double b) {
  return 20.0 * std::log10(a / b);
}

// The loudest RMS over windows of a tenth of a second.
double LoudestRms(const audiotest::Wav& wav) {
  double best = 0;
  const int64_t frames = int64_t(wav.samples.size()) / 2;
  for (int64_t at = 0; at + kWindow <= frames; at += kWindow)
    best = std::max(best, audiotest::Rms(wav, at, kWindow));
  return best;
}

class TrackGain : public testing::Test {
 protected:
  void SetUp() override {
    folder = audiotest::MakeTempFolder("trackgain");
    ASSERT_FALSE(folder.empty());
    sf2 = folder + "/Sine.sf2";
    midi = folder + "/tune.mid";
    ASSERT_TRUE(audiotest::WriteSineSoundfont(sf2));
    ASSERT_TRUE(audiotest::WriteOneNoteMidi(midi, 60, 100, 1.0));
    host = std::make_unique<SoundfontHost>(0.2f, false, false, kRate);
    ASSERT_TRUE(host->IsValid());
    slot = host->LoadSoundfont(sf2.c_str());
    ASSERT_GE(slot, 0);
    SetInstrumentSoundfontHost(host.get());
    database = std::make_unique<InstrumentDatabase>(folder.c_str());
    previous_database = GlobalInstrumentDatabase;
    GlobalInstrumentDatabase = database.get();
    // Stored tracks read their variation chain through the source.
    RegisterVariations(&variations);
    SetVariationSource(&variations);
  }
  void TearDown() override {
    SetVariationSource(nullptr);
    GlobalInstrumentDatabase = previous_database;
    SetInstrumentSoundfontHost(nullptr);
    audiotest::RemoveFolder(folder);
  }

  // The file on disk, imported as the preview imports it: before the
  // SoundFont's presets are listed, so its track plays a General MIDI
  // program.
  std::unique_ptr<Composition> Song() {
    database->MakeEmpty();
    preset = nullptr;
    MidiFileImport import;
    EXPECT_EQ(import.Load(midi.c_str()), kOk);
    std::unique_ptr<Composition> song(ToComposition(import, false));
    EXPECT_NE(song, nullptr);
    if (song) {
      EXPECT_EQ(song->CountTracks(), 1);
    }
    return song;
  }

  // As the preview binds at play: the SoundFont's presets listed, the
  // set's preset on every track, and its program chosen on the track's
  // channel.
  void Bind(Composition& song) {
    std::vector<SoundfontPreset> presets;
    ASSERT_EQ(ReadSoundfontPresetsFromFile(sf2.c_str(), &presets), kOk);
    const PString text = BuildInstrumentText(sf2.c_str(), presets, true);
    database->MakeEmpty();
    database->LoadText(text.Text(), (sf2 + "." + InstrumentDatabase::kInstrumentExtension).c_str(),
                       0);
    preset = database->PresetOfSetByProgram(0, "Sine.sf2");
    ASSERT_NE(preset, nullptr);
    ASSERT_EQ(preset->kind, Instrument::kKindSoundfont);
    for (int32_t t = 0; t < song.CountTracks(); t++) {
      Track* track = song.TrackAt(t);
      track->SetInstrument(preset, false);
      EXPECT_EQ(host->SelectProgram(slot, preset->program, preset->bank, track->GetMidiChannel()),
                kOk);
    }
  }

  // The song played from its start into the offline device: the loudest
  // RMS of the WAV file.
  double Play(Composition& song, const std::string& name) {
    PVirtualClock clock;
    PScopedClock scoped(&clock);
    const std::string wav_path = folder + "/" + name + ".wav";
    {
      PlaybackEngine engine;
      engine.SetSoundfontHost(host.get());
      AudioRenderer renderer;
      renderer.AttachEngine(&engine);
      engine.SetRenderer(&renderer);
      EXPECT_EQ(renderer.SetDevice("Offline", wav_path.c_str(), kRate, 10, 0, false, nullptr), kOk);
      EXPECT_EQ(renderer.Start(), kOk);
      int key = 0;
      auto* player = new CompositionPlayer(&song, false, false, true);
      engine.AddPlayer(player, &key);
      EXPECT_TRUE(engine.WithPlayer(
          &key, [](Player* p) { static_cast<CompositionPlayer*>(p)->Play(0, 0, -1, false); }));
      EXPECT_GT(renderer.PumpOffline(kCallbacks), 0);
      renderer.Stop();  // completes the file
      engine.DeleteAllPlayers();
      renderer.Shutdown();
    }
    audiotest::Wav wav;
    EXPECT_TRUE(audiotest::ReadWav(wav_path, &wav));
    EXPECT_EQ(wav.channels, 2);
    return LoudestRms(wav);
  }

  std::string folder, sf2, midi;
  std::unique_ptr<SoundfontHost> host;
  int32_t slot = -1;
  std::unique_ptr<InstrumentDatabase> database;
  InstrumentDatabase* previous_database = nullptr;
  Instrument* preset = nullptr;
  DescribeRegistry variations;
};

// In order, on one synthesiser: each song leaves its gain on channel 1 for
// the next.
TEST_F(TrackGain, TheTracksGainIsItsChannelsWhateverCameBefore) {
  std::unique_ptr<Composition> plain = Song();
  ASSERT_NE(plain, nullptr);
  Bind(*plain);
  const double full = Play(*plain, "full");
  ASSERT_GT(full, 0.005);

  struct Case {
    const char* what;
    std::function<std::unique_ptr<Composition>()> song;
    double db;
  };
  const std::string saved = folder + "/Song.mvCOMP";
  const Case cases[] = {
      {"-6 dB set before the preset is bound",
       [&] {
         std::unique_ptr<Composition> song = Song();
         EXPECT_NE(song->TrackAt(0)->GetInstrument().kind, Instrument::kKindSoundfont);
         song->TrackAt(0)->SetGain(kMinus6Db);
         Bind(*song);
         return song;
       },
       -6.0},
      {"-6 dB set after the preset is bound",
       [&] {
         std::unique_ptr<Composition> song = Song();
         Bind(*song);
         song->TrackAt(0)->SetGain(kMinus6Db);
         return song;
       },
       -6.0},
      {"a later song at its own gain of 1.0",
       [&] {
         std::unique_ptr<Composition> song = Song();
         Bind(*song);
         return song;
       },
       0.0},
      {"-6 dB read back with a saved composition",
       [&] {
         std::unique_ptr<Composition> song = Song();
         Bind(*song);
         song->TrackAt(0)->SetGain(kMinus6Db);
         EXPECT_EQ(song->Save(saved.c_str()), kOk);
         // The channel back at full level before the composition is read.
         song->TrackAt(0)->SetGain(1.0f);
         auto back = std::make_unique<Composition>();
         EXPECT_EQ(back->Load(saved.c_str()), kOk);
         EXPECT_EQ(back->CountTracks(), 1);
         EXPECT_FLOAT_EQ(back->TrackAt(0)->GetGain(), kMinus6Db);
         EXPECT_EQ(back->TrackAt(0)->GetInstrument().kind, Instrument::kKindSoundfont);
         return back;
       },
       -6.0},
      {"after it, a song at 1.0 again",
       [&] {
         std::unique_ptr<Composition> song = Song();
         Bind(*song);
         return song;
       },
       0.0},
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Composition> song = c.song();
    ASSERT_NE(song, nullptr);
    const double rms = Play(*song, "case" + std::to_string(n++));
    EXPECT_NEAR(Db(rms, full), c.db, 0.5) << rms << " against " << full;
  }
}

// A composition read from its file on a synthesiser that has loaded
// nothing yet: its track loads its preset's SoundFont and chooses the
// preset's bank and program on its channel (the SoundFont holds that preset
// alone, so a channel left at bank 0, program 0 is silent), at its gain.
TEST_F(TrackGain, ACompositionReadBackPlaysItsPresetAtItsGain) {
  const std::string lead = folder + "/Lead.sf2";
  ASSERT_TRUE(audiotest::WriteSineSoundfont(lead, {{"Lead", 1, 5}}));
  std::vector<SoundfontPreset> presets;
  ASSERT_EQ(ReadSoundfontPresetsFromFile(lead.c_str(), &presets), kOk);
  std::unique_ptr<Composition> song = Song();
  ASSERT_NE(song, nullptr);
  database->LoadText(BuildInstrumentText(lead.c_str(), presets, true).Text(),
                     (lead + "." + InstrumentDatabase::kInstrumentExtension).c_str(), 0);
  Instrument* lead_preset = database->FindPreset(nullptr, "Lead");
  ASSERT_NE(lead_preset, nullptr);
  ASSERT_EQ(lead_preset->kind, Instrument::kKindSoundfont);
  Track* track = song->TrackAt(0);
  track->SetInstrument(lead_preset, false);
  const int32_t lead_slot = host->LoadSoundfont(lead.c_str());
  ASSERT_GE(lead_slot, 0);
  ASSERT_EQ(host->SelectProgram(lead_slot, 5, 1, track->GetMidiChannel()), kOk);
  const double full = Play(*song, "lead-full");
  ASSERT_GT(full, 0.005);

  track->SetGain(kMinus6Db);
  const std::string saved = folder + "/Lead.mvCOMP";
  ASSERT_EQ(song->Save(saved.c_str()), kOk);
  song.reset();
  // A synthesiser of its own, as in a new run of the program: it knows
  // the SoundFont folders and has loaded no SoundFont.
  const int32_t lead_folder = lead_preset->soundfont_folder;
  host = std::make_unique<SoundfontHost>(0.2f, false, false, kRate);
  ASSERT_TRUE(host->IsValid());
  ASSERT_EQ(host->AddFolder(folder.c_str(), false), lead_folder);
  SetInstrumentSoundfontHost(host.get());
  auto back = std::make_unique<Composition>();
  ASSERT_EQ(back->Load(saved.c_str()), kOk);
  ASSERT_EQ(back->CountTracks(), 1);
  const Instrument& bound = back->TrackAt(0)->GetInstrument();
  EXPECT_STREQ(bound.name.Text(), "Lead");
  EXPECT_GE(bound.soundfont_slot, 0) << "the preset's SoundFont is loaded";
  EXPECT_EQ(bound.bank, 1);
  EXPECT_EQ(bound.program, 5);
  EXPECT_FLOAT_EQ(host->OutputGain(back->TrackAt(0)->GetMidiChannel()), kMinus6Db);
  const double rms = Play(*back, "lead-read-back");
  EXPECT_NEAR(Db(rms, full), -6.0, 0.5) << rms << " against " << full;
  back.reset();
}

}  // namespace trackgain
