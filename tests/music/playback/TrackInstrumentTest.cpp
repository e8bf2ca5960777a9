#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/synth/SoundfontHost.h"
#include "framework/app/PApplication.h"
#include "framework/support/FourCC.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/generators/variations/VariationList.h"
#include "music/library/instruments/Instrument.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/library/instruments/SoundfontPresets.h"
#include "music/library/instruments/SoundfontRegistry.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/ProcessorSource.h"
#include "music/playback/InstrumentAudio.h"
#include "tests/audio/AudioTestFiles.h"
#include "tests/music/composition/CompositionFixture.h"

namespace {

// An application whose looper hands every 'Alrt' text to the test.
struct AlertLog {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::string> texts;
  std::string WaitForAlert() {
    std::unique_lock<std::mutex> hold(lock);
    arrived.wait(hold, [&] { return !texts.empty(); });
    return texts.front();
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock);
    texts.clear();
  }
};

bool CatchAlert(void* data, PMessage* message) {
  auto* log = static_cast<AlertLog*>(data);
  std::lock_guard<std::mutex> hold(log->lock);
  const char* text = message->GetString("s:msg");
  log->texts.push_back(text != nullptr ? text : "");
  log->arrived.notify_all();
  return false;
}

class TrackInstrument : public testing::Test {
 protected:
  void SetUp() override {
    folder = audiotest::MakeTempFolder("trackinstrument");
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(audiotest::WriteSineSoundfont(folder + "/Sine.sf2"));
    host = std::make_unique<SoundfontHost>(0.5f, false, false, 48000);
    ASSERT_TRUE(host->IsValid());
    sf_folder = host->AddFolder(folder.c_str(), false);
    SetInstrumentSoundfontHost(host.get());
  }
  void TearDown() override {
    SetInstrumentSoundfontHost(nullptr);
    audiotest::RemoveFolder(folder);
  }
  void SoundfontPreset(Instrument& preset, const char* file) {
    preset.kind = Instrument::kKindSoundfont;
    preset.name = "Sine";
    preset.soundfont_folder = sf_folder;
    preset.file = file;
    preset.program = 0;
    preset.bank = 0;
  }
  float Peak(int32_t frames) {
    std::vector<float> mix(size_t(2 * frames), 0.0f);
    host->Render(mix.data(), frames);
    float peak = 0.0f;
    for (float v : mix) peak = std::max(peak, std::abs(v));
    return peak;
  }
  std::string folder;
  std::unique_ptr<SoundfontHost> host;
  int32_t sf_folder = -1;
};

TEST_F(TrackInstrument, SoundfontPresetPlaysOnTheTracksChannel) {
  Track track(Track::kInstrumentTrack, 1, nullptr);
  Instrument preset;
  SoundfontPreset(preset, "Sine.sf2");
  EXPECT_TRUE(track.SetInstrument(&preset, 5));
  EXPECT_EQ(track.GetMidiChannel(), 5);
  const Instrument& live = track.GetInstrument();
  ASSERT_EQ(live.kind, Instrument::kKindSoundfont);
  ASSERT_GE(live.soundfont_slot, 0);
  EXPECT_EQ(host->ReferenceCount(live.soundfont_slot), 1);
  EXPECT_EQ(*live.channel, 5);
  // The program reached channel 5 of the synthesiser: a key sounds there.
  ASSERT_EQ(host->NoteOn(5, 60, 127), kOk);
  EXPECT_GT(Peak(4800), 0.01f);
  host->NoteOff(5, 60);
  // The track's gain is its channel's gain in the synthesiser, nobody else's.
  track.SetGain(0.25f);
  EXPECT_FLOAT_EQ(track.GetGain(), 0.25f);
  EXPECT_FLOAT_EQ(host->OutputGain(5), 0.25f);
  EXPECT_FLOAT_EQ(host->OutputGain(4), 1.0f);
  // A MIDI instrument's gain stays with the track.
  Track midi(Track::kInstrumentTrack, 2, nullptr);
  Instrument gm;
  InstrumentDatabase::MakeGeneralMidiInstrument(0, &gm);
  midi.SetInstrument(&gm, 4);
  midi.SetGain(3.0f);
  EXPECT_FLOAT_EQ(host->OutputGain(4), 1.0f);
}

