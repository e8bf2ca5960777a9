/*
 * Drives an instrument database over a temporary folder of .mvINST text files, in which lines of
 * tags describe presets and the file name gives the set name. Lookups by set, name, position or
 * program return presets, with fallbacks when nothing fits. Marking a record dirty and calling
 * SaveChanges writes its file back. Soundfont presets keep their folder as an index into the
 * SoundfontHost that the fixture installs, so the tests put the files and the host in place before
 * they build a database.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "audio/synth/SoundfontHost.h"
#include "framework/support/TagList.h"
#include "music/library/TempFolder.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/playback/InstrumentAudio.h"

namespace {

// The last two lines carry odd values: category=-1 is read as an empty category and function=-4 as
// 0.
const char kGeneralMidi[] =
    "#Instrument Presets\r\n"
    "name=\"Acoustic Piano\"; kind=\"MIDI\"; _program=0; category=\"Piano\"; function=1;\r\n"
    "name=\"Bright Piano\"; _program=1; category=\"Piano\"; function=1;\r\n"
    "name=\"Electric Grand Piano\"; _program=2; category=-1;\r\n"
    "name=\"Honky-tonk Piano\"; _program=3; category=\"Piano\"; function=-4;\r\n";

const char kPercussion[] =
    "name=\"Kick\"; _program=36; _bank=128;\r\n"
    "name=\"Side Stick\"; _program=37; _bank=128;\r\n";

// The host is a member of the fixture, so TearDown withdraws the global pointer before the host is
// destroyed.
struct InstrumentDatabaseFixture : testing::Test {
  void SetUp() override {
    SetInstrumentSoundfontHost(&host);
    folder.Write("GeneralMIDI.mvINST", kGeneralMidi);
    folder.Write("GeneralMIDIPercussion.mvINST", kPercussion);
  }
  void TearDown() override { SetInstrumentSoundfontHost(nullptr); }

  TempFolder folder;
  SoundfontHost host{1.0f, false, false, 48000};
};

TEST_F(InstrumentDatabaseFixture, SharedFileKeepsWhatItDoesNotRepresent) {
  // The lines stand as the writer writes them, so a save must give the file back.
  const std::string text =
      "#Instrument Presets\r\n"
      "#format: _name=<name>; kind=<MIDI|VSTI|VST3|SF2>; _program=<prg>; category=<cat>; "
      "function=<fn>;\r\n"
      "name=\"Lead\"; kind=\"MIDI\"; _program=80; _midibankmsb=1; _midibanklsb=2; "
      "category=\"Synth\"; function=1; _chord=0; group2=\"MIDI\"; \r\n"
      "name=\"Pad\"; kind=\"VST3\"; _chunk=\"a b;c\"; _chunkchn=3; _program=5; "
      "category=\"\"; function=0; _chord=0; group2=\"MIDI\"; _lowestnote=20; _note=40; "
      "mydate=7; \r\n"
      "name=\"Stop\"; kind=\"VSTI\"; _program=1;\r\n"
      "name=\"After\"; _program=9;\r\n";
  folder.Write("MIDI_Synth.mvINST", text);
  {
    InstrumentDatabase db(folder.path.c_str());
    // Pad is marked VST3 in the text but loads as a MIDI preset without a file. Stop, marked VSTI,
    // does not load, and neither does After, though its line is an ordinary one. The save below
    // must still write both lines back, along with tags such as _chunk and mydate that came with
    // Pad.
    Instrument* pad = db.FindPreset("MIDI_Synth", "Pad");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->kind, Instrument::kKindMidi);
    EXPECT_EQ(pad->program, 5);
    EXPECT_EQ(pad->file, "");
    EXPECT_EQ(db.FindPreset("MIDI_Synth", "Stop"), nullptr);
    EXPECT_EQ(db.FindPreset("MIDI_Synth", "After"), nullptr);
    Instrument* lead = db.FindPreset("MIDI_Synth", "Lead");
    ASSERT_NE(lead, nullptr);
    db.SetRecordDirty(lead->record);
    EXPECT_GE(db.SaveChanges(), 0);
  }
  std::string saved = folder.Read("MIDI_Synth.mvINST");
  EXPECT_EQ(saved, text) << saved;
}

TEST_F(InstrumentDatabaseFixture, ParsesPresetLines) {
  folder.Write("sounds/Bank.sf2", "RIFF");
  // The two plugin lines share a file name, so one entry remains and the first path wins. Bare
  // names its soundfont without a folder, Back writes part of its path with backslashes, and
  // NoFile names no soundfont and is dropped. Banks gives only the low MIDI bank byte, and Under
  // spells its tags with a leading underscore.
  folder.Write("Custom_Parse.mvINST",
               "vstiplugin=\"C:\\Plugins\\Synth.dll\";\r\n"
               "vstiplugin=\"/other/Synth.dll\";\r\n"
               "name=\"Bare\"; kind=\"SF2\"; _file=\"Bank.sf2\"; _program=3; _bank=128;\r\n"
               "name=\"Back\"; kind=\"SF2\"; _file=\"" +
                   folder.path + "\\sounds\\Bank.sf2\"; _program=4; _midibankmsb=5;\r\n"
               "name=\"NoFile\"; kind=\"SF2\"; _program=1;\r\n"
               "name=\"Banks\"; _program=6; _midibanklsb=2; chord=9;\r\n"
               "_name=\"Under\"; _kind=\"MIDI\"; _program=7; _category=\"Bass\"; _function=4;\r\n");
  InstrumentDatabase db(folder.path.c_str());
  EXPECT_EQ(db.CountPluginEntries(), 1);
  EXPECT_STREQ(db.PluginPath("SYNTH.DLL"), "C:\\Plugins\\Synth.dll");
  EXPECT_STREQ(db.PluginLibraryFile("synth.dll"), folder.Path("Custom_Parse.mvINST").c_str());
  EXPECT_EQ(db.PluginPath("Other.dll"), nullptr);

  Instrument* bare = db.FindPreset("Custom_Parse", "Bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->kind, Instrument::kKindSoundfont);
  // With no folder in the tag, the folder that holds the instrument file is used; the soundfont
  // need not exist there.
  EXPECT_STREQ(host.FolderAt(bare->soundfont_folder), folder.path.c_str());
  EXPECT_EQ(bare->file, "Bank.sf2");
  EXPECT_EQ(bare->bank, 128);
  EXPECT_EQ(bare->bank_lsb, -1);
  EXPECT_FALSE(bare->has_midi_bank);
  Instrument* back = db.FindPreset("Custom_Parse", "Back");
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(host.FolderAt(back->soundfont_folder), folder.Path("sounds").c_str());
  // _midibankmsb lands in the same field as _bank, and has_midi_bank tells the two apart: Bare's
  // 128 came from _bank and leaves it false.
  EXPECT_EQ(back->bank, 5);
  EXPECT_TRUE(back->has_midi_bank);
  EXPECT_EQ(db.FindPreset("Custom_Parse", "NoFile"), nullptr);
  Instrument* banks = db.FindPreset("Custom_Parse", "Banks");
  ASSERT_NE(banks, nullptr);
  EXPECT_EQ(banks->bank, -1);
  EXPECT_EQ(banks->bank_lsb, 2);
  EXPECT_EQ(banks->chord, 9);
  Instrument* under = db.FindPreset("Custom_Parse", "Under");
  ASSERT_NE(under, nullptr);
  EXPECT_EQ(under->program, 7);
  EXPECT_EQ(under->category, "Bass");
  EXPECT_EQ(under->function, 4);

  Instrument* grand = db.FindPreset("GeneralMIDI", "Electric Grand Piano");
  ASSERT_NE(grand, nullptr);
  EXPECT_EQ(grand->category, "");
  EXPECT_EQ(grand->function, 0);
  ASSERT_NE(grand->record->taglist, nullptr);
  // The tags hold the corrected values too: category=-1 became empty, and the missing function was
  // filled in as 0.
  EXPECT_EQ(grand->record->taglist->GetValue("function"), "0");
  EXPECT_EQ(grand->record->taglist->GetValue("category"), "");
  Instrument* honky = db.FindPreset("GeneralMIDI", "Honky-tonk Piano");
  ASSERT_NE(honky, nullptr);
  EXPECT_EQ(honky->function, 0);

  struct Kind {
    const char* preset;
    const char* instkind;
  };
  for (const Kind& k : {Kind{"Bare", "2"}, Kind{"Banks", "1"}}) {
    char out[4] = {};
    Instrument* preset = db.FindPreset("Custom_Parse", k.preset);
    ASSERT_NE(preset, nullptr);
    EXPECT_TRUE(db.GetAttribute(preset->record, "instkind", out, sizeof out));
    EXPECT_STREQ(out, k.instkind) << k.preset;
    EXPECT_FALSE(db.GetAttribute(preset->record, "other", out, sizeof out));
  }
}

TEST_F(InstrumentDatabaseFixture, SoundfontPresetsAreWrittenWithSlashes) {
  folder.Write("Custom_Sf.mvINST",
               "name=\"Bare\"; kind=\"SF2\"; _file=\"Bank.sf2\"; _program=3; _bank=1;\r\n");
  {
    InstrumentDatabase db(folder.path.c_str());
    Instrument* bare = db.FindPreset("Custom_Sf", "Bare");
    ASSERT_NE(bare, nullptr);
    db.SetRecordDirty(bare->record);
    EXPECT_GE(db.SaveChanges(), 0);
  }
  std::string saved = folder.Read("Custom_Sf.mvINST");
  // The bare file name comes back as a full path with a forward slash, _file moves ahead of kind,
  // and tags the line lacked appear with their defaults.
  EXPECT_NE(saved.find("name=\"Bare\"; _file=\"" + folder.path + "/Bank.sf2\"; kind=\"SF2\"; "
                       "_program=3; _bank=1; category=\"\"; function=0; _chord=0;"),
            std::string::npos)
      << saved;
}

TEST_F(InstrumentDatabaseFixture, SetsAndLookups) {
  std::string big;
  // Programs run from 0 to 127 on bank 0; i = 128 and 129 wrap to programs 0 and 1 on bank 128, so
  // P128 is the set's first percussion preset.
  for (int i = 0; i < 130; i++)
    big += "name=\"P" + std::to_string(i) + "\"; kind=\"SF2\"; _file=\"/sf/Big.sf2\"; _program=" +
           std::to_string(i % 128) + "; _bank=" + (i < 128 ? "0" : "128") + ";\r\n";
  folder.Write("Custom_Big.mvINST", big);
  folder.Write("MIDI_Vst.mvINST", "name=\"Out\"; _program=1;\r\n");
  InstrumentDatabase db(folder.path.c_str());
  EXPECT_EQ(db.CountSets(), 4);
  EXPECT_EQ(db.SetNameAt(0), "GeneralMIDI");
  EXPECT_EQ(db.SetNameAt(1), "GeneralMIDIPercussion");
  EXPECT_EQ(db.SetNameAt(-1), "");
  // An index past the end gives the last set, while a negative one gives an empty name.
  EXPECT_EQ(db.SetNameAt(99), db.SetNameAt(3));
  EXPECT_EQ(db.CountPresetsOfSet("Custom_Big"), 130);
  EXPECT_EQ(db.CountPresetsInFileOf(db.FindPreset("Custom_Big", "P3")), 130);

  struct Find {
    const char* set;
    const char* name;
    const char* found;  // null: none
  };
  // A null set searches across the sets and a null name takes the first preset. Set names must
  // match in case, and a name present only in another set is not found.
  const Find finds[] = {
      {"GeneralMIDI", "Bright Piano", "Bright Piano"},
      {"GeneralMIDI", nullptr, "Acoustic Piano"},
      {nullptr, "Side Stick", "Side Stick"},
      {nullptr, nullptr, "Acoustic Piano"},
      {"GeneralMIDI", "Side Stick", nullptr},
      {"generalmidi", "Bright Piano", nullptr},
      {"Nothing", nullptr, nullptr},
  };
  for (const Find& f : finds) {
    Instrument* preset = db.FindPreset(f.set, f.name);
    if (f.found == nullptr) {
      EXPECT_EQ(preset, nullptr) << (f.set ? f.set : "-") << "/" << (f.name ? f.name : "-");
    } else {
      ASSERT_NE(preset, nullptr) << f.found;
      EXPECT_EQ(preset->name, f.found);
    }
  }

  Record2* record = nullptr;
  const char* expected[] = {"Acoustic Piano", "Bright Piano", "Electric Grand Piano"};
  for (int n = 0; n < 3; n++) {
    Instrument* preset = db.PresetOfSet("GeneralMIDI", n, &record);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->name, expected[n]);
    EXPECT_EQ(preset->record, record);
  }
  // Failure also clears the record left by the previous call. The lookups then go back to 3 and on
  // to another set, so a position remembered between calls must not steer them wrong.
  EXPECT_EQ(db.PresetOfSet("GeneralMIDI", 5, &record), nullptr);
  EXPECT_EQ(record, nullptr);
  ASSERT_NE(db.PresetOfSet("GeneralMIDI", 3), nullptr);
  EXPECT_EQ(db.PresetOfSet("GeneralMIDI", 3)->name, "Honky-tonk Piano");
  EXPECT_EQ(db.PresetOfSet("GeneralMIDIPercussion", 1)->name, "Side Stick");

  EXPECT_EQ(db.DefaultInstrument()->name, "Acoustic Piano");
  EXPECT_EQ(db.GeneralMidiPreset(2)->name, "Electric Grand Piano");
  // GeneralMIDI has no program 99, so the default instrument is returned, although Custom_Big has
  // one.
  EXPECT_EQ(db.GeneralMidiPreset(99)->name, "Acoustic Piano");
  EXPECT_EQ(db.DefaultPercussionPreset()->name, "Side Stick");
  EXPECT_EQ(db.PresetOfSetByProgram(5, "Custom_Big")->name, "P5");
  // An unknown program falls back to the set's first preset, an unknown set to the default
  // instrument.
  EXPECT_EQ(db.PresetOfSetByProgram(200, "Custom_Big")->name, "P0");
  EXPECT_EQ(db.PresetOfSetByProgram(5, "Nothing")->name, "Acoustic Piano");
  // P128 is the first entry on bank 128. GeneralMIDI has none on that bank, so the next call falls
  // back to the default percussion.
  EXPECT_EQ(db.PercussionPresetOfSet("Custom_Big")->name, "P128");
  EXPECT_EQ(db.PercussionPresetOfSet("GeneralMIDI")->name, "Side Stick");
  EXPECT_EQ(db.VstOutputPreset()->name, "Acoustic Piano");
  PString name;
  db.GeneralMidiSoundfontName(name);
  EXPECT_EQ(name, "Custom_Big");

  Instrument made;
  // MakeGeneralMidiInstrument fills in only some fields: the category set here survives the call.
  made.category = "kept";
  InstrumentDatabase::MakeGeneralMidiInstrument(40, &made);
  EXPECT_EQ(made.name, "Violin");
  EXPECT_EQ(made.program, 40);
  EXPECT_EQ(made.bank, -1);
  EXPECT_EQ(made.category, "kept");
}

TEST_F(InstrumentDatabaseFixture, FallbacksOfAnEmptierDatabase) {
  TempFolder other;
  other.Write("MIDI_Only.mvINST", "name=\"Solo\"; _program=4;\r\n");
  InstrumentDatabase db(other.path.c_str());
  // With neither GeneralMIDI file present, the single preset answers these calls, percussion
  // included.
  EXPECT_EQ(db.DefaultInstrument()->name, "Solo");
  EXPECT_EQ(db.GeneralMidiPreset(4)->name, "Solo");
  EXPECT_EQ(db.DefaultPercussionPreset()->name, "Solo");
  EXPECT_EQ(db.PercussionPresetOfSet("MIDI_Only")->name, "Solo");
  PString name = "x";
  db.GeneralMidiSoundfontName(name);
  EXPECT_EQ(name, "");
  // A null folder gives a database with no sets: the default is null, and copying it leaves the
  // target alone.
  InstrumentDatabase empty(nullptr);
  EXPECT_EQ(empty.DefaultInstrument(), nullptr);
  EXPECT_EQ(empty.CountSets(), 0);
  EXPECT_EQ(empty.SetNameAt(0), "");
  Instrument out;
  out.name = "untouched";
  empty.CopyDefaultInstrument(&out);
  EXPECT_EQ(out.name, "untouched");
  db.CopyDefaultInstrument(&out);
  EXPECT_EQ(out.name, "Solo");
}

TEST_F(InstrumentDatabaseFixture, SoundfontInstrumentFiles) {
  folder.Write("fonts/A.sf2", "RIFF");
  // An instrument file may stand beside its soundfont, as for A, or in the database folder, as for
  // B; C has none.
  folder.Write("fonts/A.sf2.mvINST",
               "name=\"Keys\"; kind=\"SF2\"; _file=\"A.sf2\"; _program=0; _bank=0;\r\n");
  folder.Write("fonts/B.sf2", "RIFF");
  folder.Write("B.sf2.mvINST", "name=\"Pads\"; kind=\"SF2\"; _file=\"" + folder.path +
                                   "/fonts/B.sf2\"; _program=1; _bank=0;\r\n");
  folder.Write("fonts/C.sf2", "RIFF");
  InstrumentDatabase db(folder.path.c_str());
  // Taken after construction: the two successful loads below add exactly 2, so neither file was
  // read at the start, not even B's, which lies in the database folder itself.
  int32_t before = db.CountRecords();
  EXPECT_TRUE(db.HasSoundfontInstruments(folder.Path("fonts/A.sf2").c_str()));
  EXPECT_TRUE(db.HasSoundfontInstruments(folder.Path("fonts/B.sf2").c_str()));
  EXPECT_FALSE(db.HasSoundfontInstruments(folder.Path("fonts/C.sf2").c_str()));
  EXPECT_FALSE(db.LoadSoundfontInstruments(folder.Path("fonts/C.sf2").c_str(), false));
  EXPECT_FALSE(db.LoadSoundfontInstruments(folder.Path("fonts/Z.sf2").c_str(), false));
  EXPECT_TRUE(db.LoadSoundfontInstruments(folder.Path("fonts/A.sf2").c_str(), false));
  EXPECT_TRUE(db.LoadSoundfontInstruments(folder.Path("fonts/B.sf2").c_str(), false));
  EXPECT_EQ(db.CountRecords(), before + 2);
  ASSERT_NE(db.FindPreset("A.sf2", "Keys"), nullptr);
  ASSERT_NE(db.FindPreset("B.sf2", "Pads"), nullptr);
  // The result is the number of records left, not the number removed. The path matches without
  // regard to case, but the folder counts as well: other/B.sf2 below removes nothing.
  EXPECT_EQ(db.RemoveSoundfontPresets(folder.Path("FONTS/a.SF2").c_str()), before + 1);
  EXPECT_EQ(db.FindPreset("A.sf2", "Keys"), nullptr);
  EXPECT_EQ(db.RemoveSoundfontPresets(folder.Path("other/B.sf2").c_str()), before + 1);
}

TEST_F(InstrumentDatabaseFixture, StoreInstrumentTagsMirrorsTheLine) {
  InstrumentDatabase db(folder.path.c_str());
  Instrument* piano = db.FindPreset("GeneralMIDI", "Acoustic Piano");
  ASSERT_NE(piano, nullptr);
  piano->program = 12;
  // The tags are written from the fields, so the direct change to program shows as 12, and _chord,
  // absent from the file line, appears as 0.
  db.StoreInstrumentTags(piano->record);
  EXPECT_EQ(piano->record->taglist->GetValue("_program"), "12");
  EXPECT_EQ(piano->record->taglist->GetValue("kind"), "MIDI");
  EXPECT_EQ(piano->record->taglist->GetValue("_chord"), "0");
  db.ClearInstrumentTags(piano->record);
  EXPECT_FALSE(piano->record->taglist->HasTag("_program"));
  EXPECT_FALSE(piano->record->taglist->HasTag("name"));
}

// Previews in several windows look presets up at once: each sees whole
// answers from the set cache and the resume cache.
TEST_F(InstrumentDatabaseFixture, LookupsFromSeveralThreads) {
  InstrumentDatabase db(folder.path.c_str());
  std::atomic<int> wrong{0};
  // Each thread keeps asking for its own set, so the two compete for any position remembered
  // between calls. Mismatches go to an atomic counter that is checked once at the end.
  auto work = [&db, &wrong](const char* set, int32_t size) {
    for (int round = 0; round < 200; round++) {
      if (db.CountSets() != 2) wrong++;
      PString name = db.SetNameAt(round % 2);
      if (name != "GeneralMIDI" && name != "GeneralMIDIPercussion") wrong++;
      for (int32_t n = 0; n < size; n++) {
        Instrument* preset = db.PresetOfSet(set, n);
        if (preset == nullptr || db.SetNameOfRecord(preset->record) != set) wrong++;
      }
    }
  };
  std::thread a(work, "GeneralMIDI", 4);
  std::thread b(work, "GeneralMIDIPercussion", 2);
  // Both threads use db and wrong by reference, so they must end before either goes out of scope
  // or the count is read.
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
