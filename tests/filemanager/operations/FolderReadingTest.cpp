/*
 * Tests that read real temporary folders into file entries and join each entry to a record of the
 * open folder. The usual path is to fill a tree, open it with OpenFolder, call ReadFolderForTab,
 * compare entries with records and hand the folder back with ReleaseFolder. Cases on the fixture
 * share a cache folder and a store made afresh for each test, while the case about temporaries
 * makes its own stores to read saved data back from disk. The column rules and the model settings
 * are process-wide, so they have to be cleared after use. The last two cases go through
 * FolderPanel, whose rows stand for paths in other folders.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/FolderSettings.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderReading.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "filemanager/operations/detail/SpecialFolders.h"
#include "filemanager/operations/TempFolder.h"
#include "filemanager/operations/TempTree.h"

namespace {

// The application's presets: "Sound" has two columns.
class PresetSettings : public ModelSettings {
 public:
  PresetSettings() {
    // Starts from the general columns and cuts them down, so a folder with exactly two columns
    // shows that this preset was applied.
    DefaultColumnsGeneral(sound_.headers);
    while (sound_.headers.CountItems() > 2) sound_.headers.RemoveItemAt(2);  // deletes it
  }
  FolderSettings* FindAutoColumnsPreset(const char* name) const override {
    // The lookup is const but its result is not, hence the cast. The pointer leads into this
    // object, which must outlive its use.
    return std::string(name) == "Sound" ? const_cast<FolderSettings*>(&sound_) : nullptr;
  }

 private:
  FolderSettings sound_;
};

// Adds to the process-wide rule list, so rules pile up until MakeEmpty; the fixture's destructor
// empties it for the next test.
void AddRule(const char* masks, const char* preset, int32_t percent) {
  auto* rule = new AutoColumnsRule();
  rule->SetMasks(masks);
  rule->preset_name = preset;
  rule->percent = percent;
  AutoColumnsRules().AddItem(rule);
}

class FolderReadingTest : public ::testing::Test {
 protected:
  FolderReadingTest() : store_(cache_.path().c_str(), true) {}
  ~FolderReadingTest() override {
    AutoColumnsRules().MakeEmpty();
    // The installed settings may be a local object of the test body, so the pointer must not stay
    // behind for the next test.
    SetModelSettings(nullptr);
  }
  // Declared before store_ because the store is built from its path; members are destroyed in
  // reverse, so the folder also outlasts the store.
  TempFolder cache_;
  FolderStore store_;
};

TEST_F(FolderReadingTest, AutomaticColumnsAtTheFirstReadOnly) {
  TempTree t("auto");
  // Seven of the ten files are .wav, a share of 70 percent, and three are .doc, 30 percent.
  for (int i = 0; i < 7; i++) t.Fill("s" + std::to_string(i) + ".wav", 10);
  for (int i = 0; i < 3; i++) t.Fill("d" + std::to_string(i) + ".doc", 10);
  PresetSettings presets;
  SetModelSettings(&presets);
  // With a share of 70, a rule asking 60 applies, one asking exactly 70 still applies, and one
  // asking 80 does not.
  struct Case {
    int32_t percent;
    bool applied;
  } cases[] = {{60, true}, {70, true}, {80, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    AutoColumnsRules().MakeEmpty();
    AddRule("*.doc", "Sound", 0);  // fewer matches: never chosen over the wav rule
    // Both rules name the same preset, so at 80 percent a fall back to the .doc rule would show as
    // two columns. The expected count is the old one: the .doc rule does not step in.
    AddRule("*.wav;*.aif", "Sound", c.percent);
    // Each case reads its own copy, since columns are chosen at a folder's first read and the
    // store lives through all three cases.
    TempTree copy("auto_copy");
    for (const auto& e : std::filesystem::directory_iterator(t.path())) {
      const std::string name = e.path().filename().string();
      // Takes the last four characters, ".wav" from "s0.wav"; a name of four characters or fewer
      // counts as having no ending and is not copied.
      const std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
      if (name[0] != '.' && (ext == ".wav" || ext == ".doc")) t.Copy(name, copy / name);
    }
    Folder* folder = store_.OpenFolder(copy.path().c_str());
    // Taken before the read, which may replace the columns.
    const int32_t before = folder->settings.headers.CountItems();
    FileEntryArray entries;
    ASSERT_EQ(ReadFolderForTab(store_, nullptr, folder, entries, false), kOk);
    EXPECT_EQ(folder->loaded, 1);
    EXPECT_EQ(folder->settings.headers.CountItems(), c.applied ? 2 : before);
    // A second read of the same folder object chooses nothing.
    folder->settings.headers.MakeEmpty();
    // The columns were emptied just before, so a preset applied again would bring back two.
    ReadFolderEntries(store_, nullptr, folder, entries, false);
    EXPECT_EQ(folder->settings.headers.CountItems(), 0);
    store_.ReleaseFolder(folder);
  }
}

// In-folder mode, the temporary file a killed save of folder.dat left in
// the user's folder gets no record when the folder is listed, and goes; one
// whose writer still runs stays, without a record too. Neither is in the
// folder's data read again.
TEST(FolderReadingTemporaries, ASavesTemporaryGetsNoRecordAndAKilledOnesGoes) {
  TempFolder cache;
  TempTree t("save_temporaries");
  t.Fill("one.txt", 10);
  // The child ends at once, which yields a process id that was real but no longer runs. _exit
  // skips the exit handlers and buffered output the child inherited from the test program.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  // Until it is waited for, an ended child keeps its process id as a zombie and could still pass
  // for a running writer.
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  // The writer's process id is in the name in hexadecimal: id 4660 gives
  // ".folder.dat.1234-0-5f.tmp".
  const std::string killed = FormatString(".folder.dat.%x-0-5f.tmp", unsigned(ended)).Text();
  // The parent process is still running while the test does, so its id stands for a writer at
  // work.
  const std::string writing = FormatString(".folder.dat.%x-1-5f.tmp", unsigned(getppid())).Text();
  t.Fill(killed, 100);
  t.Fill(writing, 100);
  for (const bool first_visit : {true, false}) {
    SCOPED_TRACE(first_visit ? "first visit" : "listed again");
    // A new store in each round, so the second round starts from what the first left on disk and
    // not from folders in memory.
    FolderStore store(cache.path().c_str(), false);
    Folder* folder = store.OpenFolder(t.path().c_str());
    FileEntryArray entries;
    ASSERT_EQ(ReadFolderForTab(store, nullptr, folder, entries, false), kOk);
    // The listing may or may not hold rows for the temporaries; if it does, they must be without a
    // record.
    for (int32_t i = 0; i < entries.CountItems(); i++) {
      const std::string name = entries[i].name.c_str();
      if (name == killed || name == writing)
        EXPECT_EQ(entries[i].record, nullptr) << name;
      else
        EXPECT_NE(entries[i].record, nullptr) << name;
    }
    EXPECT_EQ(folder->FindRecord(killed.c_str()), nullptr);
    EXPECT_EQ(folder->FindRecord(writing.c_str()), nullptr);
    EXPECT_FALSE(std::filesystem::exists(t / killed));
    EXPECT_TRUE(std::filesystem::exists(t / writing));
    // Gives the folder a change of its own to save, so one.txt has data to be found by the second
    // store below.
    folder->FindRecord("one.txt")->SetIntTag("Rating", 0x322, 3);
    // The folder is released and the store shut down before another store opens the same path, so
    // that one reads finished data.
    store.ReleaseFolder(folder);
    store.Shutdown();
    // Read back from disk: the user's files have records, the temporaries
    // none.
    FolderStore after(cache.path().c_str(), false);
    Folder* read = after.OpenFolder(t.path().c_str());
    ASSERT_NE(read->FindRecord("one.txt"), nullptr);
    EXPECT_EQ(read->FindRecord(killed.c_str()), nullptr);
    EXPECT_EQ(read->FindRecord(writing.c_str()), nullptr);
    after.ReleaseFolder(read);
    after.Shutdown();
    // The listing deleted this file, so it is put back for the second round to find.
    t.Fill(killed, 100);
  }
}

TEST_F(FolderReadingTest, JoiningSetsRecordsPathsCachedSizesAndSummaries) {
  TempTree t("join");
  t.Fill("big.bin", 5000);
  t.Fill("small.bin", 10);
  t.Folder("sub");
  Folder* folder = store_.OpenFolder(t.path().c_str());
  // The record exists before the folder is read, so the join must find it by name and take the
  // folder's size from its tag.
  folder->AddRecord("sub")->SetIntTag("_Sz", 0x8020, 5000);
  FileEntryArray entries;
  ASSERT_EQ(ReadFolderForTab(store_, nullptr, folder, entries, true), kOk);
  ASSERT_EQ(entries.CountItems(), 3);
  for (int32_t i = 0; i < entries.CountItems(); i++) {
    const FileEntry& entry = entries[i];
    SCOPED_TRACE(entry.name);
    ASSERT_NE(entry.record, nullptr);
    EXPECT_EQ(entry.record->name, entry.name);
    EXPECT_EQ(entry.owner, folder);
    EXPECT_STREQ(entry.extra_path, t.path().c_str());
    EXPECT_EQ(entry.record->GetPath(&entry), (t / entry.name.c_str()).c_str());
    if (std::string(entry.name) == "sub") {
      // The bit marks a size taken from the record: the entry holds 5000 with the bit set, not
      // plain 5000.
      EXPECT_EQ(entry.size, 5000u | kSizeCachedBit);
      EXPECT_EQ(entry.size_on_disk, kSizeNotCounted);  // no "_Al" yet
    } else {
      EXPECT_EQ(entry.file_count, kSizeNotCounted);
    }
  }
  EXPECT_EQ(folder->largest_file_size, 5000u);
  // The summary holds the plain number, without the cached bit that the entry's size carries.
  EXPECT_EQ(folder->largest_folder_size, 5000u);
  EXPECT_GT(folder->oldest_date, 0u);
  // Two records made by the read plus the one added for "sub"; four would mean the join had made a
  // second one for it.
  EXPECT_EQ(folder->CountRecords(), 3);
  store_.ReleaseFolder(folder);
}

// A folder read for the first time gets one record per entry, made without
// looking names up: each is found by its name afterwards, holds the listed
// size and date, and a second read adds none. Type texts filled on
// the joining pass (on several threads for a large folder) are those a
// separate pass gives.
TEST_F(FolderReadingTest, FirstReadRecordsEveryEntryOnceAndFillsTypeTexts) {
  const char* const kEndings[] = {".txt", ".wav", ".tar.gz", "", ".MD", ".qqq"};
  for (int files : {300, 17000}) {
    SCOPED_TRACE(files);
    TempTree t("first");
    // Endings repeat every six files: f0.txt, f1.wav, f2.tar.gz, f3, f4.MD, f5.qqq, then f6.txt.
    // Sizes run from 0 to 99, so empty files are included.
    for (int i = 0; i < files; i++) t.Fill("f" + std::to_string(i) + kEndings[i % 6], i % 100);
    t.Folder("sub");
    Folder* folder = store_.OpenFolder(t.path().c_str());
    ASSERT_EQ(folder->CountRecords(), 0);
    FileEntryArray entries;
    // Handing the cache to the read makes it fill the type texts while joining; the second read
    // below goes without.
    TypeTextCache types(store_);
    ASSERT_EQ(ReadFolderForTab(store_, nullptr, folder, entries, false, &types), kOk);
    ASSERT_EQ(entries.CountItems(), files + 1);
    EXPECT_EQ(folder->CountRecords(), files + 1);
    // Compared with the first listing by index, which relies on both reads giving the unchanged
    // folder in the same order.
    FileEntryArray separate;
    ASSERT_EQ(ReadFolderListing(t.path().c_str(), &separate), kOk);
    SetTypeTexts(store_, separate);
    for (int32_t i = 0; i < entries.CountItems(); i++) {
      const FileEntry& entry = entries[i];
      SCOPED_TRACE(entry.name);
      ASSERT_NE(entry.record, nullptr);
      // Compares pointers: the name must lead to the very record joined to the entry, not to a
      // second one of the same name.
      ASSERT_EQ(folder->FindRecord(entry.name), entry.record);
      ASSERT_EQ(entry.record->name, entry.name);
      ASSERT_EQ(entry.record->recorded_size, entry.size);
      ASSERT_EQ(entry.record->recorded_modified, entry.modified);
      ASSERT_STREQ(entry.type_text, separate[i].type_text);
    }
    // Read again: the same records, none added.
    FileEntryArray again;
    ASSERT_EQ(ReadFolderForTab(store_, nullptr, folder, again, false), kOk);
    EXPECT_EQ(folder->CountRecords(), files + 1);
    for (int32_t i = 0; i < again.CountItems(); i++)
      ASSERT_EQ(again[i].record, folder->FindRecord(again[i].name));
    store_.ReleaseFolder(folder);
  }
}

TEST_F(FolderReadingTest, StatTypeTextsInfoTemplatesAndReExtraction) {
  TempTree t("stat");
  t.Fill("a.txt", 7);
  FileEntry entry{};
  bool local = false;
  ASSERT_EQ(StatPath(nullptr, (t / "a.txt").c_str(), &entry, &local), kOk);
  EXPECT_STREQ(entry.name, "a.txt");
  EXPECT_EQ(entry.size, 7u);
  EXPECT_TRUE(local);
  EXPECT_NE(StatFile(nullptr, t.path().c_str(), "missing", &entry, &local), kOk);

  // A drive asked with an empty name is the drive list's own entry.
  DriveList drives(store_);
  FileEntryArray& list = drives.Get(true);
  ASSERT_GT(list.CountItems(), 0);
  const std::string root = list[0].PathAfterName();
  FileEntry drive{};
  ASSERT_EQ(StatFile(&drives, root.c_str(), "", &drive, &local), kOk);
  EXPECT_STREQ(drive.name, list[0].name);
  EXPECT_TRUE(drive.flags & kEntryDrive);

  static ExtractorOption options[] = {{nullptr, nullptr, 0, 0, 0, {0}}};
  static int calls;
  calls = 0;  // the extractor outlives a run: a repeated run counts afresh
  // Static because the store is given its address and keeps using it after this test body ends.
  // The unary plus turns the lambda into a plain function pointer, which the cast needs. Each run
  // returns its own number as "Lines", so the tag's value tells which run wrote it.
  static ExtractorDescriptor lines{
      "Lines",
      nullptr,
      "",
      "{Lines} lines",
      "*.txt",
      kExtractorMetadata,
      0x10000,
      reinterpret_cast<void*>(+[](const char*, MetadataItem** items, int32_t* count) -> int32_t {
        *items = static_cast<MetadataItem*>(calloc(1, sizeof(MetadataItem)));
        (*items)[0].SetInteger("Lines", ++calls, 2);
        *count = 1;
        return 0;
      }),
      options};
  TList<ExtractorDescriptor> descriptors;
  descriptors.AddItem(&lines);
  store_.AddExtractors(descriptors);

  FileEntry folder_entry{};
  folder_entry.flags = kEntryFolder;
  EXPECT_EQ(GetInfoTemplate(store_, folder_entry, 1), "{Folders} folders, {Files} files");
  // The folder template is the application's setting once it is installed.
  struct OwnTemplate : ModelSettings {
    PString FolderInfoTemplate() const override { return PString("{Files} only"); }
  } own;
  // Has to be taken back before the local object goes, and before the checks below that expect no
  // settings installed.
  SetModelSettings(&own);
  EXPECT_EQ(GetInfoTemplate(store_, folder_entry, 1), "{Files} only");
  SetModelSettings(nullptr);
  EXPECT_EQ(GetInfoTemplate(store_, entry, 0), "{Lines} lines");
  // No extractor's mask matches "b.png", so its template is empty, while "a.txt" matched "*.txt"
  // above.
  FileEntry other{};
  other.SetName("b.png");
  EXPECT_EQ(GetInfoTemplate(store_, other, 0), "");

  Folder* folder = store_.OpenFolder(t.path().c_str());
  FileRecord* record = folder->AddRecord("a.txt");
  ReExtract(store_, record, true, false);
  // The second run must extract again although the tag is there, and replace its value: two calls,
  // and the tag reads 2.
  ReExtract(store_, record, true, false);
  EXPECT_EQ(calls, 2);
  {
    // The tag pointer is used under this lock only; the block ends it before the folder is
    // released.
    FileTagLocker lock;
    FileTag* tag = record->FindTagLocked("Lines");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->value.integer, 2);
    EXPECT_FALSE(tag->kind & 0x400);
  }
  EXPECT_TRUE(folder->dirty);
  store_.ReleaseFolder(folder);

  // Type texts: files only.
  FileEntryArray entries;
  // Each entry is filled before the next is appended, so no pointer is used after the array has
  // grown.
  FileEntry* file = entries.AppendEntry();
  file->SetName("notes.xyzq");
  FileEntry* sub = entries.AppendEntry();
  sub->SetName("folder.xyzq");
  sub->flags = kEntryFolder;
  SetTypeTexts(store_, entries);
  // A type without a known name is made from the ending in capitals: "notes.xyzq" gives "XYZQ
  // file". The folder with the same ending gets an empty text.
  EXPECT_STREQ(entries[0].type_text, "XYZQ file");
  EXPECT_STREQ(entries[1].type_text, "");
}

TEST_F(FolderReadingTest, RefreshingFavouritesKeepsTheirTargetPaths) {
  TempTree a("fav_a");
  TempTree b("fav_b");
  FolderPanel panel(store_, nullptr);
  panel.FavouritePaths().AddItem(new PString(a.path().c_str()));
  panel.FavouritePaths().AddItem(new PString(b.path().c_str()));
  ASSERT_EQ(panel.ShowFolder("#favourite", true), kOk);
  ASSERT_EQ(panel.Entries().CountItems(), 2);
  ASSERT_EQ(panel.Refresh(true), kOk);
  ASSERT_EQ(panel.Entries().CountItems(), 2);
  for (int32_t i = 0; i < 2; i++) {
    const FileEntry& entry = panel.Entries()[i];
    ASSERT_NE(entry.record, nullptr);
    // The rows live in "#favourite" but their records must still give the target folders, in list
    // order, after the refresh.
    EXPECT_EQ(entry.record->GetPath(&entry), (i == 0 ? a.path() : b.path()).c_str());
  }
  EXPECT_EQ(panel.QueuedJobs(), 0);
}

// Two places that end in the same name are two rows: taking one out of
// the list and refreshing drops that row, not the other's, and the row
// left stands for the place still listed; one added later is a row of its own.
TEST_F(FolderReadingTest, PlacesOfOneNameAreRowsOfTheirOwn) {
  TempTree places("places");
  for (const char* folder : {"x/docs", "y/docs", "z/docs"}) places.Folder(folder);
  const std::string x = places / "x/docs", y = places / "y/docs", z = places / "z/docs";
  for (const char* location : {"#favourite", "#lastclosed"}) {
    SCOPED_TRACE(location);
    FolderPanel panel(store_, nullptr);
    // A reference to the panel's own list, so what set_paths changes is what the next Refresh
    // reads.
    PStringList& paths =
        std::string(location) == "#favourite" ? panel.FavouritePaths() : panel.LastClosedPaths();
    auto set_paths = [&](std::vector<std::string> list) {
      paths.MakeEmpty();
      for (const std::string& p : list) paths.AddItem(new PString(p.c_str()));
    };
    // The rows shown: the paths they stand for, in their order.
    auto rows = [&] {
      std::vector<std::string> shown;
      for (int32_t i = 0; i < panel.Entries().CountItems(); i++) {
        const FileEntry& entry = panel.Entries()[i];
        // A refresh can leave a dropped row in the array with this flag, so such rows do not count
        // as shown.
        if (entry.flags & kEntryGone) continue;
        EXPECT_STREQ(entry.name, "docs");
        shown.push_back(entry.extra_path ? entry.extra_path : "");
      }
      return shown;
    };
    set_paths({x, y});
    ASSERT_EQ(panel.ShowFolder(location, true), kOk);
    EXPECT_EQ(rows(), (std::vector<std::string>{x, y}));
    set_paths({y});
    ASSERT_EQ(panel.Refresh(true), kOk);
    // Both rows are named "docs", so matching by name alone would keep the first row, which stands
    // for x.
    EXPECT_EQ(rows(), std::vector<std::string>{y});
    // Refreshing with an unchanged list must neither bring the dropped row back nor lose the one
    // that is left.
    ASSERT_EQ(panel.Refresh(true), kOk);
    EXPECT_EQ(rows(), std::vector<std::string>{y});
    set_paths({y, z});
    ASSERT_EQ(panel.Refresh(true), kOk);
    EXPECT_EQ(rows(), (std::vector<std::string>{y, z}));
  }
}

}  // namespace
