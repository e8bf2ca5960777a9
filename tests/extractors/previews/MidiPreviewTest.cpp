#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioTestFiles.h"
#include "audio/engine/PlaybackEngine.h"
#include "audio/midi/RTSequencer.h"
#include "audio/synth/SoundfontHost.h"
#include "extractors/midi/MidiExtractors.h"
#include "extractors/previews/AudioFilePlayer.h"
#include "extractors/previews/UIMidiPreview.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/TextTemplate.h"
#include "framework/app/PClock.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PStyledText.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/composition/midifile/MidiImportComposition.h"
#include "music/library/instruments/Instrument.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/library/instruments/SoundfontPresets.h"
#include "music/library/instruments/SoundfontRegistry.h"
#include "music/midifile/MidiFileImport.h"
#include "music/playback/CompositionPlayer.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/extractors/audio/AudioFileSupport.h"
#include "tests/framework/app/JoinOnExit.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"

namespace {

constexpr const char* kGmSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct SmfNote {
  int32_t start, length, key;
};
struct SmfTrack {
  std::string name;
  int32_t channel;
  int32_t program;
  std::vector<SmfNote> notes;
};

void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t bytes[5];
  int n = 0;
  do {
    bytes[n++] = uint8_t(v & 0x7f);
    v >>= 7;
  } while (v);
  while (n--) out.push_back(uint8_t(bytes[n] | (n ? 0x80 : 0)));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// A format 1 file at 480 ticks a quarter, 120 bpm, 4/4: a tempo track, then
// one track per entry (name, program change, notes).
std::vector<uint8_t> MakeSmf(const std::vector<SmfTrack>& tracks) {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  out.push_back(0);
  out.push_back(uint8_t(tracks.size() + 1));
  out.push_back(480 >> 8);
  out.push_back(480 & 0xff);
  auto chunk = [&](const std::vector<uint8_t>& body) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutU32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  };
  chunk({0, 0xff, 0x51, 3, 0x07, 0xa1, 0x20, 0, 0xff, 0x58, 4, 4, 2, 24, 8, 0, 0xff, 0x2f, 0});
  for (const SmfTrack& t : tracks) {
    std::vector<uint8_t> body;
    if (!t.name.empty()) {
      body.insert(body.end(), {0, 0xff, 0x03, uint8_t(t.name.size())});
      body.insert(body.end(), t.name.begin(), t.name.end());
    }
    body.insert(body.end(), {0, uint8_t(0xc0 | t.channel), uint8_t(t.program)});
    struct Event {
      int32_t tick;
      bool on;
      int32_t key;
    };
    std::vector<Event> events;
    for (const SmfNote& n : t.notes) {
      events.push_back({n.start, true, n.key});
      events.push_back({n.start + n.length, false, n.key});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      return a.tick < b.tick || (a.tick == b.tick && !a.on && b.on);
    });
    int32_t at = 0;
    for (const Event& e : events) {
      PutVarLen(body, uint32_t(e.tick - at));
      at = e.tick;
      body.insert(body.end(), {uint8_t((e.on ? 0x90 : 0x80) | t.channel), uint8_t(e.key),
                               uint8_t(e.on ? 100 : 0)});
    }
    body.insert(body.end(), {0, 0xff, 0x2f, 0});
    chunk(body);
  }
  return out;
}

// Piano on channel 1, bass on channel 2, drums on channel 10: two bars.
std::vector<SmfTrack> Band() {
  std::vector<SmfTrack> tracks = {{"Piano", 0, 0, {}}, {"Bass", 1, 33, {}}, {"Drums", 9, 0, {}}};
  for (int32_t beat = 0; beat < 8; beat++) {
    tracks[0].notes.push_back({beat * 480, 480, 60 + (beat * 2) % 12});
    tracks[0].notes.push_back({beat * 480, 480, 67 + (beat * 2) % 5});
    tracks[1].notes.push_back({beat * 480, 240, 36 + (beat % 4) * 2});
    tracks[2].notes.push_back({beat * 480, 120, beat % 2 ? 38 : 36});
    tracks[2].notes.push_back({beat * 480 + 240, 120, 42});
  }
  return tracks;
}

