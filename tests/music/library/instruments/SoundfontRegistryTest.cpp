/*
 * Follows SoundFont files from disk to playable instrument sets: preset names are classified by
 * keyword, preset headers are read without samples, and the registry writes an .mvINST text file
 * that InstrumentDatabase loads. RegistryFixture joins a database, a registry and a real
 * SoundfontHost over a temporary folder and collects the status messages. The registry works on
 * the database through a plain pointer, so the registry is destroyed first. Further tests cover
 * saving the known files in a PMessage, searching folders and filling the shared registry instance
 * from the host's settings.
 */
#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "audio/AudioTestFiles.h"
#include "audio/synth/SoundfontHost.h"
#include "framework/app/PMessage.h"
#include "music/library/TempFolder.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/library/instruments/InstrumentOutputs.h"
#include "music/library/instruments/SoundfontRegistry.h"
#include "music/playback/InstrumentAudio.h"

namespace {

using audiotest::SoundfontPresetSpec;

// function is a sum of bits, as in 19 = 1 + 2 + 16. The rows come in near-pairs that pin the
// precedence: the plural "Violins" gains the 2 that "Violin" lacks, "Bass Drum" counts as a drum
// before it counts as a bass, and "String Machine" is an ensemble rather than strings. "EP"
// matches as a whole word in either case, so "Deep Pad", "Stepping" and "Epic" do not become
// pianos.
TEST(ClassifyPreset, KeywordTable) {
  struct Case {
    const char* name;
    const char* category;
    int32_t function;
    int32_t chord;
  };
  const Case cases[] = {
      {"Acoustic Grand Piano", "Piano", 19, 0},
      {"Violin", "Strings", 17, 0},
      {"Violins", "Strings", 19, 0},
      {"Overdriven Guitar", "Guitar", 19, 2},
      {"Clean Guitar", "Guitar", 19, 1},
      {"Bass Drum", "Percussive", 8, 0},
      {"Fretless Bass", "Guitar", 4, 0},
      {"Tubular Bells", "Chromatic Percussion", 19, 0},
      {"French Horn", "Brass", 19, 0},
      {"English Horn", "Brass", 19, 0},
      {"EP 1", "Piano", 19, 0},
      {"Dx ep", "Piano", 19, 0},
      {"Deep Pad", "Synth Pad", 2, 0},
      {"Stepping", "", 0, 0},
      {"Epic", "", 0, 0},
      {"String Machine", "Ensemble", 2, 0},
      {"", "", 0, 0},
  };
  for (const Case& c : cases) {
    // These start values match no expected result, so an output that ClassifyPreset leaves
    // unwritten shows up, even for the empty name, where 0 and an empty category are expected.
    int32_t function = -1, chord = -1;
    PString category = "x";
    EXPECT_EQ(ClassifyPreset(c.name, &function, &category, &chord), 0);
    EXPECT_EQ(category, c.category) << c.name;
    EXPECT_EQ(function, c.function) << c.name;
    EXPECT_EQ(chord, c.chord) << c.name;
  }
}

TEST(SoundfontPresets, HeadersWithoutSamples) {
  TempFolder folder;
  const std::string path = folder.Path("a.sf2");
  // The presets are written out of order on purpose; reading sorts them by bank and then by
  // program. The last name has 19 characters, the longest that fits the format's 20-byte name
  // field with its terminator.
  ASSERT_TRUE(audiotest::WriteSineSoundfont(
      path, {{"Kit", 128, 0}, {"B", 0, 3}, {"A", 0, 1}, {"Nineteen chars long", 1, 0}}));
  std::vector<SoundfontPreset> presets;
  ASSERT_EQ(ReadSoundfontPresetsFromFile(path.c_str(), &presets), kOk);
  std::vector<std::pair<int32_t, int32_t>> order;
  for (const SoundfontPreset& p : presets) order.push_back({p.bank, p.program});
  EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {0, 3}, {1, 0}, {128, 0}}));
  EXPECT_EQ(presets[2].name, "Nineteen chars long");

  // Cut anywhere, the file is refused or read whole; never read past its end.
  std::string bytes = folder.Read("a.sf2");
  // The cuts leave nothing, the bare RIFF tag, the complete 12-byte RIFF header, half of the file,
  // and everything but the last byte.
  for (size_t cut : {size_t(0), size_t(4), size_t(12), bytes.size() / 2, bytes.size() - 1}) {
    std::vector<SoundfontPreset> part;
    EXPECT_NE(ReadSoundfontPresetsFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), cut,
                                             &part),
              kOk)
        << cut;
  }
  folder.Write("text.sf2", "RIFX not a soundfont");
  EXPECT_NE(ReadSoundfontPresetsFromFile(folder.Path("text.sf2").c_str(), &presets), kOk);
  // A folder is a bad argument, which callers can tell apart from a file that fails to parse.
  EXPECT_EQ(ReadSoundfontPresetsFromFile(folder.path.c_str(), &presets), kBadArgument);
}

