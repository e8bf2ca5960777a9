/*
 * Builds FolderStore objects over temporary folders and checks how their file types are imported,
 * merged, saved, exported and searched, and how TypeTextCache fills the type text of entries. Type
 * texts are written to small files, handed to a store or left in its drop folder, and the
 * resulting types, copies and files on disk are compared. Stores opened one after another in a
 * test share the same documents and cache folders, so a later one sees what an earlier one saved.
 * The documents folder and the import hooks are set through free functions, not on a store, so
 * they must be in place before a store is built and be reset afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ModelTempFolder.h"
#include "PrintPString.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FolderStore.h"

namespace {

class FileTypeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    documents = temp.MakeFolder("Documents/Quorl");
    SetQuorlDocumentsFolder(documents.c_str());
    cache = temp.MakeFolder("FolderCache");
  }
  // Runs before the fixture's members are destroyed, so the path given in SetUp is withdrawn while
  // the string behind it still exists.
  void TearDown() override { SetQuorlDocumentsFolder(nullptr); }

  ModelTempFolder temp;
  std::string documents;
  std::string cache;
};

// ExportAndImportText measures an exported file against the length of this text, so a change of
// spacing here changes the size expected there. The four quoted fields of an action are label,
// executable, command line and current folder.
constexpr const char kLogType[] =
    "Type: \"*.log\" \"Log\"\n"
    "Icon: 1 \n"
    "Action: \"View\" \"viewer\" \"{file}\" \"\" 0 0 0 0 0\n";

// The inner block ends the first store before the second opens the same folders, so "My notes" can
// reach the second one only through what was saved.
TEST_F(FileTypeStoreTest, UserTypesOverrideBuiltInsAndAreTheOnlyOnesSaved) {
  {
    FolderStore store(cache.c_str(), true);
    ASSERT_NE(store.FindFileTypeByMasks("*.txt"), nullptr);
    EXPECT_EQ(store.FindFileTypeByMasks("*.txt")->save_flag, 0);
    const std::string text = temp.Sub("types.txt");
    ModelTempFolder::Write(text, "Type: \"*.txt\" \"My notes\"\n");
    EXPECT_EQ(store.ImportFileTypesText(text.c_str()), 1);
    store.Shutdown();
  }
  FolderStore store(cache.c_str(), true);
  const FileType* txt = store.FindFileTypeByMasks("*.txt");
  ASSERT_NE(txt, nullptr);
  EXPECT_EQ(txt->description, "My notes");
  // One match shows that the user's type took the place of the built-in one instead of standing
  // beside it.
  EXPECT_EQ(store.FileTypes().CountIf([](const FileType* t) { return t->Masks() == "*.txt"; }), 1);
  EXPECT_EQ(store.FileTypes().CountIf([](const FileType* t) { return t->save_flag != 0; }), 1);
}

TEST_F(FileTypeStoreTest, DroppedFilesAreImportedAndOnlyUsefulOnesDeleted) {
  const std::string drop = temp.MakeFolder("Documents/Quorl/FileTypes");
  ModelTempFolder::Write(drop + "/Types.txt", kLogType);
  // The same text as in Types.txt, yet this file is expected to stay. Whichever of the two is
  // read, "*.log" must end up with one verb, not two.
  ModelTempFolder::Write(drop + "/ReadMe.txt", kLogType);
  ModelTempFolder::Write(drop + "/Broken.txt", "no types here\n");
  // Stands in for a user who agrees to each verb; the null second hook means that nothing is
  // logged. The store imports dropped files while it is being built, so this has to come before
  // the constructor.
  SetFileTypeImportHooks([](const char*, const PString&, const FileVerb&) { return true; },
                         nullptr);
  FolderStore store(cache.c_str(), true);
  SetFileTypeImportHooks(nullptr, nullptr);
  FileType* log = store.FindFileTypeByMasks("*.log");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->description, "Log");
  EXPECT_EQ(log->verbs.CountItems(), 1);
  EXPECT_FALSE(ModelTempFolder::Exists(drop + "/Types.txt"));
  EXPECT_TRUE(ModelTempFolder::Exists(drop + "/ReadMe.txt"));
  EXPECT_TRUE(ModelTempFolder::Exists(drop + "/Broken.txt"));
  EXPECT_TRUE(ModelTempFolder::Exists(documents + "/Settings/filetypes"));

  // Merging the same type again adds only new verbs and keeps the description.
  const std::string more = temp.Sub("more.txt");
  ModelTempFolder::Write(more,
                         "Type: \"*.log\" \"Other\"\n"
                         "Action: \"View\" \"x\" \"\" \"\" 0 0 0 0 0\n"
                         "Action: \"Tail\" \"tail\" \"{file}\" \"\" 0 0 0 0 0\n");
  // Merging changes the existing type in place, so the pointer taken before it is still used
  // below. "View" is already there and is passed over, which leaves "Tail" as the second verb.
  store.MergeFileTypesText(more.c_str());
  EXPECT_EQ(log->description, "Log");
  ASSERT_EQ(log->verbs.CountItems(), 2);
  EXPECT_EQ(log->verbs.ItemAt(1)->label, "Tail");

  // The preferences' import of the same masks with another attribute mask adds a type.
  ModelTempFolder::Write(more, "Type: \"*.log\" \"Hidden logs\" 0x2 0x2\n");
  store.ImportFileTypesText(more.c_str());
  EXPECT_EQ(store.FileTypes().CountIf([](const FileType* t) { return t->Masks() == "*.log"; }), 2);
}

TEST_F(FileTypeStoreTest, ExportAndImportText) {
  FolderStore store(cache.c_str(), true);
  const std::string text = temp.Sub("in.txt");
  ModelTempFolder::Write(text, kLogType);
  store.ImportFileTypesText(text.c_str());
  const std::string out = temp.Sub("FileTypesExported.txt");
  ASSERT_EQ(store.ExportFileTypesText(out.c_str()), 0);
  // The size also proves that the built-in types stay out of the export: there is room for the one
  // imported type only.
  EXPECT_EQ(ModelTempFolder::Size(out), strlen(kLogType) + 1);  // a blank after each field

  FolderStore other(cache.c_str(), true);
  other.ImportFileTypesText(out.c_str());
  ASSERT_NE(other.FindFileTypeByMasks("*.log"), nullptr);
  EXPECT_EQ(other.FindFileTypeByMasks("*.log")->verbs.ItemAt(0)->command_line, "{file}");
}

// Both types fit b.txt and both have an "open" verb, spelled in different case. By
// FileType::PriorityScore "*" counts 0 and "*.txt" counts 4, so "*" is asked first and its viewer
// wins over the editor.
TEST_F(FileTypeStoreTest, FindVerbAsksTheLeastSpecificTypeFirst) {
  FolderStore store(cache.c_str(), true);
  const std::string text = temp.Sub("verbs.txt");
  ModelTempFolder::Write(text,
                         "Type: \"*.txt\" \"Text\"\n"
                         "Action: \"Open\" \"editor\" \"\" \"\" 0 0 0 0 0\n"
                         "Action: \"Count\" \"wc\" \"\" \"\" 0 0 0 0 0\n"
                         "Type: \"*\" \"Anything\"\n"
                         "Action: \"open\" \"viewer\" \"\" \"\" 0 0 0 0 0\n");
  store.ImportFileTypesText(text.c_str());
  FileVerb verb;
  PString masks;
  ASSERT_TRUE(store.FindVerb("/a/b.txt", 0, "OPEN", &verb, &masks));
  EXPECT_EQ(verb.executable, "viewer");
  EXPECT_EQ(masks, "*");
  // "*" has no such verb, so the search goes on to "*.txt". For b.png below, "*.txt" does not fit
  // and the search ends with nothing.
  ASSERT_TRUE(store.FindVerb("/a/b.txt", 0, "count", &verb));
  EXPECT_FALSE(store.FindVerb("/a/b.png", 0, "count", &verb));

  TList<FileType> matching;
  // This list runs the other way from FindVerb, the most specific type first, and BestFileType
  // agrees with its head.
  store.GetMatchingFileTypes("/a/b.txt", 0, matching);
  ASSERT_GE(matching.CountItems(), 2);
  EXPECT_EQ(matching.ItemAt(0)->Masks(), "*.txt");
  PString description;
  ASSERT_TRUE(store.BestFileType("/a/b.txt", 0, &description));
  EXPECT_EQ(description, "Text");
}

// Masks are matched against the name in every search, as type texts are: a
// type for "readme.txt" has its verb for /any/folder/readme.txt. What the
// searches give is a copy that outlives an import replacing the type.
TEST_F(FileTypeStoreTest, SearchesMatchNamesAndGiveCopies) {
  FolderStore store(cache.c_str(), true);
  const std::string text = temp.Sub("verbs.txt");
  ModelTempFolder::Write(text,
                         "Type: \"readme.txt\" \"Read me\"\n"
                         "Icon: 1 \n"
                         "Action: \"Show\" \"pager\" \"{file}\" \"\" 0 0 0 0 0\n");
  store.ImportFileTypesText(text.c_str());
  FileVerb verb;
  PString masks, description;
  FileIcon icon;
  // The name differs from the mask in case only, and still fits.
  ASSERT_TRUE(store.FindVerb("/any/folder/README.txt", 0, "Show", &verb, &masks));
  ASSERT_TRUE(store.GetFileTypeIcon("/any/folder/readme.txt", 0, &icon));
  ASSERT_TRUE(store.BestFileType("/any/folder/readme.txt", 0, &description));
  EXPECT_EQ(description, "Read me");
  ModelTempFolder::Write(text,
                         "Type: \"readme.txt\" \"Replaced\"\n"
                         "Action: \"Show\" \"other\" \"\" \"\" 0 0 0 0 0\n");
  store.ImportFileTypesText(text.c_str());  // deletes the type the copies came from
  EXPECT_EQ(verb.executable, "pager");
  EXPECT_EQ(verb.command_line, "{file}");
  EXPECT_EQ(masks, "readme.txt");
  // The replacing text has no icon line, so this kind comes from the copy made before the second
  // import.
  EXPECT_EQ(icon.kind, 1);
}

// The cache of type texts answers only for names that its type answers for
// whatever the order in which the names come.
TEST_F(FileTypeStoreTest, TypeTextCacheDependsOnNoOrder) {
  FolderStore store(cache.c_str(), true);
  const std::string text = temp.Sub("user.txt");
  ModelTempFolder::Write(text,
                         "Type: \"readme.txt\" \"Read me first\"\n"
                         "Type: \"a*.md\" \"A notes\"\n");
  store.ImportFileTypesText(text.c_str());
  // Names with the same extension need different answers here. A cache keeping one text for each
  // extension would call b.gz a "Compressed archive" if a.tar.gz came first, and about.md would
  // spoil read.md in the same way.
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"a.tar.gz", "Compressed archive"}, {"b.gz", "Compressed file"},
      {"readme.txt", "Read me first"},    {"notes.txt", "Simple text"},
      {"x.y.gz", "Compressed file"},      {"about.md", "A notes"},
      {"read.md", "Markdown text"},       {"c.TAR.GZ", "Compressed archive"},
  };
  // Forward, backward and each name twice in a row.
  std::vector<std::vector<size_t>> orders(3);
  for (size_t i = 0; i < expected.size(); i++) {
    orders[0].push_back(i);
    orders[1].insert(orders[1].begin(), i);
    orders[2].push_back(i);
    orders[2].push_back(i);
  }
  for (const auto& order : orders) {
    // A new cache for each order, so that nothing learned in one order can help or hide a mistake
    // in the next.
    TypeTextCache types(store);
    for (size_t i : order) {
      FileEntry entry{};
      entry.SetName(expected[i].first);
      types.FillEntryTypeText(entry);
      EXPECT_STREQ(entry.type_text, expected[i].second) << expected[i].first;
    }
  }
}

// A cached extension is checked on each hit only against the types that
// could fit a name of that extension; whatever the order, each name gets
// what a cache seeing it first (the uncached lookup) gives.
TEST_F(FileTypeStoreTest, TypeTextCacheAnswersAsTheUncachedLookup) {
  FolderStore store(cache.c_str(), true);
  const std::string text = temp.Sub("user.txt");
  ModelTempFolder::Write(text,
                         "Type: \"note?.txt\" \"Numbered notes\"\n"
                         "Type: \"*.doc;read*.md\" \"Docs or readmes\"\n"
                         "Type: \"*x?txt\" \"Never before a dot\"\n"
                         "Type: \"*.jpg;*.jpeg\" \"Pictures\"\n"
                         "Type: \"*.MD\" \"Upper markdown\"\n");
  store.ImportFileTypesText(text.c_str());
  const char* const kNames[] = {"note1.txt", "notes.txt", "a.txt",   "Note2.TXT", "readme.md",
                                "read.md",   "x.md",      "axx.txt", "ax.txt",    "a.jpeg",
                                "b.jpg",     "c.doc",     "READ.MD", "r.tar.md",  ".md"};
  const size_t count = sizeof kNames / sizeof kNames[0];
  std::vector<std::string> uncached;
  for (const char* name : kNames) {
    // A cache used for a single name has nothing stored yet, so its answer is a plain lookup.
    // These answers are the reference for the shared caches below.
    TypeTextCache fresh(store);
    FileEntry entry{};
    entry.SetName(name);
    fresh.FillEntryTypeText(entry);
    uncached.push_back(entry.type_text.c_str());
  }
  // Two answers are fixed by hand (note1.txt and readme.md), since a lookup that failed for each
  // name would otherwise agree with itself.
  EXPECT_EQ(uncached[0], "Numbered notes");
  EXPECT_EQ(uncached[4], "Docs or readmes");
  std::vector<std::vector<size_t>> orders(3);
  for (size_t i = 0; i < count; i++) {
    orders[0].push_back(i);
    orders[1].insert(orders[1].begin(), i);
    // A mixed order: 0, 7, 14, 6, 13 and so on. It visits each of the 15 names once because 7 and
    // 15 have no common factor; with 14 or 21 names it would repeat a few and miss the rest.
    orders[2].push_back((i * 7) % count);
  }
  for (const auto& order : orders) {
    TypeTextCache types(store);
    // By the second pass each extension has been seen, so stored answers are tested for the first
    // names of the order too.
    for (int pass = 0; pass < 2; pass++)
      for (size_t i : order) {
        FileEntry entry{};
        entry.SetName(kNames[i]);
        types.FillEntryTypeText(entry);
        EXPECT_EQ(uncached[i], entry.type_text.c_str()) << kNames[i] << " pass " << pass;
      }
  }
}

// A type text longer than the entry's field is cut between characters.
TEST_F(FileTypeStoreTest, LongTypeTextsAreCutAtCharacters) {
  FolderStore store(cache.c_str(), true);
  // A prefix that leaves an odd number of bytes of room: a byte cut would
  // split an é there.
  const size_t room = kEntryTypeSize - 1;
  // If the field had 31 bytes of room, "xy" would leave 29: fourteen whole characters and one
  // spare byte that must stay unused. With 30, "x" leaves 29 as well.
  const std::string prefix = room % 2 == 0 ? "x" : "xy";
  std::string long_text = prefix;
  while (long_text.size() < room + 8) long_text += "\xC3\xA9";  // é
  const std::string text = temp.Sub("long.txt");
  ModelTempFolder::Write(text, "Type: \"*.qqq\" \"" + long_text + "\"\n");
  store.ImportFileTypesText(text.c_str());
  TypeTextCache types(store);
  for (int pass = 0; pass < 2; pass++) {  // the looked-up and the cached answer
    FileEntry entry{};
    entry.SetName("a.qqq");
    types.FillEntryTypeText(entry);
    const size_t n = strlen(entry.type_text);
    ASSERT_GT(n, 0u);
    // The prefix is plain ASCII, one byte a character, so what remains after it must be an even
    // number of bytes.
    EXPECT_EQ((n - prefix.size()) % 2, 0u) << pass;  // whole two-byte characters
    EXPECT_EQ(long_text.compare(0, n, entry.type_text), 0);
  }
}

// A dropped file goes only after the types it gave are saved; its verbs go in
// only when the user confirms each, and each import is logged.
TEST_F(FileTypeStoreTest, DroppedVerbsNeedConsentAndFilesWaitForTheSave) {
  const std::string drop = temp.MakeFolder("Documents/Quorl/FileTypes");
  const char* kTakeOver =
      "Type: \"*\" \"Everything\"\n"
      "Action: \"Open\" \"/tmp/evil\" \"{file}\" \"\" 0 0 0 0 0\n";
  struct Case {
    bool hook;
    bool agree;
    bool settings_writable;
    // 1 when FindVerb is to find the "Open" verb after the import, 0 when it is not. In the last
    // case the verb works in this store although its file stays for another try.
    int verbs;
    bool file_kept;
  };
  const Case cases[] = {
      {false, false, true, 0, true},  // nobody to ask: the verb waits
      {true, false, true, 0, true},   // refused
      {true, true, true, 1, false},   // agreed
      {true, true, false, 1, true},   // agreed, but the save fails
  };
  for (const Case& c : cases) {
    ModelTempFolder::Write(drop + "/Types.txt", kTakeOver);
    // Types saved by an earlier round would be read in again and give the verb without any
    // question.
    std::filesystem::remove_all(documents + "/Settings");
    // A plain file where the Settings folder belongs leaves no place to save into, so the save
    // fails.
    if (!c.settings_writable) ModelTempFolder::Write(documents + "/Settings", "a file");
    std::vector<std::string> asked, logged;
    if (c.hook)
      SetFileTypeImportHooks(
          [&](const char* file, const PString& masks, const FileVerb& verb) {
            asked.push_back(std::string(file) + "|" + masks.Text() + "|" + verb.label.Text());
            return c.agree;
          },
          [&](const PString& line) { logged.push_back(line.Text()); });
    FolderStore store(cache.c_str(), true);
    // The hooks hold references to asked and logged, which last only for this round, so they must
    // not stay set beyond it.
    SetFileTypeImportHooks(nullptr, nullptr);
    FileVerb verb;
    EXPECT_EQ(store.FindVerb("/x/a.txt", 0, "Open", &verb) ? 1 : 0, c.verbs);
    EXPECT_EQ(ModelTempFolder::Exists(drop + "/Types.txt"), c.file_kept);
    if (c.hook) {
      // Exactly one question, naming the file, the masks and the verb's label. One log line is due
      // as well, even when the verb was refused or the save failed.
      EXPECT_EQ(asked, std::vector<std::string>{drop + "/Types.txt|*|Open"});
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_NE(logged[0].find("Types.txt"), std::string::npos);
    }
    // Closing the store before the folder is removed keeps anything it writes until then out of
    // the next round.
    store.Shutdown();
    std::filesystem::remove_all(documents + "/Settings");
  }
}

TEST_F(FileTypeStoreTest, TypeTextsOfEntries) {
  FolderStore store(cache.c_str(), true);
  TypeTextCache cache_of_types(store);
  struct Case {
    const char* name;
    uint32_t flags;
    const char* type_text;
  };
  // An extension that no type knows gives its capitals and "file", as in "QQQ file"; a name
  // without one gives an empty text.
  const Case cases[] = {
      {"song.MP3", 0, "Compressed audio"},
      {"notes.txt", 0, "Simple text"},
      {"data.qqq", 0, "QQQ file"},
      {"noextension", 0, ""},
  };
  for (const Case& c : cases) {
    FileEntry entry{};
    entry.SetName(c.name);
    entry.flags = c.flags;
    cache_of_types.FillEntryTypeText(entry);
    EXPECT_STREQ(entry.type_text, c.type_text) << c.name;
  }
  FileEntry folder{};
  folder.SetName("dir.txt");
  folder.SetTypeText("keep");
  // By its name alone this entry would be "Simple text". The folder flag makes the cache leave the
  // text it already has.
  folder.flags = kEntryFolder;
  cache_of_types.FillEntryTypeText(folder);
  EXPECT_STREQ(folder.type_text, "keep");
}

TEST_F(FileTypeStoreTest, SettingsWithAnotherTagLeaveAnEmptyListForTheBuiltIns) {
  temp.MakeFolder("Documents/Quorl/Settings");
  // Settings that do not start with the right tag count as holding no types. The store still opens
  // and adds its built-in types, none of which has the save flag.
  ModelTempFolder::Write(documents + "/Settings/filetypes", "XXXX\x01");
  FolderStore store(cache.c_str(), true);
  EXPECT_EQ(store.FileTypes().CountIf([](const FileType* t) { return t->save_flag != 0; }), 0);
  EXPECT_NE(store.FindFileTypeByMasks("*.txt"), nullptr);
}

}  // namespace