// A listed MIDI file whose record holds the blob the extractor made of it.
struct MidiFile {
  FileRecord record;
  FileEntry entry;
  MidiFile(const std::string& path, const char* name, const std::vector<uint8_t>& smf)
      : record(nullptr, path.c_str()) {
    audio_test::WriteAll(path, smf);
    entry = FileEntry{};
    entry.SetName(name);
    entry.record = &record;
    void* blob = nullptr;
    int32_t size = 0;
    EXPECT_EQ(ExtractMidiContent(path.c_str(), &blob, &size, nullptr), 0);
    record.SetBlobTag("Content", 0, blob, size);
    std::free(blob);
  }
};

void RegisterTrackRoles() {
  static const uint32_t kColours[16] = {0xFF00E5FF, 0xFFFF6B3D, 0xFF7CFC00, 0xFFFFD700,
                                        0xFFDA70D6, 0xFF40E0D0, 0xFFFF69B4, 0xFFADFF2F,
                                        0xFF87CEFA, 0xFFFFA500, 0xFFBA55D3, 0xFF98FB98,
                                        0xFFF08080, 0xFF20B2AA, 0xFFDDA0DD, 0xFFF0E68C};
  ColorManager* colours = ColorManager::Instance();
  ASSERT_NE(colours, nullptr);
  for (uint32_t c = 0; c < 16; c++)
    colours->SetRoleName(MidiTrackRole(c), kColours[c],
                         FormatString("MIDI Track %u notes", c + 1).Text());
}

UIMidiPreview* MakePreview(MidiFile& file) {
  auto* view = dynamic_cast<UIMidiPreview*>(MakeContentPreview(&file.entry));
  EXPECT_NE(view, nullptr);
  if (view) view->detect_drag = [] { return false; };
  return view;
}

// The application's side: an engine rendering blocks offline through its
// own synthesiser, the global instrument database, and the hooks.
struct MidiAudio {
  audio_test::TempFolder temp;
  SoundfontHost synth{0.3f, false, false, 48000};
  PlaybackEngine engine;
  std::unique_ptr<InstrumentDatabase> database;
  InstrumentDatabase* previous_database = nullptr;
  std::string soundfont;
  std::vector<int32_t> notes_off;  // channels cut at once
  int32_t loads = 0;
  int64_t position = 0;