// The gain reaches the synthesiser whenever the track plays a SoundFont:
// set before the preset is bound, and on the channel the track moves to,
// which also takes the track's program. Folder tracks push nothing.
TEST_F(TrackInstrument, GainAndProgramFollowTheBindingAndTheChannel) {
  // Program 19 only: a channel that was not given it stays silent.
  ASSERT_TRUE(audiotest::WriteSineSoundfont(folder + "/Organ.sf2", {{"Organ", 0, 19}}));
  Instrument preset;
  SoundfontPreset(preset, "Organ.sf2");
  preset.program = 19;
  struct Case {
    int32_t kind;
    int32_t channel, moved_to;
    float gain;
    bool pushed;
  };
  const Case cases[] = {
      {Track::kInstrumentTrack, 5, 7, 0.25f, true},
      {Track::kDrumTrack, 2, 3, 0.5f, true},
      {Track::kFolderTrack, 8, 9, 0.25f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Track track(c.kind, 1, nullptr);
    track.SetGain(c.gain);  // a MIDI instrument yet: kept by the track
    EXPECT_FLOAT_EQ(host->OutputGain(c.channel), 1.0f);
    ASSERT_TRUE(track.SetInstrument(&preset, c.channel));
    EXPECT_FLOAT_EQ(host->OutputGain(c.channel), c.pushed ? c.gain : 1.0f);
    track.SetMidiChannel(c.moved_to);
    EXPECT_FLOAT_EQ(host->OutputGain(c.moved_to), c.pushed ? c.gain : 1.0f);
    // Without the program the synthesiser may refuse the key outright.
    const status_t on = host->NoteOn(c.moved_to, 60, 127);
    const float peak = Peak(4800);
    host->NoteOff(c.moved_to, 60);
    Peak(48000);  // released
    if (c.pushed) {
      EXPECT_EQ(on, kOk);
      EXPECT_GT(peak, 0.01f);
    } else {
      EXPECT_LT(peak, 0.001f);
    }
    // What this case left on the channels is not the next case's.
    for (int32_t channel : {c.channel, c.moved_to}) host->SetOutputGain(channel, 1.0f);
  }
  // A track added to a composition is on its own channel before it takes
  // its preset: the track on channel 0 keeps its gain there.
  Composition song;
  Track* first = song.AddInstrumentTrack(nullptr, false);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->SetInstrument(&preset, 0));
  first->SetGain(0.25f);
  Track* second = song.AddInstrumentTrack(&preset, false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetMidiChannel(), 1);
  EXPECT_FLOAT_EQ(host->OutputGain(0), 0.25f);
}