// The system's General MIDI SoundFont lists as the synthesiser lists it.
TEST(SoundfontPresets, SameListAsTheSynthesiser) {
  // The SoundFont has to be installed on the machine; without it the first assertion fails, as the
  // test does not skip.
  const char* path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  std::vector<SoundfontPreset> presets;
  ASSERT_EQ(ReadSoundfontPresetsFromFile(path, &presets), kOk);
  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = new_fluid_synth(settings);
  // The last argument 0 keeps the synthesiser from reassigning its channels' presets after the
  // load.
  int id = fluid_synth_sfload(synth, path, 0);
  ASSERT_NE(id, FLUID_FAILED);
  fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(synth, id);
  std::vector<std::string> expected, got;
  fluid_sfont_iteration_start(sfont);
  while (fluid_preset_t* preset = fluid_sfont_iteration_next(sfont))
    expected.push_back(std::to_string(fluid_preset_get_banknum(preset)) + "-" +
                       std::to_string(fluid_preset_get_num(preset)) + " " +
                       fluid_preset_get_name(preset));
  // The font and its presets belong to the synthesiser, so their names were copied into strings
  // above. The settings must outlive the synthesiser and go second.
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  for (const SoundfontPreset& p : presets)
    got.push_back(std::to_string(p.bank) + "-" + std::to_string(p.program) + " " + p.name.Text());
  // Keeps two short or empty lists from passing as equal: the 128 melodic programs and at least
  // one drum kit make more than 128.
  EXPECT_GT(got.size(), 128u);
  EXPECT_EQ(got, expected);
}

struct RegistryFixture : testing::Test {
  void SetUp() override {
    SetInstrumentSoundfontHost(&host);
    // The Soundfonts folder that the tests fill sits beside this one, under the same temporary
    // root.
    CreateDirectoryPath(folder.Path("Instruments").c_str());
    database = std::make_unique<InstrumentDatabase>(folder.Path("Instruments").c_str());
    registry = std::make_unique<SoundfontRegistry>(database.get());
    // The callback captures the fixture and stores each report as "title: text"; TearDown destroys
    // the registry while the fixture still exists.
    registry->SetStatusFunction([this](const char* title, const char* text) {
      reports.push_back(std::string(title) + ": " + text);
    });
  }
  void TearDown() override {
    // The registry holds a plain pointer to the database and goes first; the host stays attached
    // until the database and its instruments are gone.
    registry.reset();
    database.reset();
    SetInstrumentSoundfontHost(nullptr);
  }
  // relative needs a folder part, since the text before its last '/' is created as directories:
  // "Soundfonts/sub/b.sf2" makes Soundfonts/sub. The five presets include a drum kit in bank 128,
  // an empty name, and a name with quotes, a semicolon and a line break, the characters that
  // matter to the text format.
  std::string WriteFixture(const std::string& relative) {
    CreateDirectoryPath(folder.Path(relative.substr(0, relative.rfind('/'))).c_str());
    std::string path = folder.Path(relative);
    EXPECT_TRUE(audiotest::WriteSineSoundfont(
        path, {{"Standard Kit", 128, 0},
               {"Acoustic Piano", 0, 0},
               {"Overdriven Guitar", 0, 29},
               {"", 0, 5},
               {"Say \"hi\";\r\nx", 0, 7}}));
    return path;
  }