  // Without `record_notes_off` the preview cuts channels on the engine's
  // synthesiser itself.
  explicit MidiAudio(std::string sf2 = kGmSoundfont, bool record_notes_off = true)
      : soundfont(std::move(sf2)) {
    engine.SetSoundfontHost(&synth);
    engine.Sequencer()->SetSlaved(true);
    database = std::make_unique<InstrumentDatabase>(temp.File("Instruments").c_str());
    previous_database = GlobalInstrumentDatabase;
    GlobalInstrumentDatabase = database.get();
    MidiPreviewHooks hooks;
    hooks.engine = [this] { return &engine; };
    hooks.load_soundfont = [this] { return Load(); };
    hooks.soundfont_path = [this] { return PString(soundfont.c_str()); };
    hooks.temporary_folder = [this] { return PString(temp.File("").c_str()); };
    if (record_notes_off)
      hooks.channel_notes_off = [this](int32_t channel) {
        notes_off.push_back(channel);
        synth.ControlChange(channel, CompositionPlayer::kAllNotesOff, 0);
      };
    SetMidiPreviewHooks(std::move(hooks));
  }
  ~MidiAudio() {
    SetMidiPreviewHooks({});
    engine.DeleteAllPlayers();
    GlobalInstrumentDatabase = previous_database;
  }
  // As the application loads the settings' SoundFont.
  status_t Load() {
    loads++;
    if (soundfont.empty() || synth.LoadSoundfont(soundfont.c_str()) < 0) return -1;
    std::vector<SoundfontPreset> presets;
    ReadSoundfontPresetsFromFile(soundfont.c_str(), &presets);
    const PString text = BuildInstrumentText(soundfont.c_str(), presets, true);
    database->MakeEmpty();
    database->LoadText(text.Text(),
                       (soundfont + "." + InstrumentDatabase::kInstrumentExtension).c_str(), 0);
    return database->CountRecords() > 0 ? kOk : kGmSoundfontNoPresets;
  }
  // RMS of `blocks` blocks of 512 frames.
  double Render(int32_t blocks) {
    double sum = 0;
    for (int32_t b = 0; b < blocks; b++) {
      engine.RenderBlock(nullptr, position, 512);
      position += 512;
      const float* mix = engine.MixBuffer();
      for (int32_t i = 0; i < 1024; i++) sum += double(mix[i]) * mix[i];
    }
    return std::sqrt(sum / (1024.0 * blocks));
  }
  CompositionPlayer* Player(UIMidiPreview* preview) {
    return static_cast<CompositionPlayer*>(engine.FindPlayer(preview));
  }
};

class MidiPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    StartControlFonts();
    SetPreviewEngineHooks({});
  }
};