// Reloading loads the preset's SoundFont and chooses its bank and program
// on the track's channel, at the track's gain; a track without a name takes
// the instrument's, a named one keeps its own.
TEST_F(TrackInstrument, ReloadLoadsThePresetsSoundfontBankAndProgram) {
  // Bank 2, program 19 only: a channel not given both stays silent.
  ASSERT_TRUE(audiotest::WriteSineSoundfont(folder + "/Organ.sf2", {{"Organ", 2, 19}}));
  Instrument preset;
  SoundfontPreset(preset, "Organ.sf2");
  preset.name = "Organ";
  preset.bank = 2;
  preset.program = 19;
  struct Case {
    const char* name;
    const char* shown;
  };
  const Case cases[] = {{"", "Organ"}, {"Bass line", "Bass line"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Track track(Track::kInstrumentTrack, 1, nullptr);
    track.SetName(c.name);
    track.SetMidiChannel(6);
    track.SetGain(0.5f);
    track.ReloadInstrument(&preset);
    const Instrument& live = track.GetInstrument();
    ASSERT_GE(live.soundfont_slot, 0);
    EXPECT_EQ(host->ReferenceCount(live.soundfont_slot), 1);
    EXPECT_EQ(*live.channel, 6);
    EXPECT_STREQ(track.GetName().Text(), c.shown);
    EXPECT_FLOAT_EQ(host->OutputGain(6), 0.5f);
    ASSERT_EQ(host->NoteOn(6, 60, 127), kOk);
    EXPECT_GT(Peak(4800), 0.01f);
    host->NoteOff(6, 60);
    Peak(48000);  // released
    host->SetOutputGain(6, 1.0f);
  }
}

TEST_F(TrackInstrument, PresetThatCannotLoadFallsBackAndTellsTheApplication) {
  PApplication app(false);
  AlertLog log;
  app.AddFilter(FrameworkTag("Alrt"), &CatchAlert, &log);
  app.Run();
  struct Case {
    int32_t kind;
    const char* file;
  };
  const Case cases[] = {{Instrument::kKindSoundfont, "Missing.sf2"},
                        {Instrument::kKindVsti, ""},
                        {Instrument::kKindVst3, ""}};
  for (const Case& c : cases) {
    log.Clear();
    Track track(Track::kInstrumentTrack, 1, nullptr);
    Instrument preset;
    SoundfontPreset(preset, c.file);
    preset.kind = c.kind;
    preset.name = "Broken";
    EXPECT_FALSE(track.SetInstrument(&preset, 3)) << c.kind;
    const std::string text = log.WaitForAlert();
    EXPECT_EQ(text.rfind("Plug-in could not be loaded\n", 0), 0u) << text;
    // The track plays the default preset (a General MIDI program here).
    EXPECT_EQ(track.GetInstrument().kind, Instrument::kKindMidi) << c.kind;
    EXPECT_EQ(track.GetMidiChannel(), 3);
    EXPECT_EQ(*track.GetInstrument().channel, 3);
  }
  app.Quit();
}

// A composition read back in a new run whose stored preset's SoundFont is
// gone from its folder: the application is told, as when the preset is
// chosen, and the track plays the default preset instead of nothing.
TEST_F(TrackInstrument, StoredPresetThatCannotLoadFallsBackAndTellsTheApplication) {
  PApplication app(false);
  AlertLog log;
  app.AddFilter(FrameworkTag("Alrt"), &CatchAlert, &log);
  app.Run();
  const std::string lead = folder + "/Lead.sf2";
  ASSERT_TRUE(audiotest::WriteSineSoundfont(lead, {{"Lead", 1, 5}}));
  std::vector<::SoundfontPreset> presets;
  ASSERT_EQ(ReadSoundfontPresetsFromFile(lead.c_str(), &presets), kOk);
  InstrumentDatabase database(folder.c_str());
  struct Restore {
    InstrumentDatabase* previous = GlobalInstrumentDatabase;
    ~Restore() {
      SetVariationSource(nullptr);
      GlobalInstrumentDatabase = previous;
    }
  } restore;
  GlobalInstrumentDatabase = &database;
  DescribeRegistry variations;
  RegisterVariations(&variations);
  SetVariationSource(&variations);
  database.LoadText(BuildInstrumentText(lead.c_str(), presets, true).Text(),
                    (lead + "." + InstrumentDatabase::kInstrumentExtension).c_str(), 0);
  Instrument* lead_preset = database.FindPreset(nullptr, "Lead");
  ASSERT_NE(lead_preset, nullptr);
  ASSERT_EQ(lead_preset->kind, Instrument::kKindSoundfont);
  const std::string saved = folder + "/Lead.mvCOMP";
  {
    Composition song;
    Track* track = song.AddInstrumentTrack(lead_preset, false);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(song.Save(saved.c_str()), kOk);
  }
  // A new run: a synthesiser that has loaded nothing, and the file gone.
  const int32_t lead_folder = lead_preset->soundfont_folder;
  SetInstrumentSoundfontHost(nullptr);
  host = std::make_unique<SoundfontHost>(0.5f, false, false, 48000);
  ASSERT_TRUE(host->IsValid());
  ASSERT_EQ(host->AddFolder(folder.c_str(), false), lead_folder);
  SetInstrumentSoundfontHost(host.get());
  ASSERT_EQ(std::remove(lead.c_str()), 0);
  log.Clear();

  Composition back;
  ASSERT_EQ(back.Load(saved.c_str()), kOk);
  ASSERT_EQ(back.CountTracks(), 1);
  const Track& track = *back.TrackAt(0);
  // The default here is the failed preset itself: a General MIDI program.
  ASSERT_EQ(track.GetInstrument().kind, Instrument::kKindMidi);
  EXPECT_EQ(*track.GetInstrument().channel, track.GetMidiChannel());
  const std::string text = log.WaitForAlert();
  EXPECT_EQ(text.rfind("Plug-in could not be loaded\n", 0), 0u) << text;
  EXPECT_NE(text.find("Lead.sf2"), std::string::npos) << text;

  app.Quit();
}

TEST_F(TrackInstrument, PendingChannelIsChosenForThePreset) {
  // A percussion MIDI preset outside any set goes to channel 9.
  Track drums(Track::kInstrumentTrack, 1, nullptr);
  Instrument percussion;
  percussion.kind = Instrument::kKindMidi;
  percussion.function = Instrument::kFunctionPercussion;
  percussion.program = 0;
  drums.SetChannelPending(true);
  EXPECT_TRUE(drums.SetInstrument(&percussion, -1));
  EXPECT_EQ(drums.GetMidiChannel(), 9);
  EXPECT_FALSE(drums.IsChannelPending());
  // Not pending: the channel stays.
  drums.SetMidiChannel(4);
  EXPECT_TRUE(drums.SetInstrument(&percussion, -1));
  EXPECT_EQ(drums.GetMidiChannel(), 4);

  // Others take the composition's first free channel for their kind.
  Composition composition;
  Instrument piano;
  piano.kind = Instrument::kKindMidi;
  piano.program = 0;
  Track* first = composition.AddInstrumentTrack(&piano, false);
  ASSERT_NE(first, nullptr);
  Track pending(Track::kInstrumentTrack, 50, &composition);
  pending.SetChannelPending(true);
  EXPECT_TRUE(pending.SetInstrument(&piano, -1));
  EXPECT_EQ(pending.GetMidiChannel(), composition.FreeMidiChannel(Instrument::kKindMidi, &pending));
  EXPECT_NE(pending.GetMidiChannel(), first->GetMidiChannel());
}

Track* gRoutedTrack = nullptr;
Instrument* gRoutedInstrument = nullptr;
int gRoutes = 0;
void RecordRoute(Track* track, Instrument* instrument, void* reserved) {
  EXPECT_EQ(reserved, nullptr);
  gRoutedTrack = track;
  gRoutedInstrument = instrument;
  gRoutes++;
}

TEST(TrackState, InputRoutingSelectedPhrasesAndRenderedState) {
  // What an earlier run of this test recorded does not count.
  gRoutedTrack = nullptr;
  gRoutedInstrument = nullptr;
  gRoutes = 0;
  Track track(Track::kInstrumentTrack, 1, nullptr);
  // Without a route arming only stores.
  track.SetInputArmed(true);
  EXPECT_TRUE(track.IsInputArmed());
  Track::SetMidiInputRoute(RecordRoute);
  track.SetInputArmed(true);
  EXPECT_EQ(gRoutedTrack, &track);
  EXPECT_EQ(gRoutedInstrument, &track.GetInstrument());
  track.SetInputArmed(false);
  EXPECT_FALSE(track.IsInputArmed());
  EXPECT_EQ(gRoutedTrack, nullptr);
  EXPECT_EQ(gRoutedInstrument, nullptr);
  EXPECT_EQ(gRoutes, 2);
  Track::SetMidiInputRoute(nullptr);

  EXPECT_EQ(track.EventsRendered(), 0);
  track.SetEventsRendered(1);
  EXPECT_EQ(track.EventsRendered(), 1);

  EXPECT_FALSE(track.IsMarked());
  track.SetMarked(true);
  EXPECT_TRUE(track.IsMarked());
}

TEST(TrackState, SelectedPhrasesInTrackOrder) {
  Composition c;
  c.GetRootNode()->time_signature = TimeSignature{4, 4};
  tree::OneLine(c, {4 * 1024});
  c.UpdateLayout();
  Track* t = c.AddInstrumentTrack(nullptr, false);
  ASSERT_NE(t, nullptr);
  std::vector<PhraseInstance*> placed;
  // Placed out of order; the list sorts them by position.
  for (int32_t pos : {2048, 0, 1024, 3072}) {
    auto* p = new PhraseInstance;
    p->SetLength(1024);
    p->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 128, 60, 100));
    p->selected = pos == 1024 || pos == 3072 || pos == 0 ? 1 : 0;
    ASSERT_TRUE(t->PreparePhrase(p, pos));
  }
  std::vector<PhraseInstance*> selected;
  t->SelectedPhrases(selected);
  ASSERT_EQ(selected.size(), 3u);
  EXPECT_EQ(selected[0]->GetPos(), 0);
  EXPECT_EQ(selected[1]->GetPos(), 1024);
  EXPECT_EQ(selected[2]->GetPos(), 3072);
}

}  // namespace
