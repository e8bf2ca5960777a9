/*
 * Checks the phrase library from files on disk to records in memory and back. The fixtures lay out
 * a factory folder with text and binary phrase files, load it into a database, and then add, move,
 * save and unload records. Many tests call Reopen and look the records up again, so that what was
 * written to disk is judged and not what was still in memory. Others cover generators, which are
 * stored by name and looked up again on reading, and two tables are held against golden files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "audio/synth/SoundfontHost.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "framework/support/PList.h"
#include "music/library/instruments/InstrumentDatabase.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/processors/BuiltinGenerators.h"
#include "music/phrases/processors/PercussionLane.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/playback/InstrumentAudio.h"
#include "tests/music/phrases/PhraseLibraryFixture.h"

namespace {

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string,
// so a missing golden file shows up as a failed comparison.
std::string ReadData(const char* name) {
  std::ifstream in(std::string(QUORL_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares with the golden file; QUORL_UPDATE_GOLDEN=1 rewrites it.
void ExpectGolden(const std::string& text, const char* name) {
  // The stream closes at the end of this block, before the comparison reads the file back, so a
  // rewriting run compares against the text it has just written.
  if (getenv("QUORL_UPDATE_GOLDEN") != nullptr) {
    std::ofstream out(std::string(QUORL_TEST_DATA) + "/" + name, std::ios::binary);
    out << text;
  }
  EXPECT_EQ(text, ReadData(name)) << name;
}

std::string Attribute(PhraseDatabase& db, Record2* record, const char* name) {
  // The preset text tells apart a call that reports success without writing anything from one that
  // finds no attribute, which gives "(none)".
  char out[256] = "unset";
  if (!db.GetAttribute(record, name, out, sizeof out)) return "(none)";
  return out;
}

// A missing record gives null here, so a test can check the lookup and the payload with a single
// ASSERT_NE.
const PhraseDef* DefOf(const Record2* record) {
  return record != nullptr ? static_cast<const PhraseDef*>(record->object) : nullptr;
}

// One record per line: a header, CR LF line ends, per-note lists, the
// level codes, an older group key with offsets, a generator line and a
// nameless line (both skipped), and a note list shorter than its starts.
const char kFactoryText[] =
    "#Phrase Description\r\n"
    "name=\"Up\"; length=1024; group2=\"Factory\\Basics\"; _startbeat=0,256,512; "
    "_notelength=256,256,512; _noteindex=0,1,2; _noteoffsetsteps=0,1,0; "
    "_noteoffsetsemi=0,0,-1; _octaveoffset=0,0,1; _noteflags=513,2,32769; _level=1,2,3; "
    "explanation=\"Added 2021-03-04 10:20:30\"; style=\"Pop\";\r\n"
    "name=\"Old\"; length=512; group=\"Legacy/Sub^Part\"; startbeat=0,128; notelength=128,128; "
    "noteindex=0,2; noteflags=16,1; noteoffset=3,-2; level=100;\r\n"
    "generator=\"Arpeggiator\"; name=\"Skipped\"; length=256;\r\n"
    "length=256; startbeat=0;\r\n"
    "name=\"Short\"; length=320; group2=\"Factory\"; _startbeat=0,64,128; _notelength=64;\r\n";

class PhraseFiles : public PhraseLibraryTest {
 protected:
  void SetUp() override {
    // The base class has to run first, since the files below go into the factory folder through
    // its helpers. Loading comes last, because both the text file and the binary one must exist by
    // then.
    PhraseLibraryTest::SetUp();
    Write("factory/Phrases.mvPHRS", kFactoryText);
    PhraseDef single;
    single.name = "Single";
    single.group = "Bin";
    single.length = 768;
    single.notes.Clear(768);
    single.notes.AppendEvent(PhraseNoteEvent::MakeChordNote(0, 384, 1, 0, 0, 0));
    single.notes.AppendEvent(PhraseNoteEvent::MakeScaleNote(384, 384, 4, 1, -1));
    PBuffer buffer(1024);
    // A binary phrase file begins with this tag, ahead of the record itself; the binary files made
    // further down start the same way.
    buffer.WriteUInt32(FrameworkTag("NBVM"));
    single.Write(buffer);
    CreateDirectoryPath((factory + "/Bin").c_str());
    ASSERT_EQ(buffer.WriteToFile((factory + "/Bin/Single.mvPHRS").c_str()), kOk);
    db->LoadFolder(factory.c_str());
  }
};

TEST_F(PhraseFiles, TextAndBinaryRecordsLoad) {
  const PhraseDef* up = DefOf(db->FindRecord("Up"));
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->length, 1024);
  EXPECT_EQ(up->group, "Factory\\Basics");
  ASSERT_EQ(up->notes.CountEvents(), 3);
  struct Note {
    int32_t start, length, index, steps, semitones, octave;
    uint32_t flags;
    int32_t level;
  };
  // The stored level codes 1, 2, 3 read as 256 minus the code, thus 255, 254, 253. The last note's
  // flags lose their top bit, 32769 - 32768 = 1, while 513 and 2 are taken as they stand.
  const Note notes[] = {{0, 256, 0, 0, 0, 0, 513, 255},
                        {256, 256, 1, 1, 0, 0, 2, 254},
                        {512, 512, 2, 0, -1, 1, 1, 253}};
  for (int32_t i = 0; i < 3; i++) {
    const PhraseNoteEvent& e = up->notes.EventAt(i);
    EXPECT_EQ(e.start, notes[i].start) << i;
    EXPECT_EQ(e.length, notes[i].length) << i;
    EXPECT_EQ(e.note_index, notes[i].index) << i;
    EXPECT_EQ(e.steps, notes[i].steps) << i;
    EXPECT_EQ(e.semitones, notes[i].semitones) << i;
    EXPECT_EQ(e.octave, notes[i].octave) << i;
    EXPECT_EQ(e.flags, notes[i].flags) << i;
    EXPECT_EQ(e.level, notes[i].level) << i;
  }
  Record2* up_record = db->FindRecord("Up");
  // Both dates are taken out of the explanation text, whose own tag is then gone. The note lists
  // do not stay behind as tags either, while a plain tag such as style is kept.
  EXPECT_EQ(up_record->taglist->GetValue("creationdate"), "2021-03-04");
  EXPECT_EQ(up_record->taglist->GetValue("creationdatetime"), "2021-03-04 10:20:30");
  EXPECT_EQ(up_record->taglist->GetValue("style"), "Pop");
  EXPECT_FALSE(up_record->taglist->HasTag("explanation"));
  EXPECT_FALSE(up_record->taglist->HasTag("_startbeat"));

  const PhraseDef* old = DefOf(db->FindRecord("Old"));
  ASSERT_NE(old, nullptr);
  // In the older group key a slash parts the levels and becomes a backslash, while a caret stands
  // for a slash inside a name.
  EXPECT_EQ(old->group, "Legacy\\Sub/Part");
  ASSERT_EQ(old->notes.CountEvents(), 2);
  // The older noteoffset key holds one number per note, and the note's flags decide where it goes:
  // with flags 16 the 3 counts as steps, with flags 1 the -2 counts as semitones.
  EXPECT_EQ(old->notes.EventAt(0).steps, 3);
  EXPECT_EQ(old->notes.EventAt(0).semitones, 0);
  EXPECT_EQ(old->notes.EventAt(1).semitones, -2);
  EXPECT_EQ(old->notes.EventAt(0).level, 100);
  EXPECT_EQ(old->notes.EventAt(1).level, PhraseNoteEvent().level);  // list too short
  // Without a stamp the file's time gives the date.
  EXPECT_EQ(db->FindRecord("Old")->taglist->GetValue("creationdate").Length(), 10);

  EXPECT_EQ(db->FindRecord("Skipped"), nullptr);
  const PhraseDef* short_notes = DefOf(db->FindRecord("Short"));
  ASSERT_NE(short_notes, nullptr);
  // Three starts but a single length: the shortest list sets the number of notes.
  EXPECT_EQ(short_notes->notes.CountEvents(), 1);

  const PhraseDef* single = DefOf(db->FindRecord("Single"));
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->length, 768);
  ASSERT_EQ(single->notes.CountEvents(), 2);
  EXPECT_EQ(single->notes.EventAt(1).note_index, 4);
}

TEST_F(PhraseFiles, Listing) {
  std::string listing;
  // Records are listed in the order the database keeps them, so a change in sorting alters the
  // golden text just as a changed attribute does.
  for (int32_t i = 0; i < db->CountRecords(); i++) {
    Record2* record = db->RecordAt(i);
    listing += std::string(record->name) + " | " + db->RecordGroupName(record) + " | " +
               Attribute(*db, record, "phrasekind") + " | " +
               Attribute(*db, record, "namewithlength") + " | " +
               Attribute(*db, record, "lengthbeats") + " | " + Attribute(*db, record, "length") +
               "\n";
  }
  ExpectGolden(listing, "library_listing.txt");
  EXPECT_EQ(Attribute(*db, db->FindRecord("Up"), "other"), "(none)");
}

TEST_F(PhraseFiles, UserPhraseRoundTrip) {
  const std::string custom = root + "/custom";
  // Set before AddPhrase, whose fourth argument asks for saving at once; the levels of the group
  // become folders below this one.
  db->SetCustomFolder(custom.c_str());
  auto* mine = new PhraseDef();
  mine->name = "Mine";
  mine->length = 512;
  mine->notes.Clear(512);
  mine->notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(128, 64, 67, 90));
  mine->notes.AppendEvent(PhraseNoteEvent::MakeChordNote(256, 256, -1, 0, 0, 1));
  int32_t saved = 0;
  ASSERT_NE(db->AddPhrase(false, mine, "Mine\\Deep", true, &saved), nullptr);
  EXPECT_GE(saved, 0);
  EXPECT_TRUE(Exists("custom/Mine/Deep/Mine.mvPHRS"));
  // Copied now, because the phrase was handed to the library that Reopen replaces, and mine should
  // not be used after that.
  PhraseNoteList before(mine->notes);

  Reopen(custom);
  Record2* record = db->FindRecord("Mine");
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(db->RecordGroupName(record), "Mine\\Deep");
  const PhraseDef* again = DefOf(record);
  EXPECT_EQ(again->length, 512);
  ASSERT_EQ(again->notes.CountEvents(), before.CountEvents());
  for (int32_t i = 0; i < before.CountEvents(); i++) {
    EXPECT_EQ(again->notes.EventAt(i).start, before.EventAt(i).start);
    EXPECT_EQ(again->notes.EventAt(i).length, before.EventAt(i).length);
    EXPECT_EQ(again->notes.EventAt(i).note_index, before.EventAt(i).note_index);
    EXPECT_EQ(again->notes.EventAt(i).octave, before.EventAt(i).octave);
    EXPECT_EQ(again->notes.EventAt(i).flags, before.EventAt(i).flags);
    EXPECT_EQ(again->notes.EventAt(i).level, before.EventAt(i).level);
  }
  EXPECT_EQ(record->taglist->GetValue("creationdate").Length(), 10);
  // The factory phrases are there again too.
  EXPECT_NE(db->FindRecord("Up"), nullptr);
}

TEST_F(PhraseFiles, TextRecordWriteReadsBack) {
  // A text file rewritten by the database reads back with the same notes.
  Record2* record = db->FindRecord("Up");
  // Nothing in the phrase changed, so the record is marked by hand to make SaveChanges write its
  // file.
  db->SetRecordDirty(record);
  ASSERT_GE(db->SaveChanges(), 0);
  const std::string text = Read("factory/Phrases.mvPHRS");
  // Finding the header at position 0 shows that the rewritten file still starts with it. The
  // levels are then written as plain values, no longer as the codes 1, 2, 3, and must read back
  // the same.
  EXPECT_EQ(text.rfind("#Phrase Description", 0), 0u) << text;
  EXPECT_NE(text.find("_level=255,254,253"), std::string::npos) << text;
  EXPECT_NE(text.find("generator=\"Arpeggiator\""), std::string::npos);  // kept as it stood
  Reopen("");
  const PhraseDef* up = DefOf(db->FindRecord("Up"));
  ASSERT_NE(up, nullptr);
  ASSERT_EQ(up->notes.CountEvents(), 3);
  EXPECT_EQ(up->notes.EventAt(2).semitones, -1);
  EXPECT_EQ(up->notes.EventAt(2).octave, 1);
  EXPECT_EQ(up->notes.EventAt(2).level, 253);
  EXPECT_EQ(up->notes.EventAt(0).flags, 513u);
  EXPECT_EQ(up->group, "Factory\\Basics");
  EXPECT_NE(db->FindRecord("Old"), nullptr);
}

TEST_F(PhraseFiles, MoveRecordOfSharedFileKeepsTheOthers) {
  auto* moved = new PhraseDef(*DefOf(db->FindRecord("Up")));
  moved->name = "Up Again";
  // The last argument names the record to replace, and the new name comes from the definition. The
  // phrase leaves the shared file and gets one of its own, in folders that follow its group.
  EXPECT_GE(db->MoveRecord(moved, "Factory\\Basics", "Up"), 0);
  EXPECT_EQ(db->FindRecord("Up"), nullptr);
  ASSERT_NE(db->FindRecord("Up Again"), nullptr);
  EXPECT_TRUE(Exists("factory/Factory/Basics/Up Again.mvPHRS"));
  const std::string shared = Read("factory/Phrases.mvPHRS");
  EXPECT_EQ(shared.find("name=\"Up\""), std::string::npos) << shared;
  EXPECT_NE(shared.find("name=\"Old\""), std::string::npos) << shared;
  EXPECT_NE(shared.find("name=\"Short\""), std::string::npos) << shared;

  // After reopening, the files alone must give the same picture: the neighbours are still there,
  // the renamed phrase has its three notes, and the old name has not come back.
  Reopen("");
  EXPECT_NE(db->FindRecord("Old"), nullptr);
  EXPECT_NE(db->FindRecord("Short"), nullptr);
  const PhraseDef* again = DefOf(db->FindRecord("Up Again"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->notes.CountEvents(), 3);
  EXPECT_EQ(db->FindRecord("Up"), nullptr);
}

TEST_F(PhraseFiles, MoveRecordOfOwnFile) {
  // The new file cannot be written (a folder stands in its place): the
  // record and its old file stay.
  CreateDirectoryPath((factory + "/Bin/Blocked.mvPHRS").c_str());
  auto* blocked = new PhraseDef(*DefOf(db->FindRecord("Single")));
  blocked->name = "Blocked";
  // The failed move must take nothing away: the old file is still on disk and the record can still
  // be found, so the rename that follows starts from an intact phrase.
  EXPECT_LT(db->MoveRecord(blocked, "Bin", "Single"), 0);
  EXPECT_TRUE(Exists("factory/Bin/Single.mvPHRS"));
  ASSERT_NE(db->FindRecord("Single"), nullptr);

  auto* renamed = new PhraseDef(*DefOf(db->FindRecord("Single")));
  renamed->name = "Single2";
  EXPECT_GE(db->MoveRecord(renamed, "Bin", "Single"), 0);
  EXPECT_FALSE(Exists("factory/Bin/Single.mvPHRS"));
  EXPECT_TRUE(Exists("factory/Bin/Single2.mvPHRS"));
  Reopen("");
  EXPECT_EQ(db->FindRecord("Single"), nullptr);
  ASSERT_NE(db->FindRecord("Single2"), nullptr);
  EXPECT_EQ(DefOf(db->FindRecord("Single2"))->length, 768);

  // An old name that matches no record gives 0 and not a negative status.
  EXPECT_EQ(db->MoveRecord(new PhraseDef(), "Bin", "Nobody"), 0);
}

TEST_F(PhraseLibraryTest, NamesStayInsideTheLibrary) {
  // The custom folder lies three levels below root, so a file that climbed two or three folders up
  // would still land inside root, where the walk below finds it.
  const std::string custom = root + "/a/b/custom";
  db->SetCustomFolder(custom.c_str());
  struct Case {
    const char* name;
    const char* group;
  };
  // Names and groups with separators, parent steps or a leading dot must still be accepted and
  // saved; what is checked is where their files end up.
  const Case cases[] = {{"../x", "User"},        {"a/b", "User"},       {".h", "User"},
                        {"Fine", "..\\..\\etc"}, {"../../y", "..\\.."}, {"z", "\\..\\.\\w"}};
  for (const Case& c : cases) {
    auto* def = new PhraseDef();
    def->name = c.name;
    def->length = 256;
    int32_t saved = 0;
    Record2* record = db->AddPhrase(false, def, c.group, true, &saved);
    EXPECT_NE(record, nullptr) << c.name;
    EXPECT_GE(saved, 0) << c.name;
  }
  auto* moved = new PhraseDef();
  moved->name = "../../../moved";
  // This replaces the phrase "Fine", so the count stays at the six files of the table.
  EXPECT_GE(db->MoveRecord(moved, "..\\..\\etc", "Fine"), 0);

  int32_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files++;
    EXPECT_EQ(entry.path().string().rfind(custom + "/", 0), 0u) << entry.path();
  }
  EXPECT_EQ(files, 6);
  // The names inside the records survive as given, even where the file could not carry them, so
  // lookups by the original name work after reopening.
  Reopen(custom);
  for (const char* name : {"../x", "a/b", ".h", "../../y", "z", "../../../moved"})
    EXPECT_NE(db->FindRecord(name), nullptr) << name;
  EXPECT_EQ(db->FindRecord("Fine"), nullptr);
}

// Generated definitions take their generator from the library, and their
// rhythm generator from the built-in list, when they are read.
TEST_F(PhraseLibraryTest, GeneratedDefinitionsReadThroughTheLibrary) {
  const PhraseDef* chord = DefOf(db->FindRecord("Chord Generator", "Generators"));
  ASSERT_NE(chord, nullptr);
  PhraseDef def;
  // The copy gets a generator of its own, so setting addbass here must leave the library's at 0,
  // as the last line of the test checks.
  def.CopyFrom(*chord, true);
  def.name = "Mine";
  def.generator->SetParamByName("addbass", 2.0f);
  def.rhythm_processor = CreateGeneratorByName("subdivision");
  def.rhythm_processor->SetParamByName("numsub", 9.0f);
  struct Case {
    const char* stored;
    const char* read;  // null: refused
  };
  // The stored name decides which generator is looked up. "Melody Editor" is read as "Motive
  // Generator", and a name that finds nothing makes the whole read fail.
  const Case cases[] = {{"Chord Generator", "Chord Generator"},
                        {"Melody Editor", "Motive Generator"},
                        {"No Such Generator", nullptr}};
  for (const Case& c : cases) {
    def.generator->name = c.stored;
    PBuffer buffer(4096);
    def.Write(buffer);
    // Writing leaves the position at the end, so it goes back to 0 before the same buffer is read.
    buffer.SetPosition(0);
    PhraseDef read;
    const status_t status = read.Read(buffer);
    if (c.read == nullptr) {
      EXPECT_NE(status, kOk) << c.stored;
      continue;
    }
    ASSERT_EQ(status, kOk) << c.stored;
    EXPECT_EQ(read.name, "Mine");
    ASSERT_TRUE(read.generator);
    EXPECT_EQ(read.generator->name, c.read);
    ASSERT_TRUE(read.rhythm_processor);
    EXPECT_EQ(read.rhythm_processor->name, "Subdivision");
    EXPECT_FLOAT_EQ(read.rhythm_processor->GetParamConstant(1), 9.0f);
  }
  // The loop left the unknown name on the generator, so a valid one is needed before writing
  // again.
  def.generator->name = "Chord Generator";
  PBuffer buffer(4096);
  def.Write(buffer);
  buffer.SetPosition(0);
  PhraseDef read;
  ASSERT_EQ(read.Read(buffer), kOk);
  EXPECT_FLOAT_EQ(read.generator->GetParamConstant(read.generator->FindParam("addbass")), 2.0f);
  // The library's own generator is not the one read.
  EXPECT_NE(read.generator.get(), chord->generator.get());
  EXPECT_FLOAT_EQ(chord->generator->GetParamConstant(chord->generator->FindParam("addbass")), 0);
}

// The library loader builds the phrase library through this code: the
// factory phrases and the user's, the built-in list that the loader's own
// search finds, and everything released with it.
TEST(PhraseLibraryLoader, BuildsSearchesAndReleases) {
  // The process id keeps parallel test runs out of each other's folders.
  const std::string data =
      std::string(testing::TempDir()) + "/phrase_loader_" + std::to_string(getpid());
  CreateDirectoryPath((data + "/FactoryPhrases").c_str());
  CreateDirectoryPath((data + "/CustomPhrases").c_str());
  {
    std::ofstream factory(data + "/FactoryPhrases/Phrases.mvPHRS", std::ios::binary);
    factory << kFactoryText;
    std::ofstream user(data + "/CustomPhrases/Mine.mvPHRS", std::ios::binary);
    user << "name=\"Mine\"; length=256; group2=\"User\"; _startbeat=0; _notelength=64;\r\n";
  }
  // The host is a local that the library reaches through a pointer, so the pointer is set back to
  // null before the function ends.
  SoundfontHost host{1.0f, false, false, 48000};
  SetInstrumentSoundfontHost(&host);
  // The list is emptied first, so that the count checked below shows what the loader itself has
  // built. The hooks must be in place before loading, as it is through them that the phrase
  // library gets made.
  ReleaseBuiltinGeneratorList();
  InstallPhraseLibraryHooks();
  LoadMusicLibraries(data.c_str(), nullptr);
  auto* db = static_cast<PhraseDatabase*>(GlobalPhraseDatabase.Get());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(CountBuiltinGenerators(), kRhythmGeneratorCount);
  // The search ignores case and returns the very object in the built-in list. "Chord Generator" is
  // not found this way.
  EXPECT_EQ(FindPhraseProcessor("simple divisions"), FindBuiltinProcessor("Simple Divisions"));
  EXPECT_NE(FindPhraseProcessor("Simple Divisions"), nullptr);
  EXPECT_EQ(FindPhraseProcessor("Chord Generator"), nullptr);
  EXPECT_NE(db->FindRecord("Up"), nullptr);
  EXPECT_NE(db->FindRecord("Mine"), nullptr);
  EXPECT_STREQ(db->CustomFolder(), (data + "/CustomPhrases").c_str());
  ReleaseMusicLibraries();
  EXPECT_EQ(GlobalPhraseDatabase, nullptr);
  EXPECT_EQ(BuiltinGeneratorList, nullptr);
  // Hooks and host are global, so they are put back for the tests that run after this one.
  SetPhraseLibraryHooks(PhraseLibraryHooks());
  SetInstrumentSoundfontHost(nullptr);
  // rmdir removes empty folders only, hence the contents go first.
  PFile folder(data.c_str(), kFileRead);
  folder.RemoveContents();
  rmdir(data.c_str());
}

// Percussion lanes are read with the built-in rhythm generators.
TEST_F(PhraseLibraryTest, LaneRhythmsReadFromTheBuiltinList) {
  const Record2* record = db->FindRecord("Percussion Generator", "Generators");
  ASSERT_NE(record, nullptr);
  const PhraseProcessor& stored = *DefOf(record)->generator;
  // Edits go to a copy, so the generator in the library keeps its own values.
  PhraseProcessor changed(stored);
  changed.lanes->ItemAt(1)->rhythm->SetParamByName("numsub", 11.0f);
  changed.lanes->ItemAt(1)->note = 40;
  PBuffer buffer(8192);
  changed.Write(buffer);
  buffer.SetPosition(0);
  // Starting from the stored generator, whose lane was not changed, the 40 and the 11 can come
  // only from the buffer.
  PhraseProcessor read(stored);
  ASSERT_EQ(read.Read(buffer), kOk);
  ASSERT_TRUE(read.lanes);
  ASSERT_EQ(read.lanes->CountItems(), 3);
  const PercussionLane* lane = read.lanes->ItemAt(1);
  EXPECT_EQ(lane->note, 40);
  EXPECT_EQ(lane->rhythm->name, "Subdivision");
  ASSERT_EQ(lane->rhythm->CountParams(), 2);
  EXPECT_EQ(lane->rhythm->GetParamConstant(1), 11.0f);
  EXPECT_EQ(lane->rhythm->ParamAt(1)->label, "Number of subdivisions");
}

TEST_F(PhraseFiles, UserFolderUnloadsAndChangesAreSaved) {
  const std::string custom = root + "/custom";
  db->SetCustomFolder(custom.c_str());
  auto* first = new PhraseDef();
  first->name = "Kept";
  first->length = 256;
  ASSERT_NE(db->AddPhrase(false, first, "Set", true), nullptr);
  // The same name in the same group replaces the payload.
  auto* second = new PhraseDef();
  second->name = "Kept";
  second->length = 512;
  // Without saving, the replaced payload is in memory alone and the record is left dirty, which
  // sets up the unload below.
  Record2* record = db->AddPhrase(false, second, "Set", false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->object, second);
  EXPECT_TRUE(record->is_dirty);
  const int32_t before = db->CountRecords();
  // Unloading writes dirty records before it drops them: the phrase comes back with length 512,
  // not the 256 that was saved first.
  db->UnloadCustomFolder(0);
  EXPECT_EQ(db->CountRecords(), before - 1);
  EXPECT_EQ(db->FindRecord("Kept"), nullptr);
  EXPECT_NE(db->FindRecord("Up"), nullptr);  // the factory phrases stay
  db->LoadCustomFolder(custom.c_str());
  ASSERT_NE(db->FindRecord("Kept"), nullptr);
  EXPECT_EQ(DefOf(db->FindRecord("Kept"))->length, 512);

  // Closing the library writes what changed.
  static_cast<PhraseDef*>(db->FindRecord("Kept")->object)->length = 1024;
  // The length was changed directly on the payload, which the database cannot notice, so without
  // this mark closing would write nothing.
  db->SetRecordDirty(db->FindRecord("Kept"));
  Reopen(custom);
  EXPECT_EQ(DefOf(db->FindRecord("Kept"))->length, 1024);
}

TEST_F(PhraseLibraryTest, BinaryRecordsKeepTheirStoredGroup) {
  struct Case {
    const char* file;
    const char* name;
    const char* group;
    const char* record_name;
  };
  // The first record keeps its stored group although its file lies at the top of the factory
  // folder. The second has no stored name and takes it from the file, without the extension.
  const Case cases[] = {{"Root.mvPHRS", "Stored", "Elsewhere\\Deep", "Stored"},
                        {"Sub/Nameless.mvPHRS", "", "Sub", "Nameless"}};
  for (const Case& c : cases) {
    PhraseDef def;
    def.name = c.name;
    def.group = c.group;
    def.length = 256;
    PBuffer buffer(1024);
    buffer.WriteUInt32(FrameworkTag("NBVM"));
    def.Write(buffer);
    const std::string path = factory + "/" + c.file;
    CreateDirectoryPath(path.substr(0, path.rfind('/')).c_str());
    ASSERT_EQ(buffer.WriteToFile(path.c_str()), kOk);
  }
  db->LoadFolder(factory.c_str());
  for (const Case& c : cases) {
    Record2* record = db->FindRecord(c.record_name);
    ASSERT_NE(record, nullptr) << c.record_name;
    EXPECT_STREQ(db->RecordGroupName(record), c.group);
    EXPECT_EQ(DefOf(record)->name, c.record_name);
  }
}

TEST(PhraseLengthText, Table) {
  struct Case {
    int32_t ticks;
    const char* text;
  };
  // A sixteenth is 64 ticks, and parts of one are cut off: 200 / 64 gives 3 and 40 / 64 gives 0.
  // The largest fitting unit is used, so 384 is 3/8 and not 6/16, but nothing above quarters, so
  // 4096 is 16/4. Negative lengths show dashes.
  const Case cases[] = {{1024, "4/4"}, {384, "3/8"}, {320, "5/16"},  {96, "1/16"},  {40, "0"},
                        {-5, "---"},   {0, "0"},     {4096, "16/4"}, {200, "3/16"}, {64, "1/16"}};
  for (const Case& c : cases) EXPECT_EQ(LengthText(c.ticks), c.text) << c.ticks;
}

TEST_F(PhraseLibraryTest, CollectAndCopyGenerators) {
  auto* line = new PhraseDef();
  line->name = "Line";
  line->flags = PhraseDef::kGenerated;
  line->generator = std::make_unique<PhraseProcessor>();
  line->generator->name = "Line";
  line->generator->AddParam(-1)->value = 0.25f;
  db->AddPhrase(true, line, "Generators", false);

  PhraseDef out;
  out.name = "untouched";
  // A failed lookup returns -1 and leaves the target as it was. The group has to match too, so
  // "Line" is not found among the rhythm generators.
  EXPECT_EQ(db->CopyGenerator("NoSuch", "Generators", &out), -1);
  EXPECT_EQ(out.name, "untouched");
  EXPECT_EQ(db->CopyGenerator("Line", "Rhythm Generators", &out), -1);
  // Asking for "LineGen" finds the record named "Line". The result holds its own generator and
  // shares nothing with the one in the library.
  ASSERT_EQ(db->CopyGenerator("LineGen", "Generators", &out), 0);
  EXPECT_EQ(out.name, "Line");
  ASSERT_TRUE(out.generator);
  EXPECT_NE(out.generator.get(), line->generator.get());
  EXPECT_FLOAT_EQ(out.generator->GetParamConstant(0), 0.25f);

  auto* plain = new PhraseDef();
  plain->name = "Plain";
  plain->length = 1024;
  db->AddPhrase(true, plain, "Mine", false);
  auto* longer = new PhraseDef();
  longer->name = "Longer";
  longer->flags = PhraseDef::kGenerated;
  longer->length = 2048;
  db->AddPhrase(true, longer, "Mine", false);

  // A record matches when its flags under the mask equal value. A length of 0 asks for any length;
  // otherwise a record needs that same length or 0. So 1024 gives the 21 generators and the line,
  // 22 in all, and 4096 adds the motive generator but not the 2048 one. The result is -1 when
  // nothing is found.
  struct Case {
    uint32_t value, mask;
    int32_t length;
    int32_t count;
  };
  // 21 generators of length 0, the motive generator (4096), the line, the longer one.
  const Case cases[] = {{0x100, 0x100, 0, 24},
                        {0x100, 0x100, 1024, 22},
                        {0x100, 0x100, 4096, 23},
                        {0, 0x100, 0, 1},
                        {0, 0x100, 512, 0}};
  for (const Case& c : cases) {
    PList found;
    EXPECT_EQ(db->CollectByFlags(c.value, c.mask, c.length, &found), c.count > 0 ? 0 : -1);
    EXPECT_EQ(found.CountItems(), c.count) << c.value << " " << c.length;
  }
  PList ordered;
  db->CollectByFlags(0x100, 0x100, 0, &ordered);
  EXPECT_EQ(static_cast<PhraseDef*>(ordered.ItemAt(0))->name, "Chord Generator");
}

TEST_F(PhraseLibraryTest, ParameterTable) {
  std::string text;
  for (const BuiltinGenerator& row : kBuiltinGenerators) {
    // Rows not described here are left out of the table.
    if (!row.described_here) continue;
    // The built-in list is searched first; what it does not hold must be a record in the library's
    // "Generators" group.
    const PhraseProcessor* p = FindBuiltinProcessor(row.name);
    if (p == nullptr) {
      Record2* record = db->FindRecord(row.name, "Generators");
      ASSERT_NE(record, nullptr) << row.name;
      p = DefOf(record)->generator.get();
    }
    text += std::string("[") + row.name + "] kind " + std::to_string(p->kind_flags) + "\n";
    // Parameters are written in index order with their ranges, defaults and texts, so moving one
    // or rewording its help shows up as a golden difference.
    for (int32_t i = 0; i < p->CountParams(); i++) {
      const ProcessorParam* q = p->ParamAt(i);
      text += std::string(q->key.Text()) + " | " + q->label.Text() + " | kind " +
              std::to_string(q->kind) + " | " + std::to_string(q->min) + ".." +
              std::to_string(q->max) + " = " + std::to_string(q->value) + " | format \"" +
              q->format.Text() + "\" | flags " + std::to_string(q->flags) + " | caps " +
              std::to_string(q->caps) + " | ticks \"" + q->tick_label[0].Text() + "\" \"" +
              q->tick_label[1].Text() + "\" \"" + q->tick_label[2].Text() + "\" | " +
              std::to_string(q->value2) + " " + std::to_string(q->value3) +
              "\n  help: " + q->help.Text() + "\n";
    }
  }
  ExpectGolden(text, "builtin_params.txt");
}

}  // namespace