TEST_F(MidiPreview, TrackFileNamesStayPlainNamesInTheFolder) {
  struct Case {
    const char* file;
    const char* track;
    const char* name;
  } cases[] = {
      {"Song.MID", "Bass", "Song-Bass.mid"},       {"Song.mid", "Bass", "Song-Bass.mid"},
      {"tune.mid2", "Bass", "tune.mid2-Bass.mid"}, {"Song.mid", "", "Song-Track.mid"},
      {"Song.mid", nullptr, "Song-Track.mid"},     {".mid", "Lead", "-Lead.mid"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(MidiTrackFileName(c.file, c.track).Text(), c.name) << c.file;
  for (const char* hostile : {"../x", "../../etc/passwd", "a/../../b", "..", "x\\..\\y"}) {
    const std::string name = MidiTrackFileName("Song.mid", hostile).Text();
    EXPECT_EQ(name.find('/'), std::string::npos) << hostile;
    EXPECT_EQ(name.find(".."), std::string::npos) << hostile;
    EXPECT_EQ(name.rfind("Song-", 0), 0u) << name;
  }
}

// The signature view: the piano roll filling the cell, PLAY and LOOP in the
// corner and one button per track numbered by its channel.
TEST_F(MidiPreview, ShowsThePianoRollWithItsButtons) {
  ControlKit kit(480, 140);
  RegisterTrackRoles();
  MidiAudio audio;
  MidiFile file(audio.temp.File("Song.mid"), "Song.mid", MakeSmf(Band()));
  UIMidiPreview* preview = kit.Add(MakePreview(file), PRect(0, 0, 480, 120));
  ASSERT_NE(preview, nullptr);
  ASSERT_NE(preview->Editor(), nullptr);
  kit.Render();
  kit.SavePng("midi_preview");

  EXPECT_EQ(preview->Editor()->Frame(), preview->Frame());
  ASSERT_EQ(preview->CountTrackButtons(), 3);
  const char* labels[] = {"[b]1[/b]", "[b]2[/b]", "[b]10[/b]"};
  const PRect play = preview->PlayButton()->Frame(), loop = preview->LoopButton()->Frame();
  EXPECT_EQ(play.left, 1);
  EXPECT_EQ(play.top, 1);
  EXPECT_EQ(loop.left, play.right);
  for (int32_t i = 0; i < 3; i++) {
    UIButton* b = preview->TrackButton(i);
    EXPECT_STREQ(b->Label(), labels[i]);
    EXPECT_EQ(b->Value(), 1);
    EXPECT_FLOAT_EQ(b->Frame().left, play.left + (2 + i) * play.Width());
    EXPECT_EQ(b->Parent(), preview->Editor());
  }
  EXPECT_NE(std::string(preview->TrackButton(1)->HelpText()).find("[m]Bass[/m] (ch 2)"),
            std::string::npos);
  // Track colours from the channel roles; notes of the piano drawn in it.
  Composition* song = preview->GetComposition();
  EXPECT_EQ(uint32_t(song->TrackAt(2)->GetColor()), ResolveColorWord(0x190000));
  int32_t piano = 0;
  const uint32_t piano_colour = uint32_t(song->TrackAt(0)->GetColor()) & 0xffffff;
  for (int32_t y = 20; y < 120; y++)
    for (int32_t x = 0; x < 480; x++)
      piano += bool(PixelNear(kit.Pixel(x, y) | 0xff000000, piano_colour | 0xff000000, 48));
  EXPECT_GT(piano, 50);
}

TEST_F(MidiPreview, ARefusedRecordShowsAnEmptyCell) {
  ControlKit kit(200, 60);
  MidiAudio audio;
  MidiFile file(audio.temp.File("a.mid"), "a.mid", MakeSmf(Band()));
  BlobBytes blob = TakeContentBlob(&file.record);
  std::vector<uint8_t> broken(*blob);
  broken[broken.size() / 2] ^= 0xff;
  broken.resize(broken.size() - 3);
  file.record.SetBlobTag("Content", 0, broken.data(), int32_t(broken.size()));
  UIMidiPreview* preview = kit.Add(MakePreview(file), PRect(0, 0, 200, 40));
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->Editor(), nullptr);
  kit.Render();
  kit.Click(PPoint(100, 20));  // nothing to play
  EXPECT_EQ(audio.engine.CountPlayers(), 0);
}

// Channel 10 takes the set's drum kit; a program the set lacks its first
// preset; a set that is not listed is an error.
TEST_F(MidiPreview, GeneralMidiInstrumentsComeFromTheSoundfontsSet) {
  audio_test::TempFolder temp;
  const std::string sf2 = temp.File("small.sf2");
  ASSERT_TRUE(
      audiotest::WriteSineSoundfont(sf2, {{"Organ", 0, 19}, {"Piano", 0, 0}, {"Kit", 128, 0}}));
  MidiAudio audio(sf2);
  ASSERT_EQ(audio.Load(), kOk);
  MidiFile file(temp.File("Song.mid"), "Song.mid", MakeSmf(Band()));
  MidiFileImport import;
  BlobBytes blob = TakeContentBlob(&file.record);
  ASSERT_EQ(ReadMidiBlob(blob->data(), blob->size(), &import), 0);
  std::unique_ptr<Composition> song(ToComposition(import, false));
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(AssignGmInstruments(song.get(), temp.File("other.sf2").c_str()), -1);
  ASSERT_EQ(AssignGmInstruments(song.get(), sf2.c_str()), 0);
  EXPECT_STREQ(song->TrackAt(0)->GetInstrument().name.Text(), "Piano");
  // No program 33: the set's first preset.
  Instrument* first = audio.database->PresetOfSet("small.sf2", 0);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(song->TrackAt(1)->GetInstrument().name.Text(), first->name.Text());
  EXPECT_STREQ(song->TrackAt(2)->GetInstrument().name.Text(), "Kit");
  EXPECT_EQ(song->TrackAt(2)->GetMidiChannel(), 9);
  EXPECT_STREQ(song->TrackAt(1)->GetName().Text(), "Bass");  // names kept
}

TEST_F(MidiPreview, WithoutASoundfontNothingPlaysAndTheWindowSaysWhy) {
  ControlKit kit(300, 80);
  MidiAudio audio("");
  MidiFile file(audio.temp.File("a.mid"), "a.mid", MakeSmf(Band()));
  UIMidiPreview* preview = kit.Add(MakePreview(file), PRect(0, 0, 300, 60));
  kit.Render();
  // The engine is off: started at the press, with a notice at the click.
  bool running = false;
  int32_t starts = 0;
  SetPreviewEngineHooks({[&] { return running; },
                         [&] {
                           starts++;
                           running = true;
                         }});
  const int32_t layers = kit.window.CountLayers();
  const PRect play = preview->PlayButton()->Frame();
  kit.Click(PPoint(play.left + 2, play.top + 2));
  SetPreviewEngineHooks({});
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(audio.loads, 1);
  EXPECT_EQ(audio.engine.CountPlayers(), 0);
  EXPECT_EQ(kit.window.CountLayers(), layers + 2);  // the notice and the error
  EXPECT_STREQ(preview->LastError().Text(),
               "GM soundfont not available!\nPlease set a valid GM soundfont in the settings.");
  EXPECT_EQ(preview->PlayButton()->Value(), 1);  // stays on until clicked again
}

// PLAY sounds through the SoundFont; muting while playing cuts the channel
// at once; solo and unmute-all; LOOP repeats; the end turns PLAY off
// through the window; detaching silences and removes the player.
TEST_F(MidiPreview, PlaysMutesSolosLoopsAndLeaves) {
  ASSERT_TRUE(std::filesystem::exists(kGmSoundfont)) << "scripts/packages.txt: timgm6mb-soundfont";
  ControlKit kit(480, 140);
  RegisterTrackRoles();
  MidiAudio audio;
  MidiFile file(audio.temp.File("Song.mid"), "Song.mid", MakeSmf(Band()));
  UIMidiPreview* preview = kit.Add(MakePreview(file), PRect(0, 0, 480, 120));
  kit.Render();
  EXPECT_LT(audio.Render(4), 1e-6);
  const PRect play = preview->PlayButton()->Frame();
  kit.Click(PPoint(play.left + 2, play.top + 2));
  ASSERT_TRUE(preview->IsPlaying());
  CompositionPlayer* player = audio.Player(preview);
  ASSERT_NE(player, nullptr);
  Composition* song = preview->GetComposition();
  EXPECT_EQ(song->TrackAt(2)->GetInstrument().bank, 128);  // the drum kit
  EXPECT_GT(audio.Render(20), 0.003)
      << audio.synth.CountQueued() << " queued, " << audio.synth.ActiveVoices() << " voices, "
      << player->WindowsRendered() << " windows " << audio.synth.QueueText().Text();

  // A plain click on the bass mutes it and cuts its channel before the next block.
  auto click_track = [&](int32_t i, int32_t buttons = 1, int32_t modifiers = 0) {
    const PRect r = preview->TrackButton(i)->Frame();
    kit.Click(PPoint(r.left + 2, r.top + 2), buttons, 1, modifiers);
  };
  click_track(1);
  EXPECT_EQ(preview->TrackButton(1)->Value(), 0);
  EXPECT_TRUE(song->TrackAt(1)->IsSilenced());
  EXPECT_EQ(song->TrackAt(1)->GetMuteState(), UIMidiPreview::kMuteStateMuted);
  EXPECT_EQ(audio.notes_off, std::vector<int32_t>({1}));
  click_track(1);
  EXPECT_FALSE(song->TrackAt(1)->IsSilenced());
  EXPECT_EQ(audio.notes_off.size(), 1u);  // unmuting cuts nothing

  // Ctrl-click solos the drums: the others fall silent at once.
  audio.notes_off.clear();
  click_track(2, 1, UIMidiPreview::kCtrlModifier);
  EXPECT_EQ(audio.notes_off, std::vector<int32_t>({0, 1}));
  for (int32_t i = 0; i < 3; i++) {
    EXPECT_EQ(preview->TrackButton(i)->Value(), i == 2 ? 1 : 0) << i;
    EXPECT_EQ(song->TrackAt(i)->IsSilenced(), i != 2) << i;
  }
  // Ctrl-right click: every track again.
  click_track(0, 2, UIMidiPreview::kCtrlModifier);
  for (int32_t i = 0; i < 3; i++) {
    EXPECT_EQ(preview->TrackButton(i)->Value(), 1) << i;
    EXPECT_FALSE(song->TrackAt(i)->IsSilenced()) << i;
    EXPECT_EQ(song->TrackAt(i)->GetMuteState(), 0) << i;
  }

  // LOOP while playing: the song (two bars, 4 s at 120 bpm) repeats.
  const PRect loop = preview->LoopButton()->Frame();
  kit.Click(PPoint(loop.left + 2, loop.top + 2));
  EXPECT_TRUE(player->Loops());
  audio.Render(500);  // past two ends
  EXPECT_TRUE(preview->IsPlaying());
  EXPECT_GT(audio.Render(20), 0.003);
  kit.Click(PPoint(loop.left + 2, loop.top + 2));
  EXPECT_FALSE(player->Loops());
  // As the engine's render thread.
  std::thread render([&] { audio.Render(500); });
  render.join();
  EXPECT_FALSE(preview->IsPlaying());
  // The end reaches the button through the window's looper.
  kit.Posted();
  EXPECT_EQ(preview->PlayButton()->Value(), 0);

  // A click on the notes plays again (the same player); detaching cuts every
  // channel at once and takes the player out of the engine.
  kit.Click(PPoint(300, 80));
  EXPECT_TRUE(preview->IsPlaying());
  EXPECT_EQ(audio.Player(preview), player);
  audio.Render(4);
  audio.notes_off.clear();
  preview->Parent()->RemoveChild(preview, false);
  EXPECT_EQ(audio.notes_off, std::vector<int32_t>({0, 1, 9}));
  EXPECT_EQ(audio.engine.CountPlayers(), 0);
  kit.Posted();
  delete preview;
  audio.Render(4);
}

// A track dragged out becomes a MIDI file in the temporary folder, named
// after the file and the track, that extracts again; the button keeps its
// state.
TEST_F(MidiPreview, DraggedTracksBecomeFilesInTheTemporaryFolder) {
  ControlKit kit(480, 140);
  MidiAudio audio;
  std::vector<SmfTrack> tracks = Band();
  tracks[0].name = "../x";
  tracks[2].name = "";
  MidiFile file(audio.temp.File("Song.MID"), "Song.MID", MakeSmf(tracks));
  UIMidiPreview* preview = kit.Add(MakePreview(file), PRect(0, 0, 480, 120));
  kit.Render();
  preview->detect_drag = [] { return true; };
  const std::string folder = audio.temp.File("");
  for (int32_t i = 0; i < 3; i++) {
    const PRect r = preview->TrackButton(i)->Frame();
    kit.Click(PPoint(r.left + 2, r.top + 2));
    EXPECT_EQ(preview->TrackButton(i)->Value(), 1) << i;
  }
  for (const char* name : {"Song-Bass.mid", "Song-Track.mid"}) {
    const std::string path = folder + name;
    ASSERT_TRUE(std::filesystem::exists(path)) << name;
    void* blob = nullptr;
    int32_t size = 0;
    EXPECT_EQ(ExtractMidiContent(path.c_str(), &blob, &size, nullptr), 0) << name;
    std::free(blob);
  }
  // The hostile name stays a plain file inside the folder.
  int32_t inside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Song-", 0) == 0 && name.find("x.mid") != std::string::npos) inside++;
  }
  EXPECT_EQ(inside, 1);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder).parent_path() / "x.mid"));
}