  TempFolder folder;
  SoundfontHost host{1.0f, false, false, 48000};
  std::unique_ptr<InstrumentDatabase> database;
  std::unique_ptr<SoundfontRegistry> registry;
  std::vector<std::string> reports;
};

TEST_F(RegistryFixture, InstrumentFileBesideASoundfontsFolderFile) {
  std::string path = WriteFixture("Soundfonts/fixture.sf2");
  // The result is the number of presets written, here 5.
  EXPECT_EQ(registry->RegisterSoundfontFile(path.c_str()), 5);
  // Lines follow bank and program order, so the kit in bank 128 comes last although it was written
  // first. An empty name becomes "Preset #" and its program number. Double quotes turn into single
  // ones, and the carriage return and line feed into one space each, because either would break
  // the quoted value or its line. _chord is written only where it is not 0, as for the overdriven
  // guitar.
  const std::string expected =
      "#Instruments generated from Soundfont \"fixture.sf2\" programs:\r\n"
      "#format: name=<name>; kind=<MIDI|VSTI|SF2>; program=<prg>; category=<cat>; "
      "function=<fn>;\r\n"
      "name=\"Acoustic Piano\"; _file=\"" + path + "\"; kind=SF2; _program=0; _bank=0; "
      "category=\"Piano\"; function=19; \r\n"
      "name=\"Preset #5\"; _file=\"" + path + "\"; kind=SF2; _program=5; _bank=0; "
      "category=\"\"; function=0; \r\n"
      "name=\"Say 'hi';  x\"; _file=\"" + path + "\"; kind=SF2; _program=7; _bank=0; "
      "category=\"\"; function=0; \r\n"
      "name=\"Overdriven Guitar\"; _file=\"" + path + "\"; kind=SF2; _program=29; _bank=0; "
      "category=\"Guitar\"; function=19; _chord=2\r\n"
      "name=\"Standard Kit\"; _file=\"" + path + "\"; kind=SF2; _program=0; _bank=128; "
      "category=\"\"; function=0; \r\n";
  EXPECT_EQ(folder.Read("Soundfonts/fixture.sf2.mvINST"), expected);
  // A file under a Soundfonts folder keeps its instrument file beside it, and no second one goes
  // to the database's folder.
  EXPECT_FALSE(folder.Exists("Instruments/fixture.sf2.mvINST"));
  ASSERT_EQ(registry->CountFiles(), 1);
  EXPECT_STREQ(registry->NameAt(0), "fixture.sf2");
  EXPECT_EQ(std::string(registry->InfoAt(0)), "5 presets in " + path);
  EXPECT_EQ(reports, (std::vector<std::string>{"Generating SF2 Presets: fixture.sf2",
                                                "Generating SF2 Presets: Done."}));

  // The file loads as a set whose presets the database finds again.
  ASSERT_TRUE(database->LoadSoundfontInstruments(path.c_str(), false));
  Instrument* kit = database->PercussionPresetOfSet("fixture.sf2");
  ASSERT_NE(kit, nullptr);
  EXPECT_EQ(kit->name, "Standard Kit");
  // The generated line holds the full path, but the loaded preset keeps the bare file name.
  EXPECT_EQ(kit->file, "fixture.sf2");
  EXPECT_EQ(database->CountPresetsOfSet("fixture.sf2"), 5);
  Instrument* said = database->FindPreset("fixture.sf2", "Say 'hi';  x");
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(said->program, 7);
  // The semicolon inside the quoted name must not split it; otherwise the rest of the name would
  // turn up as a tag.
  EXPECT_FALSE(said->record->taglist->HasTag("x\""));
  EXPECT_FALSE(said->record->taglist->HasTag("x"));

  // Known: nothing more is written.
  unlink(folder.Path("Soundfonts/fixture.sf2.mvINST").c_str());
  // The deleted instrument file stays deleted, which shows that a known path returns 0 before
  // anything is generated.
  EXPECT_EQ(registry->RegisterSoundfontFile(path.c_str()), 0);
  EXPECT_FALSE(folder.Exists("Soundfonts/fixture.sf2.mvINST"));
}

