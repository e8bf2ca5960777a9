/*
 * Runs the record database on real files: scanning folders, working out groups, adding, removing
 * and saving records, and encoding names as paths. TextDatabase supplies the smallest payload the
 * database can carry, one string per record, and WriteFixture builds a folder tree with the
 * special cases several tests share. Most tests load or add records, change one, save, and then
 * read the files directly or through a second database, so that memory and disk are compared.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "framework/storage/PBuffer.h"
#include "music/library/database/Database2.h"
#include "music/library/database/LibraryTextFile.h"

namespace {

// A library whose payload is a heap copy of the record's "text" value.
class TextDatabase : public Database2 {
 public:
  TextDatabase() { SetFileExtension("mvTEST"); }
  // Virtual calls made from the base destructor would no longer reach this class's FreePayload, so
  // the records are emptied here.
  ~TextDatabase() override { MakeEmpty(); }

  // The base class parses the line first, then the name is required and the text is optional. The
  // payload is allocated after the last check, so a refused line such as nameless=1 leaves nothing
  // to free.
  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override {
    if (Database2::ParseRecord(record, reader) != 0) return -2;
    char name[256];
    if (reader->GetString("name", name, sizeof name) != 0) return -2;
    record->SetName(name);
    PString text;
    reader->GetPString("text", text);
    record->object = new PString(text);
    return 0;
  }
  void WriteRecord(Record2* record, LibraryTextFile& writer) override {
    writer.SetString("name", record->name);
    if (record->object != nullptr)
      writer.SetString("text", static_cast<PString*>(record->object)->Text());
    if (*RecordGroupName(record) != 0) writer.SetString("group2", RecordGroupName(record));
    if (record->taglist != nullptr) {
      // The base call below writes the remaining tags. The three keys already written must be
      // removed first or they would appear twice; a tag such as extra=keep survives this way.
      record->taglist->RemoveTag("name");
      record->taglist->RemoveTag("text");
      record->taglist->RemoveTag("group2");
    }
    Database2::WriteRecord(record, writer);
  }
  // The binary form holds the payload alone, so the record's name has to come from elsewhere.
  int32_t ReadBinary(Record2* record, PBuffer& buffer) override {
    record->object = new PString(buffer.ReadString());
    return 0;
  }
  void WriteBinary(Record2* record, PBuffer& buffer) override {
    buffer.WriteText(static_cast<PString*>(record->object)->Text());
  }
  // Deleting through the real type runs the string's destructor, and clearing the pointer prevents
  // a second delete.
  void FreePayload(Record2* record) override {
    delete static_cast<PString*>(record->object);
    record->object = nullptr;
  }

  // Accepts null, so the result of FindRecord can be passed straight in.
  static const char* Text(const Record2* record) {
    return record != nullptr && record->object != nullptr
               ? static_cast<PString*>(record->object)->Text()
               : "";
  }
};

// The caller owns the record until AddRecord accepts it; if AddRecord refuses it, the caller has
// to delete it.
Record2* NewRecord(const char* name, const char* text) {
  Record2* record = new Record2();
  record->SetName(name);
  record->object = new PString(text);
  record->is_dirty = 1;
  return record;
}

// name@group#position for every record, in record order.
std::vector<std::string> Describe(const Database2& db) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < db.CountRecords(); i++) {
    const Record2* r = db.RecordAt(i);
    out.push_back(std::string(r->name) + "@" + db.RecordGroupName(r) + "#" +
                  std::to_string(r->position));
  }
  return out;
}

// Song sits alone in its file, so its folder decides the group and its group2 tag is overruled in
// a normal load. In the shared file Set, a line's own group wins over the folder. Set also holds a
// comment, a line without a name and a second A, which must not become records but must survive a
// save.
void WriteFixture(const TempFolder& folder) {
  folder.Write("Pop/Song.mvTEST",
               "#A header\r\nname=\"Song\"; text=\"one\"; group2=\"Ignored\";\r\n");
  folder.Write("Pop/Set.mvTEST",
               "#Set header\r\n"
               "name=\"A\"; text=\"a\"; extra=keep;\r\n"
               "name=\"B\"; text=\"b\"; group2=\"Jazz\";\r\n"
               "#a comment among records\r\n"
               "nameless=1;\r\n"
               "name=\"C\"; text=\"c\"; group=\"X/Y^Z\";\r\n"
               "name=\"A\"; text=\"duplicate\";\r\n");
  folder.Write("Pop/Rock/Deep.mvTEST", "name=\"Deep\"; text=\"d\";\r\n");
  // The part of the file name before the underscore adds a group level, giving Strings\MIDI.
  folder.Write("Strings/MIDI_Violin.mvTEST", "name=\"Violin\";\r\n");
  // This file and the next two must be skipped: a hidden folder, a hidden file and a different
  // extension.
  folder.Write(".hidden/H.mvTEST", "name=\"H\";\r\n");
  folder.Write("Pop/.Dot.mvTEST", "name=\"Dot\";\r\n");
  folder.Write("Pop/other.txt", "name=\"Other\";\r\n");
  // The explicit length 8 keeps the terminating zero, which a plain C string would lose.
  folder.Write("Bin/Binary.mvTEST", std::string("MVBN") + std::string("payload\0", 8));
  std::string deep;
  // Thirteen nested folders with one record each; the scan is expected to read twelve levels and
  // stop before the thirteenth.
  for (int level = 1; level <= 13; level++) {
    deep += "L" + std::to_string(level) + "/";
    folder.Write(deep + "Level" + std::to_string(level) + ".mvTEST",
                 "name=\"Level" + std::to_string(level) + "\";\r\n");
  }
  // The link leads back to the root, so following it would load the same records again.
  symlink(folder.path.c_str(), folder.Path("Pop/loop").c_str());
}

}  // namespace

TEST(Database2, FolderScan) {
  TempFolder folder;
  WriteFixture(folder);
  TextDatabase db;
  db.LoadFolder(folder.path.c_str(), "*.mvTEST", 0);
  std::vector<std::string> seen = Describe(db);
  std::vector<std::string> expected = {
      "Level1@L1#-1",
      "Level2@L1\\L2#-1",
      "Level3@L1\\L2\\L3#-1",
      "Level4@L1\\L2\\L3\\L4#-1",
  };
  // The records of the fixture, each once; the order is files then folders, sorted.
  std::set<std::string> all(seen.begin(), seen.end());
  // The set drops equal entries, so equal sizes mean that no record was loaded twice.
  EXPECT_EQ(all.size(), seen.size());
  EXPECT_TRUE(all.count("Song@Pop#-1"));
  EXPECT_TRUE(all.count("A@Pop#0"));
  EXPECT_TRUE(all.count("B@Jazz#1"));
  // Positions count within a shared file: B is 1 and C is 3, so one of the two lines between them
  // takes a number. Records alone in their file have -1.
  EXPECT_TRUE(all.count("C@X\\Y/Z#3"));
  EXPECT_TRUE(all.count("Deep@Pop\\Rock#-1"));
  EXPECT_TRUE(all.count("Violin@Strings\\MIDI#-1"));
  EXPECT_TRUE(all.count("Level12@L1\\L2\\L3\\L4\\L5\\L6\\L7\\L8\\L9\\L10\\L11\\L12#-1"));
  for (const char* gone : {"H", "Dot", "Other", "Level13", "Binary"}) {
    bool found = false;
    // Matching the name together with "@" at the start keeps H from matching a longer name.
    for (const std::string& s : seen) found = found || s.rfind(std::string(gone) + "@", 0) == 0;
    EXPECT_FALSE(found) << gone;
  }
  EXPECT_EQ(seen.size(), 18u);  // Song, A, B, C, Deep, Violin and twelve levels
  for (const std::string& e : expected) EXPECT_TRUE(all.count(e)) << e;

  // The first line of a name wins; the converted group tag is kept as group2.
  Record2* a = db.FindRecord("a");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(TextDatabase::Text(a), "a");
  Record2* c = db.FindRecord("C", "X\\Y/Z");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->taglist->GetValue("group2"), "X\\Y/Z");
  EXPECT_FALSE(c->taglist->HasTag("group"));
  // C's own group replaces the folder's, so it is not found under Pop.
  EXPECT_EQ(db.FindRecord("C", "Pop"), nullptr);
  EXPECT_EQ(db.FindRecord("Song", "Pop", folder.path.c_str()), db.FindRecord("song"));
  PString library_folder;
  db.RecordLibraryFolder(db.FindRecord("Deep"), library_folder);
  EXPECT_EQ(library_folder, folder.path.c_str());
  // The first library file met was a single-record file: new records get files of their own.
  EXPECT_STREQ(db.DefaultPath(), folder.path.c_str());
  EXPECT_FALSE(db.DefaultPathIsFile());
  // A, B and C count; the nameless line and the second A do not.
  EXPECT_EQ(db.CountRecordsOfFile(folder.Path("Pop/Set.mvTEST").c_str()), 3);

  // Column names: every tag name once, ignoring case, "_" names left out.
  std::vector<std::string> columns;
  for (int32_t i = 0; i < db.CountColumnNames(); i++) columns.push_back(db.ColumnNameAt(i));
  EXPECT_NE(std::find(columns.begin(), columns.end(), "extra"), columns.end());
  EXPECT_EQ(std::count(columns.begin(), columns.end(), "name"), 1);
}

TEST(Database2, GroupsFromTagsAndBinaryFlags) {
  TempFolder folder;
  WriteFixture(folder);
  TextDatabase tags_only;
  // With this flag folders give no group: Song gets the group from its tag, while A and Deep have
  // none.
  tags_only.LoadFolder(folder.path.c_str(), "*.mvTEST", Database2::kGroupsFromTagsOnly);
  EXPECT_STREQ(tags_only.RecordGroupName(tags_only.FindRecord("Song")), "Ignored");
  EXPECT_STREQ(tags_only.RecordGroupName(tags_only.FindRecord("A")), "");
  EXPECT_STREQ(tags_only.RecordGroupName(tags_only.FindRecord("Deep")), "");
  EXPECT_EQ(tags_only.FindRecord("Binary"), nullptr);

  TextDatabase single;
  single.LoadFolder(folder.Path("Bin").c_str(), "*.mvTEST", Database2::kLoadAsSingleRecords);
  ASSERT_EQ(single.CountRecords(), 1);
  // ReadBinary sets only the payload, so this name comes from the file name.
  EXPECT_STREQ(single.RecordAt(0)->name, "Binary");
  EXPECT_STREQ(TextDatabase::Text(single.RecordAt(0)), "payload");
  EXPECT_FALSE(single.BinaryMode());

  // Binary mode writes one-record files in the binary form, shared files as text.
  TextDatabase binary;
  binary.LoadFolder(folder.Path("Bin").c_str(), "*.mvTEST", Database2::kBinaryMode);
  ASSERT_TRUE(binary.BinaryMode());
  Record2* record = binary.FindRecord("Binary");
  *static_cast<PString*>(record->object) = "changed";
  binary.SetRecordDirty(record);
  EXPECT_GE(binary.SaveChanges(), 0);
  // Four bytes of marker, seven letters and the terminating zero make 12.
  EXPECT_EQ(folder.Read("Bin/Binary.mvTEST"), std::string("MVBNchanged\0", 12));
}

TEST(Database2, SavingRewritesOnlyTheChangedFile) {
  TempFolder folder;
  WriteFixture(folder);
  std::string song_before = folder.Read("Pop/Song.mvTEST");
  struct stat song_stat;
  stat(folder.Path("Pop/Song.mvTEST").c_str(), &song_stat);
  TextDatabase db;
  db.LoadFolder(folder.path.c_str(), "*.mvTEST", 0);
  Record2* b = db.FindRecord("B");
  *static_cast<PString*>(b->object) = "b2";
  db.SetRecordDirty(b);
  // The result is the number of records in the database, not the number that changed.
  EXPECT_EQ(db.SaveChanges(), db.CountRecords());
  // The header line is replaced, loaded records are written in normal form and the other lines
  // stay where they were. A gains the group2 it took from its folder, and C's group is now stored
  // as group2.
  EXPECT_EQ(folder.Read("Pop/Set.mvTEST"),
            "#This is a library file. Feel free to edit it in a text editor as long as you know "
            "what you are "
            "doing.\r\n"
            "name=\"A\"; text=\"a\"; group2=\"Pop\"; extra=keep; \r\n"
            "name=\"B\"; text=\"b2\"; group2=\"Jazz\"; \r\n"
            "#a comment among records\r\n"
            "nameless=1;\r\n"
            "name=\"C\"; text=\"c\"; group2=\"X\\Y/Z\"; \r\n"
            "name=\"A\"; text=\"duplicate\";\r\n");
  EXPECT_EQ(folder.Read("Pop/Song.mvTEST"), song_before);
  struct stat after;
  stat(folder.Path("Pop/Song.mvTEST").c_str(), &after);
  // Equal text could also come from an identical rewrite; the unchanged inode shows that the file
  // was not replaced.
  EXPECT_EQ(after.st_ino, song_stat.st_ino);
  for (int32_t i = 0; i < db.CountRecords(); i++) EXPECT_FALSE(db.RecordAt(i)->is_dirty);

  // What was written reads back the same.
  TextDatabase again;
  again.LoadFolder(folder.path.c_str(), "*.mvTEST", 0);
  EXPECT_EQ(Describe(again), Describe(db));
  EXPECT_STREQ(TextDatabase::Text(again.FindRecord("B")), "b2");
}

TEST(Database2, AddRecordBuildsSafePaths) {
  TempFolder folder;
  TextDatabase db;
  db.SetDefaultPath(folder.path.c_str(), false);
  struct Case {
    const char* name;
    const char* group;
    bool no_group_folder;
    const char* file;
  };
  // A backslash in a group separates folders, while a slash belongs to the name and becomes "^".
  // Empty group parts are dropped, so "\abs\\x\" gives abs/x. A leading dot becomes %2E, which
  // keeps ".." from climbing out of the folder and ".hidden" from being skipped by a scan.
  const Case cases[] = {
      {"Name", "Pop/Rock", false, "Pop^Rock/Name.mvTEST"},
      {"Name", "Pop/Rock", true, "Name.mvTEST"},
      {"Nested", "Pop\\Rock\\Roll", false, "Pop/Rock/Roll/Nested.mvTEST"},
      {"../../escape", "..", false, "%2E./%2E.^..^escape.mvTEST"},
      {".hidden", "\\abs\\\\x\\", false, "abs/x/%2Ehidden.mvTEST"},
      {"100%", nullptr, false, "100%25.mvTEST"},
  };
  for (const Case& c : cases) {
    EXPECT_GE(db.AddRecord(NewRecord(c.name, c.name), c.group, nullptr, c.no_group_folder), 0)
        << c.name;
    // Checked right after its own add, because the first two cases share name and group and a
    // later add can replace an earlier file.
    EXPECT_TRUE(folder.Exists(c.file)) << c.file;
  }
  Record2* empty = new Record2();
  // A record without a name is refused and stays with the caller.
  EXPECT_EQ(db.AddRecord(empty, nullptr, nullptr, false), kBadArgument);
  delete empty;
  // Nothing was written outside the library folder.
  EXPECT_FALSE(access((folder.path + "/../escape.mvTEST").c_str(), F_OK) == 0);

  // The names read back as they were given.
  TextDatabase back;
  back.LoadFolder(folder.path.c_str(), "*.mvTEST", 0);
  for (const Case& c : cases) EXPECT_NE(back.FindRecord(c.name), nullptr) << c.name;
  EXPECT_STREQ(back.RecordGroupName(back.FindRecord("../../escape")), "..");
  EXPECT_STREQ(back.RecordGroupName(back.FindRecord("Nested")), "Pop\\Rock\\Roll");

  Record2* dated = db.FindRecord("Nested");
  EXPECT_TRUE(dated->taglist->HasTag("creationdate"));
  EXPECT_EQ(dated->taglist->GetValue("creationdatetime").Length(), 19);

  // Adding a name again in the same group replaces the record and its file.
  int32_t count = db.CountRecords();
  // Names match regardless of case, so "nested" replaces "Nested". The old file is kept under a
  // name with a leading dot, which scans skip.
  EXPECT_GE(db.AddRecord(NewRecord("nested", "new"), "Pop\\Rock\\Roll", nullptr, false), 0);
  EXPECT_EQ(db.CountRecords(), count);
  EXPECT_TRUE(folder.Exists("Pop/Rock/Roll/.Nested.mvTEST"));
}

TEST(Database2, SingleFileDatabaseReplacesSameNamedRecords) {
  TempFolder folder;
  std::string file = folder.Path("User.mvTEST");
  TextDatabase db;
  // With true the path is one shared file, so added records become lines in it and get positions.
  db.SetDefaultPath(file.c_str(), true);
  EXPECT_GE(db.AddRecord(NewRecord("Waltz", "first"), "Dance", nullptr, false), 0);
  EXPECT_GE(db.AddRecord(NewRecord("Tango", "t"), "Dance", nullptr, false), 0);
  EXPECT_EQ(db.FindRecord("Tango")->position, 1);
  EXPECT_GE(db.AddRecord(NewRecord("waltz", "second"), "Dance", nullptr, false), 0);
  EXPECT_GE(db.AddRecord(NewRecord("Waltz", "other group"), "Other", nullptr, false), 0);
  // The second "waltz" replaced the first within Dance, while the one in Other is a separate
  // record: three remain after four adds.
  EXPECT_EQ(db.CountRecords(), 3);
  TextDatabase back;
  back.LoadFile(nullptr, file.c_str(), 0);
  ASSERT_EQ(back.CountRecords(), 3);
  EXPECT_STREQ(TextDatabase::Text(back.FindRecord("waltz", "Dance")), "second");
  EXPECT_STREQ(TextDatabase::Text(back.FindRecord("Waltz", "Other")), "other group");
}

TEST(Database2, RemovingRecords) {
  TempFolder folder;
  WriteFixture(folder);
  TextDatabase db;
  db.LoadFolder(folder.path.c_str(), "*.mvTEST", 0);
  db.RemoveRecord(db.FindRecord("Song"));
  EXPECT_EQ(db.FindRecord("Song"), nullptr);
  EXPECT_FALSE(folder.Exists("Pop/Song.mvTEST"));
  // A file that loses its only record is renamed with a leading dot, so its content remains but
  // the next scan passes it by.
  EXPECT_TRUE(folder.Exists("Pop/.Song.mvTEST"));

  // One of several records of a shared file: another one becomes dirty.
  db.RemoveRecord(db.FindRecord("A"));
  // Removing A does not rewrite the shared file at once. The dirty mark on a remaining record
  // makes the next SaveChanges do it.
  EXPECT_TRUE(db.FindRecord("B")->is_dirty);
  EXPECT_TRUE(folder.Exists("Pop/Set.mvTEST"));
  db.SaveChanges();
  // The text is part of the search because the fixture has a second A line with different text.
  EXPECT_EQ(folder.Read("Pop/Set.mvTEST").find("name=\"A\"; text=\"a\""), std::string::npos);

  TextDatabase again;
  again.LoadFolder(folder.path.c_str(), "*.mvTEST", 0);
  EXPECT_EQ(again.FindRecord("Song"), nullptr);

  // A long name is hidden too.
  std::string long_name(200, 'n');
  TextDatabase own;
  own.SetDefaultPath(folder.Path("own").c_str(), false);
  own.AddRecord(NewRecord(long_name.c_str(), "x"), nullptr, nullptr, false);
  own.RemoveRecord(own.FindRecord(long_name.c_str()));
  // The hidden name has 208 characters: the dot, 200 letters and the extension with its own dot.
  EXPECT_TRUE(folder.Exists("own/." + long_name + ".mvTEST"));

  db.MakeEmpty();
  EXPECT_EQ(db.CountRecords(), 0);
  // Emptying the database drops the records but keeps the column names collected so far.
  EXPECT_GT(db.CountColumnNames(), 1);
}

TEST(Database2, FailedSaveKeepsRecordsDirtyAndTheFileWhole) {
  TempFolder folder;
  WriteFixture(folder);
  TextDatabase db;
  db.LoadFolder(folder.path.c_str(), "*.mvTEST", 0);
  std::string before = folder.Read("Pop/Set.mvTEST");
  Record2* b = db.FindRecord("B");
  *static_cast<PString*>(b->object) = "lost?";
  db.SetRecordDirty(b);
  // Where the permission cannot be taken away, the save would succeed and the test would prove
  // nothing.
  if (!MakeFolderReadOnly(folder.Path("Pop"), true))
    GTEST_SKIP() << "no way to make a folder read-only here";
  int32_t result = db.SaveChanges();
  // Restored before the checks, since the second save below needs a writable folder.
  MakeFolderReadOnly(folder.Path("Pop"), false);
  EXPECT_LT(result, 0);
  // The record has to stay dirty, because that mark alone makes the next SaveChanges try again.
  EXPECT_TRUE(b->is_dirty);
  EXPECT_EQ(folder.Read("Pop/Set.mvTEST"), before);
  // Once the folder takes files again, the change lands.
  EXPECT_GE(db.SaveChanges(), 0);
  EXPECT_FALSE(b->is_dirty);
  EXPECT_NE(folder.Read("Pop/Set.mvTEST").find("lost?"), std::string::npos);
}

TEST(Database2, TextInMemory) {
  TextDatabase db;
  std::string text =
      "#Built in\r\nname=\"One\"; text=\"1\"; group2=\"G\";\r\nname=\"Two\"; group=\"A/B\";\r\n";
  // Scrambles the text in place, without its terminator. LoadText is given no length and has to
  // undo the scrambling itself.
  ScrambleBuffer(text.data(), int32_t(text.size()));
  db.SetFileExtension("mvTEST");
  EXPECT_EQ(db.LoadText(text.c_str(), nullptr, Database2::kGroupsFromTagsOnly), 0);
  ASSERT_EQ(db.CountRecords(), 2);
  EXPECT_STREQ(db.FileNameAt(db.RecordAt(0)->file_id), "internalfile");
  EXPECT_STREQ(db.RecordGroupName(db.RecordAt(1)), "A\\B");
  EXPECT_STREQ(db.FileExtension(), "mvTEST");
  db.SetRecordDirty(db.RecordAt(0));
  // Saving reports both records although text loaded from memory has no file to go to, and none
  // may be created under its placeholder name.
  EXPECT_EQ(db.SaveChanges(), 2);
  EXPECT_FALSE(FileExists("internalfile"));
  EXPECT_EQ(db.LoadText(nullptr, nullptr, 0), -1);
}

TEST(Database2, PathComponents) {
  struct Case {
    const char* name;
    const char* component;
  };
  // The percent sign is encoded too, which keeps decoding unambiguous: "%2E" becomes "%252E" and
  // returns as "%2E" instead of a dot. Only a leading dot is changed, so "a.b." stays as it is.
  const Case cases[] = {{"plain", "plain"}, {"a/b", "a^b"},   {".x", "%2Ex"},   {"..", "%2E."},
                        {"50%", "50%25"},   {"%2E", "%252E"}, {"a.b.", "a.b."}, {"", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeNameComponent(c.name), c.component) << c.name;
    EXPECT_EQ(DecodeNameComponent(c.component), c.name) << c.component;
  }
  char slashes[] = "a/b\\c^d";
  // Slashes turn into backslashes and "^" into a slash. Doing "^" first in a separate pass would
  // turn the new slash into a backslash as well.
  RestoreSlashes(slashes);
  EXPECT_STREQ(slashes, "a\\b\\c/d");
  char names[] = "x/y";
  ReplaceSlashes(names);
  EXPECT_STREQ(names, "x^y");
}