// The window's thread mutes, solos, loops and restarts while the engine
// renders blocks on its own thread (run under the thread sanitizer).
TEST_F(MidiPreview, WindowChangesWhileBlocksRender) {
  ControlKit kit(480, 140);
  MidiAudio audio;
  MidiFile file(audio.temp.File("Song.mid"), "Song.mid", MakeSmf(Band()));
  UIMidiPreview* preview = kit.Add(MakePreview(file), PRect(0, 0, 480, 120));
  kit.Render();
  const PRect play = preview->PlayButton()->Frame();
  const PRect loop = preview->LoopButton()->Frame();
  kit.Click(PPoint(loop.left + 2, loop.top + 2));
  kit.Click(PPoint(play.left + 2, play.top + 2));
  ASSERT_TRUE(preview->IsPlaying());
  std::atomic<bool> done{false};
  std::thread render([&] {
    while (!done.load()) audio.Render(1);
  });
  JoinOnExit joined(render, [&] { done.store(true); });
  for (int32_t round = 0; round < 40; round++) {
    const PRect r = preview->TrackButton(round % 3)->Frame();
    const PPoint at(r.left + 2, r.top + 2);
    if (round % 5 == 4)
      kit.Click(at, 2, 1, UIMidiPreview::kCtrlModifier);
    else
      kit.Click(at, 1, 1, round % 4 == 3 ? UIMidiPreview::kCtrlModifier : 0);
    if (round % 10 == 9) {
      kit.Click(PPoint(300, 80));  // stop
      kit.Click(PPoint(300, 80));  // and play again
    }
  }
  preview->Parent()->RemoveChild(preview, false);
  done.store(true);
  render.join();
  EXPECT_EQ(audio.engine.CountPlayers(), 0);
  kit.Posted();  // an end posted before the detach runs on the window's thread
  delete preview;
}