TEST_F(RegistryFixture, ElsewhereIntoTheInstrumentFolderAndReplacedByName) {
  std::string first = WriteFixture("a/fixture.sf2");
  std::string second = WriteFixture("b/fixture.sf2");
  EXPECT_EQ(registry->RegisterSoundfontFile(first.c_str()), 5);
  EXPECT_TRUE(folder.Exists("Instruments/fixture.sf2.mvINST"));
  EXPECT_FALSE(folder.Exists("a/fixture.sf2.mvINST"));
  // Another path with the same file name takes over the existing entry instead of adding a second.
  EXPECT_EQ(registry->RegisterSoundfontFile(second.c_str()), 5);
  ASSERT_EQ(registry->CountFiles(), 1);
  EXPECT_EQ(std::string(registry->PathAt(0)), second);
  // This path differs from the registered one in letter case alone, and still removes it.
  registry->UnregisterSoundfontFile(folder.Path("B/FIXTURE.sf2").c_str());
  EXPECT_EQ(registry->CountFiles(), 0);
}

TEST_F(RegistryFixture, RefusedAndUnloadableFilesChangeNothing) {
  std::string good = WriteFixture("Soundfonts/good.sf2");
  ASSERT_EQ(registry->RegisterSoundfontFile(good.c_str()), 5);
  // Carries the RIFF and sfbk marks but no preset data, so reading its presets fails: the result
  // is 0 with a "Load error." report, not kBadArgument.
  folder.Write("Soundfonts/broken.sf2", "RIFF....sfbk");
  reports.clear();
  EXPECT_EQ(registry->RegisterSoundfontFile(folder.Path("Soundfonts/broken.sf2").c_str()), 0);
  EXPECT_EQ(reports.back(), "Generating SF2 Presets: Load error.");
  std::string quoted = WriteFixture("Soundfonts/say\"x.sf2");
  std::string control = WriteFixture("Soundfonts/line\nbreak.sf2");
  // The path goes into a quoted value on one line of the instrument file, so a quote or a line
  // break in it is refused outright.
  EXPECT_EQ(registry->RegisterSoundfontFile(quoted.c_str()), kBadArgument);
  EXPECT_EQ(registry->RegisterSoundfontFile(control.c_str()), kBadArgument);
  EXPECT_EQ(WriteInstrumentFile(quoted.c_str(), nullptr), kBadArgument);
  EXPECT_EQ(registry->CountFiles(), 1);
  EXPECT_FALSE(folder.Exists("Soundfonts/broken.sf2.mvINST"));
  EXPECT_FALSE(folder.Exists("Soundfonts/say\"x.sf2.mvINST"));
}

TEST_F(RegistryFixture, RegistryThroughSettings) {
  std::string a = WriteFixture("Soundfonts/a.sf2");
  std::string b = WriteFixture("Soundfonts/sub/b.sf2");
  // The scan descends into subfolders and returns the sum of the presets, 5 from each of the two
  // files.
  EXPECT_EQ(registry->ScanFolder(folder.Path("Soundfonts").c_str(), nullptr, nullptr, nullptr), 10);
  PMessage settings;
  registry->WriteRegistry(settings);
  SoundfontRegistry copy(database.get());
  copy.ReadRegistry(settings);
  ASSERT_EQ(copy.CountFiles(), 2);
  EXPECT_EQ(std::string(copy.PathAt(1)), b);
  EXPECT_STREQ(copy.NameAt(1), "b.sf2");
  EXPECT_EQ(std::string(copy.InfoAt(0)), "5 presets in " + a);
  PMessage partial;
  // Reading replaces the current list rather than adding to it, so the count drops from 2 to 1.
  // The missing name and info are filled with placeholders.
  partial.AddString("path", "/x/y.sf2");
  copy.ReadRegistry(partial);
  ASSERT_EQ(copy.CountFiles(), 1);
  EXPECT_STREQ(copy.NameAt(0), "<unnamed>");
  EXPECT_STREQ(copy.InfoAt(0), "<no info>");
}

