/*
 * Loads the global music libraries from a temporary folder and releases them again, on the calling
 * thread or on one of their own. The fixture installs a soundfont host, phrase hooks and short
 * built-in texts before a test, and releases the libraries and removes these settings after it.
 * Tests write library files first, start or prepare a load, and then read the result through the
 * global pointers. Progress lines collect in gLines and live phrase databases are counted in
 * gPhraseDatabases, so a count of 0 after a release shows that builds and releases balance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "audio/synth/SoundfontHost.h"
#include "framework/support/PList.h"
#include "music/library/TempFolder.h"
#include "music/library/chords/Chord.h"
#include "music/library/database/MusicLibraries.h"
#include "music/library/database/ScriptDatabase.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/progressions/ChordProgressionDatabase.h"
#include "music/library/scales/Scale.h"
#include "music/library/scales/ScaleDatabase.h"
#include "music/playback/InstrumentAudio.h"

namespace {

std::vector<std::string> gLines;

// Puts the number before the text so that one string comparison checks both: done 1 with "4 chords
// loaded" becomes "1 4 chords loaded".
void Record(const char* text, uint32_t done) {
  gLines.push_back(std::to_string(done) + " " + text);
}

// A phrase library stand-in: two built-in generators and a phrase database
// that is only a counter.
struct Generator {
  const char* name;
  int processor;
};
int gPhraseDatabases = 0;

// What build allocates with new, free_entry deletes after casting back to Generator, since the
// entries travel as untyped pointers.
PhraseLibraryHooks StandInPhrases() {
  PhraseLibraryHooks hooks;
  // BuiltinGeneratorList must exist before build runs, because the entries are added to it without
  // a check. The count of 7 is made up and comes back in the progress line "7 factory phrases
  // loaded".
  hooks.build = [](const char*, const char*, int32_t* count) -> void* {
    BuiltinGeneratorList->AddItem(new Generator{"Arpeggio", 1});
    BuiltinGeneratorList->AddItem(new Generator{"Bass Line", 2});
    *count = 7;
    gPhraseDatabases++;
    // The counter's address serves as a non-null handle; release ignores it and only counts down.
    return &gPhraseDatabases;
  };
  hooks.release = [](void*) { gPhraseDatabases--; };
  hooks.entry_name = [](const void* e) { return static_cast<const Generator*>(e)->name; };
  // Points into the entry itself, so the result is good only as long as the entry lives.
  hooks.entry_processor = [](void* e) -> void* { return &static_cast<Generator*>(e)->processor; };
  hooks.free_entry = [](void* e) { delete static_cast<Generator*>(e); };
  return hooks;
}

struct LoaderFixture : testing::Test {
  void SetUp() override {
    gLines.clear();
    SetInstrumentSoundfontHost(&host);
    SetPhraseLibraryHooks(StandInPhrases());
    // Built-in texts that lack "Minor" and "Diminished Major 7th".
    SetBuiltinLibraryTexts(
        "name=\"Major\"; shortname=\",M\"; notes=0,4,7;\r\n"
        "name=\"Sus 2\"; shortname=\",sus2\"; notes=0,2,7;\r\n",
        "name=\"Major\"; notes=0,2,4,5,7,9,11;\r\n");
  }
  void TearDown() override {
    // Must come first, while the hooks that count down the phrase database and delete the
    // generators are still set. Tests that have already released come through here again, so a
    // second release has to do nothing.
    ReleaseMusicLibraries();
    SetBuiltinLibraryTexts(nullptr, nullptr);
    SetPhraseLibraryHooks(PhraseLibraryHooks());
    // The host is a member of the fixture and dies with it, so the pointer to it must not stay
    // behind.
    SetInstrumentSoundfontHost(nullptr);
  }
  TempFolder folder;
  SoundfontHost host{1.0f, false, false, 48000};
};

TEST_F(LoaderFixture, ProgressLinesInOrderAndMissingLibrariesAdded) {
  folder.Write("DB/UserScales.mvSCAL", "name=\"Dorian\"; notes=0,2,3,5,7,9,10;\r\n");
  folder.Write("DB/GeneralMIDI.mvINST",
               "name=\"Acoustic Piano\"; _program=0;\r\nname=\"Bright Piano\"; _program=1;\r\n");
  LoadMusicLibraries(folder.path.c_str(), Record);
  // The measured time differs from run to run, so it is replaced before the lines are compared.
  for (std::string& line : gLines)
    line = std::regex_replace(line, std::regex("took [0-9]+ usec"), "took N usec");
  const std::string db = folder.Path("DB");
  // Four chords are the two built-in ones plus the added "Minor" and "Diminished Major 7th". Three
  // scales are the user's "Dorian", the built-in "Major" and the added "Minor".
  EXPECT_EQ(gLines, (std::vector<std::string>{
                        "0 Loading chords from '" + db + "'",
                        "1 4 chords loaded",
                        "0 Loading scales from '" + db + "'",
                        "1 3 scales loaded",
                        "0 Loading instruments from '" + db + "'",
                        "1 2 instruments loaded, took N usec",
                        "0 Loading factory phrases from '" + folder.Path("FactoryPhrases") + "'",
                        "1 7 factory phrases loaded",
                        "0 Loading chord progressions from '" + db + "'",
                        "1 0 chord progressions loaded",
                    }));
  ASSERT_NE(GlobalChordDatabase, nullptr);
  Chord minor;
  ASSERT_EQ(GlobalChordDatabase->GetChordByName("Minor", &minor), 0);
  EXPECT_STREQ(minor.shortname, "m,min");
  EXPECT_EQ(minor.note_count, 3);
  EXPECT_EQ(minor.notes[1], 3);
  Chord dim;
  ASSERT_EQ(GlobalChordDatabase->GetChordByName("Diminished Major 7th", &dim), 0);
  EXPECT_EQ(dim.note_count, 4);
  EXPECT_EQ(dim.notes[3], 11);
  Scale scale;
  ASSERT_EQ(GlobalScaleDatabase->GetScaleByName("Minor", scale), 0);
  EXPECT_EQ(scale.notes[2], 3);
  // The user's scale file gains "Minor"; no chord file is ever written.
  std::string scales = folder.Read("DB/UserScales.mvSCAL");
  EXPECT_NE(scales.find("\"Minor\""), std::string::npos) << scales;
  EXPECT_NE(scales.find("\"Dorian\""), std::string::npos) << scales;
  // "Major" came from the built-in text, and such records stay out of the user's file.
  EXPECT_EQ(scales.find("\"Major\""), std::string::npos) << scales;
  EXPECT_NE(GlobalInstrumentDatabase, nullptr);
  EXPECT_NE(GlobalScriptDatabase, nullptr);
  EXPECT_STREQ(GlobalScriptDatabase->ScriptFolder(), folder.path.c_str());
  EXPECT_NE(GlobalChordProgressionDatabase, nullptr);
  EXPECT_EQ(gPhraseDatabases, 1);

  // The lookup ignores case but wants the whole name: "bass LINE" finds "Bass Line", while "Bass"
  // finds nothing.
  ASSERT_NE(FindProcessorEntry("bass LINE"), nullptr);
  EXPECT_EQ(*static_cast<int*>(FindPhraseProcessor("ARPEGGIO")), 1);
  EXPECT_EQ(FindProcessorEntry("Bass"), nullptr);

  ReleaseMusicLibraries();
  // Checked after the release, so that a file written while releasing would show too.
  EXPECT_FALSE(folder.Exists("DB/UserChords.mvCHRD"));
  EXPECT_EQ(GlobalChordDatabase, nullptr);
  EXPECT_EQ(GlobalScaleDatabase, nullptr);
  EXPECT_EQ(GlobalInstrumentDatabase, nullptr);
  EXPECT_EQ(GlobalPhraseDatabase, nullptr);
  EXPECT_EQ(GlobalScriptDatabase, nullptr);
  EXPECT_EQ(GlobalChordProgressionDatabase, nullptr);
  EXPECT_EQ(BuiltinGeneratorList, nullptr);
  EXPECT_EQ(gPhraseDatabases, 0);
  EXPECT_EQ(FindProcessorEntry("Arpeggio"), nullptr);
  EXPECT_EQ(FindPhraseProcessor("Arpeggio"), nullptr);
}

// Loaded on a thread of its own: a prepared load makes nothing until it is
// begun or read; every reader meanwhile waits and then sees whole
// libraries, made once; a release lets a load under way end first and drops
// one that never began.
TEST_F(LoaderFixture, ALoadOnItsOwnThreadIsWholeForEveryReader) {
  folder.Write("DB/GeneralMIDI.mvINST", "name=\"Acoustic Piano\"; _program=0;\r\n");
  PrepareMusicLibraries(folder.path.c_str());
  EXPECT_EQ(gPhraseDatabases, 0) << "prepared only";
  constexpr int kReaders = 4;
  std::atomic<int> whole{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; i++)
    readers.emplace_back([&whole] {
      Chord minor;
      Scale scale;
      // No call begins the load here: reading the global pointer is enough to start it or wait for
      // it. The && chain also stops before a null chord database is used.
      if (GlobalChordDatabase != nullptr &&
          GlobalChordDatabase->GetChordByName("Minor", &minor) == 0 &&
          GlobalScaleDatabase->GetScaleByName("Minor", scale) == 0 &&
          GlobalInstrumentDatabase->CountRecords() == 1 && FindProcessorEntry("Arpeggio"))
        whole++;
    });
  // The readers hold a reference to the counter, and a thread destroyed before it is joined ends
  // the program.
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(whole.load(), kReaders);
  EXPECT_EQ(gPhraseDatabases, 1) << "made once";

  ReleaseMusicLibraries();
  EXPECT_EQ(gPhraseDatabases, 0);

  // Begun at once, released while it may still run.
  StartLoadingMusicLibraries(folder.path.c_str());
  ReleaseMusicLibraries();
  EXPECT_EQ(GlobalChordDatabase, nullptr);
  EXPECT_EQ(gPhraseDatabases, 0);

  // Begun by the program, waited for by a reader.
  PrepareMusicLibraries(folder.path.c_str());
  BeginLoadingMusicLibraries();
  WaitForMusicLibraries();
  EXPECT_EQ(gPhraseDatabases, 1);
  EXPECT_NE(GlobalChordProgressionDatabase, nullptr);
  ReleaseMusicLibraries();

  // Never begun: released as nothing.
  PrepareMusicLibraries(folder.path.c_str());
  ReleaseMusicLibraries();
  EXPECT_EQ(gPhraseDatabases, 0);
  // The release dropped the prepared load, so reading the pointer now finds null and starts
  // nothing.
  EXPECT_EQ(GlobalScaleDatabase, nullptr);
  EXPECT_EQ(BuiltinGeneratorList, nullptr);
}

TEST_F(LoaderFixture, EmptyFolderStillHasTheChordsAndScalesItNeeds) {
  // Empty hooks replace the fixture's, so no phrase database is built and no generators are added;
  // the generator list itself is still made, but has nothing to find.
  SetPhraseLibraryHooks(PhraseLibraryHooks());
  LoadMusicLibraries(folder.Path("missing").c_str(), nullptr);
  // "Major" is in the built-in texts, the other two are added by the load. A null chord pointer
  // asks only whether the name exists.
  for (const char* name : {"Major", "Minor", "Diminished Major 7th"})
    EXPECT_EQ(GlobalChordDatabase->GetChordByName(name, nullptr), 0) << name;
  Scale scale;
  for (const char* name : {"Major", "Minor"})
    EXPECT_EQ(GlobalScaleDatabase->GetScaleByName(name, scale), 0) << name;
  EXPECT_EQ(GlobalPhraseDatabase, nullptr);
  EXPECT_NE(BuiltinGeneratorList, nullptr);
  EXPECT_EQ(FindPhraseProcessor("Arpeggio"), nullptr);
}

}  // namespace