// An organ holds its note until told otherwise: a preview that leaves its
// window mid-note must not leave it sounding.
TEST_F(MidiPreview, DetachingMidNoteLeavesNothingSounding) {
  ControlKit kit(480, 140);
  MidiAudio audio(kGmSoundfont, false);
  MidiFile file(audio.temp.File("organ.mid"), "organ.mid",
                MakeSmf({{"Organ", 0, 19, {{0, 4 * 1920, 60}, {0, 4 * 1920, 64}}}}));
  UIMidiPreview* preview = kit.Add(MakePreview(file), PRect(0, 0, 480, 120));
  kit.Render();
  kit.Click(PPoint(300, 80));
  ASSERT_TRUE(preview->IsPlaying());
  EXPECT_GT(audio.Render(50), 0.003);
  EXPECT_GT(audio.synth.ActiveVoices(), 0);
  preview->Parent()->RemoveChild(preview, false);
  EXPECT_EQ(audio.engine.CountPlayers(), 0);
  kit.Posted();
  delete preview;
  audio.Render(300);  // 3.2 s
  EXPECT_EQ(audio.synth.ActiveVoices(), 0);
  EXPECT_LT(audio.Render(10), 1e-5);
}

// A muted track's events are skipped, its note-off too: muting while the
// organ holds its note cuts the channel at once, and playback goes on.
TEST_F(MidiPreview, MutingMidNoteSilencesTheChannel) {
  ControlKit kit(480, 140);
  MidiAudio audio(kGmSoundfont, false);
  MidiFile file(audio.temp.File("organ.mid"), "organ.mid",
                MakeSmf({{"Organ", 0, 19, {{0, 4 * 1920, 60}, {0, 4 * 1920, 64}}}}));
  UIMidiPreview* preview = kit.Add(MakePreview(file), PRect(0, 0, 480, 120));
  kit.Render();
  kit.Click(PPoint(300, 80));
  EXPECT_GT(audio.Render(50), 0.003);
  const PRect r = preview->TrackButton(0)->Frame();
  kit.Click(PPoint(r.left + 2, r.top + 2));
  EXPECT_TRUE(preview->GetComposition()->TrackAt(0)->IsSilenced());
  audio.Render(300);
  EXPECT_TRUE(preview->IsPlaying());
  EXPECT_EQ(audio.synth.ActiveVoices(), 0);
  EXPECT_LT(audio.Render(10), 1e-5);
}