TEST_F(RegistryFixture, ScanOfTheSoundfontsFolderLoadsTheSets) {
  WriteFixture("Soundfonts/a.sf2");
  WriteFixture("Soundfonts/deep/b.sf2");
  // Takes no path and goes one step further than registering: the generated sets are also loaded
  // into the database.
  registry->ScanSoundfontFolder();
  EXPECT_EQ(registry->CountFiles(), 2);
  EXPECT_EQ(database->CountPresetsOfSet("a.sf2"), 5);
  EXPECT_EQ(database->CountPresetsOfSet("b.sf2"), 5);
}

TEST(FindSoundfontFiles, NamesHeadersAndDepth) {
  TempFolder folder;
  // The shortest accepted start of a file: tag, four size bytes and form type.
  const std::string riff = "RIFF0000sfbk";
  folder.Write("a.sf2", riff);
  folder.Write("b.SF2", riff);
  folder.Write("c.Sf2", riff);
  folder.Write("d.sF2", riff);
  folder.Write("e.sf2", "MThd");
  folder.Write(".f.sf2", riff);
  folder.Write(".hidden/g.sf2", riff);
  folder.Write("1/2/3/deep3.sf2", riff);
  folder.Write("1/2/3/4/deep4.sf2", riff);
  std::vector<std::string> found;
  for (const PString& path : FindSoundfontFiles(folder.path.c_str(), 3))
    found.push_back(std::string(path.Text()).substr(folder.path.size() + 1));
  // Three spellings of the extension are accepted, but not "sF2". The wrong header of e.sf2, the
  // dot file and the dot folder are passed over. A depth of 3 reaches 1/2/3 but not 1/2/3/4, and a
  // folder's own files come before those of its subfolders.
  EXPECT_EQ(found, (std::vector<std::string>{"a.sf2", "b.SF2", "c.Sf2", "1/2/3/deep3.sf2"}));
  // Depth 0 stays in the top folder, which leaves a, b and c.
  EXPECT_EQ(FindSoundfontFiles(folder.path.c_str(), 0).size(), 3u);
}

TEST(SoundfontRegistryInstance, ReadFromTheHostsKnownFiles) {
  // The known files are handed over when the host is created, so an instance left behind by
  // another test would spoil this one.
  ASSERT_FALSE(SoundfontHost::HasInstance());
  PMessage known;
  known.AddString("path", "/fonts/a.sf2");
  known.AddString("name", "a.sf2");
  known.AddString("info", "3 presets in /fonts/a.sf2");
  // Has to precede Instance(), so that creating the host passes known on to the registry.
  AttachInstrumentAudio();
  SoundfontHost* host = SoundfontHost::Instance(1.0f, false, false, &known, 48000);
  // The process-wide hooks are undone and the instance pointer is cleared before the host is
  // deleted, so nothing keeps pointing at it. The registry keeps its entries without the host.
  SoundfontHost::SetKnownFilesReader(nullptr);
  SetInstrumentOutputs(nullptr);
  SoundfontHost::ClearInstance();
  delete host;
  SoundfontRegistry* registry = SoundfontRegistry::Instance();
  ASSERT_EQ(registry->CountFiles(), 1);
  EXPECT_STREQ(registry->PathAt(0), "/fonts/a.sf2");
  EXPECT_STREQ(registry->InfoAt(0), "3 presets in /fonts/a.sf2");
  // The shared registry lives on after this test, so its entry is taken out again.
  registry->UnregisterSoundfontFile("/fonts/a.sf2");
}

}  // namespace