// A re-extracted file: the playing song stops and the new one shows.
TEST_F(MidiPreview, ReloadedContentReplacesTheSong) {
  ControlKit kit(480, 140);
  MidiAudio audio;
  MidiFile file(audio.temp.File("Song.mid"), "Song.mid", MakeSmf(Band()));
  UIMidiPreview* preview = kit.Add(MakePreview(file), PRect(0, 0, 480, 120));
  kit.Render();
  kit.Click(PPoint(300, 80));
  ASSERT_TRUE(preview->IsPlaying());
  ASSERT_EQ(preview->CountTrackButtons(), 3);
  MidiFile other(audio.temp.File("Solo.mid"), "Solo.mid", MakeSmf({Band()[0]}));
  BlobBytes blob = TakeContentBlob(&other.record);
  file.record.SetBlobTag("Content", 0, blob->data(), int32_t(blob->size()));
  audio.notes_off.clear();
  EXPECT_TRUE(preview->ReloadContent());
  EXPECT_EQ(audio.engine.CountPlayers(), 0);
  EXPECT_EQ(audio.notes_off.size(), 3u);
  EXPECT_FALSE(preview->IsPlaying());
  EXPECT_EQ(preview->CountTrackButtons(), 1);
  ASSERT_NE(preview->Editor(), nullptr);
  kit.Render();
  EXPECT_EQ(preview->Editor()->Frame(), preview->Frame());
  preview->detect_drag = [] { return false; };
  kit.Click(PPoint(300, 80));
  EXPECT_TRUE(preview->IsPlaying());
  EXPECT_GT(audio.Render(20), 0.003);
}

// The caption lies over the piano roll and its buttons: the whole view is the
// content. "Center Center" of a 480 x 120 view.
TEST_F(MidiPreview, CaptionOverTheWholeView) {
  ControlKit kit(480, 140);
  RegisterTrackRoles();
  MidiAudio audio;
  MidiFile file(audio.temp.File("Song.mid"), "Song.mid", MakeSmf(Band()));
  SetFileTokenFunction([](const char* token, const FileEntry& entry, const FileHeader*, bool) {
    return std::strcmp(token, "Name") == 0 ? PString(entry.name) : PString("N/A");
  });
  FileHeader header(kHeaderContent, 0, 480, nullptr, 0, kContentOverlayOn, 0);
  header.format = "{Name} {Tempo}";
  header.low = 0xff000000;
  header.high = 0xffffffff;
  header.low_real = 4;
  UIMidiPreview* preview = MakePreview(file);
  ASSERT_NE(preview, nullptr);
  preview->SetUserData(&header);
  kit.Add(preview, PRect(0, 0, 480, 120));
  kit.Render();
  kit.SavePng("midi_preview_caption");
  ASSERT_NE(preview->Caption(), nullptr);
  EXPECT_STREQ(preview->Caption()->Text(), "Song.mid N/A");
  const PRect box = preview->CaptionBox();
  EXPECT_NEAR((box.left + box.right) / 2, 240, 3);
  EXPECT_NEAR((box.top + box.bottom) / 2, 60, 3);
  int32_t white = 0, black = 0;
  for (int32_t y = int32_t(box.top); y < int32_t(box.bottom); y++)
    for (int32_t x = int32_t(box.left); x < int32_t(box.right); x++) {
      const uint32_t p = kit.Pixel(x, y) & 0xffffff;
      white += bool(PixelNear(p | 0xff000000, 0xffffffff, 40));
      black += p == 0;
    }
  EXPECT_GT(white, 20);
  EXPECT_GT(black, white) << "an opaque box under the label";
  SetFileTokenFunction(nullptr);
}

}  // namespace
